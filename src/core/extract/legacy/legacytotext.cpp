// Each file is copied into a private folder under a fixed name before LibreOffice sees
// it: the user's name reaches no command line (where "-env:..." or "--..." would be taken
// as options), and the lock file LibreOffice may leave stays out of the user's folder.
#include "legacytotext.h"

#include "flatodf.h"
#include "libreoffice.h"
#include "odf/odftotext.h"
#include "packagemetadata.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

struct KindInfo
{
    const char *extension;
    const char *package;
    const char *filter;
    // The name LibreOffice gives its result: the copy's base name with the extension that starts
    // the filter, so document.xls becomes document.fods.
    const char *output;
};

// The default branch stands for Word: an unknown kind is turned away before this is called.
KindInfo infoOf(LegacyOfficeKind kind)
{
    switch (kind) {
    case LegacyOfficeKind::Excel:
        return {"xls", "libreoffice-calc-nogui", "fods:OpenDocument Spreadsheet Flat XML",
                "document.fods"};
    case LegacyOfficeKind::PowerPoint:
        return {"ppt", "libreoffice-impress-nogui", "fodp:OpenDocument Presentation Flat XML",
                "document.fodp"};
    default:
        // Flat OpenDocument, read by the OpenDocument reader: LibreOffice's own text export
        // puts a table's cells one per line and numbers nested lists wrongly.
        return {"doc", "libreoffice-writer-nogui", "fodt:OpenDocument Text Flat XML",
                "document.fodt"};
    }
}

template <typename T> std::optional<T> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> convert_legacy_office_to_utf8(const QString &path,
                                                        const LegacyOfficeOptions &options,
                                                        QString *reason)
{
    return convert_legacy_office(path, options, LegacyOfficeRead(), reason);
}

std::optional<QByteArray> convert_legacy_office(const QString &path,
                                                const LegacyOfficeOptions &options,
                                                const LegacyOfficeRead &read, QString *reason)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return failWith<QByteArray>(reason, input.errorString());
    if (!looks_like_ole2(input.peek(8)))
        return failWith<QByteArray>(reason,
                                    QStringLiteral("not a Word, Excel or PowerPoint 97–2003 file"));
    LegacyOfficeKind kind = legacy_office_kind_of(&input);
    // The content decides before the name: a workbook named report.doc is taken as Excel when its
    // streams say so, and the copy is then called document.xls.
    if (kind == LegacyOfficeKind::Unknown)
        kind = legacy_office_kind_by_name(path);
    if (kind == LegacyOfficeKind::Unknown)
        return failWith<QByteArray>(
            reason, QStringLiteral("a compound file of no kind that is read (not Word, Excel "
                                   "or PowerPoint)"));
    const KindInfo info = infoOf(kind);
    const QString extension = QLatin1String(info.extension);

    const QString program = libreoffice_program(options.program);
    // Asked before anything is copied, so a missing LibreOffice, or a missing part of it, costs no
    // disk work and gives a reason that names the package to install.
    if (program.isEmpty() || !libreoffice_reads(program, kind))
        return failWith<QByteArray>(
            reason, QStringLiteral("needs LibreOffice to read .%1 files: install %2")
                        .arg(extension, QLatin1String(info.package)));

    // Holds both the copy and the result and is deleted with them when this function returns, on
    // every path, so the result must be read to its end here.
    QTemporaryDir folder;
    if (!folder.isValid())
        return failWith<QByteArray>(reason, QStringLiteral("no temporary folder for LibreOffice"));
    const QString copy = folder.filePath(QStringLiteral("document.") + extension);
    {
        // The braces close the copy, which writes out what is still buffered, before LibreOffice
        // opens it.
        QFile target(copy);
        // Finding the kind may have moved the position, so the copying goes back to the start.
        if (!input.seek(0) || !target.open(QIODevice::WriteOnly))
            return failWith<QByteArray>(reason, QStringLiteral("cannot copy it for LibreOffice"));
        char buffer[1 << 16];
        qint64 n;
        while ((n = input.read(buffer, sizeof buffer)) > 0) {
            if (target.write(buffer, n) != n)
                return failWith<QByteArray>(reason, target.errorString());
        }
        // read() gives 0 at the end and -1 on an error, and both leave the loop: without this test
        // a half-copied file would go on to LibreOffice.
        if (n < 0)
            return failWith<QByteArray>(reason, input.errorString());
    }
    input.close();

    const QString outputFolder = folder.filePath(QStringLiteral("out"));
    const QString output = outputFolder + QLatin1Char('/') + QLatin1String(info.output);
    QString why;
    if (!run_libreoffice(program, copy, QLatin1String(info.filter), outputFolder, options.timeoutMs,
                         options.keepRunning, output, &why))
        return failWith<QByteArray>(reason, why);

    // Stands ahead of the returns below so that all three kinds get it, in Markdown and in plain
    // text; entries are added to what the caller's list already holds.
    if (read.metadata) {
        DocumentMetadata found;
        packagemetadata::describeOpenDocument(output, &found);
        // The flat file's generator is the LibreOffice that wrote it, not the document's.
        for (const auto &entry : qAsConst(found))
            if (entry.first != QLatin1String("creator"))
                read.metadata->append(entry);
    }
    // Tested before the kind: for Markdown the OpenDocument reader takes all three flat files,
    // while the plain text of workbooks and presentations comes from flatodf.h.
    if (read.markdown)
        return convert_odf_to_markdown(output, reason, read.plainText, read.plainTextLimit);
    if (kind == LegacyOfficeKind::Word)
        return convert_odf_to_utf8(output, reason);
    QFile xml(output);
    if (!xml.open(QIODevice::ReadOnly))
        return failWith<QByteArray>(reason, xml.errorString());
    // Word has returned above, so what is not Excel here is PowerPoint. The file stays open
    // throughout, as the walk reads from it piece by piece.
    return kind == LegacyOfficeKind::Excel ? flat_spreadsheet_text(&xml, reason)
                                           : flat_presentation_text(&xml, reason);
}
