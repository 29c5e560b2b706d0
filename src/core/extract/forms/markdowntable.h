// A pipe table of plain cells written straight into the Markdown: a sheet's rows, which
// can be hundreds of thousands and carry no marks or links, without holding them or
// paying MarkdownBlocks' cost for every cell. Cells are escaped as MarkdownBlocks escapes
// text. A row ends at its last cell, as the sheet's text does; the header row is made as
// wide as the widest row when the table ends, which is all a pipe table needs (a reader
// fills a shorter row with empty cells).
#pragma once

#include <QByteArray>

class MarkdownTable
{
public:
    // The table goes at the end of out, after a blank line when out holds text.
    explicit MarkdownTable(QByteArray &out);

    void startRow();
    // A cell of the row in hand (one is started if there is none): text escaped, white
    // space a space, leading and trailing white space dropped.
    void cell(const char *utf8, int size);
    // A row whose cells are apart by tabs, which no cell holds.
    void tabRow(const char *utf8, int size);
    // The size of the Markdown so far.
    int size() const { return m_out.size(); }
    // Pads the header row and writes the line under it; takes the table out again when no
    // cell held text. No call after it.
    void finish();

private:
    void endRow();

    QByteArray &m_out;
    int m_start;
    int m_headerEnd = -1;
    int m_headerCells = 0;
    int m_cells = 0;
    int m_columns = 0;
    bool m_inRow = false;
    bool m_anyText = false;
};
