// The input file list: adding (de-duplication, natural order, row texts), drops of files,
// folders and web links, removal and copying in selection order, the context menu, the
// Delete key, the empty list's text, and rows moved inside the view.
#include "listwidgetdragdrop.h"
#include "testrun.h"

#include <QtTest>

#include <QClipboard>
#include <QMenu>
#include <QMimeData>

// Drives a ListWidgetDragDrop from outside and checks that its stored paths, its visible rows and
// its change signal agree after each kind of input. Qt Test runs initTestCase before everything
// else, so the folder tree it fills is ready when drops_data builds rows from it. A slot ending in
// _data feeds the slot of the same name, which runs once per row. Each test builds its own list,
// so only the tree and the system clipboard outlive a test. Input arrives as synthesised mouse,
// key and drag events, as direct calls, or as changes to the view's model.
class TestListWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void addFiles_data();
    void addFiles();
    void addingListedPathsStillSignals();
    void drops_data();
    void drops();
    void rowsShowTheirFullPathAsTooltip();
    void deleteKeyRemovesTheSelectedRows();
    void emptyListPaintsWhatToDo();
    void dragsOfFilesStayAcceptedOverTheList();
    void removeAndCopyFollowSelectionOrder();
    void copyWithNothingSelectedLeavesClipboard();
    void contextMenu_data();
    void contextMenu();
    void entriesFollowRowsMovedByTheView();

private:
    // A folder to drop: documents at two depths, a lock file, a text file, a run's output.
    QTemporaryDir m_tree;
};

