// The RTF reader's class: its stack of group states and what it has read. Its pass over
// the bytes and the plain text are in rtfreader.cpp, its Markdown in rtfmarkdown.cpp.
#pragma once

#include "rtfkeywords.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

class MarkdownBlocks;
class QTextCodec;

namespace rtf {

using Sv = std::string_view;

// Real documents nest a few dozen groups; the state of each costs a few bytes, so the bound
// only stops hostile input from taking memory without end.
constexpr int kMaxDepth = 1000;
// As for DOCX: far above any real text, and well inside what a Qt 5 string can hold.
constexpr int kMaxTextBytes = 1 << 29;
// A font table of more entries than this is hostile; later entries are read as the default.
constexpr size_t kMaxFonts = 4096;
constexpr int kMaxWordLength = 32;

enum class Dest : unsigned char {
    Body, // text to the main output
    FontTable,
    Note,      // a footnote or endnote: after the body
    Footer,    // after the notes
    ListText,  // a list label as the writer rendered it: its tab is a space
    Header,    // in place; ends its own paragraph
    FieldInst, // a field's instruction (Markdown: a link's target)
};

struct State
{
    Dest dest = Dest::Body;
    bool hidden = false;  // \v or \deleted: not shown
    bool inTable = false; // \intbl: paragraphs of a cell are joined by spaces
    short uc = 1;         // bytes of fallback text after each \u
    int codepage = 1252;
    // Read for Markdown only: marks, the paragraph's outline and list level, its indents,
    // whether the group is a link's shown text.
    bool bold = false;
    bool italic = false;
    bool link = false;
    signed char outline = -1;
    signed char listLevel = 0;
    int leftIndent = 0;
    int firstIndent = 0;
};

class Reader
{
public:
    Reader(const char *data, qint64 size) : m_p(data), m_end(data + size) {}

    // Markdown rather than plain text: headings from outline levels, list items from their
    // labels, tables, bold and italic, links and notes.
    std::optional<QByteArray> runMarkdown(QString *reason);
    // The plain text: the body, then the notes, then the footers.
    std::optional<QByteArray> run(QString *reason);

private:
    // The whole document, from its first group.
    bool readAll(QString *reason);
    bool parse(QString *reason);

    // False once the document's outermost group is closed.
    bool closeGroup();

    void controlWord();
    void fontTableWord(Kw kind, bool hasValue, int param);
    void setFontCodepage(int codepage);
    int fontCodepage(int font) const;
    void controlSymbol(char c);
    bool shown() const;
    QByteArray &outputFor(Dest dest);
    QByteArray &out() { return outputFor(m_states.back().dest); }

    static void endLineIfOpen(QByteArray &o);
    static void trimLineEnds(QByteArray &o);

    // A break inside a table cell: the cell stays on its row's line.
    void cellSpace();
    void paragraphEnd();
    void tab();
    void textBytes(const char *data, qint64 size);

    // Bytes of one code page are decoded together, so that a double-byte character split
    // over two \'hh escapes is read whole.
    void flushBytes();

    // Markdown (rtfmarkdown.cpp).
    // A label written as text before a tab, under a hanging indent, is this long at most.
    static constexpr int kMaxLabel = 12;

    // Text that flows into blocks: the body, a note, a header.
    bool usesBlocks() const;
    void flushText(bool force);
    void markdownTab(const State &s);
    void openBlock();

    // The depth of an item by its left indent among the items above it.
    int indentDepth(int indent);
    void listItem(const QByteArray &label, int depth);

    // The table and the row a cell goes into, started when they are not yet.
    void openRow();
    void endCell();
    void endTable();

    // A note's definition is read where its reference stands; what the body had in hand
    // waits until it ends.
    struct Held
    {
        bool blockOpen = false;
        bool tableOpen = false;
        bool rowOpen = false;
        bool cellOpen = false;
        bool heading = false;
        QByteArray label;
        std::vector<int> indents;
    };

    void startNote();
    void closeMarkdownGroup(const State &closed, const State &now);

    // A field's instruction and result: a HYPERLINK's result is its link's text.
    bool fieldWord(Sv name);
    static QByteArray linkTarget(const QByteArray &instruction);

    // Characters (rtfreader.cpp).
    QTextCodec *codec_(int codepage);
    void unicode(qint64 value);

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
    // Markdown only.
    MarkdownBlocks *m_blocks = nullptr;
    QByteArray m_text;
    QByteArray m_label;
    QByteArray m_fieldInst;
    QByteArray m_linkTarget;
    std::vector<int> m_indents;
    Held m_beforeNote;
    bool m_blockOpen = false;
    bool m_labelByIndent = false;
    bool m_heading = false;
    bool m_tableOpen = false;
    bool m_rowOpen = false;
    bool m_cellOpen = false;
    bool m_linkPending = false;
    bool m_linkOpen = false;
};

} // namespace rtf
