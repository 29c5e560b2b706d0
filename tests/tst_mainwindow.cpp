// The main window driven as a user would: its widget tree, whole runs over real documents,
// Stop, Close File(s), drops and Quit during a run, the empty-list warning and the
// progress arithmetic.
#include "mainwindow.h"
#include "testdocs.h"
#include "workthread.h"

#include <QtTest>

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
    Hold(WorkThread *worker, const QString &path)
    {
        connect(
            worker, &WorkThread::processed, this,
            [state = m_state, path](const QString &reported) {
                if (reported == path) {
                    state->arrived = true;
                    state->go.acquire();
                }
            },
            Qt::DirectConnection);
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
    void init();
    void cleanup();
    void widgetTreeAndIdleState();
    void wholeRunOverRealDocuments();
    void progressIsTruncatedAfterDivision();
    void stopEndsAfterTheFileInHand();
    void closeFilesDuringARun();
    void dropDuringARun();
    void secondRunEmptiesTheViewAtItsStart();
    void startAgainWhileRunningIsIgnored();
    void startWithEmptyListOnlyWarns();
    void closeFiles_data();
    void closeFiles();
    void quitDuringARunStopsAfterTheFileInHand();

private:
    QString pdf(const QString &name, const QString &text);
    QString docx(const QString &name, const QString &text);
    QStringList pdfs(int count);
    bool runEnds();
    // Probes attached to every worker the window makes from now on, one per path.
    void holdAt(const QStringList &paths);

    std::unique_ptr<QTemporaryDir> dir;
    MainWindow *window = nullptr;
    QList<QStringList> warnings;
    std::vector<std::unique_ptr<Hold>> holds;
};

void TestMainWindow::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    warnings.clear();
    window = new MainWindow;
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

