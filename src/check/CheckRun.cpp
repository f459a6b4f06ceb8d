#include "check/CheckRun.h"

#include "check/DoneDirCheck.h"
#include "check/ReportCheck.h"
#include "check/TableCheck.h"
#include "serial/SerialPort.h"
#include "text/Cp1255.h"

#include <QDateTime>
#include <algorithm>
#include <stdexcept>

namespace {

bool hasFinding(const std::vector<Finding>& findings, const std::string& key)
{
    return std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.key == key; });
}

} // namespace

CheckResult runCheck(const CheckRequest& request)
{
    CheckResult result;
    try {
        result.file = readForCheck(request.iniFileName);
    } catch (const std::runtime_error& error) {
        result.findings.push_back({ 0, Severity::Error, {}, {}, error.what() });
        return result;
    }
    result.findings = checkConfiguration(result.file);
    if (!result.file.exists)
        return result;

    // Step 1 itself, on a port of its own that it never opens.
    SerialPort port;
    const LoadedConfiguration loaded
        = loadConfiguration(request.iniFileName, result.model, result.dateTime, port);
    result.fields = loaded.fields;
    if (loaded.error) {
        if (*loaded.error != "Grid index out of range")
            result.findings.push_back({ 0, Severity::Error, {}, {}, "step 1 stops: " + *loaded.error });
        sortFindings(result.findings);
        return result;
    }

    if (request.reportFile)
        result.reportFile = *request.reportFile;
    else if (loaded.fields.txtFile)
        result.reportFile = cp1255::decode(*loaded.fields.txtFile);
    if (!result.reportFile.isEmpty()) {
        const ReadContext context { result.dateTime, QDateTime::currentDateTime(), steadyNow, {}, {} };
        try {
            result.preview = previewReport(result.model, result.reportFile, context, request.previewLines);
            const std::vector<Finding> report
                = checkReport(*result.preview, result.file.columns, result.dateTime);
            result.findings.insert(result.findings.end(), report.begin(), report.end());
        } catch (const std::runtime_error& error) {
            // A missing TXTFILE is named already, at its line.
            if (request.reportFile || !hasFinding(result.findings, "TXTFILE"))
                result.findings.push_back({ 0, Severity::Error, {}, {},
                    "the report " + cp1255::encode(result.reportFile) + " cannot be read: " + error.what() });
        }
    }
    if (std::optional<Finding> done = checkDoneDirectory(result.file, request.reportFile))
        result.findings.push_back(std::move(*done));
    sortFindings(result.findings);
    return result;
}

void checkTableOn(DbConnection& connection, CheckResult& result)
{
    const RecordModel& model = result.model;
    if (model.primaryColumn < 0 || !model.grid.definition(model.primaryColumn))
        return;
    const std::string& table = model.grid.definition(model.primaryColumn)->value("TABLE");
    if (table.empty())
        return;
    try {
        const std::vector<Finding> found
            = checkTable(model, result.file.columns, tableColumns(connection, table));
        result.findings.insert(result.findings.end(), found.begin(), found.end());
    } catch (const std::runtime_error& error) {
        result.findings.push_back({ 0, Severity::Error, {}, {}, error.what() });
    }
    sortFindings(result.findings);
}
