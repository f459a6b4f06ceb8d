#include "gui/TLoginWin.h"

#include "controls/TDBLabelNEdit.h"

#include <QPushButton>

namespace {

// The three edits end at the same right edge, whatever their captions' widths.
constexpr int kEditsRight = 199;

TDBLabelNEdit* makeField(QWidget* parent, const QString& name, const QString& caption, int top)
{
    auto* field = new TDBLabelNEdit(parent);
    field->setObjectName(name);
    field->setLabelPos(lpLeft);
    field->setEditWidth(121);
    field->setInputKind(ikEnglish);
    field->setCaption(caption);
    field->loaded();
    field->move(kEditsRight - field->width(), top);
    return field;
}

} // namespace

TLoginWin::TLoginWin(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LoginWin"));
    setWindowTitle(QStringLiteral("LoginWin"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_username = makeField(this, QStringLiteral("Username"), QStringLiteral("User"), 18);
    m_password = makeField(this, QStringLiteral("Password"), QStringLiteral("Password"), 50);
    m_password->setPasswordChar(QLatin1Char('*'));
    m_hostname = makeField(this, QStringLiteral("Hostname"), QStringLiteral("My SQL Host"), 82);
    QFont small = m_hostname->font();
    small.setPixelSize(8);
    m_hostname->setFont(small);
    m_hostname->move(kEditsRight - m_hostname->width(), 82);

    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("OKButton"));
    m_okButton->setGeometry(24, 120, 75, 25);
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("CancelButton"));
    m_cancelButton->setGeometry(128, 120, 75, 25);
    m_cancelButton->setAutoDefault(false);

    setTabOrder(m_username, m_password);
    setTabOrder(m_password, m_hostname);
    setTabOrder(m_hostname, m_okButton);
    setTabOrder(m_okButton, m_cancelButton);

    connect(m_okButton, &QPushButton::clicked, this, &TLoginWin::OKButtonClick);
    connect(m_cancelButton, &QPushButton::clicked, this, &TLoginWin::CancelButtonClick);

    move(383, 237);
    setFixedSize(225, 157);
}

void TLoginWin::FormShow()
{
    m_savedUser = m_username->text();
    m_savedPassword = m_password->text();
    m_savedHost = m_hostname->text();
}

void TLoginWin::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TLoginWin::OKButtonClick()
{
    accept();
}

void TLoginWin::CancelButtonClick()
{
    reject();
}

void TLoginWin::reject()
{
    m_username->setText(m_savedUser);
    m_password->setText(m_savedPassword);
    m_hostname->setText(m_savedHost);
    QDialog::reject();
}
