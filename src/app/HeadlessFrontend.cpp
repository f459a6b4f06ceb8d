#include "app/HeadlessFrontend.h"

#include "app/HeadlessModes.h"
#include "app/HeadlessSupport.h"
#include "app/HeadlessUi.h"
#include "app/JournalStream.h"
#include "app/RunRequest.h"

#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

using namespace headless;

namespace {

int unusable(const HeadlessStreams& streams, const std::string& problem)
{
    writeProblem(streams, Priority::Error, problem);
    if (streams.journal)
        writeJournalLine(streams.err, Priority::Error, {}, "Try 'plinth --help'.");
    else
        writeLine(streams.err, {}, "Try 'plinth --help'.");
    return kStatusFailed;
}

int run(const Request& request, const QStringList& arguments, const HeadlessStreams& streams)
{
    switch (request.run) {
    case Run::Help:
        std::fputs(kUsage, streams.out);
        std::fflush(streams.out);
        return kStatusClean;
    case Run::Version:
        std::fputs("plinth " PLINTH_VERSION "\n", streams.out);
        std::fflush(streams.out);
        return kStatusClean;
    case Run::Unusable:
        return unusable(streams, request.problem);
    case Run::Batch:
        return runBatch(arguments, request.options, streams);
    case Run::Preview:
        return runPreview(request.options, streams);
    case Run::Check:
        return runCheckOnly(arguments, request.options, streams);
    case Run::Sql:
        return runSql(arguments, request.options, streams);
    case Run::Layout:
        return runLayout(arguments, request.options, streams);
    case Run::Suggest:
        return runSuggest(arguments, request.options, streams);
    case Run::Windows:
        break;
    }
    return kStatusFailed;
}

} // namespace

namespace {

QtMessageHandler g_qtHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> g_heldMessages;

// Qt ends the program with an abort and a core dump when its window system cannot be reached.
void endWithoutDisplay(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        writeLine(stderr, "Plinth: ", std::string(kNoDisplay) + ".");
        std::_Exit(kStatusFailed);
    }
    // Qt's own account of the failure comes first; it is shown only if the windows start.
    g_heldMessages.emplace_back(type, message);
}

} // namespace

WindowSystemGuard::WindowSystemGuard()
{
    g_qtHandler = qInstallMessageHandler(endWithoutDisplay);
}

WindowSystemGuard::~WindowSystemGuard()
{
    qInstallMessageHandler(g_qtHandler);
    for (const auto& [type, message] : g_heldMessages)
        g_qtHandler(type, QMessageLogContext(), message);
    g_heldMessages.clear();
}

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

std::optional<int> runWithoutWindows(
    const QStringList& arguments, const HeadlessStreams& streams, bool hasDisplay)
{
    const Request request = classify(arguments, hasDisplay);
    if (request.run == Run::Windows)
        return std::nullopt;
    return run(request, arguments, streams);
}

std::optional<int> runWithoutWindows(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Request request = classify(arguments, displayAvailable());
    if (request.run == Run::Windows)
        return std::nullopt;
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        app = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Plinth"));
    }
    HeadlessStreams streams;
    streams.journal = standardErrorIsJournal();
    streams.logJournal = standardOutputIsJournal();
    return run(request, arguments, streams);
}
