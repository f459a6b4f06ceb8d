/*
 * Drives a TDBLabelNEdit, a label and a line edit in one control, and checks its layout, input
 * filter, value kinds, focus behaviour and callbacks. Input goes to the inner QLineEdit as keys,
 * paste, drop or focus events, and the result is read back from the control. The fixture supplies
 * a new control for each test and catches message boxes in a vector, so a test can count them and
 * read their text. Some tests make further controls of their own where earlier text or settings
 * would get in the way.
 */
#include "controls/KeyboardLayout.h"
#include "controls/MessageBox.h"
#include "controls/TDBLabelNEdit.h"
#include "controls/TypeKeys.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// One message box as the control asked for it, kept for checking after the call.
struct Shown {
    MessageBox::Kind kind;
    QString caption;
    QString text;
};

class DBLabelNEditTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The handler holds a pointer to this fixture, so it must not outlive it; TearDown takes
        // it away again.
        MessageBox::setAnswerer([this](MessageBox::Kind kind, const QString& caption, const QString& text) {
            boxes.push_back({ kind, caption, text });
        });
    }
    void TearDown() override { MessageBox::setAnswerer(nullptr); }

    // A label of exactly 22 x 13 pixels and an edit of 121 x 21, whatever the fonts.
    void fixSizes(int labelWidth = 22, int labelHeight = 13)
    {
        // Resizing the parts does not lay the control out again. That takes a later call such as
        // setLabelPos or setCaption.
        control.label()->setFixedSize(labelWidth, labelHeight);
        control.edit()->setFixedHeight(21);
    }

    TDBLabelNEdit control;
    std::vector<Shown> boxes;
};

struct LayoutCase {
    TLabelPos position;
    QSize control;
    QPoint label;
    QPoint edit;
};

TEST_F(DBLabelNEditTest, PlacesLabelAndEditForEveryLabelPosition)
{
    // The numbers follow from a gap of 2 pixels above or below and 5 beside. On top: 13 + 2 = 15
    // for the edit, 15 + 21 = 36 in height, and 121 - 22 = 99 for a label at the right. At the
    // left: 22 + 5 = 27 for the edit and 27 + 121 = 148 in width.
    const LayoutCase cases[] = {
        { lpTopLeft, { 121, 36 }, { 0, 0 }, { 0, 15 } },
        { lpTopRight, { 121, 36 }, { 99, 0 }, { 0, 15 } },
        { lpBottomLeft, { 121, 36 }, { 0, 23 }, { 0, 0 } },
        { lpBottomRight, { 121, 36 }, { 99, 23 }, { 0, 0 } },
        { lpLeft, { 148, 21 }, { 0, 0 }, { 27, 0 } },
        { lpRight, { 148, 21 }, { 126, 0 }, { 0, 0 } },
    };
    fixSizes();
    // One control goes through the positions in turn, so a layout also has to undo the one before:
    // from lpBottomRight to lpLeft the height shrinks from 36 to 21.
    for (const LayoutCase& c : cases) {
        control.setLabelPos(c.position);
        SCOPED_TRACE(c.position);
        EXPECT_EQ(control.size(), c.control);
        EXPECT_EQ(control.label()->pos(), c.label);
        EXPECT_EQ(control.edit()->pos(), c.edit);
        EXPECT_EQ(control.edit()->size(), QSize(121, 21));
    }
}

TEST_F(DBLabelNEditTest, LaysOutAgainOnCaptionAndEditWidthButNotOnTextOrMaxLength)
{
    fixSizes();
    control.setLabelPos(lpLeft);
    ASSERT_EQ(control.size(), QSize(148, 21));

    // The label grows behind the control's back, as a probe. While the old width of 148 stands, no
    // layout has run; setText and setMaxLength must leave it so.
    control.label()->setFixedSize(30, 13);
    control.setText(QStringLiteral("some text"));
    control.setMaxLength(4);
    EXPECT_EQ(control.size(), QSize(148, 21));
    EXPECT_EQ(control.edit()->x(), 27);

    // Now the 30 pixels are taken up: 30 + 5 = 35 for the edit and 35 + 121 = 156 in width. The
    // label's size is fixed, so the longer caption does not widen it.
    control.setCaption(QStringLiteral("Longer"));
    EXPECT_EQ(control.size(), QSize(156, 21));
    EXPECT_EQ(control.edit()->x(), 35);

    // The new edit width gives 30 + 5 + 100 = 135.
    control.setEditWidth(100);
    EXPECT_EQ(control.editWidth(), 100);
    EXPECT_EQ(control.size(), QSize(135, 21));
}

