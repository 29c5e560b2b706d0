// The main window driven as a user would: its widget tree and keys, whole runs over real
// documents, what the rows tell and open, the run's summary, Stop, Close File(s), drops
// and Quit during a run, the empty-list warning and the progress arithmetic.
#include "mainwindow.h"
#include "runsummary.h"
#include "testdocs.h"
#include "windowparts.h"
#include "workthread.h"

#include <QtTest>

#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSemaphore>

#include <atomic>
#include <memory>

namespace {

constexpr int runTimeout = 60000;

// Holds the worker's thread inside its `processed` notification for one path until the
// test releases it: the file is converted but not yet reported, and the next one not
// begun. Attached before the window's own connections, so the window has not been told.
class Hold : public QObject
{
public:
    // Holds the worker's thread when the path is reported, or, with whenTaken, when it is
    // taken in hand.
    Hold(WorkThread *worker, const QString &path, bool whenTaken = false)
    {
        const auto hold = [state = m_state, path](const QString &reported) {
            if (reported == path) {
                state->arrived = true;
                state->go.acquire();
            }
        };
        if (whenTaken)
            connect(
                worker, &WorkThread::documentStarted, this,
                [hold](int, const QString &reported) { hold(reported); }, Qt::DirectConnection);
        else
            connect(worker, &WorkThread::processed, this, hold, Qt::DirectConnection);
    }
    ~Hold() override { m_state->go.release(1000); }
    bool reached() const { return m_state->arrived; }
    void release() { m_state->go.release(); }

private:
    // Shared with the worker's thread, which may still be inside the hook when a test
    // ends early.
    struct State
    {
        std::atomic<bool> arrived{false};
        QSemaphore go;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

QStringList rowOf(const QTableWidget *table, int row)
{
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem *item = table->item(row, column);
        cells.append(item ? item->text() : QStringLiteral("<none>"));
    }
    return cells;
}

QList<QStringList> rowsOf(const QTableWidget *table)
{
    QList<QStringList> rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows.append(rowOf(table, row));
    return rows;
}

void drop(ListWidgetDragDrop *list, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &dropped);
    QVERIFY(dropped.isAccepted());
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void widgetTreeAndIdleState();
    void keyboard();
    void wholeRunOverRealDocuments();
    void rowsOpenWhatWasMade();
    void aCreatedRowCarriesItsNote();
    void runSummary_data();
    void runSummary();
    void progressIsTruncatedAfterDivision();
    void stopEndsAfterTheFileInHand();
    void closeFilesDuringARun();
    void dropDuringARun();
    void secondRunEmptiesTheViewAtItsStart();
    void startAgainWhileRunningIsIgnored();
    void startWithEmptyListOnlyWarns();
    void closeFiles_data();
    void closeFiles();
    void quitDuringARunEndsItAtOnce();

private:
    QString pdf(const QString &name, const QString &text);
    QString docx(const QString &name, const QString &text);
    QStringList pdfs(int count);
    bool runEnds();
    // Probes attached to every worker the window makes from now on, one per path.
    void holdAt(const QStringList &paths, bool whenTaken = false);

