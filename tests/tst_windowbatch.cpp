// The window's batch features, driven through its widgets with the dialogs answered through
// their seams: texts in one folder that mirrors the tree, resume, rows that can be told
// apart, the run's status line and a table that follows it, and what a folder scan left out.
#include "conversionresult.h"
#include "displaynames.h"
#include "folderscan.h"
#include "mainwindow.h"
#include "outputoptions.h"
#include "resultrows.h"
#include "runstatus.h"
#include "runsummary.h"
#include "testdocs.h"
#include "windowparts.h"
#include "workthread.h"

#include <QtTest>

#include <sys/stat.h>

#include <QClipboard>
#include <QScrollBar>

#include <memory>

namespace {

// Milliseconds, so two minutes at most for a worker to end; run() reports failure when the time is
// up.
const unsigned long runTimeout = 120000;

// Needs an item in each cell of the column, since item() returns null for a cell that was never
// filled.
QStringList column(const QTableWidget *table, int index)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, index)->text();
    return texts;
}

// Gives the text shown, which can be shorter than the document's path; getFileNames() gives the
// paths.
QStringList rowTexts(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

} // namespace

// Each test gets a new window, an empty folder and cleared settings through init(). The tests work
// the real widgets and set the m_...Answer fields, which the replaced dialogs return.
class TestWindowBatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void oneFolderMirrorsTheTree();
    void resumeSkipsExactlyTheUpToDateDocuments();
    void displayNames_data();
    void displayNames();
    void likeNamesDifferInTheListUntilOneIsRemoved();
    void aDroppedFolderSaysWhatWasLeftOut();
    void aTextWithoutWordsIsMarked();
    void summaryCounts_data();
    void summaryCounts();
    void theTableFollowsNewRowsUntilScrolledUp();
    void documentsInHandAreNamed();
    void aLongDocumentShowsItsPages();

private:
    // A new window, as in the next session: the settings stay.
    void makeWindow();
    void restart();
    QString write(const QString &relative, const QString &text = QStringLiteral("words"));
    void openDir(const QString &folder);
    // Clicks Start and hands the window every notification of the run.
    bool run();
    // findChild() gives null for an unknown name and the callers use the result at once, so the
    // names must match the object names in the window.
    QAction *action(const char *name) const { return window->findChild<QAction *>(name); }
    QString summary() const { return parts->labelRunSummary->text(); }

    // One settings folder serves the whole class, while m_dir is replaced for each test.
    QTemporaryDir m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;
    // parts is built from this window and declared after it, so it is destroyed first; cleanup()
    // keeps the same order.
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowParts> parts;
    // The answers are read when a dialog is asked for, not when the window is built, so a test can
    // change them between two clicks. They also survive restart().
    QString m_folderAnswer;
    QString m_outputAnswer;
    QStringList m_filesAnswer;
    int m_outputAsked = 0;
};

// Runs once before the first init(), so that useTestSettings() has been called by the time init()
// clears QSettings.
void TestWindowBatch::initTestCase()
{
    QVERIFY(m_settings.isValid());
    useTestSettings(m_settings.path());
}

void TestWindowBatch::init()
{
    QSettings().clear(); // a first start
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    makeWindow();
}

// Goes through cleanup() and makeWindow() but not init(): the settings and the files in m_dir
// stay, which is what lets a test check that a choice is remembered.
void TestWindowBatch::restart()
{
    cleanup();
    makeWindow();
}

void TestWindowBatch::makeWindow()
{
    // The new window is constructed before the assignment would release an old one. restart()
    // therefore calls cleanup() first, so that the old window is gone before the new one starts.
    window = std::make_unique<MainWindow>();
    parts = std::make_unique<WindowParts>(window.get());
    // No test here expects a warning, so one fails the test with its text. QFAIL returns from this
    // lambda only; the test function itself runs on.
    window->showWarning = [](QWidget *, const QString &, const QString &text) {
        QFAIL(qPrintable(text));
    };
    window->fileIOGUI.askExistingDirectory = [this](QWidget *, const QString &, const QString &) {
        return m_folderAnswer;
    };
    window->fileIOGUI.askOpenFileNames = [this](QWidget *, const QString &, const QString &,
                                                const QString &) { return m_filesAnswer; };
    m_outputAsked = 0;
    window->askOutputFolder = [this](QWidget *parent, const QString &caption, const QString &) {
        // QCOMPARE expands to a plain return on failure, which does not compile in a function that
        // returns a QString. The inner lambda returns void and takes that return; the outer one
        // still counts the request and answers it.
        [&] {
            QCOMPARE(parent, window.get());
            QCOMPARE(caption, QString("Save Texts in Folder"));
        }();
        ++m_outputAsked;
        return m_outputAnswer;
    };
}

