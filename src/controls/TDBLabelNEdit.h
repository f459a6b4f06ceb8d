#pragma once

#include <QChar>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QStyle;

enum TInputKind { ikHebrew, ikNumOnly, ikNumDash, ikEnglish };
enum TValueKind { vkNone, vkChar, vkInteger, vkSmallInteger };
enum TLabelPos { lpTopLeft, lpLeft, lpRight, lpTopRight, lpBottomLeft, lpBottomRight };

// A caption label and a one-line edit box placed, sized and moved as one control. The input
// kind filters typed characters and decides the reading direction and the keyboard layout
// that is switched on whenever the edit takes the focus.
class TDBLabelNEdit final : public QWidget {
    Q_OBJECT

public:
    // Sees every character that the input kind lets through; setting it to QChar() discards
    // it, another character replaces it.
    using KeyPressHandler = std::function<void(TDBLabelNEdit* sender, QChar& key)>;
    using ChangeHandler = std::function<void(QLineEdit* sender)>;

    static constexpr int kStandardEditWidth = 121;

    explicit TDBLabelNEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString caption() const;
    void setCaption(const QString& caption);
    int editWidth() const;
    void setEditWidth(int width);
    // 0: no limit.
    int maxLength() const;
    void setMaxLength(int length);
    // QChar(): the text shows as typed.
    QChar passwordChar() const { return m_passwordChar; }
    void setPasswordChar(QChar character);

    TInputKind inputKind() const { return m_inputKind; }
    void setInputKind(TInputKind kind);
    TValueKind valueKind() const { return m_valueKind; }
    void setValueKind(TValueKind kind);
    TLabelPos labelPos() const { return m_labelPos; }
    void setLabelPos(TLabelPos position);
    QString fieldName() const { return m_fieldName; }
    void setFieldName(const QString& name) { m_fieldName = name; }

    void setOnChange(ChangeHandler handler);
    void setOnKeyPress(KeyPressHandler handler) { m_onKeyPress = std::move(handler); }

    // Called once the owner has set every property: the edit takes the label's font and the
    // reading direction follows the input kind.
    void loaded();

    QLabel* label() const { return m_label; }
    QLineEdit* edit() const { return m_edit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutChildren();
    void applyReadingDirection();
    // False when the key press is to be swallowed.
    bool filterKeyPress(class QKeyEvent* event);

    QLabel* m_label;
    QLineEdit* m_edit;
    TInputKind m_inputKind = ikHebrew;
    TValueKind m_valueKind = vkNone;
    TLabelPos m_labelPos = lpTopLeft;
    QString m_fieldName;
    QChar m_passwordChar;
    QStyle* m_passwordStyle = nullptr;
    KeyPressHandler m_onKeyPress;
    QMetaObject::Connection m_changeConnection;
};
