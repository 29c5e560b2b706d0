#include "workthread.h"

#include "pipeline.h"

#include <QTimer>

namespace {

const int registered = qRegisterMetaType<ConversionResult>();

} // namespace

WorkThread::WorkThread(const QStringList &paths, QObject *parent)
    : WorkThread(paths, ConversionOptions(), parent)
{
}

WorkThread::WorkThread(const QStringList &paths, const ConversionOptions &options, QObject *parent)
    : WorkThread(planOutputs(paths), options, parent)
{
}

WorkThread::WorkThread(const QVector<ConversionJob> &jobs, const ConversionOptions &options,
                       QObject *parent)
    : QThread(parent), m_jobs(jobs), m_options(options)
{
    Q_UNUSED(registered)
}

WorkThread::~WorkThread()
{
    abort();
    wait();
}

void WorkThread::mystop()
{
    m_stop.store(true);
}

void WorkThread::abort()
{
    requestInterruption();
    quit();
}

QStringList WorkThread::resultRow(const QString &inputPath, const QString &outputPath, bool created)
{
    return ::resultRow(inputPath, outputPath, created);
}

QString WorkThread::save_text_to_file(const QString &sourcePath, const QString &text,
                                      QString *reason)
{
    const QString target = planOutputs({sourcePath}).constFirst().outputPath;
    return saveText(target, text, reason) ? target : QString();
}

void WorkThread::run()
{
    // A stop asked before the run began is not kept; an interruption (the program ending)
    // always is.
    m_stop.store(false);
    if (isInterruptionRequested())
        return;
    Pipeline pipeline(m_jobs, m_options);
    pipeline.mayStartMore = [this] { return !m_stop.load() && !isInterruptionRequested(); };
    bool finished = false;
    connect(&pipeline, &Pipeline::documentDone, &pipeline, [this](const ConversionResult &r) {
        // Once the program is ending nothing more is reported.
        if (isInterruptionRequested())
            return;
        if (r.status == ConversionResult::Status::Failed)
            emit failed(r.inputPath, r.reason);
        if (!r.note.isEmpty())
            emit noted(r.inputPath, r.note);
        emit converted(r);
        emit processed(r.inputPath);
        emit results(::resultRow(r));
    });
    connect(&pipeline, &Pipeline::documentStarted, &pipeline,
            [this](int index, const QString &path) {
                if (!isInterruptionRequested())
                    emit documentStarted(index, path);
            });
    connect(&pipeline, &Pipeline::finished, &pipeline, [this, &finished] {
        finished = true;
        quit();
    });
    // An interruption requested from outside without abort() still ends the run quickly.
    QTimer watch;
    watch.setInterval(50);
    connect(&watch, &QTimer::timeout, &pipeline, [this] {
        if (isInterruptionRequested())
            quit();
    });
    watch.start();
    pipeline.start();
    if (!finished && !isInterruptionRequested())
        exec();
}
