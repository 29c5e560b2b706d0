#include "epubkind.h"

#include "epubtotext.h"
#include "packagemetadata.h"

namespace {

bool matches(DocumentProbe &probe)
{
    if (looks_like_epub(probe.head()))
        return true;
    if (!probe.isZip())
        return false;
    // Some writers compress the mimetype entry or do not put it first.
    if (probe.zipEntryStart(QStringLiteral("mimetype")).trimmed() == "application/epub+zip")
        return true;
    return probe.zipEntries().contains(QStringLiteral("META-INF/container.xml"));
}

// Markdown is made from the book's own structure; the other forms from its text.
std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    if (request.form != OutputForm::Markdown)
        return documentkinds::readWhole<convert_epub_to_utf8, packagemetadata::describeEpub>(
            request, sink, reason);
    const std::optional<QByteArray> markdown = convert_epub_to_markdown(request.path, reason);
    if (!markdown)
        return std::nullopt;
    if (request.plainText)
        request.plainText(markdown->constData(), markdown->size());
    documentkinds::passOn(*markdown, sink);
    ReadSummary summary;
    packagemetadata::describeEpub(request.path, &summary.metadata);
    return summary;
}

} // namespace

const DocumentKind &epubKind()
{
    static const DocumentKind kind = {
        QStringLiteral("EPUB"),
        {QStringLiteral(".epub")},
        QStringLiteral("E-books (*.epub *.EPUB)"),
        matches,
        read,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
