/*
 * Tries a proposed configuration on the report it was made from. suggestForReport reads the bytes,
 * has suggestFromReport propose, and hands both to checkSuggestion, which writes the proposal to a
 * temporary file, runs the checker on it and reads the report with the resulting model. Each cell
 * read is then compared with the text cut straight from the report's lines at the field's
 * positions. What disagrees ends up as notes on the proposal. The comparison relies on the fields
 * standing in the grid's column order and on line indexes counted from 0.
 */
#include "suggest/SuggestionCheck.h"

#include "check/CheckRun.h"
#include "import/FieldRules.h"
#include "import/RecordReader.h"
#include "text/Cp1255.h"
#include "text/Pacer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

// What a proposal is missing by design until a person names the table: TABLE and FIELDNAME, and
// with them the INSERT=Y and UPDATE=Y that have no FIELDNAME yet.
bool expectedFinding(const Finding& finding)
{
    // The match is on the checker's wording: a message reworded there stops being expected here
    // and turns up as an "unsure" note in the proposal.
    const std::string& m = finding.message;
    return m.rfind("no TABLE", 0) == 0 || m.rfind("no FIELDNAME", 0) == 0
        || m.find("=Y without FIELDNAME") != std::string::npos;
}

// Positions count from 1 and include both ends. On a line of 4 characters, 3 to 6 gives min(4, 2)
// = 2 characters, the third and fourth. The result points into the line's own bytes.
std::string_view cutAt(std::string_view line, int start, int end)
{
    // A start below 1 would wrap around in start - 1, and a start beyond the line has nothing to
    // cut.
    if (start < 1 || end < start || static_cast<int>(line.size()) < start)
        return {};
    return line.substr(start - 1, std::min<std::size_t>(end - start + 1, line.size() - (start - 1)));
}

// Control characters become '?', so a quoted value cannot break the one-line sentence it is put
// in. The cast matters where char is signed: Hebrew letters would be negative there and count as
// below 32.
std::string printable(std::string_view text)
{
    std::string out;
    for (const char c : text)
        out += static_cast<unsigned char>(c) < 32 ? '?' : c;
    return out;
}

} // namespace

