// The HTML reader's text builder: libxml2's HTML parser reads the UTF-8 bytes and its SAX
// events build the text directly: no tree is built, and the walk keeps a stack of small
// entries of its own, bounded in depth.
#include "htmlwalker.h"

#include "htmlelements.h"
#include "htmlsax.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace html {
namespace {

using Sv = std::string_view;

// As for DOCX: far above any real text, and well inside what a Qt 5 string can hold.
constexpr int kMaxTextBytes = 1 << 29;
// Browsers stop nesting elements a few hundred deep; deeper ones are read as text of the
// deepest element kept.
constexpr int kMaxDepth = 512;

// The whole value must be a number in int's range, white space around it aside: " 7 " gives 7,
// "7a" gives none.
std::optional<int> integer(const char *value)
{
    bool ok = false;
    const int n = QByteArray(value).trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// start pushes an entry and raises the counter of its kind, if it has one; end pops the entry and
// lowers the same counter, so the counters tell text() where it stands. Outside pre, white space
// is only noted in m_space and written when a word follows, which keeps it off the ends of lines.
class Walker final : public SaxSink
{
public:
    explicit Walker(bool withTitle) : m_withTitle(withTitle) { m_stack.reserve(64); }

    bool failed() const override { return m_failed; }
    QByteArray take()
    {
        // Tabs stay, so empty cells at the end of the last row keep their place. The text is moved
        // out: call this once, after the parse.
        int n = m_out.size();
        while (n > 0 && (m_out.at(n - 1) == '\n' || m_out.at(n - 1) == ' '))
            --n;
        m_out.truncate(n);
        return std::move(m_out);
    }

    void start(const char *name, const char **attributes) override
    {
        // Once one element is past the bound, those inside it are counted too, so that their ends
        // use up the count before an end pops the stack again.
        if (m_overflow > 0 || int(m_stack.size()) >= kMaxDepth) {
            ++m_overflow;
            return;
        }
        const auto found = kinds().find(Sv(name));
        Kind kind = found == kinds().end() ? Kind::Inline : found->second;
        // end() goes by the kind stored here, so a hidden cell or pre never touches m_cells or
        // m_pre.
        if (kind != Kind::Skip && isHidden(attributes))
            kind = Kind::Skip;
        m_stack.push_back(Open{kind, 0, 'd', false});
        Open &open = m_stack.back();
        switch (kind) {
        case Kind::Skip:
            ++m_skip;
            break;
        case Kind::Head:
            ++m_head;
            break;
        case Kind::Title:
            ++m_title;
            blockBreak();
            break;
        case Kind::Block:
            blockBreak();
            break;
        case Kind::Br:
            // Unlike a block's edge, br writes its line feed even on an empty line, so two in a
            // row leave a blank line.
            if (shown()) {
                if (m_cells > 0) {
                    m_space = true;
                } else {
                    append("\n", 1);
                    m_space = false;
                }
            }
            break;
        case Kind::Pre:
            blockBreak();
            ++m_pre;
            break;
        case Kind::Table:
            blockBreak();
            break;
        case Kind::Row:
            if (m_cells > 0) {
                m_space = true; // a table nested in a cell is flattened into it
            } else {
                endLine();
                m_rowCells = 0;
            }
            break;
        case Kind::Cell:
            if (m_cells > 0) {
                m_space = true;
            } else if (shown()) {
                // The tab goes before each cell but the first; a hidden cell is of kind Skip and
                // leaves none.
                if (m_rowCells > 0)
                    append("\t", 1);
                ++m_rowCells;
                m_space = false;
                // The line is a row's from here on: with a list label forgotten, endLine() closes
                // it even when its cells are empty.
                m_labelEnd = -1;
            }
            ++m_cells;
            open.counted = true;
            break;
        case Kind::UnorderedList:
            blockBreak();
            break;
        case Kind::OrderedList:
            blockBreak();
            open.next = 1;
            for (const char **a = attributes; a && a[0]; a += 2) {
                if (!a[1])
                    continue;
                if (std::strcmp(a[0], "start") == 0) {
                    if (const std::optional<int> n = integer(a[1]))
                        open.next = *n;
                } else if (std::strcmp(a[0], "type") == 0 && std::strlen(a[1]) == 1 &&
                           std::strchr("aAiI1", a[1][0])) {
                    // The length is tested first because strchr would also find the zero that ends
                    // an empty value.
                    open.type = a[1][0];
                }
            }
            break;
        case Kind::ListItem:
            listItem(attributes);
            break;
        case Kind::Inline:
            break;
        }
    }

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
            --m_head;
            break;
        case Kind::Title:
            --m_title;
            blockBreak();
            break;
        case Kind::Pre:
            --m_pre;
            blockBreak();
            break;
        case Kind::Block:
        case Kind::Table:
        case Kind::UnorderedList:
        case Kind::OrderedList:
        case Kind::ListItem:
            blockBreak();
            break;
        case Kind::Row:
            if (m_cells > 0)
                m_space = true;
            else
                endLine();
            break;
        case Kind::Cell:
            if (open.counted)
                --m_cells;
            // Space left at the end of an outermost cell is dropped; a nested cell's end counts as
            // a space in the one around it.
            m_space = m_cells > 0;
            break;
        case Kind::Br:
        case Kind::Inline:
            break;
        }
    }