void TestWindowBatch::cleanup()
{
    parts.reset();
    window.reset();
}

QString TestWindowBatch::write(const QString &relative, const QString &text)
{
    // The ending picks the format, and the comparison is case-sensitive: "c.PDF" is written as
    // plain text, which is enough for a test that only adds the file and never converts it.
    const QString path = m_dir->filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    const bool written = relative.endsWith(".pdf") ? testdocs::writePdf(path, {text})
                         : relative.endsWith(".docx")
                             ? testdocs::writeDocx(path, testdocs::paragraphs({text}))
                             : testdocs::writeFile(path, text.toUtf8());
    // A null string reports failure, so callers wrap the call in QVERIFY(!write(...).isEmpty()).
    return written ? path : QString();
}

void TestWindowBatch::openDir(const QString &folder)
{
    // Set before the trigger, because the action asks for the folder while it is being triggered.
    m_folderAnswer = folder;
    parts->actionOpen_Dir->trigger();
}

// Returns true only if a worker was started, it ended in time and the window enabled Start again.
// The results can be read from the table straight after the call.
bool TestWindowBatch::run()
{
    QTest::mouseClick(parts->pushButtonStart, Qt::LeftButton);
    // Null if the click started nothing, for example because there was no run to make.
    WorkThread *worker = window->currentWorker();
    if (!worker || !worker->wait(runTimeout))
        return false;
    // The thread has ended, so all its notifications are queued.
    QCoreApplication::sendPostedEvents(window.get());
    return parts->pushButtonStart->isEnabled();
}

void TestWindowBatch::oneFolderMirrorsTheTree()
{
    const QString tree = m_dir->filePath("tree");
    const QString out = m_dir->filePath("out");
    // Two documents share the name memo.docx at different depths, one lies directly in the tree,
    // and one lies outside it to be added as a single file.
    for (const char *relative :
         {"tree/a/memo.docx", "tree/b/c/memo.docx", "tree/report.pdf", "alone/single.docx"})
        QVERIFY(!write(relative).isEmpty());

    QCOMPARE(parts->window->findChild<QLabel *>("labelOutputPlace")->text(),
             QString("Texts go to txt/ beside each document"));
    QVERIFY(action("actionTextsBeside")->isChecked());
    // Cancelled before any folder is known, the texts stay beside their documents.
    action("actionTextsInOneFolder")->trigger();
    QVERIFY(action("actionTextsBeside")->isChecked());
    m_outputAnswer = out;
    action("actionTextsInOneFolder")->trigger();
    // Both triggers asked: the first got the unset answer, which counts as cancelled, and the
    // second got the folder.
    QCOMPARE(m_outputAsked, 2);
    QVERIFY(action("actionTextsInOneFolder")->isChecked());
    QCOMPARE(window->findChild<QLabel *>("labelOutputPlace")->text(),
             "Texts go to " + QDir::toNativeSeparators(out));

    openDir(tree);
    m_filesAnswer = QStringList{m_dir->filePath("alone/single.docx")};
    parts->actionOpen_File->trigger();
    QVERIFY(run());

    // All four rows say Created, so the two texts named memo.txt did not collide in the shared
    // folder.
    QCOMPARE(column(parts->tableWidgetResults, 2),
             QStringList({"Created", "Created", "Created", "Created"}));
    // Below the folder each document was added from; a file added alone straight in.
    for (const char *text : {"a/memo.txt", "b/c/memo.txt", "report.txt", "single.txt"})
        QVERIFY2(QFileInfo(out + QLatin1Char('/') + QLatin1String(text)).isFile(),
                 qPrintable(text));
    // With one output folder, no txt folder may appear beside the documents.
    QVERIFY(!QFileInfo::exists(tree + "/a/txt"));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("alone/txt")));
    // single.docx was added after the tree but takes row 0: the rows are in path order, and
    // "alone" comes before "tree".
    QCOMPARE(parts->tableWidgetResults->item(0, 0)->data(ResultOutputRole).toString(),
             out + "/single.txt");
    // Like names differ in both columns.
    QCOMPARE(column(parts->tableWidgetResults, 0),
             QStringList({"single.docx", "a/memo.docx", "b/c/memo.docx", "report.pdf"}));
    // The text column is told apart by the same rule: memo.txt occurs twice and gets its folders,
    // while single.txt and report.txt stand alone.
    QCOMPARE(column(parts->tableWidgetResults, 1),
             QStringList({"single.txt", "a/memo.txt", "b/c/memo.txt", "report.txt"}));

    // The choice outlives the window.
    restart();
    QVERIFY(action("actionTextsInOneFolder")->isChecked());
    QCOMPARE(window->findChild<QLabel *>("labelOutputPlace")->text(),
             "Texts go to " + QDir::toNativeSeparators(out));
    // After switching back, the same tree is converted again and the text lands in tree/a/txt, the
    // folder that was checked to be absent after the first run.
    action("actionTextsBeside")->trigger();
    openDir(tree);
    QVERIFY(run());
    QVERIFY(QFileInfo(tree + "/a/txt/memo.txt").isFile());
}

