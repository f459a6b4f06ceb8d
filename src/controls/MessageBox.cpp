/*
 * Sends messages and errors through one show function, which hands the text to the installed
 * answerer or, when there is none, opens a box and waits until it is closed.
 */
#include "controls/MessageBox.h"

#include <QMessageBox>

namespace {

MessageBox::Answerer& answerer()
{
    static MessageBox::Answerer instance;
    return instance;
}

} // namespace

const QString& MessageBox::caption()
{
    static const QString title = QStringLiteral("Plinth");
    return title;
}

void MessageBox::message(QWidget* parent, const QString& text)
{
    show(Kind::Message, parent, text);
}

void MessageBox::error(QWidget* parent, const QString& text)
{
    show(Kind::Error, parent, text);
}

void MessageBox::setAnswerer(Answerer answerer)
{
    ::answerer() = std::move(answerer);
}

void MessageBox::show(Kind kind, QWidget* parent, const QString& text)
{
    // An empty answerer tests false, so passing one to setAnswerer brings the real boxes back.
    if (const Answerer& answer = answerer()) {
        answer(kind, caption(), text);
        return;
    }
    QMessageBox box(kind == Kind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption(), text,
        QMessageBox::Ok, parent);
    box.exec();
}
