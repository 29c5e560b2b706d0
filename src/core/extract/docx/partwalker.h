// The walk over one WordprocessingML part (main document, header, footer, notes): every
// paragraph it holds becomes a line of an Output, in document order, with its list label,
// its note marks, its tables as rows of tab-separated cells and its text boxes after it.
#pragma once

#include "lists.h"
#include "notes.h"
#include "output.h"
#include "xmlreader.h"

#include <QByteArray>
#include <QStringList>

#include <deque>
#include <vector>

namespace docx {

class PartWalker : public XmlHandler
{
public:
    enum class Role { Main, HeaderFooter, Notes };

    PartWalker(Output &out, Role role, Lists *lists, NoteReferences *notes);

    // Relationship ids of the headers and footers the sections reference, in order.
    QStringList headerIds;
    QStringList footerIds;

private:
    // A paragraph. Its text goes straight to the line it belongs to.
    struct Frame
    {
        QByteArray *sink = nullptr;
        int start = 0;     // where its own text begins in *sink
        int joinAt = 0;    // before the space that joins it to a cell's earlier text
        int cellStart = 0; // where the cell it joins begins in *sink
        size_t lines = 0;  // the text-box lines that come after it start here in m_lines
        bool inCell = false;
        bool inPart = false; // a paragraph of the part, not of a text box
        bool flat = false;   // in a table cell: tabs and breaks are spaces, the row stays whole
        bool inPPr = false;
        bool pPrSeen = false;
        bool labelled = false;
        ParagraphNumbering numbering;
    };

    // A run of lines: the part itself, or the text boxes anchored in one paragraph. Only
    // its outermost table gives rows and columns; a nested one is flattened into its cell.
    struct Story
    {
        int anchor = -1; // the frame that anchors the text boxes; -1: the part
        int tables = 0;
        bool rowOpen = false;
        QByteArray *row = nullptr;
        int column = 0;
        int span = 1;
        int cellStart = 0;
    };

    void start(XmlReader &xml, const Name &name, const char **a) override;
    void end(XmlReader &xml, const Name &name) override;
    // Line breaks are elements of their own; a line feed inside the text of a run is
    // whitespace (some producers wrap their text), and a paragraph stays one line.
    void text(XmlReader &xml, const char *s, int size) override;

    Frame &top() { return m_frames[m_depth - 1]; }
    // The story that takes what starts now: the text boxes of the innermost open
    // paragraph, or the part.
    Story &story();
    // A new line of the story.
    QByteArray &startLine(XmlReader &xml, const Story &s);
    void rowStart(XmlReader &xml);
    void gridBefore(XmlReader &xml, int columns);
    void cellStart(XmlReader &xml);
    void cellEnd(XmlReader &xml);
    void paragraphStart(XmlReader &xml);
    void paragraphEnd(XmlReader &xml);
    void label(XmlReader &xml, Frame &f);
    void symbol(XmlReader &xml, const char **a);
    void fieldChar(Sv type);
    // A note of a notes part: its mark comes first, before its text.
    void noteStart(XmlReader &xml, const char **a, NoteKind kind);
    void writeNoteMark(XmlReader &xml);
    void startNote(XmlReader &xml);
    void eat(const char *&s, int &size);
    // A reference to a note in the body: its mark in brackets.
    void noteReference(XmlReader &xml, const char **a, NoteKind kind);
    void closeCustomMark(XmlReader &xml);
    void emitText(XmlReader &xml, const char *text, int size, bool isSpace = false);

    Output &m_out;
    const Role m_role;
    Lists *m_lists;
    NoteReferences *m_notes;
    std::deque<Frame> m_frames;
    std::deque<QByteArray> m_lines; // stable addresses: paragraphs write into them
    size_t m_depth = 0;
    std::vector<Story> m_stories;
    QByteArray *m_sink = nullptr; // where run text goes; none outside paragraphs
    bool m_flat = false;
    int m_textDepth = 0;
    std::vector<bool> m_fieldInCode;
    qint64 m_codeDepth = 0;
    std::vector<bool> m_placeholder; // per open content control
    std::vector<bool> m_choiceTaken; // per open alternate-content block
    // Note properties of the section being read.
    int m_sectPrDepth = 0;
    int m_notePr = -1;
    bool m_sectionEnds = false;
    // The mark of the note being read, until its text starts.
    bool m_noteMarkPending = false;
    bool m_noteCustom = false;
    QByteArray m_noteMark;
    bool m_eatSpace = false;
    QByteArray m_eatMark;
    // A custom mark being read in the body.
    bool m_customMark = false;
    NoteKind m_customKind = Footnote;
    QByteArray m_customId;
    int m_customMarkAt = 0;
};

} // namespace docx
