#include "pipeline.h"

#include "fileio.h"
#include "getbasenames.h"
#include "helperprotocol.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

#include <cerrno>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace helperprotocol;

namespace {

QElapsedTimer &monotonic()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

// Signs in a helper's last words that it died for want of memory: the allocators of the
// libraries print one of these before they abort.
bool diedOfMemory(const QByteArray &errorTail)
{
    return errorTail.contains("Out of memory") || errorTail.contains("bad_alloc") ||
           errorTail.contains("out of memory") || errorTail.contains("memory exhausted");
}

QString pagesNote(int count, int pages, const char *what)
{
    return QStringLiteral("%1 of %2 pages %3").arg(count).arg(pages).arg(QLatin1String(what));
}

// The first range of a PDF when scanned pages may be recognised.
constexpr int ocrFirstPages = 2;

// The helpers' environment. Tesseract runs OpenMP threads of its own, and the pool already
// keeps every core busy with one helper each: one thread per helper, unless the user set
// OMP_THREAD_LIMIT. The OpenMP runtime reads it when it is loaded, before main, so it
// can only come from here.
QProcessEnvironment helperEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("OMP_THREAD_LIMIT")))
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    return environment;
}

// A helper reads its requests on standard input from a socket of the pipeline's own
// rather than through QProcess, which writes only once the event loop runs again: a
// request sent before the last text is synced to disk must leave at once.
class HelperProcess : public QProcess
{
public:
    using QProcess::QProcess;
    int requestEnd = -1;

protected:
    // Runs in the child between fork and exec.
    void setupChildProcess() override
    {
        if (requestEnd >= 0)
            ::dup2(requestEnd, STDIN_FILENO);
    }
};

// A request is a few hundred bytes and a helper has at most one unread: the socket's
// buffer always takes it whole. A helper that is gone is reported by QProcess; no SIGPIPE.
void sendRequest(int socket, const QByteArray &frame)
{
    const char *data = frame.constData();
    size_t left = size_t(frame.size());
    while (left > 0) {
        const ssize_t n = ::send(socket, data, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= size_t(n);
    }
}

} // namespace

struct Pipeline::Helper
{
    QProcess *process = nullptr;
    // The pipeline's end of the helper's standard input.
    int requests = -1;
    QTimer *timer = nullptr;
    FrameReader reader;
    QByteArray errorTail;
    bool busy = false;
    Task task;
    quint32 taskId = 0;
    // Set when the pipeline itself ends the helper, and why.
    QString killReason;
};

Pipeline::Pipeline(const QVector<ConversionJob> &jobs, const ConversionOptions &options,
                   QObject *parent)
    : QObject(parent), m_options(options), m_jobs(options.effectiveJobs())
{
    m_program = options.helperProgram.isEmpty() ? defaultHelperProgram() : options.helperProgram;
    m_arguments = options.helperArguments;
    if (options.memoryLimitMiB > 0)
        m_arguments << QStringLiteral("--memory-limit") << QString::number(options.memoryLimitMiB);
    // A commit syncs the file to disk: several at once cost little more than one.
    m_committer = std::make_unique<QThreadPool>();
    m_committer->setMaxThreadCount(4);
    m_documents.resize(size_t(jobs.size()));
    for (int i = 0; i < jobs.size(); ++i) {
        ConversionResult &result = m_documents[size_t(i)].result;
        result.index = i;
        result.inputPath = jobs.at(i).inputPath;
        result.outputPath = jobs.at(i).outputPath;
        m_documents[size_t(i)].outputRoot = jobs.at(i).outputRoot;
    }
}

Pipeline::~Pipeline()
{
    // Commits under way finish; those not begun are dropped with their files below.
    m_committer->clear();
    m_committer->waitForDone();
    for (const auto &helper : m_helpers) {
        if (!helper->process)
            continue;
        helper->process->disconnect(this);
        helper->process->kill();
        helper->process->waitForFinished(1000);
        if (helper->requests >= 0)
            ::close(helper->requests);
    }
    for (Document &doc : m_documents) {
        if (doc.output)
            doc.output->cancelWriting();
    }
}

QString Pipeline::defaultHelperProgram()
{
    const QString name = QStringLiteral("vellumark-extract");
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Tests and benchmarks run from their own folders of the build tree.
    return GetBaseNames::buildTreeTop() + QStringLiteral("/bin/") + name;
}