void TestMainWindow::holdAt(const QStringList &paths)
{
    window->makeWorker = [this, paths](const QStringList &runPaths) {
        auto worker = std::make_unique<WorkThread>(runPaths);
        holds.clear();
        for (const QString &path : paths)
            holds.push_back(std::make_unique<Hold>(worker.get(), path));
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
    QCOMPARE(window->pushButtonStart->text(), QString("Start"));
    QCOMPARE(window->pushButtonStop->text(), QString("Stop"));
    const auto texts = [](const QList<QAction *> &actions) {
        QStringList out;
        for (const QAction *action : actions)
            out.append(action->isSeparator() ? "-" : action->text());
        return out;
    };
    QCOMPARE(texts(window->menubar->actions()), QStringList({"File", "Help"}));
    QCOMPARE(texts(window->menuFile->actions()),
             QStringList({"Open File(s)...", "Open Dir...", "-", "Close File(s)", "-", "Quit"}));
    QCOMPARE(texts(window->menuHelp->actions()), QStringList({"Help", "-", "About..."}));
    for (QAction *action :
         {window->actionOpen_File, window->actionOpen_Dir, window->actionClose_Files,
          window->actionQuit, window->actionHelp, window->actionAbout})
        QCOMPARE(action->parent(), window);

    // The two views are their own classes, set up at construction.
    QVERIFY(qobject_cast<ListWidgetDragDrop *>(window->findChild<QWidget *>("listWidgetFileview")));
    QVERIFY(qobject_cast<TableWidgetCopyContents *>(
        window->findChild<QWidget *>("tableWidgetResults")));
    QTableWidget *results = window->tableWidgetResults;
    QCOMPARE(results->columnCount(), 3);
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(results->horizontalHeaderItem(column)->text(),
                 QStringList({"Input File", "Output File", "Status"}).at(column));
        QCOMPARE(results->horizontalHeaderItem(column)->textAlignment(), int(Qt::AlignLeft));
    }
    QVERIFY(!results->isSortingEnabled());
    QCOMPARE(results->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(window->listWidgetFileview->editTriggers(), QAbstractItemView::NoEditTriggers);

    QCOMPARE(window->splitter->orientation(), Qt::Horizontal);
    QCOMPARE(window->splitter->widget(0), window->layoutWidget);
    QCOMPARE(window->splitter->widget(1), window->layoutWidget1);
    QCOMPARE(window->label_5->font().family(), QString("Calibri"));
    QCOMPARE(window->label_5->font().pointSize(), 11);
    QCOMPARE(window->label_5->font().weight(), 75);
    QCOMPARE(window->label_5->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    QCOMPARE(window->progressBar->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(window->progressBar->minimumWidth(), 140);
    QCOMPARE(window->progressBar->maximum(), 100);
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
    QVERIFY(window->pushButtonStart->isEnabled());
    QVERIFY(window->pushButtonStop->isEnabled());
    window->pushButtonStop->click();
    QCOMPARE(window->progressBar->value(), 0);
    QVERIFY(!window->currentWorker());
}

void TestMainWindow::wholeRunOverRealDocuments()
{
    const QStringList paths{pdf("a.pdf", "alpha page"), docx("b.docx", "beta paragraph"),
                            pdf("c.pdf", "gamma page"), dir->filePath("d.pdf")};
    QVERIFY(!paths.contains(QString()));
    QVERIFY(testdocs::writeFile(paths.last(), "%PDF-1.4\n1 0 obj <<"));
    drop(window->listWidgetFileview, paths);
    QCOMPARE(window->labelUserFilesCount->text(), QString("4"));

    // How the window looks each time a row arrives.
    QList<int> progressAtRow;
    QList<bool> runningLook;
    QObject context;
    connect(window->tableWidgetResults->model(), &QAbstractItemModel::rowsInserted, &context, [&] {
        progressAtRow.append(window->progressBar->value());
        const QCursor *cursor = QApplication::overrideCursor();
        runningLook.append(!window->pushButtonStart->isEnabled() &&
                           window->pushButtonStop->isEnabled() && cursor &&
                           cursor->shape() == Qt::WaitCursor);
    });

    window->pushButtonStart->click();
    QVERIFY(runEnds());

    QCOMPARE(rowsOf(window->tableWidgetResults), QList<QStringList>({{"a.pdf", "a.txt", "Created"},
                                                                     {"b.docx", "b.txt", "Created"},
                                                                     {"c.pdf", "c.txt", "Created"},
                                                                     {"d.pdf", "-", "Failed"}}));
    QCOMPARE(progressAtRow, QList<int>({25, 50, 75, 100}));
    QCOMPARE(runningLook, QList<bool>({true, true, true, true}));
    QCOMPARE(window->progressBar->value(), 100);
    QCOMPARE(window->labelResultsCount->text(), QString("4"));
    QCOMPARE(window->labelUserFilesCount->text(), QString("4"));
    QVERIFY(window->pushButtonStart->isEnabled());
    QVERIFY(!window->pushButtonStop->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!window->tableWidgetResults->isSortingEnabled());
    QVERIFY(testdocs::readFile(dir->filePath("txt/b.txt")).contains("beta paragraph"));
    QVERIFY(testdocs::readFile(dir->filePath("txt/c.txt")).contains("gamma page"));
    QVERIFY(!QFileInfo::exists(dir->filePath("txt/d.txt")));
}

void TestMainWindow::progressIsTruncatedAfterDivision()
{
    // Files of no known type fail at once: a quick run of 100 reports.
    QStringList paths;
    for (int i = 1; i <= 100; ++i)
        paths.append(dir->filePath(QStringLiteral("n%1.txt").arg(i)));
    window->listWidgetFileview->addFiles(paths);
    QList<int> progressAtRow;
    QObject context;
    connect(window->tableWidgetResults->model(), &QAbstractItemModel::rowsInserted, &context,
            [&] { progressAtRow.append(window->progressBar->value()); });
    window->pushButtonStart->click();
    QVERIFY(runEnds());
    QCOMPARE(progressAtRow.size(), 100);
    QCOMPARE(progressAtRow.at(0), 1);
    QCOMPARE(progressAtRow.at(28), 28); // 29 of 100
    QCOMPARE(progressAtRow.at(56), 56); // 57 of 100
    QCOMPARE(progressAtRow.at(99), 100);

    // One file: from 0 straight to 100.
    window->actionClose_Files->trigger();
    window->listWidgetFileview->addFiles({paths.first()});
    QSignalSpy values(window->progressBar, &QProgressBar::valueChanged);
    window->pushButtonStart->click();
    QVERIFY(runEnds());
    QCOMPARE(values.count(), 1);
    QCOMPARE(values.first().first().toInt(), 100);
}

void TestMainWindow::stopEndsAfterTheFileInHand()
{
    const QStringList paths = pdfs(5);
    window->listWidgetFileview->addFiles(paths);
    holdAt({paths.at(1)});

    window->pushButtonStart->click();
    // f2 is converted and about to be reported when Stop is pressed.
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(0)->reached(), runTimeout);
    window->pushButtonStop->click();
    holds.at(0)->release();
    QVERIFY(runEnds());

    QCOMPARE(
        rowsOf(window->tableWidgetResults),
        QList<QStringList>({{"f1.pdf", "f1.txt", "Created"}, {"f2.pdf", "f2.txt", "Created"}}));
    QCOMPARE(window->progressBar->value(), 100);
    QVERIFY(window->pushButtonStart->isEnabled());
    QVERIFY(!window->pushButtonStop->isEnabled());
    for (const char *name : {"f3.txt", "f4.txt", "f5.txt"})
        QVERIFY2(!QFileInfo::exists(dir->filePath(QString("txt/") + name)), name);
}

void TestMainWindow::closeFilesDuringARun()
{
    const QStringList paths = pdfs(5);
    window->listWidgetFileview->addFiles(paths);
    holdAt({paths.at(3)});
    QList<int> progressAtRow;
    QObject context;
    connect(window->tableWidgetResults->model(), &QAbstractItemModel::rowsInserted, &context,
            [&] { progressAtRow.append(window->progressBar->value()); });

    window->pushButtonStart->click();
    // During the fourth file: three rows shown, the fourth not yet reported.
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(0)->reached(), runTimeout);
    QTRY_COMPARE(window->tableWidgetResults->rowCount(), 3);
    QCOMPARE(window->progressBar->value(), 60);

    window->actionClose_Files->trigger();
    QCOMPARE(window->listWidgetFileview->getFileCount(), 0);
    QCOMPARE(window->labelUserFilesCount->text(), QString("0"));
    QCOMPARE(window->labelResultsCount->text(), QString("0"));
    QCOMPARE(window->progressBar->value(), 0);
    QCOMPARE(window->tableWidgetResults->rowCount(), 0);

    holds.at(0)->release();
    QVERIFY(runEnds());
    QCOMPARE(progressAtRow, QList<int>({20, 40, 60, 80, 100}));
    QCOMPARE(
        rowsOf(window->tableWidgetResults),
        QList<QStringList>({{"f4.pdf", "f4.txt", "Created"}, {"f5.pdf", "f5.txt", "Created"}}));
    QCOMPARE(window->labelResultsCount->text(), QString("5"));
    QCOMPARE(window->progressBar->value(), 100);
}

void TestMainWindow::dropDuringARun()
{
    const QStringList paths = pdfs(3);
    const QString late = pdf("late.pdf", "late");
    drop(window->listWidgetFileview, paths);
    holdAt({paths.at(1)});

    window->pushButtonStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(0)->reached(), runTimeout);
    QTRY_COMPARE(window->tableWidgetResults->rowCount(), 1);

    drop(window->listWidgetFileview, {late});
    QCOMPARE(window->tableWidgetResults->rowCount(), 0);
    QCOMPARE(window->labelResultsCount->text(), QString());
    QCOMPARE(window->labelUserFilesCount->text(), QString("4"));

    // The run goes on over the paths it started with, into the emptied view.
    holds.at(0)->release();
    QVERIFY(runEnds());
    QCOMPARE(
        rowsOf(window->tableWidgetResults),
        QList<QStringList>({{"f2.pdf", "f2.txt", "Created"}, {"f3.pdf", "f3.txt", "Created"}}));
    QCOMPARE(window->labelResultsCount->text(), QString("3"));
    QVERIFY(!QFileInfo::exists(dir->filePath("txt/late.txt")));
}

