#include "docxkind.h"

#include "docxtotext.h"

namespace {

bool matches(DocumentProbe &probe)
{
    if (!probe.isZip())
        return false;
    // A package whose directory cannot be read is a damaged one of whichever zip kind its
    // name says: the reader tells what is wrong with it.
    const QStringList &entries = probe.zipEntries();
    return entries.isEmpty() || entries.contains(QStringLiteral("word/document.xml"));
}

std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    const std::optional<QByteArray> text = convert_docx_to_utf8(request.path, reason);
    if (!text)
        return std::nullopt;
    documentkinds::passOn(*text, sink);
    return ReadSummary();
}

} // namespace

const DocumentKind &docxKind()
{
    static const DocumentKind kind = {
        QStringLiteral("DOCX"),
        {QStringLiteral(".docx")},
        QStringLiteral("Word Documents (*.docx *.DOCX)"),
        matches,
        read,
        nullptr,
    };
    return kind;
}
