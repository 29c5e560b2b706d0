/*
 * Turns a page's bytes into Markdown in a single pass. The bytes are settled as UTF-8, then a SAX
 * parse drives a walker through start, text and end, and take hands over the result. Text gathers
 * in a line buffer or in the open table cell; when a block starts or ends, flushBlock adds the
 * label, heading marks or indentation and moves the line to the body or the notes. A stack of open
 * elements lets each end undo what its start counted, and nesting counters decide whether text is
 * shown and where it goes.
 */
#include "htmlmarkdown.h"

#include "wholefile.h"

#include "formwriter.h"
#include "htmlcharset.h"
#include "htmlelements.h"
#include "htmlsax.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace html {
namespace {

// 1 << 29 is 536870912 bytes, the 512 MiB of the failure message.
constexpr int kMaxTextBytes = 1 << 29;
// Elements nested deeper than this are only counted: their tags have no effect, but their text is
// still read.
constexpr int kMaxDepth = 512;
// A table wider than this is cut: its rows are still read.
constexpr int kMaxColumns = 1000;

// The array alternates names and values and ends with a null name. Null means the attribute is
// absent; one without a value gives "", so callers can test for mere presence.
const char *attribute(const char **attributes, const char *name)
{
    for (const char **a = attributes; a && a[0]; a += 2) {
        if (std::strcmp(a[0], name) == 0)
            return a[1] ? a[1] : "";
    }
    return nullptr;
}

// Whether value is prefix followed by digits only.
bool numbered(const char *value, const char *prefix)
{
    // At least one digit must follow: "sdfootnote1" passes, while "sdfootnote" and
    // "sdfootnote1anc" do not.
    const size_t n = std::strlen(prefix);
    if (!value || std::strncmp(value, prefix, n) != 0 || value[n] == '\0')
        return false;
    for (const char *c = value + n; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// An element's part in notes: its role, or the semantics EPUB 3 books mark notes with
// (a list of notes, or each note an aside of its own), or the names LibreOffice gives a
// note's anchor and its text.
const char *noteRole(const char **attributes)
{
    // The first kind of attribute present decides: with a role, epub:type is not looked at, and
    // with an epub:type, class and id are not.
    if (const char *role = attribute(attributes, "role"))
        return role;
    if (const char *type = attribute(attributes, "epub:type")) {
        // epub:type is a list of words separated by white space; the first word about notes wins.
        for (const QByteArray &word : QByteArray(type).simplified().split(' ')) {
            if (word == "noteref")
                return "doc-noteref";
            if (word == "footnotes" || word == "endnotes" || word == "rearnotes")
                return "doc-endnotes";
            if (word == "footnote" || word == "endnote" || word == "rearnote")
                return "doc-footnote";
        }
        return nullptr;
    }
    if (const char *kind = attribute(attributes, "class")) {
        if (std::strcmp(kind, "sdfootnoteanc") == 0 || std::strcmp(kind, "sdendnoteanc") == 0)
            return "doc-noteref";
    }
    const char *id = attribute(attributes, "id");
    if (numbered(id, "sdfootnote") || numbered(id, "sdendnote"))
        return "doc-footnote";
    return nullptr;
}

// Falls back for a missing value, for text that is not wholly a number, such as "3a", and for one
// too large for an int. Negative numbers are accepted.
int number(const char *value, int fallback)
{
    if (!value)
        return fallback;
    bool ok = false;
    const int n = QByteArray(value).trimmed().toInt(&ok);
    return ok ? n : fallback;
}

// Relative addresses and "#" anchors fail this test, so such links keep their text and lose their
// target.
bool isUrl(const QByteArray &target)
{
    const QByteArray t = target.trimmed().toLower();
    return t.startsWith("http://") || t.startsWith("https://") || t.startsWith("mailto:") ||
           t.startsWith("ftp://");
}

// Inline text: every character that could start markup is escaped.
void appendEscaped(QByteArray &out, const char *data, int size)
{
    for (int i = 0; i < size; ++i) {
        if (markdowntext::escapesInline(data, size, i))
            out += '\\';
        out += data[i];
    }
}

// Each counter raised in start is lowered in end according to the kind and mark stored on the
// stack, so a new case needs both halves.
class MarkdownWalker final : public SaxSink
{
public:
    explicit MarkdownWalker(const QByteArray &notePrefix) : m_notePrefix(notePrefix) {}
    bool failed() const override { return m_failed; }

    // The last line is flushed first, as it may itself belong to the notes. The buffer is moved
    // out, so this is called once, after the parse.
    QByteArray take()
    {
        flushBlock();
        if (!m_notes.isEmpty()) {
            separate(false);
            m_out += m_notes;
        }
        return std::move(m_out);
    }

    void start(const char *name, const char **attributes) override
    {
        // Elements close in the reverse order of opening, so a plain count is enough for end to
        // pair the ignored ones.
        if (m_overflow > 0 || int(m_stack.size()) >= kMaxDepth) {
            ++m_overflow;
            return;
        }
        const auto found = kinds().find(std::string_view(name));
        Kind kind = found == kinds().end() ? Kind::Inline : found->second;
        // A hidden element of whatever kind becomes Skip before the switch, so a hidden list or
        // table opens nothing that end would have to undo.
        if (kind != Kind::Skip && hidden(attributes))
            kind = Kind::Skip;
        const char *role = noteRole(attributes);
        // The element is pushed only after the switch, so the cases below still see its parent on
        // top of the stack. An offset of -1 means that no inline mark was opened.
        Open open{kind, Mark::None, 0, 'd', -1, QByteArray()};
        if (role && std::strcmp(role, "doc-backlink") == 0)
            open.kind = kind = Kind::Skip;
        switch (kind) {
        case Kind::Skip:
            ++m_skip;
            break;
        case Kind::Head:
        case Kind::Title:
            ++m_head;
            break;
        case Kind::Block:
            flushBlock();
            // The digit is the level, so "h3" gives 3. It waits in m_heading for the next flush.
            // In a table cell, which has to stay on one line, a heading is plain text.
            if (name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && name[2] == '\0' &&
                m_cells == 0)
                m_heading = name[1] - '0';
            // Items of lists inside this element become note definitions in listItem.
            if (role && std::strcmp(role, "doc-endnotes") == 0) {
                ++m_endnotes;
                open.mark = Mark::Endnotes;
            } else if (role && std::strcmp(role, "doc-footnote") == 0 && m_endnotes == 0 &&
                       m_noteBlocks == 0 && m_cells == 0 && m_tables == 0 && shown()) {
                // A note of its own, outside a list of notes: defined at the end too.
                open.mark = Mark::Note;
                startNoteBlock();
            }
            if (std::strcmp(name, "hr") == 0 && m_endnotes == 0 && m_cells == 0) {
                separate(false);
                m_out += "* * *\n";
                m_lastWasItem = false;
            }
            break;
        case Kind::Br:
            // A table row must stay on one line, so a cell takes the tag itself; elsewhere a
            // backslash before the newline is the hard break.
            if (shown())
                target() += m_cells > 0 ? "<br>" : "\\\n";
            break;
        case Kind::Pre:
            // The pending line goes out before m_pre is raised; from then on text outside cells
            // collects unchanged in m_code.
            flushBlock();
            ++m_pre;
            break;
        case Kind::Table:
            // A table inside a cell is not counted, and its text joins the outer cell. A table
            // inside a table but outside a cell raises the count, and its rows and cells are then
            // ignored. The end of a table tests in the same order to stay in step.
            if (m_cells == 0 && m_tables++ == 0) {
                flushBlock();
                m_rows.clear();
                m_spans.clear();
            }
            break;
        case Kind::Row:
            if (m_cells == 0 && m_tables == 1) {
                m_rows.emplace_back();
                m_column = 0;
            }
            break;
        case Kind::Cell:
            // Every cell is counted, but only an outermost cell of the outermost table opens a
            // column.
            if (m_cells++ == 0 && m_tables == 1 && !m_rows.empty())
                startCell(number(attribute(attributes, "colspan"), 1),
                          number(attribute(attributes, "rowspan"), 1));
            break;
        case Kind::UnorderedList:
        case Kind::OrderedList:
            flushBlock();
            // A list right inside a list, as some writers nest one, is one level deeper:
            // under the item before it.
            if (!m_stack.empty() && (m_stack.back().kind == Kind::UnorderedList ||
                                     m_stack.back().kind == Kind::OrderedList)) {
                const QByteArray indent = m_indents.empty() ? QByteArray() : m_indents.back();
                // The added width is that of the parent's marker: three columns for "1. ", two for
                // "- ".
                m_indents.push_back(indent + (m_stack.back().kind == Kind::OrderedList
                                                  ? QByteArray("   ")
                                                  : QByteArray("  ")));
                open.indented = true;
            }
            open.next = number(attribute(attributes, "start"), 1);
            // The length test comes first because strchr also finds the terminating null, which
            // would let an empty type through.
            if (const char *type = attribute(attributes, "type"))
                open.type = std::strlen(type) == 1 && std::strchr("aAiI1", type[0]) ? type[0] : 'd';
            break;
        case Kind::ListItem:
            listItem(attributes);
            break;
        case Kind::Inline:
            inlineStart(name, attributes, role, open);
            break;
        }
        m_stack.push_back(open);
    }

    // No name is passed: the top of the stack tells what is closing.
    void end() override
    {
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_stack.empty())
            return;
        const Open open = m_stack.back();
        m_stack.pop_back();
        switch (open.kind) {
        case Kind::Skip:
            --m_skip;
            break;
        case Kind::Head:
        case Kind::Title:
            --m_head;
            break;
        case Kind::Pre:
            --m_pre;
            flushBlock();
            break;
        case Kind::Block:
            // The flush comes before endNoteBlock, so the note's last line still goes to the notes
            // with the note's label or indentation.
            flushBlock();
            if (m_endnotes > 0 && open.mark == Mark::Endnotes)
                --m_endnotes;
            if (open.mark == Mark::Note)
                endNoteBlock();
            break;
        case Kind::ListItem:
            // The last line needs the item's own indentation, so it is flushed before that is
            // popped.
            flushBlock();
            if (!m_indents.empty())
                m_indents.pop_back();
            break;
        case Kind::UnorderedList:
        case Kind::OrderedList:
            flushBlock();
            if (open.indented && !m_indents.empty())
                m_indents.pop_back();
            break;
        case Kind::Table:
            // Only the end of the outermost table writes the collected rows.
            if (m_cells == 0 && --m_tables == 0)
                writeTable();
            break;
        case Kind::Row:
        case Kind::Cell:
            // Closing the outermost cell sends later text back to the line buffer. Closing a cell
            // of a nested table leaves a pending space, so that neighbouring cells' words do not
            // run together.
            if (open.kind == Kind::Cell && --m_cells == 0 && m_tables == 1 && !m_rows.empty())
                m_target = nullptr;
            else if (open.kind == Kind::Cell && m_cells > 0)
                m_space = true;
            break;
        case Kind::Br:
            break;
        case Kind::Inline:
            inlineEnd(open);
            break;
        }
    }

    void text(const char *data, int size) override
    {
        if (!shown() || size <= 0)
            return;
        QByteArray &to = target();
        // In a cell, preformatted text is read as ordinary words, since a fenced block cannot
        // stand in a table row.
        if (m_pre > 0 && m_cells == 0) {
            m_code.append(data, size);
            return;
        }
        const char *p = data;
        const char *end = data + size;
        while (p < end) {
            // A run of white space is only remembered, and the flag outlives the call, so a space
            // survives between two pieces of text or across an inline tag.
            if (isSpace(*p)) {
                ++p;
                m_space = true;
                continue;
            }
            const char *from = p;
            while (p < end && !isSpace(*p))
                ++p;
            const int before = to.size();
            // The pending space is written only before a further word, never at the start of a
            // buffer or after a hard break.
            if (m_space && !to.isEmpty() && !to.endsWith(' ') && !to.endsWith('\n'))
                to += ' ';
            m_space = false;
            appendEscaped(to, from, int(p - from));
            m_held += to.size() - before;
        }
        // Everything held counts, the cells of a table not yet written included.
        if (m_out.size() + m_notes.size() + m_held > kMaxTextBytes)
            m_failed = true;
    }

private:
    enum class Mark { None, Strong, Emphasis, Link, NoteRef, Endnotes, Note };
    // What start records about an element for its end, and for the list items inside it.
    struct Open
    {
        Kind kind;
        Mark mark;
        // The number the list's next item takes unless the item has a value of its own.
        int next;
        char type;
        int at; // where the inline mark opened in its buffer
        QByteArray target;
        bool indented = false; // a list that pushed an indentation of its own
    };

    bool shown() const { return m_skip == 0 && m_head == 0; }

    static bool hidden(const char **attributes)
    {
        if (attribute(attributes, "hidden"))
            return true;
        if (const char *style = attribute(attributes, "style")) {
            QByteArray s = QByteArray(style).toLower();
            // Spaces are removed so that "display: none" and "display:none" both match.
            s.replace(' ', QByteArray());
            return s.contains("display:none") || s.contains("visibility:hidden");
        }
        return false;
    }

    // The reference holds only until the next cell starts or ends.
    QByteArray &target() { return m_target ? *m_target : m_line; }

    void inlineStart(const char *name, const char **attributes, const char *role, Open &open)
    {
        // The mark stays None here, so inlineEnd leaves the buffer alone.
        if (!shown())
            return;
        QByteArray &to = target();
        if (role && std::strcmp(role, "doc-noteref") == 0) {
            // The reference's own text is its number: the mark takes its place.
            ++m_skip;
            open.mark = Mark::NoteRef;
            // References and definitions are numbered by separate counters, each in document
            // order, so the nth reference meets the nth definition by order alone.
            to += "[^" + m_notePrefix + QByteArray::number(++m_noteRefs) + ']';
            return;
        }
        if (m_noteItem && std::strcmp(name, "a") == 0 && m_line.trimmed().isEmpty()) {
            // A link back to the reference before a note's text is its number: the
            // definition's label says it.
            const char *href = attribute(attributes, "href");
            if (href && href[0] == '#') {
                ++m_skip;
                open.mark = Mark::NoteRef;
                return;
            }
        }
        if (std::strcmp(name, "strong") == 0 || std::strcmp(name, "b") == 0)
            open.mark = Mark::Strong;
        else if (std::strcmp(name, "em") == 0 || std::strcmp(name, "i") == 0)
            open.mark = Mark::Emphasis;
        else if (std::strcmp(name, "a") == 0) {
            const char *href = attribute(attributes, "href");
            if (!href || !isUrl(href))
                return;
            open.mark = Mark::Link;
            open.target = QByteArray(href).trimmed();
        } else {
            return;
        }
        // The pending space goes in before the opening marker, since "** word" would not open
        // strong text. The offset is taken after it.
        if (m_space && !to.isEmpty() && !to.endsWith(' '))
            to += ' ';
        m_space = false;
        open.at = to.size();
    }

    void inlineEnd(const Open &open)
    {
        // This comes before the test of shown(), because the mark's own m_skip is what hides the
        // text at this point.
        if (open.mark == Mark::NoteRef) {
            --m_skip;
            return;
        }
        if (open.mark == Mark::None || open.at < 0 || !shown())
            return;
        QByteArray &to = target();
        // A block inside the inline element may have flushed the line, leaving the offset past the
        // end; the text then stays unmarked.
        if (open.at > to.size())
            return;
        // Markers hug the text: white space inside them goes outside.
        QByteArray inner = to.mid(open.at);
        // In "<b>x <i></i></b>" the empty element has already written the space, so inner is "x ".
        // The result is "**x**" with a space pending before the next word.
        const bool space = inner.endsWith(' ');
        inner = inner.trimmed();
        to.truncate(open.at);
        if (inner.isEmpty())
            return;
        if (open.mark == Mark::Link) {
            // Spaces, parentheses and angle brackets could end the target early, so they are
            // percent-encoded.
            QByteArray url = open.target;
            url.replace(' ', "%20").replace('(', "%28").replace(')', "%29");
            url.replace('<', "%3C").replace('>', "%3E");
            to += '[' + inner + "](" + url + ')';
        } else {
            const QByteArray mark = open.mark == Mark::Strong ? "**" : "*";
            to += mark + inner + mark;
        }
        if (space)
            m_space = true;
    }

    void listItem(const char **attributes)
    {
        flushBlock();
        QByteArray label = "- ";
        // The nearest open list decides the label. An item outside a list keeps "- ".
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            if (it->kind == Kind::UnorderedList)
                break;
            if (it->kind == Kind::OrderedList) {
                // A value attribute also moves the count: after value="7" the next item is 8.
                it->next = number(attribute(attributes, "value"), it->next);
                // Markdown numbers lists in decimal only, so other types become text behind a
                // bullet: type i at 4 gives "- iv. ".
                label = it->type == 'd' || it->type == '1'
                            ? QByteArray(QByteArray::number(it->next) + ". ")
                            : QByteArray("- " + listNumber(it->next, it->type) + ". ");
                // CommonMark allows at most nine digits in a list number, so counting stops there.
                if (it->next < 999999999)
                    ++it->next;
                break;
            }
        }
        if (m_endnotes > 0) {
            m_noteItem = true;
            label = "[^" + m_notePrefix + QByteArray::number(++m_noteDefinitions) + "]: ";
        }
        const QByteArray indent = m_indents.empty() ? QByteArray() : m_indents.back();
        // The label waits for the item's first line that is not empty. Lines after it are indented
        // by the label's width, four spaces for "10. ".
        m_prefix = indent + label;
        m_indents.push_back(indent + QByteArray(label.size(), ' '));
        m_item = true;
    }

    // Sets up a label and indentation as listItem does, for a note that is not a list item.
    // endNoteBlock takes back the one indentation pushed here.
    void startNoteBlock()
    {
        ++m_noteBlocks;
        const QByteArray label =
            "[^" + m_notePrefix + QByteArray::number(++m_noteDefinitions) + "]: ";
        m_prefix = label;
        m_indents.push_back(QByteArray(label.size(), ' '));
        m_item = true;
        m_noteItem = true;
    }

    void endNoteBlock()
    {
        --m_noteBlocks;
        m_indents.pop_back();
        // A note without text leaves its label unused, not on the next block.
        m_item = false;
        m_noteItem = false;
    }

    // A blank line between blocks, none between the items of a list.
    void separate(bool item)
    {
        if (m_out.isEmpty())
            return;
        if (!(item && m_lastWasItem))
            m_out += '\n';
    }

    // Ends the current block. Waiting code is written instead of a line: the start of the
    // preformatted element has already emptied the line buffer.
    void flushBlock()
    {
        if (!m_code.isEmpty()) {
            writeCode();
            return;
        }
        // The trim takes the newline of a trailing hard break and leaves its backslash for the
        // loop below.
        QByteArray line = m_line.trimmed();
        // A hard break at a block's end is no break: an odd run of backslashes ends in one.
        for (;;) {
            int run = 0;
            while (run < line.size() && line.at(line.size() - 1 - run) == '\\')
                ++run;
            if (run % 2 == 0)
                break;
            line.chop(1);
            line = line.trimmed();
        }
        m_line.clear();
        // While a cell is open, its table's text is still held, so the count goes on until
        // writeTable.
        if (!m_target)
            m_held = 0;
        m_space = false;
        // Cleared even when the line is empty, so that an empty heading does not turn the next
        // paragraph into one.
        const int heading = std::exchange(m_heading, 0);
        // m_item is left set, so an item's label waits for its first real text, as in a list item
        // that opens with a paragraph.
        if (line.isEmpty())
            return;
        // What would read as a block's own markup at its start is escaped.
        int digits = 0;
        while (digits < line.size() && digits < 10 && line.at(digits) >= '0' &&
               line.at(digits) <= '9')
            ++digits;
        const bool item = m_item;
        if (heading > 0 && !item) {
            // After "# " nothing starts a block; a closing run of '#' would be markup.
            int hashes = 0;
            while (hashes < line.size() && line.at(line.size() - 1 - hashes) == '#')
                ++hashes;
            // A heading "C#" has one closing hash, so the backslash goes in at 1: "C\#".
            if (hashes > 0)
                line.insert(line.size() - hashes, '\\');
        } else if (std::strchr("#>+-=", line.at(0))) {
            line.prepend('\\');
        } else if (digits > 0 && digits < line.size() &&
                   (line.at(digits) == '.' || line.at(digits) == ')')) {
            // "2024. A year" would start a numbered list; with four digits counted it becomes
            // "2024\. A year".
            line.insert(digits, '\\');
        }
        const QByteArray indent = m_indents.empty() ? QByteArray() : m_indents.back();
        // The line after a hard break needs the indentation too, to stay visibly within its item.
        line.replace("\\\n", "\\\n" + indent);
        // Notes gather apart because take puts them after the whole body. Blank lines are added
        // between the body's blocks only.
        QByteArray &out =
            m_noteItem || (m_endnotes > 0 && m_item) || m_noteBlocks > 0 ? m_notes : m_out;
        if (&out == &m_out)
            separate(item);
        if (item)
            out += m_prefix;
        else if (heading > 0)
            out += QByteArray(heading, '#') + ' ';
        else
            out += indent;
        out += line;
        out += '\n';
        m_lastWasItem = item;
        // The label is used once; a second paragraph of the same item gets just the indentation.
        m_item = false;
        m_noteItem = false;
    }

    void writeCode()
    {
        // Emptying m_code here is what lets the next flush handle ordinary lines again.
        QByteArray code = std::exchange(m_code, QByteArray());
        // HTML ignores a newline right after the opening tag. Those at the end go because the
        // closing fence brings its own.
        if (code.startsWith('\n'))
            code.remove(0, 1);
        while (code.endsWith('\n') || code.endsWith('\r'))
            code.chop(1);
        // The fence is longer than any run of backticks inside.
        int longest = 0;
        int run = 0;
        for (const char c : code) {
            run = c == '`' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // Three backticks in a row inside give a fence of four; with none inside it is three.
        const QByteArray fence(std::max(3, longest + 1), '`');
        separate(false);
        m_out += fence + '\n' + code + '\n' + fence + '\n';
        m_lastWasItem = false;
    }

    // Places a cell in the last row. m_spans holds, for each column, how many further rows a cell
    // above still covers.
    void startCell(int colspan, int rowspan)
    {
        std::vector<QByteArray> &row = m_rows.back();
        // Columns still covered by a cell above that spans rows stay empty.
        while (m_column < int(m_spans.size()) && m_spans[size_t(m_column)] > 0) {
            --m_spans[size_t(m_column)];
            row.emplace_back();
            ++m_column;
        }
        // Text beyond the last column goes to a buffer that is never written out.
        if (m_column >= kMaxColumns) {
            m_target = &m_discard;
            return;
        }
        row.emplace_back();
        m_target = &row.back();
        m_space = false;
        // Zero and negative spans count as 1. The return above guarantees that at least one column
        // is left, so the upper bound is never below the lower.
        colspan = std::clamp(colspan, 1, kMaxColumns - m_column);
        rowspan = std::clamp(rowspan, 1, 65534);
        for (int i = 0; i < colspan; ++i) {
            if (m_column + i >= int(m_spans.size()))
                m_spans.resize(size_t(m_column + i + 1), 0);
            // A cell at column 1 with colspan 2 and rowspan 3 sets columns 1 and 2 to 2, for the
            // two rows below, and moves m_column to 3.
            m_spans[size_t(m_column + i)] = rowspan - 1;
        }
        // The cells a span covers in its own row, empty after it.
        for (int i = 1; i < colspan; ++i)
            row.emplace_back();
        // Adding the covered cells may have moved the row's storage, so the pointer is taken
        // again, to the first cell of the span.
        m_target = &row[row.size() - size_t(colspan)];
        m_column += colspan;
    }

    // The widest row sets the column count, and shorter rows are filled up with empty cells.
    void writeTable()
    {
        m_target = nullptr;
        size_t columns = 0;
        for (const auto &row : m_rows)
            columns = std::max(columns, row.size());
        if (columns == 0) {
            m_rows.clear();
            return;
        }
        separate(false);
        const QByteArray indent = m_indents.empty() ? QByteArray() : m_indents.back();
        for (size_t r = 0; r < m_rows.size(); ++r) {
            m_out += indent + '|';
            for (size_t c = 0; c < columns; ++c) {
                const QByteArray cell =
                    c < m_rows[r].size() ? m_rows[r][c].trimmed() : QByteArray();
                m_out += ' ' + cell + (cell.isEmpty() ? "|" : " |");
            }
            m_out += '\n';
            // Pipe tables need this line of dashes below the first row; without it the rows would
            // read as plain text.
            if (r == 0) {
                m_out += indent + '|';
                for (size_t c = 0; c < columns; ++c)
                    m_out += " --- |";
                m_out += '\n';
            }
        }
        m_rows.clear();
        m_spans.clear();
        // The cells' text is now part of m_out, which the size check counts by itself.
        m_held = 0;
        m_lastWasItem = false;
    }

    const QByteArray m_notePrefix;
    QByteArray m_out;
    QByteArray m_notes;
    QByteArray m_line;
    QByteArray m_code;
    QByteArray m_prefix;
    QByteArray m_discard;
    // The open cell, or null for m_line. It points into m_rows or at m_discard, so it must be
    // reset whenever a row's storage can move.
    QByteArray *m_target = nullptr;
    std::vector<Open> m_stack;
    // Each entry is the whole indentation at its level, not just the step from the level above.
    std::vector<QByteArray> m_indents;
    std::vector<std::vector<QByteArray>> m_rows;
    std::vector<int> m_spans;
    int m_column = 0;
    // Bytes in the line buffer and in unwritten cells, for the size limit.
    qint64 m_held = 0;
    int m_overflow = 0;
    int m_skip = 0;
    int m_head = 0;
    int m_pre = 0;
    int m_cells = 0;
    int m_tables = 0;
    int m_heading = 0;
    int m_endnotes = 0;
    int m_noteRefs = 0;
    int m_noteDefinitions = 0;
    int m_noteBlocks = 0; // notes open that stand alone, each an aside
    // A label in m_prefix is waiting for its line.
    bool m_item = false;
    bool m_noteItem = false;
    bool m_lastWasItem = false;
    bool m_space = false;
    bool m_failed = false;
};

} // namespace

// Both failures give no value, and reason may be null. The size is tested before take, so text
// over the limit is not handed out.
std::optional<QByteArray> markdownOfUtf8(const char *data, qint64 size, QString *reason,
                                         const QByteArray &notePrefix)
{
    MarkdownWalker walker(notePrefix);
    if (!parseUtf8(data, size, walker)) {
        if (reason)
            *reason = QStringLiteral("out of memory");
        return std::nullopt;
    }
    if (walker.failed()) {
        if (reason)
            *reason = QStringLiteral("the text is too large (over 512 MiB)");
        return std::nullopt;
    }
    return walker.take();
}

} // namespace html

std::optional<QByteArray> convert_html_to_markdown(const QString &path, QString *reason)
{
    // This limits the input file; the walker limits its output separately, since escapes and
    // markers can make it longer than the page.
    constexpr qint64 kMaxInput = qint64(512) << 20;
    return wholefile::read(
        path, kMaxInput, QStringLiteral("the HTML document is too large (over 512 MiB)"),
        [](const char *data, qint64 size, QString *why) {
            return convert_html_bytes_to_markdown(data, size, why, QByteArray());
        },
        reason);
}

std::optional<QByteArray> convert_html_bytes_to_markdown(const char *data, qint64 size,
                                                         QString *reason,
                                                         const QByteArray &notePrefix)
{
    // Must outlive the parse: after settleCharset, data may point into it.
    QByteArray converted;
    html::settleCharset(&data, &size, &converted);
    return html::markdownOfUtf8(data, size, reason, notePrefix);
}
