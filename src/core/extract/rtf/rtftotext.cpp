// The RTF reader: one pass over the bytes with an explicit stack of group states (never
// recursion, so hostile nesting cannot overflow the call stack). Destinations that hold no
// text are skipped by counting braces only, so nesting inside them costs nothing. Bytes
// above ASCII go through the code page of the current font (or the document's), Unicode
// escapes are written as they are, and the text is built as UTF-8 from the start.
#include "rtftotext.h"

#include <QFile>
#include <QIODevice>
#include <QTextCodec>

#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Sv = std::string_view;

// Real documents nest a few dozen groups; the state of each costs a few bytes, so the bound
// only stops hostile input from taking memory without end.
constexpr int kMaxDepth = 1000;
constexpr qint64 kMaxInput = qint64(1) << 30;
// As for DOCX: far above any real text, and well inside what a Qt 5 string can hold.
constexpr int kMaxTextBytes = 1 << 29;
// A font table of more entries than this is hostile; later entries are read as the default.
constexpr size_t kMaxFonts = 4096;
constexpr int kMaxWordLength = 32;

enum class Dest : unsigned char {
    Body, // text to the main output
    FontTable,
    Note,     // a footnote or endnote: after the body
    Footer,   // after the notes
    ListText, // a list label as the writer rendered it: its tab is a space
    Header,   // in place; ends its own paragraph
};

struct State
{
    Dest dest = Dest::Body;
    bool hidden = false;  // \v or \deleted: not shown
    bool inTable = false; // \intbl: paragraphs of a cell are joined by spaces
    short uc = 1;         // bytes of fallback text after each \u
    int codepage = 1252;
};

enum class Kw : unsigned char {
    Skip, // a destination without text
    FontTable,
    Note,
    Header,
    Footer,
    ListText,
    Walk, // a destination whose text is kept even when marked \*
    Par,
    Sect, // \sect, \page: end the line when it holds something
    Line,
    Tab,
    Cell,
    Row,
    NestCell,
    NestRow,
    Char, // a named character: its code point in `value`
    NoteMark,
    U,
    Uc,
    Bin,
    AnsiCpg,
    Ansi,
    Mac,
    Pc,
    Pca,
    Font,
    FontCharset,
    FontCpg,
    DefaultFont,
    Plain,
    Pard,
    InTable,
    Itap,
    Hidden,
    Deleted,
};

struct Keyword
{
    Kw kind;
    char32_t value = 0;
};

