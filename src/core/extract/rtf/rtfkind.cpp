#include "rtfkind.h"

#include "rtftotext.h"

namespace {

bool matches(DocumentProbe &probe)
{
    return looks_like_rtf(probe.head());
}

} // namespace

const DocumentKind &rtfKind()
{
    static const DocumentKind kind = {
        QStringLiteral("RTF"),
        {QStringLiteral(".rtf")},
        QStringLiteral("Rich Text (*.rtf *.RTF)"),
        matches,
        documentkinds::readWhole<convert_rtf_to_utf8>,
        nullptr,
    };
    return kind;
}
