/*
 * Builds, on the first call, the one record that describes HTML pages to the registry: their
 * extensions, a name filter, a test on the content's head, and the converters to text and
 * Markdown.
 */
#include "htmlkind.h"

#include "htmlmarkdown.h"
#include "htmlmetadata.h"
#include "htmltotext.h"

namespace {

bool matches(DocumentProbe &probe)
{
    return looks_like_html(probe.head());
}

} // namespace

const DocumentKind &htmlKind()
{
    static const DocumentKind kind = {
        QStringLiteral("HTML"),
        {QStringLiteral(".html"), QStringLiteral(".htm"), QStringLiteral(".xhtml")},
        QStringLiteral("Web Pages (*.html *.htm *.xhtml *.HTML *.HTM *.XHTML)"),
        matches,
        documentkinds::readWholeOrMarkdown<convert_html_to_utf8, convert_html_to_markdown,
                                           describe_html>,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