    QTemporaryDir settings;
    std::unique_ptr<QTemporaryDir> dir;
    MainWindow *window = nullptr;
    std::unique_ptr<WindowParts> parts;
    QList<QStringList> warnings;
    std::vector<std::unique_ptr<Hold>> holds;
};

void TestMainWindow::initTestCase()
{
    // Windows keep their place between sessions: each window here starts afresh.
    QVERIFY(settings.isValid());
    useTestSettings(settings.path());
}

void TestMainWindow::init()
{
    QSettings().clear();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    warnings.clear();
    window = new MainWindow;
    parts = std::make_unique<WindowParts>(window);
    window->showWarning = [this](QWidget *parent, const QString &title, const QString &text) {
        QCOMPARE(parent, window);
        warnings.append({title, text});
    };
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestMainWindow::cleanup()
{
    holds.clear(); // lets a held worker go
    parts.reset();
    delete window; // waits for a run still going
    window = nullptr;
    QVERIFY(!QApplication::overrideCursor());
    dir.reset();
}

QString TestMainWindow::pdf(const QString &name, const QString &text)
{
    const QString path = dir->filePath(name);
    return testdocs::writePdf(path, {text}) ? path : QString();
}

QString TestMainWindow::docx(const QString &name, const QString &text)
{
    const QString path = dir->filePath(name);
    return testdocs::writeDocx(path, testdocs::paragraphs({text})) ? path : QString();
}

QStringList TestMainWindow::pdfs(int count)
{
    QStringList paths;
    for (int i = 1; i <= count; ++i)
        paths.append(pdf(QStringLiteral("f%1.pdf").arg(i), QStringLiteral("page %1").arg(i)));
    return paths;
}

bool TestMainWindow::runEnds()
{
    WorkThread *worker = window->currentWorker();
    if (!worker || !worker->wait(runTimeout))
        return false;
    // The thread has ended, so all its notifications are queued: hand them to the window.
    QCoreApplication::sendPostedEvents(window);
    return true;
}

void TestMainWindow::holdAt(const QStringList &paths, bool whenTaken)
{
    window->makeWorker = [this, paths, whenTaken](const QStringList &runPaths) {
        // One document at a time, so the file in hand is exactly one.
        ConversionOptions oneJob;
        oneJob.jobs = 1;
        auto worker = std::make_unique<WorkThread>(runPaths, oneJob);
        holds.clear();
        for (const QString &path : paths)
            holds.push_back(std::make_unique<Hold>(worker.get(), path, whenTaken));
        return worker;
    };
}

void TestMainWindow::widgetTreeAndIdleState()
{
    const QList<QPair<QString, QString>> labels{{"label_3", "Input Files"},
                                                {"labelUserFilesCount", "0"},
                                                {"label", "Output Files"},
                                                {"labelResultsCount", "0"},
                                                {"label_5", "Files Processed"}};
    for (const auto &label : labels) {
        const auto *widget = window->findChild<QLabel *>(label.first);
        QVERIFY2(widget, qPrintable(label.first));
        QCOMPARE(widget->text(), label.second);
    }
    QCOMPARE(parts->pushButtonStart->text(), QString("Start"));
    QCOMPARE(parts->pushButtonStop->text(), QString("Stop"));
    const auto texts = [](const QList<QAction *> &actions) {
        QStringList out;
        for (const QAction *action : actions)
            out.append(action->isSeparator() ? "-" : action->text());
        return out;
    };
    QCOMPARE(texts(parts->menubar->actions()), QStringList({"&File", "&Options", "&Help"}));
    QCOMPARE(texts(parts->menuFile->actions()), QStringList({"&Open File(s)...", "Open &Dir...",
                                                             "-", "&Close File(s)", "-", "&Quit"}));
    QCOMPARE(texts(parts->menuHelp->actions()), QStringList({"&Help", "-", "&About..."}));
    for (QAction *action : {parts->actionOpen_File, parts->actionOpen_Dir, parts->actionClose_Files,
                            parts->actionQuit, parts->actionHelp, parts->actionAbout})
        QCOMPARE(action->parent(), window);

    // The two views are their own classes, set up at construction.
    QVERIFY(qobject_cast<ListWidgetDragDrop *>(window->findChild<QWidget *>("listWidgetFileview")));
    QVERIFY(qobject_cast<TableWidgetCopyContents *>(
        window->findChild<QWidget *>("tableWidgetResults")));
    QTableWidget *results = parts->tableWidgetResults;
    QCOMPARE(results->columnCount(), 3);
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(results->horizontalHeaderItem(column)->text(),
                 QStringList({"Input File", "Output File", "Status"}).at(column));
        QCOMPARE(results->horizontalHeaderItem(column)->textAlignment(), int(Qt::AlignLeft));
    }
    QVERIFY(!results->isSortingEnabled());
    QCOMPARE(results->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(parts->listWidgetFileview->editTriggers(), QAbstractItemView::NoEditTriggers);

    QCOMPARE(parts->splitter->orientation(), Qt::Horizontal);
    QCOMPARE(parts->splitter->widget(0), parts->layoutWidget);
    QCOMPARE(parts->splitter->widget(1), parts->layoutWidget1);
    QCOMPARE(parts->label_5->font().family(), QString("Calibri"));
    QCOMPARE(parts->label_5->font().pointSize(), 11);
    QCOMPARE(parts->label_5->font().weight(), 75);
    QCOMPARE(parts->label_5->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    QCOMPARE(parts->progressBar->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(parts->progressBar->minimumWidth(), 140);
    QCOMPARE(parts->progressBar->maximum(), 100);
    QCOMPARE(window->font().family(), QString("Segoe UI"));

    // Built at 1344 x 540 and centred on the primary screen's available area (a window
    // not yet shown has no frame).
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    MainWindow fresh;
    QCOMPARE(fresh.size(), QSize(1344, 540));
    QCOMPARE(fresh.frameGeometry().center(), screenCentre);
    window->move(0, 0);
    window->center();
    QCOMPARE(window->frameGeometry().center(), screenCentre);

    // Before the first run Stop is enabled but reaches nothing.
    QVERIFY(parts->pushButtonStart->isEnabled());
    QVERIFY(parts->pushButtonStop->isEnabled());
    parts->pushButtonStop->click();
    QCOMPARE(parts->progressBar->value(), 0);
    QVERIFY(!window->currentWorker());
}

void TestMainWindow::keyboard()
{
    // Shown in the menus (an action's shortcut) and in the buttons' tooltips.
    QCOMPARE(parts->actionOpen_File->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(parts->actionOpen_Dir->shortcut(), QKeySequence("Ctrl+Shift+O"));
    QCOMPARE(parts->actionQuit->shortcut(), QKeySequence("Ctrl+Q"));
    QCOMPARE(parts->actionHelp->shortcut(), QKeySequence("F1"));
    QCOMPARE(parts->pushButtonStart->toolTip(), QString("Convert the listed files (Ctrl+Return)"));
    QCOMPARE(parts->pushButtonStop->toolTip(), QString("Stop after the file in hand (Esc)"));

    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));

    // Ctrl+Return starts a run; Escape stops it after the file in hand, wherever the focus.
    const QStringList paths = pdfs(3);
    parts->listWidgetFileview->addFiles(paths);
    parts->listWidgetFileview->setFocus();
    holdAt({paths.at(0)});
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY(window->currentWorker()); // a button's shortcut clicks it a moment later
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(0)->reached(), runTimeout);
    QTRY_VERIFY(!parts->pushButtonStart->isEnabled());
    QSignalSpy stopped(parts->pushButtonStop, &QPushButton::clicked);
    QTest::keyClick(parts->listWidgetFileview, Qt::Key_Escape);
    QTRY_COMPARE(stopped.count(), 1);
    holds.at(0)->release();
    QVERIFY(runEnds());
    QCOMPARE(parts->tableWidgetResults->rowCount(), 1);
    QCOMPARE(parts->labelRunSummary->text(), QString("Stopped after 1 of 3 files"));

    // Alt+F opens the File menu.
    QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(parts->menuFile->isVisible());
    parts->menuFile->close();
}

void TestMainWindow::wholeRunOverRealDocuments()
{
    // c.pdf has a page without text; d.pdf is broken.
    const QStringList paths{pdf("a.pdf", "alpha page"), docx("b.docx", "beta paragraph"),
                            dir->filePath("c.pdf"), dir->filePath("d.pdf")};
    QVERIFY(!paths.contains(QString()));
    QVERIFY(testdocs::writePdf(paths.at(2), {"gamma page", ""}));
    QVERIFY(testdocs::writeFile(paths.last(), "%PDF-1.4\n1 0 obj <<"));
    drop(parts->listWidgetFileview, paths);
    // The reasons and notes the worker gives, which the command line prints.
    QHash<QString, QString> reasons;
    QHash<QString, QString> notes;
    window->makeWorker = [&](const QStringList &runPaths) {
        auto worker = std::make_unique<WorkThread>(runPaths);
        connect(worker.get(), &WorkThread::results, window, [&](const ConversionResult &r) {
            if (!r.reason.isEmpty())
                reasons[r.inputPath] = r.reason;
            if (!r.note.isEmpty())
                notes[r.inputPath] = r.note;
        });
        return worker;
    };
    QCOMPARE(parts->labelUserFilesCount->text(), QString("4"));

    // How the window looks each time a row arrives.
    QList<int> progressAtRow;
    QList<bool> runningLook;
    QObject context;
    connect(parts->tableWidgetResults->model(), &QAbstractItemModel::rowsInserted, &context, [&] {
        progressAtRow.append(parts->progressBar->value());
        const QCursor *cursor = QApplication::overrideCursor();
        runningLook.append(!parts->pushButtonStart->isEnabled() &&
                           parts->pushButtonStop->isEnabled() && cursor &&
                           cursor->shape() == Qt::WaitCursor);
    });

    parts->pushButtonStart->click();
    QVERIFY(runEnds());

    QCOMPARE(rowsOf(parts->tableWidgetResults), QList<QStringList>({{"a.pdf", "a.txt", "Created"},
                                                                    {"b.docx", "b.txt", "Created"},
                                                                    {"c.pdf", "c.txt", "Created"},
                                                                    {"d.pdf", "-", "Failed"}}));
    QCOMPARE(progressAtRow, QList<int>({25, 50, 75, 100}));
    QCOMPARE(runningLook, QList<bool>({true, true, true, true}));
    QCOMPARE(parts->progressBar->value(), 100);
    QCOMPARE(parts->labelResultsCount->text(), QString("4"));
    QCOMPARE(parts->labelUserFilesCount->text(), QString("4"));
    QVERIFY(parts->pushButtonStart->isEnabled());
    QVERIFY(!parts->pushButtonStop->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!parts->tableWidgetResults->isSortingEnabled());
    QVERIFY(testdocs::readFile(dir->filePath("txt/b.txt")).contains("beta paragraph"));
    QVERIFY(testdocs::readFile(dir->filePath("txt/c.txt")).contains("gamma page"));
    QVERIFY(!QFileInfo::exists(dir->filePath("txt/d.txt")));
    QVERIFY(QRegularExpression("^3 created, 1 failed in \\d+ s$")
                .match(parts->labelRunSummary->text())
                .hasMatch());

    // The failed row tells why, in every cell, and so does the created row with a note,
    // whose lines below tell what the document says of itself; the others carry none.
    QCOMPARE(reasons.keys(), QList<QString>{paths.last()});
    const QString reason = reasons.value(paths.last());
    QVERIFY(!reason.isEmpty());
    QCOMPARE(notes.keys(), QList<QString>{paths.at(2)});
    QVERIFY(notes.value(paths.at(2)).contains("without text"));
    TableWidgetCopyContents *results = parts->tableWidgetResults;
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(results->item(3, column)->toolTip(), reason);
        const QStringList lines = results->item(2, column)->toolTip().split('\n');
        QCOMPARE(lines.first(), notes.value(paths.at(2)));
        QVERIFY(lines.contains("Pages: 2"));
        // Only what the document says of itself, no note.
        static const QRegularExpression described("^([A-Z][A-Za-z]*: [^\\n]*\\n?)*$");
        QVERIFY(described.match(results->item(0, column)->toolTip()).hasMatch());
    }
    // The status bar shows the current row's reason over the summary, which comes back
    // on a row without one.
    QVERIFY(parts->labelRunSummary->isVisible());
    results->setCurrentCell(3, 1);
    QCOMPARE(parts->statusbar->currentMessage(), "d.pdf: " + reason);
    QVERIFY(!parts->labelRunSummary->isVisible());
    results->setCurrentCell(1, 0);
    QCOMPARE(parts->statusbar->currentMessage(), QString());
    QVERIFY(parts->labelRunSummary->isVisible());
    // The copy stays three columns.
    results->clearSelection();
    results->setRangeSelected(QTableWidgetSelectionRange(3, 0, 3, 2), true);
    results->copyTableItems();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("Input File\tOutput File\tStatus\nd.pdf\t-\tFailed\n"));
}