void TestMainWindow::secondRunEmptiesTheViewAtItsStart()
{
    const QStringList paths = pdfs(2);
    window->listWidgetFileview->addFiles(paths);
    window->pushButtonStart->click();
    QVERIFY(runEnds());
    QCOMPARE(window->labelResultsCount->text(), QString("2"));

    holdAt(paths);
    window->pushButtonStart->click();
    // Started and held at the first file: the view is empty, the count is the last run's.
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(0)->reached(), runTimeout);
    QTRY_VERIFY(!window->pushButtonStart->isEnabled());
    QCOMPARE(window->tableWidgetResults->rowCount(), 0);
    QCOMPARE(window->labelResultsCount->text(), QString("2"));
    QCOMPARE(window->progressBar->value(), 0);

    holds.at(0)->release();
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(1)->reached(), runTimeout);
    QTRY_COMPARE(window->tableWidgetResults->rowCount(), 1);
    QCOMPARE(window->labelResultsCount->text(), QString("1"));
    holds.at(1)->release();
    QVERIFY(runEnds());
    QCOMPARE(window->labelResultsCount->text(), QString("2"));
}

void TestMainWindow::startAgainWhileRunningIsIgnored()
{
    window->listWidgetFileview->addFiles(pdfs(2));
    // A quick double click: the second click comes before the run has shown its start.
    window->pushButtonStart->click();
    WorkThread *first = window->currentWorker();
    window->pushButtonStart->click();
    QCOMPARE(window->currentWorker(), first);
    QVERIFY(runEnds());
    QCOMPARE(window->tableWidgetResults->rowCount(), 2);
    QCOMPARE(window->labelResultsCount->text(), QString("2"));
}

