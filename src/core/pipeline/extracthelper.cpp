#include "extracthelper.h"

#include "docxtotext.h"
#include "fileio.h"
#include "filenames.h"
#include "helperprotocol.h"
#include "keptpdf.h"
#include "pdftotext.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <cerrno>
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

bool readExact(int fd, char *buffer, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        size -= size_t(n);
    }
    return true;
}

void send(const QByteArray &frame)
{
    const char *data = frame.constData();
    size_t left = size_t(frame.size());
    while (left > 0) {
        const ssize_t n = ::write(g_out, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        // The pipeline is gone: nobody wants the rest.
        if (n <= 0)
            _exit(0);
        data += n;
        left -= size_t(n);
    }
}

// Gathers the text in slices of a few hundred kilobytes, so a page at a time costs no
// frame of its own and a large text never waits whole in a buffer. Slow pages (pages
// read by OCR take seconds each) are sent every few seconds: each text frame tells the
// pipeline that the document is moving, which restarts its time limit.
class TextSink
{
public:
    explicit TextSink(quint32 task) : m_task(task) { m_sinceFlush.start(); }
    void add(const QString &text)
    {
        m_pending += text.toUtf8();
        if (m_pending.size() >= (256 << 10) || m_sinceFlush.elapsed() >= 5000)
            flush();
    }
    void flush() { finish(QByteArray()); }
    // The last text goes out in one write with the frame that ends the task: the
    // pipeline wakes once for both.
    void finish(const QByteArray &lastFrame)
    {
        QByteArray frames;
        if (!m_pending.isEmpty())
            frames = encodeText(m_task, m_pending.constData(), m_pending.size());
        frames += lastFrame;
        if (!frames.isEmpty())
            send(frames);
        m_pending.clear();
        m_sinceFlush.restart();
    }

private:
    quint32 m_task;
    QByteArray m_pending;
    QElapsedTimer m_sinceFlush;
};

void sendFailed(quint32 task, const QString &reason)
{
    Failed failed;
    failed.task = task;
    failed.reason = reason;
    send(encode(failed));
}

// The last PDF read, kept for the next range of its pages.
KeptPdf g_keptPdf;

void readPdf(const Request &request, Done *done)
{
    QString error;
    PdfPages *pages = g_keptPdf.open(request.path, &error);
    if (!pages)
        return sendFailed(request.task, error);
    // A document that failed, at once or midway (an exception), is not kept as it stands.
    struct ForgetUnlessRead
    {
        bool read = false;
        ~ForgetUnlessRead()
        {
            if (!read)
                g_keptPdf.forget();
        }
    } keep;
    PdfExtractOptions options;
    options.firstPage = request.firstPage;
    options.pageLimit = request.pageLimit;
    options.ocr =
        request.ocrMode <= quint8(OcrMode::Always) ? OcrMode(request.ocrMode) : OcrMode::Auto;
    options.ocrLanguages = request.ocrLanguages;
    TextSink sink(request.task);
    QString reason;
    const auto read = pages->read(
        options, [&sink](const QString &page) { sink.add(page); }, &reason);
    if (!read)
        return sendFailed(request.task, reason);
    keep.read = true;
    done->pages = read->pages;
    done->pagesRead = read->pagesRead;
    done->emptyPages = read->emptyPages;
    done->ocrPages = read->ocrPages;
    done->note = read->notes.join(QStringLiteral("; "));
    sink.finish(encode(*done));
}

void readDocx(const Request &request, Done *done)
{
    QString reason;
    // The reader's UTF-8 goes out as it is, in slices.
    const std::optional<QByteArray> text = convert_docx_to_utf8(request.path, &reason);
    if (!text)
        return sendFailed(request.task, reason);
    constexpr int slice = 1 << 20;
    int pos = 0;
    for (; text->size() - pos > slice; pos += slice)
        send(encodeText(request.task, text->constData() + pos, slice));
    // The last slice and the end of the task in one write.
    QByteArray last;
    if (pos < text->size())
        last = encodeText(request.task, text->constData() + pos, text->size() - pos);
    send(last + encode(*done));
}

void serve(const Request &request, const ExtractHelperHooks &hooks, int memoryLimitMiB)
{
    Done done;
    done.task = request.task;
    try {
        if (hooks.beforeDocument)
            hooks.beforeDocument(request.path);
        const QString ext = FileIO::extension(request.path).toLower();
        if (ext == QLatin1String(".pdf"))
            return readPdf(request, &done);
        if (ext == QLatin1String(".docx"))
            return readDocx(request, &done);
        sendFailed(request.task, QStringLiteral("not a PDF or DOCX file"));
    } catch (const std::bad_alloc &) {
        sendFailed(
            request.task,
            memoryLimitMiB > 0
                ? QStringLiteral("needs more memory than the limit of %1 MiB").arg(memoryLimitMiB)
                : QStringLiteral("out of memory"));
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
    for (;;) {
        char header[4];
        if (!readExact(STDIN_FILENO, header, sizeof header))
            return 0;
        const quint32 length = qFromLittleEndian<quint32>(header);
        if (length == 0 || length > maxFrameSize)
            return 1;
        QByteArray payload(int(length), Qt::Uninitialized);
        if (!readExact(STDIN_FILENO, payload.data(), length))
            return 0;
        Request request;
        if (Kind(quint8(payload.at(0))) != Kind::Request || !decode(payload.mid(1), &request))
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

    // The kept document is let go before Poppler's process-wide state, which goes with
    // the function-local statics at exit.
    const int status = serveRequests(hooks, memoryLimitMiB);
    g_keptPdf.forget();
    return status;
}