// Three runs over the same tree: the first makes all the texts, the second must convert only the
// document that was edited, and the third, with the option off, must convert everything again.
void TestWindowBatch::resumeSkipsExactlyTheUpToDateDocuments()
{
    const QString tree = m_dir->filePath("tree");
    const QString changed = write("tree/a/memo.docx", "first words");
    QVERIFY(!write("tree/b/memo.docx").isEmpty());
    QVERIFY(!write("tree/report.pdf").isEmpty());
    QVERIFY(!action("actionSkipUpToDate")->isChecked());
    // Switched on before the first run, where it must change nothing: no text exists yet, so all
    // three documents are converted.
    action("actionSkipUpToDate")->trigger();
    openDir(tree);
    QVERIFY(run());
    QCOMPARE(column(parts->tableWidgetResults, 2), QStringList({"Created", "Created", "Created"}));

    // A text that is kept shows it: a skip leaves its file as it is, a rewrite would
    // replace it (a new file under the name).
    const QString kept = tree + "/b/txt/memo.txt";
    // Equal bytes alone would not prove a skip, since converting an unchanged document can give
    // the same text. The inode number is recorded as well, because a replaced file gets a new one.
    const QByteArray keptBytes = testdocs::readFile(kept);
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(kept).constData(), &before), 0);
    const QDateTime later = QDateTime::currentDateTime().addSecs(3600);
    // An input edited after its text was made is converted again.
    QVERIFY(!write("tree/a/memo.docx", "second words").isEmpty());
    // The modification time is put 3660 seconds ahead, an hour plus a minute, so the input is
    // clearly newer than its text even if both were written within the same clock tick.
    // setFileTime() needs the file open.
    QFile changedFile(changed);
    QVERIFY(changedFile.open(QIODevice::ReadWrite));
    QVERIFY(changedFile.setFileTime(later.addSecs(60), QFileDevice::FileModificationTime));
    changedFile.close();

    // The list was not touched, so the second run covers the same three documents.
    QVERIFY(run());
    QCOMPARE(column(parts->tableWidgetResults, 2), QStringList({"Created", "Skipped", "Skipped"}));
    QCOMPARE(column(parts->tableWidgetResults, 0),
             QStringList({"a/memo.docx", "b/memo.docx", "report.pdf"}));
    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(kept).constData(), &after), 0);
    // The same inode as before the run: the file under this name was not replaced.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(testdocs::readFile(kept), keptBytes);
    QVERIFY(testdocs::readFile(tree + "/a/txt/memo.txt").startsWith("second words"));
    // Only the beginning is compared, because the time taken differs from run to run.
    QVERIFY2(summary().startsWith("1 created, 2 skipped, 0 failed in "), qPrintable(summary()));

    // Remembered; off again, everything is converted.
    restart();
    QVERIFY(action("actionSkipUpToDate")->isChecked());
    action("actionSkipUpToDate")->trigger();
    openDir(tree);
    QVERIFY(run());
    QCOMPARE(column(parts->tableWidgetResults, 2), QStringList({"Created", "Created", "Created"}));
    QVERIFY(testdocs::readFile(kept).startsWith("words"));
}

