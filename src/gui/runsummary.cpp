/*
 * Words the outcome of a run: the overload with plain counts fills a RunCounts and hands it on,
 * and the other compares the files reported with the total to tell a stopped run from a complete
 * one.
 */
#include "runsummary.h"

namespace {

QString duration(qint64 elapsedMs)
{
    // Rounded to the nearest second before the split into minutes, so 59500 ms reads "1 min 0 s"
    // and not "60 s"; 499 ms reads "0 s".
    const qint64 seconds = (elapsedMs + 500) / 1000;
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" s");
    return QString::number(seconds / 60) + QStringLiteral(" min ") + QString::number(seconds % 60) +
           QStringLiteral(" s");
}

} // namespace

QString runSummary(int created, int failed, int total, qint64 elapsedMs)
{
    RunCounts counts;
    counts.created = created;
    counts.failed = failed;
    return runSummary(counts, total, elapsedMs);
}

QString runSummary(const RunCounts &counts, int total, qint64 elapsedMs)
{
    const int done = counts.done();
    if (done < total) {
        return QStringLiteral("Stopped after %1 of %2 %3")
            .arg(done)
            .arg(total)
            .arg(total == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    }
    QString text = QStringLiteral("%1 created").arg(counts.created);
    if (counts.noText > 0)
        text += QStringLiteral(", %1 with no text").arg(counts.noText);
    if (counts.skipped > 0)
        text += QStringLiteral(", %1 skipped").arg(counts.skipped);
    return text + QStringLiteral(", %1 failed in %2").arg(counts.failed).arg(duration(elapsedMs));
}
