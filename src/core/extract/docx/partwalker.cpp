// The walk over a WordprocessingML part. It uses explicit stacks, never recursion, so
// hostile nesting cannot overflow the call stack.
#include "partwalker.h"
#include "wordtags.h"

#include <QChar>
#include <QString>

#include <cstring>

namespace docx {

using namespace std::string_view_literals;
using ooxml::attribute;
using ooxml::bytes;
using ooxml::hasAttribute;
using ooxml::isOn;
using ooxml::Ns;
using ooxml::toInt;

namespace {

constexpr int kMaxGridSpan = 63; // Word's limit on a table's columns

} // namespace

PartWalker::PartWalker(Output &out, Role role, Lists *lists, NoteReferences *notes)
    : m_out(out), m_role(role), m_lists(lists && !lists->empty() ? lists : nullptr), m_notes(notes)
{
    m_stories.push_back(Story());
}

void PartWalker::start(XmlReader &xml, const Name &name, const char **a)
{
    if (name.ns == Ns::Word) {
        const WordTag tag = wordTag(name.local);
        switch (tag) {
        case WordTag::P:
            paragraphStart(xml);
            break;
        case WordTag::R:
            break;
        case WordTag::T:
            ++m_textDepth;
            break;
        case WordTag::Tab:
            emitText(xml, m_flat ? " " : "\t", 1, true);
            break;
        case WordTag::Br:
            emitText(xml, m_flat ? " " : "\n", 1);
            break;
        case WordTag::NoBreakHyphen:
            emitText(xml, "-", 1);
            break;
        case WordTag::Sym:
            symbol(xml, a);
            break;
        case WordTag::Skipped:
            xml.skipCurrentElement();
            break;
        case WordTag::FldChar:
            fieldChar(attribute(a, "fldCharType"sv));
            break;
        case WordTag::Sdt:
            m_placeholder.push_back(false);
            break;
        case WordTag::ShowingPlcHdr:
            if (!m_placeholder.empty())
                m_placeholder.back() = isOn(attribute(a, "val"sv));
            break;
        case WordTag::SdtContent:
            if (!m_placeholder.empty() && m_placeholder.back())
                xml.skipCurrentElement();
            break;
        case WordTag::HeaderReference:
        case WordTag::FooterReference:
            if (m_role == Role::Main) {
                const QString id = QString::fromUtf8(bytes(xml.relationshipId(a)));
                if (!id.isEmpty())
                    (tag == WordTag::HeaderReference ? headerIds : footerIds) << id;
            }
            break;
        case WordTag::Note:
            noteStart(xml, a, name.local == "footnote"sv ? Footnote : Endnote);
            break;
        case WordTag::Tbl:
            ++story().tables;
            break;
        case WordTag::Tr:
            rowStart(xml);
            break;
        case WordTag::Tc:
            cellStart(xml);
            break;
        case WordTag::GridSpan: {
            Story &s = story();
            if (s.tables == 1 && s.rowOpen)
                s.span = qBound(1, toInt(attribute(a, "val"sv), 1), kMaxGridSpan);
            break;
        }
        case WordTag::GridBefore:
            gridBefore(xml, qBound(0, toInt(attribute(a, "val"sv), 0), kMaxGridSpan));
            break;
        case WordTag::PPr:
            if (m_depth > 0 && !top().pPrSeen) {
                top().pPrSeen = true;
                top().inPPr = true;
            }
            break;
        case WordTag::PStyle:
            if (m_depth > 0 && top().inPPr) {
                top().numbering.style = bytes(attribute(a, "val"sv));
                top().numbering.hasStyle = true;
            }
            break;
        case WordTag::NumId:
            if (m_depth > 0 && top().inPPr)
                top().numbering.numId = qMax(0, toInt(attribute(a, "val"sv), 0));
            break;
        case WordTag::Ilvl:
            if (m_depth > 0 && top().inPPr)
                top().numbering.ilvl = qBound(0, toInt(attribute(a, "val"sv), 0), 9);
            break;
        case WordTag::FootnoteReference:
        case WordTag::EndnoteReference:
            noteReference(xml, a, tag == WordTag::FootnoteReference ? Footnote : Endnote);
            break;
        case WordTag::FootnoteRef:
        case WordTag::EndnoteRef:
            if (m_noteMarkPending && m_sink && m_codeDepth == 0) {
                writeNoteMark(xml);
                m_eatSpace = true;
            }
            break;
        case WordTag::SectPr:
            ++m_sectPrDepth;
            break;
        case WordTag::NotePr:
            if (m_sectPrDepth > 0)
                m_notePr = name.local == "footnotePr"sv ? Footnote : Endnote;
            break;
        case WordTag::NoteProperty:
            if (m_notePr >= 0 && m_notes && m_role == Role::Main)
                readNoteProperty(m_notes->sections.back().kinds[size_t(m_notePr)], name.local,
                                 attribute(a, "val"sv));
            break;
        case WordTag::Other:
            break;
        }
    } else if (name.ns == Ns::Mc) {
        // Only the first choice is read, so content given in several forms counts once.
        if (name.local == "AlternateContent"sv) {
            m_choiceTaken.push_back(false);
        } else if (name.local == "Choice"sv) {
            if (!m_choiceTaken.empty()) {
                if (m_choiceTaken.back())
                    xml.skipCurrentElement();
                else
                    m_choiceTaken.back() = true;
            }
        } else if (name.local == "Fallback"sv) {
            xml.skipCurrentElement();
        }
    }
}

void PartWalker::end(XmlReader &xml, const Name &name)
{
    if (name.ns == Ns::Word) {
        switch (wordTag(name.local)) {
        case WordTag::P:
            paragraphEnd(xml);
            break;
        case WordTag::R:
            if (m_customMark && m_sink && m_sink->size() > m_customMarkAt)
                closeCustomMark(xml);
            break;
        case WordTag::T:
            if (m_textDepth > 0)
                --m_textDepth;
            break;
        case WordTag::Sdt:
            if (!m_placeholder.empty())
                m_placeholder.pop_back();
            break;
        case WordTag::Tbl: {
            Story &s = story();
            if (s.tables > 0 && --s.tables == 0)
                s.rowOpen = false;
            break;
        }
        case WordTag::Tr: {
            Story &s = story();
            if (s.tables == 1)
                s.rowOpen = false;
            break;
        }
        case WordTag::Tc:
            cellEnd(xml);
            break;
        case WordTag::PPr:
            if (m_depth > 0 && top().inPPr) {
                top().inPPr = false;
                label(xml, top());
            }
            break;
        case WordTag::SectPr:
            if (m_sectPrDepth > 0 && --m_sectPrDepth == 0 && m_notes && m_role == Role::Main) {
                // A section ends with the paragraph whose properties hold its sectPr.
                if (m_depth > 0)
                    m_sectionEnds = true;
                else
                    m_notes->sections.emplace_back();
            }
            break;
        case WordTag::NotePr:
            m_notePr = -1;
            break;
        default:
            break;
        }
    } else if (name.ns == Ns::Mc && name.local == "AlternateContent"sv) {
        if (!m_choiceTaken.empty())
            m_choiceTaken.pop_back();
    }
}

// Line breaks are elements of their own; a line feed inside the text of a run is
// whitespace (some producers wrap their text), and a paragraph stays one line.
void PartWalker::text(XmlReader &xml, const char *s, int size)
{
    if (m_textDepth == 0 || !m_sink || m_codeDepth != 0)
        return;
    if (m_noteMarkPending)
        startNote(xml);
    if (!m_eatMark.isEmpty() || m_eatSpace) {
        eat(s, size);
        if (size == 0)
            return;
    }
    const int from = m_sink->size();
    if (!appendLimited(xml, *m_sink, s, size) || !std::memchr(s, '\n', size_t(size)))
        return;
    for (char *c = m_sink->data() + from, *end = m_sink->data() + m_sink->size(); c != end; ++c) {
        if (*c == '\n')
            *c = ' ';
    }
}

// The story that takes what starts now: the text boxes of the innermost open
// paragraph, or the part.
PartWalker::Story &PartWalker::story()
{
    const int anchor = int(m_depth) - 1;
    if (m_stories.back().anchor != anchor) {
        Story s;
        s.anchor = anchor;
        m_stories.push_back(s);
    }
    return m_stories.back();
}

// A new line of the story. Text boxes, however deeply nested, begin their lines in
// the order they come and wait in m_lines until the paragraph of the part that anchors
// them ends: each line is copied once.
QByteArray &PartWalker::startLine(XmlReader &xml, const Story &s)
{
    if (s.anchor >= 0) {
        m_lines.emplace_back();
        return m_lines.back();
    }
    // Nothing still being written points into the part's own lines here: a new line of
    // the part starts outside every paragraph and every row.
    if (m_out.text.size() >= kOutputPiece) {
        if (m_out.size() > kMaxTextBytes)
            xml.raiseError(QStringLiteral("holds more text than can be converted"));
        m_out.pieces.emplace_back(m_out.text);
        m_out.piecesSize += m_out.text.size();
        m_out.text.reserve(m_out.text.capacity()); // kept for the next piece
        m_out.text.resize(0);
    }
    if (m_out.hasLines)
        appendLimited(xml, m_out.text, "\n", 1);
    m_out.hasLines = true;
    return m_out.text;
}

void PartWalker::rowStart(XmlReader &xml)
{
    Story &s = story();
    if (s.tables != 1)
        return;
    s.row = &startLine(xml, s);
    s.rowOpen = true;
    s.column = 0;
    s.span = 1;
    s.cellStart = s.row->size();
}

void PartWalker::gridBefore(XmlReader &xml, int columns)
{
    // Cells left out at the start of a row keep their columns empty.
    Story &s = story();
    if (s.tables != 1 || !s.rowOpen || columns == 0 || s.column > 0)
        return;
    appendLimited(xml, *s.row, QByteArray(columns - 1, '\t'));
    s.column = columns;
}

void PartWalker::cellStart(XmlReader &xml)
{
    Story &s = story();
    if (s.tables != 1 || !s.rowOpen)
        return;
    if (s.column > 0)
        appendLimited(xml, *s.row, "\t", 1);
    s.span = 1;
    s.cellStart = s.row->size();
}

void PartWalker::cellEnd(XmlReader &xml)
{
    // A cell spanning several columns of the grid leaves the others empty.
    Story &s = story();
    if (s.tables != 1 || !s.rowOpen)
        return;
    s.column += s.span;
    if (s.span > 1)
        appendLimited(xml, *s.row, QByteArray(s.span - 1, '\t'));
    s.span = 1;
}

void PartWalker::paragraphStart(XmlReader &xml)
{
    Story &s = story();
    const bool anchorFlat = s.anchor >= 0 && m_frames[size_t(s.anchor)].flat;
    if (m_frames.size() <= m_depth)
        m_frames.emplace_back();
    Frame &f = m_frames[m_depth];
    f.inPPr = f.pPrSeen = f.labelled = false;
    f.numbering = ParagraphNumbering();
    f.inPart = s.anchor < 0;
    f.inCell = s.tables > 0 && s.rowOpen;
    if (f.inCell) {
        // Paragraphs of a cell, and everything in a nested table, join with spaces.
        QByteArray &d = *s.row;
        f.flat = true;
        f.cellStart = s.cellStart;
        f.joinAt = d.size();
        if (d.size() > s.cellStart)
            appendLimited(xml, d, " ", 1);
        f.sink = &d;
    } else {
        f.flat = anchorFlat;
        f.sink = &startLine(xml, s);
    }
    f.start = f.sink->size();
    f.lines = m_lines.size();
    ++m_depth;
    m_sink = f.sink;
    m_flat = f.flat;
}

void PartWalker::paragraphEnd(XmlReader &xml)
{
    if (m_depth == 0)
        return;
    // The text boxes anchored here end with it.
    while (m_stories.size() > 1 && m_stories.back().anchor >= int(m_depth) - 1)
        m_stories.pop_back();
    if (m_customMark)
        closeCustomMark(xml);
    Frame &f = top();
    if (!f.labelled)
        label(xml, f);
    QByteArray &d = *f.sink;
    if (f.inCell && d.size() == f.start)
        d.truncate(f.joinAt);
    if (f.inPart) {
        // The lines of its text boxes follow; in a cell they stay in the cell.
        for (size_t i = f.lines; i < m_lines.size(); ++i) {
            const QByteArray &line = m_lines[i];
            if (!f.inCell)
                appendLimited(xml, d, "\n", 1);
            else if (line.isEmpty())
                continue;
            else if (d.size() > f.cellStart)
                appendLimited(xml, d, " ", 1);
            appendLimited(xml, d, line);
        }
        while (m_lines.size() > f.lines)
            m_lines.pop_back();
    }
    --m_depth;
    m_sink = m_depth > 0 ? top().sink : nullptr;
    m_flat = m_depth > 0 && top().flat;
    m_eatSpace = false;
    m_eatMark.clear();
    if (m_depth == 0 && m_sectionEnds) {
        m_sectionEnds = false;
        m_notes->sections.emplace_back();
    }
}

// The list label goes before the paragraph's text, once its properties are known.
void PartWalker::label(XmlReader &xml, Frame &f)
{
    f.labelled = true;
    if (!m_lists)
        return;
    QByteArray text = m_lists->label(f.numbering);
    if (text.isEmpty())
        return;
    if (f.flat && text.endsWith('\t'))
        text[text.size() - 1] = ' ';
    if (text.size() > kMaxTextBytes - f.sink->size()) {
        xml.raiseError(QStringLiteral("holds more text than can be converted"));
        return;
    }
    f.sink->insert(f.start, text);
}

void PartWalker::symbol(XmlReader &xml, const char **a)
{
    bool ok = false;
    const uint c = QString::fromUtf8(bytes(attribute(a, "char"sv))).toUInt(&ok, 16);
    // Symbol fonts put their glyphs at private-use codes (F000-F0FF) that mean nothing
    // outside the font; isPrint also rejects controls, surrogates and unassigned codes.
    if (!ok || c > 0x10FFFF || !QChar::isPrint(c))
        return;
    char utf8[4];
    int n = 0;
    if (c < 0x80) {
        utf8[n++] = char(c);
    } else if (c < 0x800) {
        utf8[n++] = char(0xC0 | (c >> 6));
        utf8[n++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8[n++] = char(0xE0 | (c >> 12));
        utf8[n++] = char(0x80 | ((c >> 6) & 0x3F));
        utf8[n++] = char(0x80 | (c & 0x3F));
    } else {
        utf8[n++] = char(0xF0 | (c >> 18));
        utf8[n++] = char(0x80 | ((c >> 12) & 0x3F));
        utf8[n++] = char(0x80 | ((c >> 6) & 0x3F));
        utf8[n++] = char(0x80 | (c & 0x3F));
    }
    emitText(xml, utf8, n);
}

// A complex field's code (begin to separate) is left out and its result kept. Fields
// nest: a field inside another's code is part of that code.
void PartWalker::fieldChar(Sv type)
{
    if (type == "begin"sv) {
        m_fieldInCode.push_back(true);
        ++m_codeDepth;
    } else if (type == "separate"sv) {
        if (!m_fieldInCode.empty() && m_fieldInCode.back()) {
            m_fieldInCode.back() = false;
            --m_codeDepth;
        }
    } else if (type == "end"sv) {
        if (!m_fieldInCode.empty()) {
            if (m_fieldInCode.back())
                --m_codeDepth;
            m_fieldInCode.pop_back();
        }
    }
}

// A note of a notes part: its mark comes first, before its text.
void PartWalker::noteStart(XmlReader &xml, const char **a, NoteKind kind)
{
    const Sv type = attribute(a, "type"sv);
    if (type == "separator"sv || type == "continuationSeparator"sv ||
        type == "continuationNotice"sv) {
        xml.skipCurrentElement();
        return;
    }
    m_noteMarkPending = false;
    m_noteMark.clear();
    m_eatSpace = false;
    m_eatMark.clear();
    if (m_role != Role::Notes || !m_notes)
        return;
    const auto &marks = m_notes->marks[size_t(kind)];
    const auto it = marks.constFind(bytes(attribute(a, "id"sv)));
    if (it == marks.constEnd())
        return;
    m_noteMark = *it;
    m_noteMarkPending = true;
    m_noteCustom = m_notes->custom[size_t(kind)].contains(it.key());
}

void PartWalker::writeNoteMark(XmlReader &xml)
{
    m_noteMarkPending = false;
    appendLimited(xml, *m_sink, '[' + m_noteMark + "] ");
}

// The first text of a note: its mark goes before it. A custom mark is also typed
// into the note's text; it is written once.
void PartWalker::startNote(XmlReader &xml)
{
    writeNoteMark(xml);
    if (m_noteCustom)
        m_eatMark = m_noteMark;
    m_eatSpace = true;
}

// Drops the note's own mark and the space after it from the start of its text.
void PartWalker::eat(const char *&s, int &size)
{
    if (!m_eatMark.isEmpty()) {
        int matched = 0;
        while (matched < size && matched < m_eatMark.size() && s[matched] == m_eatMark[matched])
            ++matched;
        if (matched == size || matched == m_eatMark.size()) {
            m_eatMark.remove(0, matched);
            s += matched;
            size -= matched;
        } else {
            m_eatMark.clear(); // not the mark after all: the text stays whole
            m_eatSpace = false;
            return;
        }
        if (!m_eatMark.isEmpty())
            return;
    }
    while (m_eatSpace && size > 0 && (*s == ' ' || *s == '\t')) {
        ++s;
        --size;
    }
    if (size > 0)
        m_eatSpace = false;
}

// A reference to a note: its mark in brackets. Numbered marks wait as placeholders
// until the note formats of every section are known; a custom mark is the text that
// follows the reference.
void PartWalker::noteReference(XmlReader &xml, const char **a, NoteKind kind)
{
    if (m_role != Role::Main || !m_notes || !m_sink || m_codeDepth != 0)
        return;
    const QByteArray id = bytes(attribute(a, "id"sv));
    if (isOn(attribute(a, "customMarkFollows"sv)) && hasAttribute(a, "customMarkFollows"sv)) {
        if (!appendLimited(xml, *m_sink, "[", 1))
            return;
        m_customMark = true;
        m_customKind = kind;
        m_customId = id;
        m_customMarkAt = m_sink->size();
        return;
    }
    const int index = int(m_notes->numbered.size());
    m_notes->numbered.push_back({kind, int(m_notes->sections.size()) - 1, id});
    appendLimited(xml, *m_sink, kMarkOpen + QByteArray::number(index) + kMarkClose);
}

void PartWalker::closeCustomMark(XmlReader &xml)
{
    m_customMark = false;
    if (m_customMarkAt > m_sink->size())
        return;
    const QByteArray mark = m_sink->mid(m_customMarkAt);
    auto &marks = m_notes->marks[size_t(m_customKind)];
    if (!marks.contains(m_customId)) {
        marks.insert(m_customId, mark);
        m_notes->custom[size_t(m_customKind)].insert(m_customId);
    }
    appendLimited(xml, *m_sink, "]", 1);
}

void PartWalker::emitText(XmlReader &xml, const char *text, int size, bool isSpace)
{
    if (!m_sink || m_codeDepth != 0)
        return;
    if (m_noteMarkPending)
        startNote(xml);
    if (isSpace && m_eatSpace && m_eatMark.isEmpty())
        return;
    m_eatSpace = false;
    m_eatMark.clear();
    appendLimited(xml, *m_sink, text, size);
}

} // namespace docx
