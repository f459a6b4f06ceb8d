#include "gui/TCheckWin.h"

#include "check/FindingText.h"
#include "text/Cp1255.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TCheckWin::TCheckWin(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("CheckWin"));
    setWindowTitle(QStringLiteral("Check configuration"));
    resize(760, 360);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("Findings"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({ QStringLiteral("Line"), QStringLiteral("Severity"), QStringLiteral("Section"),
        QStringLiteral("Finding") });
    m_list->header()->setStretchLastSection(true);
    m_list->setWordWrap(true);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("Summary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_again = new QPushButton(QStringLiteral("Check again"), this);
    m_again->setObjectName(QStringLiteral("CheckAgain"));
    connect(m_again, &QPushButton::clicked, this, &TCheckWin::checkAgainRequested);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("CloseButton"));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_summary, 1);
    bottom->addWidget(m_again);
    bottom->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);
}

void TCheckWin::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TCheckWin::check(const QString& iniFileName, const QString& reportFile, DbConnection* connection)
{
    CheckRequest request;
    request.iniFileName = iniFileName;
    if (!reportFile.isEmpty())
        request.reportFile = reportFile;
    CheckResult result = runCheck(request);
    if (connection && result.file.exists)
        checkTableOn(*connection, result);
    m_findings = std::move(result.findings);

    m_list->clear();
    int errors = 0;
    for (const Finding& finding : m_findings) {
        errors += finding.severity == Severity::Error;
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, finding.line > 0 ? QString::number(finding.line) : QString());
        item->setText(1, QString::fromLatin1(severityName(finding.severity)));
        item->setText(2, cp1255::decode(finding.section));
        item->setText(3, cp1255::decode(finding.message));
        item->setToolTip(3, item->text(3));
        if (finding.severity == Severity::Error)
            item->setForeground(1, QColor(0xB0, 0x00, 0x20));
    }
    for (int column = 0; column < 3; ++column)
        m_list->resizeColumnToContents(column);
    const int warnings = static_cast<int>(m_findings.size()) - errors;
    QString text = iniFileName + QStringLiteral(": ");
    if (m_findings.empty())
        text += QStringLiteral("no findings");
    else
        text += QStringLiteral("%1 error(s), %2 warning(s)").arg(errors).arg(warnings);
    if (!connection)
        text += QStringLiteral(" (connect, step 3, to check the table too)");
    m_summary->setText(text);
}
