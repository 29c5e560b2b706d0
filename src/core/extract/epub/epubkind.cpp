#include "epubkind.h"

#include "epubtotext.h"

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

std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    const std::optional<QByteArray> text = convert_epub_to_utf8(request.path, reason);
    if (!text)
        return std::nullopt;
    documentkinds::passOn(*text, sink);
    return ReadSummary();
}

} // namespace

const DocumentKind &epubKind()
{
    static const DocumentKind kind = {
        QStringLiteral("EPUB"), {QStringLiteral(".epub")}, QStringLiteral("E-books (*.epub *.EPUB)"),
        matches,            read,
        nullptr,
    };
    return kind;
}
