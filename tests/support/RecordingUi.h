#pragma once

#include "app/UserInterface.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// A UserInterface for core tests: it records every box and log line, answers the login window
// with a replaceable action, and offers hooks where the real front end's event loop could run
// something: inside a box, when the log window is shown or hidden, at a log line, at a repaint
// of a long step.
class RecordingUi final : public UserInterface {
public:
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<std::string> log { "PLINTH LOG:" };
    std::vector<LogKind> logKinds { LogKind::Plain };
    std::vector<RunOutcome> outcomes;
    std::vector<std::string> statuses;
    std::vector<RunProgress> progress;
    // Begin and end of long steps, as "start read", "end update" and so on.
    std::vector<std::string> runs;
    // Answers stopRequested; a hook may set it in the middle of a step.
    bool stop = false;
    std::vector<std::string> summaries;
    std::vector<std::string> rejected;
    std::map<Field, QString> fields { { Field::IniFileName, QStringLiteral("QUORVANE.INI") } };
    int loginShown = 0;
    int exitRequests = 0;
    int repaints = 0;
    bool logVisible = false;
    std::vector<bool> logVisibilityChanges;
    bool recordsShown = true;

    std::function<void(RecordingUi&)> onLogin;
    std::function<void(const std::string&)> onMessage;
    std::function<void(const std::string&)> onError;
    std::function<void(const std::string&)> onLog;
    std::function<void(bool)> onLogVisible;
    std::function<void()> onKeepPainted;

    void showMessage(const std::string& text) override
    {
        messages.push_back(text);
        if (onMessage)
            onMessage(text);
    }
    void showError(const std::string& text) override
    {
        errors.push_back(text);
        if (onError)
            onError(text);
    }
    void showLoginModal() override
    {
        ++loginShown;
        if (onLogin)
            onLogin(*this);
    }
    void appendLogEntry(const std::string& line, LogKind kind) override
    {
        log.push_back(line);
        logKinds.push_back(kind);
        if (onLog)
            onLog(line);
    }
    bool isLogVisible() const override { return logVisible; }
    void showLog() override
    {
        logVisible = true;
        logVisibilityChanges.push_back(true);
    }
    void setLogVisible(bool visible) override
    {
        logVisible = visible;
        logVisibilityChanges.push_back(visible);
        if (onLogVisible)
            onLogVisible(visible);
    }
    QString fieldText(Field field) const override
    {
        const auto found = fields.find(field);
        return found == fields.end() ? QString() : found->second;
    }
    void setFieldText(Field field, const QString& text) override { fields[field] = text; }
    void closeMainWindow() override { ++exitRequests; }
    bool showsRecords() const override { return recordsShown; }
    void showOutcome(const RunOutcome& outcome) override
    {
        summaries.push_back(outcome.summary);
        outcomes.push_back(outcome);
    }
    void showStatus(const std::string& text) override { statuses.push_back(text); }
    void runStarted(RunProgress::Kind kind) override
    {
        runs.push_back(kind == RunProgress::Kind::Read ? "start read" : "start update");
    }
    void showProgress(const RunProgress& p) override { progress.push_back(p); }
    void runEnded(RunProgress::Kind kind) override
    {
        runs.push_back(kind == RunProgress::Kind::Read ? "end read" : "end update");
    }
    bool stopRequested() override { return stop; }
    void showRejected(const std::string& text) override { rejected.push_back(text); }
    void keepPainted() override
    {
        ++repaints;
        if (onKeepPainted)
            onKeepPainted();
    }
};
