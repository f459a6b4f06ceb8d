#include "config/ConfigLoader.h"
#include "controls/TypeKeys.h"
#include "db/TableUpdate.h"
#include "gui/TLogWin.h"
#include "import/RecordReader.h"
#include "serial/SerialPort.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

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

// The columns of a row, left of `width`, that hold ink (a pixel darker than mid-grey).
std::vector<int> inkedColumns(const QImage& image, const QRect& row, int width)
{
    std::vector<int> columns;
    for (int x = 0; x < width && x < image.width(); ++x)
        for (int y = row.top(); y <= row.bottom(); ++y)
            if (qGray(image.pixel(x, y)) < 128) {
                columns.push_back(x);
                break;
            }
    return columns;
}

// A desktop whose font has no Hebrew letters (DejaVu Sans Mono) draws them in another font. Here
// that font is named after the desktop's (a family list), so that every machine falls back to
// the same one: Makabi YG of culmus-fancy, whose ascent is much taller than DejaVu's against
// their descents. Its line, centred in a row as tall as the ASCII line, sits lower than that
// line, so that a row of the ASCII line's height cut the underscores of the column names off at
// its lower edge (at 12, 14, 16 and 20 px). A line with Hebrew keeps every character of its
// statement: its rows are tall enough for each font it is drawn in, and its underscores show as
// in the same line without Hebrew.
TEST(LogWin, ALineWithHebrewInAnotherFontKeepsItsUnderscores)
{
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Mono")));
    const QString hebrewFile = QStringLiteral("/usr/share/fonts/truetype/culmus-fancy/MakabiYG.ttf");
    ASSERT_TRUE(QFileInfo::exists(hebrewFile)) << "the package culmus-fancy (scripts/install-deps.sh test)";
    const int hebrewFont = QFontDatabase::addApplicationFont(hebrewFile);
    ASSERT_GE(hebrewFont, 0);
    const QString hebrewFamily = QFontDatabase::applicationFontFamilies(hebrewFont).value(0);
    const QFont before = QApplication::font();
    struct PutBack {
        QFont font;
        int hebrewFont;
        ~PutBack()
        {
            QApplication::setFont(font);
            QFontDatabase::removeApplicationFont(hebrewFont);
        }
    } putBack { before, hebrewFont };

    for (const int pixels : { 12, 13, 14, 16, 20 }) {
        SCOPED_TRACE(testing::Message() << pixels << " px");
        QFont desktop;
        desktop.setFamilies({ QStringLiteral("DejaVu Sans Mono"), hebrewFamily });
        desktop.setPixelSize(pixels);
        QApplication::setFont(desktop);

        // Open before the lines come, as during a run.
        TLogWin log;
        log.resize(900, 500);
        log.show();
        QApplication::processEvents();
        const std::string prefix = "set min_qty=5,on_order=0,name='";
        log.appendLine("UPDATING: UPDATE stock\r\n" + prefix + "\xF9\xEC\xE5\xED'\r\nwhere item_no='A1001'");
        log.appendLine("UPDATING: UPDATE stock\r\n" + prefix + "Anvil'\r\nwhere item_no='A1002'");
        log.appendLine(
            "ERROR 1406: Data too long for column 'on_order' '\xF9\xEC\xE5\xED'", LogKind::Failure);
        // Qt takes the height of the uniform rows from the last line: here, as after a run, the
        // summary, all ASCII.
        log.appendLine("SUMMARY: 2 records: 1 written (1 updated, 0 inserted), 1 not written");
        QApplication::processEvents();
        QListView* view = log.view();
        QAbstractItemModel* model = view->model();
        ASSERT_EQ(model->rowCount(), 9);
        const QModelIndex hebrew = model->index(2, 0);
        const QModelIndex plain = model->index(5, 0);
        ASSERT_TRUE(hebrew.data().toString().startsWith(QString::fromStdString(prefix)));
        ASSERT_EQ(plain.data().toString(), QString::fromStdString(prefix) + QStringLiteral("Anvil'"));

        // Every row is as tall as each font its line is drawn in; the Hebrew is drawn in the
        // other font, the case this test is about.
        bool fellBack = false;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const QVariant font = index.data(Qt::FontRole);
            QTextLayout layout(index.data().toString(), font.isValid() ? font.value<QFont>() : view->font());
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            for (const QGlyphRun& run : layout.glyphRuns()) {
                const QRawFont raw = run.rawFont();
                fellBack = fellBack || raw.familyName() == hebrewFamily;
                EXPECT_GE(view->visualRect(index).height(), std::ceil(raw.ascent() + raw.descent()))
                    << "row " << row << " in " << raw.familyName().toStdString() << ": "
                    << index.data().toString().toStdString();
            }
        }
        EXPECT_TRUE(fellBack);

        // Same text, same columns of ink: an underscore cut off at the row's lower edge leaves the
        // columns between "min" and "qty" empty.
        const QImage image = view->viewport()->grab().toImage();
        const int width = view->fontMetrics().horizontalAdvance(QString::fromStdString(prefix));
        const std::vector<int> plainInk = inkedColumns(image, view->visualRect(plain), width);
        ASSERT_GT(plainInk.size(), size_t(width / 2));
        EXPECT_EQ(inkedColumns(image, view->visualRect(hebrew), width), plainInk);
    }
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

