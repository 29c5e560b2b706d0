// The public entry points of the RTF reader: reading the bytes from a file or a device,
// and the check of a file's first bytes. The reading itself is in rtfreader.cpp.
#include "rtftotext.h"

#include "outputform.h"
#include "rtfreader.h"
#include "wholefile.h"

#include <QFile>
#include <QIODevice>

#include <cctype>

namespace {

// An input of exactly this many bytes still passes, because the checks refuse only a size above
// it.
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

// White space is skipped only after the byte-order mark, so a mark that follows a space is not
// recognised. A head too short to hold the five bytes gives a shorter mid() and compares unequal.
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
    // The reader writes to a local string, so *reason changes only on failure and the caller may
    // pass null.
    QString why;
    // A negative size is read as an empty document.
    std::optional<QByteArray> text = rtf::readText(data, qMax<qint64>(size, 0), &why);
    if (!text)
        return failWith(reason, why);
    return text;
}

std::optional<QByteArray> convert_rtf_device_to_utf8(QIODevice *device, QString *reason)
{
    // A device over the bound arrives as kMaxInput + 1 bytes, which convert_rtf_bytes_to_utf8 then
    // refuses with the same reason as for a file.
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

namespace {

// The end of the group that opens at data[open] ('{'), past escaped braces; -1 when the
// group does not end within size.
qint64 groupEnd(const char *data, qint64 size, qint64 open)
{
    // The brace at open itself raises depth to 1, so open must point at a '{'. A backslash skips
    // the byte after it: in {a{b}\}c} the brace at 4 brings depth back to 1, the one at 6 is
    // escaped, and 8 is returned.
    int depth = 0;
    for (qint64 i = open; i < size; ++i) {
        const char c = data[i];
        if (c == '\\')
            ++i;
        else if (c == '{')
            ++depth;
        else if (c == '}' && --depth == 0)
            return i;
    }
    return -1;
}

// The value of a control word inside a date group (\yr2024\mo3...), or -1.
int dateField(const QByteArray &group, const char *word)
{
    const QByteArray key = QByteArray("\\") + word;
    int at = group.indexOf(key);
    while (at >= 0) {
        // The word must be followed directly by a digit; otherwise it is only the start of a
        // longer word, and the search goes on behind it. A number too large for an int comes back
        // as 0 from toInt().
        const int from = at + key.size();
        int to = from;
        while (to < group.size() && group.at(to) >= '0' && group.at(to) <= '9')
            ++to;
        if (to > from)
            return group.mid(from, to - from).toInt();
        at = group.indexOf(key, from);
    }
    return -1;
}

} // namespace

void describe_rtf(const QString &path, DocumentMetadata *metadata)
{
    // The information group stands in the header, before the text: after the font, colour
    // and style tables, which are seldom more than a few hundred kilobytes.
    constexpr qint64 kHeaderBytes = 4 << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // An information group that does not close within these bytes counts as absent: groupEnd gives
    // -1 and metadata stays untouched.
    const QByteArray head = file.read(kHeaderBytes);
    const int info = head.indexOf("{\\info");
    if (info < 0)
        return;
    const qint64 end = groupEnd(head.constData(), head.size(), info);
    if (end < 0)
        return;
    // Each entry's text is read by the reader itself, in the document's code page.
    int cp = dateField(head.left(info), "ansicpg");
    // dateField serves here as a plain number finder on the text before the group; a missing or
    // zero code page falls back to 1252. The closing space ends the control word, so that a title
    // beginning with a digit is not read as part of the number.
    const QByteArray prefix =
        "{\\rtf1\\ansi\\ansicpg" + QByteArray::number(cp > 0 ? cp : 1252) + ' ';
    // Wraps one entry as a small document of its own. A failed read gives an empty string, so one
    // bad entry does not stop the others.
    const auto textOf = [&](const QByteArray &group) {
        const QByteArray rtf = prefix + group + '}';
        const std::optional<QByteArray> text = rtf::readText(rtf.constData(), rtf.size(), nullptr);
        return text ? QString::fromUtf8(*text) : QString();
    };
    static const struct
    {
        const char *word;
        const char *key;
    } texts[] = {{"title", "title"},
                 {"author", "author"},
                 {"subject", "subject"},
                 {"keywords", "keywords"},
                 {"doccomm", "description"},
                 {"company", "company"},
                 {"operator", "lastModifiedBy"}};
    // Starts behind the group's own brace, so that the groups found are its direct children.
    for (qint64 i = info + 1; i < end; ++i) {
        if (head.at(int(i)) != '{')
            continue;
        const qint64 close = groupEnd(head.constData(), end, i);
        if (close < 0)
            break;
        QByteArray group = head.mid(int(i) + 1, int(close - i - 1));
        // The mark for an optional destination goes first, so that {\*\company X} is named like
        // {\company X}.
        if (group.startsWith("\\*"))
            group.remove(0, 2);
        // Moves past the child before any of the continues below, or groups nested in it would be
        // taken for entries.
        i = close;
        if (!group.startsWith('\\'))
            continue;
        int word = 1;
        while (word < group.size() && std::isalpha(uchar(group.at(word))))
            ++word;
        const QByteArray name = group.mid(1, word - 1);
        // One space after the control word belongs to the word, not to the text: "\title My file"
        // gives the name title and the text "My file".
        const QByteArray rest =
            group.mid(word).startsWith(' ') ? group.mid(word + 1) : group.mid(word);
        if (name == "creatim" || name == "revtim") {
            const int y = dateField(group, "yr");
            const int mo = dateField(group, "mo");
            const int d = dateField(group, "dy");
            // A date needs year, month and day; a missing hour or minute comes back as -1 and is
            // raised to 0. So \yr2024\mo3\dy5\hr9 becomes 2024-03-05T09:00:00.
            if (y <= 0 || mo <= 0 || d <= 0)
                continue;
            const QString date =
                QStringLiteral("%1-%2-%3T%4:%5:00")
                    .arg(y, 4, 10, QLatin1Char('0'))
                    .arg(mo, 2, 10, QLatin1Char('0'))
                    .arg(d, 2, 10, QLatin1Char('0'))
                    .arg(qMax(0, dateField(group, "hr")), 2, 10, QLatin1Char('0'))
                    .arg(qMax(0, dateField(group, "min")), 2, 10, QLatin1Char('0'));
            documentmetadata::add(metadata,
                                  name == "creatim" ? QStringLiteral("created")
                                                    : QStringLiteral("modified"),
                                  documentmetadata::isoDate(date));
            continue;
        }
        // An entry whose name is not in the table is passed over.
        for (const auto &t : texts)
            if (name == t.word)
                documentmetadata::add(metadata, QLatin1String(t.key), textOf(rest));
    }
}
