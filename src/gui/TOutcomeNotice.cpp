#include "gui/TOutcomeNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TOutcomeNotice::TOutcomeNotice(QWidget* parent)
    : QDialog(parent)
    , m_summary(new QLabel(this))
    , m_showFailures(new QPushButton(tr("Show failures"), this))
    , m_failures(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("OutcomeNotice"));
    setWindowTitle(QStringLiteral("Plinth: records not written"));
    setModal(false);
    setSizeGripEnabled(true);
    m_summary->setWordWrap(true);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_failures->setReadOnly(true);
    m_failures->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_failures->hide();
    auto* close = new QPushButton(tr("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_showFailures, &QPushButton::clicked, this, [this] {
        m_failures->show();
        m_showFailures->setEnabled(false);
        resize(width(), std::max(height(), 320));
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_showFailures);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_failures, 1);
    layout->addLayout(buttons);
    resize(640, 150);
}

void TOutcomeNotice::setOutcome(
    const QString& summary, int notWritten, const QStringList& failures, const QString& whereListed)
{
    const QString count = notWritten == 1 ? tr("1 record did not reach the table.")
                                          : tr("%1 records did not reach the table.").arg(notWritten);
    m_summary->setText(count + QLatin1Char('\n') + summary + QLatin1Char('\n') + whereListed);
    QString list = failures.join(QLatin1Char('\n'));
    if (notWritten > failures.size())
        list += QLatin1Char('\n')
            + tr("... and %1 more (see above where they all are)").arg(notWritten - failures.size());
    m_failures->setPlainText(list);
    m_failures->hide();
    m_showFailures->setEnabled(true);
}
