#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

// Key presses delivered to a widget as the window system delivers them: a press carrying the
// typed text, then the release.
inline void pressKey(QWidget* widget, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

inline void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text)
        pressKey(widget, c.toUpper().unicode(), QString(c));
}

inline void pressBackspace(QWidget* widget)
{
    pressKey(widget, Qt::Key_Backspace, QStringLiteral("\b"));
}

inline void pressDelete(QWidget* widget)
{
    // X11 gives Delete the text DEL; it types no character all the same.
    pressKey(widget, Qt::Key_Delete, QString(QChar(0x7f)));
}