void TestMainWindow::rowsOpenWhatWasMade()
{
    const QStringList paths{pdf("a b.pdf", "alpha"), dir->filePath("broken.docx")};
    QVERIFY(testdocs::writeFile(paths.last(), "PK not a zip"));
    parts->listWidgetFileview->addFiles(paths);
    parts->pushButtonStart->click();
    QVERIFY(runEnds());
    TableWidgetCopyContents *results = parts->tableWidgetResults;
    QCOMPARE(rowsOf(results), QList<QStringList>({{"a b.pdf", "a b.txt", "Created"},
                                                  {"broken.docx", "-", "Failed"}}));
    QList<OpenerCommand> opened;
    window->openDocument = [&opened](const OpenerCommand &command) { opened.append(command); };
    // What the opener was handed, one argument each; "!" marks another program.
    const auto arguments = [&opened] {
        QStringList out;
        for (const OpenerCommand &command : opened) {
            const bool opener = command.program == "xdg-open" && command.arguments.size() == 1;
            out.append(opener ? command.arguments.first() : "!");
        }
        return out;
    };
    const QString textFile = dir->filePath("txt/a b.txt");
    const QString textFolder = dir->filePath("txt");
    QVERIFY(QFileInfo(textFile).isFile());

    // A double click opens a created row's text, as one argument; on a failed row nothing.
    const auto doubleClick = [results](int row) {
        const QPoint at = results->visualItemRect(results->item(row, 1)).center();
        // A real double click: a click, then the second press as a double click.
        QTest::mouseClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    doubleClick(0);
    QCOMPARE(arguments(), QStringList{textFile});
    doubleClick(1);
    QCOMPARE(arguments(), QStringList{textFile});

    // The context menu: on the failed row only Copy; on the created row all three.
    const auto menuAt = [&](int row) -> QMenu * {
        const QPoint at = results->visualItemRect(results->item(row, 0)).center();
        emit results->customContextMenuRequested(at);
        auto *menu = window->findChild<QMenu *>("menuResults");
        return menu && menu->isVisible() ? menu : nullptr;
    };
    const auto actionsOf = [](QMenu *menu) {
        QStringList out;
        for (const QAction *action : menu->actions()) {
            if (!action->isSeparator())
                out.append(action->text() + (action->isEnabled() ? "" : " (disabled)"));
        }
        return out;
    };
    QMenu *menu = menuAt(1);
    QVERIFY(menu);
    QCOMPARE(actionsOf(menu), QStringList({"Open Text File (disabled)",
                                           "Open Containing Folder (disabled)", "Copy"}));
    // The right-clicked row became the current one: the status bar tells why it failed.
    QCOMPARE(results->currentRow(), 1);
    QVERIFY(parts->statusbar->currentMessage().startsWith("broken.docx: "));
    menu->close();

    menu = menuAt(0);
    QVERIFY(menu);
    QCOMPARE(actionsOf(menu), QStringList({"Open Text File", "Open Containing Folder", "Copy"}));
    menu->actions().at(1)->trigger();
    menu->actions().at(0)->trigger();
    QCOMPARE(arguments(), QStringList({textFile, textFolder, textFile}));
    menu->actions().at(3)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("Input File\na b.pdf\n"));
    menu->close();
}