const std::unordered_map<Sv, Keyword> &keywords()
{
    static const std::unordered_map<Sv, Keyword> table = [] {
        std::unordered_map<Sv, Keyword> t;
        for (Sv w : {"colortbl",
                     "stylesheet",
                     "info",
                     "pict",
                     "objdata",
                     "objclass",
                     "objname",
                     "fldinst",
                     "annotation",
                     "atnid",
                     "atnauthor",
                     "atndate",
                     "atnref",
                     "atnicn",
                     "atntime",
                     "atrfstart",
                     "atrfend",
                     "bkmkstart",
                     "bkmkend",
                     "xe",
                     "tc",
                     "tcn",
                     "txe",
                     "rxe",
                     "themedata",
                     "colorschememapping",
                     "latentstyles",
                     "datastore",
                     "xmlnstbl",
                     "listtable",
                     "listoverridetable",
                     "rsidtbl",
                     "generator",
                     "filetbl",
                     "revtbl",
                     "userprops",
                     "docvar",
                     "sp",
                     "shprslt",
                     "nonshppict",
                     "pgdsctbl",
                     "template",
                     "ftnsep",
                     "ftnsepc",
                     "ftncn",
                     "aftnsep",
                     "aftnsepc",
                     "aftncn",
                     "falt",
                     "panose",
                     "fontemb",
                     "fontfile",
                     "pn",
                     "pntxta",
                     "pntxtb",
                     "protusertbl",
                     "listpicture",
                     "blipuid",
                     "picprop",
                     "datafield",
                     "formfield",
                     "hlinkbase",
                     "mmathPr",
                     "wgrffmtfilter",
                     "ud",
                     "author",
                     "operator",
                     "title",
                     "subject",
                     "keywords",
                     "comment",
                     "doccomm",
                     "company",
                     "creatim",
                     "revtim",
                     "printim",
                     "buptim"})
            t.emplace(w, Keyword{Kw::Skip});
        t.emplace("fonttbl", Keyword{Kw::FontTable});
        t.emplace("footnote", Keyword{Kw::Note});
        for (Sv w : {"header", "headerl", "headerr", "headerf"})
            t.emplace(w, Keyword{Kw::Header});
        for (Sv w : {"footer", "footerl", "footerr", "footerf"})
            t.emplace(w, Keyword{Kw::Footer});
        t.emplace("listtext", Keyword{Kw::ListText});
        t.emplace("pntext", Keyword{Kw::ListText});
        // A shape's text box lives inside its instructions, which are marked \*.
        t.emplace("shpinst", Keyword{Kw::Walk});
        t.emplace("shptxt", Keyword{Kw::Walk});
        t.emplace("par", Keyword{Kw::Par});
        t.emplace("sect", Keyword{Kw::Sect});
        t.emplace("page", Keyword{Kw::Sect});
        t.emplace("line", Keyword{Kw::Line});
        t.emplace("tab", Keyword{Kw::Tab});
        t.emplace("cell", Keyword{Kw::Cell});
        t.emplace("row", Keyword{Kw::Row});
        t.emplace("nestcell", Keyword{Kw::NestCell});
        t.emplace("nestrow", Keyword{Kw::NestRow});
        const std::pair<Sv, char32_t> chars[] = {
            {"emdash", 0x2014},    {"endash", 0x2013},    {"emspace", 0x2003}, {"enspace", 0x2002},
            {"qmspace", 0x2005},   {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
            {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C},
            {"ltrmark", 0x200E},   {"rtlmark", 0x200F},   {"zwbo", 0x200B},
        };
        for (const auto &c : chars)
            t.emplace(c.first, Keyword{Kw::Char, c.second});
        t.emplace("chftn", Keyword{Kw::NoteMark});
        t.emplace("u", Keyword{Kw::U});
        t.emplace("uc", Keyword{Kw::Uc});
        t.emplace("bin", Keyword{Kw::Bin});
        t.emplace("ansicpg", Keyword{Kw::AnsiCpg});
        t.emplace("ansi", Keyword{Kw::Ansi});
        t.emplace("mac", Keyword{Kw::Mac});
        t.emplace("pc", Keyword{Kw::Pc});
        t.emplace("pca", Keyword{Kw::Pca});
        t.emplace("f", Keyword{Kw::Font});
        t.emplace("fcharset", Keyword{Kw::FontCharset});
        t.emplace("cpg", Keyword{Kw::FontCpg});
        t.emplace("deff", Keyword{Kw::DefaultFont});
        t.emplace("plain", Keyword{Kw::Plain});
        t.emplace("pard", Keyword{Kw::Pard});
        t.emplace("intbl", Keyword{Kw::InTable});
        t.emplace("itap", Keyword{Kw::Itap});
        t.emplace("v", Keyword{Kw::Hidden});
        t.emplace("deleted", Keyword{Kw::Deleted});
        return t;
    }();
    return table;
}

// The Windows code page a font's character set stands for; 0 for the document's own.
int codepageOfCharset(int charset)
{
    switch (charset) {
    case 2:
        return 42; // Symbol: see decodeSymbol
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

// The code pages RTF writers use; any other number is read as Windows-1252 rather than
// looked up (a lookup that fails is slow and warns).
QTextCodec *codecFor(int codepage)
{
    switch (codepage) {
    case 10000:
        return QTextCodec::codecForName("macintosh");
    case 65001:
        return QTextCodec::codecForName("UTF-8");
    case 932:
        return QTextCodec::codecForName("Shift_JIS");
    case 936:
        return QTextCodec::codecForName("GBK");
    case 949:
        return QTextCodec::codecForName("windows-949");
    case 950:
        return QTextCodec::codecForName("Big5");
    case 874:
        return QTextCodec::codecForName("windows-874");
    case 20866:
        return QTextCodec::codecForName("KOI8-R");
    case 437:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
        return QTextCodec::codecForName("IBM" + QByteArray::number(codepage));
    default:
        break;
    }
    if (codepage >= 1250 && codepage <= 1258)
        return QTextCodec::codecForName("windows-" + QByteArray::number(codepage));
    if (codepage >= 28591 && codepage <= 28605 && codepage != 28602 && codepage != 28604)
        return QTextCodec::codecForName("ISO-8859-" + QByteArray::number(codepage - 28590));
    return nullptr;
}

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        const char b[] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        out.append(b, 2);
    } else if (c < 0x10000) {
        const char b[] = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                          char(0x80 | (c & 0x3F))};
        out.append(b, 3);
    } else {
        const char b[] = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
                          char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        out.append(b, 4);
    }
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class Reader
{
public:
    Reader(const char *data, qint64 size) : m_p(data), m_end(data + size) {}

    std::optional<QByteArray> run(QString *reason)
    {
        if (!looks_like_rtf(QByteArray::fromRawData(m_p, int(qMin<qint64>(m_end - m_p, 64))))) {
            *reason = QStringLiteral("not an RTF document");
            return std::nullopt;
        }
        while (m_p < m_end && *m_p != '{')
            ++m_p;
        m_states.reserve(64);
        if (!parse(reason))
            return std::nullopt;
        flushBytes();
        QByteArray text = std::move(m_main);
        for (QByteArray *part : {&m_notes, &m_footers}) {
            trimLineEnds(text);
            trimLineEnds(*part);
            if (!part->isEmpty()) {
                if (!text.isEmpty())
                    text.append('\n');
                text.append(*part);
            }
        }
        trimLineEnds(text);
        return text;
    }

private:
    bool parse(QString *reason)
    {
        while (m_p < m_end) {
            if (m_main.size() + m_notes.size() + m_footers.size() > kMaxTextBytes) {
                *reason = QStringLiteral("the text is too large (over 512 MiB)");
                return false;
            }
            const char c = *m_p;
            if (c == '{') {
                ++m_p;
                m_skipChars = 0;
                if (m_skip > 0) {
                    ++m_skip;
                    continue;
                }
                m_ignorable = false;
                flushBytes();
                if (int(m_states.size()) >= kMaxDepth) {
                    *reason = QStringLiteral("groups nested deeper than %1").arg(kMaxDepth);
                    return false;
                }
                m_states.push_back(m_states.empty() ? State{} : m_states.back());
                continue;
            }
            if (c == '}') {
                ++m_p;
                m_skipChars = 0;
                m_ignorable = false;
                if (m_skip > 0 && --m_skip > 0)
                    continue;
                flushBytes();
                if (!closeGroup())
                    return true; // the document's group is closed: what follows is not read
                continue;
            }
            if (m_states.empty()) {
                // Only before the first group (nothing: the sniff checked it).
                ++m_p;
                continue;
            }
            if (c == '\\') {
                controlWord();
                continue;
            }
            // Line ends in the file are not text; neither is a NUL, which no writer puts in.
            if (c == '\r' || c == '\n' || c == '\0') {
                ++m_p;
                continue;
            }
            if (m_skip > 0 || !shown()) {
                // Pictures and object data are long runs of hex: passed over at once.
                ++m_p;
                while (m_p < m_end && *m_p != '\\' && *m_p != '{' && *m_p != '}')
                    ++m_p;
                continue;
            }
            if (m_skipChars > 0) {
                --m_skipChars;
                ++m_p;
                continue;
            }
            if (c == '\t') {
                ++m_p;
                tab();
                continue;
            }
            // A run of plain text at once.
            const char *from = m_p;
            while (m_p < m_end) {
                const char d = *m_p;
                if (d == '\\' || d == '{' || d == '}' || d == '\r' || d == '\n' || d == '\t' ||
                    d == '\0')
                    break;
                ++m_p;
            }
            textBytes(from, m_p - from);
        }
        if (!m_states.empty() || m_skip > 0) {
            *reason = QStringLiteral("the RTF document ends early (a group is left open)");
            return false;
        }
        return true;
    }

    // False once the document's outermost group is closed.
    bool closeGroup()
    {
        if (m_states.empty())
            return false;
        const State closed = m_states.back();
        m_states.pop_back();
        if (m_states.empty())
            return false;
        State &now = m_states.back();
        if (closed.dest == Dest::FontTable && now.dest != Dest::FontTable)
            now.codepage = fontCodepage(m_defaultFont);
        // A header, footer or note is a paragraph of its own even without a closing \par.
        if (closed.dest != now.dest && (closed.dest == Dest::Header ||
                                        closed.dest == Dest::Footer || closed.dest == Dest::Note))
            endLineIfOpen(outputFor(closed.dest));
        return true;
    }

    void controlWord()
    {
        ++m_p; // the backslash
        if (m_p >= m_end)
            return;
        const char c = *m_p;
        if (!isLetter(c)) {
            ++m_p;
            controlSymbol(c);
            return;
        }
        const char *word = m_p;
        while (m_p < m_end && isLetter(*m_p))
            ++m_p;
        const Sv name(word, size_t(m_p - word));
        bool hasValue = false;
        bool negative = false;
        qint64 value = 0;
        if (m_p < m_end && *m_p == '-' && m_p + 1 < m_end && m_p[1] >= '0' && m_p[1] <= '9') {
            negative = true;
            ++m_p;
        }
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            hasValue = true;
            value = qMin<qint64>(value * 10 + (*m_p - '0'), qint64(1) << 40);
            ++m_p;
        }
        if (negative)
            value = -value;
        if (m_p < m_end && *m_p == ' ')
            ++m_p;
        const int param = int(qBound<qint64>(-2147483647, value, 2147483647));

        const bool ignorable = m_ignorable;
        m_ignorable = false;

        // \bin's data is skipped wherever it stands, so that its bytes are never read as
        // markup.
        if (name == "bin") {
            if (hasValue && value > 0)
                m_p += qMin<qint64>(value, m_end - m_p);
            if (m_skipChars > 0)
                --m_skipChars;
            return;
        }
        if (m_skip > 0)
            return;
        // A writer that leaves out the fallback of one \u before the next loses nothing.
        if (m_skipChars > 0 && !(name == "u" && hasValue)) {
            --m_skipChars;
            return;
        }
        m_skipChars = 0;
        if (name.size() > size_t(kMaxWordLength)) {
            if (ignorable)
                m_skip = 1;
            return;
        }
        const auto &table = keywords();
        const auto found = table.find(name);
        if (found == table.end()) {
            // An unknown destination marked \* is one the reader may pass over.
            if (ignorable)
                m_skip = 1;
            return;
        }
        const Keyword kw = found->second;
        State &s = m_states.back();
        switch (kw.kind) {
        case Kw::Skip:
            m_skip = 1;
            return;
        case Kw::FontTable:
            flushBytes();
            s.dest = Dest::FontTable;
            return;
        case Kw::Note:
            flushBytes();
            s.dest = Dest::Note;
            s.hidden = false;
            s.inTable = false;
            endLineIfOpen(m_notes);
            return;
        case Kw::Header:
        case Kw::Footer:
            flushBytes();
            s.dest = kw.kind == Kw::Header ? Dest::Header : Dest::Footer;
            s.inTable = false;
            endLineIfOpen(outputFor(s.dest));
            return;
        case Kw::ListText:
            if (s.dest == Dest::Body)
                s.dest = Dest::ListText;
            return;
        case Kw::Walk:
            return;
        default:
            break;
        }
        if (s.dest == Dest::FontTable) {
            fontTableWord(kw.kind, hasValue, param);
            return;
        }
        switch (kw.kind) {
        case Kw::Par:
            paragraphEnd();
            break;
        case Kw::Sect:
            if (shown()) {
                flushBytes();
                if (s.inTable)
                    cellSpace();
                else
                    endLineIfOpen(out());
            }
            break;
        case Kw::Line:
            if (shown()) {
                flushBytes();
                if (s.inTable)
                    cellSpace();
                else
                    out().append('\n');
            }
            break;
        case Kw::Tab:
            tab();
            break;
        case Kw::Cell:
            if (shown()) {
                flushBytes();
                QByteArray &o = out();
                if (o.endsWith(' '))
                    o.chop(1);
                o.append('\t');
            }
            break;
        case Kw::Row:
            if (shown()) {
                flushBytes();
                QByteArray &o = out();
                if (o.endsWith('\t'))
                    o.chop(1);
                o.append('\n');
            }
            break;
        case Kw::NestCell:
        case Kw::NestRow:
            // A nested table is flattened into its cell, as the DOCX reader does.
            if (shown()) {
                flushBytes();
                cellSpace();
            }
            break;
        case Kw::Char:
            if (shown()) {
                flushBytes();
                appendUtf8(out(), kw.value);
                m_afterNoteMark = false;
            }
            break;
        case Kw::NoteMark:
            if (shown()) {
                flushBytes();
                if (s.dest != Dest::Note)
                    ++m_noteNumber;
                QByteArray &o = out();
                o.append('[');
                o.append(QByteArray::number(qMax(m_noteNumber, 1)));
                o.append(']');
                m_afterNoteMark = s.dest == Dest::Note;
            }
            break;
        case Kw::U:
            if (hasValue) {
                if (shown())
                    unicode(value);
                m_skipChars = s.uc;
            }
            break;
        case Kw::Uc:
            s.uc = short(qBound(0, param, 16));
            break;
        case Kw::AnsiCpg:
            if (param > 0) {
                m_codepage = param;
                s.codepage = param;
            }
            break;
        case Kw::Ansi:
            m_codepage = s.codepage = 1252;
            break;
        case Kw::Mac:
            m_codepage = s.codepage = 10000;
            break;
        case Kw::Pc:
            m_codepage = s.codepage = 437;
            break;
        case Kw::Pca:
            m_codepage = s.codepage = 850;
            break;
        case Kw::Font:
            s.codepage = fontCodepage(param);
            break;
        case Kw::DefaultFont:
            m_defaultFont = param;
            break;
        case Kw::Plain:
            s.hidden = false;
            s.codepage = fontCodepage(m_defaultFont);
            break;
        case Kw::Pard:
            s.inTable = false;
            break;
        case Kw::InTable:
            s.inTable = true;
            break;
        case Kw::Itap:
            s.inTable = param > 0;
            break;
        case Kw::Hidden:
        case Kw::Deleted:
            s.hidden = !hasValue || param != 0;
            break;
        default:
            break;
        }
    }

    void fontTableWord(Kw kind, bool hasValue, int param)
    {
        switch (kind) {
        case Kw::Font:
            m_fontEntry = param;
            break;
        case Kw::FontCharset:
            if (hasValue)
                setFontCodepage(codepageOfCharset(param));
            break;
        case Kw::FontCpg:
            if (hasValue && param > 0)
                setFontCodepage(param);
            break;
        default:
            break;
        }
    }

    void setFontCodepage(int codepage)
    {
        if (m_fonts.size() >= kMaxFonts && m_fonts.find(m_fontEntry) == m_fonts.end())
            return;
        m_fonts[m_fontEntry] = codepage;
    }

    int fontCodepage(int font) const
    {
        const auto found = m_fonts.find(font);
        if (found == m_fonts.end() || found->second == 0)
            return m_codepage;
        return found->second;
    }

    void controlSymbol(char c)
    {
        if (c == '*') {
            m_ignorable = true;
            return;
        }
        if (c == '\'') {
            int byte = -1;
            if (m_end - m_p >= 2) {
                const int hi = hexValue(m_p[0]);
                const int lo = hexValue(m_p[1]);
                if (hi >= 0 && lo >= 0) {
                    byte = hi * 16 + lo;
                    m_p += 2;
                }
            }
            if (m_skip > 0 || byte <= 0)
                return;
            if (m_skipChars > 0) {
                --m_skipChars;
                return;
            }
            if (shown()) {
                const char b = char(byte);
                textBytes(&b, 1);
            }
            return;
        }
        if (m_skip > 0)
            return;
        if (m_skipChars > 0) {
            --m_skipChars;
            return;
        }
        if (!shown())
            return;
        switch (c) {
        case '\\':
        case '{':
        case '}':
            textBytes(&c, 1);
            break;
        case '~':
            flushBytes();
            appendUtf8(out(), 0xA0);
            break;
        case '_':
            flushBytes();
            out().append('-');
            break;
        case '\r':
        case '\n':
            paragraphEnd();
            break;
        case '\t':
            tab();
            break;
        default:
            break; // \- (optional hyphen), \: and the like show nothing
        }
    }

    bool shown() const
    {
        const State &s = m_states.back();
        return !s.hidden && s.dest != Dest::FontTable;
    }

    QByteArray &outputFor(Dest dest)
    {
        switch (dest) {
        case Dest::Note:
            return m_notes;
        case Dest::Footer:
            return m_footers;
        default:
            return m_main;
        }
    }
    QByteArray &out() { return outputFor(m_states.back().dest); }

    static void endLineIfOpen(QByteArray &o)
    {
        if (!o.isEmpty() && !o.endsWith('\n'))
            o.append('\n');
    }

    static void trimLineEnds(QByteArray &o)
    {
        int n = o.size();
        while (n > 0 && o.at(n - 1) == '\n')
            --n;
        o.truncate(n);
    }

    // A break inside a table cell: the cell stays on its row's line.
    void cellSpace()
    {
        QByteArray &o = out();
        if (!o.isEmpty() && !o.endsWith('\t') && !o.endsWith('\n') && !o.endsWith(' '))
            o.append(' ');
    }

    void paragraphEnd()
    {
        if (!shown())
            return;
        flushBytes();
        if (m_states.back().inTable)
            cellSpace();
        else
            out().append('\n');
        m_afterNoteMark = false;
    }

    void tab()
    {
        if (!shown())
            return;
        flushBytes();
        const State &s = m_states.back();
        // A list label's tab and the one after a note's mark stand for a space, as do tabs
        // inside a table's cell.
        if (s.inTable || s.dest == Dest::ListText || m_afterNoteMark)
            out().append(' ');
        else
            out().append('\t');
        m_afterNoteMark = false;
    }

    void textBytes(const char *data, qint64 size)
    {
        m_afterNoteMark = false;
        const int codepage = m_states.back().codepage;
        if (m_pending.isEmpty()) {
            // ASCII is the same in every code page the reader uses, UTF-8 included.
            qint64 ascii = 0;
            while (ascii < size && uchar(data[ascii]) < 0x80)
                ++ascii;
            out().append(data, int(ascii));
            data += ascii;
            size -= ascii;
            if (size == 0)
                return;
        } else if (codepage != m_pendingCodepage) {
            flushBytes();
        }
        m_pendingCodepage = codepage;
        m_pending.append(data, int(size));
    }

    // Bytes of one code page are decoded together, so that a double-byte character split
    // over two \'hh escapes is read whole.
    void flushBytes()
    {
        if (m_pending.isEmpty())
            return;
        QByteArray &o = out();
        if (m_pendingCodepage == 42) {
            // The Symbol font's bullet is the one character of it that lists use.
            for (char b : qAsConst(m_pending))
                appendUtf8(o, uchar(b) == 0xB7 ? 0x2022 : uchar(b) < 0x80 ? uchar(b) : 0xFFFD);
        } else {
            QTextCodec *codec = codec_(m_pendingCodepage);
            if (!codec)
                codec = codec_(1252);
            o.append(codec ? codec->toUnicode(m_pending).toUtf8()
                           : QString::fromLatin1(m_pending).toUtf8());
        }
        m_pending.clear();
    }

    QTextCodec *codec_(int codepage)
    {
        const auto found = m_codecs.find(codepage);
        if (found != m_codecs.end())
            return found->second;
        QTextCodec *codec = codecFor(codepage);
        m_codecs.emplace(codepage, codec);
        return codec;
    }

    void unicode(qint64 value)
    {
        flushBytes();
        m_afterNoteMark = false;
        if (value < -32768 || value > 0xFFFF)
            return;
        char32_t unit = char32_t(value < 0 ? value + 0x10000 : value);
        QByteArray &o = out();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (m_highSurrogate)
                appendUtf8(o, 0xFFFD);
            m_highSurrogate = unit;
            m_highAt = &o;
            m_highSize = o.size();
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A pair is only joined when nothing came between its halves.
            if (m_highSurrogate && m_highAt == &o && m_highSize == o.size())
                appendUtf8(o, 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
            else
                appendUtf8(o, 0xFFFD);
            m_highSurrogate = 0;
            return;
        }
        if (m_highSurrogate && m_highAt == &o && m_highSize == o.size())
            appendUtf8(o, 0xFFFD);
        m_highSurrogate = 0;
        if (unit == 0)
            return;
        appendUtf8(o, unit);
    }

    const char *m_p;
    const char *m_end;
    std::vector<State> m_states;
    int m_skip = 0;      // > 0: inside a skipped destination, this many groups deep
    int m_skipChars = 0; // fallback characters still to skip after \u
    bool m_ignorable = false;
    bool m_afterNoteMark = false;
    int m_codepage = 1252;
    int m_defaultFont = 0;
    int m_fontEntry = 0;
    int m_noteNumber = 0;
    std::unordered_map<int, int> m_fonts; // font number to code page
    std::unordered_map<int, QTextCodec *> m_codecs;
    QByteArray m_pending;
    int m_pendingCodepage = 1252;
    char32_t m_highSurrogate = 0;
    const QByteArray *m_highAt = nullptr;
    int m_highSize = 0;
    QByteArray m_main;
    QByteArray m_notes;
    QByteArray m_footers;
};

