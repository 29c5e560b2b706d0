#include "runsummary.h"

namespace {

QString duration(qint64 elapsedMs)
{
    const qint64 seconds = (elapsedMs + 500) / 1000;
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" s");
    return QString::number(seconds / 60) + QStringLiteral(" min ") + QString::number(seconds % 60) +
           QStringLiteral(" s");
}

} // namespace

QString runSummary(int created, int failed, int total, qint64 elapsedMs)
{
    const int done = created + failed;
    if (done < total) {
        return QStringLiteral("Stopped after %1 of %2 %3")
            .arg(done)
            .arg(total)
            .arg(total == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    }
    return QStringLiteral("%1 created, %2 failed in %3")
        .arg(created)
        .arg(failed)
        .arg(duration(elapsedMs));
}