void TestWindowBatch::displayNames_data()
{
    // paths and addedFrom run in parallel: entry i of addedFrom is the folder whose scan found
    // path i, and files added alone have no such folder.
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("addedFrom");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("names of their own") << QStringList{"/t/a/x.pdf", "/t/b/y.pdf"}
                                        << QStringList{"/t", "/t"} << QStringList{"x.pdf", "y.pdf"};
    // Among like names the whole path below the scanned folder is shown, so it is b/c/memo.docx
    // although c/memo.docx would already differ. other.pdf has no namesake and stays short.
    QTest::newRow("one scan: the path below it")
        << QStringList{"/t/a/memo.docx", "/t/b/c/memo.docx", "/t/other.pdf"}
        << QStringList{"/t", "/t", "/t"}
        << QStringList{"a/memo.docx", "b/c/memo.docx", "other.pdf"};
    // "a/memo.docx" would fit the first two paths, so both take one more folder, p and q, which
    // lies above the path below their scan. The third already differs at "b/memo.docx" and stays
    // there.
    QTest::newRow("like trees: the shortest ending that differs")
        << QStringList{"/x/p/a/memo.docx", "/y/q/a/memo.docx", "/y/q/b/memo.docx"}
        << QStringList{"/x/p", "/y/q", "/y/q"}
        << QStringList{"p/a/memo.docx", "q/a/memo.docx", "b/memo.docx"};
    // Names shown are therefore not guaranteed to be unique; code that needs to identify a
    // document must use its path.
    QTest::newRow("files added alone keep their names")
        << QStringList{"/a/README.pdf", "/b/README.pdf"} << QStringList{"", ""}
        << QStringList{"README.pdf", "README.pdf"};
    QTest::newRow("one scanned, one alone")
        << QStringList{"/t/a/memo.docx", "/u/memo.docx"} << QStringList{"/t", ""}
        << QStringList{"a/memo.docx", "memo.docx"};
    // The slash at the end of the folder must make no difference to what is cut from the path.
    QTest::newRow("a folder given with its slash")
        << QStringList{"/t/a/memo.docx", "/t/b/memo.docx"} << QStringList{"/t/", "/t/"}
        << QStringList{"a/memo.docx", "b/memo.docx"};
}

void TestWindowBatch::displayNames()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, addedFrom);
    QFETCH(QStringList, shown);
    // The table is written with forward slashes; the names shown use the separators of the system.
    for (QString &text : shown)
        text = QDir::toNativeSeparators(text);
    // The leading :: is needed, since the test slot of the same name hides the free function
    // inside the class.
    QCOMPARE(::displayNames(paths, addedFrom), shown);
}

void TestWindowBatch::likeNamesDifferInTheListUntilOneIsRemoved()
{
    const QString tree = m_dir->filePath("tree");
    QVERIFY(!write("tree/a/memo.docx").isEmpty());
    QVERIFY(!write("tree/b/memo.docx").isEmpty());
    openDir(tree);
    ListWidgetDragDrop *list = parts->listWidgetFileview;
    QCOMPARE(rowTexts(list), QStringList({"a/memo.docx", "b/memo.docx"}));
    // Only the row text is shortened: the paths and the scanned folders behind the rows stay
    // complete, and the run works from those.
    QCOMPARE(list->getFileNames(), QStringList({tree + "/a/memo.docx", tree + "/b/memo.docx"}));
    QCOMPARE(list->addedFromFolders(), QStringList({tree, tree}));
    QCOMPARE(list->item(1)->toolTip(), QDir::toNativeSeparators(tree + "/b/memo.docx"));

    // The table shows the rows as the list did; hovering names the whole path; a copy
    // gives the texts shown.
    QVERIFY(run());
    TableWidgetCopyContents *table = parts->tableWidgetResults;
    QCOMPARE(column(table, 0), QStringList({"a/memo.docx", "b/memo.docx"}));
    // The helper is looked up among the table's children, so that the tip can be checked without
    // moving a mouse.
    auto *tips = table->findChild<FullPathToolTips *>();
    QVERIFY(tips);
    QCOMPARE(tips->toolTipOf(1), QDir::toNativeSeparators(tree + "/b/memo.docx"));
    table->selectAll();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // Cells are separated by tabs, and the first one holds the shortened name as displayed, not
    // the full path.
    QVERIFY(QGuiApplication::clipboard()->text().contains("b/memo.docx\tmemo.txt\tCreated"));

    // With a/memo.docx gone, the other document has no namesake left, so its row must fall back
    // from b/memo.docx to memo.docx.
    list->item(0)->setSelected(true);
    list->removeFiles();
    QCOMPARE(rowTexts(list), QStringList({"memo.docx"}));
}