TEST_F(DBLabelNEditTest, FontResizesLabelAndLaysOutAgain)
{
    // fixSizes is left out on purpose, since a fixed label could not grow with the font. The
    // checks therefore compare sizes with one another and not with fixed pixels.
    control.setLabelPos(lpLeft);
    control.setCaption(QStringLiteral("My SQL Host"));
    QFont font = control.font();
    font.setPixelSize(10);
    control.setFont(font);
    const int smallWidth = control.label()->width();

    font.setPixelSize(24);
    control.setFont(font);
    EXPECT_GT(control.label()->width(), smallWidth);
    EXPECT_EQ(control.label()->size(), control.label()->sizeHint());
    EXPECT_EQ(control.edit()->font().pixelSize(), 24);
    EXPECT_EQ(control.edit()->x(), control.label()->width() + 5);
    EXPECT_EQ(control.width(), control.label()->width() + 5 + 121);
    // Side by side, the taller of the two parts sets the height.
    EXPECT_EQ(control.height(), std::max(control.label()->height(), control.edit()->height()));
}

struct FilterCase {
    TInputKind kind;
    const char* typed;
    const char* expected;
};

TEST_F(DBLabelNEditTest, InputKindFiltersTypedCharacters)
{
    const FilterCase cases[] = {
        { ikNumOnly, "12a-3", "123" },
        { ikNumDash, "12a-3", "12-3" },
        { ikEnglish, "12a-3 x", "12a-3 x" },
        { ikHebrew, "12a-3", "12a-3" },
    };
    for (const FilterCase& c : cases) {
        // A new control for each row, so that typed text does not pile up from row to row.
        TDBLabelNEdit edit;
        edit.setInputKind(c.kind);
        typeText(edit.edit(), QLatin1String(c.typed));
        EXPECT_EQ(edit.text(), QLatin1String(c.expected)) << c.typed << " under kind " << c.kind;
    }
}

// The filter holds for text that arrives whole: pasted (by the keyboard or the context menu)
// or dropped.
TEST_F(DBLabelNEditTest, InputKindFiltersPastedAndDroppedText)
{
    const FilterCase cases[] = {
        { ikNumOnly, "12a-3", "123" },
        { ikNumDash, "12a-3", "12-3" },
        { ikEnglish, "12a-3 x", "12a-3 x" },
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.typed);
        TDBLabelNEdit edit;
        edit.setInputKind(c.kind);
        QGuiApplication::clipboard()->setText(QLatin1String(c.typed));
        edit.edit()->paste();
        EXPECT_EQ(edit.text(), QLatin1String(c.expected));

        // The 9 marks the place of the drop. With the cursor in front of it, 12a-3 under ikNumOnly
        // gives 1239 and leaves the cursor at 3, behind the kept digits and not behind the five
        // characters dropped.
        edit.setText(QStringLiteral("9"));
        edit.edit()->setCursorPosition(0);
        // The drop event only points to this data, so it has to be declared first and live longer.
        QMimeData dropped;
        dropped.setText(QLatin1String(c.typed));
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        // Straight to the edit: the application would route a drop only inside a real drag.
        static_cast<QObject*>(edit.edit())->event(&drop);
        EXPECT_EQ(edit.text(), QLatin1String(c.expected) + QLatin1Char('9'));
        // The cursor stays right behind what was kept.
        EXPECT_EQ(edit.edit()->cursorPosition(), static_cast<int>(strlen(c.expected)));
    }
}

TEST_F(DBLabelNEditTest, BackspaceIsDiscardedUnderNumericKindsWhileDeleteStillDeletes)
{
    for (TInputKind kind : { ikNumOnly, ikNumDash }) {
        TDBLabelNEdit edit;
        edit.setInputKind(kind);
        typeText(edit.edit(), QStringLiteral("123"));
        pressBackspace(edit.edit());
        EXPECT_EQ(edit.text(), QStringLiteral("123"));
        // Delete removes the character behind the cursor, so the cursor has to move to the front
        // for it to have something to delete.
        edit.edit()->setCursorPosition(0);
        pressDelete(edit.edit());
        EXPECT_EQ(edit.text(), QStringLiteral("23"));
    }
    // The same keys under ikEnglish, to show that the loss of Backspace comes from the numeric
    // kinds.
    TDBLabelNEdit english;
    english.setInputKind(ikEnglish);
    typeText(english.edit(), QStringLiteral("123"));
    pressBackspace(english.edit());
    EXPECT_EQ(english.text(), QStringLiteral("12"));
}

TEST_F(DBLabelNEditTest, KeyPressHandlerSeesWhatTheFilterLeavesAndMayDiscardOrReplaceIt)
{
    std::vector<QChar> seen;
    control.setInputKind(ikNumDash);
    // The key comes by reference, and a null QChar discards it. Typing 1a-9 runs like this: 1 is
    // kept, a is stopped by the filter before the handler, the dash is seen and discarded, and 9
    // becomes 0, which leaves 10.
    control.setOnKeyPress([&](TDBLabelNEdit* sender, QChar& key) {
        EXPECT_EQ(sender, &control);
        // Recorded before the changes below, so the list holds what arrived and not what was put
        // in its place.
        seen.push_back(key);
        if (key == QLatin1Char('-'))
            key = QChar();
        else if (key == QLatin1Char('9'))
            key = QLatin1Char('0');
    });
    typeText(control.edit(), QStringLiteral("1a-9"));
    EXPECT_EQ(control.text(), QStringLiteral("10"));
    EXPECT_EQ(seen, (std::vector<QChar> { QLatin1Char('1'), QLatin1Char('-'), QLatin1Char('9') }));

    TDBLabelNEdit english;
    english.setInputKind(ikEnglish);
    english.setOnKeyPress([](TDBLabelNEdit*, QChar& key) {
        if (key == QLatin1Char('x'))
            key = QChar();
    });
    typeText(english.edit(), QStringLiteral("axb"));
    EXPECT_EQ(english.text(), QStringLiteral("ab"));
}

