#include "gui/TLogWin.h"

#include "text/Cp1255.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

bool standsOut(LogKind kind)
{
    return kind == LogKind::FailedStatement || kind == LogKind::Failure;
}

} // namespace

TLogWin::TLogWin(QWidget* parent)
    : QDialog(parent)
    , m_memo(new QPlainTextEdit(this))
    , m_find(new QLineEdit(this))
    , m_note(new QLineEdit(this))
    , m_closeButton(new QPushButton(tr("Close"), this))
{
    setObjectName(QStringLiteral("LogWin"));
    setWindowTitle(QStringLiteral("Plinth LOG FILE"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);

    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Notes go through the note field, so that the log file has them too.
    m_memo->setReadOnly(true);
    m_memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_memo->setMaximumBlockCount(m_tailLines + 1);
    m_memo->setPlainText(QStringLiteral("PLINTH LOG:"));

    m_find->setObjectName(QStringLiteral("FindField"));
    m_find->setPlaceholderText(tr("Find (Ctrl+F), Enter for the next"));
    m_find->setClearButtonEnabled(true);
    connect(m_find, &QLineEdit::returnPressed, this, [this] { findNext(m_find->text()); });
    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        m_find->setFocus();
        m_find->selectAll();
    });

    m_note->setObjectName(QStringLiteral("NoteField"));
    m_note->setPlaceholderText(tr("Note for the log, Enter to add it"));
    connect(m_note, &QLineEdit::returnPressed, this, [this] {
        if (m_note->text().trimmed().isEmpty())
            return;
        Q_EMIT noteEntered(m_note->text());
        m_note->clear();
    });

    m_closeButton->setAutoDefault(false);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 2, 4, 4);
    buttons->addWidget(m_find, 1);
    buttons->addWidget(m_closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_memo, 1);
    layout->addWidget(m_note);
    layout->addLayout(buttons);

    move(291, 231);
    resize(367, 361 + m_note->sizeHint().height() + m_closeButton->sizeHint().height() + 6);
}

void TLogWin::setTail(int lines, const QString& logFileName)
{
    flush();
    m_tailLines = std::max(lines, 100);
    m_logFileName = logFileName;
    m_memo->setMaximumBlockCount(m_tailLines + 1);
}

void TLogWin::appendLine(std::string_view line, LogKind kind)
{
    // A window that is not painted for a long while keeps no more than it could show.
    if (m_pending.size() >= 2 * static_cast<size_t>(m_tailLines)) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + m_tailLines);
        m_trimmed = true;
    }
    m_pending.push_back({ cp1255::decode(logEntryLines(line, {})), kind });
    if (!m_flushPosted) {
        // Once the program is back in its event loop, the user sees the whole log.
        m_flushPosted = true;
        QMetaObject::invokeMethod(this, &TLogWin::flush, Qt::QueuedConnection);
    }
}

bool TLogWin::isAtEnd() const
{
    const QScrollBar* bar = m_memo->verticalScrollBar();
    return bar->value() >= bar->maximum() - bar->singleStep();
}

void TLogWin::flush()
{
    m_flushPosted = false;
    if (m_pending.empty())
        return;
    const bool wasAtEnd = isAtEnd();
    // More lines than the memo keeps: only the newest go in.
    size_t first = 0;
    if (m_pending.size() > static_cast<size_t>(m_tailLines)) {
        first = m_pending.size() - static_cast<size_t>(m_tailLines);
        m_trimmed = true;
    }
    QTextCursor cursor(m_memo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    QTextCharFormat plain;
    QTextCharFormat failure;
    failure.setForeground(QColor(0xB0, 0x00, 0x00));
    failure.setFontWeight(QFont::Bold);
    // Runs of lines of one kind go in as one text.
    for (size_t i = first; i < m_pending.size();) {
        const bool marked = standsOut(m_pending[i].kind);
        QString text;
        size_t j = i;
        for (; j < m_pending.size() && standsOut(m_pending[j].kind) == marked; ++j) {
            text += QLatin1Char('\n');
            text += m_pending[j].text;
        }
        cursor.insertText(text, marked ? failure : plain);
        i = j;
    }
    cursor.endEditBlock();
    m_pending.clear();
    if (m_memo->blockCount() > m_tailLines)
        m_trimmed = true;
    markTrimmedTop();
    followEnd(wasAtEnd);
}

void TLogWin::markTrimmedTop()
{
    if (!m_trimmed)
        return;
    const QString mark = m_logFileName.isEmpty()
        ? tr("... earlier lines are no longer shown here (no log file is written)")
        : tr("... earlier lines are in the log file %1").arg(m_logFileName);
    QTextBlock top = m_memo->document()->firstBlock();
    if (top.text() == mark)
        return;
    QTextCursor cursor(top);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setFontItalic(true);
    cursor.insertText(mark, format);
}

void TLogWin::followEnd(bool wasAtEnd)
{
    if (!wasAtEnd)
        return;
    QScrollBar* bar = m_memo->verticalScrollBar();
    bar->setValue(bar->maximum());
}

bool TLogWin::findNext(const QString& text)
{
    flush();
    if (text.isEmpty())
        return false;
    if (m_memo->find(text))
        return true;
    // From the top again.
    QTextCursor start(m_memo->document());
    m_memo->setTextCursor(start);
    return m_memo->find(text);
}

QPlainTextEdit* TLogWin::memo()
{
    flush();
    return m_memo;
}

void TLogWin::showEvent(QShowEvent* event)
{
    flush();
    QDialog::showEvent(event);
    // The newest lines are what the person opens the log for.
    m_memo->moveCursor(QTextCursor::End);
    m_memo->verticalScrollBar()->setValue(m_memo->verticalScrollBar()->maximum());
}

void TLogWin::repaintNow()
{
    if (!isVisible())
        return;
    flush();
    m_memo->viewport()->repaint();
}
