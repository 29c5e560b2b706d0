// The results table's copying, double-click report and row reset.
#include "tablewidgetcopycontents.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>

TableWidgetCopyContents::TableWidgetCopyContents(QWidget *parent) : QTableWidget(parent)
{
    // A click on a header reorders the rows, so a row number holds only until the next sort.
    setSortingEnabled(true);
    connect(this, &QTableWidget::cellDoubleClicked, this, &TableWidgetCopyContents::getValue);
}

void TableWidgetCopyContents::getValue(int row, int column)
{
    const QTableWidgetItem *cell = item(row, column);
    // A cell that was never given an item has nothing to report, so no signal is sent.
    if (!cell)
        return;
    emit doubleClickAction(row, column, cell->data(Qt::DisplayRole).toString());
}

void TableWidgetCopyContents::keyPressEvent(QKeyEvent *event)
{
    // Taken before the base class sees it, whose own copy would put just the current cell on the
    // clipboard.
    if (event->matches(QKeySequence::Copy))
        copyTableItems();
    else
        QTableWidget::keyPressEvent(event);
}

TableWidgetCopyContents::TextTable
TableWidgetCopyContents::getTextTableNew(const QModelIndexList &indexes) const
{
    TextTable table;
    if (indexes.isEmpty())
        return table;
    int r0 = indexes.first().row(), r1 = r0;
    int c0 = indexes.first().column(), c1 = c0;
    // The indexes come in no promised order, so each one may widen the box. Cells (2,1) and (4,3)
    // give three rows and three columns, with the first at rows[0][0] and the second at
    // rows[2][2].
    for (const QModelIndex &index : indexes) {
        r0 = std::min(r0, index.row());
        r1 = std::max(r1, index.row());
        c0 = std::min(c0, index.column());
        c1 = std::max(c1, index.column());
    }
    const int columns = c1 - c0 + 1;
    for (int c = 0; c < columns; ++c)
        table.headers.append(QString());
    // The headers are still blank here and serve as the empty row. Filled in earlier, the titles
    // would show up in each row wherever a cell is not selected.
    for (int r = r0; r <= r1; ++r)
        table.rows.append(table.headers);
    for (const QModelIndex &index : indexes) {
        const int r = index.row();
        const int c = index.column();
        if (const QTableWidgetItem *header = horizontalHeaderItem(c))
            table.headers[c - c0] = header->text();
        const QTableWidgetItem *cell = item(r, c);
        table.rows[r - r0][c - c0] = cell ? cell->text() : QString();
    }
    return table;
}

void TableWidgetCopyContents::copyTableItems()
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const TextTable table = getTextTableNew(selected);
    QString text = table.headers.join(QLatin1Char('\t')) + QLatin1Char('\n');
    QStringList lines;
    for (const QStringList &row : table.rows)
        lines.append(row.join(QLatin1Char('\t')));
    text += lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    auto *mime = new QMimeData;
    mime->setText(text);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void TableWidgetCopyContents::resetRows()
{
    // Unlike clear(), this keeps the header items, whose titles getTextTableNew() reads.
    clearContents();
    setRowCount(0);
}
