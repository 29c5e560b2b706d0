// The HTML reader: the charset is settled first (libxml2 is then told to ignore what the
// document says, so it never switches mid-way), the bytes reach libxml2's HTML parser as
// valid UTF-8, and its SAX events build the text directly: no tree is built, and the walk
// keeps a stack of small entries of its own, bounded in depth.
#include "htmltotext.h"

#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QTextCodec>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Sv = std::string_view;

constexpr qint64 kMaxInput = qint64(512) << 20;
// As for DOCX: far above any real text, and well inside what a Qt 5 string can hold.
constexpr int kMaxTextBytes = 1 << 29;
// Browsers stop nesting elements a few hundred deep; deeper ones are read as text of the
// deepest element kept.
constexpr int kMaxDepth = 512;
// How far into the document a meta element or an XML declaration is looked for.
constexpr int kPrescan = 4096;

enum class Kind : unsigned char {
    Inline,
    Block,
    Skip, // never shown, content included
    Head,
    Title,
    Br,
    Pre,
    Table,
    Row,
    Cell,
    UnorderedList,
    OrderedList,
    ListItem,
};

const std::unordered_map<Sv, Kind> &kinds()
{
    static const std::unordered_map<Sv, Kind> table = [] {
        std::unordered_map<Sv, Kind> t;
        for (Sv n :
             {"address",    "article", "aside",    "blockquote", "body",     "center",  "dd",
              "details",    "dialog",  "dir",      "div",        "dl",       "dt",      "fieldset",
              "figcaption", "figure",  "footer",   "form",       "frameset", "h1",      "h2",
              "h3",         "h4",      "h5",       "h6",         "header",   "hgroup",  "hr",
              "html",       "legend",  "main",     "nav",        "p",        "section", "summary",
              "caption",    "option",  "optgroup", "search",     "menu"})
            t.emplace(n, Kind::Block);
        for (Sv n : {"script", "style", "template", "noscript", "iframe", "noembed", "noframes",
                     "datalist", "audio", "video", "canvas", "rp", "object", "applet"})
            t.emplace(n, Kind::Skip);
        for (Sv n : {"pre", "listing", "xmp", "plaintext", "textarea"})
            t.emplace(n, Kind::Pre);
        t.emplace("head", Kind::Head);
        t.emplace("title", Kind::Title);
        t.emplace("br", Kind::Br);
        t.emplace("table", Kind::Table);
        t.emplace("tr", Kind::Row);
        t.emplace("td", Kind::Cell);
        t.emplace("th", Kind::Cell);
        t.emplace("ul", Kind::UnorderedList);
        t.emplace("ol", Kind::OrderedList);
        t.emplace("li", Kind::ListItem);
        return t;
    }();
    return table;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool equalsIgnoringCase(Sv a, Sv b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

// Where `needle` (lower case) starts in `hay` in any letter case, or npos.
size_t findIgnoringCase(Sv hay, Sv needle, size_t from = 0)
{
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
        if (equalsIgnoringCase(hay.substr(i, needle.size()), needle))
            return i;
    return Sv::npos;
}

QString roman(int n, bool upper)
{
    static const struct
    {
        int value;
        const char *digits;
    } table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                 {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                 {5, "v"},    {4, "iv"},   {1, "i"}};
    if (n <= 0 || n >= 4000)
        return QString::number(n);
    QString out;
    for (const auto &r : table)
        while (n >= r.value) {
            out += QLatin1String(r.digits);
            n -= r.value;
        }
    return upper ? out.toUpper() : out;
}

QString alphabetic(int n, bool upper)
{
    if (n <= 0)
        return QString::number(n);
    QString out;
    while (n > 0) {
        --n;
        out.prepend(QChar((upper ? 'A' : 'a') + n % 26));
        n /= 26;
    }
    return out;
}

// A number as the list's type shows it.
QByteArray listNumber(int n, char type)
{
    switch (type) {
    case 'a':
        return alphabetic(n, false).toUtf8();
    case 'A':
        return alphabetic(n, true).toUtf8();
    case 'i':
        return roman(n, false).toUtf8();
    case 'I':
        return roman(n, true).toUtf8();
    default:
        return QByteArray::number(n);
    }
}

std::optional<int> integer(const char *value)
{
    bool ok = false;
    const int n = QByteArray(value).trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

class Walker
{
public:
    explicit Walker(bool withTitle) : m_withTitle(withTitle) { m_stack.reserve(64); }

    bool failed() const { return m_failed; }
    QByteArray take()
    {
        int n = m_out.size();
        while (n > 0 && (m_out.at(n - 1) == '\n' || m_out.at(n - 1) == ' '))
            --n;
        m_out.truncate(n);
        return std::move(m_out);
    }

    void start(const char *name, const char **attributes)
    {
        if (m_overflow > 0 || int(m_stack.size()) >= kMaxDepth) {
            ++m_overflow;
            return;
        }
        const auto found = kinds().find(Sv(name));
        Kind kind = found == kinds().end() ? Kind::Inline : found->second;
        if (kind != Kind::Skip && isHidden(attributes))
            kind = Kind::Skip;
        m_stack.push_back(Open{kind, 0, 'd', false});
        Open &open = m_stack.back();
        switch (kind) {
        case Kind::Skip:
            ++m_skip;
            break;
        case Kind::Head:
            ++m_head;
            break;
        case Kind::Title:
            ++m_title;
            blockBreak();
            break;
        case Kind::Block:
            blockBreak();
            break;
        case Kind::Br:
            if (shown()) {
                if (m_cells > 0) {
                    m_space = true;
                } else {
                    append("\n", 1);
                    m_space = false;
                }
            }
            break;
        case Kind::Pre:
            blockBreak();
            ++m_pre;
            break;
        case Kind::Table:
            blockBreak();
            break;
        case Kind::Row:
            if (m_cells > 0) {
                m_space = true; // a table nested in a cell is flattened into it
            } else {
                endLine();
                m_rowCells = 0;
            }
            break;
        case Kind::Cell:
            if (m_cells > 0) {
                m_space = true;
            } else if (shown()) {
                if (m_rowCells > 0)
                    append("\t", 1);
                ++m_rowCells;
                m_space = false;
                m_labelEnd = -1;
            }
            ++m_cells;
            open.counted = true;
            break;
        case Kind::UnorderedList:
            blockBreak();
            break;
        case Kind::OrderedList:
            blockBreak();
            open.next = 1;
            for (const char **a = attributes; a && a[0]; a += 2) {
                if (!a[1])
                    continue;
                if (std::strcmp(a[0], "start") == 0) {
                    if (const std::optional<int> n = integer(a[1]))
                        open.next = *n;
                } else if (std::strcmp(a[0], "type") == 0 && std::strlen(a[1]) == 1 &&
                           std::strchr("aAiI1", a[1][0])) {
                    open.type = a[1][0];
                }
            }
            break;
        case Kind::ListItem:
            listItem(attributes);
            break;
        case Kind::Inline:
            break;
        }
    }

    void end()
    {
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_stack.empty())
            return;
        const Open open = m_stack.back();
        m_stack.pop_back();
        switch (open.kind) {
        case Kind::Skip:
            --m_skip;
            break;
        case Kind::Head:
            --m_head;
            break;
        case Kind::Title:
            --m_title;
            blockBreak();
            break;
        case Kind::Pre:
            --m_pre;
            blockBreak();
            break;
        case Kind::Block:
        case Kind::Table:
        case Kind::UnorderedList:
        case Kind::OrderedList:
        case Kind::ListItem:
            blockBreak();
            break;
        case Kind::Row:
            if (m_cells > 0)
                m_space = true;
            else
                endLine();
            break;
        case Kind::Cell:
            if (open.counted)
                --m_cells;
            m_space = m_cells > 0;
            break;
        case Kind::Br:
        case Kind::Inline:
            break;
        }
    }

    void text(const char *data, int size)
    {
        if (!shown() || size <= 0)
            return;
        if (m_pre > 0 && m_cells == 0) {
            // As written, line ends made plain.
            m_space = false;
            for (int i = 0; i < size; ++i) {
                const char c = data[i];
                if (c == '\r') {
                    if (i + 1 < size && data[i + 1] == '\n')
                        continue;
                    append("\n", 1);
                } else {
                    append(&c, 1);
                }
            }
            return;
        }
        const char *p = data;
        const char *end = data + size;
        while (p < end) {
            if (isSpace(*p)) {
                ++p;
                m_space = true;
                continue;
            }
            const char *from = p;
            while (p < end && !isSpace(*p))
                ++p;
            if (m_space && lineHasText())
                append(" ", 1);
            m_space = false;
            append(from, int(p - from));
        }
    }

private:
    struct Open
    {
        Kind kind;
        int next;     // an ordered list's next number
        char type;    // an ordered list's numbering: 1, a, A, i, I
        bool counted; // a cell that counts in m_cells
    };

    bool shown() const { return m_skip == 0 && (m_title > 0 ? m_withTitle : m_head == 0); }

    static bool isHidden(const char **attributes)
    {
        for (const char **a = attributes; a && a[0]; a += 2) {
            if (std::strcmp(a[0], "hidden") == 0)
                return true;
            if (std::strcmp(a[0], "style") == 0 && a[1]) {
                QByteArray style(a[1]);
                style = style.toLower();
                style.replace(' ', QByteArray());
                if (style.contains("display:none") || style.contains("visibility:hidden"))
                    return true;
            }
        }
        return false;
    }

    // The line holds something besides a list label.
    bool lineHasText() const
    {
        return !m_out.isEmpty() && !m_out.endsWith('\n') && !m_out.endsWith('\t') &&
               m_out.size() != m_labelEnd;
    }

    void endLine()
    {
        m_space = false;
        if (!m_out.isEmpty() && !m_out.endsWith('\n') && m_out.size() != m_labelEnd)
            append("\n", 1);
    }

    // A block's edge: a new line, or a space inside a table cell.
    void blockBreak()
    {
        if (m_cells > 0)
            m_space = true;
        else
            endLine();
    }

    void listItem(const char **attributes)
    {
        blockBreak();
        QByteArray label = "\xE2\x80\xA2 "; // a bullet, outside an ordered list too
        for (auto it = m_stack.rbegin() + 1; it != m_stack.rend(); ++it) {
            if (it->kind == Kind::UnorderedList)
                break;
            if (it->kind == Kind::OrderedList) {
                for (const char **a = attributes; a && a[0]; a += 2)
                    if (std::strcmp(a[0], "value") == 0 && a[1])
                        if (const std::optional<int> n = integer(a[1]))
                            it->next = *n;
                label = listNumber(it->next, it->type) + ". ";
                if (it->next < 2147483647)
                    ++it->next;
                break;
            }
        }
        if (!shown())
            return;
        if (m_space && lineHasText())
            append(" ", 1);
        m_space = false;
        append(label.constData(), label.size());
        m_labelEnd = m_out.size();
    }

    void append(const char *data, int size)
    {
        if (m_failed)
            return;
        if (m_out.size() > kMaxTextBytes - size) {
            m_failed = true;
            return;
        }
        m_out.append(data, size);
    }

    const bool m_withTitle;
    QByteArray m_out;
    std::vector<Open> m_stack;
    int m_overflow = 0; // elements past the depth bound, still open
    int m_skip = 0;
    int m_head = 0;
    int m_title = 0;
    int m_pre = 0;
    int m_cells = 0;    // open cells, nested tables' included
    int m_rowCells = 0; // cells of the current row of the outermost table
    int m_labelEnd = -1;
    bool m_space = false; // white space seen since the last text
    bool m_failed = false;
};

struct Parse
{
    Walker *walker;
    htmlParserCtxtPtr context;
};

void onStart(void *user, const xmlChar *name, const xmlChar **attributes)
{
    auto *parse = static_cast<Parse *>(user);
    parse->walker->start(reinterpret_cast<const char *>(name),
                         reinterpret_cast<const char **>(attributes));
}

void onEnd(void *user, const xmlChar *)
{
    static_cast<Parse *>(user)->walker->end();
}

void onText(void *user, const xmlChar *data, int size)
{
    auto *parse = static_cast<Parse *>(user);
    parse->walker->text(reinterpret_cast<const char *>(data), size);
    if (parse->walker->failed())
        xmlStopParser(parse->context);
}

// Damaged markup is read as a browser reads it: the parser's complaints are not needed.
void onError(void *, xmlErrorPtr) {}

// The length of the valid UTF-8 at the start of the bytes.
qint64 validUtf8(const unsigned char *p, qint64 size)
{
    qint64 i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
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

// The value of a charset named in a Content-Type value: text/html; charset=...
QByteArray charsetInContentType(const QByteArray &content)
{
    const int at = content.toLower().indexOf("charset");
    if (at < 0)
        return QByteArray();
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
    while (j < content.size() && content[j] != quote && content[j] != ';' &&
           (quote || !isSpace(content[j])))
        ++j;
    return content.mid(i, j - i);
}

// The charset the document declares near its start: a meta element's charset, a meta
// http-equiv Content-Type's content, or the XML declaration's encoding.
QByteArray declaredCharset(Sv head)
{
    size_t i = 0;
    if (head.substr(0, 5) == "<?xml") {
        const size_t close = head.find("?>");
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
        if (comment != Sv::npos && comment < meta) {
            i = comment;
            continue;
        }
        i = meta + 5;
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
            Sv value;
            if (i < head.size() && head[i] == '=') {
                ++i;
                while (i < head.size() && isSpace(head[i]))
                    ++i;
                if (i < head.size() && (head[i] == '"' || head[i] == '\'')) {
                    const char quote = head[i++];
                    const size_t from = i;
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
            if (name.empty())
                break;
            if (equalsIgnoringCase(name, "charset"))
                charset = QByteArray(value.data(), int(value.size()));
            else if (equalsIgnoringCase(name, "content"))
                content = QByteArray(value.data(), int(value.size()));
            else if (equalsIgnoringCase(name, "http-equiv"))
                contentType = equalsIgnoringCase(value, "content-type");
        }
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

// The codec for a charset label, read as browsers read labels; null for a label no
// browser knows (a look-up of an arbitrary name is slow and warns).
QTextCodec *codecForLabel(QByteArray label)
{
    label = label.trimmed().toLower();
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
        for (int n = 1250; n <= 1258; ++n) {
            const QByteArray codec = "windows-" + QByteArray::number(n);
            t.insert(codec, codec);
            t.insert("cp" + QByteArray::number(n), codec);
            t.insert("x-cp" + QByteArray::number(n), codec);
        }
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
        add("GBK", {"gbk", "gb2312", "gb_2312", "gb_2312-80", "x-gbk", "chinese", "csgb2312",
                    "iso-ir-58"});
        add("GB18030", {"gb18030"});
        add("Big5", {"big5", "big5-hkscs", "x-x-big5", "cn-big5", "csbig5"});
        add("EUC-KR", {"euc-kr", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601", "ksc_5601",
                       "windows-949", "korean", "cseuckr"});
        add("macintosh", {"macintosh", "mac", "x-mac-roman", "csmacintosh"});
        add("IBM866", {"ibm866", "cp866", "866", "csibm866"});
        add("windows-874", {"windows-874", "tis-620", "dos-874", "iso-8859-11"});
        return t;
    }();
    const auto found = known.constFind(label);
    return found == known.constEnd() ? nullptr : QTextCodec::codecForName(*found);
}

std::optional<QByteArray> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

void initLibxml()
{
    static const bool done = [] {
        xmlInitParser();
        return true;
    }();
    (void)done;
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

std::optional<QByteArray> convert_html_bytes_to_utf8(const char *data, qint64 size, QString *reason,
                                                     bool withTitle)
{
    if (size > kMaxInput)
        return failWith(reason, QStringLiteral("the HTML document is too large (over 512 MiB)"));
    size = qMax<qint64>(size, 0);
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
        data = converted.constData();
        size = converted.size();
    }

    initLibxml();
    Walker walker(withTitle);
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = onStart;
    sax.endElement = onEnd;
    sax.characters = onText;
    sax.cdataBlock = onText; // the content of script and style (left out by the walker)
    sax.ignorableWhitespace = onText;
    sax.initialized = XML_SAX2_MAGIC;
    sax.serror = onError;

    // libxml2 wants a buffer of at least one byte.
    static const char kEmpty[] = " ";
    const std::unique_ptr<htmlParserCtxt, void (*)(htmlParserCtxtPtr)> context(
        htmlCreateMemoryParserCtxt(size > 0 ? data : kEmpty, size > 0 ? int(size) : 1),
        htmlFreeParserCtxt);
    if (!context)
        return failWith(reason, QStringLiteral("out of memory"));
    Parse parse{&walker, context.get()};
    htmlSAXHandler *own = context->sax;
    *own = sax;
    context->userData = &parse;
    xmlSwitchEncoding(context.get(), XML_CHAR_ENCODING_UTF8);
    htmlCtxtUseOptions(context.get(), HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                          HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC |
                                          HTML_PARSE_NODEFDTD);
    htmlParseDocument(context.get());
    if (context->myDoc) {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    if (walker.failed())
        return failWith(reason, QStringLiteral("the text is too large (over 512 MiB)"));
    return walker.take();
}

std::optional<QByteArray> convert_html_device_to_utf8(QIODevice *device, QString *reason)
{
    if (!device)
        return failWith(reason, QStringLiteral("no document to read"));
    const bool openedHere = !device->isOpen();
    if (openedHere && !device->open(QIODevice::ReadOnly))
        return failWith(reason, device->errorString());
    const QByteArray bytes = device->read(kMaxInput + 1);
    if (openedHere)
        device->close();
    return convert_html_bytes_to_utf8(bytes.constData(), bytes.size(), reason);
}

std::optional<QByteArray> convert_html_to_utf8(const QString &path, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    if (file.size() > kMaxInput)
        return failWith(reason, QStringLiteral("the HTML document is too large (over 512 MiB)"));
    if (file.size() > 0)
        if (const uchar *mapped = file.map(0, file.size()))
            return convert_html_bytes_to_utf8(reinterpret_cast<const char *>(mapped), file.size(),
                                              reason);
    return convert_html_device_to_utf8(&file, reason);
}
