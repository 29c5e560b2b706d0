/*
 * Assembles Markdown block by block. Text, marks and links collect in the current Flow, in its
 * line or in the table cell in hand, as target() decides. Outside a table, a call that starts a
 * block first runs flush(), which closes marks and links, adds the prefix and passes the result to
 * put(), and from there it goes to the sink or, inside a note, to the note's body. Open marks and
 * links are byte offsets into the collected text, so they must be closed before that text moves or
 * the target changes. Notes swap in a fresh Flow, and their definitions wait for finish().
 */
#include "markdownblocks.h"

#include "formwriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

constexpr int kMaxColumns = 1000;
constexpr int kMaxDepth = 20;
// What may be held before it is written: a table in hand, the notes.
constexpr qint64 kMaxHeld = qint64(1) << 28;

const QByteArray kBreak = QByteArrayLiteral("\\\n");

// The bytes of text that may need more than a copy: white space other than a space, and
// those that escapesInline may escape, found by asking it with every context it looks at.
const std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> special{};
    // Starts at 1 because strchr also matches the terminating zero, which would mark the NUL byte
    // as white space. The probe puts "www" before the byte and "//" after it, so that '.' and ':'
    // are caught although they need escaping only in such a context.
    for (int c = 1; c < 256; ++c) {
        const char probe[] = {'w', 'w', 'w', char(c), '/', '/'};
        special[size_t(c)] = std::strchr("\t\n\r\f\v", c) ||
                             markdowntext::escapesInline(probe, int(sizeof probe), 3);
    }
    return special;
}();
const QByteArray kCellBreak = QByteArrayLiteral("<br>");

// What would read as a block's own markup at the start of a line is escaped there: a
// heading, a quote, a list item, a setext underline, an ordered list's number.
void escapeLineStart(QByteArray &line)
{
    if (line.isEmpty())
        return;
    const char c = line.at(0);
    // The test for NUL is needed because strchr would find the string's own terminator. '*' is not
    // in the set: escapesInline deals with it as an emphasis character.
    if (c != '\0' && std::strchr("#>+-=", c)) {
        line.prepend('\\');
        return;
    }
    int digits = 0;
    while (digits < line.size() && digits < 10 && line.at(digits) >= '0' && line.at(digits) <= '9')
        ++digits;
    // The backslash goes before the delimiter, not the number, since Markdown does not take a
    // backslash before a digit as an escape: "12) x" becomes "12\) x".
    if (digits > 0 && digits < line.size() && (line.at(digits) == '.' || line.at(digits) == ')'))
        line.insert(digits, '\\');
}

// Reduces a label to characters that need no escaping inside "[^...]", at most 64 of them: "fn 1*"
// becomes "fn1". References and definitions both pass through here, so the two still match. The
// result may be empty, which callers treat as no note.
QByteArray noteLabel(const QByteArray &label)
{
    QByteArray out;
    for (const char c : label) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_')
            out += c;
    }
    return out.left(64);
}

// Where what ends a marked or linked span (spaces, breaks) starts, to go outside the mark.
int trailingSpaceStart(const char *span, int size)
{
    // Walks back over spaces, "\" line breaks and "<br>" in any mixture, so "a <br> " gives 1. A
    // span made only of these gives 0, which tells the caller that there is nothing to mark.
    int end = size;
    for (;;) {
        if (end > 0 && span[end - 1] == ' ')
            --end;
        else if (end >= 2 && span[end - 1] == '\n' && span[end - 2] == '\\')
            end -= 2;
        else if (end >= 4 && std::memcmp(span + end - 4, "<br>", 4) == 0)
            end -= 4;
        else
            break;
    }
    return end;
}

// Splits what ends a marked or linked span off it.
QByteArray takeTrailingSpace(QByteArray &inner)
{
    const int end = trailingSpaceStart(inner.constData(), inner.size());
    const QByteArray tail = inner.mid(end);
    inner.truncate(end);
    return tail;
}

} // namespace

