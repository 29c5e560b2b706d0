#include "ooxmlkinds.h"

#include "packagemetadata.h"
#include "pptxtotext.h"
#include "xlsxtotext.h"

namespace {

// The content types of a main part: document, template, show and their macro-enabled forms.
bool isPresentationType(const QByteArray &type)
{
    return (type.startsWith("application/vnd.openxmlformats-officedocument.presentationml.") ||
            type.startsWith("application/vnd.ms-powerpoint.")) &&
           type.endsWith(".main+xml");
}

bool isWorkbookType(const QByteArray &type)
{
    return (type.startsWith("application/vnd.openxmlformats-officedocument.spreadsheetml.") ||
            type.startsWith("application/vnd.ms-excel.")) &&
           type.endsWith(".main+xml");
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The value of attribute `name` in the element that starts at `from`, or empty. The
// part's start is searched as bytes: the probe reads no XML.
QByteArray attributeIn(const QByteArray &xml, int from, const QByteArray &name)
{
    const int end = xml.indexOf('>', from);
    const int stop = end < 0 ? xml.size() : end;
    for (int at = xml.indexOf(name, from); at >= 0 && at < stop; at = xml.indexOf(name, at + 1)) {
        if (at == 0 || !isSpace(xml[at - 1]))
            continue;
        int i = at + name.size();
        while (i < stop && isSpace(xml[i]))
            ++i;
        if (i >= stop || xml[i] != '=')
            continue;
        ++i;
        while (i < stop && isSpace(xml[i]))
            ++i;
        if (i >= stop || (xml[i] != '"' && xml[i] != '\''))
            continue;
        const int close = xml.indexOf(xml[i], i + 1);
        return close < 0 ? QByteArray() : xml.mid(i + 1, close - i - 1);
    }
    return QByteArray();
}

bool matchesPresentation(DocumentProbe &probe)
{
    const ooxml::PackageKind kind = ooxml::packageKind(probe);
    // A package whose directory cannot be read is a damaged one of whichever zip kind its
    // name says: the reader tells what is wrong with it.
    return kind == ooxml::PackageKind::Presentation ||
           (probe.isZip() && probe.zipEntries().isEmpty());
}

bool matchesWorkbook(DocumentProbe &probe)
{
    const ooxml::PackageKind kind = ooxml::packageKind(probe);
    return kind == ooxml::PackageKind::Workbook || (probe.isZip() && probe.zipEntries().isEmpty());
}

} // namespace

namespace ooxml {

PackageKind packageKind(DocumentProbe &probe)
{
    if (!probe.isZip())
        return PackageKind::Other;
    const QStringList &entries = probe.zipEntries();
    if (!entries.contains(QStringLiteral("[Content_Types].xml")))
        return PackageKind::Other;
    // The main part's content type: an Override element names it. Far into a large
    // content-types part, the relationship that names the main part decides instead.
    const QByteArray types = probe.zipEntryStart(QStringLiteral("[Content_Types].xml"), 1 << 16);
    for (int at = types.indexOf("<Override"); at >= 0; at = types.indexOf("<Override", at + 1)) {
        const QByteArray type = attributeIn(types, at, "ContentType");
        if (isPresentationType(type))
            return PackageKind::Presentation;
        if (isWorkbookType(type))
            return PackageKind::Workbook;
    }
    const QByteArray rels = probe.zipEntryStart(QStringLiteral("_rels/.rels"), 1 << 16);
    for (int at = rels.indexOf("<Relationship "); at >= 0;
         at = rels.indexOf("<Relationship ", at + 1)) {
        if (!attributeIn(rels, at, "Type").endsWith("/officeDocument"))
            continue;
        QByteArray target = attributeIn(rels, at, "Target");
        if (target.startsWith('/'))
            target = target.mid(1);
        if (target == "ppt/presentation.xml")
            return PackageKind::Presentation;
        if (target == "xl/workbook.xml")
            return PackageKind::Workbook;
    }
    return PackageKind::Other;
}

} // namespace ooxml

const DocumentKind &pptxKind()
{
    static const DocumentKind kind = {
        QStringLiteral("PPTX"),
        {QStringLiteral(".pptx"), QStringLiteral(".pptm"), QStringLiteral(".potx"),
         QStringLiteral(".potm"), QStringLiteral(".ppsx"), QStringLiteral(".ppsm")},
        QStringLiteral("Presentations (*.pptx *.pptm *.potx *.potm *.ppsx *.ppsm *.PPTX *.PPTM "
                       "*.POTX *.POTM *.PPSX *.PPSM)"),
        matchesPresentation,
        documentkinds::readWholeOrMarkdownWithText<convert_pptx_to_utf8, convert_pptx_to_markdown,
                                                   packagemetadata::describeOfficePackage>,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}

const DocumentKind &xlsxKind()
{
    static const DocumentKind kind = {
        QStringLiteral("XLSX"),
        {QStringLiteral(".xlsx"), QStringLiteral(".xlsm"), QStringLiteral(".xltx"),
         QStringLiteral(".xltm")},
        QStringLiteral("Spreadsheets (*.xlsx *.xlsm *.xltx *.xltm *.XLSX *.XLSM *.XLTX *.XLTM)"),
        matchesWorkbook,
        documentkinds::readWholeOrMarkdownWithText<convert_xlsx_to_utf8, convert_xlsx_to_markdown,
                                                   packagemetadata::describeOfficePackage>,
        nullptr,
        1u << unsigned(OutputForm::Markdown),
    };
    return kind;
}
