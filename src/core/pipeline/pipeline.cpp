#include "pipeline.h"

#include "documentkinds.h"
#include "fileio.h"
#include "filenames.h"
#include "formwriter.h"
#include "getbasenames.h"
#include "helperprocess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <climits>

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

QString pagesNote(int count, int pages, const char *what)
{
    return (count == 1 ? QStringLiteral("1 page of %1 %2").arg(pages)
                       : QStringLiteral("%1 pages of %2 %3").arg(count).arg(pages))
        .arg(QLatin1String(what));
}

// Whether UTF-8 text holds a letter or a digit. A character cut at the slice's end is not
// seen; the text that follows it still is.
bool holdsWords(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

// The first range of a PDF when scanned pages may be recognised.
constexpr int ocrFirstPages = 2;

// Bounds on what a helper's answers may make this process hold: a reader can be made to
// say anything by a document that exploits it. No document comes near them.
constexpr int maxPages = 1000000;
constexpr int maxRanges = 1000;
constexpr int maxNoteLength = 16 << 10;
constexpr int maxReasonLength = 4 << 10;

} // namespace

struct Pipeline::Helper
{
    // Started with its first task, replaced once it has ended.
    HelperProcess *process = nullptr;
    bool busy = false;
    // The task in hand sent its details.
    bool toldDetails = false;
    Task task;
    quint32 taskId = 0;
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
        m_documents[size_t(i)].output = DocumentOutput(jobs.at(i));
        m_documents[size_t(i)].output.holdTextIn(&m_heldText, options.heldTextBytes);
        // The reader writes the body of a document's object; its source comes first.
        if (options.form == OutputForm::Json)
            m_documents[size_t(i)].output.setPrologue(
                "{\"source\":" + jsontext::quoted(filenames::displayName(jobs.at(i).inputPath)) +
                ',');
    }
}

Pipeline::~Pipeline()
{
    // Commits under way finish; those not begun are dropped with their files below.
    m_committer->clear();
    m_committer->waitForDone();
    for (const auto &helper : m_helpers)
        delete helper->process;
    for (Document &doc : m_documents)
        doc.output.discard();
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
    addRange(doc, firstRange());
    emit documentStarted(index, doc.result.inputPath);
    dispatch(*helper, {index, 0});
    return true;
}

Pipeline::Range Pipeline::firstRange() const
{
    // A long PDF is read in ranges over idle helpers: the first range tells its length.
    // Only the helper knows the kind, from the content: a reader of a kind without pages
    // reads the whole document whatever the range says.
    Range first;
    // With OCR on, the first range is short: if its pages were scanned, the rest goes out
    // a page at a time, since a recognised page takes seconds and a scanned document of a
    // dozen pages would otherwise keep one core busy and leave the others idle.
    const int splitPages = std::max(1, m_options.splitPages);
    first.pageLimit =
        m_jobs > 1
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
    addRange(doc, firstRange());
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
        doc.rangePagesDone.clear();
        doc.output.discard();
        retire(*helper);
        return;
    }
    ++m_nextDocument;
    emit documentStarted(index, doc.result.inputPath);
}

