// Builds Markdown (CommonMark with GitHub's pipe tables) as a reader walks a document's
// structure: paragraphs, headings, list items and tables, with strong and emphasis runs,
// links and note references inside them. Every character of text given to it is escaped
// so that nothing in it reads as markup. A finished block goes to the sink at once; only
// the block in hand, a table in hand and the notes' definitions are held.
#pragma once

#include <QByteArray>

#include <functional>
#include <vector>

class MarkdownBlocks
{
public:
    using Sink = std::function<void(const char *utf8, int size)>;

    // Note labels start with notePrefix, so that the notes of documents joined stay apart.
    explicit MarkdownBlocks(Sink sink, const QByteArray &notePrefix = QByteArray());

    // Blocks. Each ends the block in hand and starts one; an empty block writes nothing.
    // Inside a table cell they only separate lines of the cell ("<br>").
    void paragraph();
    // level 1 to 6 (clamped): "#" to "######".
    void heading(int level);
    // A list item at depth (0 the outermost; a depth more than one below the item in hand
    // is taken as one below). Items nest by indentation under the item above them.
    void bulletItem(int depth);
    // "N. ": a decimal label with its real number.
    void numberedItem(int depth, int number);
    // Any other label ("4.2", "(b)", "iv."): "- " and the label kept as text.
    void labelledItem(int depth, const QByteArray &label);
    // A paragraph inside the list item at depth, under its label's indentation.
    void itemParagraph(int depth);

    // Tables. Cells hold inline text; a cell spanning columns (colspan) or rows (rowspan)
    // leaves the cells it covers empty. A reader whose format has the covered cells as
    // elements of their own (a vertical merge's continuation) gives them as empty cells
    // with spans of 1 instead. The first row is the header row. A table inside a cell
    // becomes that cell's text, its cells apart by spaces.
    void startTable();
    void startRow();
    void startCell(int colspan = 1, int rowspan = 1);
    void endTable();

    // Inline content of the block in hand.
    void text(const char *utf8, int size);
    void text(const QByteArray &utf8) { text(utf8.constData(), utf8.size()); }
    // A hard line break ("<br>" inside a cell).
    void lineBreak();
    // The marks the following text carries; a change closes and opens "**" and "*", which
    // hug the text they mark (white space at their edges goes outside).
    void setMarks(bool strong, bool emphasis);
    // A link around the following text, when target is a URL (http, https, ftp, mailto);
    // any other target leaves the text plain.
    void startLink(const QByteArray &target);
    void endLink();
    // "[^label]" here; label is the reader's own (letters, digits, '-', '_'; others drop).
    void noteReference(const QByteArray &label);
    // The blocks from here to endNote are the definition of note label, written after the
    // document's last block.
    void startNote(const QByteArray &label);
    void endNote();

    // Writes the block in hand, an open table, and the notes. No call after it.
    void finish();
    // Whether what is held (an unfinished table, the notes) passed the bound: the reader
    // should stop and fail the document.
    bool failed() const { return m_failed; }

    static bool isUrl(const QByteArray &target);

private:
    // Where blocks are in hand: the document, or a note's definition (kept apart while
    // the note is read, so that a note inside a paragraph or a cell leaves it whole).
    struct Flow
    {
        QByteArray line;
        QByteArray prefix;
        int heading = 0;
        bool item = false;
        // The item in hand and the last one written: their depth, whether numbered.
        int itemDepth = 0;
        bool itemOrdered = false;
        bool itemBlank = false;
        bool lastWasItem = false;
        bool wroteAny = false;
        // The indentation of each open list level's content, and whether its list is ordered.
        std::vector<QByteArray> indents;
        std::vector<bool> levelsOrdered;
        QByteArray indent;
        // Marks open, each with where it opened in the text in hand.
        int strongAt = -1;
        int emphasisAt = -1;
        int linkAt = -1;
        QByteArray linkTarget;
        // The table in hand: its nesting, rows, rows still covered per column.
        int tables = 0;
        std::vector<std::vector<QByteArray>> rows;
        std::vector<int> spans;
        int column = 0;
        QByteArray *cell = nullptr;
        qint64 tableBytes = 0;
    };

    QByteArray &target();
    void flush();
    void closeMarks();
    void separate(bool item);
    void put(const QByteArray &bytes);
    void writeTable();
    void startItem(int depth, const QByteArray &marker, const QByteArray &label);
    // Inside a table cell, a block only starts a new line of the cell: true then.
    bool inCell();
    void spaceInCell();
    void check();

    Sink m_sink;
    QByteArray m_notePrefix;
    Flow m_flow;
    // The document's flow while a note is read.
    Flow m_saved;
    bool m_inNote = false;
    QByteArray m_notes;
    QByteArray m_noteBody;
    QByteArray m_noteLabel;
    bool m_wantStrong = false;
    bool m_wantEmphasis = false;
    bool m_savedStrong = false;
    bool m_savedEmphasis = false;
    QByteArray m_discard;
    bool m_failed = false;
};
