#include "gui/RunStatusBar.h"

#include "gui/TOutcomeNotice.h"
#include "text/Cp1255.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>

namespace {

constexpr char kWarningStyle[]
    = "QLabel { background: #fff0c0; color: #5a4000; font-weight: bold; padding: 1px 4px; }";

} // namespace

RunStatusBar::RunStatusBar(QMainWindow& window)
    : QObject(&window)
    , m_statusText(new QLabel(&window))
    , m_refusalText(new QLabel(&window))
    , m_stopButton(new QPushButton(QStringLiteral("Stop"), &window))
    , m_notice(new TOutcomeNotice(&window))
{
    QStatusBar* bar = window.statusBar();
    bar->setSizeGripEnabled(false);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_statusText->setTextFormat(Qt::PlainText);
    // A long summary is cut rather than widening the window; its tooltip holds it whole.
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A refusal stands beside the progress, which would overwrite it within a moment.
    m_refusalText->setObjectName(QStringLiteral("RefusalText"));
    m_refusalText->setTextFormat(Qt::PlainText);
    m_refusalText->setStyleSheet(QLatin1String(kWarningStyle));
    m_refusalText->hide();
    bar->addWidget(m_refusalText);
    bar->addWidget(m_statusText, 1);
    m_stopButton->setObjectName(QStringLiteral("StopButton"));
    m_stopButton->setToolTip(QStringLiteral("Ends the step after the record in hand (Esc)"));
    m_stopButton->setAutoDefault(false);
    m_stopButton->hide();
    bar->addPermanentWidget(m_stopButton);
}

void RunStatusBar::setStatus(const QString& text, Tone tone)
{
    static const char* const kStyles[] = {
        "",
        "",
        "QLabel { background: #d8f0d8; color: #0a3d0a; font-weight: bold; padding: 1px 4px; }",
        kWarningStyle,
        "QLabel { background: #f8d0d0; color: #7a0000; font-weight: bold; padding: 1px 4px; }",
    };
    m_statusText->setStyleSheet(QLatin1String(kStyles[static_cast<int>(tone)]));
    m_statusText->setText(text);
    m_statusText->setToolTip(text);
}

void RunStatusBar::showRefusal(const QString& text)
{
    m_refusalText->setText(text);
    m_refusalText->show();
}

void RunStatusBar::hideRefusal()
{
    m_refusalText->hide();
}

void RunStatusBar::showOutcome(const RunOutcome& outcome, const FailureLists& lists)
{
    const Tone tone = outcome.notWritten > 0   ? Tone::Bad
        : outcome.stopped || outcome.noRecords ? Tone::Warning
                                               : Tone::Good;
    setStatus(cp1255::decode(outcome.summary), tone);
    if (outcome.serviceUpload || outcome.notWritten == 0)
        return;
    QStringList failures;
    for (const std::string& failure : outcome.failures)
        failures << cp1255::decode(failure);
    m_notice->setOutcome(
        cp1255::decode(outcome.summary), outcome.notWritten, failures, whereFailuresAre(outcome, lists));
    m_notice->show();
    m_notice->raise();
}

QString RunStatusBar::whereFailuresAre(const RunOutcome& outcome, const FailureLists& lists)
{
    const QString& logFile = lists.logFile;
    QString where;
    if (!outcome.rejectFile.isEmpty())
        where = tr("Every record not written, with its statements and the server's error, is in the reject "
                   "file %1.")
                    .arg(outcome.rejectFile);
    else if (!logFile.isEmpty())
        where = tr("Every failure is in the log file %1 (no REJECTFILE is set).").arg(logFile);
    else
        where = tr("Every failure is in the log window (no REJECTFILE is set, no log file is written).");
    if (lists.logDropped)
        where += QLatin1Char(' ')
            + (logFile.isEmpty()
                    ? tr("The log window keeps only its newest lines: the earlier ones are gone.")
                    : tr("The log window keeps only its newest lines: the earlier ones are in the log file "
                         "%1.")
                          .arg(logFile));
    return where;
}