// The INSERT statements that step 4 sends for the example report, as the log shows them.
std::map<std::string, std::string> exampleInserts()
{
    RecordModel model;
    DateTimeSettings dateTime = DateTimeSettings::fromLocale();
    SerialPort port;
    const LoadedConfiguration loaded
        = loadConfiguration(QStringLiteral(PLINTH_EXAMPLES "/stock.ini"), model, dateTime, port);
    EXPECT_FALSE(loaded.error) << *loaded.error;
    const ReadContext context { dateTime, QDateTime(QDate(2026, 12, 15), QTime(10, 0)), steadyNow, {}, {} };
    readReportFile(model, QStringLiteral(PLINTH_EXAMPLES "/stock.txt"), context);
    std::map<std::string, std::string> inserts;
    for (const PlannedStatement& planned : plannedStatements(model))
        if (planned.text.starts_with("INSERT"))
            inserts[planned.key] = "INSERTING: " + planned.text + " Result: 0";
    return inserts;
}

// The list's line whose text as written starts with `start`.
QModelIndex rowStartingWith(TLogWin& log, const QString& start)
{
    const QStringList lines = log.lines();
    for (int row = 0; row < lines.size(); ++row)
        if (lines[row].startsWith(start))
            return log.view()->model()->index(row, 0);
    ADD_FAILURE() << start.toStdString();
    return {};
}

// Where a run of characters of a laid-out line appears on the screen, left and right.
struct Extent {
    qreal left = 1e9;
    qreal right = -1e9;
    bool isDrawn() const { return left <= right; }
};

// The text laid out as the view lays out an item: its font, its direction, one line.
class LaidOut {
public:
    LaidOut(const QString& text, const QListView& view)
        : m_layout(text, view.font())
    {
        QTextOption option;
        option.setTextDirection(view.layoutDirection());
        option.setWrapMode(QTextOption::ManualWrap);
        m_layout.setTextOption(option);
        m_layout.beginLayout();
        m_layout.createLine();
        m_layout.endLayout();
    }
    Extent extent(qsizetype from, qsizetype length) const
    {
        Extent extent;
        for (const QGlyphRun& run : m_layout.glyphRuns(int(from), int(length))) {
            const QRectF box = run.boundingRect();
            if (box.isEmpty())
                continue;
            extent.left = std::min(extent.left, box.left());
            extent.right = std::max(extent.right, box.right());
        }
        return extent;
    }

private:
    QTextLayout m_layout;
};