MarkdownBlocks::MarkdownBlocks(Sink sink, const QByteArray &notePrefix)
    : m_sink(std::move(sink)), m_notePrefix(noteLabel(notePrefix))
{
}

bool MarkdownBlocks::isUrl(const QByteArray &target)
{
    const QByteArray t = target.trimmed().toLower();
    return t.startsWith("http://") || t.startsWith("https://") || t.startsWith("mailto:") ||
           t.startsWith("ftp://");
}

// Where inline content goes now. In a table with no cell open the answer is m_discard, and callers
// compare addresses with it to drop their input. The result changes whenever a cell starts or a
// table ends, so it must not be kept across such calls.
QByteArray &MarkdownBlocks::target()
{
    if (m_flow.tables > 0)
        return m_flow.cell ? *m_flow.cell : m_discard;
    return m_flow.line;
}

void MarkdownBlocks::put(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_inNote)
        m_noteBody += bytes;
    else
        m_sink(bytes.constData(), bytes.size());
}

void MarkdownBlocks::separate(bool item)
{
    // Blocks end in one line feed, so one more makes the blank line between them. Items that
    // follow each other get none, which keeps the list tight.
    if (m_flow.wroteAny && !(item && m_flow.lastWasItem))
        put(QByteArrayLiteral("\n"));
}

void MarkdownBlocks::check()
{
    // Finished blocks outside notes are not counted, since they have already left. Passing the
    // bound only sets the flag, which is not reset here; building goes on until the caller looks
    // at failed().
    const qint64 held = m_flow.line.size() + m_flow.tableBytes + m_notes.size() +
                        m_noteBody.size() + m_saved.line.size() + m_saved.tableBytes;
    if (held > kMaxHeld)
        m_failed = true;
}

bool MarkdownBlocks::inCell()
{
    if (m_flow.tables == 0)
        return false;
    // Marks close before the break is added so that they end on the line they began on. The wanted
    // marks stay set, and the next text opens them again.
    closeMarks();
    if (m_flow.cell && !m_flow.cell->isEmpty() && !m_flow.cell->endsWith(kCellBreak))
        *m_flow.cell += kCellBreak;
    return true;
}

void MarkdownBlocks::paragraph()
{
    if (inCell())
        return;
    flush();
    // Forgetting the list levels makes a later item start again at depth 0, whatever depth it asks
    // for.
    m_flow.indents.clear();
    m_flow.indent.clear();
}

void MarkdownBlocks::heading(int level)
{
    if (inCell())
        return;
    flush();
    m_flow.indents.clear();
    m_flow.indent.clear();
    m_flow.heading = std::clamp(level, 1, 6);
}

void MarkdownBlocks::bulletItem(int depth)
{
    startItem(depth, QByteArrayLiteral("- "), QByteArray());
}

void MarkdownBlocks::numberedItem(int depth, int number)
{
    // CommonMark allows at most nine digits in a list number and no sign, so other numbers are
    // kept as the label of a bullet.
    if (number < 0 || number > 999999999) {
        labelledItem(depth, QByteArray::number(number) + '.');
        return;
    }
    startItem(depth, QByteArray::number(number) + ". ", QByteArray());
}

void MarkdownBlocks::labelledItem(int depth, const QByteArray &label)
{
    startItem(depth, QByteArrayLiteral("- "), label.trimmed());
}

