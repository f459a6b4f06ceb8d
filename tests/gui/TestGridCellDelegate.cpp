// How the grid lays out a cell's text, drawn and in its editor, against the log window's layout
// of the same value.
#include "controls/MessageBox.h"
#include "controls/TDBLabelNEdit.h"
#include "controls/TypeKeys.h"
#include "db/TableUpdate.h"
#include "gui/RecordGridModel.h"
#include "gui/RecordGridView.h"
#include "gui/TLogWin.h"
#include "gui/TMainForm.h"
#include "model/RecordGrid.h"
#include "support/DrawnText.h"
#include "text/Cp1255.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <gtest/gtest.h>
#include <map>

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

QString lettersOf(const QString& text)
{
    QString letters;
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            letters += c;
    return letters;
}

class GridText : public testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::setAnswerer(
            [this](MessageBox::Kind, const QString&, const QString& text) { boxes << text; });
        form.setArguments({});
        form.setModalRunner([](QDialog&) { return int(QDialog::Rejected); });
        form.iniFileName()->setText(QStringLiteral(PLINTH_EXAMPLES "/stock.ini"));
        form.button(QStringLiteral("Button4"))->click();
        form.txtFile()->setText(QStringLiteral(PLINTH_EXAMPLES "/stock.txt"));
        form.button(QStringLiteral("Button1"))->click();
        ASSERT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
        // Wide enough that no cell of the description is cut.
        form.resize(1600, 700);
        form.show();
        form.activateWindow();
        TLogWin& log = *form.logWin();
        log.resize(1600, 400);
        log.show();
        settle();
    }
    void TearDown() override { MessageBox::setAnswerer(nullptr); }

    RecordGrid& grid() { return form.workflow().model().grid; }
    int column(const char* title)
    {
        for (int column = 0; column < grid().columnCount(); ++column)
            if (grid().cell(column, 0) == title)
                return column;
        ADD_FAILURE() << title;
        return 0;
    }
    int row(const std::string& key)
    {
        for (int row = 1; row < grid().rowCount() - 1; ++row)
            if (grid().cell(0, row) == key)
                return row;
        ADD_FAILURE() << key;
        return 1;
    }

    // The letters of a grid cell as the screen shows them, left to right.
    QString cellOnScreen(int column, int gridRow)
    {
        RecordGridView& view = *form.grid();
        const QModelIndex index = form.gridModel()->index(RecordGridModel::toModelRow(gridRow), column);
        view.scrollTo(index);
        settle();
        return DrawnText::lettersLeftToRight(*view.viewport(), view.visualRect(index).adjusted(1, 1, -1, -1));
    }
    // The letters of the log window's line that holds `text`, as the screen shows them.
    QString logLineOnScreen(const QString& text)
    {
        TLogWin& log = *form.logWin();
        log.flush();
        const QStringList lines = log.lines();
        for (int row = 0; row < lines.size(); ++row) {
            if (!lines[row].contains(text))
                continue;
            QListView& view = *log.view();
            const QModelIndex index = view.model()->index(row, 0);
            view.scrollTo(index);
            settle();
            return DrawnText::lettersLeftToRight(*view.viewport(), view.visualRect(index));
        }
        ADD_FAILURE() << text.toStdString();
        return {};
    }

    TMainForm form;
    QStringList boxes;
};

// The example's descriptions, mixed ones among them: the grid shows each as the log window shows
// it in the statement that writes it (Latin and numbers where the Hebrew sentence puts them).
TEST_F(GridText, TheExamplesDescriptionsShowInTheLogWindowsOrder)
{
    const int description = column("Description");
    for (const PlannedStatement& planned : plannedStatements(form.workflow().model()))
        if (planned.text.starts_with("INSERT"))
            form.logWin()->appendLine("INSERTING: " + planned.text + " Result: 0");

    // The two the operator reported: LED at the far left, and the page count's word.
    const std::map<std::string, std::pair<QString, QString>> reported {
        { "A1003", { QString::fromUtf8("מנורת שולחן LED"), QStringLiteral("LEDןחלושתרונמ") } },
        { "B2003", { QString::fromUtf8("נייר A4 500 דף"), QString::fromUtf8("ףדA4500ריינ") } },
    };
    int checked = 0;
    for (int at = 1; at < grid().rowCount() - 1; ++at) {
        const std::string key(grid().cell(0, at));
        SCOPED_TRACE(key);
        const QString written = cp1255::decode(grid().cell(description, at));
        const QString cell = cellOnScreen(description, at);
        EXPECT_EQ(cell.size(), lettersOf(written).size()) << cell.toStdString();
        const QString logged = logLineOnScreen(QStringLiteral("VALUES ('") + QString::fromStdString(key));
        EXPECT_TRUE(logged.contains(cell)) << cell.toStdString() << " not in " << logged.toStdString();
        if (const auto known = reported.find(key); known != reported.end()) {
            EXPECT_EQ(written, known->second.first);
            EXPECT_EQ(cell.toStdString(), known->second.second.toStdString());
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2);
}

// Values as operators type them: each cell, drawn and in its editor, in the order the log window
// gives the same value; the editor hands the text back unchanged.
TEST_F(GridText, EachCellAndItsEditorFollowTheFirstStrongLetter)
{
    const int description = column("Description");
    const int at = row("A1001");
    const QString cases[] = {
        QString::fromUtf8("מנורת שולחן LED"),
        QString::fromUtf8("LED מנורת שולחן"), // Latin first: left to right, Hebrew inside it
        QString::fromUtf8("160 מנורות A"), // a number first: the first letter decides
        QString::fromUtf8("כיסא 'OAK' \\ 2"), // quotes and a backslash
        QString::fromUtf8("ארגז 12 קרטון"),
        QStringLiteral("ABC 12 x"),
    };
    int line = 0;
    for (const QString& value : cases) {
        SCOPED_TRACE(value.toStdString());
        grid().setCell(description, at, cp1255::encode(value));
        form.gridChanged();
        QString quoted = value;
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("''"));
        const QString key = QStringLiteral("K%1").arg(++line);
        form.logWin()->appendLine(
            cp1255::encode(QStringLiteral("INSERTING: INSERT INTO stock (item_no, descr) VALUES ('") + key
                + QStringLiteral("', '") + quoted + QStringLiteral("') Result: 0")));
        const QString logged = logLineOnScreen(QStringLiteral("VALUES ('") + key + QLatin1Char('\''));
        const QString cell = cellOnScreen(description, at);
        EXPECT_EQ(cell.size(), lettersOf(value).size()) << cell.toStdString();
        EXPECT_TRUE(logged.contains(cell)) << cell.toStdString() << " not in " << logged.toStdString();

        // The editor: the same order when it opens, and Return gives back the text as written.
        RecordGridView& view = *form.grid();
        const QModelIndex index = form.gridModel()->index(RecordGridModel::toModelRow(at), description);
        view.setCurrentIndex(index);
        view.edit(index);
        settle();
        auto* editor = view.viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), value);
        // A selection is drawn a second time over the text.
        editor->deselect();
        EXPECT_EQ(DrawnText::lettersLeftToRight(*editor, editor->rect()).toStdString(), cell.toStdString());
        pressKey(editor, Qt::Key_Return, QStringLiteral("\r"));
        settle();
        EXPECT_EQ(cp1255::decode(grid().cell(description, at)), value);
        EXPECT_EQ(cellOnScreen(description, at).toStdString(), cell.toStdString());
    }
}

} // namespace