void Pipeline::start()
{
    pump();
}

void Pipeline::pump()
{
    settlePrefetch();
    while (!m_finished) {
        if (!m_ranges.empty()) {
            Helper *helper = freeHelper();
            if (!helper)
                break;
            const Task task = m_ranges.front();
            m_ranges.pop_front();
            dispatch(*helper, task);
            continue;
        }
        if (m_stopped || m_nextDocument >= int(m_documents.size()))
            break;
        if (mayStartMore && !mayStartMore()) {
            m_stopped = true;
            break;
        }
        if (!startNextDocument())
            break;
    }
    report();
}

bool Pipeline::startNextDocument()
{
    const int index = m_nextDocument;
    Document &doc = m_documents[size_t(index)];
    if (precheck(doc)) {
        doc.done = true;
        ++m_nextDocument;
        emit documentStarted(index, doc.result.inputPath);
        return true;
    }
    Helper *helper = freeHelper();
    if (!helper)
        return false;
    ++m_nextDocument;
    doc.startedAt = monotonic().elapsed();
    doc.ranges.push_back(firstRange(doc));
    emit documentStarted(index, doc.result.inputPath);
    dispatch(*helper, {index, 0});
    return true;
}

Pipeline::Range Pipeline::firstRange(const Document &doc) const
{
    const bool pdf = FileIO::extension(doc.result.inputPath).toLower() == QLatin1String(".pdf");
    // A long PDF is read in ranges over idle helpers: the first range tells its length.
    Range first;
    // With OCR on, the first range is short: if its pages were scanned, the rest goes out
    // a page at a time, since a recognised page takes seconds and a scanned document of a
    // dozen pages would otherwise keep one core busy and leave the others idle.
    const int splitPages = std::max(1, m_options.splitPages);
    first.pageLimit =
        pdf && m_jobs > 1
            ? (m_options.ocr == OcrMode::Off ? splitPages : std::min(splitPages, ocrFirstPages))
            : 0;
    return first;
}

// A helper that has just finished gets its next task before the finished document's text
// is committed (a sync to disk) and reported, so that it reads while this process writes.
// A new document sent this way counts as started only once the next pump settles it,
// after the report: a stop asked for on that report ends the helper instead.
void Pipeline::prefetch(Helper &helper)
{
    if (helper.busy || !helper.process || m_prefetch || m_finished || m_stopped)
        return;
    if (!m_ranges.empty()) {
        const Task task = m_ranges.front();
        m_ranges.pop_front();
        return dispatch(helper, task);
    }
    if (m_nextDocument >= int(m_documents.size()) || (mayStartMore && !mayStartMore()))
        return;
    Document &doc = m_documents[size_t(m_nextDocument)];
    // What is settled without a reader is left to the pump.
    if (precheck(doc))
        return;
    doc.startedAt = monotonic().elapsed();
    doc.ranges.push_back(firstRange(doc));
    m_prefetch = &helper;
    dispatch(helper, {m_nextDocument, 0});
}

void Pipeline::settlePrefetch()
{
    Helper *helper = std::exchange(m_prefetch, nullptr);
    if (!helper)
        return;
    const int index = m_nextDocument;
    Document &doc = m_documents[size_t(index)];
    if (m_stopped || (mayStartMore && !mayStartMore())) {
        m_stopped = true;
        doc.ranges.clear();
        retire(*helper);
        return;
    }
    ++m_nextDocument;
    emit documentStarted(index, doc.result.inputPath);
}

// Settles what needs no document reader: things that are not files, inputs of another
// type, and outputs already up to date.
bool Pipeline::precheck(Document &doc)
{
    ConversionResult &result = doc.result;
    const QString ext = FileIO::extension(result.inputPath).toLower();
    // Opening a FIFO or a device would block a reader, a folder is no document, and a
    // missing file fails alike whatever its kind.
    const QString problem = inputProblem(result.inputPath);
    if (!problem.isEmpty()) {
        result.reason = problem;
    } else if (ext != QLatin1String(".pdf") && ext != QLatin1String(".docx")) {
        result.reason = QStringLiteral("not a PDF or DOCX file");
    } else if (m_options.skipUpToDate) {
        if (!isUpToDate(result.inputPath, result.outputPath))
            return false;
        result.status = ConversionResult::Status::Skipped;
        return true;
    } else {
        return false;
    }
    result.status = ConversionResult::Status::Failed;
    result.outputPath.clear();
    return true;
}

