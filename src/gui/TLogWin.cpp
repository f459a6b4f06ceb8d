#include "gui/TLogWin.h"

#include "text/Cp1255.h"
#include "text/LogLines.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

TLogWin::TLogWin(QWidget* parent)
    : QDialog(parent)
    , m_memo(new QPlainTextEdit(this))
    , m_closeButton(new QPushButton(tr("Close"), this))
{
    setObjectName(QStringLiteral("LogWin"));
    setWindowTitle(QStringLiteral("Plinth LOG FILE"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);

    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The log grows for the whole run; the scroll bar is the only way to reach its start
    // with the mouse.
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_memo->setPlainText(QStringLiteral("PLINTH LOG:"));

    m_closeButton->setAutoDefault(false);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 2, 4, 4);
    buttons->addStretch();
    buttons->addWidget(m_closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_memo, 1);
    layout->addLayout(buttons);

    move(291, 231);
    resize(367, 361 + m_closeButton->sizeHint().height() + 6);
}

void TLogWin::appendLine(std::string_view line)
{
    m_pending.append(cp1255::decode(logEntryLines(line, {})));
    if (!m_flushPosted) {
        // Once the program is back in its event loop, the user sees and edits the whole log.
        m_flushPosted = true;
        QMetaObject::invokeMethod(this, &TLogWin::flush, Qt::QueuedConnection);
    }
}

void TLogWin::flush()
{
    m_flushPosted = false;
    if (m_pending.isEmpty())
        return;
    m_memo->appendPlainText(m_pending.join(QLatin1Char('\n')));
    m_pending.clear();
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
}

void TLogWin::repaintNow()
{
    if (!isVisible())
        return;
    flush();
    // Keeps the newest line in view while the user has not scrolled away from the end.
    QScrollBar* bar = m_memo->verticalScrollBar();
    if (bar->value() >= bar->maximum() - bar->singleStep())
        bar->setValue(bar->maximum());
    m_memo->viewport()->repaint();
}