void TestWindowBatch::aDroppedFolderSaysWhatWasLeftOut()
{
    const QString tree = m_dir->filePath("tree");
    // Of these seven, a.pdf and b.docx are documents and four are left out: two .txt files,
    // setup.ini and Makefile. ~$b.docx is neither added nor counted, which is why the message says
    // 4 and not 5.
    for (const char *relative :
         {"tree/a.pdf", "tree/b.docx", "tree/notes.txt", "tree/more/read.txt", "tree/setup.ini",
          "tree/~$b.docx", "tree/Makefile"})
        QVERIFY(!write(relative).isEmpty());
    const QString other = m_dir->filePath("other");
    // The upper-case ending still counts as a document and makes the third one added.
    QVERIFY(!write("other/c.PDF").isEmpty());

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // An item view receives its drag and drop events on the viewport, so they are sent there and
    // not to the list itself.
    QWidget *viewport = parts->listWidgetFileview->viewport();
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(tree), QUrl::fromLocalFile(other)});
    QDropEvent drop(viewport->rect().center(), Qt::CopyAction, mime, Qt::LeftButton,
                    Qt::NoModifier);
    QDragEnterEvent enter(viewport->rect().center(), Qt::CopyAction, mime, Qt::LeftButton,
                          Qt::NoModifier);
    // The enter event goes first, as in a real drag, where a widget gets the drop only after it
    // has accepted the drag.
    QApplication::sendEvent(viewport, &enter);
    QApplication::sendEvent(viewport, &drop);
    QCOMPARE(parts->listWidgetFileview->getFileCount(), 3);
    QCOMPARE(summary(),
             QString("Added 3 documents; 4 other files left out: .txt, no extension, .ini"));
    // The folder "other" was dropped second but comes first here, because the rows are in path
    // order; each row keeps the folder it was found in.
    QCOMPARE(parts->listWidgetFileview->addedFromFolders(), QStringList({other, tree, tree}));

    // Open Dir says it too, nothing added included.
    openDir(tree);
    // Both documents of the tree are in the list already, so nothing is added, but the files left
    // out are counted afresh and give the same message.
    QCOMPARE(summary(),
             QString("Added 0 documents; 4 other files left out: .txt, no extension, .ini"));
    // The events hold only a pointer to the data and do not own it, so it is released here, after
    // both have been handled.
    delete mime;
}

// The PDF written here does contain a word, so the run gives an ordinary result. The result
// without text is filled in by hand and passed to showResults().
void TestWindowBatch::aTextWithoutWordsIsMarked()
{
    const QString scanned = write("tree/scan.pdf");
    QVERIFY(!write("tree/letter.docx").isEmpty());
    openDir(m_dir->filePath("tree"));
    QVERIFY(run());
    TableWidgetCopyContents *table = parts->tableWidgetResults;
    // Row 0 is letter.docx, which has text and must carry no mark.
    QVERIFY(table->item(0, 0)->icon().isNull());

    ConversionResult empty;
    empty.index = 1;
    empty.inputPath = scanned;
    empty.outputPath = m_dir->filePath("tree/txt/scan.txt");
    empty.status = ConversionResult::Status::Created;
    empty.noText = true;
    empty.note = "1 page of 1 without text";
    window->showResults(empty);
    // showResults() added a row below the two from the run, so the new one is the last.
    const int row = table->rowCount() - 1;
    QCOMPARE(table->item(row, 2)->text(), QString("Created"));
    QVERIFY(!table->item(row, 0)->icon().isNull());
    // The fixed phrase and the note are joined by a semicolon; further down, with the note
    // cleared, the phrase stands without one.
    QCOMPARE(table->item(row, 1)->toolTip(), QString("no text found; 1 page of 1 without text"));
    // Making the cell current is enough to put the explanation in the status bar, with the
    // document's name in front.
    table->setCurrentCell(row, 1);
    QCOMPARE(parts->statusbar->currentMessage(),
             QString("scan.pdf: no text found; 1 page of 1 without text"));
    empty.note.clear();
    window->showResults(empty);
    // A second result with the same index is appended as another row instead of replacing the
    // first, hence row + 1.
    QCOMPARE(table->item(row + 1, 0)->toolTip(), QString("no text found"));
}

