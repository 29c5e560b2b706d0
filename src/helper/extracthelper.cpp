#include "extracthelper.h"

#include "documentkinds.h"
#include "filenames.h"
#include "formwriter.h"
#include "helperprotocol.h"
#include "textlanguage.h"

#include <QElapsedTimer>

#include <algorithm>

#include <clocale>
#include <csignal>
#include <cstring>
#include <exception>
#include <new>

#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VELLUMARK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUMARK_ASAN 1
#endif
#endif

namespace {

using namespace helperprotocol;

int g_out = -1;

void send(const QByteArray &frame)
{
    // The pipeline is gone: nobody wants the rest.
    if (!writeAll(g_out, frame))
        _exit(0);
}

// Gathers the text in slices of a few hundred kilobytes, so a page at a time costs no
// frame of its own and a large text never waits whole in a buffer. Slow pages (pages
// read by OCR take seconds each) are sent every few seconds: each text frame tells the
// pipeline that the document is moving, which restarts its time limit.
class TextSlices
{
public:
    explicit TextSlices(quint32 task) : m_task(task)
    {
        m_sinceFlush.start();
        m_sinceProgress.start();
    }
    void add(const char *utf8, int size)
    {
        m_pending.append(utf8, size);
        if (m_pending.size() >= (256 << 10) || m_sinceFlush.elapsed() >= 5000)
            flush();
    }
    void flush() { finish(QByteArray()); }
    // A few times a second at most: a document read in under a quarter of a second
    // sends none.
    void progress(int pagesDone, int pages)
    {
        if (m_sinceProgress.elapsed() < 250)
            return;
        m_sinceProgress.restart();
        Progress progress;
        progress.task = m_task;
        progress.pagesDone = pagesDone;
        progress.pages = pages;
        send(encode(progress));
    }
    // Sends the text so far and a frame after it, in one write with what follows.
    void flushWith(const QByteArray &frame) { m_after += frame; }
    // The last text goes out in one write with the frame that ends the task: the
    // pipeline wakes once for both.
    void finish(const QByteArray &lastFrame)
    {
        QByteArray frames;
        const QByteArray after = std::exchange(m_after, QByteArray());
        for (int pos = 0; pos < m_pending.size(); pos += textSliceSize)
            frames += encodeText(m_task, m_pending.constData() + pos,
                                 std::min(textSliceSize, m_pending.size() - pos));
        frames += after;
        frames += lastFrame;
        if (!frames.isEmpty())
            send(frames);
        m_pending.clear();
        m_sinceFlush.restart();
    }

private:
    quint32 m_task;
    QByteArray m_pending;
    // Frames that go out after the pending text.
    QByteArray m_after;
    QElapsedTimer m_sinceFlush;
    QElapsedTimer m_sinceProgress;
};

void sendFailed(quint32 task, const QString &reason)
{
    Failed failed;
    failed.task = task;
    failed.reason = reason;
    send(encode(failed));
}

void read(const Request &request)
{
    // The kind is decided by what the file holds, whatever its name.
    DocumentProbe probe(request.path);
    const DocumentKind *kind = documentkinds::kindOfDocument(probe);
    if (!kind) {
        return sendFailed(request.task,
                          probe.readable() ? documentkinds::notADocumentReason() : probe.error());
    }
    ReadRequest what;
    what.path = request.path;
    what.firstPage = request.firstPage;
    what.pageLimit = request.pageLimit;
    what.ocr =
        request.ocrMode <= quint8(OcrMode::Always) ? OcrMode(request.ocrMode) : OcrMode::Auto;
    what.ocrLanguages = request.ocrLanguages;
    what.identity.device = request.device;
    what.identity.inode = request.inode;
    what.identity.size = request.size;
    what.identity.modifiedNs = request.modifiedNs;
    what.form = outputform::fromNumber(request.form);
    TextSlices text(request.task);
    what.progress = [&text](int pagesDone, int pages) { text.progress(pagesDone, pages); };
    LanguageSample sample;
    // A kind that does not write the form itself gives plain text, made into the form here.
    const bool ownForm = (kind->writesForms & (1u << unsigned(what.form))) != 0;
    FormWriter form(ownForm ? OutputForm::Text : what.form, kind->name,
                    [&text](const char *utf8, int size) { text.add(utf8, size); });
    TextSink sink;
    if (ownForm && what.form != OutputForm::Text) {
        what.plainText = [&sample](const char *utf8, int size) { sample.add(utf8, size); };
        sink = [&text](const char *utf8, int size) { text.add(utf8, size); };
    } else {
        sink = [&sample, &form](const char *utf8, int size) {
            sample.add(utf8, size);
            form.add(utf8, size);
        };
    }
    QString reason;
    const std::optional<ReadSummary> read = kind->read(what, sink, &reason);
    if (!read)
        return sendFailed(request.task, reason);
    form.finish();
    Details details;
    details.task = request.task;
    if (request.language)
        details.language = sample.language(&details.languageBytes);
    details.metadata = read->metadata;
    text.flushWith(encode(details));
    Done done;
    done.task = request.task;
    done.pages = read->pages;
    done.pagesRead = read->pagesRead;
    done.emptyPages = read->emptyPages;
    done.ocrPages = read->ocrPages;
    done.note = read->notes.join(QStringLiteral("; "));
    done.device = read->identity.device;
    done.inode = read->identity.inode;
    done.size = read->identity.size;
    done.modifiedNs = read->identity.modifiedNs;
    text.finish(encode(done));
}

void serve(const Request &request, const ExtractHelperHooks &hooks, int memoryLimitMiB)
{
    try {
        if (hooks.beforeDocument)
            hooks.beforeDocument(request.path);
        if (hooks.answer && hooks.answer(request, send))
            return;
        read(request);
    } catch (const std::bad_alloc &) {
        sendFailed(request.task, memoryLimitReason(memoryLimitMiB));
    } catch (const std::exception &e) {
        sendFailed(request.task, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        sendFailed(request.task, QStringLiteral("unexpected error"));
    }
}

void limitMemory(int mib)
{
#ifdef VELLUMARK_ASAN
    // AddressSanitizer maps terabytes of shadow memory: an address-space limit would stop
    // the helper before it reads anything.
    Q_UNUSED(mib)
#else
    if (mib <= 0)
        return;
    const rlim_t bytes = rlim_t(mib) << 20;
    const struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

// Serves requests until the pipeline closes the channel; 1 on a malformed request.
int serveRequests(const ExtractHelperHooks &hooks, int memoryLimitMiB)
{
    FrameReader requests;
    for (;;) {
        Kind kind;
        QByteArray payload;
        while (!requests.next(&kind, &payload)) {
            if (requests.broken())
                return 1;
            if (!requests.readFrom(STDIN_FILENO))
                return 0;
        }
        Request request;
        if (kind != Kind::Request || !decode(payload, &request))
            return 1;
        serve(request, hooks, memoryLimitMiB);
    }
}

} // namespace

int runExtractHelper(int argc, char **argv, const ExtractHelperHooks &hooks)
{
    int memoryLimitMiB = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--memory-limit") == 0)
            memoryLimitMiB = std::atoi(argv[++i]);
    }
    limitMemory(memoryLimitMiB);
    // Paths arrive as the parent decoded them: opened byte for byte here too.
    filenames::installCodec();
    // Tesseract reads its models' numbers with the C library, which must not use a decimal
    // comma; nothing this process prints depends on the user's locale.
    std::setlocale(LC_ALL, "C");

    // Ctrl-C at a terminal reaches the whole process group: the parent decides what it
    // means (a stop lets the documents in hand finish), so a helper must not die of it.
    // A helper never outlives the parent, whichever way the parent ended.
    std::signal(SIGINT, SIG_IGN);
    // The pipeline starts a helper with Ctrl-C blocked, so that one arriving while the
    // libraries are still being loaded waits; now ignored, it is dropped.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif

    // The answers travel on the original standard output alone: whatever a library prints
    // goes to standard error instead of into a frame.
    g_out = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);

    // What the readers keep is let go before the libraries' process-wide state, which goes
    // with the function-local statics at exit.
    const int status = serveRequests(hooks, memoryLimitMiB);
    documentkinds::releaseAll();
    return status;
}