void MarkdownBlocks::startItem(int depth, const QByteArray &marker, const QByteArray &label)
{
    if (inCell()) {
        // A cell's list keeps its labels as text; bullets go.
        if (m_flow.cell && !label.isEmpty())
            text(label + ' ');
        else if (m_flow.cell && marker != "- ")
            text(marker);
        return;
    }
    flush();
    // The depth can be at most the number of open levels, so indents[depth - 1] below exists.
    // After a single item at depth 0, a request for depth 5 becomes 1.
    depth = std::clamp(depth, 0, std::min(int(m_flow.indents.size()), kMaxDepth));
    // An ordered list that starts at another number than 1 cannot interrupt the text of
    // the line above: a blank line goes before it, unless it goes on a list of numbers
    // open at its depth (the item above, or one it nests in).
    const bool ordered = marker != "- ";
    // This has to come after flush(), which sets lastWasItem for the block just written. Any other
    // block in between clears it, and the list then no longer counts as going on.
    const bool goesOn = m_flow.lastWasItem && depth < int(m_flow.levelsOrdered.size()) &&
                        m_flow.levelsOrdered[size_t(depth)];
    // With "1. a" at depth 0 followed by "3. b" at depth 1, no ordered level is open at depth 1,
    // so a blank line goes between them. A "4. c" after that at depth 1 goes on the same list and
    // gets none.
    m_flow.itemBlank = ordered && marker != "1. " && !goesOn;
    m_flow.levelsOrdered.resize(size_t(depth));
    m_flow.levelsOrdered.push_back(ordered);
    m_flow.itemDepth = depth;
    m_flow.itemOrdered = ordered;
    const QByteArray indent = depth == 0 ? QByteArray() : m_flow.indents[size_t(depth - 1)];
    m_flow.indents.resize(size_t(depth));
    // Content of an item lines up after its marker, so the indentation grows by the marker's
    // width. Under "- " (two spaces), an item "10. " is written with the prefix "  10. " and its
    // own content is indented by six.
    m_flow.indents.push_back(indent + QByteArray(marker.size(), ' '));
    m_flow.indent = m_flow.indents.back();
    m_flow.prefix = indent + marker;
    m_flow.item = true;
    if (!label.isEmpty()) {
        const int before = m_flow.line.size();
        for (int i = 0; i < label.size(); ++i) {
            if (markdowntext::escapesInline(label.constData(), label.size(), i))
                m_flow.line += '\\';
            m_flow.line += label.at(i);
        }
        // The label is text, but a number and a dot at its start must not read as a list.
        QByteArray start = m_flow.line.mid(before);
        // "4.2" becomes "4\.2". When flush() escapes the line's start again it sees a digit
        // followed by a backslash and adds nothing.
        escapeLineStart(start);
        m_flow.line.truncate(before);
        m_flow.line += start + ' ';
    }
}

void MarkdownBlocks::itemParagraph(int depth)
{
    if (inCell())
        return;
    flush();
    // With no such level open, the text becomes an ordinary paragraph outside the list.
    if (depth < 0 || depth >= int(m_flow.indents.size())) {
        m_flow.indents.clear();
        m_flow.indent.clear();
        return;
    }
    // Deeper levels are dropped but this one stays open, so an item at depth + 1 can still nest
    // under the paragraph's item.
    m_flow.indents.resize(size_t(depth + 1));
    m_flow.indent = m_flow.indents.back();
    m_flow.prefix = m_flow.indent;
}