void TestMainWindow::aCreatedRowCarriesItsNote()
{
    // The notifications of one created file whose text came partly from OCR, with an
    // output name that is not the source's stem.
    ConversionResult result;
    result.index = 0;
    result.inputPath = dir->filePath("scan.docx");
    result.outputPath = dir->filePath("txt/scan.docx.txt");
    result.status = ConversionResult::Status::Created;
    result.note = "2 pages of 3 read by OCR";
    window->fileProcessed(result.inputPath);
    window->showResults(result);
    TableWidgetCopyContents *results = parts->tableWidgetResults;
    for (int column = 0; column < 3; ++column)
        QCOMPARE(results->item(0, column)->toolTip(), QString("2 pages of 3 read by OCR"));
    QList<OpenerCommand> opened;
    window->openDocument = [&opened](const OpenerCommand &command) { opened.append(command); };
    window->openTextFile(0);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).arguments, QStringList{dir->filePath("txt/scan.docx.txt")});
}

void TestMainWindow::runSummary_data()
{
    QTest::addColumn<int>("created");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("summary");
    QTest::newRow("finished") << 338 << 2 << 340 << qint64(41200)
                              << "338 created, 2 failed in 41 s";
    QTest::newRow("half a second rounds up")
        << 1 << 0 << 1 << qint64(500) << "1 created, 0 failed in 1 s";
    QTest::newRow("a short run") << 0 << 3 << 3 << qint64(120) << "0 created, 3 failed in 0 s";
    QTest::newRow("minutes") << 5 << 0 << 5 << qint64(125400) << "5 created, 0 failed in 2 min 5 s";
    QTest::newRow("stopped") << 110 << 10 << 340 << qint64(9000)
                             << "Stopped after 120 of 340 files";
    QTest::newRow("stopped before the only file")
        << 0 << 0 << 1 << qint64(10) << "Stopped after 0 of 1 file";
}