Pipeline::Helper *Pipeline::freeHelper()
{
    for (const auto &helper : m_helpers) {
        if (!helper->busy)
            return helper.get();
    }
    if (int(m_helpers.size()) >= m_jobs)
        return nullptr;
    m_helpers.push_back(std::make_unique<Helper>());
    return m_helpers.back().get();
}

void Pipeline::dispatch(Helper &helper, const Task &task)
{
    Helper *h = &helper;
    if (!helper.process) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            ends[0] = ends[1] = -1;
        auto *process = new HelperProcess(this);
        process->requestEnd = ends[1];
        helper.requests = ends[0];
        helper.process = process;
        helper.timer = helper.timer ? helper.timer : new QTimer(this);
        helper.timer->setSingleShot(true);
        helper.timer->disconnect(this);
        connect(helper.timer, &QTimer::timeout, this, [this, h] {
            h->killReason = QStringLiteral("took longer than %1 s").arg(m_options.timeoutSeconds);
            h->process->kill();
        });
        connect(helper.process, &QProcess::readyReadStandardOutput, this,
                [this, h] { onOutput(*h); });
        connect(helper.process, &QProcess::readyReadStandardError, this, [h] {
            h->errorTail += h->process->readAllStandardError();
            if (h->errorTail.size() > 4096)
                h->errorTail = h->errorTail.right(4096);
        });
        connect(helper.process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this, h](int code, QProcess::ExitStatus status) {
                    h->errorTail += h->process->readAllStandardError();
                    QString reason = h->killReason;
                    if (reason.isEmpty() && diedOfMemory(h->errorTail))
                        reason = QStringLiteral("needs more memory than the limit of %1 MiB")
                                     .arg(m_options.memoryLimitMiB);
                    if (reason.isEmpty())
                        reason =
                            status == QProcess::CrashExit
                                ? QStringLiteral("the reader stopped unexpectedly (signal %1)")
                                      .arg(code)
                                : QStringLiteral("the reader stopped unexpectedly (exit code %1)")
                                      .arg(code);
                    onHelperEnded(*h, reason);
                });
        connect(helper.process, &QProcess::errorOccurred, this,
                [this, h](QProcess::ProcessError e) {
                    if (e == QProcess::FailedToStart)
                        onHelperEnded(*h, QStringLiteral("cannot start the document reader %1: %2")
                                              .arg(m_program, h->process->errorString()));
                });
        helper.process->setProcessEnvironment(helperEnvironment());
        // Ctrl-C at a terminal reaches the helpers too: they ignore it, but only once
        // running. Blocked in this thread while the helper is forked, it waits in the
        // helper until then, while the program's other threads still receive it.
        sigset_t interrupt;
        sigset_t previous;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
        if (helper.requests >= 0)
            helper.process->setStandardInputFile(QProcess::nullDevice());
        helper.process->start(m_program, m_arguments);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (ends[1] >= 0)
            ::close(ends[1]);
    }
    Document &doc = m_documents[size_t(task.document)];
    const Range &range = doc.ranges[size_t(task.range)];
    Request request;
    request.task = m_nextTask++;
    request.path = doc.result.inputPath;
    request.firstPage = range.firstPage;
    request.pageLimit = range.pageLimit;
    request.ocrMode = quint8(m_options.ocr);
    request.ocrLanguages = m_options.ocrLanguages;
    helper.busy = true;
    helper.task = task;
    helper.taskId = request.task;
    if (helper.requests >= 0)
        sendRequest(helper.requests, encode(request));
    else
        helper.process->write(encode(request));
    if (m_options.timeoutSeconds > 0)
        helper.timer->start(m_options.timeoutSeconds * 1000);
}

