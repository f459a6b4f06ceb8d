#include "check/FindingText.h"

#include "text/Cp1255.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString decoded(const std::string& text)
{
    return cp1255::decode(text);
}

std::string plural(int count, const char* word)
{
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

} // namespace

const char* severityName(Severity severity)
{
    return severity == Severity::Error ? "error" : "warning";
}

std::string findingsText(const QString& fileName, const std::vector<Finding>& findings)
{
    const std::string file = fileName.toStdString();
    std::string text;
    int errors = 0;
    for (const Finding& finding : findings) {
        errors += finding.severity == Severity::Error;
        text += file;
        if (finding.line > 0)
            text += ":" + std::to_string(finding.line);
        text += ": ";
        text += severityName(finding.severity);
        text += ": ";
        if (!finding.section.empty())
            text += "[" + cp1255::toUtf8(finding.section) + "] ";
        text += cp1255::toUtf8(finding.message) + "\n";
    }
    const int warnings = static_cast<int>(findings.size()) - errors;
    if (findings.empty())
        text += file + ": no findings\n";
    else
        text += file + ": " + plural(errors, "error") + ", " + plural(warnings, "warning") + "\n";
    return text;
}

std::string findingsJson(const QString& fileName, const std::vector<Finding>& findings)
{
    QJsonArray list;
    int errors = 0;
    for (const Finding& finding : findings) {
        errors += finding.severity == Severity::Error;
        QJsonObject item;
        item[QStringLiteral("line")] = finding.line;
        item[QStringLiteral("severity")] = QString::fromLatin1(severityName(finding.severity));
        item[QStringLiteral("section")] = decoded(finding.section);
        item[QStringLiteral("key")] = decoded(finding.key);
        item[QStringLiteral("message")] = decoded(finding.message);
        list.append(item);
    }
    QJsonObject root;
    root[QStringLiteral("file")] = fileName;
    root[QStringLiteral("status")] = checkStatus(findings);
    root[QStringLiteral("errors")] = errors;
    root[QStringLiteral("warnings")] = static_cast<int>(findings.size()) - errors;
    root[QStringLiteral("findings")] = list;
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}
