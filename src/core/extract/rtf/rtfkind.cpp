/*
 * Builds the registry entry for RTF once, on the first call, and returns that same object
 * afterwards; a file is recognised by the bytes of its head alone.
 */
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
        documentkinds::readWholeOrMarkdown<convert_rtf_to_utf8, convert_rtf_to_markdown,
                                           describe_rtf>,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
