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
    m_summary->setWordWrap(true);
    m_failures->setReadOnly(true);
    m_failures->setLineWrapMode(QPlainTextEdit::NoWrap);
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
    resize(480, 120);
}

void TOutcomeNotice::setOutcome(const QString& summary, int notWritten, const QStringList& failures)
{
    const QString count = notWritten == 1 ? tr("1 record did not reach the table.")
                                          : tr("%1 records did not reach the table.").arg(notWritten);
    m_summary->setText(count + QLatin1Char('\n') + summary);
    QString list = failures.join(QLatin1Char('\n'));
    if (notWritten > failures.size())
        list += QLatin1Char('\n')
            + tr("... and %1 more: every one is in the log and among the rejected records")
                  .arg(notWritten - failures.size());
    m_failures->setPlainText(list);
    m_failures->hide();
    m_showFailures->setEnabled(true);
}