namespace {

// Reads the items the user sees, not the stored paths, so that comparing it beside getFileNames()
// shows whether the two are still in step.
QStringList rowTexts(const QListWidget &list)
{
    QStringList texts;
    for (int row = 0; row < list.count(); ++row)
        texts.append(list.item(row)->text());
    return texts;
}

// The list with paths d/f0.pdf ... d/f<n-1>.pdf, shown so that mouse events reach it.
void fill(ListWidgetDragDrop &list, int n)
{
    QStringList paths;
    // Numbering starts at 0 and follows the natural order, so row i holds f<i>.pdf: fill(list, 4)
    // gives f0 to f3 in rows 0 to 3.
    for (int i = 0; i < n; ++i)
        paths.append(QStringLiteral("/d/f%1.pdf").arg(i));
    list.addFiles(paths);
    list.resize(300, 400);
    list.show();
    // QVERIFY leaves the function it stands in with a plain return, so this helper has to be void,
    // and after a failure here the calling test still runs on.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
}

// The point is in viewport coordinates, so events built from it go to list.viewport(), not to the
// list.
QPoint rowCenter(const QListWidget &list, int row)
{
    return list.visualItemRect(list.item(row)).center();
}

// Whether the list took the drop.
bool sendDrop(QWidget *viewport, const QList<QUrl> &urls)
{
    // The events only point to this object. It may live on the stack because sendEvent() returns
    // after the event is handled.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter); // Qt takes a drop only after an enter
    // A drop event starts out ignored, so isAccepted() below is true only if a handler took it.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

using testrun::touch;

// Pixels of the viewport's centre band that differ from its background.
int inkInTheMiddle(QListWidget &list)
{
    const QImage image = list.viewport()->grab().toImage();
    // The sample comes from the lower left corner, which neither a row nor the text may reach, or
    // the count would be taken against the wrong colour.
    const QRgb background = image.pixel(1, image.height() - 2);
    int ink = 0;
    for (int y = image.height() / 3; y < 2 * image.height() / 3; ++y) {
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixel(x, y) != background;
    }
    return ink;
}

} // namespace

void TestListWidget::addFiles_data()
{
    // first and second are two batches added one after the other; paths and rows are what the list
    // must then hold. An empty second means there is only one call.
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("duplicates keep one entry")
        << QStringList{"/d/b.pdf", "/d/a.pdf", "/d/b.pdf"} << QStringList{}
        << QStringList{"/d/a.pdf", "/d/b.pdf"} << QStringList{"a.pdf", "b.pdf"};
    // By value 1 < 2 < 10, while a comparison by character would put doc10 before Doc2.
    QTest::newRow("text without case, digit runs by value")
        << QStringList{"/d/Doc2.pdf", "/d/doc10.pdf", "/d/DOC1.pdf"} << QStringList{}
        << QStringList{"/d/DOC1.pdf", "/d/Doc2.pdf", "/d/doc10.pdf"}
        << QStringList{"DOC1.pdf", "Doc2.pdf", "doc10.pdf"};
    // The whole path is compared, so C:/a/Z.pdf goes ahead of C:/b/A.pdf although Z follows A. It
    // is added second, which shows that earlier entries are sorted again too.
    QTest::newRow("folder part decides first")
        << QStringList{"C:/b/A.pdf"} << QStringList{"C:/a/Z.pdf"}
        << QStringList{"C:/a/Z.pdf", "C:/b/A.pdf"} << QStringList{"Z.pdf", "A.pdf"};
    // Files are not grouped by folder: "sub/b.pdf" is compared as text with "a.pdf" and "z.pdf"
    // and lands between them.
    QTest::newRow("a sub-folder's files fall among the parent's")
        << QStringList{"C:/d/a.pdf", "C:/d/z.pdf", "C:/d/sub/b.pdf"} << QStringList{}
        << QStringList{"C:/d/a.pdf", "C:/d/sub/b.pdf", "C:/d/z.pdf"}
        << QStringList{"a.pdf", "b.pdf", "z.pdf"};
    // /d/a.pdf and /d/A.pdf sort as equal but are different strings, so both stay, the one listed
    // earlier in front. The second /d/a.pdf is an exact repeat and adds nothing.
    QTest::newRow("equal keys keep the order they had")
        << QStringList{"/d/a.pdf", "/d/b.pdf"} << QStringList{"/d/A.pdf", "/d/a.pdf"}
        << QStringList{"/d/a.pdf", "/d/A.pdf", "/d/b.pdf"}
        << QStringList{"a.pdf", "A.pdf", "b.pdf"};
    // Duplicates are found by comparing strings, not by resolving paths. The doubled slash sorts
    // first because '/' comes before 'x'.
    QTest::newRow("two strings for one file stay two entries")
        << QStringList{"/d/x.pdf", "/d//x.pdf"} << QStringList{}
        << QStringList{"/d//x.pdf", "/d/x.pdf"} << QStringList{"x.pdf", "x.pdf"};
    QTest::newRow("folder, empty path")
        << QStringList{"/data/folder/", ""} << QStringList{} << QStringList{"", "/data/folder/"}
        << QStringList{"", "folder"};
}

void TestListWidget::addFiles()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, rows);
    ListWidgetDragDrop list;
    QSignalSpy changed(&list, &ListWidgetDragDrop::signalFileListChanged);
    list.addFiles(first);
    if (!second.isEmpty())
        list.addFiles(second);
    QCOMPARE(list.getFileNames(), paths);
    QCOMPARE(list.getFileCount(), paths.size());
    QCOMPARE(rowTexts(list), rows);
    // One signal for each call, however many paths it brings: three paths in one batch still count
    // 1.
    QCOMPARE(changed.count(), second.isEmpty() ? 1 : 2);
}

void TestListWidget::addingListedPathsStillSignals()
{
    ListWidgetDragDrop list;
    list.addFiles({"/d/a.pdf", "/d/b.pdf"});
    list.item(1)->setSelected(true);
    // Attached after the first addition, so the count starts with the repeated path.
    QSignalSpy changed(&list, &ListWidgetDragDrop::signalFileListChanged);
    list.addFiles({"/d/b.pdf"});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(list.getFileNames(), QStringList({"/d/a.pdf", "/d/b.pdf"}));
    QVERIFY(list.selectedItems().isEmpty()); // the rows were redrawn

    // Removing from an empty list signals once too.
    list.clearSelection();
    // With nothing selected removeFiles() empties the list; the second call finds it empty
    // already. With the addition above that makes three signals.
    list.removeFiles();
    list.removeFiles();
    QCOMPARE(changed.count(), 3);
    QCOMPARE(list.getFileCount(), 0);
    QCOMPARE(list.count(), 0);
}

void TestListWidget::initTestCase()
{
    QVERIFY(m_tree.isValid());
    // Of these five, a folder drop is expected to give only b.pdf and sub/A.DOCX; the capitals
    // check that the extension is matched without regard to case.
    for (const char *name : {"b.pdf", "sub/A.DOCX", "~$b.docx", "notes.txt", "txt/b.txt"})
        touch(m_tree.filePath(name));
}

