#include "pdfkind.h"

#include "keptpdf.h"
#include "pdftotext.h"

namespace {

bool matches(DocumentProbe &probe)
{
    return probe.head().contains("%PDF-");
}

// The last PDF read, kept for the next range of its pages.
KeptPdf &keptPdf()
{
    static KeptPdf kept;
    return kept;
}

std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    PdfPages *pages = keptPdf().open(request.path, reason);
    if (!pages)
        return std::nullopt;
    const struct stat &opened = keptPdf().identity();
    FileIdentity identity;
    identity.device = quint64(opened.st_dev);
    identity.inode = quint64(opened.st_ino);
    identity.size = qint64(opened.st_size);
    identity.modifiedNs = qint64(opened.st_mtim.tv_sec) * 1000000000 + opened.st_mtim.tv_nsec;
    // The ranges of one document are read from one file: pages of two would be joined.
    if (request.identity.known() && request.identity != identity) {
        *reason = changedWhileReadReason();
        return std::nullopt;
    }
    // A document that failed, at once or midway (an exception), is not kept as it stands.
    struct ForgetUnlessRead
    {
        bool read = false;
        ~ForgetUnlessRead()
        {
            if (!read)
                keptPdf().forget();
        }
    } keep;
    PdfExtractOptions options;
    options.firstPage = request.firstPage;
    options.pageLimit = request.pageLimit;
    options.ocr = request.ocr;
    options.ocrLanguages = request.ocrLanguages;
    options.onProgress = request.progress;
    const auto read = pages->read(
        options,
        [&sink](const QString &page) {
            const QByteArray utf8 = page.toUtf8();
            sink(utf8.constData(), utf8.size());
        },
        reason);
    if (!read)
        return std::nullopt;
    keep.read = true;
    ReadSummary summary;
    summary.pages = read->pages;
    summary.pagesRead = read->pagesRead;
    summary.emptyPages = read->emptyPages;
    summary.ocrPages = read->ocrPages;
    summary.notes = read->notes;
    summary.identity = identity;
    return summary;
}

// The kept document goes before Poppler's process-wide state, which goes with the
// function-local statics at exit.
void release()
{
    keptPdf().forget();
}

} // namespace

const DocumentKind &pdfKind()
{
    static const DocumentKind kind = {
        QStringLiteral("PDF"),
        {QStringLiteral(".pdf")},
        QStringLiteral("PDF Documents (*.pdf *.PDF)"),
        matches,
        read,
        release,
    };
    return kind;
}
