#include "rtfkind.h"

#include "rtftotext.h"

namespace {

bool matches(DocumentProbe &probe)
{
    return looks_like_rtf(probe.head());
}

std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    const std::optional<QByteArray> text = convert_rtf_to_utf8(request.path, reason);
    if (!text)
        return std::nullopt;
    documentkinds::passOn(*text, sink);
    return ReadSummary();
}

} // namespace

const DocumentKind &rtfKind()
{
    static const DocumentKind kind = {
        QStringLiteral("RTF"), {QStringLiteral(".rtf")}, QStringLiteral("Rich Text (*.rtf *.RTF)"),
        matches,           read,
        nullptr,
    };
    return kind;
}
