// Notes: their marks, numbered in order of reference.
#include "notes.h"

#include <cstring>

namespace docx {

using namespace std::string_view_literals;
using ooxml::attribute;
using ooxml::Ns;
using ooxml::toInt;

// Sets only the field its element names and ignores other elements, so what stays at its default
// still reads as "not set" and numberNotes can fall back to the next source.
void readNoteProperty(NoteProperties &p, Sv element, Sv value)
{
    if (element == "numFmt"sv) {
        p.hasFormat = true;
        p.format = numberFormat(value);
    } else if (element == "numStart"sv) {
        // Clamped to 0 because a negative start means "not set" to numberNotes.
        p.start = qMax(0, toInt(value, 1));
    } else if (element == "numRestart"sv) {
        // An unrecognised value becomes 0, not -1, so it still overrides the document's setting.
        p.restart = value == "eachSect"sv ? 1 : value == "eachPage"sv ? 2 : 0;
    }
}

// m_kind remembers which note element is open; property elements met outside one are ignored.
void SettingsReader::start(XmlReader &, const Name &name, const char **a)
{
    if (name.ns != Ns::Word)
        return;
    if (name.local == "footnotePr"sv)
        m_kind = Footnote;
    else if (name.local == "endnotePr"sv)
        m_kind = Endnote;
    else if (m_kind >= 0)
        readNoteProperty(m_notes.kinds[size_t(m_kind)], name.local, attribute(a, "val"sv));
}

void SettingsReader::end(XmlReader &, const Name &name)
{
    if (name.ns == Ns::Word && (name.local == "footnotePr"sv || name.local == "endnotePr"sv))
        m_kind = -1;
}

// The result runs parallel to notes.numbered: a mark's index is the number its placeholder
// carries.
std::vector<QByteArray> numberNotes(NoteReferences &notes, const SectionNotes &settings)
{
    std::vector<QByteArray> marks;
    marks.reserve(notes.numbered.size());
    std::array<int, 2> count{};
    std::array<int, 2> section{-1, -1};
    for (const NoteReferences::Reference &r : notes.numbered) {
        const size_t k = size_t(r.kind);
        const NoteProperties &own = notes.sections[size_t(r.section)].kinds[k];
        const NoteProperties &document = settings.kinds[k];
        const NumberFormat format = own.hasFormat        ? own.format
                                    : document.hasFormat ? document.format
                                    : r.kind == Footnote ? NumberFormat::Decimal
                                                         : NumberFormat::LowerRoman;
        const int start = own.start >= 0 ? own.start : document.start >= 0 ? document.start : 1;
        const int restart = own.restart >= 0 ? own.restart : document.restart;
        // Sections are tracked per kind, so an endnote between two footnotes doesn't disturb their
        // count. With start 3, a section's references get 3, 4, and the next section begins at 3
        // again.
        if (restart == 1 && r.section != section[k])
            count[k] = 0;
        section[k] = r.section;
        const QByteArray mark = formatNumber(start + count[k]++, format);
        marks.push_back(mark);
        // A note referenced twice keeps its first mark here, though each reference has its own in
        // the returned list.
        if (!notes.marks[k].contains(r.id))
            notes.marks[k].insert(r.id, mark);
    }
    return marks;
}

void appendWithMarks(QByteArray &to, Sv text, const std::vector<QByteArray> &marks)
{
    while (!text.empty()) {
        const char *open =
            static_cast<const char *>(std::memchr(text.data(), kMarkOpen, text.size()));
        if (!open) {
            to.append(text.data(), int(text.size()));
            return;
        }
        to.append(text.data(), int(open - text.data()));
        text.remove_prefix(size_t(open - text.data()));
        const size_t close = text.find(kMarkClose);
        if (close == Sv::npos)
            return;
        // The text now begins at kMarkOpen: for number 12, close is 3 and the digits are substr(1,
        // 2). A -1 turns into the largest size_t, fails the bound check and writes nothing.
        const size_t index = size_t(toInt(text.substr(1, close - 1), -1));
        if (index < marks.size())
            to += '[' + marks[index] + ']';
        text.remove_prefix(close + 1);
    }
}

std::optional<QByteArray> joinWithMarks(const std::vector<Output *> &outputs,
                                        const std::vector<QByteArray> &marks, qint64 limit)
{
    // The size of what is written, not of what waits: a placeholder of a few bytes may
    // become a mark of hundreds.
    qint64 size = 0;
    bool lines = false;
    for (const Output *out : outputs) {
        // This count must mirror the line feeds the writing loop adds.
        if (out->hasLines && lines)
            ++size;
        lines = lines || out->hasLines;
        size += out->size();
    }
    for (size_t i = 0; i < marks.size(); ++i) {
        // Placeholder 12 takes 4 bytes and "[viii]" 6, adding 2; a shorter mark subtracts nothing.
        const qint64 placeholder = 2 + QByteArray::number(qulonglong(i)).size();
        size += qMax<qint64>(0, marks[i].size() + 2 - placeholder);
    }
    // Checked before any piece is released, so a refusal leaves the outputs intact.
    if (size > limit)
        return std::nullopt;
    QByteArray text;
    text.reserve(int(size));
    lines = false;
    for (Output *out : outputs) {
        if (out->hasLines && lines)
            text += '\n';
        lines = lines || out->hasLines;
        for (Piece &piece : out->pieces) {
            // Each piece is scanned alone, so a placeholder must lie whole within one.
            appendWithMarks(text, piece.view(), marks);
            piece.release();
        }
        appendWithMarks(text, Sv(out->text.constData(), size_t(out->text.size())), marks);
        out->text = QByteArray();
    }
    return text;
}

} // namespace docx
