// Charset detection for the HTML reader, done before the parser sees a byte.
#include "htmlcharset.h"

#include "htmlelements.h"

#include <QHash>
#include <QTextCodec>

namespace html {

using Sv = std::string_view;

namespace {

// Where `needle` (lower case) starts in `hay` in any letter case, or npos.
size_t findIgnoringCase(Sv hay, Sv needle, size_t from = 0)
{
    // Written as a sum, since hay.size() - needle.size() would wrap round for a needle longer than
    // hay.
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (equalsIgnoringCase(hay.substr(i, needle.size()), needle))
            return i;
    return Sv::npos;
}

// The value of a charset named in a Content-Type value: text/html; charset=...
QByteArray charsetInContentType(const QByteArray &content)
{
    // Lowering the case keeps the length, so the position also holds in content, from which the
    // value is cut with its own letter case.
    const int at = content.toLower().indexOf("charset");
    if (at < 0)
        return QByteArray();
    // 7 is the length of "charset". Only the first occurrence is tried: without an equals sign
    // after it the result is empty.
    int i = at + 7;
    while (i < content.size() && isSpace(content[i]))
        ++i;
    if (i >= content.size() || content[i] != '=')
        return QByteArray();
    ++i;
    while (i < content.size() && isSpace(content[i]))
        ++i;
    char quote = 0;
    if (i < content.size() && (content[i] == '"' || content[i] == '\''))
        quote = content[i++];
    int j = i;
    // A quoted value may hold white space and an unquoted one ends at it; a semicolon ends both.
    while (j < content.size() && content[j] != quote && content[j] != ';' &&
           (quote || !isSpace(content[j])))
        ++j;
    return content.mid(i, j - i);
}

} // namespace

// Returns the length of the valid beginning, which equals size when all of it is valid; otherwise
// it is the index where the first bad or incomplete character starts.
qint64 validUtf8(const unsigned char *p, qint64 size)
{
    qint64 i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // n is the number of continuation bytes, min the smallest code point that needs this
        // length. C0 AF decodes to 0x2F, below 0x80, and is refused as overlong.
        int n;
        unsigned min;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            min = 0x80;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            min = 0x800;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            min = 0x10000;
            cp = c & 0x07;
        } else {
            return i;
        }
        // i + n is the character's last byte. One cut off by the end of the data counts as
        // invalid, so a caller passing a piece of a text gets the start of the cut character.
        if (i + n >= size)
            return i;
        for (int k = 1; k <= n; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += n + 1;
    }
    return i;
}

// Looks for an XML declaration's encoding first, then goes through the meta tags in order until
// one names a charset. The label is returned as written, for codecForLabel() to resolve; empty
// means none was found.
QByteArray declaredCharset(Sv head)
{
    size_t i = 0;
    if (head.substr(0, 5) == "<?xml") {
        const size_t close = head.find("?>");
        // With no "?>" in head, close is npos and the whole of head is searched.
        const Sv decl = head.substr(0, close);
        const size_t at = decl.find("encoding");
        if (at != Sv::npos) {
            size_t q = decl.find_first_of("\"'", at);
            if (q != Sv::npos) {
                const size_t e = decl.find(decl[q], q + 1);
                if (e != Sv::npos)
                    return QByteArray(decl.data() + q + 1, int(e - q - 1));
            }
        }
    }
    while (i < head.size()) {
        // A meta tag inside a comment must not count. A comment that does not close within head
        // ends the search.
        if (head.compare(i, 4, "<!--") == 0) {
            const size_t close = head.find("-->", i + 4);
            if (close == Sv::npos)
                return QByteArray();
            i = close + 3;
            continue;
        }
        const size_t meta = findIgnoringCase(head, "<meta", i);
        const size_t comment = head.find("<!--", i);
        if (meta == Sv::npos)
            return QByteArray();
        // A comment starts before the next meta tag: go there and let the top of the loop step
        // over it.
        if (comment != Sv::npos && comment < meta) {
            i = comment;
            continue;
        }
        i = meta + 5;
        // Keeps "<metadata>" from being taken for a meta tag.
        if (i >= head.size() || !(isSpace(head[i]) || head[i] == '/'))
            continue;
        // The attributes, up to the end of the tag.
        QByteArray charset;
        QByteArray content;
        bool contentType = false;
        while (i < head.size() && head[i] != '>') {
            while (i < head.size() && (isSpace(head[i]) || head[i] == '/'))
                ++i;
            const size_t nameFrom = i;
            while (i < head.size() && !isSpace(head[i]) && head[i] != '=' && head[i] != '>' &&
                   head[i] != '/')
                ++i;
            const Sv name = head.substr(nameFrom, i - nameFrom);
            while (i < head.size() && isSpace(head[i]))
                ++i;
            // Stays empty for an attribute without an equals sign.
            Sv value;
            if (i < head.size() && head[i] == '=') {
                ++i;
                while (i < head.size() && isSpace(head[i]))
                    ++i;
                if (i < head.size() && (head[i] == '"' || head[i] == '\'')) {
                    const char quote = head[i++];
                    const size_t from = i;
                    // Inside quotes a ">" belongs to the value; an unclosed quote runs to the end
                    // of head.
                    while (i < head.size() && head[i] != quote)
                        ++i;
                    value = head.substr(from, i - from);
                    if (i < head.size())
                        ++i;
                } else {
                    const size_t from = i;
                    while (i < head.size() && !isSpace(head[i]) && head[i] != '>')
                        ++i;
                    value = head.substr(from, i - from);
                }
            }
            // No name is left before the closing ">" or at a stray equals sign; the search goes on
            // after this tag's read part.
            if (name.empty())
                break;
            // Only collected here, since http-equiv may stand after content; what they mean
            // together is settled once the tag is read.
            if (equalsIgnoringCase(name, "charset"))
                charset = QByteArray(value.data(), int(value.size()));
            else if (equalsIgnoringCase(name, "content"))
                content = QByteArray(value.data(), int(value.size()));
            else if (equalsIgnoringCase(name, "http-equiv"))
                contentType = equalsIgnoringCase(value, "content-type");
        }
        // A charset attribute goes before content, which counts only beside
        // http-equiv="content-type". A description that mentions "charset=" is thus ignored.
        if (!charset.isEmpty())
            return charset.trimmed();
        if (contentType) {
            const QByteArray fromContent = charsetInContentType(content);
            if (!fromContent.isEmpty())
                return fromContent;
        }
    }
    return QByteArray();
}