void TestMainWindow::startWithEmptyListOnlyWarns()
{
    window->progressBar->setValue(42);
    window->addResultRow({"x.pdf", "x.txt", "Created"}, window->tableWidgetResults);
    window->labelResultsCount->setText("7");

    window->pushButtonStart->click();
    QCOMPARE(warnings, QList<QStringList>({{"Vellumark Warning", "No files loaded."}}));
    QVERIFY(!window->currentWorker());
    QCOMPARE(window->progressBar->value(), 42);
    QCOMPARE(rowsOf(window->tableWidgetResults),
             QList<QStringList>({{"x.pdf", "x.txt", "Created"}}));
    QCOMPARE(window->labelResultsCount->text(), QString("7"));
    QCOMPARE(window->labelUserFilesCount->text(), QString("0"));
    QVERIFY(window->pushButtonStart->isEnabled());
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
    window->listWidgetFileview->addFiles({"/d/f0.pdf", "/d/f1.pdf", "/d/f2.pdf", "/d/f3.pdf"});
    window->progressBar->setValue(100);
    window->addResultRow({"f0.pdf", "-", "Failed"}, window->tableWidgetResults);
    for (int row : selected)
        window->listWidgetFileview->item(row)->setSelected(true);

    window->actionClose_Files->trigger();
    QCOMPARE(window->listWidgetFileview->getFileNames(), left);
    QCOMPARE(window->labelUserFilesCount->text(), QString::number(left.size()));
    QCOMPARE(window->labelResultsCount->text(), QString("0"));
    QCOMPARE(window->progressBar->value(), 0);
    QCOMPARE(window->tableWidgetResults->rowCount(), 0);
}

void TestMainWindow::quitDuringARunStopsAfterTheFileInHand()
{
    const QStringList paths = pdfs(3);
    window->listWidgetFileview->addFiles(paths);
    holdAt({paths.at(1)});
    window->pushButtonStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(holds.at(0)->reached(), runTimeout);

    // Quit while f2 is in hand; the worker goes on only once the event loop is ending.
    QObject context;
    connect(qApp, &QCoreApplication::aboutToQuit, &context, [this] { holds.at(0)->release(); });
    QTimer::singleShot(0, &context, [this] { window->actionQuit->trigger(); });
    QTimer::singleShot(runTimeout, &context, [] { QCoreApplication::exit(1); }); // never hang
    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(window->currentWorker()->wait(runTimeout));
    QVERIFY(QFileInfo::exists(dir->filePath("txt/f2.txt")));
    QVERIFY(!QFileInfo::exists(dir->filePath("txt/f3.txt")));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
