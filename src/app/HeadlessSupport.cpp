#include "app/HeadlessSupport.h"

#include "app/HeadlessUi.h"
#include "app/Workflow.h"
#include "text/FileLookup.h"
#include "text/LogLines.h"

namespace headless {

int statusAfter(const HeadlessUi& ui, const Workflow& workflow)
{
    return ui.boxesShown > 0 || workflow.failedStatements() > 0 ? kStatusNoticed : kStatusClean;
}

void writeProblem(const HeadlessStreams& streams, Priority priority, const std::string& text)
{
    if (streams.journal)
        writeJournalLine(streams.err, priority, "Plinth: ", text);
    else
        writeLine(streams.err, "Plinth: ", text);
}

void writeText(std::FILE* stream, const std::string& text)
{
    const std::string visible = withVisibleNul(text);
    std::fwrite(visible.data(), 1, visible.size(), stream);
    std::fflush(stream);
}

QString iniFileOf(const CommandLineOptions& options)
{
    return options.iniFileName.value_or(QStringLiteral("QUORVANE.INI"));
}

QString shownName(const QString& fileName)
{
    const QString path = resolveFileName(fileName);
    return path.isEmpty() ? fileName : path;
}

std::optional<QString> reportOf(const QStringList& arguments, const CommandLineOptions& options)
{
    std::optional<QString> report;
    for (const QString& argument : arguments)
        if (argument.startsWith(u"--report="))
            report = argument.mid(9);
    return report ? report : options.txtFileName;
}

std::optional<QString> environmentOption(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

bool loadAndRead(
    Workflow& workflow, HeadlessUi& ui, const QStringList& arguments, const CommandLineOptions& options)
{
    ui.setFieldText(Field::IniFileName, iniFileOf(options));
    if (!workflow.ReadINIFile())
        return false;
    if (const std::optional<QString> report = reportOf(arguments, options))
        ui.setFieldText(Field::TxtFile, *report);
    return workflow.Button1Click() && ui.boxesShown == 0;
}

} // namespace headless
