/*
 * Runs a conversion on its own thread, relaying the pipeline's signals to whoever holds the thread
 * object. The shorter constructors turn paths into jobs; run() then builds a Pipeline and spins an
 * event loop until it finishes. Two atomic flags carry requests from other threads: one only stops
 * new documents from starting, the other also silences reports and ends the loop.
 */
#include "workthread.h"

#include "pipeline.h"

namespace {

// Queued connections can carry a ConversionResult between threads only once its type is
// registered.
const int registered = qRegisterMetaType<ConversionResult>();

} // namespace

WorkThread::WorkThread(const QStringList &paths, QObject *parent)
    : WorkThread(paths, ConversionOptions(), parent)
{
}

WorkThread::WorkThread(const QStringList &paths, const ConversionOptions &options, QObject *parent)
    : WorkThread(planOutputs(paths, {}, options.form), options, parent)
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
    // Destroying a QThread that still runs is fatal, so the loop is ended and run() awaited first.
    abort();
    wait();
}

void WorkThread::mystop()
{
    m_stop.store(true);
}

void WorkThread::abort()
{
    // Our own flag, since QThread::start() clears an interruption asked before it; quit()
    // makes an exec() that has not begun yet return at once.
    m_aborted.store(true);
    requestInterruption();
    quit();
}

// Returns the path written, or an empty string if saving fails.
QString WorkThread::save_text_to_file(const QString &sourcePath, const QString &text,
                                      QString *reason)
{
    const QString target = planOutputs({sourcePath}).constFirst().outputPath;
    return saveText(target, text, reason) ? target : QString();
}

void WorkThread::run()
{
    if (m_aborted.load())
        return;
    // Lives on this thread's stack: when an abort ends exec(), its destructor ends the helpers.
    Pipeline pipeline(m_jobs, m_options);
    pipeline.mayStartMore = [this] { return !m_stop.load() && !m_aborted.load(); };
    bool finished = false;
    connect(&pipeline, &Pipeline::documentDone, &pipeline, [this](const ConversionResult &r) {
        // Once the run is aborted nothing more is reported.
        if (m_aborted.load())
            return;
        emit processed(r.inputPath);
        emit results(r);
    });
    connect(&pipeline, &Pipeline::documentStarted, &pipeline,
            [this](int index, const QString &path) {
                if (!m_aborted.load())
                    emit documentStarted(index, path);
            });
    connect(&pipeline, &Pipeline::pagesRead, &pipeline, [this](int index, int done, int pages) {
        if (!m_aborted.load())
            emit pagesRead(index, done, pages);
    });
    connect(&pipeline, &Pipeline::finished, &pipeline, [this, &finished] {
        finished = true;
        quit();
    });
    pipeline.start();
    // The pipeline may finish inside start(), leaving nothing to wait for.
    if (!finished && !m_aborted.load())
        exec();
}