std::optional<QByteArray> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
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
        return failWith(reason, QStringLiteral("the RTF document is too large (over 1 GiB)"));
    QString why;
    std::optional<QByteArray> text = Reader(data, qMax<qint64>(size, 0)).run(&why);
    if (!text)
        return failWith(reason, why);
    return text;
}

std::optional<QByteArray> convert_rtf_device_to_utf8(QIODevice *device, QString *reason)
{
    if (!device)
        return failWith(reason, QStringLiteral("no document to read"));
    const bool openedHere = !device->isOpen();
    if (openedHere && !device->open(QIODevice::ReadOnly))
        return failWith(reason, device->errorString());
    const QByteArray bytes = device->read(kMaxInput + 1);
    if (openedHere)
        device->close();
    return convert_rtf_bytes_to_utf8(bytes.constData(), bytes.size(), reason);
}

std::optional<QByteArray> convert_rtf_to_utf8(const QString &path, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    if (file.size() > kMaxInput)
        return failWith(reason, QStringLiteral("the RTF document is too large (over 1 GiB)"));
    if (file.size() == 0)
        return failWith(reason, QStringLiteral("not an RTF document"));
    if (const uchar *mapped = file.map(0, file.size()))
        return convert_rtf_bytes_to_utf8(reinterpret_cast<const char *>(mapped), file.size(),
                                         reason);
    return convert_rtf_device_to_utf8(&file, reason);
}
