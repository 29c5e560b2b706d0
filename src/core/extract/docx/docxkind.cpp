#include "docxkind.h"

#include "docxmarkdown.h"
#include "docxtotext.h"
#include "ooxml/ooxmlkinds.h"
#include "packagemetadata.h"

namespace {

bool matches(DocumentProbe &probe)
{
    if (!probe.isZip())
        return false;
    // A package whose directory cannot be read is a damaged one of whichever zip kind its
    // name says: the reader tells what is wrong with it.
    const QStringList &entries = probe.zipEntries();
    if (entries.isEmpty())
        return true;
    if (ooxml::packageKind(probe) != ooxml::PackageKind::Other)
        return false;
    // A package of parts whose main part lies elsewhere than word/ is still a DOCX to
    // read (its relationships name the part), unless it is a presentation's or a
    // workbook's.
    bool package = false;
    for (const QString &name : entries) {
        if (name.startsWith(QLatin1String("word/")))
            return true;
        if (name.startsWith(QLatin1String("ppt/")) || name.startsWith(QLatin1String("xl/")))
            return false;
        package = package || name == QLatin1String("[Content_Types].xml");
    }
    return package;
}

} // namespace

const DocumentKind &docxKind()
{
    static const DocumentKind kind = {
        QStringLiteral("DOCX"),
        {QStringLiteral(".docx")},
        QStringLiteral("Word Documents (*.docx *.DOCX)"),
        matches,
        documentkinds::readWholeOrMarkdown<convert_docx_to_utf8, convert_docx_to_markdown,
                                           packagemetadata::describeOfficePackage>,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