TEST_F(DBLabelNEditTest, CharValueKindNeedsAMaximumLength)
{
    control.setValueKind(vkChar);
    // An ASSERT, because the lines below index into the vector.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, MessageBox::Kind::Message);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Plinth"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Set MaxLength property"));
    // The refused kind is not stored; the control keeps vkNone.
    EXPECT_EQ(control.valueKind(), vkNone);

    control.setMaxLength(8);
    // With a maximum length set the kind is accepted, and the count of boxes stays at one. Setting
    // the length back to 0 afterwards is allowed.
    control.setValueKind(vkChar);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(control.valueKind(), vkChar);
    EXPECT_EQ(control.maxLength(), 8);
    control.setMaxLength(0);
    EXPECT_EQ(control.maxLength(), 0);
}

TEST_F(DBLabelNEditTest, NumericValueKindsForceNumbersOnlyAndLeftToRight)
{
    // Starts from right to left, so that the later left to right is a real change and not the
    // state the control began in.
    control.setInputKind(ikHebrew);
    ASSERT_EQ(control.edit()->layoutDirection(), Qt::RightToLeft);
    control.setValueKind(vkInteger);
    EXPECT_EQ(control.inputKind(), ikNumOnly);
    EXPECT_EQ(control.edit()->layoutDirection(), Qt::LeftToRight);
    // Going back to vkNone does not bring back the earlier input kind: ikNumOnly stays.
    control.setValueKind(vkNone);
    EXPECT_EQ(control.inputKind(), ikNumOnly);
    EXPECT_EQ(control.valueKind(), vkNone);

    // Even ikNumDash, already numeric, is narrowed to ikNumOnly. No maximum length is set in this
    // test, so the empty list of boxes shows that numeric kinds do not ask for one.
    control.setInputKind(ikNumDash);
    control.setValueKind(vkSmallInteger);
    EXPECT_EQ(control.inputKind(), ikNumOnly);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DBLabelNEditTest, ReadingDirectionAndKeyboardLayoutFollowTheInputKind)
{
    // Made in code, the control reads left to right until its properties are in place.
    EXPECT_EQ(control.inputKind(), ikHebrew);
    EXPECT_EQ(control.edit()->layoutDirection(), Qt::LeftToRight);
    // Applies the direction of the input kind the control already has.
    control.loaded();
    EXPECT_EQ(control.edit()->layoutDirection(), Qt::RightToLeft);

    // Sent by hand, so the test needs no window with real focus. sendEvent does not take
    // ownership, so one event on the stack can serve twice.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(control.edit(), &focusIn);
    EXPECT_EQ(KeyboardLayout::lastRequested(), QStringLiteral("0000040D"));

    // The direction changes at once, but the keyboard layout is checked only after the edit gets
    // the focus again.
    control.setInputKind(ikEnglish);
    EXPECT_EQ(control.edit()->layoutDirection(), Qt::LeftToRight);
    QApplication::sendEvent(control.edit(), &focusIn);
    EXPECT_EQ(KeyboardLayout::lastRequested(), QStringLiteral("00000409"));
}

TEST_F(DBLabelNEditTest, PasswordCharMasksTheTextButKeepsItWhole)
{
    control.setInputKind(ikEnglish);
    control.setPasswordChar(QLatin1Char('*'));
    typeText(control.edit(), QStringLiteral("s3cret"));
    EXPECT_EQ(control.text(), QStringLiteral("s3cret"));
    EXPECT_EQ(control.edit()->displayText(), QStringLiteral("******"));
    // A null character turns the masking off and the text shows again.
    control.setPasswordChar(QChar());
    EXPECT_EQ(control.edit()->displayText(), QStringLiteral("s3cret"));
}

TEST_F(DBLabelNEditTest, OnChangeRunsForEveryChangeWithTheEditAsSender)
{
    std::vector<QString> texts;
    control.setInputKind(ikEnglish);
    // The sender here is the inner QLineEdit, while the key press handler gets the whole control.
    control.setOnChange([&](QLineEdit* sender) {
        EXPECT_EQ(sender, control.edit());
        texts.push_back(sender->text());
    });
    control.setText(QStringLiteral("a"));
    typeText(control.edit(), QStringLiteral("b"));
    // A change from code and a typed one both count, with one call each, and the text is already
    // the new one when the handler runs.
    EXPECT_EQ(texts, (std::vector<QString> { QStringLiteral("a"), QStringLiteral("ab") }));
}

} // namespace
