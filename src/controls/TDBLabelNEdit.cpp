/*
 * Joins a caption label and a line edit into one widget that sizes itself around both. The edit's
 * events pass through an event filter: gaining focus asks for a keyboard layout, and a key press
 * is checked against the input kind and then offered to the key handler before the edit sees it.
 * Pasted text takes another path, through the validator that setInputKind installs. A change of
 * caption, edit width, label position or font ends in layoutChildren, which works out the geometry
 * from the children's current sizes.
 */
#include "controls/TDBLabelNEdit.h"

#include "controls/KeyboardLayout.h"
#include "controls/MessageBox.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QValidator>
#include <algorithm>

namespace {

constexpr int kHorizontalGap = 5;
constexpr int kVerticalGap = 2;
// QLineEdit's own "no limit".
constexpr int kNoLimit = 32767;

// Lets one edit mask its text with a chosen character instead of the style's bullet.
class PasswordCharStyle final : public QProxyStyle {
public:
    explicit PasswordCharStyle(QChar character)
        : m_character(character)
    {
    }
    // Answers the one hint with the character's code and leaves the others to the proxied style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return m_character.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar m_character;
};

// Holds pasted and dropped text to the characters that the input kind lets a person type;
// typed keys are filtered before they reach the edit.
class AllowedCharacters final : public QValidator {
public:
    AllowedCharacters(QString allowed, QObject* parent)
        : QValidator(parent)
        , m_allowed(std::move(allowed))
    {
    }
    // Strips the characters that are not allowed instead of refusing the whole input, so the
    // result is acceptable in every case. The cursor moves back by one for each character dropped
    // before it: with digits allowed, "1a2" and the cursor at 3 become "12" and 2.
    State validate(QString& input, int& position) const override
    {
        QString kept;
        int keptPosition = position;
        for (int i = 0; i < input.size(); ++i) {
            if (m_allowed.contains(input.at(i)))
                kept += input.at(i);
            else if (i < position)
                --keptPosition;
        }
        input = kept;
        position = keptPosition;
        return Acceptable;
    }

private:
    QString m_allowed;
};

// An empty result means no restriction; setInputKind then installs no validator.
QString allowedCharacters(TInputKind kind)
{
    switch (kind) {
    case ikNumOnly:
        return QStringLiteral("0123456789");
    case ikNumDash:
        return QStringLiteral("0123456789-");
    case ikHebrew:
    case ikEnglish:
        break;
    }
    return {};
}

} // namespace

