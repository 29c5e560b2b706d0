#include "rtfkind.h"

#include "rtftotext.h"

namespace {

bool matches(DocumentProbe &probe)
{
    return looks_like_rtf(probe.head());
}

// Markdown is made from the document's own structure; the other forms from its text.
std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    if (request.form != OutputForm::Markdown)
        return documentkinds::readWhole<convert_rtf_to_utf8, describe_rtf>(request, sink, reason);
    const std::optional<QByteArray> markdown = convert_rtf_to_markdown(request.path, reason);
    if (!markdown)
        return std::nullopt;
    if (request.plainText)
        request.plainText(markdown->constData(), markdown->size());
    documentkinds::passOn(*markdown, sink);
    ReadSummary summary;
    describe_rtf(request.path, &summary.metadata);
    return summary;
}

} // namespace

const DocumentKind &rtfKind()
{
    static const DocumentKind kind = {
        QStringLiteral("RTF"),
        {QStringLiteral(".rtf")},
        QStringLiteral("Rich Text (*.rtf *.RTF)"),
        matches,
        read,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
