#pragma once

#include "support/WaitFor.h"

#include <QProcess>
#include <string>

// What promtool says of a page of metrics: status 0 and no complaint when it parses and keeps
// every convention it checks (names, units, "_total" on counters, help texts).
struct PromtoolVerdict {
    int status = -1;
    std::string output;
};

inline PromtoolVerdict promtoolCheckMetrics(const std::string& page)
{
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral(PLINTH_PROMTOOL), { QStringLiteral("check"), QStringLiteral("metrics") });
    PromtoolVerdict verdict;
    if (!promtool.waitForStarted(kGiveUpMilliseconds)) {
        verdict.output = "promtool (" PLINTH_PROMTOOL ") did not start";
        return verdict;
    }
    promtool.write(page.data(), static_cast<qint64>(page.size()));
    promtool.closeWriteChannel();
    promtool.waitForFinished(kGiveUpMilliseconds);
    verdict.status = promtool.exitStatus() == QProcess::NormalExit ? promtool.exitCode() : -1;
    verdict.output = promtool.readAll().toStdString();
    return verdict;
}
