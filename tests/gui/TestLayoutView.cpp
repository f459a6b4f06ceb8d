#include "check/CheckRun.h"
#include "config/ConfigLoader.h"
#include "controls/TDBLabelNEdit.h"
#include "gui/ReportLayoutView.h"
#include "gui/TCheckWin.h"
#include "gui/TLayoutWin.h"
#include "gui/TMainForm.h"
#include "serial/SerialPort.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

void writeFile(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A report line with texts at the given positions (counted from 1), blanks between them.
std::string lineWith(std::initializer_list<std::pair<int, std::string>> texts)
{
    std::string line;
    for (const auto& [position, text] : texts) {
        line.resize(static_cast<size_t>(position - 1), ' ');
        line += text;
    }
    return line + "\r\n";
}

const std::string kReport = lineWith({ { 6, "W01" } }) // a header line
    + lineWith({ { 1, "A001" }, { 10, "12" }, { 15, "abc" } }) // record 1
    + lineWith({ { 1, "A002" }, { 10, "34" }, { 15, "def" } }) // record 2, dropped by EXCLUDE
    + lineWith({ { 1, "A003" }, { 10, "56" }, { 15, "\x80\x81\x82" } }) // record 3, DOS Hebrew
    + lineWith({ { 10, "78" } }); // more of record 3

std::string configuration(const std::string& reportPath, int qtyEnd)
{
    return "[SETUP]\nTXTFILE=" + reportPath
        + "\nEXCLUDE=2..2\n"
          "[PRIMARY]\nNAME=Item\nSTARTCHAR=1\nENDCHAR=4\nFIELDTYPE=String\nFIELDNAME=item\nTABLE=t\n"
          "[HEADER]\nNAME=Store\nSTARTCHAR=6\nENDCHAR=8\nFIELDTYPE=String\n"
          "[FIELD1]\nNAME=Qty\nSTARTCHAR=10\nENDCHAR="
        + std::to_string(qtyEnd)
        + "\nFIELDTYPE=Integer\nFIELDNAME=qty\nUPDATE=Y\n"
          "[FIELD2]\nNAME=Code\nSTARTCHAR=15\nENDCHAR=17\nFIELDTYPE=String\n";
}

struct Shaded {
    int column;
    LayoutField::Role role;
    int first;
    int last;
    std::string title;
    bool operator==(const Shaded&) const = default;
};

std::vector<Shaded> shaded(const ReportLayout& layout)
{
    std::vector<Shaded> out;
    for (const LayoutField& f : layout.fields)
        out.push_back({ f.column, f.role, f.first, f.last, f.title });
    return out;
}

class LayoutView : public testing::Test {
protected:
    void SetUp() override
    {
        reportPath = dir.filePath(QStringLiteral("report.txt"));
        iniPath = dir.filePath(QStringLiteral("report.ini"));
        writeFile(reportPath, kReport);
        writeFile(iniPath, configuration(reportPath.toStdString(), 13));
    }
    QTemporaryDir dir;
    QString reportPath;
    QString iniPath;
};

TEST_F(LayoutView, ShadesEachFieldsRangeAndMarksTheLines)
{
    RecordModel model;
    DateTimeSettings dateTime = DateTimeSettings::fromLocale();
    SerialPort port;
    ASSERT_FALSE(loadConfiguration(iniPath, model, dateTime, port).error);
    TLayoutWin window;
    window.showConfiguration(model, dateTime, reportPath);
    window.show();
    ReportLayoutView& view = *window.view();

    using Role = LayoutField::Role;
    EXPECT_EQ(shaded(view.reportLayout()),
        (std::vector<Shaded> { { 0, Role::Primary, 1, 4, "Item" }, { 1, Role::Header, 6, 8, "Store" },
            { 2, Role::Field, 10, 13, "Qty" }, { 3, Role::Field, 15, 17, "Code" } }));
    std::vector<LineRole> roles;
    for (const PreviewLine& line : view.reportLayout().lines)
        roles.push_back(line.role);
    EXPECT_EQ(roles,
        (std::vector<LineRole> { LineRole::Header, LineRole::Record, LineRole::Excluded, LineRole::Record,
            LineRole::Continuation }));

    // The painted pixels: a blank character inside a field takes the field's colour, one outside
    // every field stays white; a header line and a dropped line have their own backgrounds.
    const QImage image = view.grab().toImage();
    const auto pixel
        = [&](int line, int position) { return QColor(image.pixel(view.cellRect(line, position).center())); };
    EXPECT_EQ(pixel(1, 13), view.fieldColour(2)); // Qty on record 1: "12" then two blanks
    EXPECT_EQ(pixel(4, 12), view.fieldColour(2)); // Qty on the continuation line
    EXPECT_EQ(pixel(1, 9), QColor(Qt::white)); // between the header's range and Qty's
    EXPECT_EQ(pixel(0, 2), ReportLayoutView::headerLineColour());
    EXPECT_EQ(pixel(0, 12), ReportLayoutView::headerLineColour()); // Qty is not read on a header line
    EXPECT_EQ(pixel(2, 13), ReportLayoutView::excludedColour());
    EXPECT_NE(view.fieldColour(2), view.fieldColour(3));
    // A DOS Hebrew letter is drawn in its own cell: ink there, not the plain shade.
    bool inked = false;
    const QRect alef = view.cellRect(3, 15);
    for (int x = alef.left(); x <= alef.right(); ++x)
        for (int y = alef.top(); y <= alef.bottom(); ++y)
            inked = inked || QColor(image.pixel(x, y)) != view.fieldColour(3);
    EXPECT_TRUE(inked);

    // Hovering Qty on record 1 tells its settings, the cut text and the converted value.
    const QString tip = view.toolTipAt(view.cellRect(1, 11).center());
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Qty (column 2, field): characters 10 to 13\n")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("FIELDTYPE=Integer\n"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("On line 2: \"12  \"\nIn the grid (row 1): \"12\"")))
        << tip.toStdString();
    EXPECT_TRUE(view.toolTipAt(view.cellRect(1, 14).center()).isEmpty());
}