    void text(const char *data, int size) override
    {
        if (!shown() || size <= 0)
            return;
        // Inside a cell even pre is collapsed, since a row must stay on one line.
        if (m_pre > 0 && m_cells == 0) {
            // As written, line ends made plain.
            m_space = false;
            for (int i = 0; i < size; ++i) {
                const char c = data[i];
                if (c == '\r') {
                    // Of a CR LF pair only the LF is kept; a lone CR becomes a line feed.
                    if (i + 1 < size && data[i + 1] == '\n')
                        continue;
                    append("\n", 1);
                } else {
                    append(&c, 1);
                }
            }
            return;
        }
        const char *p = data;
        const char *end = data + size;
        while (p < end) {
            if (isSpace(*p)) {
                ++p;
                m_space = true;
                continue;
            }
            const char *from = p;
            while (p < end && !isSpace(*p))
                ++p;
            // m_space lasts from one call to the next, so "a " followed by " b" gives "a b". At
            // the start of a line or cell and after a label the space is dropped.
            if (m_space && lineHasText())
                append(" ", 1);
            m_space = false;
            append(from, int(p - from));
        }
    }

private:
    struct Open
    {
        Kind kind;
        int next;     // an ordered list's next number
        char type;    // an ordered list's numbering: 1, a, A, i, I
        bool counted; // a cell that counts in m_cells
    };

    // A title lies in the head yet is judged by m_withTitle alone: with m_head at 1, text shows
    // only while m_title is above 0 and a title is wanted.
    bool shown() const { return m_skip == 0 && (m_title > 0 ? m_withTitle : m_head == 0); }

    static bool isHidden(const char **attributes)
    {
        for (const char **a = attributes; a && a[0]; a += 2) {
            if (std::strcmp(a[0], "hidden") == 0)
                return true;
            if (std::strcmp(a[0], "style") == 0 && a[1]) {
                QByteArray style(a[1]);
                // In lower case and without spaces, "Display: None" is found as "display:none".
                style = style.toLower();
                style.replace(' ', QByteArray());
                if (style.contains("display:none") || style.contains("visibility:hidden"))
                    return true;
            }
        }
        return false;
    }

    // The line holds something besides a list label.
    bool lineHasText() const
    {
        return !m_out.isEmpty() && !m_out.endsWith('\n') && !m_out.endsWith('\t') &&
               m_out.size() != m_labelEnd;
    }

    void endLine()
    {
        m_space = false;
        // A second call adds nothing, so nested blocks that end together give one line feed. After
        // a bare label the line stays open, which keeps a p inside an li on its bullet's line.
        // lineHasText() won't do here: a row that ends in an empty cell, and so in a tab, must
        // still be closed.
        if (!m_out.isEmpty() && !m_out.endsWith('\n') && m_out.size() != m_labelEnd)
            append("\n", 1);
    }

    // A block's edge: a new line, or a space inside a table cell.
    void blockBreak()
    {
        if (m_cells > 0)
            m_space = true;
        else
            endLine();
    }

    void listItem(const char **attributes)
    {
        blockBreak();
        QByteArray label = "\xE2\x80\xA2 "; // a bullet, outside an ordered list too
        // The item itself is already on top of the stack, hence the + 1; the nearest list around
        // it decides.
        for (auto it = m_stack.rbegin() + 1; it != m_stack.rend(); ++it) {
            if (it->kind == Kind::UnorderedList)
                break;
            if (it->kind == Kind::OrderedList) {
                for (const char **a = attributes; a && a[0]; a += 2)
                    if (std::strcmp(a[0], "value") == 0 && a[1])
                        if (const std::optional<int> n = integer(a[1]))
                            it->next = *n;
                // With start 3 the first item takes 3 and leaves 4; a value of 10 on the next
                // takes 10 and leaves 11.
                label = listNumber(it->next, it->type) + ". ";
                // At the largest int the number stays, as adding to it would overflow.
                if (it->next < 2147483647)
                    ++it->next;
                break;
            }
        }
        if (!shown())
            return;
        // Only in a cell can a space be pending here; it parts the items of a list flattened into
        // the row.
        if (m_space && lineHasText())
            append(" ", 1);
        m_space = false;
        append(label.constData(), label.size());
        m_labelEnd = m_out.size();
    }

    void append(const char *data, int size)
    {
        if (m_failed)
            return;
        // Written as a subtraction so that no sum can overflow int. After a failure nothing more
        // is added.
        if (m_out.size() > kMaxTextBytes - size) {
            m_failed = true;
            return;
        }
        m_out.append(data, size);
    }

    const bool m_withTitle;
    QByteArray m_out;
    std::vector<Open> m_stack;
    int m_overflow = 0; // elements past the depth bound, still open
    int m_skip = 0;
    int m_head = 0;
    int m_title = 0;
    int m_pre = 0;
    int m_cells = 0;    // open cells, nested tables' included
    int m_rowCells = 0; // cells of the current row of the outermost table
    // The size of m_out just after the last label; while the two are equal the line holds only the
    // label. -1 matches no size.
    int m_labelEnd = -1;
    bool m_space = false; // white space seen since the last text
    bool m_failed = false;
};

std::optional<QByteArray> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> textOfUtf8(const char *data, qint64 size, bool withTitle, QString *reason)
{
    Walker walker(withTitle);
    if (!parseUtf8(data, size, walker))
        return failWith(reason, QStringLiteral("out of memory"));
    // Asked before take(), which would hand out the text cut at the bound.
    if (walker.failed())
        return failWith(reason, QStringLiteral("the text is too large (over 512 MiB)"));
    return walker.take();
}

} // namespace html