void TestWindowBatch::summaryCounts_data()
{
    QTest::addColumn<int>("created");
    QTest::addColumn<int>("noText");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("summary");
    QTest::newRow("none without text") << 24 << 0 << 0 << 3 << 27 << "24 created, 3 failed in 5 s";
    // Documents without text are part of the created ones and not a group of their own: 24 created
    // and 3 failed already make the total of 27.
    QTest::newRow("some without text")
        << 24 << 2 << 0 << 3 << 27 << "24 created, 2 with no text, 3 failed in 5 s";
    // Skipped documents count towards the total, so 5 of 5 is a finished run. A zero is printed
    // for created and failed, while skipped is named only when there are some.
    QTest::newRow("skipped are done")
        << 0 << 0 << 5 << 0 << 5 << "0 created, 5 skipped, 0 failed in 5 s";
    // 1 created and 2 skipped make 3, fewer than the 5 in the run, so the text says how far it
    // got.
    QTest::newRow("stopped, skipped counted")
        << 1 << 0 << 2 << 0 << 5 << "Stopped after 3 of 5 files";
}

void TestWindowBatch::summaryCounts()
{
    QFETCH(int, created);
    QFETCH(int, noText);
    QFETCH(int, skipped);
    QFETCH(int, failed);
    QFETCH(int, total);
    QFETCH(QString, summary);
    RunCounts counts;
    counts.created = created;
    counts.noText = noText;
    counts.skipped = skipped;
    counts.failed = failed;
    // The duration is passed in milliseconds: 5000 becomes "5 s".
    QCOMPARE(runSummary(counts, total, 5000), summary);
}