TEST_F(LayoutView, FollowsTheConfigurationThroughResetAndStepOne)
{
    TMainForm form;
    form.setModalRunner([](QDialog&) { return 0; });
    form.iniFileName()->setText(iniPath);
    form.workflow().ReadINIFile();
    auto* open = form.findChild<QAction*>(QStringLiteral("LayoutView1"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    ASSERT_TRUE(form.layoutWin()->isVisible());
    const ReportLayoutView& view = *form.layoutWin()->view();
    ASSERT_EQ(view.reportLayout().fields.size(), 4u);
    EXPECT_EQ(view.reportLayout().fields[2].last, 13);
    EXPECT_EQ(view.reportLayout().lines.size(), 5u);

    // The operator widens Qty in the file, then RESET and step 1.
    writeFile(iniPath, configuration(reportPath.toStdString(), 14));
    form.workflow().Button3Click();
    EXPECT_TRUE(view.reportLayout().fields.empty());
    form.workflow().ReadINIFile();
    ASSERT_EQ(view.reportLayout().fields.size(), 4u);
    EXPECT_EQ(view.reportLayout().fields[2].last, 14);
}

// A title line before the first record is no more of a record: its mark says "before the first
// record", on the screen and in the terminal's layout alike; a line after a record is "+".
TEST_F(LayoutView, LinesBeforeTheFirstRecordAreNotMarkedAsMoreOfOne)
{
    writeFile(reportPath,
        lineWith({ { 10, "QTY" }, { 15, "CODE" } }) + lineWith({ { 6, "W01" } })
            + lineWith({ { 1, "A001" }, { 10, "12" } }) + lineWith({ { 10, "78" } }));
    RecordModel model;
    DateTimeSettings dateTime = DateTimeSettings::fromLocale();
    SerialPort port;
    ASSERT_FALSE(loadConfiguration(iniPath, model, dateTime, port).error);
    TLayoutWin window;
    window.showConfiguration(model, dateTime, reportPath);
    const ReportLayoutView& view = *window.view();
    ASSERT_EQ(view.reportLayout().lines.size(), 4u);
    EXPECT_EQ(view.reportLayout().lines[0].role, LineRole::Continuation);
    const QStringList marks { view.lineMarkAt(0), view.lineMarkAt(1), view.lineMarkAt(2),
        view.lineMarkAt(3) };
    EXPECT_EQ(marks,
        (QStringList {
            QStringLiteral("-"), QStringLiteral("H"), QStringLiteral("R1"), QStringLiteral("+") }));
    EXPECT_TRUE(window.note()->text().contains(QStringLiteral("- before the first record")))
        << window.note()->text().toStdString();

    const std::string text = layoutText(view.reportLayout());
    EXPECT_NE(text.find("\n  1- "), std::string::npos) << text;
    EXPECT_NE(text.find("\n  3R "), std::string::npos) << text;
    EXPECT_NE(text.find("\n  4+ "), std::string::npos) << text;
}

// The two tool windows close with their Close button and with Esc.
TEST_F(LayoutView, ToolWindowsCloseWithCloseAndEscape)
{
    TMainForm form;
    form.iniFileName()->setText(iniPath);
    form.show();
    const auto open = [&](const char* action) {
        form.findChild<QAction*>(QLatin1String(action))->trigger();
        QApplication::processEvents();
    };
    open("CheckConfiguration1");
    ASSERT_TRUE(form.checkWin()->isVisible());
    form.checkWin()->closeButton()->click();
    EXPECT_FALSE(form.checkWin()->isVisible());
    open("CheckConfiguration1");
    ASSERT_TRUE(form.checkWin()->isVisible());
    QTest::keyClick(form.checkWin()->list(), Qt::Key_Escape);
    EXPECT_FALSE(form.checkWin()->isVisible());

    open("LayoutView1");
    ASSERT_TRUE(form.layoutWin()->isVisible());
    form.layoutWin()->closeButton()->click();
    EXPECT_FALSE(form.layoutWin()->isVisible());
    open("LayoutView1");
    ASSERT_TRUE(form.layoutWin()->isVisible());
    QTest::keyClick(form.layoutWin()->view(), Qt::Key_Escape);
    EXPECT_FALSE(form.layoutWin()->isVisible());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(LayoutView, CheckWindowListsEachFindingWithItsLine)
{
    writeFile(iniPath, configuration(reportPath.toStdString(), 13) + "STARTCAHR=3\n");
    TMainForm form;
    form.iniFileName()->setText(iniPath);
    auto* check = form.findChild<QAction*>(QStringLiteral("CheckConfiguration1"));
    ASSERT_NE(check, nullptr);
    check->trigger();
    ASSERT_TRUE(form.checkWin()->isVisible());
    QTreeWidget* list = form.checkWin()->list();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* item = list->topLevelItem(0);
    EXPECT_EQ(item->text(0), QStringLiteral("28"));
    EXPECT_EQ(item->text(1), QStringLiteral("warning"));
    EXPECT_EQ(item->text(2), QStringLiteral("FIELD2"));
    EXPECT_EQ(item->text(3), QStringLiteral("STARTCAHR: unknown key; did you mean STARTCHAR?"));
    EXPECT_TRUE(form.checkWin()->summary()->text().contains(QStringLiteral("0 error(s), 1 warning(s)")));
}

} // namespace
