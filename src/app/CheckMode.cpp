#include "app/HeadlessModes.h"
#include "app/HeadlessSupport.h"
#include "check/CheckRun.h"
#include "check/ConfigCheck.h"
#include "check/FindingText.h"
#include "check/TableCheck.h"
#include "db/DbConnection.h"
#include "db/ServerConnect.h"
#include "text/Cp1255.h"
#include "text/LogLines.h"

#include <optional>
#include <string>

namespace headless {

namespace {

// Connects as step 3 does, with what SETUP gives; an error finding when it cannot.
void checkWithConnection(CheckResult& result)
{
    const auto decoded
        = [](const std::optional<std::string>& value) { return value ? cp1255::decode(*value) : QString(); };
    const ConnectionSettings settings { configuredCharset(result.model.settings),
        configuredTimeouts(result.model.settings) };
    const Credentials login { decoded(result.fields.host), decoded(result.fields.user),
        decoded(result.fields.password) };
    const std::string database = result.fields.dbName.value_or(std::string());
    DbConnection connection;
    const ConnectOutcome outcome = connectToServer(connection, settings, login, database);
    if (outcome.reached == ConnectReached::Nothing) {
        result.findings.push_back(
            { 0, Severity::Error, {}, {}, "cannot connect to the server: " + outcome.error });
    } else if (outcome.reached == ConnectReached::Server) {
        result.findings.push_back({ 0, Severity::Error, {}, {}, "cannot use the database " + database });
    } else {
        checkTableOn(connection, result);
        return;
    }
    sortFindings(result.findings);
}

} // namespace

int runCheckOnly(
    const QStringList& arguments, const CommandLineOptions& options, const HeadlessStreams& streams)
{
    CheckRequest request;
    request.iniFileName = iniFileOf(options);
    request.reportFile = reportOf(arguments, options);
    CheckResult result = runCheck(request);
    if (arguments.contains(QStringLiteral("--connect")) && result.file.exists)
        checkWithConnection(result);
    const QString name = shownName(request.iniFileName);
    // A finding quotes the INI file, whose bytes must not steer the terminal.
    writeText(streams.out,
        arguments.contains(QStringLiteral("--json"))
            ? findingsJson(name, result.findings)
            : withVisibleControls(findingsText(name, result.findings)));
    return checkStatus(result.findings);
}

} // namespace headless
