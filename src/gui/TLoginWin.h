#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class TDBLabelNEdit;

// The server login: user, password and host for step 3. OK keeps what was typed; Cancel,
// Esc and closing the window put back the texts the fields held when the window appeared.
class TLoginWin final : public QDialog {
    Q_OBJECT

public:
    explicit TLoginWin(QWidget* parent = nullptr);

    TDBLabelNEdit* username() const { return m_username; }
    TDBLabelNEdit* password() const { return m_password; }
    TDBLabelNEdit* hostname() const { return m_hostname; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    void reject() override;

public Q_SLOTS:
    void OKButtonClick();
    void CancelButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    TDBLabelNEdit* m_username;
    TDBLabelNEdit* m_password;
    TDBLabelNEdit* m_hostname;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    QString m_savedUser;
    QString m_savedPassword;
    QString m_savedHost;
};
