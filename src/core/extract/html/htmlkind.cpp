#include "htmlkind.h"

#include "htmltotext.h"

namespace {

bool matches(DocumentProbe &probe)
{
    return looks_like_html(probe.head());
}

std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    const std::optional<QByteArray> text = convert_html_to_utf8(request.path, reason);
    if (!text)
        return std::nullopt;
    documentkinds::passOn(*text, sink);
    return ReadSummary();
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
    };
    return kind;
}
