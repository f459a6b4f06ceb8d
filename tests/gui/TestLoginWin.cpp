/*
 * Drives the login window as a person would and checks which field texts remain once it closes. A
 * fixture fills the three fields, then each behavioural test opens the window modally, types into
 * the line edits and ends the showing from inside it. The window is expected to keep typed texts
 * on OK and to put back those it opened with on any other ending.
 */
#include "controls/TDBLabelNEdit.h"
#include "controls/TypeKeys.h"
#include "gui/TLoginWin.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Shows the window modally and lets the person act once it is up.
int showModal(TLoginWin& window, std::function<void()> person)
{
    // Queued before exec(), which blocks until the dialog ends; the zero timeout fires inside
    // exec()'s own event loop. The callback must therefore end the dialog itself, or exec() does
    // not return.
    QTimer::singleShot(0, &window, std::move(person));
    return window.exec();
}

void retype(TDBLabelNEdit* field, const QString& text)
{
    field->edit()->clear();
    typeText(field->edit(), text);
}

class LoginWinTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Set before any showing, so these are the texts a cancelled first showing has to bring
        // back.
        login.username()->setText(QStringLiteral("alice"));
        login.password()->setText(QStringLiteral("pw1"));
        login.hostname()->setText(QStringLiteral("db.local"));
    }
    TLoginWin login;
};

TEST_F(LoginWinTest, HasItsCaptionFieldsAndButtons)
{
    EXPECT_EQ(login.windowTitle(), QStringLiteral("LoginWin"));
    EXPECT_EQ(login.username()->caption(), QStringLiteral("User"));
    EXPECT_EQ(login.password()->caption(), QStringLiteral("Password"));
    EXPECT_EQ(login.hostname()->caption(), QStringLiteral("My SQL Host"));
    EXPECT_EQ(login.okButton()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(login.okButton()->isDefault());
    EXPECT_EQ(login.cancelButton()->text(), QStringLiteral("Cancel"));
    for (TDBLabelNEdit* field : { login.username(), login.password(), login.hostname() }) {
        EXPECT_EQ(field->labelPos(), lpLeft);
        EXPECT_EQ(field->inputKind(), ikEnglish);
        EXPECT_EQ(field->editWidth(), 121);
        // The edits line up on the right, whatever the captions' widths.
        EXPECT_EQ(field->x() + field->width(), 199);
    }
    // Only the display is masked, one asterisk for each of the three characters; text() still
    // gives the real password.
    EXPECT_EQ(login.password()->edit()->displayText(), QStringLiteral("***"));
    EXPECT_EQ(login.password()->text(), QStringLiteral("pw1"));
}

TEST_F(LoginWinTest, OkKeepsWhatWasTyped)
{
    showModal(login, [&] {
        retype(login.username(), QStringLiteral("bob"));
        retype(login.password(), QStringLiteral("new secret"));
        login.okButton()->click();
    });
    EXPECT_EQ(login.username()->text(), QStringLiteral("bob"));
    EXPECT_EQ(login.password()->text(), QStringLiteral("new secret"));
    EXPECT_EQ(login.hostname()->text(), QStringLiteral("db.local"));
}

TEST_F(LoginWinTest, CancelEscAndCloseRestoreTheTextsOfTheShowing)
{
    const std::function<void()> endings[] = {
        [&] { login.cancelButton()->click(); },
        [&] { pressKey(&login, Qt::Key_Escape); },
        [&] { login.close(); },
    };
    // One window serves all three endings, so each round starts from the texts the previous round
    // restored.
    for (const auto& end : endings) {
        showModal(login, [&] {
            retype(login.username(), QStringLiteral("mallory"));
            retype(login.password(), QStringLiteral("guess"));
            retype(login.hostname(), QStringLiteral("elsewhere"));
            end();
        });
        EXPECT_FALSE(login.isVisible());
        EXPECT_EQ(login.username()->text(), QStringLiteral("alice"));
        EXPECT_EQ(login.password()->text(), QStringLiteral("pw1"));
        EXPECT_EQ(login.hostname()->text(), QStringLiteral("db.local"));
    }
}

TEST_F(LoginWinTest, CancelRestoresOnlyTheLatestShowing)
{
    showModal(login, [&] {
        retype(login.username(), QStringLiteral("bob"));
        login.okButton()->click();
    });
    // Between showings the program may write the fields (step 1 does).
    login.hostname()->setText(QStringLiteral("from-ini"));
    showModal(login, [&] {
        retype(login.username(), QStringLiteral("carol"));
        retype(login.hostname(), QStringLiteral("typed"));
        login.cancelButton()->click();
    });
    // The accepted "bob" is the text to return to, not the fixture's "alice": the restore point
    // belongs to each showing, not to construction.
    EXPECT_EQ(login.username()->text(), QStringLiteral("bob"));
    EXPECT_EQ(login.hostname()->text(), QStringLiteral("from-ini"));
}

TEST_F(LoginWinTest, EnterInAFieldPressesOk)
{
    showModal(login, [&] {
        retype(login.username(), QStringLiteral("dave"));
        // Sent to the line edit, not the button, so the dialog has to turn it into a press of its
        // default button.
        pressKey(login.username()->edit(), Qt::Key_Return, QStringLiteral("\r"));
    });
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_EQ(login.username()->text(), QStringLiteral("dave"));
}

} // namespace
