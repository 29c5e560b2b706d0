// The walk of an OpenDocument file's XML: one walker takes styles.xml, then content.xml
// (or the flat file, which holds both in that order), so that list styles, font faces and
// master pages are known before the body that uses them. Its work is shared out over
// odfwalker.cpp (the elements), odfstyles.cpp (styles and list labels) and odfoutput.cpp
// (where the text goes: lines, the Markdown, the result).
#pragma once

#include "markdownblocks.h"
#include "markdowntable.h"
#include "output.h"
#include "xmlreader.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace odf {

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
// The Markdown builder keeps no more columns than this; rows a repeat stands for are
// written out up to this many.
constexpr qint64 kMdColumns = 1000;
constexpr qint64 kMdRepeats = 1000;

inline std::nullopt_t failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

inline QByteArray bytes(Sv s)
{
    return ooxml::bytes(s);
}

inline bool isBlank(Sv s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// A length ("2.5cm", "72pt") in millimetres, for ordering shapes.
double lengthMm(Sv s);

// n as a list shows it in an ODF number format: "1", "a", "A", "i", "I"; "" shows no
// number; formats of other scripts fall back to decimal.
QByteArray formatNumber(int n, const QByteArray &format, bool letterSync);

// The name the outline's numbering is kept under among the list styles.
extern const QByteArray kOutlineStyle;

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

inline Sink top()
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

} // namespace odf