void TestMainWindow::runSummary()
{
    QFETCH(int, created);
    QFETCH(int, failed);
    QFETCH(int, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, summary);
    QCOMPARE(::runSummary(created, failed, total, elapsedMs), summary);
}

void TestMainWindow::progressIsTruncatedAfterDivision()
{
    // Files of no known type fail at once: a quick run of 100 reports.
    QStringList paths;
    for (int i = 1; i <= 100; ++i)
        paths.append(dir->filePath(QStringLiteral("n%1.txt").arg(i)));
    parts->listWidgetFileview->addFiles(paths);
    QList<int> progressAtRow;
    QObject context;
    connect(parts->tableWidgetResults->model(), &QAbstractItemModel::rowsInserted, &context,
            [&] { progressAtRow.append(parts->progressBar->value()); });
    parts->pushButtonStart->click();
    QVERIFY(runEnds());
    QCOMPARE(progressAtRow.size(), 100);
    QCOMPARE(progressAtRow.at(0), 1);
    QCOMPARE(progressAtRow.at(28), 28); // 29 of 100
    QCOMPARE(progressAtRow.at(56), 56); // 57 of 100
    QCOMPARE(progressAtRow.at(99), 100);

    // One file: from 0 straight to 100.
    parts->actionClose_Files->trigger();
    parts->listWidgetFileview->addFiles({paths.first()});
    QSignalSpy values(parts->progressBar, &QProgressBar::valueChanged);
    parts->pushButtonStart->click();
    QVERIFY(runEnds());
    QCOMPARE(values.count(), 1);
    QCOMPARE(values.first().first().toInt(), 100);
}

