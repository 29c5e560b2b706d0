// The RTF reader's Markdown: text reaches the builder a run at a time (m_text, with the
// marks of the group it was read in); a paragraph's block is chosen when its first text
// arrives, by then its properties are all read. Headings come from outline levels, list
// items from their labels (written or by indent), tables, marks, HYPERLINK fields, notes.
#include "rtfstate.h"

#include "formwriter.h"
#include "markdownblocks.h"

#include <QList>

#include <utility>

namespace rtf {

std::optional<QByteArray> Reader::runMarkdown(QString *reason)
{
    QByteArray markdown;
    MarkdownBlocks blocks([&markdown](const char *utf8, int size) { markdown.append(utf8, size); });
    m_blocks = &blocks;
    if (!readAll(reason))
        return std::nullopt;
    endTable();
    blocks.finish();
    if (blocks.failed() || markdown.size() > kMaxTextBytes) {
        *reason = QStringLiteral("the text is too large (over 512 MiB)");
        return std::nullopt;
    }
    trimLineEnds(m_footers);
    if (!m_footers.isEmpty()) {
        trimLineEnds(markdown);
        if (!markdown.isEmpty())
            markdown.append("\n\n");
        markdown.append(markdowntext::paragraphs(m_footers));
    }
    trimLineEnds(markdown);
    if (!markdown.isEmpty())
        markdown.append('\n');
    return markdown;
}

bool Reader::usesBlocks() const
{
    const Dest d = m_states.back().dest;
    return d == Dest::Body || d == Dest::Note || d == Dest::Header;
}

void Reader::flushText(bool force)
{
    const State &s = m_states.back();
    // The start of a paragraph under a hanging indent may be its label: held until
    // its tab shows it is one, or until it is plainly text.
    if (!force && !m_blockOpen && m_label.isEmpty() && !s.inTable && s.firstIndent < 0 &&
        m_text.size() <= kMaxLabel && !m_text.contains(' '))
        return;
    openBlock();
    m_blocks->setMarks(!m_heading && s.bold, !m_heading && s.italic);
    if (m_linkPending) {
        m_blocks->startLink(m_linkTarget);
        m_linkPending = false;
        m_linkOpen = true;
    }
    m_blocks->text(m_text);
    m_text.clear();
}

void Reader::markdownTab(const State &s)
{
    if (s.dest == Dest::ListText)
        return; // the end of a label
    if (m_afterNoteMark) {
        m_afterNoteMark = false;
        out().append(' ');
        return;
    }
    if (usesBlocks() && !m_blockOpen && m_label.isEmpty() && !s.inTable && s.firstIndent < 0 &&
        !m_text.isEmpty() && m_text.size() <= kMaxLabel) {
        m_label = std::exchange(m_text, QByteArray());
        m_labelByIndent = true;
        return;
    }
    out().append(s.dest == Dest::Footer ? '\t' : ' ');
}

void Reader::openBlock()
{
    if (m_blockOpen)
        return;
    const State &s = m_states.back();
    // A table still open ends before the block is marked open: ending it closes blocks.
    if (!s.inTable)
        endTable();
    m_blockOpen = true;
    m_heading = false;
    if (s.inTable) {
        openRow();
        if (!m_cellOpen) {
            m_blocks->startCell();
            m_cellOpen = true;
        } else {
            m_blocks->paragraph(); // a further paragraph of the cell: a line of its own
        }
        m_label.clear();
        return;
    }
    const QByteArray label = std::exchange(m_label, QByteArray()).trimmed();
    if (!label.isEmpty()) {
        listItem(label, m_labelByIndent ? indentDepth(s.leftIndent) : s.listLevel);
        m_labelByIndent = false;
        return;
    }
    m_labelByIndent = false;
    m_indents.clear();
    if (s.outline >= 0) {
        m_blocks->heading(s.outline + 1);
        m_heading = true;
        return;
    }
    m_blocks->paragraph();
}

int Reader::indentDepth(int indent)
{
    size_t depth = 0;
    while (depth < m_indents.size() && m_indents[depth] < indent)
        ++depth;
    m_indents.resize(depth);
    m_indents.push_back(indent);
    return int(depth);
}

void Reader::listItem(const QByteArray &label, int depth)
{
    // One character that is no letter or digit is a bullet.
    const QString text = QString::fromUtf8(label);
    if (text.size() <= 2 && text.toUcs4().size() == 1 && !text.at(0).isLetterOrNumber()) {
        m_blocks->bulletItem(depth);
        return;
    }
    int digits = 0;
    while (digits < label.size() && digits < 9 && label.at(digits) >= '0' &&
           label.at(digits) <= '9')
        ++digits;
    if (digits > 0 && digits + 1 == label.size() &&
        (label.at(digits) == '.' || label.at(digits) == ')')) {
        m_blocks->numberedItem(depth, label.left(digits).toInt());
        return;
    }
    m_blocks->labelledItem(depth, label);
}

void Reader::openRow()
{
    if (!m_tableOpen) {
        m_blocks->startTable();
        m_tableOpen = true;
    }
    if (!m_rowOpen) {
        m_blocks->startRow();
        m_rowOpen = true;
    }
}

void Reader::endCell()
{
    if (!m_cellOpen) {
        // A cell without text still takes its place in the row.
        openRow();
        m_blocks->startCell();
    }
    m_cellOpen = false;
    m_blockOpen = false;
}

void Reader::endTable()
{
    if (!m_tableOpen)
        return;
    m_blocks->endTable();
    m_tableOpen = m_rowOpen = m_cellOpen = false;
    m_blockOpen = false;
}

void Reader::startNote()
{
    m_beforeNote = Held{m_blockOpen,         m_tableOpen, m_rowOpen,
                        m_cellOpen,          m_heading,   std::exchange(m_label, QByteArray()),
                        std::move(m_indents)};
    m_indents.clear();
    m_blockOpen = m_tableOpen = m_rowOpen = m_cellOpen = m_heading = false;
    m_blocks->startNote(QByteArray::number(qMax(m_noteNumber, 1)));
}

void Reader::closeMarkdownGroup(const State &closed, const State &now)
{
    if (closed.link && !now.link) {
        if (m_linkOpen)
            m_blocks->endLink();
        m_linkOpen = m_linkPending = false;
        m_linkTarget.clear();
    }
    if (closed.dest == now.dest)
        return;
    if (closed.dest == Dest::Note) {
        endTable();
        m_blocks->endNote();
        Held held = std::move(m_beforeNote);
        m_blockOpen = held.blockOpen;
        m_tableOpen = held.tableOpen;
        m_rowOpen = held.rowOpen;
        m_cellOpen = held.cellOpen;
        m_heading = held.heading;
        m_label = std::move(held.label);
        m_indents = std::move(held.indents);
    } else if (closed.dest == Dest::FieldInst) {
        m_linkTarget = linkTarget(m_fieldInst);
        m_fieldInst.clear();
    } else if (closed.dest == Dest::Header) {
        m_blockOpen = false;
    } else if (closed.dest == Dest::Footer) {
        endLineIfOpen(m_footers);
    }
}

bool Reader::fieldWord(Sv name)
{
    State &s = m_states.back();
    if (name == "fldinst") {
        flushBytes();
        s.dest = Dest::FieldInst;
        m_fieldInst.clear();
        return true;
    }
    if (name == "fldrslt") {
        flushBytes();
        if (!m_linkTarget.isEmpty() && usesBlocks()) {
            s.link = true;
            m_linkPending = true;
        }
        return true;
    }
    return false;
}

QByteArray Reader::linkTarget(const QByteArray &instruction)
{
    const QByteArray inst = instruction.trimmed();
    if (!inst.startsWith("HYPERLINK"))
        return QByteArray();
    const int open = inst.indexOf('"');
    const int close = open >= 0 ? inst.indexOf('"', open + 1) : -1;
    const QByteArray target = close > open ? inst.mid(open + 1, close - open - 1)
                                           : inst.mid(9).trimmed().split(' ').value(0);
    return MarkdownBlocks::isUrl(target) ? target : QByteArray();
}

} // namespace rtf
