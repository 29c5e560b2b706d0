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

} // namespace

const DocumentKind &docxKind()
{
    static const DocumentKind kind = {
        QStringLiteral("DOCX"),
        {QStringLiteral(".docx")},
        QStringLiteral("Word Documents (*.docx *.DOCX)"),
        matches,
        documentkinds::readWhole<convert_docx_to_utf8>,
        nullptr,
    };
    return kind;
}