void TestListWidget::drops_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("rows");
    // Files dropped by themselves are not filtered by type: notes.txt is kept here, while the one
    // inside the dropped folder below is not.
    QTest::newRow("files as they come, in natural order")
        << QList<QUrl>{QUrl::fromLocalFile("/d/file10.pdf"), QUrl::fromLocalFile("/d/File1.docx"),
                       QUrl::fromLocalFile("/d/notes.txt")}
        << QStringList{"/d/File1.docx", "/d/file10.pdf", "/d/notes.txt"}
        << QStringList{"File1.docx", "file10.pdf", "notes.txt"};
    // Paths found inside a folder are joined with the native separator, while the folder's own
    // path keeps Qt's forward slashes, so on Windows an expected path holds both kinds.
    const QString sep = QDir::separator();
    // The expected order needs a temporary folder whose path sorts after /d/a.pdf, as one under
    // /tmp does.
    QTest::newRow("a folder gives its documents, as Open Dir does")
        << QList<QUrl>{QUrl::fromLocalFile(m_tree.path()), QUrl::fromLocalFile("/d/a.pdf")}
        << QStringList{"/d/a.pdf", m_tree.path() + sep + "b.pdf",
                       m_tree.path() + sep + "sub" + sep + "A.DOCX"}
        << QStringList{"a.pdf", "b.pdf", "A.DOCX"};
    QTest::newRow("a URL that is not a local file is left out")
        << QList<QUrl>{QUrl("https://example.org/a.pdf"), QUrl::fromLocalFile("/d/a.pdf")}
        << QStringList{"/d/a.pdf"} << QStringList{"a.pdf"};
    // The URL carries the name's bytes; the row shows the byte that is not UTF-8 as U+FFFD.
    QTest::newRow("a name that is not UTF-8 keeps its bytes")
        << QList<QUrl>{QUrl::fromEncoded("file:///d/caf%E9.pdf")}
        << QStringList{QFile::decodeName("/d/caf\xe9.pdf")} << QStringList{"caf\uFFFD.pdf"};
    QTest::newRow("only a web link: nothing changes")
        << QList<QUrl>{QUrl("https://example.org/a.pdf")} << QStringList{} << QStringList{};
}

void TestListWidget::drops()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, rows);
    ListWidgetDragDrop list;
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy changed(&list, &ListWidgetDragDrop::signalFileListChanged);
    const bool taken = sendDrop(list.viewport(), urls);
    // Acceptance follows the outcome: a drop that adds no path must be left unaccepted.
    QCOMPARE(taken, !paths.isEmpty());
    QCOMPARE(list.getFileNames(), paths);
    QCOMPARE(rowTexts(list), rows);
    // Nothing to add changes nothing, so the window keeps its results.
    QCOMPARE(changed.count(), paths.isEmpty() ? 0 : 1);
}

void TestListWidget::rowsShowTheirFullPathAsTooltip()
{
    ListWidgetDragDrop list;
    list.addFiles({"/a/README.pdf", "/b/README.pdf"});
    QCOMPARE(rowTexts(list), QStringList({"README.pdf", "README.pdf"}));
    // The tooltip uses the platform's separators, and it is what tells two rows with the same text
    // apart.
    QCOMPARE(list.item(0)->toolTip(), QDir::toNativeSeparators("/a/README.pdf"));
    QCOMPARE(list.item(1)->toolTip(), QDir::toNativeSeparators("/b/README.pdf"));
}

void TestListWidget::deleteKeyRemovesTheSelectedRows()
{
    ListWidgetDragDrop list;
    fill(list, 4);
    // Created after fill(), whose addition would otherwise be counted.
    QSignalSpy changed(&list, &ListWidgetDragDrop::signalFileListChanged);
    // Nothing selected: the key leaves the list alone (the menu's removal would empty it).
    list.clearSelection();
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(list.getFileCount(), 4);
    QCOMPARE(changed.count(), 0);

    // Two rows that are not neighbours: if row 1 went first, f3 would slide to row 2 and a stale
    // index 3 would miss it. Both have to go under a single signal.
    list.item(3)->setSelected(true);
    list.item(1)->setSelected(true);
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(list.getFileNames(), QStringList({"/d/f0.pdf", "/d/f2.pdf"}));
    QCOMPARE(changed.count(), 1);
}