QTextCodec *codecForLabel(QByteArray label)
{
    label = label.trimmed().toLower();
    // Built once, on the first call. The label was lowered above, so labels added here must be in
    // lower case to be found.
    static const QHash<QByteArray, QByteArray> known = [] {
        QHash<QByteArray, QByteArray> t;
        auto add = [&t](const char *codec, std::initializer_list<const char *> labels) {
            for (const char *l : labels)
                t.insert(l, codec);
        };
        // A document whose bytes are read as ASCII cannot be in UTF-16.
        add("UTF-8", {"utf-8", "utf8", "unicode-1-1-utf-8", "utf-16", "utf-16le", "utf-16be"});
        // These stand for Windows-1252 in every browser.
        add("windows-1252", {"windows-1252", "cp1252", "x-cp1252", "iso-8859-1", "iso8859-1",
                             "iso_8859-1", "latin1", "l1", "us-ascii", "ascii", "ansi_x3.4-1968"});
        // 1252 comes round again here, with the same codec as above.
        for (int n = 1250; n <= 1258; ++n) {
            const QByteArray codec = "windows-" + QByteArray::number(n);
            t.insert(codec, codec);
            t.insert("cp" + QByteArray::number(n), codec);
            t.insert("x-cp" + QByteArray::number(n), codec);
        }
        // Starts at 2 because ISO-8859-1 is read as windows-1252 above; there is no part 12.
        for (int n = 2; n <= 16; ++n) {
            if (n == 12)
                continue;
            const QByteArray codec = "ISO-8859-" + QByteArray::number(n);
            for (const char *prefix : {"iso-8859-", "iso8859-", "iso_8859-"})
                t.insert(prefix + QByteArray::number(n), codec);
        }
        add("KOI8-R", {"koi8-r", "koi8_r", "koi", "koi8", "cskoi8r"});
        add("KOI8-U", {"koi8-u", "koi8-ru"});
        add("Shift_JIS", {"shift_jis", "shift-jis", "sjis", "ms_kanji", "windows-31j", "x-sjis",
                          "csshiftjis", "ms932"});
        add("EUC-JP", {"euc-jp", "x-euc-jp", "cseucpkdfmtjapanese"});
        add("ISO-2022-JP", {"iso-2022-jp", "csiso2022jp"});
        // GBK extends GB2312, so text under the older label reads the same.
        add("GBK", {"gbk", "gb2312", "gb_2312", "gb_2312-80", "x-gbk", "chinese", "csgb2312",
                    "iso-ir-58"});
        add("GB18030", {"gb18030"});
        add("Big5", {"big5", "big5-hkscs", "x-x-big5", "cn-big5", "csbig5"});
        add("EUC-KR", {"euc-kr", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601", "ksc_5601",
                       "windows-949", "korean", "cseuckr"});
        add("macintosh", {"macintosh", "mac", "x-mac-roman", "csmacintosh"});
        add("IBM866", {"ibm866", "cp866", "866", "csibm866"});
        // Must follow the ISO loop: insert() replaces, so "iso-8859-11" moves from its ISO codec
        // to windows-874.
        add("windows-874", {"windows-874", "tis-620", "dos-874", "iso-8859-11"});
        return t;
    }();
    const auto found = known.constFind(label);
    // Null means an unknown label or a codec that Qt does not have, so the caller must check.
    return found == known.constEnd() ? nullptr : QTextCodec::codecForName(*found);
}

} // namespace html