void TestWindowBatch::theTableFollowsNewRowsUntilScrolledUp()
{
    // The window has to be on screen, because the range of the scroll bar depends on the real
    // height of the table.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QScrollBar *bar = parts->tableWidgetResults->verticalScrollBar();
    ConversionResult result;
    result.status = ConversionResult::Status::Failed;
    result.reason = "not a PDF or DOCX file";
    int index = 0;
    // Feeds results straight to the window and then handles the pending events, so that the layout
    // and the scroll bar are up to date before they are read. The index runs on across calls,
    // which keeps each path different.
    const auto addRows = [&](int count) {
        for (int i = 0; i < count; ++i) {
            result.index = index;
            result.inputPath = QStringLiteral("/t/f%1.odt").arg(index++);
            window->showResults(result);
        }
        QCoreApplication::processEvents();
    };
    addRows(100);
    // Without this, a table short enough to fit would pass the next check with 0 equal to 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // triggerAction() goes through the slider's action signal, as a user's scrolling does, which a
    // plain setValue() would not.
    bar->triggerAction(QAbstractSlider::SliderToMinimum); // the user scrolls up
    addRows(20);
    QCOMPARE(bar->value(), 0);
    QVERIFY(bar->maximum() > 0);

    bar->triggerAction(QAbstractSlider::SliderToMaximum); // and back to the end
    const int before = bar->maximum();
    addRows(20);
    // Shows that the range really grew; otherwise a bar that stayed at the old end would still
    // pass the next check.
    QVERIFY(bar->maximum() > before);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestWindowBatch::documentsInHandAreNamed()
{
    DocumentsInHand inHand;
    QCOMPARE(inHand.text(), QString());
    // Document 3 is reported before document 1, but the text lists them by index, so b.docx comes
    // first.
    inHand.started(3, "d.pdf");
    inHand.started(1, "b.docx");
    QCOMPARE(inHand.text(), QString("Reading b.docx, d.pdf"));
    for (int i : {0, 5, 7})
        inHand.started(i, QStringLiteral("%1.pdf").arg(i));
    // Five documents are in hand: the first three by index are named and the other two are
    // counted.
    QCOMPARE(inHand.text(), QString("Reading 0.pdf, b.docx, d.pdf and 2 more"));
    inHand.done(0);
    inHand.done(1);
    inHand.done(3);
    QCOMPARE(inHand.text(), QString("Reading 5.pdf, 7.pdf"));
    inHand.pagesRead(7, 120, 397);
    // Once a page count is shown, which brings its own comma, the documents are separated by
    // semicolons.
    QCOMPARE(inHand.text(), QString("Reading 5.pdf; 7.pdf, page 120 of 397"));
    // The share is the sum over the documents in hand; 5.pdf has reported no pages and adds
    // nothing.
    QCOMPARE(inHand.shareRead(), 120.0 / 397.0);
    // The name contains %2, which QString::arg() would treat as a place marker if the text were
    // filled in step by step. It has to come out unchanged.
    inHand.started(8, "100%2.pdf");
    inHand.pagesRead(8, 1, 2);
    QCOMPARE(inHand.text(),
             QString("Reading 5.pdf; 7.pdf, page 120 of 397; 100%2.pdf, page 1 of 2"));
    // Taking document 8 out also removes its share of 1/2, which brings the sum back to 120/397.
    inHand.done(8);
    inHand.pagesRead(9, 1, 2); // not in hand: reported already
    QCOMPARE(inHand.shareRead(), 120.0 / 397.0);

    // The window names a document as its row does.
    const QString tree = m_dir->filePath("tree");
    const QString second = write("tree/b/memo.docx");
    QVERIFY(!write("tree/a/memo.docx").isEmpty());
    openDir(tree);
    QVERIFY(run());
    // Index 1 is the second row, b/memo.docx. The full path is passed in, and the status line must
    // show the short name that tells it from a/memo.docx.
    window->documentStarted(1, second);
    QCOMPARE(summary(), "Reading " + QDir::toNativeSeparators("b/memo.docx"));
}

// A long document tells its pages while it is read: the status line names them and the
// progress bar moves by them before the document is done.
void TestWindowBatch::aLongDocumentShowsItsPages()
{
    const QString paged = write("paged.pdf");
    const QString after = write("after.docx");
    parts->listWidgetFileview->addFiles({paged, after});
    // Replaced before Start is clicked, so the run uses this worker. With a single job the
    // documents are handled one at a time, which makes the state checked below predictable.
    window->makeWorker = [](const QStringList &paths) {
        ConversionOptions options;
        options.jobs = 1;
        options.helperProgram = QStringLiteral(MISBEHAVING_HELPER);
        return std::make_unique<WorkThread>(paths, options);
    };
    QTest::mouseClick(parts->pushButtonStart, Qt::LeftButton);
    // Keeps handling events for up to 30 seconds until the text appears, so the window receives
    // the page reports while the worker is still running.
    QTRY_COMPARE_WITH_TIMEOUT(summary(), QString("Reading paged.pdf, page 2 of 3"), 30000);
    // after.docx, first in the list, is done, and two thirds of paged.pdf.
    QCOMPARE(parts->progressBar->value(), 83);
    QCOMPARE(parts->tableWidgetResults->rowCount(), 1);
    // Created only after the checks in mid-run, and before waiting for the worker to end.
    QVERIFY(testdocs::writeFile(m_dir->filePath("go"), QByteArray()));
    WorkThread *worker = window->currentWorker();
    // run() cannot be used here, as it would click Start itself; waiting for the thread and
    // delivering its queued notifications are repeated by hand.
    QVERIFY(worker && worker->wait(runTimeout));
    QCoreApplication::sendPostedEvents(window.get());
    QCOMPARE(parts->progressBar->value(), 100);
    QCOMPARE(column(parts->tableWidgetResults, 2), QStringList({"Created", "Created"}));
    // Each page is followed by a form feed, the last one too, and the file ends with a newline.
    QCOMPARE(testdocs::readFile(m_dir->filePath("txt/paged.txt")),
             QByteArray("one\ftwo\fthree\f\n"));
}

// Creates one application object for the whole class, which the windows and the clipboard need.
QTEST_MAIN(TestWindowBatch)
#include "tst_windowbatch.moc"