void Pipeline::onOutput(Helper &helper)
{
    helper.reader.append(helper.process->readAllStandardOutput());
    Kind kind;
    QByteArray payload;
    std::vector<int> complete;
    while (helper.busy && helper.reader.next(&kind, &payload)) {
        if (kind == Kind::Text) {
            quint32 task = 0;
            if (decodeTextHeader(payload, &task) && task == helper.taskId) {
                // The limit is on a stretch without progress: a long scanned book sends
                // its text page by page and is not stuck.
                if (m_options.timeoutSeconds > 0)
                    helper.timer->start(m_options.timeoutSeconds * 1000);
                onText(helper, payload);
            }
            continue;
        }
        const Task task = helper.task;
        if (kind == Kind::Done) {
            Done done;
            if (!decode(payload, &done) || done.task != helper.taskId)
                continue;
            helper.busy = false;
            helper.timer->stop();
            // Before the range is counted: the last range completes the document, which
            // puts the notes together.
            if (!done.note.isEmpty() && !m_documents[size_t(task.document)].done) {
                QString &note = m_documents[size_t(task.document)].result.note;
                note += (note.isEmpty() ? QString() : QStringLiteral("; ")) + done.note;
            }
            if (onRangeDone(task, done.pages, done.pagesRead, done.ocrPages, done.emptyPages))
                complete.push_back(task.document);
        } else if (kind == Kind::Failed) {
            Failed failed;
            if (!decode(payload, &failed) || failed.task != helper.taskId)
                continue;
            helper.busy = false;
            helper.timer->stop();
            failDocument(task.document, failed.reason);
        }
    }
    const bool broken = helper.reader.broken();
    if (broken) {
        helper.killReason = QStringLiteral("the reader sent a malformed answer");
        helper.process->kill();
    } else {
        prefetch(helper);
    }
    for (int index : complete)
        completeDocument(index);
    // Reported first: a stop asked for on a report keeps the next document from starting.
    report();
    // A helper that was killed is replaced once it has ended.
    if (!broken)
        pump();
}

void Pipeline::onText(Helper &helper, const QByteArray &payload)
{
    Document &doc = m_documents[size_t(helper.task.document)];
    if (doc.done)
        return;
    const char *data = payload.constData() + textHeaderSize;
    const int size = payload.size() - textHeaderSize;
    if (helper.task.range == doc.writeCursor)
        writeText(doc, data, size);
    else
        doc.ranges[size_t(helper.task.range)].pending.append(data, size);
}

void Pipeline::writeText(Document &doc, const char *data, qint64 size)
{
    QString reason;
    if (!doc.output) {
        doc.output =
            openOutput({doc.result.inputPath, doc.result.outputPath, doc.outputRoot}, &reason);
        if (!doc.output)
            return failDocument(doc.result.index, reason);
    }
    if (!writeOutput(*doc.output, data, size, &reason))
        failDocument(doc.result.index, reason);
}

bool Pipeline::onRangeDone(const Task &task, int pages, int pagesRead, int ocrPages, int emptyPages)
{
    Document &doc = m_documents[size_t(task.document)];
    if (doc.done)
        return false;
    doc.result.pages = pages;
    doc.result.ocrPages += ocrPages;
    doc.emptyPages += emptyPages;
    if (task.range == 0 && doc.ranges.size() == 1 && doc.ranges[0].pageLimit > 0 &&
        pagesRead < pages) {
        // The rest of a long PDF, in ranges that go before any new document.
        const int step = ocrPages > 0 ? 1 : std::max(1, m_options.splitPages);
        std::vector<Task> rest;
        for (int first = pagesRead; first < pages; first += step) {
            Range range;
            range.firstPage = first;
            range.pageLimit = step;
            doc.ranges.push_back(range);
            rest.push_back({task.document, int(doc.ranges.size()) - 1});
        }
        m_ranges.insert(m_ranges.begin(), rest.begin(), rest.end());
    }
    doc.ranges[size_t(task.range)].complete = true;
    while (doc.writeCursor < int(doc.ranges.size()) &&
           doc.ranges[size_t(doc.writeCursor)].complete) {
        ++doc.writeCursor;
        if (doc.writeCursor < int(doc.ranges.size())) {
            Range &next = doc.ranges[size_t(doc.writeCursor)];
            const QByteArray pending = std::exchange(next.pending, QByteArray());
            writeText(doc, pending.constData(), pending.size());
            if (doc.done)
                return false;
        }
    }
    return doc.writeCursor == int(doc.ranges.size());
}

