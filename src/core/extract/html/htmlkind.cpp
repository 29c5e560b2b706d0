#include "htmlkind.h"

#include "htmlmarkdown.h"
#include "htmlmetadata.h"
#include "htmltotext.h"

namespace {

bool matches(DocumentProbe &probe)
{
    return looks_like_html(probe.head());
}

// Markdown is made from the page's own structure; the other forms from its text.
std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    if (request.form != OutputForm::Markdown)
        return documentkinds::readWhole<convert_html_to_utf8, describe_html>(request, sink, reason);
    const std::optional<QByteArray> markdown = convert_html_to_markdown(request.path, reason);
    if (!markdown)
        return std::nullopt;
    if (request.plainText)
        request.plainText(markdown->constData(), markdown->size());
    documentkinds::passOn(*markdown, sink);
    ReadSummary summary;
    describe_html(request.path, &summary.metadata);
    return summary;
}

} // namespace

const DocumentKind &htmlKind()
{
    static const DocumentKind kind = {
        QStringLiteral("HTML"),
        {QStringLiteral(".html"), QStringLiteral(".htm"), QStringLiteral(".xhtml")},
        QStringLiteral("Web Pages (*.html *.htm *.xhtml *.HTML *.HTM *.XHTML)"),
        matches,
        read,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
