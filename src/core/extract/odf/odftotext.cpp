// OpenDocument text extraction: one walker takes styles.xml, then content.xml (or the flat
// file, which holds both in that order), so that list styles, font faces and master
// pages are known before the body that uses them.
#include "odftotext.h"

#include "markdownblocks.h"
#include "markdowntable.h"
#include "numberformat.h"
#include "output.h"
#include "symbolfonts.h"
#include "xmlreader.h"
#include "zippackage.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <memory>
#include <vector>

using namespace std::string_view_literals;

namespace {

using ooxml::attribute;
using ooxml::Name;
using ooxml::Ns;
using ooxml::Sv;
using ooxml::toInt;
using ooxml::XmlReader;
using zip::Package;

// The limit on one text, as for DOCX.
constexpr qint64 kMaxText = docx::kMaxTextBytes;
// Far deeper than any document nests; every open element costs a little memory.
constexpr size_t kMaxDepth = 256;
// Text boxes, notes and cells inside one another: each level's text is copied into the
// one around it, so the levels are bounded well below the element depth.
constexpr size_t kMaxStories = 16;
// ODF's list levels.
constexpr int kLevels = 10;
// Empty cells at a text table row's end are kept up to this many (a sheet's columns).
constexpr qint64 kMaxKeptColumns = 16384;
// Named things kept: styles, list styles, master pages, list ids. Real documents have
// hundreds; past these a definition is ignored rather than memory grown without end.
constexpr int kMaxNamed = 1 << 16;
// Spaces one text:s may stand for.
constexpr int kMaxSpaces = 1 << 16;
// Packages up to this size are read from memory.
constexpr qint64 kMapUpTo = qint64(4) << 20;
constexpr int kFlatChunk = 256 * 1024;
// The Markdown builder keeps no more columns than this; rows a repeat stands for are
// written out up to this many.
constexpr qint64 kMdColumns = 1000;
constexpr qint64 kMdRepeats = 1000;

std::nullopt_t failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

QByteArray bytes(Sv s)
{
    return ooxml::bytes(s);
}

bool isBlank(Sv s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// A length ("2.5cm", "72pt") in millimetres, for ordering shapes.
double lengthMm(Sv s)
{
    const QByteArray b = bytes(s).trimmed();
    int i = 0;
    while (i < b.size() && (std::isdigit(uchar(b[i])) || b[i] == '.' || b[i] == '-' || b[i] == '+'))
        ++i;
    bool ok = false;
    const double v = b.left(i).toDouble(&ok);
    if (!ok)
        return 0;
    const QByteArray unit = b.mid(i);
    const double mm = unit == "cm"   ? v * 10
                      : unit == "in" ? v * 25.4
                      : unit == "pt" ? v * 25.4 / 72
                      : unit == "pc" ? v * 25.4 / 6
                      : unit == "px" ? v * 25.4 / 96
                                     : v;
    return qBound(-1e9, mm, 1e9);
}

// n as a list shows it in an ODF number format: "1", "a", "A", "i", "I"; "" shows no
// number; formats of other scripts fall back to decimal.
QByteArray formatNumber(int n, const QByteArray &format, bool letterSync)
{
    if (format.isEmpty())
        return QByteArray();
    switch (format[0]) {
    case 'a':
    case 'A': {
        if (n < 1)
            break;
        const char base = format[0];
        if (letterSync)
            return n <= 780 ? QByteArray((n - 1) / 26 + 1, char(base + (n - 1) % 26))
                            : QByteArray::number(n);
        // a..z, aa, ab..az, ba..: as spreadsheet columns are named.
        QByteArray out;
        for (qint64 v = n; v > 0; v = (v - 1) / 26)
            out.prepend(char(base + (v - 1) % 26));
        return out;
    }
    case 'i':
        return docx::formatNumber(n, docx::NumberFormat::LowerRoman);
    case 'I':
        return docx::formatNumber(n, docx::NumberFormat::UpperRoman);
    default:
        break;
    }
    return QByteArray::number(n);
}

struct LevelStyle
{
    enum Kind : unsigned char { Undefined, Number, Bullet, Image } kind = Undefined;
    QByteArray prefix;
    QByteArray suffix;
    QByteArray format = "1";
    bool letterSync = false;
    int start = 1;
    int displayLevels = 1;
    QByteArray bullet;
    QByteArray font; // a font face's name, or a family
    QByteArray followedBy = "\t";
};

struct ListStyle
{
    std::array<LevelStyle, kLevels> levels;
};

struct Counters
{
    std::array<int, kLevels> value{};
    std::array<bool, kLevels> started{};
};

// Where finished lines go: a story (lines joined by line feeds) or a table cell (its
// paragraphs joined by spaces). Slides leave their empty paragraphs out.
struct Sink
{
    bool flat = false;
    bool dropEmpty = false;
    QByteArray text;
    bool has = false;
    // Its blocks also go to the Markdown in hand as they are read (the body, its notes and
    // table cells); the text of the others reaches the Markdown, if at all, as lines.
    bool markdown = false;
    bool mdNote = false;
    // A slide's title: its paragraphs are one heading.
    bool title = false;
    bool titleStarted = false;
    // The body or the notes: its text is the document's, which may be kept only in part.
    bool top = false;
};

struct MasterPage
{
    QByteArray next;
    Sink header;
    Sink footer;
};

struct Para
{
    QByteArray text;
    int labelEnd = 0;
    bool lastSpace = true; // white space at a paragraph's start is dropped
    bool flat = false;
    size_t sinks = 0; // the sinks open when it started
    Sink after;       // the text boxes it anchors
    bool markdown = false;
};

struct ListCtx
{
    size_t top = 0; // the outermost list of this one, in m_lists
    int level = 1;
    QByteArray style;
    QByteArray id;
    Counters counters; // the outermost list's
};

struct Item
{
    bool labelled = false;
    int startValue = -1;
};

struct Table
{
    bool sheet = false;
    bool flat = false;
    qint64 pendingRows = 0;
    // Markdown: a table of the text streamed cell by cell, or a sheet written row by row.
    bool markdown = false;
    bool mdSheet = false;
    bool mdRows = false;
    qint64 mdPendingRows = 0;
};

struct Row
{
    QByteArray line;
    qint64 cells = 0;
    qint64 owed = 0; // separators owed before the next cell with text
    qint64 repeat = 1;
    // Markdown: empty cells not yet written.
    qint64 mdOwed = 0;
};

// An automatic or common text style's marks: -1 where it leaves them to its parent.
struct TextStyle
{
    signed char bold = -1;
    signed char italic = -1;
    QByteArray parent;
};

struct Marks
{
    bool strong = false;
    bool emphasis = false;
};

struct Cell
{
    qint64 repeat = 1;
    QByteArray value; // the value, for a cell without paragraphs
};

struct Shape
{
    double y = 0;
    QByteArray text;
    bool title = false;
    QByteArray markdown;
};

struct Page
{
    std::vector<Shape> shapes;
    Sink notes;
    QByteArray notesMarkdown;
};

// A slide's shape has Markdown of its own until the slide orders its shapes.
struct ShapeMarkdown
{
    QByteArray text;
    MarkdownBlocks md{[this](const char *utf8, int size) { text.append(utf8, size); }};
};

Sink top()
{
    Sink sink;
    sink.top = true;
    return sink;
}

enum class Mode { None, Text, Spreadsheet, Presentation };

enum class El : unsigned char {
    Other,
    Paragraph,
    List,
    ListItem,
    Table,
    Row,
    Cell,
    Note,
    NoteCitation,
    NoteBody,
    Box,
    Shape,
    Group,
    Page,
    SlideNotes,
    MasterPage,
    HeaderFooter,
    Body,
    AutomaticStyles,
    ListStyle,
    ListLevel,
    TextStyle,
    Span,
    Link,
};

struct Open
{
    El kind;
    bool textual; // its character data is a paragraph's text
};

class Walker : public ooxml::XmlHandler
{
public:
    // With markdown, the walk makes the document's Markdown besides its plain text.
    explicit Walker(bool markdown = false, int plainTextLimit = -1) : m_plainLimit(plainTextLimit)
    {
        if (markdown)
            m_md = std::make_unique<MarkdownBlocks>(
                [this](const char *utf8, int size) { m_markdown.append(utf8, size); });
    }

    // A new part: its automatic styles are its own.
    void startPart()
    {
        m_autoLists.clear();
        m_autoMasterOf.clear();
        m_autoTextStyles.clear();
    }

    std::optional<QByteArray> result(QString *reason);
    // After result(): the Markdown, when the walk made it.
    std::optional<QByteArray> markdown(QString *reason);

private:
    void start(XmlReader &xml, const Name &name, const char **a) override;
    void end(XmlReader &xml, const Name &name) override;
    void text(XmlReader &xml, const char *s, int size) override;

    bool charge(XmlReader &xml, qint64 n)
    {
        if (n > kMaxText - m_total) {
            xml.raiseError(QStringLiteral("holds more text than can be converted"));
            return false;
        }
        m_total += n;
        return true;
    }
    void push(El kind, bool textual = false) { m_open.push_back({kind, textual}); }
    El parent() const { return m_open.empty() ? El::Other : m_open.back().kind; }
    bool textual() const { return !m_open.empty() && m_open.back().textual; }

    void addLine(XmlReader &xml, Sink &to, Sv line);
    void addEmptyLines(XmlReader &xml, Sink &to, qint64 n);
    void addBlock(XmlReader &xml, Sink &to, const Sink &from);
    void emitText(XmlReader &xml, const char *s, int size);

    void styleElement(XmlReader &xml, const Name &name, const char **a);
    void paragraphStart(XmlReader &xml, const Name &name, const char **a);
    void paragraphEnd(XmlReader &xml);
    void listStart(const char **a);
    void listEnd();
    QByteArray label(const ListStyle *style, Counters &counters, int level, int startValue) const;
    QByteArray bulletAsDrawn(const LevelStyle &level) const;
    const ListStyle *listStyle(const QByteArray &name) const;
    void markMaster(const char **a);
    void tableStart(XmlReader &xml, const char **a);
    void rowEnd(XmlReader &xml);
    void cellEnd(XmlReader &xml);
    void tableEnd(XmlReader &xml);
    void pageEnd(XmlReader &xml);

    // Markdown: the document's, or the slide's shape's in hand.
    MarkdownBlocks *md() const { return m_shapeMd.empty() ? m_md.get() : &m_shapeMd.back()->md; }
    void pushShapeMarkdown(Sink &sink)
    {
        sink.markdown = true;
        m_shapeMd.push_back(std::make_unique<ShapeMarkdown>());
    }
    QByteArray popShapeMarkdown()
    {
        m_shapeMd.back()->md.finish();
        QByteArray text = std::move(m_shapeMd.back()->text);
        m_shapeMd.pop_back();
        return text;
    }
    bool mdInline() const { return m_md && !m_paras.empty() && m_paras.back().markdown; }
    void mdForward(const Para &p, int from);
    void mdLines(const QByteArray &lines);
    void mdItem(const ListStyle *style, const Counters &counters, int level,
                const QByteArray &label);
    void mdTextStyle(const char **a);
    Marks mdMarks(const QByteArray &styleName, Marks base) const;
    void mdSheetRow(XmlReader &xml, const Row &row);

    const qint64 m_plainLimit;
    std::vector<Open> m_open;
    std::deque<Sink> m_sinks;
    std::deque<Para> m_paras;
    std::vector<ListCtx> m_lists;
    std::vector<Item> m_items;
    std::vector<Table> m_tables;
    std::vector<Row> m_rows;
    std::vector<Cell> m_cells;
    std::vector<Page> m_pages;
    std::vector<double> m_shapeY;
    std::vector<bool> m_shapeTitle;
    qint64 m_total = 0;
    Mode m_mode = Mode::None;
    int m_bodies = 0;

    Sink m_body;
    std::array<Sink, 2> m_notes = {top(), top()}; // footnotes, endnotes
    int m_noteClass = 0;
    QByteArray m_citation;
    QByteArray m_noteLabel;
    QByteArray m_mark;

    // Styles: the common ones and those of the part being read.
    bool m_inAutomatic = false;
    QHash<QByteArray, ListStyle> m_commonLists;
    QHash<QByteArray, ListStyle> m_autoLists;
    ListStyle *m_listStyle = nullptr;
    LevelStyle *m_level = nullptr;
    QHash<QByteArray, QByteArray> m_masterOf; // paragraph or table style -> master page
    QHash<QByteArray, QByteArray> m_autoMasterOf;
    QHash<QByteArray, QByteArray> m_fontFaces; // name -> family
    Counters m_outline;
    QHash<QByteArray, Counters> m_lastOfStyle;
    QHash<QByteArray, Counters> m_listsById;

    // Master pages in the order they are defined, and those the body uses.
    std::vector<MasterPage> m_masters;
    QHash<QByteArray, int> m_masterIndex;
    QByteArray m_firstMaster;
    int m_master = -1;
    int m_headerFooter = 0; // 1 header, 2 footer
    std::vector<int> m_used;
    QSet<int> m_usedSet;
    bool m_firstBlock = true;

    std::unique_ptr<MarkdownBlocks> m_md;
    QByteArray m_markdown;
    std::vector<std::unique_ptr<ShapeMarkdown>> m_shapeMd;
    std::unique_ptr<MarkdownTable> m_mdTable; // the sheet in hand
    QHash<QByteArray, TextStyle> m_commonTextStyles;
    QHash<QByteArray, TextStyle> m_autoTextStyles;
    TextStyle *m_textStyle = nullptr;
    std::vector<Marks> m_marks;
    int m_notesSeen = 0;
    QByteArray m_mdNoteLabel;
    int m_mdNotes = 0; // note bodies open that go to the Markdown
};

const QByteArray kOutlineStyle("\x01outline");

void Walker::addLine(XmlReader &xml, Sink &to, Sv line)
{
    if (to.dropEmpty && isBlank(line))
        return;
    if (to.top && m_plainLimit >= 0 && to.text.size() >= m_plainLimit) {
        to.has = true;
        return;
    }
    if (to.flat) {
        if (line.empty())
            return;
        if (to.has) {
            if (!charge(xml, 1))
                return;
            to.text += ' ';
        }
    } else if (to.has) {
        if (!charge(xml, 1))
            return;
        to.text += '\n';
    }
    to.text.append(line.data(), int(line.size()));
    to.has = true;
}

void Walker::addEmptyLines(XmlReader &xml, Sink &to, qint64 n)
{
    if (n <= 0 || to.flat || to.dropEmpty)
        return;
    if (to.top && m_plainLimit >= 0 && to.text.size() >= m_plainLimit) {
        to.has = true;
        return;
    }
    const qint64 feeds = to.has ? n : n - 1;
    if (!charge(xml, feeds))
        return;
    to.text.append(int(feeds), '\n');
    to.has = true;
}

void Walker::addBlock(XmlReader &xml, Sink &to, const Sink &from)
{
    if (!from.has)
        return;
    if (!to.flat) {
        addLine(xml, to, Sv(from.text.constData(), size_t(from.text.size())));
        return;
    }
    QByteArray flat = from.text;
    flat.replace('\n', ' ');
    addLine(xml, to, Sv(flat.constData(), size_t(flat.size())));
}

// Character data of a paragraph: runs of white space are one space, none at its start.
void Walker::emitText(XmlReader &xml, const char *s, int size)
{
    if (m_paras.empty() || !charge(xml, size))
        return;
    Para &p = m_paras.back();
    const int before = p.text.size();
    int from = 0;
    for (int i = 0; i < size; ++i) {
        const char c = s[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            p.lastSpace = false;
            continue;
        }
        p.text.append(s + from, i - from);
        if (!p.lastSpace)
            p.text += ' ';
        p.lastSpace = true;
        from = i + 1;
    }
    p.text.append(s + from, size - from);
    mdForward(p, before);
}

void Walker::mdForward(const Para &p, int from)
{
    if (p.markdown && from < p.text.size())
        md()->text(p.text.constData() + from, p.text.size() - from);
}

// Lines of text made apart from the Markdown (a text box, a slide's shape) as paragraphs.
void Walker::mdLines(const QByteArray &lines)
{
    int from = 0;
    while (from <= lines.size()) {
        int end = lines.indexOf('\n', from);
        if (end < 0)
            end = lines.size();
        if (end > from) {
            md()->paragraph();
            md()->text(lines.constData() + from, end - from);
        }
        from = end + 1;
    }
}

// A list paragraph's item: bullets as bullets, a decimal number as the list's own number,
// any other label kept as text.
void Walker::mdItem(const ListStyle *style, const Counters &counters, int level,
                    const QByteArray &label)
{
    const int l = qBound(1, level, kLevels) - 1;
    if (!style || label.isEmpty()) {
        md()->bulletItem(l);
        return;
    }
    const LevelStyle &ls = style->levels[size_t(l)];
    if (ls.kind != LevelStyle::Number) {
        md()->bulletItem(l);
    } else if (ls.format == "1" && (ls.displayLevels <= 1 || l == 0) && ls.prefix.isEmpty() &&
               (ls.suffix.isEmpty() || ls.suffix == "." || ls.suffix == ")")) {
        md()->numberedItem(l, counters.value[size_t(l)]);
    } else {
        md()->labelledItem(l, label.simplified());
    }
}

void Walker::mdTextStyle(const char **a)
{
    const Sv weight = attribute(a, "font-weight"sv);
    if (weight == "bold"sv)
        m_textStyle->bold = 1;
    else if (weight == "normal"sv)
        m_textStyle->bold = 0;
    else if (!weight.empty())
        m_textStyle->bold = toInt(weight, 400) >= 600 ? 1 : 0;
    const Sv style = attribute(a, "font-style"sv);
    if (style == "italic"sv || style == "oblique"sv)
        m_textStyle->italic = 1;
    else if (style == "normal"sv)
        m_textStyle->italic = 0;
}

// The marks of a span of that style inside text marked `base`: what the style or its
// parents say, the rest as around it.
Marks Walker::mdMarks(const QByteArray &styleName, Marks base) const
{
    signed char bold = -1;
    signed char italic = -1;
    QByteArray name = styleName;
    for (int hops = 0; !name.isEmpty() && hops < 8 && (bold < 0 || italic < 0); ++hops) {
        auto it = m_autoTextStyles.constFind(name);
        if (hops > 0 || it == m_autoTextStyles.constEnd()) {
            it = m_commonTextStyles.constFind(name);
            if (it == m_commonTextStyles.constEnd())
                break;
        }
        if (bold < 0)
            bold = it->bold;
        if (italic < 0)
            italic = it->italic;
        name = it->parent;
    }
    if (bold >= 0)
        base.strong = bold > 0;
    if (italic >= 0)
        base.emphasis = italic > 0;
    return base;
}

// A sheet's row, from its line of the text: its cells apart by tabs, up to the last with
// text; empty rows only between rows with text, as in the text.
void Walker::mdSheetRow(XmlReader &xml, const Row &row)
{
    Table &t = m_tables.back();
    if (row.line.isEmpty()) {
        t.mdPendingRows = qMin<qint64>(t.mdPendingRows + row.repeat, qint64(1) << 40);
        return;
    }
    // The first row with text is the table's header: no empty row goes before it.
    if (!t.mdRows)
        t.mdPendingRows = 0;
    t.mdRows = true;
    if (!charge(xml, t.mdPendingRows * 4 + row.repeat * (row.line.size() + 2)))
        return;
    for (qint64 i = 0; i < t.mdPendingRows; ++i)
        m_mdTable->startRow();
    t.mdPendingRows = 0;
    for (qint64 r = 0; r < row.repeat; ++r)
        m_mdTable->tabRow(row.line.constData(), row.line.size());
}

void Walker::text(XmlReader &xml, const char *s, int size)
{
    if (m_open.empty())
        return;
    if (m_open.back().kind == El::NoteCitation) {
        if (m_citation.size() < 256)
            m_citation.append(s, qMin(size, 256));
        return;
    }
    if (m_open.back().textual)
        emitText(xml, s, size);
}

const ListStyle *Walker::listStyle(const QByteArray &name) const
{
    auto it = m_autoLists.constFind(name);
    if (it != m_autoLists.constEnd())
        return &*it;
    it = m_commonLists.constFind(name);
    return it != m_commonLists.constEnd() ? &*it : nullptr;
}

QByteArray Walker::bulletAsDrawn(const LevelStyle &level) const
{
    QByteArray font = m_fontFaces.value(level.font, level.font).trimmed();
    if (font.size() >= 2 && (font[0] == '\'' || font[0] == '"') && font.back() == font[0])
        font = font.mid(1, font.size() - 2);
    const QString family = QString::fromUtf8(font);
    const QString bullet = QString::fromUtf8(level.bullet);
    // A symbol font's glyph saved at its own code, as LibreOffice saves some.
    if (bullet.size() == 1 && bullet[0].unicode() >= 0x20 && bullet[0].unicode() <= 0xFF) {
        const char32_t drawn = symbolFontCharacter(family, bullet[0].unicode());
        if (drawn)
            return QString::fromUcs4(&drawn, 1).toUtf8();
    }
    return docx::bulletsAsDrawn(level.bullet, family);
}

// A list paragraph's label with what follows it, advancing the counters; empty for none.
QByteArray Walker::label(const ListStyle *style, Counters &counters, int level,
                         int startValue) const
{
    if (!style)
        return QByteArray();
    const int l = qBound(1, level, kLevels) - 1;
    const LevelStyle &ls = style->levels[size_t(l)];
    QByteArray text;
    switch (ls.kind) {
    case LevelStyle::Undefined:
    case LevelStyle::Image:
        return QByteArray();
    case LevelStyle::Bullet:
        // LibreOffice draws a bullet alone: the suffix its import of a Word list gives
        // every level (".") is not shown.
        text = bulletAsDrawn(ls);
        break;
    case LevelStyle::Number: {
        int &value = counters.value[size_t(l)];
        if (startValue >= 0)
            value = startValue;
        else if (counters.started[size_t(l)])
            value = value < 1000000000 ? value + 1 : value;
        else
            value = ls.start;
        counters.started[size_t(l)] = true;
        for (int k = l + 1; k < kLevels; ++k)
            counters.started[size_t(k)] = false;
        const int shown = qBound(1, ls.displayLevels, l + 1);
        QByteArray number;
        for (int k = l + 1 - shown; k <= l; ++k) {
            const LevelStyle &upper = style->levels[size_t(k)];
            const int v =
                k == l || counters.started[size_t(k)] ? counters.value[size_t(k)] : upper.start;
            const QByteArray part = formatNumber(v, upper.format, upper.letterSync);
            if (!number.isEmpty() && !part.isEmpty())
                number += '.';
            number += part;
        }
        text = ls.prefix + number + ls.suffix;
        break;
    }
    }
    return text.isEmpty() ? text : text + ls.followedBy;
}

void Walker::markMaster(const char **a)
{
    const QByteArray styleName = bytes(attribute(a, "style-name"sv));
    QByteArray master = m_autoMasterOf.value(styleName, m_masterOf.value(styleName));
    if (m_firstBlock) {
        m_firstBlock = false;
        if (master.isEmpty())
            master = m_masterIndex.contains("Standard") ? QByteArray("Standard") : m_firstMaster;
    }
    // A master page with a next style (a first page's) leads to that one.
    for (int hops = 0; !master.isEmpty() && hops < 2; ++hops) {
        const int i = m_masterIndex.value(master, -1);
        if (i < 0 || m_usedSet.contains(i))
            return;
        m_usedSet.insert(i);
        m_used.push_back(i);
        master = m_masters[size_t(i)].next;
    }
}

// Style definitions: list styles, font faces, which master page a style starts.
void Walker::styleElement(XmlReader &xml, const Name &name, const char **a)
{
    const Sv local = name.local;
    if (name.ns == Ns::OdfText && (local == "list-style"sv || local == "outline-style"sv)) {
        const QByteArray styleName =
            local == "outline-style"sv ? kOutlineStyle : bytes(attribute(a, "name"sv));
        QHash<QByteArray, ListStyle> &styles = m_inAutomatic ? m_autoLists : m_commonLists;
        if (styles.size() >= kMaxNamed && !styles.contains(styleName)) {
            xml.skipCurrentElement();
            return;
        }
        styles[styleName] = ListStyle();
        m_listStyle = &styles[styleName];
        push(El::ListStyle);
        return;
    }
    if (name.ns == Ns::OdfText && m_listStyle &&
        (local == "list-level-style-number"sv || local == "list-level-style-bullet"sv ||
         local == "list-level-style-image"sv || local == "outline-level-style"sv)) {
        const int level = toInt(attribute(a, "level"sv), 1);
        if (level < 1 || level > kLevels) {
            xml.skipCurrentElement();
            return;
        }
        m_level = &m_listStyle->levels[size_t(level - 1)];
        *m_level = LevelStyle();
        m_level->kind = local == "list-level-style-bullet"sv  ? LevelStyle::Bullet
                        : local == "list-level-style-image"sv ? LevelStyle::Image
                                                              : LevelStyle::Number;
        m_level->prefix = bytes(ooxml::utf8Prefix(attribute(a, "num-prefix"sv), 256));
        m_level->suffix = bytes(ooxml::utf8Prefix(attribute(a, "num-suffix"sv), 256));
        if (ooxml::hasAttribute(a, "num-format"sv))
            m_level->format = bytes(ooxml::utf8Prefix(attribute(a, "num-format"sv), 16));
        else if (local == "outline-level-style"sv)
            m_level->format.clear();
        m_level->letterSync = attribute(a, "num-letter-sync"sv) == "true"sv;
        m_level->start = qBound(0, toInt(attribute(a, "start-value"sv), 1), 1000000000);
        m_level->displayLevels = qBound(1, toInt(attribute(a, "display-levels"sv), 1), kLevels);
        m_level->bullet = bytes(ooxml::utf8Prefix(attribute(a, "bullet-char"sv), 16));
        push(El::ListLevel);
        return;
    }
    if (m_level && name.ns == Ns::OdfStyle) {
        if (local == "list-level-label-alignment"sv) {
            const Sv after = attribute(a, "label-followed-by"sv);
            m_level->followedBy = after == "space"sv     ? QByteArray(" ")
                                  : after == "nothing"sv ? QByteArray()
                                                         : QByteArray("\t");
        } else if (local == "text-properties"sv) {
            const Sv font = attribute(a, "font-name"sv);
            const Sv family = attribute(a, "font-family"sv);
            m_level->font = bytes(ooxml::utf8Prefix(!font.empty() ? font : family, 256));
        }
        push(El::Other);
        return;
    }
    if (name.ns == Ns::OdfStyle && local == "font-face"sv) {
        if (m_fontFaces.size() < kMaxNamed)
            m_fontFaces.insert(bytes(ooxml::utf8Prefix(attribute(a, "name"sv), 256)),
                               bytes(ooxml::utf8Prefix(attribute(a, "font-family"sv), 256)));
        xml.skipCurrentElement();
        return;
    }
    if (name.ns == Ns::OdfStyle && local == "style"sv) {
        const Sv master = attribute(a, "master-page-name"sv);
        if (!master.empty()) {
            QHash<QByteArray, QByteArray> &of = m_inAutomatic ? m_autoMasterOf : m_masterOf;
            if (of.size() < kMaxNamed)
                of.insert(bytes(attribute(a, "name"sv)), bytes(master));
        }
        if (m_md && attribute(a, "family"sv) == "text"sv) {
            QHash<QByteArray, TextStyle> &styles =
                m_inAutomatic ? m_autoTextStyles : m_commonTextStyles;
            const QByteArray styleName = bytes(ooxml::utf8Prefix(attribute(a, "name"sv), 256));
            if (styles.size() < kMaxNamed || styles.contains(styleName)) {
                TextStyle style;
                style.parent = bytes(ooxml::utf8Prefix(attribute(a, "parent-style-name"sv), 256));
                styles[styleName] = style;
                // Nothing else goes into the hash while its children are read.
                m_textStyle = &styles[styleName];
                push(El::TextStyle);
                return;
            }
        }
        xml.skipCurrentElement();
        return;
    }
    push(El::Other);
}

void Walker::listStart(const char **a)
{
    ListCtx list;
    const Sv style = attribute(a, "style-name"sv);
    if (parent() == El::ListItem && !m_lists.empty()) {
        const ListCtx &outer = m_lists.back();
        list.top = outer.top;
        list.level = qMin(outer.level + 1, kLevels);
        list.style = style.empty() ? outer.style : bytes(style);
    } else {
        list.top = m_lists.size();
        list.style = bytes(style);
        list.id = bytes(ooxml::utf8Prefix(attribute(a, "id"sv), 256));
        const QByteArray continues = bytes(attribute(a, "continue-list"sv));
        if (!continues.isEmpty() && m_listsById.contains(continues))
            list.counters = m_listsById.value(continues);
        else if (attribute(a, "continue-numbering"sv) == "true"sv)
            list.counters = m_lastOfStyle.value(list.style);
    }
    m_lists.push_back(list);
    push(El::List);
}

void Walker::listEnd()
{
    const ListCtx list = m_lists.back();
    m_lists.pop_back();
    if (list.top != m_lists.size())
        return;
    if (m_lastOfStyle.size() < kMaxNamed || m_lastOfStyle.contains(list.style))
        m_lastOfStyle.insert(list.style, list.counters);
    if (!list.id.isEmpty() && (m_listsById.size() < kMaxNamed || m_listsById.contains(list.id)))
        m_listsById.insert(list.id, list.counters);
}

void Walker::paragraphStart(XmlReader &xml, const Name &name, const char **a)
{
    if (m_sinks.empty()) {
        xml.skipCurrentElement();
        return;
    }
    if (m_mode == Mode::Text && m_sinks.size() == 1 && m_bodies > 0)
        markMaster(a);
    Para p;
    p.flat = m_sinks.back().flat;
    p.after.flat = p.flat;
    p.sinks = m_sinks.size();
    p.markdown = m_md && m_sinks.back().markdown;
    if (parent() == El::ListItem && !m_items.empty() && !m_items.back().labelled &&
        !m_lists.empty()) {
        Item &item = m_items.back();
        item.labelled = true;
        ListCtx &list = m_lists.back();
        p.text =
            label(listStyle(list.style), m_lists[list.top].counters, list.level, item.startValue);
        if (p.markdown)
            mdItem(listStyle(list.style), m_lists[list.top].counters, list.level, p.text);
    } else if (name.local == "h"sv && parent() != El::ListItem &&
               attribute(a, "is-list-header"sv) != "true"sv) {
        const int start = attribute(a, "restart-numbering"sv) == "true"sv
                              ? qMax(0, toInt(attribute(a, "start-value"sv), 1))
                              : -1;
        const int level = toInt(attribute(a, "outline-level"sv), 1);
        p.text = label(listStyle(kOutlineStyle), m_outline, level, start);
        if (p.markdown) {
            md()->heading(level);
            // A chapter number stays, as text before the heading's own.
            const QByteArray number = p.text.simplified();
            if (!number.isEmpty())
                md()->text(number + ' ');
        }
    } else if (p.markdown) {
        Sink &sink = m_sinks.back();
        if (sink.title) {
            if (sink.titleStarted) {
                md()->text(" ", 1);
            } else {
                md()->heading(1);
                sink.titleStarted = true;
            }
        } else if (parent() == El::ListItem && !m_lists.empty())
            md()->itemParagraph(m_lists.back().level - 1);
        else
            md()->paragraph();
    }
    if (p.flat)
        p.text.replace('\t', ' ');
    if (!charge(xml, p.text.size()))
        return;
    p.labelEnd = p.text.size();
    m_paras.push_back(std::move(p));
    push(El::Paragraph, true);
}

void Walker::paragraphEnd(XmlReader &xml)
{
    Para p = std::move(m_paras.back());
    m_paras.pop_back();
    Sink &to = m_sinks.back();
    const Sv own(p.text.constData() + p.labelEnd, size_t(p.text.size() - p.labelEnd));
    if (!(to.dropEmpty && isBlank(own)))
        addLine(xml, to, Sv(p.text.constData(), size_t(p.text.size())));
    addBlock(xml, to, p.after);
    if (p.markdown && p.after.has)
        mdLines(p.after.text);
}

void Walker::tableStart(XmlReader &xml, const char **a)
{
    if (m_sinks.empty()) {
        // Outside any text: in a style, or after the body.
        xml.skipCurrentElement();
        return;
    }
    Table t;
    t.sheet = m_mode == Mode::Spreadsheet && parent() == El::Body;
    t.flat = m_sinks.back().flat;
    if (t.sheet) {
        const Sv sheetName = ooxml::utf8Prefix(attribute(a, "name"sv), 4096);
        if (!charge(xml, qint64(sheetName.size())))
            return;
        addLine(xml, m_sinks.back(), sheetName);
        if (m_md) {
            md()->heading(1);
            md()->text(sheetName.data(), int(sheetName.size()));
            // The heading is written: the sheet's table follows it.
            md()->paragraph();
            m_mdTable = std::make_unique<MarkdownTable>(m_markdown);
            t.mdSheet = true;
        }
    } else if (m_mode == Mode::Text && m_sinks.size() == 1 && m_bodies > 0) {
        markMaster(a);
    }
    t.markdown = m_md && !t.sheet && m_sinks.back().markdown;
    if (t.markdown)
        md()->startTable();
    m_tables.push_back(t);
    push(El::Table);
}

void Walker::cellEnd(XmlReader &xml)
{
    Sink cell = std::move(m_sinks.back());
    m_sinks.pop_back();
    const Cell c = m_cells.back();
    m_cells.pop_back();
    Row &row = m_rows.back();
    const bool flat = m_tables.back().flat;
    QByteArray text = cell.has ? cell.text : c.value;
    if (m_tables.back().markdown && c.repeat > 1) {
        // The cell was written once as it was read; its repeats as its text. Empty ones
        // only before a cell that follows, so that a row ends at its last cell.
        if (text.isEmpty()) {
            row.mdOwed = qMin(row.mdOwed + c.repeat - 1, kMdColumns);
        } else {
            for (qint64 i = 1; i < qMin(c.repeat, kMdColumns); ++i) {
                md()->startCell();
                md()->text(text);
            }
        }
    }
    if (!cell.has && !c.value.isEmpty() && !charge(xml, c.value.size()))
        return;
    const qint64 before = row.cells > 0 ? 1 : 0;
    row.cells += c.repeat;
    if (text.isEmpty()) {
        row.owed += before + c.repeat - 1;
        return;
    }
    if (flat) {
        // A table inside a cell: its cells are words of the outer cell.
        if (!charge(xml, c.repeat * (text.size() + 1)))
            return;
        for (qint64 i = 0; i < c.repeat; ++i) {
            if (!row.line.isEmpty())
                row.line += ' ';
            row.line += text;
        }
        return;
    }
    const qint64 owed = row.owed + before;
    if (!charge(xml, owed + c.repeat * (text.size() + 1)))
        return;
    row.line.append(int(owed), '\t');
    row.owed = 0;
    for (qint64 i = 0; i < c.repeat; ++i) {
        if (i > 0)
            row.line += '\t';
        row.line += text;
    }
}

void Walker::rowEnd(XmlReader &xml)
{
    Row row = std::move(m_rows.back());
    m_rows.pop_back();
    Table &t = m_tables.back();
    if (t.mdSheet)
        mdSheetRow(xml, row);
    if (t.markdown && row.repeat > 1 && !row.line.isEmpty()) {
        // The row was written once as it was read; its repeats from its text.
        const QList<QByteArray> cells = row.line.split(t.flat ? ' ' : '\t');
        for (qint64 r = 1; r < qMin(row.repeat, kMdRepeats); ++r) {
            md()->startRow();
            for (const QByteArray &text : cells) {
                md()->startCell();
                md()->text(text);
            }
        }
    }
    if (!t.sheet && !t.flat && row.owed > 0 && row.owed <= kMaxKeptColumns) {
        if (!charge(xml, row.owed))
            return;
        row.line.append(int(row.owed), '\t');
    }
    if (row.line.isEmpty()) {
        t.pendingRows = qMin<qint64>(t.pendingRows + row.repeat, qint64(1) << 40);
        return;
    }
    Sink &to = m_sinks.back();
    if (t.flat) {
        addLine(xml, to, Sv(row.line.constData(), size_t(row.line.size())));
        return;
    }
    addEmptyLines(xml, to, t.pendingRows);
    t.pendingRows = 0;
    if (!charge(xml, row.repeat * (row.line.size() + 1)))
        return;
    for (qint64 i = 0; i < row.repeat; ++i)
        addLine(xml, to, Sv(row.line.constData(), size_t(row.line.size())));
}

void Walker::pageEnd(XmlReader &xml)
{
    Page page = std::move(m_pages.back());
    m_pages.pop_back();
    // Top to bottom; shapes at one height in the order they are written.
    std::stable_sort(page.shapes.begin(), page.shapes.end(),
                     [](const Shape &a, const Shape &b) { return a.y < b.y; });
    for (const Shape &shape : page.shapes) {
        Sink block;
        block.text = shape.text;
        block.has = true;
        addBlock(xml, m_sinks.back(), block);
    }
    addBlock(xml, m_sinks.back(), page.notes);
    if (m_md) {
        // The slide's title first, then its other shapes top to bottom, then its notes.
        const auto add = [this](const QByteArray &markdown) {
            if (markdown.isEmpty())
                return;
            if (!m_markdown.isEmpty())
                m_markdown += '\n';
            m_markdown += markdown;
        };
        const auto title = std::find_if(page.shapes.begin(), page.shapes.end(),
                                        [](const Shape &shape) { return shape.title; });
        if (title != page.shapes.end())
            add(title->markdown);
        for (auto it = page.shapes.begin(); it != page.shapes.end(); ++it) {
            if (it != title)
                add(it->markdown);
        }
        add(page.notesMarkdown);
    }
}

void Walker::start(XmlReader &xml, const Name &name, const char **a)
{
    if (m_open.size() >= kMaxDepth) {
        xml.raiseError(QStringLiteral("nests elements more than %1 deep").arg(kMaxDepth));
        return;
    }
    if (m_sinks.size() > kMaxStories) {
        xml.raiseError(
            QStringLiteral("nests text boxes, notes or tables more than %1 deep").arg(kMaxStories));
        return;
    }
    if (parent() == El::TextStyle) {
        if (name.ns == Ns::OdfStyle && name.local == "text-properties"sv && m_textStyle)
            mdTextStyle(a);
        xml.skipCurrentElement();
        return;
    }
    const Sv local = name.local;
    const bool inText = textual();
    switch (name.ns) {
    case Ns::OdfText:
        if (local == "p"sv || local == "h"sv) {
            paragraphStart(xml, name, a);
        } else if (local == "s"sv) {
            if (inText && !m_paras.empty()) {
                const int n = qBound(1, toInt(attribute(a, "c"sv), 1), kMaxSpaces);
                if (charge(xml, n)) {
                    m_paras.back().text.append(n, ' ');
                    mdForward(m_paras.back(), m_paras.back().text.size() - n);
                }
                m_paras.back().lastSpace = true;
            }
            xml.skipCurrentElement();
        } else if (local == "tab"sv || local == "line-break"sv) {
            if (inText && !m_paras.empty() && charge(xml, 1)) {
                Para &p = m_paras.back();
                p.text += p.flat ? ' ' : local == "tab"sv ? '\t' : '\n';
                p.lastSpace = true;
                if (p.markdown && local == "line-break"sv)
                    md()->lineBreak();
                else
                    mdForward(p, p.text.size() - 1);
            }
            xml.skipCurrentElement();
        } else if (local == "list"sv) {
            listStart(a);
        } else if (local == "list-item"sv || local == "list-header"sv) {
            Item item;
            item.labelled = local == "list-header"sv;
            if (ooxml::hasAttribute(a, "start-value"sv))
                item.startValue = qBound(0, toInt(attribute(a, "start-value"sv), 1), 1000000000);
            m_items.push_back(item);
            push(El::ListItem);
        } else if (local == "note"sv) {
            m_noteClass = attribute(a, "note-class"sv) == "endnote"sv ? 1 : 0;
            m_mark.clear();
            push(El::Note);
        } else if (local == "note-citation"sv) {
            m_citation.clear();
            m_noteLabel = bytes(ooxml::utf8Prefix(attribute(a, "label"sv), 256));
            push(El::NoteCitation);
        } else if (local == "note-body"sv) {
            Sink sink;
            if (!m_mdNoteLabel.isEmpty()) {
                // The note's definition goes after the document's last block.
                sink.markdown = true;
                sink.mdNote = true;
                ++m_mdNotes;
                md()->startNote(std::exchange(m_mdNoteLabel, QByteArray()));
                m_marks.emplace_back();
            }
            m_sinks.push_back(std::move(sink));
            push(El::NoteBody);
        } else if (local == "tracked-changes"sv || local == "number"sv || local == "ruby-text"sv ||
                   local == "sequence-decls"sv ||
                   (local.size() > 7 && local.substr(local.size() - 7) == "-source"sv) ||
                   (local == "section"sv && attribute(a, "display"sv) == "none"sv) ||
                   ((local == "hidden-text"sv || local == "hidden-paragraph"sv) &&
                    attribute(a, "is-hidden"sv) == "true"sv)) {
            // Deleted text lives in the tracked changes; a cached number would double the
            // label; index sources hold templates, not text.
            xml.skipCurrentElement();
        } else if (local == "list-style"sv || local == "outline-style"sv ||
                   local.substr(0, 11) == "list-level-"sv || local == "outline-level-style"sv) {
            styleElement(xml, name, a);
        } else if (local == "span"sv && inText && mdInline()) {
            m_marks.push_back(mdMarks(bytes(ooxml::utf8Prefix(attribute(a, "style-name"sv), 256)),
                                      m_marks.empty() ? Marks() : m_marks.back()));
            md()->setMarks(m_marks.back().strong, m_marks.back().emphasis);
            push(El::Span, true);
        } else if (local == "a"sv && inText && mdInline()) {
            md()->startLink(bytes(attribute(a, "href"sv)));
            push(El::Link, true);
        } else {
            push(El::Other, inText);
        }
        return;
    case Ns::OdfTable:
        if (local == "table"sv) {
            tableStart(xml, a);
        } else if (local == "table-row"sv && !m_tables.empty()) {
            Row row;
            row.repeat = qBound(1, toInt(attribute(a, "number-rows-repeated"sv), 1), 1 << 30);
            m_rows.push_back(std::move(row));
            if (m_tables.back().markdown)
                md()->startRow();
            push(El::Row);
        } else if ((local == "table-cell"sv || local == "covered-table-cell"sv) &&
                   !m_rows.empty()) {
            Cell cell;
            cell.repeat = qBound(1, toInt(attribute(a, "number-columns-repeated"sv), 1), 1 << 30);
            if (m_tables.back().sheet && local == "table-cell"sv) {
                for (const Sv key : {"string-value"sv, "value"sv, "date-value"sv, "time-value"sv,
                                     "boolean-value"sv}) {
                    const Sv v = attribute(a, key);
                    if (!v.empty()) {
                        cell.value = bytes(ooxml::utf8Prefix(v, 4096));
                        break;
                    }
                }
            }
            m_cells.push_back(cell);
            Sink sink;
            sink.flat = true;
            if (m_tables.back().markdown) {
                Row &row = m_rows.back();
                for (qint64 i = 0; i < row.mdOwed; ++i)
                    md()->startCell();
                row.mdOwed = 0;
                // A covered cell is empty: the cell that spans it holds the text.
                md()->startCell();
                sink.markdown = local == "table-cell"sv;
            }
            m_sinks.push_back(std::move(sink));
            push(El::Cell);
        } else if (local == "table-header-rows"sv || local == "table-rows"sv ||
                   local == "table-row-group"sv || local == "table-body"sv) {
            push(El::Other);
        } else {
            // Columns, shapes on sheets, named ranges, validation messages: no cell text.
            xml.skipCurrentElement();
        }
        return;
    case Ns::OdfDraw:
        if (m_mode == Mode::Spreadsheet && m_bodies > 0) {
            xml.skipCurrentElement();
        } else if (local == "object"sv || local == "object-ole"sv || local == "image"sv ||
                   local == "page-thumbnail"sv || local == "applet"sv || local == "plugin"sv ||
                   local == "floating-frame"sv) {
            xml.skipCurrentElement();
        } else if (local == "page"sv && m_mode == Mode::Presentation && !m_sinks.empty()) {
            m_pages.emplace_back();
            push(El::Page);
        } else if (local == "g"sv) {
            push(El::Group);
        } else if (m_mode == Mode::Presentation && !m_pages.empty() &&
                   (parent() == El::Page || parent() == El::Group)) {
            // A shape of the slide: its place on the slide orders it.
            const Sv y = ooxml::hasAttribute(a, "y"sv) ? attribute(a, "y"sv) : attribute(a, "y1"sv);
            m_shapeY.push_back(lengthMm(y));
            m_shapeTitle.push_back(attribute(a, "class"sv) == "title"sv);
            Sink sink;
            sink.dropEmpty = true;
            if (m_md) {
                pushShapeMarkdown(sink);
                sink.title = m_shapeTitle.back();
            }
            m_sinks.push_back(std::move(sink));
            push(El::Shape);
        } else if (m_mode == Mode::Text && local != "frame"sv && local != "a"sv &&
                   local != "enhanced-geometry"sv && !m_sinks.empty()) {
            // A text box, or a shape with text: its paragraphs follow their anchor.
            Sink sink;
            sink.flat = !m_paras.empty() && m_paras.back().sinks == m_sinks.size()
                            ? m_paras.back().flat
                            : m_sinks.back().flat;
            m_sinks.push_back(std::move(sink));
            push(El::Box);
        } else {
            push(El::Other);
        }
        return;
    case Ns::OdfPresentation:
        if (local == "notes"sv && !m_pages.empty()) {
            Sink sink;
            sink.dropEmpty = true;
            if (m_md)
                pushShapeMarkdown(sink);
            m_sinks.push_back(std::move(sink));
            push(El::SlideNotes);
        } else if (local == "settings"sv) {
            xml.skipCurrentElement();
        } else {
            push(El::Other, inText);
        }
        return;
    case Ns::OdfOffice:
        if (local == "annotation"sv || local == "annotation-end"sv || local == "binary-data"sv ||
            local == "forms"sv || local == "scripts"sv || local == "event-listeners"sv ||
            local == "settings"sv || local == "meta"sv) {
            xml.skipCurrentElement();
        } else if (local == "automatic-styles"sv) {
            m_inAutomatic = true;
            push(El::AutomaticStyles);
        } else if (m_bodies == 0 &&
                   (local == "text"sv || local == "spreadsheet"sv || local == "presentation"sv ||
                    local == "drawing"sv) &&
                   parent() == El::Other && !m_open.empty()) {
            m_mode = local == "text"sv          ? Mode::Text
                     : local == "spreadsheet"sv ? Mode::Spreadsheet
                                                : Mode::Presentation;
            ++m_bodies;
            m_sinks.emplace_back();
            m_sinks.back().markdown = m_md && m_mode == Mode::Text;
            m_sinks.back().top = true;
            push(El::Body);
        } else if (local == "text"sv || local == "spreadsheet"sv || local == "presentation"sv ||
                   local == "drawing"sv) {
            // A second body is no part of a document.
            xml.skipCurrentElement();
        } else {
            push(El::Other);
        }
        return;
    case Ns::OdfStyle:
        if (local == "master-page"sv) {
            const QByteArray masterName = bytes(ooxml::utf8Prefix(attribute(a, "name"sv), 256));
            if (m_masters.size() >= size_t(kMaxNamed) || m_masterIndex.contains(masterName) ||
                !m_sinks.empty()) {
                xml.skipCurrentElement();
                return;
            }
            m_master = int(m_masters.size());
            m_masterIndex.insert(masterName, m_master);
            if (m_firstMaster.isEmpty())
                m_firstMaster = masterName;
            MasterPage page;
            page.next = bytes(ooxml::utf8Prefix(attribute(a, "next-style-name"sv), 256));
            m_masters.push_back(std::move(page));
            push(El::MasterPage);
        } else if (parent() == El::MasterPage) {
            const bool header = local.substr(0, 6) == "header"sv;
            const bool footer = local.substr(0, 6) == "footer"sv;
            if ((!header && !footer) || local.find("-style"sv) != Sv::npos ||
                attribute(a, "display"sv) == "false"sv) {
                // The page layout's settings, a presentation master's placeholders.
                xml.skipCurrentElement();
                return;
            }
            m_headerFooter = header ? 1 : 2;
            m_sinks.emplace_back();
            push(El::HeaderFooter);
        } else {
            styleElement(xml, name, a);
        }
        return;
    case Ns::OdfSvg:
        if (local == "title"sv || local == "desc"sv)
            xml.skipCurrentElement();
        else
            push(El::Other);
        return;
    default:
        // Other vocabularies inside a paragraph (a field of another producer) keep their
        // text.
        push(El::Other, inText);
        return;
    }
}

void Walker::end(XmlReader &xml, const Name &)
{
    if (m_open.empty())
        return;
    const El kind = m_open.back().kind;
    m_open.pop_back();
    switch (kind) {
    case El::Other:
    case El::Group:
        break;
    case El::Paragraph:
        paragraphEnd(xml);
        break;
    case El::List:
        listEnd();
        break;
    case El::ListItem:
        m_items.pop_back();
        break;
    case El::Table:
        if (m_tables.back().markdown)
            md()->endTable();
        if (m_tables.back().mdSheet) {
            m_mdTable->finish();
            m_mdTable.reset();
        }
        m_tables.pop_back();
        break;
    case El::Row:
        rowEnd(xml);
        break;
    case El::Cell:
        cellEnd(xml);
        break;
    case El::Note:
        break;
    case El::NoteCitation: {
        QByteArray mark = m_noteLabel.isEmpty() ? m_citation.simplified() : m_noteLabel;
        m_mark = mark;
        m_mdNoteLabel.clear();
        // Notes are numbered in the order they are cited: a footnote's and an endnote's
        // citations can be alike.
        if (mdInline() && m_mdNotes == 0) {
            m_mdNoteLabel = QByteArray::number(++m_notesSeen);
            md()->noteReference(m_mdNoteLabel);
        }
        if (!m_paras.empty() && charge(xml, mark.size() + 2)) {
            m_paras.back().text += '[' + mark + ']';
            m_paras.back().lastSpace = false;
        }
        break;
    }
    case El::NoteBody: {
        Sink body = std::move(m_sinks.back());
        m_sinks.pop_back();
        if (body.mdNote) {
            md()->endNote();
            --m_mdNotes;
            m_marks.pop_back();
        }
        const QByteArray lead = '[' + m_mark + (body.has ? "] " : "]");
        if (!charge(xml, lead.size()))
            break;
        body.text.prepend(lead);
        body.has = true;
        addBlock(xml, m_notes[size_t(m_noteClass)], body);
        break;
    }
    case El::Box: {
        Sink box = std::move(m_sinks.back());
        m_sinks.pop_back();
        if (!m_paras.empty() && m_paras.back().sinks == m_sinks.size()) {
            addBlock(xml, m_paras.back().after, box);
        } else if (!m_sinks.empty()) {
            addBlock(xml, m_sinks.back(), box);
            if (m_sinks.back().markdown && box.has)
                mdLines(box.text);
        }
        break;
    }
    case El::Shape: {
        Sink shape = std::move(m_sinks.back());
        m_sinks.pop_back();
        const double y = m_shapeY.back();
        m_shapeY.pop_back();
        const bool title = m_shapeTitle.back();
        m_shapeTitle.pop_back();
        const QByteArray markdown = m_md ? popShapeMarkdown() : QByteArray();
        if (shape.has && !m_pages.empty())
            m_pages.back().shapes.push_back({y, std::move(shape.text), title, markdown});
        break;
    }
    case El::Page:
        pageEnd(xml);
        break;
    case El::SlideNotes:
        if (m_md)
            m_pages.back().notesMarkdown = popShapeMarkdown();
        m_pages.back().notes = std::move(m_sinks.back());
        m_sinks.pop_back();
        break;
    case El::MasterPage:
        m_master = -1;
        break;
    case El::HeaderFooter: {
        Sink part = std::move(m_sinks.back());
        m_sinks.pop_back();
        MasterPage &page = m_masters[size_t(m_master)];
        addBlock(xml, m_headerFooter == 1 ? page.header : page.footer, part);
        break;
    }
    case El::Body:
        m_body = std::move(m_sinks.back());
        m_sinks.pop_back();
        break;
    case El::AutomaticStyles:
        m_inAutomatic = false;
        break;
    case El::ListStyle:
        m_listStyle = nullptr;
        break;
    case El::ListLevel:
        m_level = nullptr;
        break;
    case El::TextStyle:
        m_textStyle = nullptr;
        break;
    case El::Span:
        m_marks.pop_back();
        md()->setMarks(!m_marks.empty() && m_marks.back().strong,
                       !m_marks.empty() && m_marks.back().emphasis);
        break;
    case El::Link:
        md()->endLink();
        break;
    }
}

// A header's or footer's lines as paragraphs: their structure is not kept, their text is.
void addLines(MarkdownBlocks &md, const Sink &part)
{
    if (!part.has)
        return;
    for (const QByteArray &line : part.text.split('\n')) {
        md.paragraph();
        md.text(line);
    }
}

std::optional<QByteArray> Walker::markdown(QString *reason)
{
    // As in the text: the used master pages' headers first, their footers last (before the
    // notes' definitions, which end a Markdown document).
    QByteArray headers;
    if (m_mode == Mode::Text) {
        for (const int i : m_used)
            addLines(*m_md, m_masters[size_t(i)].footer);
        MarkdownBlocks headerMd(
            [&headers](const char *utf8, int size) { headers.append(utf8, size); });
        for (const int i : m_used)
            addLines(headerMd, m_masters[size_t(i)].header);
        headerMd.finish();
    }
    m_md->finish();
    if (m_md->failed() || m_markdown.size() + headers.size() + 1 > kMaxText)
        return failWith(reason,
                        QStringLiteral("the document holds more text than can be converted"));
    if (!headers.isEmpty() && !m_markdown.isEmpty())
        headers += '\n';
    m_markdown.prepend(headers);
    return std::move(m_markdown);
}

std::optional<QByteArray> Walker::result(QString *reason)
{
    if (m_bodies == 0)
        return failWith(reason, QStringLiteral("the document has no body"));
    std::vector<const Sink *> parts;
    if (m_mode == Mode::Text) {
        for (const int i : m_used)
            parts.push_back(&m_masters[size_t(i)].header);
    }
    parts.push_back(&m_body);
    parts.push_back(&m_notes[0]);
    parts.push_back(&m_notes[1]);
    if (m_mode == Mode::Text) {
        for (const int i : m_used)
            parts.push_back(&m_masters[size_t(i)].footer);
    }
    qint64 size = 0;
    for (const Sink *part : parts)
        size += part->has ? part->text.size() + 1 : 0;
    if (size > kMaxText)
        return failWith(reason,
                        QStringLiteral("the document holds more text than can be converted"));
    QByteArray text;
    text.reserve(int(size));
    bool lines = false;
    for (const Sink *part : parts) {
        if (!part->has)
            continue;
        // A text kept only in part is its beginning: what follows a part cut short goes.
        if (m_plainLimit >= 0 && text.size() >= m_plainLimit)
            break;
        if (lines)
            text += '\n';
        text += part->text;
        lines = true;
    }
    return text;
}

// The one element that says whether a package is encrypted.
class ManifestReader : public ooxml::XmlHandler
{
public:
    bool encrypted = false;
    void start(XmlReader &xml, const Name &name, const char **) override
    {
        if (name.local == "encryption-data"sv) {
            encrypted = true;
            xml.raiseError(QStringLiteral("encrypted"));
        }
    }
};

// The plain text; the Markdown too into *markdown when it is given.
std::optional<QByteArray> finish(Walker &walker, QString *reason, QByteArray *markdown)
{
    std::optional<QByteArray> text = walker.result(reason);
    if (!text || !markdown)
        return text;
    std::optional<QByteArray> md = walker.markdown(reason);
    if (!md)
        return std::nullopt;
    *markdown = std::move(*md);
    return text;
}

std::optional<QByteArray> readPackage(QIODevice *device, QString *reason, QByteArray *markdown,
                                      int plainTextLimit)
{
    Package package(device);
    if (!package.open(reason))
        return std::nullopt;
    {
        ManifestReader manifest;
        QString why;
        ooxml::readXml(package, QStringLiteral("META-INF/manifest.xml"), manifest, &why);
        if (manifest.encrypted)
            return failWith(reason, QStringLiteral("the document is encrypted with a password"));
    }
    Walker walker(markdown != nullptr, plainTextLimit);
    if (ooxml::readXml(package, QStringLiteral("styles.xml"), walker, reason) ==
        Package::Status::Failed)
        return std::nullopt;
    walker.startPart();
    switch (ooxml::readXml(package, QStringLiteral("content.xml"), walker, reason)) {
    case Package::Status::Failed:
        return std::nullopt;
    case Package::Status::Missing:
        return failWith(reason, QStringLiteral("the package has no content.xml"));
    case Package::Status::Read:
        break;
    }
    return finish(walker, reason, markdown);
}

std::optional<QByteArray> readFlat(QIODevice *device, QString *reason, QByteArray *markdown,
                                   int plainTextLimit)
{
    Walker walker(markdown != nullptr, plainTextLimit);
    XmlReader xml(walker);
    QByteArray chunk(kFlatChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device->read(chunk.data(), chunk.size());
        if (n < 0)
            return failWith(reason, device->errorString());
        if (!xml.parse(chunk.constData(), int(n), n == 0)) {
            if (!xml.raisedError().isEmpty())
                return failWith(reason, QStringLiteral("the document %1").arg(xml.raisedError()));
            return failWith(reason, QStringLiteral("malformed XML at line %1: %2")
                                        .arg(xml.lineNumber())
                                        .arg(xml.errorString()));
        }
        if (n == 0)
            break;
    }
    return finish(walker, reason, markdown);
}

std::optional<QByteArray> convertDevice(QIODevice *document, QString *reason, QByteArray *markdown,
                                        int plainTextLimit = -1)
{
    if (!document)
        return failWith(reason, QStringLiteral("no document to read"));
    if (document->isSequential())
        return failWith(reason, QStringLiteral("an OpenDocument file must be read from a "
                                               "seekable device"));
    const bool openedHere = !document->isOpen();
    if (openedHere && !document->open(QIODevice::ReadOnly))
        return failWith(reason, document->errorString());
    QString why;
    std::optional<QByteArray> text;
    if (document->peek(2) == "PK")
        text = readPackage(document, &why, markdown, plainTextLimit);
    else
        text = readFlat(document, &why, markdown, plainTextLimit);
    if (openedHere)
        document->close();
    if (!text && reason)
        *reason = why;
    return text;
}

std::optional<QByteArray> convertFile(const QString &path, QString *reason, QByteArray *markdown,
                                      int plainTextLimit = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    // As for DOCX: the zip reader goes back to the directory for every part, cheaper from
    // memory for a package of common size.
    if (file.size() <= kMapUpTo && file.peek(2) == "PK") {
        if (const uchar *mapped = file.map(0, file.size())) {
            QBuffer buffer;
            buffer.setData(
                QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(file.size())));
            buffer.open(QIODevice::ReadOnly);
            return convertDevice(&buffer, reason, markdown, plainTextLimit);
        }
    }
    return convertDevice(&file, reason, markdown, plainTextLimit);
}

} // namespace