void TestMainWindow::stopEndsAfterTheFileInHand()
{
    const QStringList paths = pdfs(5);
    parts->listWidgetFileview->addFiles(paths);
    holdAt({paths.at(1)});

    parts->pushButtonStart->click();
    // f2 is converted and about to be reported when Stop is pressed.
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(0)->reached(), runTimeout);
    parts->pushButtonStop->click();
    holds.at(0)->release();
    QVERIFY(runEnds());

    QCOMPARE(
        rowsOf(parts->tableWidgetResults),
        QList<QStringList>({{"f1.pdf", "f1.txt", "Created"}, {"f2.pdf", "f2.txt", "Created"}}));
    // The bar keeps the share really done, and the summary says the run was stopped.
    QCOMPARE(parts->progressBar->value(), 40);
    QCOMPARE(parts->labelRunSummary->text(), QString("Stopped after 2 of 5 files"));
    QVERIFY(parts->pushButtonStart->isEnabled());
    QVERIFY(!parts->pushButtonStop->isEnabled());
    for (const char *name : {"f3.txt", "f4.txt", "f5.txt"})
        QVERIFY2(!QFileInfo::exists(dir->filePath(QString("txt/") + name)), name);
}

void TestMainWindow::closeFilesDuringARun()
{
    const QStringList paths = pdfs(5);
    parts->listWidgetFileview->addFiles(paths);
    holdAt({paths.at(3)});
    QList<int> progressAtRow;
    QObject context;
    connect(parts->tableWidgetResults->model(), &QAbstractItemModel::rowsInserted, &context,
            [&] { progressAtRow.append(parts->progressBar->value()); });

    parts->pushButtonStart->click();
    // During the fourth file: three rows shown, the fourth not yet reported.
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(0)->reached(), runTimeout);
    QTRY_COMPARE(parts->tableWidgetResults->rowCount(), 3);
    QCOMPARE(parts->progressBar->value(), 60);

    parts->actionClose_Files->trigger();
    QCOMPARE(parts->listWidgetFileview->getFileCount(), 0);
    QCOMPARE(parts->labelUserFilesCount->text(), QString("0"));
    QCOMPARE(parts->labelResultsCount->text(), QString("0"));
    QCOMPARE(parts->progressBar->value(), 0);
    QCOMPARE(parts->tableWidgetResults->rowCount(), 0);

    holds.at(0)->release();
    QVERIFY(runEnds());
    QCOMPARE(progressAtRow, QList<int>({20, 40, 60, 80, 100}));
    QCOMPARE(
        rowsOf(parts->tableWidgetResults),
        QList<QStringList>({{"f4.pdf", "f4.txt", "Created"}, {"f5.pdf", "f5.txt", "Created"}}));
    QCOMPARE(parts->labelResultsCount->text(), QString("5"));
    QCOMPARE(parts->progressBar->value(), 100);
}

