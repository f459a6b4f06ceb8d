#include "config/ConfigLoader.h"

#include "config/IniFile.h"
#include "import/DateTimeSettings.h"
#include "import/FieldRules.h"
#include "model/RecordModel.h"
#include "serial/SerialPort.h"
#include "text/Blank.h"
#include "text/Cp1255.h"
#include "text/WholeNumber.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The point size of the grid's font; a field column is this many pixels per character.
constexpr int kGridFontPointSize = 8;

// Field n (counted from 1; 0 counts as 1) of a text divided by a separator. Fields are not
// trimmed, an empty field between two separators is a field, and a field beyond the last
// one is empty.
std::string_view listField(std::string_view text, int n, char separator)
{
    std::size_t at = 0;
    for (int i = 1; i < n; ++i) {
        const std::size_t next = text.find(separator, at);
        if (next == std::string_view::npos)
            return {};
        at = next + 1;
    }
    const std::size_t end = text.find(separator, at);
    return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// True when MODE names a port, so that the poll is to run.
bool applyMode(SerialPort& port, std::string_view mode)
{
    // Only the "COMn,baud,bits,parity,stop" form is read; anything else names no port, and
    // reading it as one could open a port the operator never meant.
    if (!mode.starts_with("COM"))
        return false;
    const std::string_view fields = mode.substr(3);
    [&] {
        const std::optional<int> number = parseWholeNumber(listField(fields, 1, ','));
        if (!number)
            return;
        port.setComNumber(*number);
        const std::optional<int> baud = parseWholeNumber(listField(fields, 2, ','));
        if (!baud)
            return;
        port.setBaud(*baud);
        const std::optional<int> dataBits = parseWholeNumber(listField(fields, 3, ','));
        if (!dataBits)
            return;
        port.setDataBits(*dataBits);
        const std::string parity = text::toUpperAscii(listField(fields, 4, ','));
        if (parity == "N")
            port.setParity(Parity::None);
        else if (parity == "E")
            port.setParity(Parity::Even);
        else if (parity == "O")
            port.setParity(Parity::Odd);
        else if (parity == "M")
            port.setParity(Parity::Mark);
        const std::optional<int> stopBits = parseWholeNumber(listField(fields, 5, ','));
        if (!stopBits)
            return;
        port.setStopBits(*stopBits);
    }();
    return port.comNumber() != 0;
}

void applyExclude(RecordModel& model, std::string_view exclude)
{
    const std::size_t dots = exclude.find("..");
    if (dots == std::string_view::npos)
        return;
    const std::optional<int> first = parseWholeNumber(exclude.substr(0, dots));
    if (!first)
        return;
    model.excludeFirst = *first;
    const std::optional<int> last = parseWholeNumber(exclude.substr(dots + 2));
    if (!last)
        return; // half set: the reader drops nothing while the last bound is -1
    model.excludeLast = *last;
    if (model.excludeFirst > model.excludeLast) {
        model.excludeFirst = -1;
        model.excludeLast = -1;
    }
}

void applySetup(const SettingsList& setup, RecordModel& model, DateTimeSettings& dateTime, SerialPort& port,
    LoadedConfiguration& loaded)
{
    const auto field = [&](std::string_view key) {
        return setup.contains(key) ? std::optional(setup.value(key)) : std::nullopt;
    };
    loaded.fields = { field("TXTFILE"), field("SQLDB"), field("SQLHOST"), field("SQLUSER"), field("SQLPW") };
    if (setup.contains("DATEFORMAT"))
        dateTime.shortDateFormat = setup.value("DATEFORMAT");
    if (setup.contains("TIMEFORMAT"))
        dateTime.shortTimeFormat = setup.value("TIMEFORMAT");
    if (setup.contains("DATESEPARATOR"))
        dateTime.dateSeparator = setup.value("DATESEPARATOR").front();
    if (setup.contains("TIMESEPARATOR"))
        dateTime.timeSeparator = setup.value("TIMESEPARATOR").front();
    if (setup.contains("MODE") && applyMode(port, setup.value("MODE")))
        loaded.pollWanted = true;
    if (setup.contains("EXCLUDE"))
        applyExclude(model, setup.value("EXCLUDE"));
}

// The characters a converted value of the type takes in the grid, whatever the report held:
// yyyy-mm-dd for a Date, hh:mm:ss for a Time; 0 for the types that keep the field's length.
std::int64_t convertedLength(std::string_view fieldType)
{
    switch (fieldTypeOf(fieldType)) {
    case FieldType::Date:
        return 10;
    case FieldType::Time:
        return 8;
    default:
        return 0;
    }
}

// The largest of the field's span (ENDCHAR - STARTCHAR), its title's length and the length of
// its converted text, in pixels.
int fieldColumnWidth(const ColumnDefinition& definition)
{
    std::int64_t span = 0;
    const std::optional<int> start = parseWholeNumber(definition.value("STARTCHAR"));
    const std::optional<int> end = parseWholeNumber(definition.value("ENDCHAR"));
    if (start && end)
        span = std::int64_t(*end) - *start;
    const auto nameLength = static_cast<std::int64_t>(definition.value("NAME").size());
    const std::int64_t characters
        = std::max({ span, nameLength, convertedLength(definition.value("FIELDTYPE")) });
    const std::int64_t pixels = characters * kGridFontPointSize;
    return static_cast<int>(std::min<std::int64_t>(pixels, std::numeric_limits<int>::max()));
}

// Puts a column section into column k, which must exist.
void placeColumn(RecordGrid& grid, int k, ColumnDefinition definition, std::string_view fallbackTitle)
{
    if (k >= grid.columnCount())
        throw GridIndexError();
    const std::string title
        = definition.contains("NAME") ? definition.value("NAME") : std::string(fallbackTitle);
    grid.addTitle(k, title);
    grid.attachDefinition(k, std::move(definition));
}

std::optional<std::string> findSection(const IniFile& ini, std::string_view name)
{
    for (const std::string& section : ini.sectionNames())
        if (text::equalsIgnoreCase(section, name))
            return section;
    return std::nullopt;
}

void load(const QString& iniFileName, RecordModel& model, DateTimeSettings& dateTime, SerialPort& port,
    LoadedConfiguration& loaded)
{
    RecordGrid& grid = model.grid;

    model.incrementalUpload = false;
    model.firstRowToUpload = 1;
    model.excludeFirst = -1;
    model.excludeLast = -1;

    const IniFile ini = IniFile::load(iniFileName);
    const std::vector<std::string>& names = ini.sectionNames();

    model.headerColumn = -1;
    model.primaryColumn = -1;
    model.currentRow = 0;

    // A load that failed half-way left titles and definitions behind; without this a retry
    // would put its titles below them and leave stale definitions on columns it does not use.
    // After start and after RESET this changes nothing.
    for (int column = 0; column < grid.columnCount(); ++column)
        grid.clearColumn(column);
    grid.setColumnCount(
        static_cast<int>(std::min<std::size_t>(names.size(), std::numeric_limits<int>::max())) - 1);

    dateTime.twoDigitYearWindow = 50;

    if (const std::optional<std::string> setup = findSection(ini, "SETUP")) {
        model.settings = ini.section(*setup);
        applySetup(*model.settings, model, dateTime, port, loaded);
    } else {
        model.settings.reset();
    }

    int k = 0;
    if (const std::optional<std::string> primary = findSection(ini, "PRIMARY")) {
        placeColumn(grid, k, ini.section(*primary), "PRIMARY");
        model.primaryColumn = k++;
    }
    if (const std::optional<std::string> header = findSection(ini, "HEADER")) {
        placeColumn(grid, k, ini.section(*header), "HEADER");
        model.headerColumn = k++;
    }
    for (const std::string& name : names) {
        if (name.starts_with("FIELD")) {
            ColumnDefinition definition = ini.section(name);
            const int width = fieldColumnWidth(definition);
            placeColumn(grid, k, std::move(definition), name);
            grid.setColumnWidth(k, width);
            ++k;
        } else if (name.starts_with("COMMAND")) {
            placeColumn(grid, k, ini.section(name), name);
            ++k;
        }
    }

    model.currentRow = 1;
}

} // namespace

LoadedConfiguration loadConfiguration(
    const QString& iniFileName, RecordModel& model, DateTimeSettings& dateTime, SerialPort& port)
{
    LoadedConfiguration loaded;
    try {
        load(iniFileName, model, dateTime, port, loaded);
    } catch (const std::exception& error) {
        loaded.error = error.what();
    }
    return loaded;
}