bool is_odf_media_type(const QByteArray &mimetype)
{
    static const QByteArray kStart("application/vnd.oasis.opendocument.");
    const QByteArray m = mimetype.trimmed();
    if (!m.startsWith(kStart))
        return false;
    QByteArray kind = m.mid(kStart.size());
    if (kind.endsWith("-template"))
        kind.chop(9);
    return kind == "text" || kind == "spreadsheet" || kind == "presentation";
}

bool looks_like_flat_odf(const QByteArray &head)
{
    // The root's start tag: past the declaration, comments and processing instructions.
    int at = 0;
    if (head.startsWith("\xEF\xBB\xBF"))
        at = 3;
    for (;;) {
        at = head.indexOf('<', at);
        if (at < 0 || at + 1 >= head.size())
            return false;
        const char next = head[at + 1];
        if (next == '?') {
            at = head.indexOf("?>", at);
        } else if (head.mid(at, 4) == "<!--") {
            at = head.indexOf("-->", at);
        } else if (next == '!') {
            return false; // a DTD: never one of these
        } else {
            break;
        }
        if (at < 0)
            return false;
    }
    const int close = head.indexOf('>', at);
    if (close < 0)
        return false;
    const QByteArray tag = head.mid(at + 1, close - at - 1);
    int nameEnd = 0;
    while (nameEnd < tag.size() && !std::isspace(uchar(tag[nameEnd])) && tag[nameEnd] != '/')
        ++nameEnd;
    const QByteArray root = tag.left(nameEnd);
    if (root != "document" && !root.endsWith(":document"))
        return false;
    const int attr = tag.indexOf(":mimetype=");
    if (attr < 0 || attr + 11 >= tag.size())
        return false;
    const char quote = tag[attr + 10];
    const int valueEnd = tag.indexOf(quote, attr + 11);
    return valueEnd > 0 && is_odf_media_type(tag.mid(attr + 11, valueEnd - attr - 11));
}

std::optional<QByteArray> convert_odf_device_to_utf8(QIODevice *document, QString *reason)
{
    return convertDevice(document, reason, nullptr);
}

std::optional<QByteArray> convert_odf_to_utf8(const QString &path, QString *reason)
{
    return convertFile(path, reason, nullptr);
}

std::optional<QByteArray> convert_odf_device_to_markdown(QIODevice *document, QString *reason,
                                                         QByteArray *plainText, int plainTextLimit)
{
    QByteArray markdown;
    std::optional<QByteArray> text = convertDevice(document, reason, &markdown, plainTextLimit);
    if (!text)
        return std::nullopt;
    if (plainText)
        *plainText = std::move(*text);
    return markdown;
}

std::optional<QByteArray> convert_odf_to_markdown(const QString &path, QString *reason,
                                                  QByteArray *plainText, int plainTextLimit)
{
    QByteArray markdown;
    std::optional<QByteArray> text = convertFile(path, reason, &markdown, plainTextLimit);
    if (!text)
        return std::nullopt;
    if (plainText)
        *plainText = std::move(*text);
    return markdown;
}
