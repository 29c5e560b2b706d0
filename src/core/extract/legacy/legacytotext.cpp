// Each file is copied into a private folder under a fixed name before LibreOffice sees
// it: the user's name reaches no command line (where "-env:..." or "--..." would be taken
// as options), and the lock file LibreOffice may leave stays out of the user's folder.
#include "legacytotext.h"

#include "flatodf.h"
#include "libreoffice.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Larger text would not fit the helper's answer, nor a Qt 5 byte array.
constexpr qint64 maxText = 512 << 20;

struct KindInfo
{
    const char *extension;
    const char *package;
    const char *filter;
    const char *output;
};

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
        return {"doc", "libreoffice-writer-nogui", "txt:Text (encoded):UTF8,LF", "document.txt"};
    }
}

template <typename T> std::optional<T> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

// LibreOffice's text export: a byte-order mark first, a line feed after every paragraph.
std::optional<QByteArray> readText(const QString &path, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith<QByteArray>(reason, file.errorString());
    if (file.size() > maxText)
        return failWith<QByteArray>(
            reason, QStringLiteral("the text is larger than %1 MiB").arg(maxText >> 20));
    QByteArray text = file.readAll();
    if (text.startsWith("\xef\xbb\xbf"))
        text.remove(0, 3);
    int end = text.size();
    while (end > 0 && (text.at(end - 1) == '\n' || text.at(end - 1) == '\r'))
        --end;
    text.truncate(end);
    return text;
}

} // namespace

std::optional<QByteArray> convert_legacy_office_to_utf8(const QString &path,
                                                        const LegacyOfficeOptions &options,
                                                        QString *reason)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        return failWith<QByteArray>(reason, input.errorString());
    if (!looks_like_ole2(input.peek(8)))
        return failWith<QByteArray>(reason,
                                    QStringLiteral("not a Word, Excel or PowerPoint 97–2003 file"));
    LegacyOfficeKind kind = legacy_office_kind_of(&input);
    if (kind == LegacyOfficeKind::Unknown)
        kind = legacy_office_kind_by_name(path);
    if (kind == LegacyOfficeKind::Unknown)
        return failWith<QByteArray>(
            reason, QStringLiteral("a compound file of no kind that is read (not Word, Excel "
                                   "or PowerPoint)"));
    const KindInfo info = infoOf(kind);
    const QString extension = QLatin1String(info.extension);

    const QString program = libreoffice_program(options.program);
    if (program.isEmpty() || !libreoffice_reads(program, kind))
        return failWith<QByteArray>(
            reason, QStringLiteral("needs LibreOffice to read .%1 files: install %2")
                        .arg(extension, QLatin1String(info.package)));

    QTemporaryDir folder;
    if (!folder.isValid())
        return failWith<QByteArray>(reason, QStringLiteral("no temporary folder for LibreOffice"));
    const QString copy = folder.filePath(QStringLiteral("document.") + extension);
    {
        QFile target(copy);
        if (!input.seek(0) || !target.open(QIODevice::WriteOnly))
            return failWith<QByteArray>(reason, QStringLiteral("cannot copy it for LibreOffice"));
        char buffer[1 << 16];
        qint64 n;
        while ((n = input.read(buffer, sizeof buffer)) > 0) {
            if (target.write(buffer, n) != n)
                return failWith<QByteArray>(reason, target.errorString());
        }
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

    if (kind == LegacyOfficeKind::Word)
        return readText(output, reason);
    QFile xml(output);
    if (!xml.open(QIODevice::ReadOnly))
        return failWith<QByteArray>(reason, xml.errorString());
    return kind == LegacyOfficeKind::Excel ? flat_spreadsheet_text(&xml, reason)
                                           : flat_presentation_text(&xml, reason);
}
