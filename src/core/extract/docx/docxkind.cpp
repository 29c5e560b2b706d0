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

// Markdown is made from the document's own structure; the other forms from its text.
std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    if (request.form != OutputForm::Markdown)
        return documentkinds::readWhole<convert_docx_to_utf8,
                                        packagemetadata::describeOfficePackage>(request, sink,
                                                                                reason);
    const std::optional<QByteArray> markdown = convert_docx_to_markdown(request.path, reason);
    if (!markdown)
        return std::nullopt;
    if (request.plainText)
        request.plainText(markdown->constData(), markdown->size());
    documentkinds::passOn(*markdown, sink);
    ReadSummary summary;
    packagemetadata::describeOfficePackage(request.path, &summary.metadata);
    return summary;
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
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