SuggestionCheck checkSuggestion(const ReportSuggestion& suggestion, std::string_view bytes,
    const QString& reportFile, const QDateTime& now)
{
    SuggestionCheck outcome;
    // The directory and the file in it are deleted when this object goes, so it has to outlive
    // every use of iniFile.
    QTemporaryDir directory;
    if (!directory.isValid())
        throw std::runtime_error("cannot make a temporary directory to check the proposal in");
    const QString iniFile = directory.filePath(QStringLiteral("suggested.ini"));
    {
        // The block ends before runCheck opens the file by name: closing writes out what QFile
        // still buffers.
        QFile file(iniFile);
        // TXTFILE as this process finds the report, wherever the proposal says it is.
        ReportSuggestion here = suggestion;
        here.reportFile = cp1255::encode(QFileInfo(reportFile).absoluteFilePath());
        const std::string text = suggestionText(here);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
            throw std::runtime_error("cannot write the proposal to " + cp1255::encode(iniFile));
    }
    CheckRequest request;
    request.iniFileName = iniFile;
    request.reportFile = reportFile;
    CheckResult checked = runCheck(request);
    outcome.findings = checked.findings;
    for (const Finding& finding : checked.findings)
        if (!expectedFinding(finding))
            outcome.unexpected.push_back(finding);

    // The whole report, as step 2 reads it with the proposal.
    RecordModel& model = outcome.model;
    model = configuredCopy(checked.model);
    const ReadContext context { checked.dateTime, now, steadyNow, {}, {} };
    try {
        readReportFile(model, reportFile, context);
    } catch (const std::runtime_error& error) {
        // The findings are kept, records stays 0 and no cell is compared.
        outcome.differences.push_back(std::string("step 2 stops: ") + error.what());
        return outcome;
    }
    const RecordGrid& grid = model.grid;
    // Two rows of the grid are no records, row 0 and one after the last record: 7 rows hold 5
    // records, in rows 1 to 5.
    outcome.records = grid.rowCount() - 2;
    const std::vector<std::string_view> lines = reportLines(bytes);
    const std::vector<int>& records = suggestion.recordLines;
    // A different count does not end the comparison. One record missing or added shifts those
    // after it, so differences further down may come from this alone.
    if (outcome.records != static_cast<int>(records.size()))
        outcome.differences.push_back("step 2 reads " + std::to_string(outcome.records) + " records where "
            + std::to_string(records.size()) + " lines look like records");
    // Where each record's values come from: its line, the last line that continues it, and the
    // last header line before it.
    struct Source {
        int line = 0;
        // -1 stands for no such line.
        int continuation = -1;
        int header = -1;
    };
    std::vector<Source> sources;
    {
        const std::set<int> recordSet(records.begin(), records.end());
        const std::set<int> continuing(
            suggestion.continuationLines.begin(), suggestion.continuationLines.end());
        const std::set<int> headers(suggestion.headerLines.begin(), suggestion.headerLines.end());
        int header = -1;
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            if (headers.count(i))
                header = i;
            else if (recordSet.count(i))
                sources.push_back({ i, -1, header });
            else if (continuing.count(i) && !sources.empty())
                sources.back().continuation = i;
        }
    }
    const ConversionContext conversion { checked.dateTime, now.date().year() };
    std::string scratch;
    const int rows = std::min(outcome.records, static_cast<int>(sources.size()));
    for (int r = 0; r < rows; ++r) {
        const Source& source = sources[r];
        for (std::size_t c = 0; c < suggestion.fields.size() && static_cast<int>(c) < grid.columnCount();
             ++c) {
            const SuggestedField& field = suggestion.fields[c];
            // A continuation field of a record without continuation lines is expected from the
            // record's own line; a header field with no header line before it is expected empty.
            const int from = field.role == SuggestedField::Role::Header ? source.header
                : field.onContinuation && source.continuation >= 0      ? source.continuation
                                                                        : source.line;
            const std::string_view text
                = from >= 0 ? cutAt(lines[from], field.start, field.end) : std::string_view();
            std::string_view expected;
            try {
                expected = convertInto(text, fieldTypeOf(field.type), conversion, scratch);
            } catch (const std::runtime_error&) {
                // Text that does not convert to the field's type is expected as an empty cell.
                expected = {};
            }
            const std::string_view got = grid.cell(static_cast<int>(c), r + 1);
            if (got != expected) {
                outcome.differences.push_back("record " + std::to_string(r + 1) + " (line "
                    + std::to_string(source.line + 1) + "): " + field.name + " reads \"" + printable(got)
                    + "\" where its lines give \"" + printable(expected) + "\"");
                // One difference for each record is enough; the next record is still compared.
                break;
            }
        }
        // Stops at ten sentences, a differing record count included, as each becomes a note in the
        // file.
        if (outcome.differences.size() >= 10)
            break;
    }
    return outcome;
}

ReportSuggestion suggestForReport(const QString& reportFile, const QDateTime& now)
{
    const QFileInfo info(reportFile);
    const std::string name = cp1255::encode(reportFile);
    if (!info.exists())
        throw std::runtime_error("cannot read the report " + name + ": no such file");
    if (info.isDir())
        throw std::runtime_error("cannot read the report " + name + ": it is a directory");
    QFile file(reportFile);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            "cannot read the report " + name + ": " + cp1255::encode(file.errorString()));
    const QByteArray data = file.readAll();
    // readAll reports no failure itself, so without this test a partly read report would be taken
    // as whole.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(
            "cannot read the report " + name + ": " + cp1255::encode(file.errorString()));
    const std::string_view bytes(data.constData(), static_cast<std::size_t>(data.size()));
    const std::vector<std::string_view> lines = reportLines(bytes);
    // An empty report passes this test too, since all_of is true for no lines. Every byte up to 32
    // counts as blank.
    if (std::all_of(lines.begin(), lines.end(), [](std::string_view line) {
            return std::all_of(
                line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
        }))
        throw std::runtime_error("the report " + name + " is empty: there is nothing to propose from");

    ReportSuggestion suggestion = suggestFromReport(bytes, name, now.date().year());
    const SuggestionCheck check = checkSuggestion(suggestion, bytes, reportFile, now);
    // Added after the check, so the file that was checked did not hold these notes. They have no
    // full stop because suggestionText adds it.
    for (const Finding& finding : check.unexpected)
        suggestion.notes.push_back("unsure: plinth --check finds: " + finding.message);
    for (const std::string& difference : check.differences)
        suggestion.notes.push_back("unsure: read with this file, " + difference);
    return suggestion;
}
