#include "legacykind.h"

#include "legacytotext.h"

namespace {

bool matches(DocumentProbe &probe)
{
    return looks_like_ole2(probe.head());
}

std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    const std::optional<QByteArray> text =
        convert_legacy_office_to_utf8(request.path, LegacyOfficeOptions(), reason);
    if (!text)
        return std::nullopt;
    documentkinds::passOn(*text, sink);
    return ReadSummary();
}

} // namespace

const DocumentKind &legacyOfficeKind()
{
    static const DocumentKind kind = {
        QStringLiteral("Legacy Office"),
        {QStringLiteral(".doc"), QStringLiteral(".xls"), QStringLiteral(".ppt")},
        QStringLiteral("Office 97-2003 Documents (*.doc *.xls *.ppt *.DOC *.XLS *.PPT)"),
        matches,
        read,
        nullptr,
    };
    return kind;
}