void TestListWidget::emptyListPaintsWhatToDo()
{
    ListWidgetDragDrop list;
    list.resize(400, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(ListWidgetDragDrop::placeholderText(), QString("Drop documents or folders here"));
    // Painted by the view, not an item.
    QVERIFY(inkInTheMiddle(list) > 0);
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.getFileCount(), 0);

    // One row at the top, and the middle is blank; emptied again, the text is back.
    list.addFiles({"/d/a.pdf"});
    QCOMPARE(inkInTheMiddle(list), 0);
    list.removeFiles();
    QVERIFY(inkInTheMiddle(list) > 0);
}

void TestListWidget::dragsOfFilesStayAcceptedOverTheList()
{
    ListWidgetDragDrop list;
    fill(list, 3);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/e/new.pdf")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    // Copy rather than move, because a move would tell the source that it may delete its
    // originals.
    QCOMPARE(enter.dropAction(), Qt::CopyAction);

    // Each move starts out with the previous answer, as the window system hands it on.
    const QPoint overRow = rowCenter(list, 1);
    const QPoint emptySpace(5, list.viewport()->height() - 5);
    // Makes sure that three rows leave the bottom of the view free; otherwise both positions below
    // would lie over a row.
    QVERIFY(!list.itemAt(emptySpace));
    for (const QPoint &pos : {overRow, emptySpace}) {
        QDragMoveEvent move(pos, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        // As the move is already accepted, the check fails only when a handler actively refuses
        // it.
        move.setAccepted(true);
        QApplication::sendEvent(list.viewport(), &move);
        QVERIFY2(move.isAccepted(),
                 qPrintable(QStringLiteral("at %1,%2").arg(pos.x()).arg(pos.y())));
    }

    // Data without URLs is no file drop.
    QMimeData text;
    // The same path as the URL accepted above, so only the kind of data can make the difference.
    text.setText("/e/new.pdf");
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &textEnter);
    QVERIFY(!textEnter.isAccepted());
}

void TestListWidget::removeAndCopyFollowSelectionOrder()
{
    ListWidgetDragDrop list;
    fill(list, 8);
    // Row 5 picked first, row 2 added by Ctrl-click.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, rowCenter(list, 5));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter(list, 2));
    // The order of picking counts, not the row order, which would give f2 before f5.
    QCOMPARE(list.getSelectedItems(), QStringList({"/d/f5.pdf", "/d/f2.pdf"}));

    QTest::keySequence(&list, QKeySequence::Copy);
    // One path per line, with no line break after the last.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("/d/f5.pdf\n/d/f2.pdf"));

    QSignalSpy changed(&list, &ListWidgetDragDrop::signalFileListChanged);
    // The selection runs 5, 2, so removal has to cope with rows given out of order. Paths and row
    // texts are both compared below, since a slip could leave them out of step.
    list.removeFiles();
    QCOMPARE(changed.count(), 1);
    const QStringList left{"/d/f0.pdf", "/d/f1.pdf", "/d/f3.pdf",
                           "/d/f4.pdf", "/d/f6.pdf", "/d/f7.pdf"};
    QCOMPARE(list.getFileNames(), left);
    QCOMPARE(rowTexts(list),
             QStringList({"f0.pdf", "f1.pdf", "f3.pdf", "f4.pdf", "f6.pdf", "f7.pdf"}));
}