// The values of a VALUES line, each as its range in the text: quoted ones without their quotes.
std::vector<std::pair<qsizetype, qsizetype>> valueRanges(const QString& line)
{
    std::vector<std::pair<qsizetype, qsizetype>> values;
    qsizetype at = line.indexOf(u'(') + 1;
    while (at > 0 && at < line.size()) {
        qsizetype end = at;
        if (line[at] == u'\'') {
            end = ++at;
            // A doubled quote is one quote of the value.
            while (end < line.size() && (line[end] != u'\'' || line.mid(end, 2) == QStringLiteral("''")))
                end += line[end] == u'\'' ? 2 : 1;
            values.emplace_back(at, end - at);
            end = line.indexOf(u',', end);
        } else {
            while (end < line.size() && line[end] != u',' && line[end] != u')')
                ++end;
            values.emplace_back(at, end - at);
            if (end < line.size() && line[end] != u',')
                end = -1;
        }
        at = end < 0 ? -1 : end + 1;
    }
    return values;
}

// Each value to the right of the one before it, as they were sent.
bool valuesInStoredOrder(const QString& line, const QListView& view)
{
    const LaidOut laidOut(line, view);
    Extent before;
    for (const auto& [from, length] : valueRanges(line)) {
        const Extent value = laidOut.extent(from, length);
        if (!value.isDrawn() || value.left < before.right - 0.5)
            return false;
        before = value;
    }
    return true;
}

// The values of the example's INSERT statements appear on the screen in the order they were
// sent, a Hebrew value among them; -3 shows as -3; the Hebrew of a value still reads right to
// left. The text the window keeps, copies and finds is the statement as sent.
TEST(LogWin, ValuesOfAStatementAppearInTheOrderTheyWereSent)
{
    const std::map<std::string, std::string> inserts = exampleInserts();
    ASSERT_TRUE(inserts.contains("A1002") && inserts.contains("B2002"));
    TLogWin log;
    log.resize(900, 400);
    log.appendLine(inserts.at("A1002"));
    log.appendLine(inserts.at("B2002"));
    const QListView& view = *log.view();
    EXPECT_EQ(view.layoutDirection(), Qt::LeftToRight);

    const QString sentA1002 = QStringLiteral("VALUES ('A1002'");
    const QString sentB2002 = QStringLiteral("VALUES ('B2002'");
    for (const QString& start : { sentA1002, sentB2002 }) {
        const QModelIndex row = rowStartingWith(log, start);
        const QString shown = row.data().toString();
        const QString stored = log.lines().at(row.row());
        EXPECT_GE(valueRanges(stored).size(), 8u) << stored.toStdString();
        EXPECT_TRUE(valuesInStoredOrder(shown, view)) << shown.toStdString();
        // What the fault looked like: laid out as stored, the numbers join the Hebrew run.
        EXPECT_FALSE(valuesInStoredOrder(stored, view)) << stored.toStdString();
        // The window shows only the isolates beside the text as written.
        QString stripped = shown;
        stripped.remove(QChar(0x2068)).remove(QChar(0x2069));
        EXPECT_EQ(stripped, stored);
    }

    // B2002's quantity: the minus on the left of the 3.
    const QString b2002 = rowStartingWith(log, sentB2002).data().toString();
    const qsizetype minus = b2002.indexOf(QStringLiteral(",-3,")) + 1;
    ASSERT_GT(minus, 0);
    const LaidOut laidB2002(b2002, view);
    const Extent minusSign = laidB2002.extent(minus, 1);
    const Extent three = laidB2002.extent(minus + 1, 1);
    ASSERT_TRUE(minusSign.isDrawn() && three.isDrawn());
    EXPECT_LT(minusSign.right, three.left + 0.5);

    // A1002's description: its first Hebrew letter is the rightmost.
    const QString a1002 = rowStartingWith(log, sentA1002).data().toString();
    qsizetype first = -1, last = -1;
    for (qsizetype at = 0; at < a1002.size(); ++at) {
        if (a1002[at].direction() == QChar::DirR) {
            first = first < 0 ? at : first;
            last = at;
        }
    }
    ASSERT_LT(first, last);
    const LaidOut laidA1002(a1002, view);
    const Extent firstLetter = laidA1002.extent(first, 1);
    const Extent lastLetter = laidA1002.extent(last, 1);
    ASSERT_TRUE(firstLetter.isDrawn() && lastLetter.isDrawn());
    EXPECT_GT(firstLetter.left, lastLetter.right - 0.5);
}

} // namespace
