#pragma once

#include "support/RecordingUi.h"

#include <functional>

// The recorder with hooks on message boxes, the log window's visibility and the repaints of
// long steps: a box runs an event loop, hiding the log window can hand the activation back to
// the main window, and a repaint may pass events on, so a test runs there what the event loop
// could deliver at that moment.
class HookedUi final : public UserInterface {
public:
    RecordingUi recorded;
    std::function<void(const std::string&)> onMessage;
    std::function<void(const std::string&)> onError;
    std::function<void(bool)> onLogVisible;
    std::function<void()> onKeepPainted;
    bool recordsShown = true;

    void showMessage(const std::string& text) override
    {
        recorded.showMessage(text);
        if (onMessage)
            onMessage(text);
    }
    void showError(const std::string& text) override
    {
        recorded.showError(text);
        if (onError)
            onError(text);
    }
    void showLoginModal() override { recorded.showLoginModal(); }
    void appendLog(const std::string& line) override { recorded.appendLog(line); }
    bool isLogVisible() const override { return recorded.isLogVisible(); }
    void showLog() override { recorded.showLog(); }
    void setLogVisible(bool visible) override
    {
        recorded.setLogVisible(visible);
        if (onLogVisible)
            onLogVisible(visible);
    }
    QString fieldText(Field field) const override { return recorded.fieldText(field); }
    void setFieldText(Field field, const QString& text) override { recorded.setFieldText(field, text); }
    void closeMainWindow() override { recorded.closeMainWindow(); }
    bool showsRecords() const override { return recordsShown; }
    void keepPainted() override
    {
        if (onKeepPainted)
            onKeepPainted();
    }
};