void MarkdownBlocks::flush()
{
    Flow &f = m_flow;
    // Marks and link close while their offsets still point into f.line, which the exchange below
    // empties.
    closeMarks();
    endLink();
    QByteArray line = std::exchange(f.line, QByteArray());
    const int heading = std::exchange(f.heading, 0);
    const bool item = std::exchange(f.item, false);
    QByteArray prefix = std::exchange(f.prefix, QByteArray());
    // A break at a block's end is no break.
    for (;;) {
        if (line.endsWith(' '))
            line.chop(1);
        else if (line.endsWith(kBreak))
            line.chop(2);
        else
            break;
    }
    int start = 0;
    while (start < line.size() && line.at(start) == ' ')
        ++start;
    // An empty block leaves wroteAny and lastWasItem alone, so it has no effect on the blank lines
    // around its neighbours.
    if (start == line.size())
        return;
    line.remove(0, start);

    QByteArray contIndent = f.indent;
    // The first block of a note carries the "[^label]: " opening. Later blocks and continuation
    // lines are indented by four spaces, which keeps them in the definition. A heading inside a
    // note is written as plain text.
    if (m_inNote) {
        if (!f.wroteAny)
            prefix = "[^" + m_notePrefix + m_noteLabel + "]: " + prefix;
        else
            prefix = "    " + prefix;
        contIndent = "    " + contIndent;
    } else if (heading > 0) {
        prefix = QByteArray(heading, '#') + ' ';
        // A run of '#' at a heading's end would be taken for its closing sequence.
        int hashes = 0;
        while (hashes < line.size() && line.at(line.size() - 1 - hashes) == '#')
            ++hashes;
        // One backslash before the run is enough: "a ##" becomes "a \##", and what is left no
        // longer stands alone after a space.
        if (hashes > 0)
            line.insert(line.size() - hashes, '\\');
    }

    QByteArray out;
    out.reserve(prefix.size() + line.size() + 16);
    out += prefix;
    int from = 0;
    for (;;) {
        const char *found = static_cast<const char *>(
            std::memchr(line.constData() + from, '\n', size_t(line.size() - from)));
        const int newline = found ? int(found - line.constData()) : -1;
        // The line may hold several output lines, parted by hard breaks. Each is stripped of
        // leading spaces and escaped by itself, because a '-' or '#' after a break would start a
        // block just as it would on the first line.
        QByteArray segment = line.mid(from, newline < 0 ? -1 : newline - from);
        int lead = 0;
        while (lead < segment.size() && segment.at(lead) == ' ')
            ++lead;
        segment.remove(0, lead);
        // After a heading's "# " nothing starts a block.
        if (!(heading > 0 && !m_inNote && from == 0))
            escapeLineStart(segment);
        // Continuation lines repeat the indentation so that they stay within their list item or
        // note.
        if (from > 0)
            out += contIndent;
        out += segment;
        out += '\n';
        if (newline < 0)
            break;
        from = newline + 1;
    }
    separate(item && !f.itemBlank);
    put(out);
    f.lastWasItem = item;
    f.wroteAny = true;
    // The next block's text goes into this one's memory rather than growing anew.
    if (f.line.isEmpty()) {
        // In Qt, an explicit reserve keeps the capacity, which resize(0) might otherwise release.
        line.reserve(line.capacity());
        line.resize(0);
        f.line.swap(line);
    }
}

void MarkdownBlocks::closeMarks()
{
    Flow &f = m_flow;
    QByteArray &to = target();
    const auto close = [&to](int &at, const char *mark) {
        if (at < 0)
            return;
        // The offset is cleared even if nothing gets written, so a span that is empty or only
        // white space leaves no bare marks behind.
        const int from = std::exchange(at, -1);
        if (from > to.size())
            return;
        // In place: the marks go around what the span holds before its trailing space.
        const int end = from + trailingSpaceStart(to.constData() + from, to.size() - from);
        if (end == from)
            return;
        // The closing mark goes in first; inserting at the front would shift end.
        to.insert(end, mark);
        to.insert(from, mark);
    };
    // Emphasis is the inner mark and opens at or after strong, so inserting its marks first leaves
    // strongAt valid. "ab" under both becomes "*ab*", then "***ab***".
    close(f.emphasisAt, "*");
    close(f.strongAt, "**");
}

void MarkdownBlocks::setMarks(bool strong, bool emphasis)
{
    // Only notes the wish. text() opens or closes marks at the next character that is not white
    // space, so switching back and forth without text writes nothing.
    m_wantStrong = strong;
    m_wantEmphasis = emphasis;
}