void Pipeline::completeDocument(int index)
{
    Document &doc = m_documents[size_t(index)];
    QString reason;
    if (!doc.output) {
        // A document without any text still gets its file.
        doc.output =
            openOutput({doc.result.inputPath, doc.result.outputPath, doc.outputRoot}, &reason);
        if (!doc.output)
            return failDocument(index, reason);
    }
    doc.ranges.clear();
    // A commit syncs the file to disk. With several helpers, syncs made here one after
    // another would hold them all up: they are made on a pool of threads, several at once,
    // and the file is left alone here until its commit is reported. With one helper, it
    // already reads the next document meanwhile (see prefetch), and a stop takes effect
    // right after the file in hand.
    if (m_jobs > 1) {
        doc.committing = true;
        ++m_committing;
        OutputFile *file = doc.output.get();
        m_committer->start([this, index, file] {
            QString why;
            const bool committed = commitOutput(*file, &why);
            // Back on the pipeline's thread.
            QMetaObject::invokeMethod(
                this, [this, index, committed, why] { onCommitted(index, committed, why); },
                Qt::QueuedConnection);
        });
        return;
    }
    const bool committed = commitOutput(*doc.output, &reason);
    finishDocument(index, committed, reason);
}

void Pipeline::onCommitted(int index, bool committed, const QString &reason)
{
    m_documents[size_t(index)].committing = false;
    --m_committing;
    finishDocument(index, committed, reason);
    report();
}

void Pipeline::finishDocument(int index, bool committed, const QString &reason)
{
    Document &doc = m_documents[size_t(index)];
    doc.output.reset();
    if (!committed)
        return failDocument(index, reason);
    ConversionResult &result = doc.result;
    result.status = ConversionResult::Status::Created;
    result.seconds = double(monotonic().elapsed() - doc.startedAt) / 1000.0;
    QStringList notes;
    if (result.ocrPages > 0)
        notes << pagesNote(result.ocrPages, result.pages, "read by OCR");
    if (doc.emptyPages > 0)
        notes << pagesNote(doc.emptyPages, result.pages, "without text");
    if (!result.note.isEmpty())
        notes << result.note;
    result.note = notes.join(QStringLiteral("; "));
    doc.done = true;
}

void Pipeline::failDocument(int index, const QString &reason)
{
    Document &doc = m_documents[size_t(index)];
    if (doc.done || doc.committing)
        return;
    doc.done = true;
    if (doc.output) {
        doc.output->cancelWriting();
        doc.output.reset();
    }
    doc.ranges.clear();
    m_ranges.erase(std::remove_if(m_ranges.begin(), m_ranges.end(),
                                  [index](const Task &t) { return t.document == index; }),
                   m_ranges.end());
    ConversionResult &result = doc.result;
    result.status = ConversionResult::Status::Failed;
    result.reason = reason;
    result.outputPath.clear();
    result.note.clear();
    result.seconds = double(monotonic().elapsed() - doc.startedAt) / 1000.0;
}

void Pipeline::onHelperEnded(Helper &helper, const QString &reason)
{
    const bool busy = helper.busy;
    const Task task = helper.task;
    retire(helper);
    if (busy) {
        failDocument(task.document, reason);
        report();
    }
    // QProcess is still inside its own notification: start the next work afterwards.
    QTimer::singleShot(0, this, &Pipeline::pump);
}

void Pipeline::retire(Helper &helper)
{
    helper.busy = false;
    if (helper.timer)
        helper.timer->stop();
    if (helper.process) {
        helper.process->disconnect(this);
        helper.process->kill();
        // Reaped at once (it cannot ignore the kill), so it is not destroyed running.
        helper.process->waitForFinished(1000);
        helper.process->deleteLater();
        helper.process = nullptr;
    }
    if (helper.requests >= 0) {
        ::close(helper.requests);
        helper.requests = -1;
    }
    helper.reader = FrameReader();
    helper.errorTail.clear();
    helper.killReason.clear();
}

bool Pipeline::idle() const
{
    return m_ranges.empty() && m_committing == 0 &&
           std::none_of(m_helpers.cbegin(), m_helpers.cend(),
                        [](const std::unique_ptr<Helper> &h) { return h->busy; });
}

void Pipeline::report()
{
    while (m_reportCursor < int(m_documents.size()) && m_documents[size_t(m_reportCursor)].done) {
        Document &doc = m_documents[size_t(m_reportCursor)];
        ++m_reportCursor;
        emit documentDone(doc.result);
        doc.result = ConversionResult();
    }
    const bool allReported = m_reportCursor == int(m_documents.size());
    if (!m_finished && (allReported || (m_stopped && idle()))) {
        m_finished = true;
        emit finished();
    }
}