// Settles what needs no document reader: things that are not files and outputs already
// up to date. The kind of a document is the reader's to find, from its content.
bool Pipeline::precheck(Document &doc)
{
    ConversionResult &result = doc.result;
    // Opening a FIFO or a device would block a reader, a folder is no document, and a
    // missing file fails alike whatever its kind.
    const QString problem = inputProblem(result.inputPath);
    if (!problem.isEmpty()) {
        result.reason = problem;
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

void Pipeline::addRange(Document &doc, const Range &range)
{
    doc.ranges.push_back(range);
    doc.rangePagesDone.push_back(0);
    doc.output.addRange();
}

void Pipeline::dispatch(Helper &helper, const Task &task)
{
    if (!helper.process) {
        Helper *h = &helper;
        helper.process = new HelperProcess(m_program, m_arguments, m_options.memoryLimitMiB, this);
        connect(helper.process, &HelperProcess::answersArrived, this, [this, h] { onAnswers(*h); });
        connect(helper.process, &HelperProcess::ended, this,
                [this, h](const QString &reason) { onHelperEnded(*h, reason); });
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
    request.form = quint8(m_options.form);
    request.language = m_options.detectLanguage || m_options.form == OutputForm::Json;
    if (task.range > 0) {
        if (beforeRange)
            beforeRange(task.document, task.range);
        request.device = doc.identity.device;
        request.inode = doc.identity.inode;
        request.size = doc.identity.size;
        request.modifiedNs = doc.identity.modifiedNs;
    }
    helper.busy = true;
    helper.toldDetails = false;
    helper.task = task;
    helper.taskId = request.task;
    helper.process->send(request);
    startClock(helper);
}

// A helper's time runs out at the end of a stretch without text, or when its document has
// been read for the total limit, whichever comes first.
void Pipeline::startClock(Helper &helper)
{
    const qint64 progress = m_options.timeoutSeconds > 0 ? m_options.timeoutSeconds * 1000LL : -1;
    qint64 total = -1;
    if (m_options.totalTimeoutSeconds > 0) {
        const qint64 started = m_documents[size_t(helper.task.document)].startedAt;
        total = std::max<qint64>(0, m_options.totalTimeoutSeconds * 1000LL -
                                        (monotonic().elapsed() - started));
    }
    if (progress < 0 && total < 0)
        return;
    if (total >= 0 && (progress < 0 || total < progress))
        helper.process->startClock(
            int(std::min<qint64>(total, INT_MAX)),
            QStringLiteral("took longer than %1 s in all").arg(m_options.totalTimeoutSeconds));
    else
        helper.process->startClock(
            int(std::min<qint64>(progress, INT_MAX)),
            QStringLiteral("took longer than %1 s").arg(m_options.timeoutSeconds));
}

void Pipeline::onAnswers(Helper &helper)
{
    HelperProcess::Answer answer;
    std::vector<int> complete;
    // A helper answers only the task in hand, and nothing once it is done with it: any
    // other frame is a helper gone wrong, and so is a frame it cannot decode.
    bool broken = false;
    while (!broken && helper.process->next(&answer)) {
        if (!helper.busy || answer.task != helper.taskId) {
            broken = true;
            break;
        }
        const Task task = helper.task;
        if (answer.kind == Kind::Text) {
            // The limit is on a stretch without progress: a long scanned book sends
            // its text page by page and is not stuck.
            startClock(helper);
            onText(helper, answer.text);
        } else if (answer.kind == Kind::Details) {
            if (helper.toldDetails || !detailsFit(task, answer.details)) {
                broken = true;
                break;
            }
            helper.toldDetails = true;
            onDetails(task, answer.details);
        } else if (answer.kind == Kind::Done) {
            const Done &done = answer.done;
            if (!answerFits(task, done)) {
                broken = true;
                break;
            }
            helper.busy = false;
            helper.process->stopClock();
            // Before the range is counted: the last range completes the document, which
            // puts the notes together.
            if (!done.note.isEmpty() && !m_documents[size_t(task.document)].done)
                addNote(m_documents[size_t(task.document)].result.note, done.note);
            if (onRangeDone(task, done))
                complete.push_back(task.document);
        } else if (answer.kind == Kind::Progress) {
            if (!onProgress(task, answer.progress)) {
                broken = true;
                break;
            }
        } else if (answer.kind == Kind::Failed) {
            helper.busy = false;
            helper.process->stopClock();
            failDocument(task.document, answer.failed.reason.left(maxReasonLength));
        }
    }
    broken = broken || helper.process->broken();
    if (broken)
        helper.process->kill(QStringLiteral("the reader sent a malformed answer"));
    else
        prefetch(helper);
    for (int index : complete)
        completeDocument(index);
    // Reported first: a stop asked for on a report keeps the next document from starting.
    report();
    // A helper that was killed is replaced once it has ended.
    if (!broken)
        pump();
}

// Whether what a helper says it read can be true of the range it was given.
bool Pipeline::answerFits(const Task &task, const Done &done) const
{
    const Document &doc = m_documents[size_t(task.document)];
    const Range &range = doc.ranges[size_t(task.range)];
    if (done.pages < -1 || done.pagesRead < 0 || done.ocrPages < 0 || done.emptyPages < 0 ||
        done.ocrPages > done.pagesRead || done.emptyPages > done.pagesRead)
        return false;
    if (done.pages == -1)
        return done.pagesRead == 0 && task.range == 0;
    if (qint64(range.firstPage) + done.pagesRead > done.pages)
        return false;
    if (range.pageLimit > 0 && done.pagesRead > range.pageLimit)
        return false;
    // Every range of a document reads the same document.
    return task.range == 0 || done.pages == doc.result.pages;
}

// Whether the progress a helper tells can be true of its range; it is shown if so.
bool Pipeline::onProgress(const Task &task, const Progress &progress)
{
    Document &doc = m_documents[size_t(task.document)];
    if (progress.pages < 1 || progress.pages > maxPages || progress.pagesDone < 0)
        return false;
    if (doc.done || size_t(task.range) >= doc.ranges.size())
        return true;
    const Range &range = doc.ranges[size_t(task.range)];
    // Every range of a document reads the same document.
    if (qint64(range.firstPage) + progress.pagesDone > progress.pages ||
        (range.pageLimit > 0 && progress.pagesDone > range.pageLimit) ||
        (task.range > 0 && progress.pages != doc.result.pages))
        return false;
    doc.rangePagesDone[size_t(task.range)] = progress.pagesDone;
    showPages(doc, progress.pages);
    return true;
}

void Pipeline::showPages(Document &doc, int pages)
{
    qint64 done = 0;
    for (int n : doc.rangePagesDone)
        done += n;
    const int shown = int(std::min<qint64>(done, pages));
    if (shown == doc.pagesDoneShown)
        return;
    doc.pagesDoneShown = shown;
    emit pagesRead(doc.result.index, shown, pages);
}

// Whether the details of a range are what a reader can send: a language code, metadata
// within the bounds a reader keeps to, and metadata only with a document's first range.
bool Pipeline::detailsFit(const Task &task, const Details &details)
{
    const QString &language = details.language;
    if (!language.isEmpty() &&
        (language.size() != 2 || !std::all_of(language.cbegin(), language.cend(), [](QChar c) {
             return c >= QLatin1Char('a') && c <= QLatin1Char('z');
         })))
        return false;
    if (details.languageBytes < 0 || (task.range > 0 && !details.metadata.isEmpty()) ||
        details.metadata.size() > documentmetadata::maxEntries)
        return false;
    for (int i = 0; i < details.metadata.size(); ++i) {
        const auto &entry = details.metadata.at(i);
        if (!documentmetadata::validKey(entry.first) || entry.second.isEmpty() ||
            entry.second.size() > documentmetadata::maxValueLength)
            return false;
        for (int j = 0; j < i; ++j) {
            if (details.metadata.at(j).first == entry.first)
                return false;
        }
    }
    return true;
}

void Pipeline::onDetails(const Task &task, const Details &details)
{
    Document &doc = m_documents[size_t(task.document)];
    if (doc.done)
        return;
    if (!details.language.isEmpty())
        doc.languageBytes[details.language] += details.languageBytes;
    if (task.range == 0)
        doc.metadata = details.metadata;
}

void Pipeline::addNote(QString &note, const QString &more)
{
    // A long scanned book may have a note from every range; a reader gone wrong, a note
    // of any length.
    if (note.size() >= maxNoteLength)
        return;
    note += (note.isEmpty() ? QString() : QStringLiteral("; ")) + more;
    if (note.size() > maxNoteLength)
        note = note.left(maxNoteLength) + QChar(0x2026);
}

void Pipeline::onText(Helper &helper, const QByteArray &text)
{
    Document &doc = m_documents[size_t(helper.task.document)];
    if (doc.done)
        return;
    if (!doc.hasWords)
        doc.hasWords = holdsWords(text);
    QString reason;
    if (!doc.output.write(helper.task.range, text.constData(), text.size(), &reason))
        failDocument(doc.result.index, reason);
}

bool Pipeline::onRangeDone(const Task &task, const Done &done)
{
    Document &doc = m_documents[size_t(task.document)];
    if (doc.done)
        return false;
    const int pages = done.pages;
    const int pagesRead = done.pagesRead;
    const int ocrPages = done.ocrPages;
    // The first range pins the file; a later one read from another (one renamed over
    // it, as programs save) would join the pages of two documents.
    if (task.range == 0) {
        doc.identity = done;
    } else if (done.size >= 0 && doc.identity.size >= 0 &&
               (done.device != doc.identity.device || done.inode != doc.identity.inode ||
                done.size != doc.identity.size || done.modifiedNs != doc.identity.modifiedNs)) {
        failDocument(task.document, changedWhileReadReason());
        return false;
    }
    if (pages > maxPages) {
        failDocument(task.document,
                     QStringLiteral("claims %1 pages, more than the %2 a document may have")
                         .arg(pages)
                         .arg(maxPages));
        return false;
    }
    doc.result.pages = pages;
    doc.result.ocrPages += ocrPages;
    doc.emptyPages += done.emptyPages;
    if (task.range == 0 && doc.ranges.size() == 1 && doc.ranges[0].pageLimit > 0 &&
        pagesRead < pages) {
        // The rest of a long PDF, in ranges that go before any new document; a document
        // of very many pages in longer ranges, so that their number stays bounded.
        const qint64 left = pages - pagesRead;
        const qint64 step = std::max<qint64>(ocrPages > 0 ? 1 : std::max(1, m_options.splitPages),
                                             (left + maxRanges - 1) / maxRanges);
        std::vector<Task> rest;
        for (qint64 first = pagesRead; first < pages; first += step) {
            Range range;
            range.firstPage = int(first);
            range.pageLimit = int(step);
            addRange(doc, range);
            rest.push_back({task.document, int(doc.ranges.size()) - 1});
        }
        m_ranges.insert(m_ranges.begin(), rest.begin(), rest.end());
    }
    QString reason;
    if (!doc.output.completeRange(task.range, &reason)) {
        failDocument(task.document, reason);
        return false;
    }
    if (doc.output.complete())
        return true;
    if (pages > 0) {
        doc.rangePagesDone[size_t(task.range)] = pagesRead;
        showPages(doc, pages);
    }
    return false;
}

void Pipeline::completeDocument(int index)
{
    Document &doc = m_documents[size_t(index)];
    doc.ranges.clear();
    doc.rangePagesDone.clear();
    // The language most of the text was told to be in.
    QString language;
    qint64 most = 0;
    for (auto it = doc.languageBytes.cbegin(); it != doc.languageBytes.cend(); ++it) {
        if (it.value() > most || (it.value() == most && most > 0 && it.key() < language)) {
            most = it.value();
            language = it.key();
        }
    }
    doc.result.language = language;
    doc.result.metadata = std::exchange(doc.metadata, DocumentMetadata());
    doc.languageBytes.clear();
    if (m_options.form == OutputForm::Json)
        doc.output.setEpilogue(
            ",\"metadata\":" + jsontext::metadataObject(doc.result.metadata) + ",\"language\":" +
            (language.isEmpty() ? QByteArray("null") : jsontext::quoted(language)) + '}');
    // A commit syncs the file to disk. With several helpers, syncs made here one after
    // another would hold them all up: they are made on a pool of threads, several at once,
    // and the output is left alone here until its commit is reported. With one helper, it
    // already reads the next document meanwhile (see prefetch), and a stop takes effect
    // right after the file in hand.
    if (m_jobs > 1) {
        doc.committing = true;
        ++m_committing;
        DocumentOutput *output = &doc.output;
        m_committer->start([this, index, output] {
            QString why;
            const bool committed = output->commit(&why);
            // Back on the pipeline's thread.
            QMetaObject::invokeMethod(
                this, [this, index, committed, why] { onCommitted(index, committed, why); },
                Qt::QueuedConnection);
        });
        return;
    }
    QString reason;
    const bool committed = doc.output.commit(&reason);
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
    result.noText = !doc.hasWords;
    if (result.noText)
        notes << QStringLiteral("no text found");
    result.note = notes.join(QStringLiteral("; "));
    doc.done = true;
}

void Pipeline::failDocument(int index, const QString &reason)
{
    Document &doc = m_documents[size_t(index)];
    if (doc.done || doc.committing)
        return;
    doc.done = true;
    doc.output.discard();
    doc.ranges.clear();
    doc.rangePagesDone.clear();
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
    if (helper.process) {
        helper.process->disconnect(this);
        helper.process->kill(QString());
        // It may be telling how it ended right now: gone once that is over.
        helper.process->deleteLater();
        helper.process = nullptr;
    }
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
