// Where an OpenDocument walk's text goes: lines into the story or cell in hand, blocks
// into the Markdown, and at the end the document's text with its headers and footers.
#include "odfwalker.h"

using namespace std::string_view_literals;

namespace odf {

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

namespace {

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

} // namespace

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

} // namespace odf
