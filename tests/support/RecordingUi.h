#pragma once

#include "app/UserInterface.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// A UserInterface for core tests: it records every box and log line and answers the login
// window with a replaceable action.
class RecordingUi final : public UserInterface {
public:
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<std::string> log{"PLINTH LOG:"};
    std::map<Field, QString> fields{{Field::IniFileName, QStringLiteral("QUORVANE.INI")}};
    int loginShown = 0;
    int exitRequests = 0;
    bool logVisible = false;
    std::vector<bool> logVisibilityChanges;
    std::function<void(RecordingUi&)> onLogin;

    void showMessage(const std::string& text) override { messages.push_back(text); }
    void showError(const std::string& text) override { errors.push_back(text); }
    void showLoginModal() override
    {
        ++loginShown;
        if (onLogin)
            onLogin(*this);
    }
    void appendLog(const std::string& line) override { log.push_back(line); }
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
    }
    QString fieldText(Field field) const override
    {
        const auto found = fields.find(field);
        return found == fields.end() ? QString() : found->second;
    }
    void setFieldText(Field field, const QString& text) override { fields[field] = text; }
    void closeMainWindow() override { ++exitRequests; }
};
