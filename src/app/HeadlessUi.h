#pragma once

#include "app/UserInterface.h"

#include <cstdio>
#include <map>
#include <string>

// One entry of model text (code page 1255) as UTF-8 lines: broken where the log window breaks
// them (at CR LF), every line after the first indented; a lone CR or LF, which would start a
// line on a stream or overwrite one on a terminal, is a blank.
void writeLine(std::FILE* stream, const std::string& prefix, const std::string& bytes);

// The workflow's person without windows: log lines on one stream, every box as "Plinth: text"
// on another.
class HeadlessUi final : public UserInterface {
public:
    HeadlessUi(std::FILE* log, std::FILE* messages)
        : m_log(log)
        , m_messages(messages)
    {
    }

    int boxesShown = 0;
    int errorsShown = 0;
    bool exitRequested = false;

    // Nobody is there to press OK: the text goes to standard error and the box counts as
    // closed with OK.
    void showMessage(const std::string& text) override
    {
        ++boxesShown;
        writeLine(m_messages, "Plinth: ", text);
    }
    void showError(const std::string& text) override
    {
        ++boxesShown;
        ++errorsShown;
        writeLine(m_messages, "Plinth: ", text);
    }
    // Counts as closed with Cancel: the fields keep what they held.
    void showLoginModal() override { }

    void appendLog(const std::string& line) override { writeLine(m_log, {}, line); }
    bool isLogVisible() const override { return false; }
    void showLog() override { }
    void setLogVisible(bool) override { }

    QString fieldText(Field field) const override
    {
        const auto found = m_fields.find(field);
        return found == m_fields.end() ? QString() : found->second;
    }
    void setFieldText(Field field, const QString& text) override { m_fields[field] = text; }

    void closeMainWindow() override { exitRequested = true; }
    // Also on standard error, where a script that leaves standard output alone sees it.
    void showSummary(const std::string& line) override { writeLine(m_messages, {}, line); }
    // Without a reject file, rejected records still reach standard error, ready to replay.
    void showRejected(const std::string& text) override
    {
        std::fwrite(text.data(), 1, text.size(), m_messages);
        std::fflush(m_messages);
    }
    // The grid is printed by --preview only, which serves no serial port.
    bool showsRecords() const override { return false; }

private:
    std::FILE* m_log;
    std::FILE* m_messages;
    std::map<Field, QString> m_fields { { Field::IniFileName, QStringLiteral("QUORVANE.INI") } };
};
