#include "app/HeadlessModes.h"
#include "app/HeadlessSupport.h"
#include "app/HeadlessUi.h"
#include "app/Workflow.h"
#include "db/ReplayText.h"
#include "db/TableUpdate.h"
#include "text/Cp1255.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace headless {

namespace {

// The statement texts with LF line ends, each ended by ";", so that a client can run them.
std::string sqlScriptText(const std::vector<PlannedStatement>& planned)
{
    std::string text;
    for (const PlannedStatement& statement : planned) {
        // Nothing of the key can end the comment line, nor a quote a cut output was left in.
        const std::string record = "-- record " + std::to_string(statement.record) + ", key ["
            + cp1255::toUtf8(commentLineText(statement.key)) + "]";
        switch (statement.when) {
        case PlannedStatement::When::NothingToUpdate:
            text += record + ": UPDATE QUERY: Nothing to update.\n";
            continue;
        case PlannedStatement::When::IfUpdateFindsNoRow:
            text += record + ": only when the UPDATE fails or matches no row\n";
            break;
        case PlannedStatement::When::Always:
            text += record + "\n";
            break;
        }
        // Line ends and NUL bytes inside values as escapes, as in the reject file: no value can
        // start a line or end a statement.
        std::string body = replayStatementText(statement.text);
        if (body.ends_with("\r\n"))
            body.resize(body.size() - 2);
        std::string lines;
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
                continue;
            lines += body[i];
        }
        text += cp1255::toUtf8(lines) + ";\n";
    }
    return text;
}

} // namespace

int runSql(const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams)
{
    HeadlessUi ui(streams.err, streams.err);
    Workflow workflow(ui);
    // The statements are printed as the report is read, a chunk at a time: a report of any size
    // in bounded memory. A read that fails on its way has printed the statements before it.
    bool noted = false;
    bool anyStatement = false;
    std::optional<std::string> problem;
    const auto printNotes = [&] {
        if (noted)
            return;
        noted = true;
        // The grouping is the server's business: which batches a table allows only it can tell.
        const WriteGrouping grouping = writeGrouping(workflow.model().settings);
        std::string notes;
        if (grouping.batchRecords > 0)
            notes += "-- BULK=" + std::to_string(grouping.batchRecords)
                + ": step 4 sends these records in batches when the table allows it, each batch's\n"
                  "-- rows bound as arrays to a prepared statement where the server binds arrays "
                  "(MariaDB), else as\n"
                  "-- multi-row statement texts (MySQL; UPDATEONLY; a statement with a number of more "
                  "than 30 digits);\n"
                  "-- the statements below are what it sends record by record (and for a record it sends "
                  "alone\n"
                  "-- or a batch it undoes)\n";
        if (grouping.allOrNothing)
            notes += "-- ALLORNOTHING=Y: step 4 sends them inside one transaction\n";
        writeText(streams.out, notes);
    };
    workflow.setStreamedRun(kStreamChunkRecords);
    workflow.setReadChunkSink([&](const RecordModel& model, int records, const ReportPlace&, bool) {
        if (problem)
            return;
        try {
            const std::vector<PlannedStatement> planned = plannedStatements(model, records);
            printNotes();
            anyStatement = anyStatement || !planned.empty();
            writeText(streams.out, sqlScriptText(planned));
        } catch (const std::runtime_error& error) {
            problem = error.what();
        }
    });
    if (!loadAndRead(workflow, ui, arguments, options))
        return kStatusFailed;
    if (problem) {
        writeLine(streams.err, "Plinth: ", *problem);
        return kStatusFailed;
    }
    printNotes();
    if (!anyStatement)
        writeText(streams.out, "-- no statement: no record, no PRIMARY TABLE, or a DO that sends nothing\n");
    return kStatusClean;
}

} // namespace headless
