#pragma once

#include <QString>
#include <functional>

class QWidget;

// Every message box and the error box of the program, captioned with the application title.
// Tests install an answerer: while one is set no box opens, so nothing waits for a person.
class MessageBox final {
public:
    enum class Kind { Message, Error };
    using Answerer = std::function<void(Kind kind, const QString& caption, const QString& text)>;

    static const QString& caption();

    static void message(QWidget* parent, const QString& text);
    static void error(QWidget* parent, const QString& text);

    static void setAnswerer(Answerer answerer);

private:
    static void show(Kind kind, QWidget* parent, const QString& text);
};
