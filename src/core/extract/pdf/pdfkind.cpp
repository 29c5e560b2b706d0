#include "pdfkind.h"

#include "formwriter.h"
#include "keptpdf.h"
#include "pdfmarkdown.h"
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
    int pageNumber = 0;
    bool recognised = false;
    options.beforePage = [&](int page, bool ocr) {
        pageNumber = page;
        recognised = ocr;
    };
    // The document's object holds its pages in an array: the first range opens it, the
    // range that reads the last page closes it, each page after the first follows a comma.
    if (request.form == OutputForm::Json && request.firstPage == 0) {
        static const char open[] = "\"kind\":\"PDF\",\"pages\":[";
        sink(open, int(sizeof open) - 1);
    }
    // Markdown needs each page's layout; text and JSON do without the walk.
    PdfPageLayout layout;
    if (request.form == OutputForm::Markdown)
        options.onLayout = [&layout](const PdfPageLayout &page) { layout = page; };
    PdfMarkdown markdown(sink);
    QByteArray formed;
    const auto read = pages->read(
        options,
        [&](const QString &page) {
            const QByteArray utf8 = page.toUtf8();
            if (request.form == OutputForm::Text)
                return sink(utf8.constData(), utf8.size());
            if (request.plainText)
                request.plainText(utf8.constData(), utf8.size());
            // The form feed that ends a page in plain text is the page's place here.
            const int size = utf8.endsWith('\f') ? utf8.size() - 1 : utf8.size();
            if (request.form == OutputForm::Markdown) {
                const bool fed = page.endsWith(QLatin1Char('\f'));
                markdown.addPage(pageNumber, fed ? page.left(page.size() - 1) : page, layout);
                return;
            }
            formed.clear();
            if (request.form == OutputForm::Json) {
                formed += pageNumber > 1 ? ",{\"number\":" : "{\"number\":";
                formed += QByteArray::number(pageNumber) + ",\"text\":\"";
                jsontext::appendEscaped(&formed, utf8.constData(), size);
                formed += recognised ? "\",\"ocr\":true}" : "\",\"ocr\":false}";
            }
            sink(formed.constData(), formed.size());
        },
        reason);
    if (!read)
        return std::nullopt;
    markdown.finish();
    if (request.form == OutputForm::Json && request.firstPage + read->pagesRead >= read->pages)
        sink("]", 1);
    keep.read = true;
    ReadSummary summary;
    summary.pages = read->pages;
    summary.pagesRead = read->pagesRead;
    summary.emptyPages = read->emptyPages;
    summary.ocrPages = read->ocrPages;
    summary.notes = read->notes;
    summary.identity = identity;
    if (request.firstPage == 0)
        summary.metadata = pages->metadata();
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
        (1u << unsigned(OutputForm::Markdown)) | (1u << unsigned(OutputForm::Json)),
    };
    return kind;
}