TDBLabelNEdit::TDBLabelNEdit(QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_edit(new QLineEdit(this))
{
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    m_edit->installEventFilter(this);
    m_edit->resize(kStandardEditWidth, m_edit->sizeHint().height());
    // Focus given to this widget lands in the edit, where the event filter sees it arrive.
    setFocusProxy(m_edit);
    setFocusPolicy(m_edit->focusPolicy());
    // Runs the first layout too, so it comes after the edit has been given its size.
    setCaption(QStringLiteral("DBLabelNEdit"));
}

QString TDBLabelNEdit::text() const
{
    return m_edit->text();
}

void TDBLabelNEdit::setText(const QString& text)
{
    m_edit->setText(text);
}

QString TDBLabelNEdit::caption() const
{
    return m_label->text();
}

void TDBLabelNEdit::setCaption(const QString& caption)
{
    m_label->setText(caption);
    layoutChildren();
}

int TDBLabelNEdit::editWidth() const
{
    return m_edit->width();
}

void TDBLabelNEdit::setEditWidth(int width)
{
    m_edit->resize(width, m_edit->height());
    layoutChildren();
}

int TDBLabelNEdit::maxLength() const
{
    // No limit reads back as 0, which setValueKind relies on to tell that no length was set.
    return m_edit->maxLength() == kNoLimit ? 0 : m_edit->maxLength();
}

void TDBLabelNEdit::setMaxLength(int length)
{
    m_edit->setMaxLength(length <= 0 ? kNoLimit : length);
}

void TDBLabelNEdit::setPasswordChar(QChar character)
{
    m_passwordChar = character;
    // A widget does not own the style set on it, so the new one becomes a child of the edit. The
    // old one is deleted last, once the edit has stopped using it; deleting it sooner would leave
    // the edit with a dangling style.
    QStyle* previous = m_passwordStyle;
    m_passwordStyle = nullptr;
    if (character.isNull()) {
        m_edit->setEchoMode(QLineEdit::Normal);
        m_edit->setStyle(nullptr);
    } else {
        m_passwordStyle = new PasswordCharStyle(character);
        m_passwordStyle->setParent(m_edit);
        m_edit->setStyle(m_passwordStyle);
        m_edit->setEchoMode(QLineEdit::Password);
    }
    delete previous;
}

void TDBLabelNEdit::setInputKind(TInputKind kind)
{
    m_inputKind = kind;
    // The edit does not delete a validator that is replaced, so the old one is remembered here and
    // freed after the switch.
    const QValidator* previous = m_edit->validator();
    const QString allowed = allowedCharacters(kind);
    m_edit->setValidator(allowed.isEmpty() ? nullptr : new AllowedCharacters(allowed, m_edit));
    delete previous;
    applyReadingDirection();
}

// For vkChar a maximum length must be set beforehand; without one a message is shown and the
// previous kind stays. The integer kinds also switch the input kind to digits only.
void TDBLabelNEdit::setValueKind(TValueKind kind)
{
    switch (kind) {
    case vkChar:
        if (maxLength() == 0) {
            MessageBox::message(this, QStringLiteral("Set MaxLength property"));
            return;
        }
        break;
    case vkInteger:
    case vkSmallInteger:
        if (m_inputKind != ikNumOnly)
            setInputKind(ikNumOnly);
        break;
    case vkNone:
        break;
    }
    m_valueKind = kind;
}

void TDBLabelNEdit::setLabelPos(TLabelPos position)
{
    m_labelPos = position;
    layoutChildren();
}

void TDBLabelNEdit::setOnChange(ChangeHandler handler)
{
    // Dropping the old connection first keeps at most one handler attached; an empty handler just
    // detaches. The handler also runs when setText changes the text, not only on typing.
    disconnect(m_changeConnection);
    if (!handler)
        return;
    m_changeConnection = connect(
        m_edit, &QLineEdit::textChanged, this, [this, handler = std::move(handler)] { handler(m_edit); });
}

void TDBLabelNEdit::loaded()
{
    m_edit->setFont(m_label->font());
    applyReadingDirection();
}

void TDBLabelNEdit::applyReadingDirection()
{
    m_edit->setLayoutDirection(m_inputKind == ikHebrew ? Qt::RightToLeft : Qt::LeftToRight);
}

// Fits the widget to its children and places them. With a 40x15 label and a 100x20 edit, lpTopLeft
// gives 100x37 with the edit at y 17, lpTopRight moves the label to x 60, and lpLeft gives 145x20
// with the edit at x 45. The edit's size is taken as it is, so callers resize it first.
void TDBLabelNEdit::layoutChildren()
{
    m_label->adjustSize();
    const int lw = m_label->width();
    const int lh = m_label->height();
    const int ew = m_edit->width();
    const int eh = m_edit->height();

    int width = std::max(lw, ew);
    int height = lh + eh + kVerticalGap;
    if (m_labelPos == lpLeft || m_labelPos == lpRight) {
        width = lw + ew + kHorizontalGap;
        height = std::max(lh, eh);
    }
    resize(width, height);

    switch (m_labelPos) {
    case lpTopLeft:
        m_label->move(0, 0);
        m_edit->move(0, lh + kVerticalGap);
        break;
    case lpTopRight:
        m_label->move(width - lw, 0);
        m_edit->move(width - ew, lh + kVerticalGap);
        break;
    case lpBottomLeft:
        m_label->move(0, eh + kVerticalGap);
        m_edit->move(0, 0);
        break;
    case lpBottomRight:
        m_label->move(width - lw, eh + kVerticalGap);
        m_edit->move(width - ew, 0);
        break;
    case lpLeft:
        m_label->move(0, 0);
        m_edit->move(lw + kHorizontalGap, 0);
        break;
    case lpRight:
        m_label->move(ew + kHorizontalGap, 0);
        m_edit->move(0, 0);
        break;
    }
    update();
}

void TDBLabelNEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // The label and the edit have taken the new font; the edit's height follows it.
        m_edit->resize(m_edit->width(), m_edit->sizeHint().height());
        layoutChildren();
    }
    QWidget::changeEvent(event);
}

bool TDBLabelNEdit::eventFilter(QObject* watched, QEvent* event)
{
    // A focus event is only observed and still reaches the edit; a key press that filterKeyPress
    // turns down is swallowed by returning true.
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn)
            KeyboardLayout::activate(
                m_inputKind == ikHebrew ? KeyboardLayout::hebrew : KeyboardLayout::english);
        else if (event->type() == QEvent::KeyPress && !filterKeyPress(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Returns true when the edit is to handle the key itself, false when the key is refused or has
// already been dealt with here.
bool TDBLabelNEdit::filterKeyPress(QKeyEvent* event)
{
    // Only Backspace and the keys that type a printable character count as characters here;
    // Delete, the cursor keys and the dialog keys (Enter, Esc, Tab) type none.
    QChar key;
    if (event->key() == Qt::Key_Backspace)
        key = QChar(8);
    else if (event->key() != Qt::Key_Delete && !event->text().isEmpty() && event->text().at(0).isPrint())
        key = event->text().at(0);
    // Keys that type no character go straight to the edit, past both the input kind and the
    // handler.
    if (key.isNull())
        return true;

    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (m_inputKind == ikNumOnly && !isDigit(key))
        return false;
    if (m_inputKind == ikNumDash && !isDigit(key) && key != QLatin1Char('-'))
        return false;

    if (!m_onKeyPress)
        return true;
    // The handler may change the key, so the typed one is kept for comparison. Clearing it drops
    // the key press; turning "a" into "A" inserts "A" below and swallows the original event.
    const QChar typed = key;
    m_onKeyPress(this, key);
    if (key.isNull())
        return false;
    if (key == typed)
        return true;
    // The handler replaced the character: type the replacement instead.
    if (key == QChar(8)) {
        m_edit->backspace();
    } else {
        // The handler's choice stands, even where the input kind would not let it be typed.
        const QValidator* validator = m_edit->validator();
        // Clearing the validator does not delete it, so the same object can be put back after the
        // insert.
        m_edit->setValidator(nullptr);
        m_edit->insert(QString(key));
        m_edit->setValidator(validator);
    }
    return false;
}
