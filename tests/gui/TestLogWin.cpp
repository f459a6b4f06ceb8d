#include "controls/TypeKeys.h"
#include "gui/TLogWin.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QStringList lines(TLogWin& log)
{
    return log.lines();
}

TEST(LogWin, StartsHiddenWithTheOneHeadingLine)
{
    TLogWin log;
    EXPECT_EQ(log.windowTitle(), QStringLiteral("Plinth LOG FILE"));
    EXPECT_FALSE(log.isVisible());
    EXPECT_EQ(lines(log), QStringList { QStringLiteral("PLINTH LOG:") });
    // Notes are typed into the note field, which makes them log lines (and so reach the file).
    EXPECT_EQ(log.view()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST(LogWin, KeepsLinesInOrderDecodedFromCodePage1255)
{
    TLogWin log;
    log.appendLine("STARTING AUTOMATIC PROCEDURE:");
    // "shalom" in code page 1255, and a statement whose lines end in CR LF.
    log.appendLine("COM ATTN: \xF9\xEC\xE5\xED");
    log.appendLine("INSERTING: INSERT INTO t\r\n(a)\r\nVALUES (1)\r\n Result: 0");
    log.appendLine("");
    log.appendLine("DONE READING INI FILE:");
    const QStringList expected {
        QStringLiteral("PLINTH LOG:"),
        QStringLiteral("STARTING AUTOMATIC PROCEDURE:"),
        QStringLiteral("COM ATTN: ") + QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD"),
        QStringLiteral("INSERTING: INSERT INTO t"),
        QStringLiteral("(a)"),
        QStringLiteral("VALUES (1)"),
        QStringLiteral(" Result: 0"),
        QString(),
        QStringLiteral("DONE READING INI FILE:"),
    };
    EXPECT_EQ(lines(log), expected);
}

// Only CR LF breaks a line, as in the memo of the platform the log comes from: a lone CR or LF
// inside a value shows as a blank, so an UPDATE stays one line.
TEST(LogWin, ALoneCarriageReturnOrLineFeedDoesNotBreakTheLine)
{
    TLogWin log;
    log.appendLine("UPDATING: update t set a = 'x\ry\nz'\r \nwhere k = '1' Result: 0|");
    log.appendLine("DONE UPDATING TABLE:");
    EXPECT_EQ(lines(log),
        (QStringList { QStringLiteral("PLINTH LOG:"),
            QStringLiteral("UPDATING: update t set a = 'x y z'   where k = '1' Result: 0|"),
            QStringLiteral("DONE UPDATING TABLE:") }));
}

TEST(LogWin, ANoteTypedByTheUserIsHandedOnAsALogLine)
{
    TLogWin log;
    QStringList notes;
    QObject::connect(&log, &TLogWin::noteEntered, [&](const QString& note) { notes << note; });
    typeText(log.noteField(), QStringLiteral("checked by Dana"));
    pressKey(log.noteField(), Qt::Key_Return);
    // A blank note is not one.
    typeText(log.noteField(), QStringLiteral("   "));
    pressKey(log.noteField(), Qt::Key_Return);
    EXPECT_EQ(notes, QStringList { QStringLiteral("checked by Dana") });
    EXPECT_EQ(log.noteField()->text(), QStringLiteral("   "));
}

TEST(LogWin, ShownModallyAndClosedWithItsButton)
{
    TLogWin log;
    bool wasModal = false;
    QTimer::singleShot(0, &log, [&] {
        wasModal = log.isVisible() && log.isModal();
        log.appendLine("written while open");
        log.closeButton()->click();
    });
    log.exec();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(log.isVisible());
    EXPECT_EQ(lines(log).last(), QStringLiteral("written while open"));
}

} // namespace