void MarkdownBlocks::text(const char *utf8, int size)
{
    Flow &f = m_flow;
    QByteArray &to = target();
    if (&to == &m_discard || size <= 0)
        return;
    const int before = to.size();
    // Start of the bytes not yet copied. Runs that need no change are appended in one piece when
    // something special comes up, or at the end.
    int plain = 0;
    // While the marks are what is wanted, only special bytes need more than a copy.
    bool marksPending = (f.strongAt >= 0) != m_wantStrong || (f.emphasisAt >= 0) != m_wantEmphasis;
    for (int i = 0; i < size; ++i) {
        if (!marksPending) {
            const uchar *u = reinterpret_cast<const uchar *>(utf8);
            // Tests four bytes at a time, then single ones. Bytes outside the table are skipped
            // without calling escapesInline.
            while (i + 4 <= size && !(int(kSpecial[u[i]]) | int(kSpecial[u[i + 1]]) |
                                      int(kSpecial[u[i + 2]]) | int(kSpecial[u[i + 3]])))
                i += 4;
            while (i < size && !kSpecial[u[i]])
                ++i;
            if (i == size)
                break;
        }
        const char c = utf8[i];
        if (c == ' ')
            continue;
        const bool space =
            c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        const bool escape = !space && markdowntext::escapesInline(utf8, size, i);
        const bool marksDiffer =
            !space && ((f.strongAt >= 0) != m_wantStrong || (f.emphasisAt >= 0) != m_wantEmphasis);
        if (!space && !escape && !marksDiffer)
            continue;
        // The pending run must be in the target before marks are opened, as their offsets are
        // taken from to.size().
        to.append(utf8 + plain, i - plain);
        plain = i + 1;
        if (space) {
            if (c == '\n')
                lineBreak();
            else if (c != '\r')
                to += ' ';
            continue;
        }
        if (marksDiffer) {
            // Emphasis nests inside strong: a change of either closes it first.
            const bool strongOpen = f.strongAt >= 0;
            // If strong changes while emphasis is open, emphasis closes too and may reopen inside
            // the new state. Going from emphasis alone to both closes "*", then opens "**" and "*"
            // at the same offset.
            if (f.emphasisAt >= 0 && (!m_wantEmphasis || strongOpen != m_wantStrong)) {
                // closeMarks() ends both marks, so strong is hidden from it while only emphasis
                // closes. The saved offset stays right because the inserted marks lie at or after
                // it.
                const int strongAt = std::exchange(f.strongAt, -1);
                closeMarks();
                f.strongAt = strongAt;
            }
            if (strongOpen && !m_wantStrong)
                closeMarks();
            if (f.strongAt < 0 && m_wantStrong)
                f.strongAt = to.size();
            if (f.emphasisAt < 0 && m_wantEmphasis)
                f.emphasisAt = to.size();
            marksPending = false;
        }
        if (escape)
            to += '\\';
        to += c;
    }
    to.append(utf8 + plain, size - plain);
    if (f.tables > 0)
        f.tableBytes += to.size() - before;
    check();
}

void MarkdownBlocks::lineBreak()
{
    Flow &f = m_flow;
    QByteArray &to = target();
    if (&to == &m_discard)
        return;
    if (f.tables > 0) {
        if (!to.isEmpty() && !to.endsWith(kCellBreak))
            to += kCellBreak;
        return;
    }
    // A heading has to stay on one line, and notes are treated the same way, so a break there is
    // just a space.
    if (f.heading > 0 || m_inNote) {
        to += ' ';
        return;
    }
    // Marks open at text, never at a space: the spaces before a break can go.
    while (to.endsWith(' '))
        to.chop(1);
    // A break at the start of a block or straight after another break is dropped.
    if (!to.trimmed().isEmpty() && !to.endsWith(kBreak))
        to += kBreak;
}

void MarkdownBlocks::startLink(const QByteArray &target)
{
    endLink();
    if (!isUrl(target))
        return;
    // Marks opened before the link close outside it. Those wanted inside reopen after linkAt, so
    // marks and brackets nest properly.
    closeMarks();
    m_flow.linkAt = this->target().size();
    m_flow.linkTarget = target.trimmed();
}