void TestListWidget::copyWithNothingSelectedLeavesClipboard()
{
    ListWidgetDragDrop list;
    fill(list, 2);
    // The clipboard is shared with the other tests, so a known text is put there first; finding it
    // again proves that the copy wrote nothing.
    QGuiApplication::clipboard()->setText("before");
    list.clearSelection();
    QTest::keySequence(&list, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
}

void TestListWidget::contextMenu_data()
{
    QTest::addColumn<QList<int>>("selectedBefore");
    QTest::addColumn<int>("clickedRow"); // -1: empty space
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("left");
    // Row 3 lies outside the selection, so the click drops rows 0 and 1 from it and only f3 is
    // removed.
    QTest::newRow("an unselected row becomes the only selected one")
        << QList<int>{0, 1} << 3 << "Remove Item"
        << QStringList{"/d/f0.pdf", "/d/f1.pdf", "/d/f2.pdf"};
    // Row 2 is already selected, so f0 and f2 both go, and with two rows selected the label turns
    // plural.
    QTest::newRow("one of several selected rows keeps the selection")
        << QList<int>{0, 2} << 2 << "Remove Items" << QStringList{"/d/f1.pdf", "/d/f3.pdf"};
    // The label stays singular although all four entries go: nothing is selected, and removal then
    // takes everything.
    QTest::newRow("empty space with nothing selected empties the list")
        << QList<int>{} << -1 << "Remove Item" << QStringList{};
}

void TestListWidget::contextMenu()
{
    QFETCH(QList<int>, selectedBefore);
    QFETCH(int, clickedRow);
    QFETCH(QString, label);
    QFETCH(QStringList, left);
    ListWidgetDragDrop list;
    fill(list, 4);
    for (int row : selectedBefore)
        list.item(row)->setSelected(true);

    const QPoint pos =
        clickedRow >= 0 ? rowCenter(list, clickedRow) : QPoint(5, list.viewport()->height() - 5);
    // Views change their selection on the press, so the click comes before the menu request. QTest
    // sends only the mouse events, hence the separate request below.
    QTest::mouseClick(list.viewport(), Qt::RightButton, Qt::NoModifier, pos);
    QContextMenuEvent request(QContextMenuEvent::Mouse, pos, list.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list.viewport(), &request);

    // Found as a child of the list, so the menu must have the list as its parent and still exist
    // after the event has been handled.
    auto *menu = list.findChild<QMenu *>();
    QVERIFY(menu);
    QVERIFY(menu->isVisible()); // shown without blocking: this line runs while it is open
    // Offscreen windows, popups too, are placed inside a frame of these margins.
    const QMargins frame = menu->windowHandle()->frameMargins();
    // The position is counted from the list's own corner, not the viewport's, so it is off from
    // the request's global position by the viewport's offset inside the list.
    QCOMPARE(menu->pos() - QPoint(frame.left(), frame.top()), list.mapToGlobal(QPoint(0, 0)) + pos);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), label);
    QCOMPARE(menu->actions().first()->shortcut(), QKeySequence(QKeySequence::Delete));

    QSignalSpy changed(&list, &ListWidgetDragDrop::signalFileListChanged);
    menu->actions().first()->trigger();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(list.getFileNames(), left);
    QCOMPARE(list.count(), left.size());
}

void TestListWidget::entriesFollowRowsMovedByTheView()
{
    ListWidgetDragDrop list;
    fill(list, 4);
    QSignalSpy changed(&list, &ListWidgetDragDrop::signalFileListChanged);
    // What an internal drag does to the model: the last row moves to the top.
    QVERIFY(list.model()->moveRow(QModelIndex(), 3, QModelIndex(), 0));
    QCOMPARE(rowTexts(list), QStringList({"f3.pdf", "f0.pdf", "f1.pdf", "f2.pdf"}));
    QCOMPARE(list.getFileNames(),
             QStringList({"/d/f3.pdf", "/d/f0.pdf", "/d/f1.pdf", "/d/f2.pdf"}));
    // A move changes the order but not the set of files, so nothing is signalled; the removal
    // further down does signal.
    QCOMPARE(changed.count(), 0);

    list.clearSelection();
    list.item(0)->setSelected(true);
    // Row 0 must now lead to f3; a lookup by the old order would give f0.
    QCOMPARE(list.getSelectedItems(), QStringList({"/d/f3.pdf"}));

    // Rows that a drag out of the view removes take their entries along.
    QVERIFY(list.model()->removeRow(1));
    // After the move row 1 holds f0, so that is the entry to go.
    QCOMPARE(list.getFileNames(), QStringList({"/d/f3.pdf", "/d/f1.pdf", "/d/f2.pdf"}));
    QCOMPARE(changed.count(), 1);

    // The next addition puts everything back in natural order.
    list.addFiles({"/d/f9.pdf"});
    // The order made by moving, f3 f1 f2, is not kept: addFiles() sorts the whole list, not just
    // the new path.
    QCOMPARE(rowTexts(list), QStringList({"f1.pdf", "f2.pdf", "f3.pdf", "f9.pdf"}));
}

QTEST_MAIN(TestListWidget)
#include "tst_listwidget.moc"
