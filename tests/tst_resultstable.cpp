// The results table: copying a cell selection with its column titles, the double-click
// report, and emptying the rows.
#include "tablewidgetcopycontents.h"

#include <QtTest>

#include <QClipboard>
#include <QHeaderView>

using Cell = QPair<int, int>;

// Checks what the results table puts on the clipboard, what a double click reports and what is
// left once its rows are emptied. QTest calls init() before and cleanup() after each test and each
// data row, so every run starts from the same shown table of three rows, and a test may add
// columns, take items away or change the selection without affecting the next. The tests share
// nothing but the table pointer.
class TestResultsTable : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void copy_data();
    void copy();
    void copyWithNothingSelectedLeavesClipboard();
    void columnWithoutHeaderItemAndCellWithoutItem();
    void doubleClickReportsCellsWithItems();
    void resetRowsKeepsColumnsAndHeaders();

private:
    // Has no parent, so it is owned here: made in init(), deleted in cleanup().
    TableWidgetCopyContents *table = nullptr;
};

void TestResultsTable::init()
{
    // The results view after a run over a.pdf, b.docx (failed) and c.pdf.
    table = new TableWidgetCopyContents;
    // With sorting on, setItem() could move a row while it is being filled, and r would then
    // address another one.
    table->setSortingEnabled(false);
    // Otherwise a double click on a cell would also open an editor.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({"Input File", "Output File", "Status"});
    const QList<QStringList> rows{
        {"a.pdf", "a.txt", "Created"}, {"b.docx", "-", "Failed"}, {"c.pdf", "c.txt", "Created"}};
    table->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
            table->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    table->resize(400, 300);
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table));
}

void TestResultsTable::cleanup()
{
    delete table;
}

void TestResultsTable::copy_data()
{
    QTest::addColumn<QList<Cell>>("picked"); // in the order they are picked
    QTest::addColumn<QString>("text");
    QTest::newRow("output and status of a created and a failed file")
        << QList<Cell>{{0, 1}, {0, 2}, {1, 1}, {1, 2}}
        << "Output File\tStatus\na.txt\tCreated\n-\tFailed\n";
    // Cells (0,0) and (2,2) span three rows by three columns. Cells inside the box that were not
    // picked stay blank, and so does the title of column 1, where nothing was picked.
    QTest::newRow("two corners span their bounding box")
        << QList<Cell>{{0, 0}, {2, 2}} << "Input File\t\tStatus\na.pdf\t\t\n\t\t\n\t\tCreated\n";
    QTest::newRow("picking order does not matter")
        << QList<Cell>{{2, 2}, {0, 0}} << "Input File\t\tStatus\na.pdf\t\t\n\t\t\n\t\tCreated\n";
    QTest::newRow("one cell") << QList<Cell>{{1, 0}} << "Input File\nb.docx\n";
}

void TestResultsTable::copy()
{
    QFETCH(QList<Cell>, picked);
    QFETCH(QString, text);
    // Select without Clear adds each cell to those already picked.
    for (const Cell &cell : picked)
        table->selectionModel()->select(table->model()->index(cell.first, cell.second),
                                        QItemSelectionModel::Select);
    QTest::keySequence(table, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
}

void TestResultsTable::copyWithNothingSelectedLeavesClipboard()
{
    QGuiApplication::clipboard()->setText("before");
    table->clearSelection();
    QTest::keySequence(table, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
}

void TestResultsTable::columnWithoutHeaderItemAndCellWithoutItem()
{
    // The header shows the column's number, but the copy has no title for it.
    table->setColumnCount(4);
    QVERIFY(!table->horizontalHeaderItem(3));
    table->setItem(0, 3, new QTableWidgetItem("x"));
    // takeItem() hands the item to the caller, so it is deleted here; the cell itself stays in the
    // model.
    delete table->takeItem(1, 2);
    // Rows 0 to 1 and columns 2 to 3: cell (1,3) is inside the box but neither picked nor filled,
    // and comes out empty like (1,2).
    const QModelIndexList picked{table->model()->index(0, 2), table->model()->index(0, 3),
                                 table->model()->index(1, 2)};
    const TableWidgetCopyContents::TextTable text = table->getTextTableNew(picked);
    QCOMPARE(text.headers, QStringList({"Status", ""}));
    QCOMPARE(text.rows, QList<QStringList>({{"Created", "x"}, {"", ""}}));
}

namespace {

// QTest's double click alone lacks the first click's release that item views wait for.
void doubleClick(QAbstractItemView *view, int row, int column)
{
    // visualRect() is in viewport coordinates, so the clicks go to the viewport and not to the
    // view.
    const QPoint pos = view->visualRect(view->model()->index(row, column)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
}

} // namespace

void TestResultsTable::doubleClickReportsCellsWithItems()
{
    QSignalSpy reported(table, &TableWidgetCopyContents::doubleClickAction);
    doubleClick(table, 1, 2);
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported.first(), QVariantList({1, 2, QString("Failed")}));

    // A cell without an item has no text to report: the count stays at 1.
    delete table->takeItem(2, 1);
    doubleClick(table, 2, 1);
    QCOMPARE(reported.count(), 1);
}

void TestResultsTable::resetRowsKeepsColumnsAndHeaders()
{
    table->resetRows();
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("Output File"));
    // Sorting is on when the view is made; the window turns it off.
    QVERIFY(TableWidgetCopyContents().isSortingEnabled());
}

// A full application is needed here, for the widgets and the clipboard.
QTEST_MAIN(TestResultsTable)
#include "tst_resultstable.moc"