void MarkdownBlocks::endLink()
{
    Flow &f = m_flow;
    if (f.linkAt < 0)
        return;
    // Must come before the text is cut out below, so that the marks land inside the brackets.
    closeMarks();
    QByteArray &to = target();
    const int from = std::exchange(f.linkAt, -1);
    if (from > to.size())
        return;
    QByteArray inner = to.mid(from);
    int lead = 0;
    while (lead < inner.size() && inner.at(lead) == ' ')
        ++lead;
    // Spaces at either edge go outside the brackets: "here " becomes "[here](...) ". A link around
    // nothing but space writes no link.
    const QByteArray tail = takeTrailingSpace(inner);
    if (lead >= inner.size())
        return;
    const QByteArray target = std::exchange(f.linkTarget, QByteArray());
    // What would end the destination or break the line is written as its escape.
    QByteArray url;
    url.reserve(target.size() + 16);
    // A target "x (1)" is written as "x%20%281%29".
    for (const char c : target) {
        switch (c) {
        case ' ':
            url += "%20";
            break;
        case '(':
            url += "%28";
            break;
        case ')':
            url += "%29";
            break;
        case '<':
            url += "%3C";
            break;
        case '>':
            url += "%3E";
            break;
        case '\n':
            break;
        default:
            url += c;
        }
    }
    to.truncate(from);
    to += inner.left(lead) + '[' + inner.mid(lead) + "](" + url + ')' + tail;
}

void MarkdownBlocks::noteReference(const QByteArray &label)
{
    const QByteArray clean = noteLabel(label);
    QByteArray &to = target();
    if (clean.isEmpty() || &to == &m_discard)
        return;
    to += "[^" + m_notePrefix + clean + ']';
}

void MarkdownBlocks::startNote(const QByteArray &label)
{
    if (m_inNote)
        return;
    // Moving the rows keeps the cells where they are in memory, so the saved cell pointer is still
    // good when endNote() moves the Flow back.
    m_saved = std::move(m_flow);
    m_flow = Flow();
    m_savedStrong = std::exchange(m_wantStrong, false);
    m_savedEmphasis = std::exchange(m_wantEmphasis, false);
    m_inNote = true;
    m_noteLabel = noteLabel(label);
    m_noteBody.clear();
}

void MarkdownBlocks::endNote()
{
    if (!m_inNote)
        return;
    while (m_flow.tables > 0)
        endTable();
    // Has to run while m_inNote is still set: flush() needs it for the definition's prefix, and
    // put() for sending the text to m_noteBody instead of the sink.
    flush();
    m_inNote = false;
    if (!m_noteBody.isEmpty() && !m_noteLabel.isEmpty()) {
        // Each body ends in a line feed, so this leaves a blank line between definitions.
        if (!m_notes.isEmpty())
            m_notes += '\n';
        m_notes += m_noteBody;
    }
    m_noteBody.clear();
    m_flow = std::move(m_saved);
    m_saved = Flow();
    m_wantStrong = m_savedStrong;
    m_wantEmphasis = m_savedEmphasis;
    check();
}

void MarkdownBlocks::startTable()
{
    Flow &f = m_flow;
    if (m_inNote) {
        // A note's definition holds no table: its cells read as lines.
        lineBreak();
        return;
    }
    if (f.tables > 0) {
        // Only the nesting count grows. The outer table's cell remains the target, and rows and
        // cells of the inner table just add spaces to it.
        ++f.tables;
        spaceInCell();
        return;
    }
    flush();
    f.tables = 1;
    f.indents.clear();
    f.indent.clear();
    f.rows.clear();
    f.spans.clear();
    f.cell = nullptr;
    f.tableBytes = 0;
}

// The cells of a table inside a cell are apart by a space.
void MarkdownBlocks::spaceInCell()
{
    QByteArray *cell = m_flow.cell;
    if (cell && !cell->isEmpty() && !cell->endsWith(' ') && !cell->endsWith(kCellBreak))
        *cell += ' ';
}

void MarkdownBlocks::startRow()
{
    Flow &f = m_flow;
    if (m_inNote) {
        lineBreak();
        return;
    }
    if (f.tables != 1) {
        spaceInCell();
        return;
    }
    // Must precede the new row: the offsets belong to the last cell, which is the target only
    // until f.cell is cleared.
    closeMarks();
    endLink();
    f.rows.emplace_back();
    f.column = 0;
    f.cell = nullptr;
}

