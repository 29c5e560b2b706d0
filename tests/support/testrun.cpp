/*
 * Drives one conversion to its end and records what was reported, so that tests can inspect it
 * afterwards. The path overload plans the outputs and passes the jobs on. The worker emits from
 * its own thread, while queued slots fill the Run in the caller's thread as a local event loop
 * turns, so the record needs no lock; only the hook runs on the worker's thread.
 */
#include "testrun.h"

#include "workthread.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace testrun {

Run runConversion(const QStringList &paths, const ConversionOptions &options,
                  const ResultHook &hook)
{
    return runConversion(planOutputs(paths), options, hook);
}

Run runConversion(const QVector<ConversionJob> &jobs, const ConversionOptions &options,
                  const ResultHook &hook)
{
    Run run;
    WorkThread worker(jobs, options);
    QEventLoop loop;
    QObject context;
    if (hook) {
        QObject::connect(
            &worker, &WorkThread::results, &context,
            [&worker, &hook](const ConversionResult &r) { hook(worker, r); }, Qt::DirectConnection);
    }
    // Queued to this thread: they arrive in the order the worker emitted them, and the
    // thread's finished comes after the last.
    QObject::connect(
        &worker, &WorkThread::processed, &context,
        [&run](const QString &path) {
            if (run.processed.size() != run.results.size())
                run.inOrder = false;
            run.processed << path;
        },
        Qt::QueuedConnection);
    QObject::connect(
        &worker, &WorkThread::results, &context,
        [&run](const ConversionResult &r) {
            // The size test comes first: while no path is recorded it already holds, so constLast
            // is not reached on an empty list.
            if (run.processed.size() != run.results.size() + 1 ||
                run.processed.constLast() != r.inputPath)
                run.inOrder = false;
            run.results << r;
        },
        Qt::QueuedConnection);
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker.start();
    loop.exec();
    // finished is emitted while the thread is still winding down, and a QThread must not be
    // destroyed before it has ended.
    worker.wait();
    return run;
}

QList<QStringList> rows(const Run &run)
{
    QList<QStringList> all;
    for (const ConversionResult &r : run.results)
        all << resultRow(r);
    return all;
}

void touch(const QString &path)
{
    QVERIFY2(QDir().mkpath(QFileInfo(path).path()), qPrintable(path));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

} // namespace testrun