void TestMainWindow::dropDuringARun()
{
    const QStringList paths = pdfs(3);
    const QString late = pdf("late.pdf", "late");
    drop(parts->listWidgetFileview, paths);
    holdAt({paths.at(1)});

    parts->pushButtonStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(0)->reached(), runTimeout);
    QTRY_COMPARE(parts->tableWidgetResults->rowCount(), 1);

    drop(parts->listWidgetFileview, {late});
    QCOMPARE(parts->tableWidgetResults->rowCount(), 0);
    QCOMPARE(parts->labelResultsCount->text(), QString());
    QCOMPARE(parts->labelUserFilesCount->text(), QString("4"));

    // The run goes on over the paths it started with, into the emptied view.
    holds.at(0)->release();
    QVERIFY(runEnds());
    QCOMPARE(
        rowsOf(parts->tableWidgetResults),
        QList<QStringList>({{"f2.pdf", "f2.txt", "Created"}, {"f3.pdf", "f3.txt", "Created"}}));
    QCOMPARE(parts->labelResultsCount->text(), QString("3"));
    QVERIFY(!QFileInfo::exists(dir->filePath("txt/late.txt")));
}

void TestMainWindow::secondRunEmptiesTheViewAtItsStart()
{
    const QStringList paths = pdfs(2);
    parts->listWidgetFileview->addFiles(paths);
    parts->pushButtonStart->click();
    QVERIFY(runEnds());
    QCOMPARE(parts->labelResultsCount->text(), QString("2"));

    holdAt(paths);
    parts->pushButtonStart->click();
    // Started and held at the first file: the view is empty, the count is the last run's.
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(0)->reached(), runTimeout);
    QTRY_VERIFY(!parts->pushButtonStart->isEnabled());
    QCOMPARE(parts->tableWidgetResults->rowCount(), 0);
    QCOMPARE(parts->labelResultsCount->text(), QString("2"));
    QCOMPARE(parts->progressBar->value(), 0);

    holds.at(0)->release();
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(1)->reached(), runTimeout);
    QTRY_COMPARE(parts->tableWidgetResults->rowCount(), 1);
    QCOMPARE(parts->labelResultsCount->text(), QString("1"));
    holds.at(1)->release();
    QVERIFY(runEnds());
    QCOMPARE(parts->labelResultsCount->text(), QString("2"));
}