void MarkdownBlocks::startCell(int colspan, int rowspan)
{
    Flow &f = m_flow;
    if (m_inNote) {
        if (!f.line.isEmpty() && !f.line.endsWith(' ') && !f.line.endsWith(kBreak))
            f.line += ' ';
        return;
    }
    if (f.tables != 1) {
        spaceInCell();
        return;
    }
    closeMarks();
    endLink();
    if (f.rows.empty())
        startRow();
    std::vector<QByteArray> &row = f.rows.back();
    // Columns still covered by a cell above that spans rows stay empty.
    while (f.column < int(f.spans.size()) && f.spans[size_t(f.column)] > 0) {
        --f.spans[size_t(f.column)];
        row.emplace_back();
        ++f.column;
    }
    // Text for cells past the last column goes to m_discard, which text() ignores.
    if (f.column >= kMaxColumns) {
        m_discard.clear();
        f.cell = &m_discard;
        return;
    }
    colspan = std::clamp(colspan, 1, kMaxColumns - f.column);
    rowspan = std::clamp(rowspan, 1, 65534);
    for (int i = 0; i < colspan; ++i) {
        if (f.column + i >= int(f.spans.size()))
            f.spans.resize(size_t(f.column + i + 1), 0);
        f.spans[size_t(f.column + i)] = rowspan - 1;
        row.emplace_back();
    }
    // Taken only after the loop, since adding cells to the row may move them. It points at the
    // first column of the span; the others stay empty.
    f.cell = &row[row.size() - size_t(colspan)];
    f.column += colspan;
    // Counts the cell objects as well, so that a huge table of empty cells also reaches the bound.
    f.tableBytes += colspan * qint64(sizeof(QByteArray));
    check();
}

void MarkdownBlocks::endTable()
{
    Flow &f = m_flow;
    if (m_inNote) {
        lineBreak();
        return;
    }
    if (f.tables == 0)
        return;
    // Marks and a link open in the last cell close in it, while it is still the target.
    if (f.tables == 1) {
        closeMarks();
        endLink();
    }
    if (--f.tables > 0) {
        spaceInCell();
        return;
    }
    writeTable();
}

void MarkdownBlocks::writeTable()
{
    Flow &f = m_flow;
    f.cell = nullptr;
    size_t columns = 0;
    bool anyText = false;
    // The whole table is held until here because the header and delimiter rows need the width of
    // the widest row, which may come last.
    for (auto &row : f.rows) {
        columns = std::max(columns, row.size());
        for (QByteArray &cell : row) {
            const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
            if (!cell.isEmpty() && (space(cell.front()) || space(cell.back())))
                cell = cell.trimmed();
            while (cell.endsWith(kCellBreak))
                cell = cell.left(cell.size() - kCellBreak.size()).trimmed();
            anyText = anyText || !cell.isEmpty();
        }
    }
    // A table without text writes nothing, not even a separating blank line.
    if (anyText) {
        separate(false);
        QByteArray out;
        out.reserve(256); // kept from row to row
        // Short rows are padded: rows "a", "b" and "c" give "| a | b |", the delimiter row, then
        // "| c | |".
        for (size_t r = 0; r < f.rows.size(); ++r) {
            out.resize(0);
            out += '|';
            for (size_t c = 0; c < columns; ++c) {
                out += ' ';
                if (c < f.rows[r].size() && !f.rows[r][c].isEmpty()) {
                    out += f.rows[r][c];
                    out += " |";
                } else {
                    out += '|';
                }
            }
            out += '\n';
            if (r == 0) {
                out += '|';
                for (size_t c = 0; c < columns; ++c)
                    out += " --- |";
                out += '\n';
            }
            put(out);
        }
        // Makes a list item that follows the table start after a blank line.
        f.lastWasItem = false;
        f.wroteAny = true;
    }
    f.rows.clear();
    f.spans.clear();
    f.tableBytes = 0;
}

void MarkdownBlocks::finish()
{
    // The order matters: the note gives back the document's Flow, whose table and last block are
    // then written, and the definitions come last.
    if (m_inNote)
        endNote();
    while (m_flow.tables > 0)
        endTable();
    flush();
    if (!m_notes.isEmpty()) {
        if (m_flow.wroteAny)
            m_sink("\n", 1);
        m_sink(m_notes.constData(), m_notes.size());
        m_notes.clear();
    }
}
