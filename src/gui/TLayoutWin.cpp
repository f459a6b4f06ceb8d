#include "gui/TLayoutWin.h"

#include "gui/ReportLayoutView.h"
#include "text/Cp1255.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

TLayoutWin::TLayoutWin(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("LayoutWin"));
    setWindowTitle(QStringLiteral("Layout view"));
    resize(900, 520);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("LayoutNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_view = new ReportLayoutView;
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_view);
    m_scroll->setWidgetResizable(false);
    m_scroll->setBackgroundRole(QPalette::Base);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("CloseButton"));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_note);
    layout->addWidget(m_scroll, 1);
    layout->addLayout(bottom);
    showNothing();
}

void TLayoutWin::showConfiguration(
    const RecordModel& configured, const DateTimeSettings& dateTime, const QString& reportFile)
{
    std::optional<ReportPreview> preview;
    QString note;
    if (reportFile.isEmpty()) {
        note = QStringLiteral("No TXT file named: the fields only.");
    } else {
        try {
            const ReadContext context { dateTime, QDateTime::currentDateTime(), steadyNow, {}, {} };
            preview = previewReport(configured, reportFile, context, kLines);
            note = QStringLiteral(
                "%1: the first %2 lines. R record, + more of the record, - before the first record (the "
                "first record takes over what it fills), H header line, X dropped by EXCLUDE. Hover a "
                "field for its settings and value.")
                       .arg(reportFile)
                       .arg(preview->lines.size());
        } catch (const std::runtime_error& error) {
            note = reportFile + QStringLiteral(": ") + cp1255::decode(error.what())
                + QStringLiteral(". The fields only.");
        }
    }
    m_note->setText(note);
    m_view->setLayout(configured, std::move(preview));
}

void TLayoutWin::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TLayoutWin::showNothing()
{
    m_note->setText(QStringLiteral("No configuration loaded: step 1 first."));
    m_view->setLayout(RecordModel {}, std::nullopt);
}
