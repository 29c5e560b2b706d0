// Notes: the note properties of the document and of its sections, the references the
// body makes, and their marks, numbered in order of reference once every section's note
// format is known.
#pragma once

#include "numberformat.h"
#include "output.h"
#include "xmlreader.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <array>
#include <optional>
#include <vector>

namespace docx {

using ooxml::Name;
using ooxml::Sv;
using ooxml::XmlHandler;
using ooxml::XmlReader;

// Note references wait in the text as kMarkOpen, their number, kMarkClose until the
// sections' note formats are known; neither byte can come from a part's XML.
constexpr char kMarkOpen = '\x01';
constexpr char kMarkClose = '\x02';

enum NoteKind { Footnote = 0, Endnote = 1 };

struct NoteProperties
{
    bool hasFormat = false;
    NumberFormat format = NumberFormat::Decimal;
    int start = -1;
    int restart = -1; // 0 continuous, 1 each section, 2 each page
};

struct SectionNotes
{
    std::array<NoteProperties, 2> kinds;
};

// A note property element (w:numFmt, w:numStart, w:numRestart) of w:footnotePr or
// w:endnotePr.
void readNoteProperty(NoteProperties &p, Sv element, Sv value);

// word/settings.xml: the document's note properties.
class SettingsReader : public XmlHandler
{
public:
    explicit SettingsReader(SectionNotes &notes) : m_notes(notes) {}
    void start(XmlReader &, const Name &name, const char **a) override;
    void end(XmlReader &, const Name &name) override;

private:
    SectionNotes &m_notes;
    int m_kind = -1;
};

// What the body says about notes, for the notes parts and the marks in the body.
struct NoteReferences
{
    struct Reference
    {
        NoteKind kind;
        int section;
        QByteArray id;
    };
    std::vector<Reference> numbered; // the marks waiting in the text, in order
    std::vector<SectionNotes> sections{SectionNotes()};
    std::array<QHash<QByteArray, QByteArray>, 2> marks; // note id -> its mark
    std::array<QSet<QByteArray>, 2> custom;             // notes whose mark is typed in
};

// Gives every numbered note its mark, in order of reference: footnotes 1, 2, 3 and
// endnotes i, ii, iii unless the document or the section says otherwise.
std::vector<QByteArray> numberNotes(NoteReferences &notes, const SectionNotes &settings);

// Appends `text` with the numbered marks in place of their placeholders.
void appendWithMarks(QByteArray &to, Sv text, const std::vector<QByteArray> &marks);

// The outputs one after another, a line feed between two that hold lines, with the
// numbered marks in place of their placeholders; each piece is let go once it is copied.
// No value when the text, marks and all, would be longer than `limit` bytes.
std::optional<QByteArray> joinWithMarks(const std::vector<Output *> &outputs,
                                        const std::vector<QByteArray> &marks,
                                        qint64 limit = kMaxTextBytes);

} // namespace docx
