// The public entry points of the HTML reader: the charset is settled first (libxml2 is
// then told to ignore what the document says, so it never switches mid-way), and the
// bytes reach the text builder in htmlwalker.cpp as valid UTF-8.
#include "htmltotext.h"

#include "htmlcharset.h"
#include "htmlelements.h"
#include "htmlwalker.h"
#include "wholefile.h"

#include <QIODevice>
#include <QTextCodec>

#include <string_view>

using html::codecForLabel;
using html::declaredCharset;
using html::equalsIgnoringCase;
using html::isSpace;
using html::validUtf8;

namespace {

using Sv = std::string_view;

constexpr qint64 kMaxInput = qint64(512) << 20;
// How far into the document a meta element or an XML declaration is looked for.
constexpr int kPrescan = 4096;

std::optional<QByteArray> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

QString tooLarge()
{
    return QStringLiteral("the HTML document is too large (over 512 MiB)");
}

std::optional<QByteArray> bytesToUtf8(const char *data, qint64 size, QString *reason)
{
    return convert_html_bytes_to_utf8(data, size, reason);
}

} // namespace

bool looks_like_html(const QByteArray &head)
{
    Sv s(head.constData(), size_t(head.size()));
    if (s.substr(0, 3) == "\xEF\xBB\xBF")
        s.remove_prefix(3);
    for (;;) {
        while (!s.empty() && isSpace(s.front()))
            s.remove_prefix(1);
        if (s.substr(0, 4) == "<!--") {
            const size_t close = s.find("-->", 4);
            if (close == Sv::npos)
                return false;
            s.remove_prefix(close + 3);
            continue;
        }
        if (s.substr(0, 5) == "<?xml") {
            const size_t close = s.find("?>");
            if (close == Sv::npos)
                return false;
            s.remove_prefix(close + 2);
            continue;
        }
        break;
    }
    auto startsWith = [&s](Sv prefix) {
        return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
    };
    if (startsWith("<!doctype")) {
        Sv rest = s.substr(9);
        while (!rest.empty() && isSpace(rest.front()))
            rest.remove_prefix(1);
        return rest.size() >= 4 && equalsIgnoringCase(rest.substr(0, 4), "html");
    }
    return startsWith("<html") && s.size() > 5 && (isSpace(s[5]) || s[5] == '>');
}

namespace html {

void settleCharset(const char **dataIn, qint64 *sizeIn, QByteArray *convertedOut)
{
    const char *data = *dataIn;
    qint64 size = *sizeIn;

    QTextCodec *codec = nullptr;
    bool declaredUtf8 = false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        data += 3;
        size -= 3;
        declaredUtf8 = true;
    } else if (size >= 2 &&
               ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        // The decoder reads and drops the mark itself.
        codec = QTextCodec::codecForName(bytes[0] == 0xFF ? "UTF-16LE" : "UTF-16BE");
        data += 2;
        size -= 2;
    } else {
        const QByteArray label = declaredCharset(Sv(data, size_t(qMin<qint64>(size, kPrescan))));
        if (!label.isEmpty())
            codec = codecForLabel(label);
        if (codec && codec->mibEnum() == 106) { // UTF-8
            codec = nullptr;
            declaredUtf8 = true;
        }
    }
    // The parser gets valid UTF-8 only: it would switch to Latin-1 on a stray byte.
    QByteArray converted;
    if (codec) {
        converted = codec->toUnicode(data, int(size)).toUtf8();
    } else if (validUtf8(reinterpret_cast<const unsigned char *>(data), size) < size) {
        // Declared UTF-8 keeps its stray bytes as replacement characters; undeclared bytes
        // that are not UTF-8 are older than it.
        converted = QTextCodec::codecForName(declaredUtf8 ? "UTF-8" : "windows-1252")
                        ->toUnicode(data, int(size))
                        .toUtf8();
    }
    if (!converted.isNull()) {
        *convertedOut = converted;
        data = convertedOut->constData();
        size = convertedOut->size();
    }
    *dataIn = data;
    *sizeIn = size;
}

} // namespace html

std::optional<QByteArray> convert_html_bytes_to_utf8(const char *data, qint64 size, QString *reason,
                                                     bool withTitle)
{
    if (size > kMaxInput)
        return failWith(reason, tooLarge());
    size = qMax<qint64>(size, 0);
    QByteArray converted;
    html::settleCharset(&data, &size, &converted);
    return html::textOfUtf8(data, size, withTitle, reason);
}

std::optional<QByteArray> convert_html_device_to_utf8(QIODevice *device, QString *reason)
{
    return wholefile::read(device, kMaxInput, bytesToUtf8, reason);
}

std::optional<QByteArray> convert_html_to_utf8(const QString &path, QString *reason)
{
    return wholefile::read(path, kMaxInput, tooLarge(), bytesToUtf8, reason);
}
