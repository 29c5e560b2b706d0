/*
 * Appends one pipe table to a byte array as its rows arrive, without holding the cells.
 * startRow(), cell() and tabRow() write straight to the array, while endRow() tracks the widest
 * row and where the header row ends. finish() must come last: only then is the width known, and it
 * goes back to complete the header and insert the delimiter row. Positions are offsets into the
 * array, so its earlier content must not change size meanwhile.
 */
#include "markdowntable.h"

#include "formwriter.h"

#include <array>
#include <cstring>

namespace {

// As MarkdownBlocks: no more columns.
constexpr int kMaxColumns = 1000;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The bytes that may need a backslash, found by asking escapesInline with every context it
// looks at.
const std::array<bool, 256> kEscapable = [] {
    std::array<bool, 256> escapable{};
    for (int c = 1; c < 256; ++c) {
        const char probe[] = {'w', 'w', 'w', char(c), '/', '/'};
        escapable[size_t(c)] = markdowntext::escapesInline(probe, int(sizeof probe), 3);
    }
    return escapable;
}();

} // namespace

MarkdownTable::MarkdownTable(QByteArray &out) : m_out(out), m_start(out.size()) {}

void MarkdownTable::endRow()
{
    if (!m_inRow)
        return;
    m_inRow = false;
    // A row of no cells would be no row.
    if (m_cells == 0) {
        m_out += " |";
        m_cells = 1;
    }
    m_out += '\n';
    m_columns = qMax(m_columns, m_cells);
    if (m_headerEnd < 0) {
        // Index of the header row's line feed, where finish() inserts.
        m_headerEnd = m_out.size() - 1;
        m_headerCells = m_cells;
    }
}

void MarkdownTable::startRow()
{
    endRow();
    // Only the table's first row gets this line feed, and only if something stands before it.
    if (m_out.size() == m_start && m_start > 0)
        m_out += '\n';
    m_out += '|';
    m_cells = 0;
    m_inRow = true;
}

void MarkdownTable::cell(const char *utf8, int size)
{
    if (!m_inRow)
        startRow();
    // Further cells of the row are dropped.
    if (m_cells >= kMaxColumns)
        return;
    ++m_cells;
    int from = 0;
    int to = size;
    while (from < to && isSpace(utf8[from]))
        ++from;
    while (to > from && isSpace(utf8[to - 1]))
        --to;
    m_out += ' ';
    if (from < to) {
        m_anyText = true;
        int plain = from;
        for (int i = from; i < to; ++i) {
            const char c = utf8[i];
            // Plain spaces are copied with the run; other white space must become a space, as a
            // line feed would end the row.
            if (!kEscapable[uchar(c)] && (c == ' ' || !isSpace(c)))
                continue;
            m_out.append(utf8 + plain, i - plain);
            plain = i + 1;
            if (isSpace(c)) {
                m_out += ' ';
                continue;
            }
            if (markdowntext::escapesInline(utf8, size, i))
                m_out += '\\';
            m_out += c;
        }
        m_out.append(utf8 + plain, to - plain);
        m_out += ' ';
    }
    m_out += '|';
}

void MarkdownTable::tabRow(const char *utf8, int size)
{
    startRow();
    int from = 0;
    for (;;) {
        const char *tab =
            static_cast<const char *>(std::memchr(utf8 + from, '\t', size_t(size - from)));
        const int end = tab ? int(tab - utf8) : size;
        // "a", tab, tab, "b" gives "| a | | b |", and an empty line gives one empty cell.
        cell(utf8 + from, end - from);
        if (!tab)
            break;
        from = end + 1;
    }
}

void MarkdownTable::finish()
{
    endRow();
    if (!m_anyText) {
        // Also removes the separating line feed.
        m_out.truncate(m_start);
        return;
    }
    QByteArray under;
    under.reserve(2 * (m_columns - m_headerCells) + 2 + 6 * m_columns);
    // With a header of 1 cell and a widest row of 3, this adds " | |" to the header, then three
    // delimiters. GitHub's tables need these two rows to match; shorter body rows are allowed.
    for (int c = m_headerCells; c < m_columns; ++c)
        under += " |";
    under += "\n|";
    for (int c = 0; c < m_columns; ++c)
        under += " --- |";
    // In place of the header row's line feed, which the line under it ends.
    m_out.insert(m_headerEnd, under);
}
