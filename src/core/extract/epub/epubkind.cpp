/*
 * Describes EPUB as a document kind: one shared record ties its name, extension and file filter to
 * the detection function and the path converters for plain text and Markdown.
 */
#include "epubkind.h"

#include "epubtotext.h"
#include "packagemetadata.h"

namespace {

bool matches(DocumentProbe &probe)
{
    // The leading bytes can settle the match alone, before any entry is looked up.
    if (looks_like_epub(probe.head()))
        return true;
    if (!probe.isZip())
        return false;
    // Some writers compress the mimetype entry or do not put it first.
    if (probe.zipEntryStart(QStringLiteral("mimetype")).trimmed() == "application/epub+zip")
        return true;
    return probe.zipEntries().contains(QStringLiteral("META-INF/container.xml"));
}

} // namespace

const DocumentKind &epubKind()
{
    // Built on the first call; later calls return the same object.
    static const DocumentKind kind = {
        QStringLiteral("EPUB"),
        {QStringLiteral(".epub")},
        QStringLiteral("E-books (*.epub *.EPUB)"),
        matches,
        documentkinds::readWholeOrMarkdown<convert_epub_to_utf8, convert_epub_to_markdown,
                                           packagemetadata::describeEpub>,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
