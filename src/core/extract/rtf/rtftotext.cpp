// The public entry points of the RTF reader: reading the bytes from a file or a device,
// and the check of a file's first bytes. The reading itself is in rtfreader.cpp.
#include "rtftotext.h"

#include "rtfreader.h"
#include "wholefile.h"

#include <QIODevice>

namespace {

constexpr qint64 kMaxInput = qint64(1) << 30;

std::optional<QByteArray> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

QString tooLarge()
{
    return QStringLiteral("the RTF document is too large (over 1 GiB)");
}

} // namespace

bool looks_like_rtf(const QByteArray &head)
{
    int i = 0;
    if (head.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < head.size() &&
           (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        ++i;
    return head.mid(i, 5) == "{\\rtf";
}

std::optional<QByteArray> convert_rtf_bytes_to_utf8(const char *data, qint64 size, QString *reason)
{
    if (size > kMaxInput)
        return failWith(reason, tooLarge());
    QString why;
    std::optional<QByteArray> text = rtf::readText(data, qMax<qint64>(size, 0), &why);
    if (!text)
        return failWith(reason, why);
    return text;
}

std::optional<QByteArray> convert_rtf_device_to_utf8(QIODevice *device, QString *reason)
{
    return wholefile::read(device, kMaxInput, convert_rtf_bytes_to_utf8, reason);
}

std::optional<QByteArray> convert_rtf_to_utf8(const QString &path, QString *reason)
{
    return wholefile::read(path, kMaxInput, tooLarge(), convert_rtf_bytes_to_utf8, reason);
}

std::optional<QByteArray> convert_rtf_bytes_to_markdown(const char *data, qint64 size,
                                                        QString *reason)
{
    if (size > kMaxInput)
        return failWith(reason, tooLarge());
    QString why;
    std::optional<QByteArray> markdown = rtf::readMarkdown(data, qMax<qint64>(size, 0), &why);
    if (!markdown)
        return failWith(reason, why);
    return markdown;
}

std::optional<QByteArray> convert_rtf_to_markdown(const QString &path, QString *reason)
{
    return wholefile::read(path, kMaxInput, tooLarge(), convert_rtf_bytes_to_markdown, reason);
}
