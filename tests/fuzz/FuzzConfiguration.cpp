// The INI reader, the configuration loader and the configuration checker over a whole file of
// bytes.
#include "FuzzSupport.h"
#include "check/ConfigCheck.h"
#include "check/ReportLayout.h"
#include "config/ConfigLoader.h"
#include "config/IniFile.h"
#include "import/DateTimeSettings.h"
#include "model/RecordModel.h"
#include "serial/SerialPort.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const IniFile ini = IniFile::parse(bytes);
    for (const std::string& name : ini.sectionNames())
        FUZZ_CHECK(ini.hasSection(name));

    // The checker reads the same sections, and every finding names a line of the file.
    const CheckedFile checked = parseForCheck(bytes);
    FUZZ_CHECK(checked.ini.sectionNames() == ini.sectionNames());
    const long lines = static_cast<long>(std::count(bytes.begin(), bytes.end(), '\n'))
        + static_cast<long>(std::count(bytes.begin(), bytes.end(), '\r')) + 1;
    for (const Finding& finding : checkConfiguration(checked))
        FUZZ_CHECK(finding.line >= 0 && finding.line <= lines && !finding.message.empty());

    static const QString path = scratchFile("configuration.ini");
    writeScratch(path, bytes);
    RecordModel model;
    DateTimeSettings dateTime;
    SerialPort port;
    const LoadedConfiguration loaded = loadConfiguration(path, model, dateTime, port);
    // A load either stops with an error or leaves a shaped grid whose special columns exist.
    if (!loaded.error) {
        FUZZ_CHECK(model.primaryColumn < model.grid.columnCount());
        FUZZ_CHECK(model.headerColumn < model.grid.columnCount());
        // The terminal layout of any configuration, without a report.
        FUZZ_CHECK(!layoutText(layoutOf(model, nullptr)).empty());
    }
    return 0;
}