void TestMainWindow::startAgainWhileRunningIsIgnored()
{
    parts->listWidgetFileview->addFiles(pdfs(2));
    // A quick double click: the second click comes before the run has shown its start.
    parts->pushButtonStart->click();
    WorkThread *first = window->currentWorker();
    parts->pushButtonStart->click();
    QCOMPARE(window->currentWorker(), first);
    QVERIFY(runEnds());
    QCOMPARE(parts->tableWidgetResults->rowCount(), 2);
    QCOMPARE(parts->labelResultsCount->text(), QString("2"));
}

void TestMainWindow::startWithEmptyListOnlyWarns()
{
    parts->progressBar->setValue(42);
    window->addResultRow({"x.pdf", "x.txt", "Created"}, parts->tableWidgetResults);
    parts->labelResultsCount->setText("7");

    parts->pushButtonStart->click();
    QCOMPARE(warnings, QList<QStringList>({{"Vellumark Warning", "No files loaded."}}));
    QVERIFY(!window->currentWorker());
    QCOMPARE(parts->progressBar->value(), 42);
    QCOMPARE(rowsOf(parts->tableWidgetResults),
             QList<QStringList>({{"x.pdf", "x.txt", "Created"}}));
    QCOMPARE(parts->labelResultsCount->text(), QString("7"));
    QCOMPARE(parts->labelUserFilesCount->text(), QString("0"));
    QVERIFY(parts->pushButtonStart->isEnabled());
}

void TestMainWindow::closeFiles_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("two selected rows") << QList<int>{3, 1} << QStringList{"/d/f0.pdf", "/d/f2.pdf"};
    QTest::newRow("nothing selected") << QList<int>{} << QStringList{};
}

void TestMainWindow::closeFiles()
{
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, left);
    parts->listWidgetFileview->addFiles({"/d/f0.pdf", "/d/f1.pdf", "/d/f2.pdf", "/d/f3.pdf"});
    parts->progressBar->setValue(100);
    window->addResultRow({"f0.pdf", "-", "Failed"}, parts->tableWidgetResults);
    for (int row : selected)
        parts->listWidgetFileview->item(row)->setSelected(true);

    parts->actionClose_Files->trigger();
    QCOMPARE(parts->listWidgetFileview->getFileNames(), left);
    QCOMPARE(parts->labelUserFilesCount->text(), QString::number(left.size()));
    QCOMPARE(parts->labelResultsCount->text(), QString("0"));
    QCOMPARE(parts->progressBar->value(), 0);
    QCOMPARE(parts->tableWidgetResults->rowCount(), 0);
}

void TestMainWindow::quitDuringARunEndsItAtOnce()
{
    const QStringList paths = pdfs(3);
    parts->listWidgetFileview->addFiles(paths);
    holdAt({paths.at(1)}, true);
    parts->pushButtonStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(0)->reached(), runTimeout);

    // Quit while f2 is in hand; the worker goes on only once the event loop is ending.
    // Unlike Stop, Quit does not wait for the document in hand: it is never written.
    QObject context;
    connect(qApp, &QCoreApplication::aboutToQuit, &context, [this] { holds.at(0)->release(); });
    QTimer::singleShot(0, &context, [this] { parts->actionQuit->trigger(); });
    QTimer::singleShot(runTimeout, &context, [] { QCoreApplication::exit(1); }); // never hang
    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(window->currentWorker()->wait(runTimeout));
    QVERIFY(!QFileInfo::exists(dir->filePath("txt/f2.txt")));
    QVERIFY(!QFileInfo::exists(dir->filePath("txt/f3.txt")));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
