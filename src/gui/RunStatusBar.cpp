#include "gui/RunStatusBar.h"

#include "gui/TOutcomeNotice.h"
#include "text/Cp1255.h"

#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>

namespace {

constexpr char kWarningStyle[]
    = "QLabel { background: #fff0c0; color: #5a4000; font-weight: bold; padding: 1px 4px; }";

constexpr const char* kToneStyles[] = {
    "",
    "",
    "QLabel { background: #d8f0d8; color: #0a3d0a; padding: 1px 4px; }",
    "QLabel { background: #fff0c0; color: #5a4000; padding: 1px 4px; }",
    "QLabel { background: #f8d0d0; color: #7a0000; padding: 1px 4px; }",
};

// A label that cuts its text at the end with "..." where the room ends, rather than mid-word
// without a sign; text() stays whole.
class EllipsisLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        const QRect area = contentsRect().adjusted(margin(), 0, -margin(), 0);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
            foregroundRole());
    }
};

// The outcome's word: what kind of end the run had.
struct OutcomeKind {
    QString word;
    RunStatusBar::Tone tone;
};

OutcomeKind outcomeKind(const RunOutcome& outcome, bool nothingSent)
{
    using Tone = RunStatusBar::Tone;
    if (outcome.stopped)
        return { QStringLiteral("stopped"), outcome.notWritten > 0 ? Tone::Bad : Tone::Warning };
    if (outcome.notWritten > 0)
        return { QStringLiteral("failed"), Tone::Bad };
    // The whole run sent nothing: its configuration sends no statement, or no record had one.
    if (nothingSent || (outcome.records > 0 && outcome.sentNothing == outcome.records))
        return { QStringLiteral("nothing sent"), Tone::Bad };
    if (outcome.noRecords)
        return { QStringLiteral("nothing to write"), Tone::Warning };
    return { QStringLiteral("written"), Tone::Good };
}

} // namespace

RunStatusBar::RunStatusBar(QMainWindow& window)
    : QObject(&window)
    , m_window(window)
    , m_outcomeWord(new QLabel(&window))
    , m_statusText(new EllipsisLabel(&window))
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
    m_outcomeWord->setObjectName(QStringLiteral("OutcomeWord"));
    m_outcomeWord->setTextFormat(Qt::PlainText);
    m_outcomeWord->hide();
    bar->addWidget(m_refusalText);
    bar->addWidget(m_outcomeWord);
    bar->addWidget(m_statusText, 1);
    m_stopButton->setObjectName(QStringLiteral("StopButton"));
    m_stopButton->setToolTip(QStringLiteral("Ends the step after the record in hand (Esc)"));
    m_stopButton->setAutoDefault(false);
    m_stopButton->hide();
    bar->addPermanentWidget(m_stopButton);
}

void RunStatusBar::setTone(Tone tone)
{
    const QString style = QLatin1String(kToneStyles[static_cast<int>(tone)]);
    m_statusText->setStyleSheet(style);
    // The word stands out from the rest of the line.
    m_outcomeWord->setStyleSheet(
        style.isEmpty() ? style : QString(style).replace(u'}', QLatin1String("font-weight: bold; }")));
}

void RunStatusBar::setStatus(const QString& text, Tone tone)
{
    m_outcomeWord->hide();
    m_outcomeWord->clear();
    setTone(tone);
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

void RunStatusBar::showOutcome(
    const RunOutcome& outcome, const FailureLists& lists, const std::optional<QString>& nothingSent)
{
    const OutcomeKind kind = outcomeKind(outcome, nothingSent.has_value());
    const QString summary = cp1255::decode(outcome.summary);
    QString detail = summary;
    if (detail.startsWith(QLatin1String("SUMMARY: ")))
        detail.remove(0, 9);
    if (nothingSent && kind.word == QLatin1String("nothing sent"))
        detail = *nothingSent;
    setTone(kind.tone);
    m_outcomeWord->setText(kind.word);
    m_outcomeWord->show();
    m_statusText->setText(detail);
    m_statusText->setToolTip(kind.word + QLatin1String(": ") + detail
        + (detail == summary.mid(9) ? QString() : QLatin1Char('\n') + summary));
    if (outcome.serviceUpload || outcome.notWritten == 0)
        return;
    QStringList failures;
    for (const std::string& failure : outcome.failures)
        failures << cp1255::decode(failure);
    m_notice->setOutcome(summary, outcome.notWritten, failures, whereFailuresAre(outcome, lists));
    placeNotice();
    m_notice->show();
    m_notice->raise();
}

void RunStatusBar::placeNotice()
{
    // Beside the main window (right, left, below, above, the first that the screen has room for
    // and the log window does not take), kept inside the screen along that side; else at the
    // right of the screen.
    const QRect main = m_window.frameGeometry();
    const QRect screen = m_window.screen()->availableGeometry();
    // Room for the frame a window manager adds, which is not known before the notice first shows.
    const QSize size = m_notice->frameGeometry().size().expandedTo(m_notice->sizeHint()) + QSize(8, 32);
    const auto within = [](int at, int length, int low, int high) {
        return std::max(low, std::min(at, high + 1 - length));
    };
    const int footY = within(main.bottom() + 1 - size.height(), size.height(), screen.top(), screen.bottom());
    const int leftX = within(main.left(), size.width(), screen.left(), screen.right());
    const QRect candidates[] = {
        QRect(QPoint(main.right() + 1, footY), size),
        QRect(QPoint(main.left() - size.width(), footY), size),
        QRect(QPoint(leftX, main.bottom() + 1), size),
        QRect(QPoint(leftX, main.top() - size.height()), size),
    };
    const bool logShown = m_avoided && m_avoided->isVisible();
    QPoint at(screen.right() + 1 - size.width(), footY);
    for (const QRect& candidate : candidates) {
        if (screen.contains(candidate) && !(logShown && m_avoided->frameGeometry().intersects(candidate))) {
            at = candidate.topLeft();
            break;
        }
    }
    m_notice->move(at);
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
