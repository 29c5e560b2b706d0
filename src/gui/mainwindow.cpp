// The main window's construction and its run control: Start hands a copy of the path list
// to a worker, whose notifications move the progress bar and fill the results view; the
// rows then tell why a file failed and lead to the text that was made.
#include "mainwindow.h"

#include "displaynames.h"
#include "filenames.h"
#include "getbasenames.h"
#include "ocroptionsmenu.h"
#include "outputoptions.h"
#include "resultrows.h"
#include "ui_mainwindow.h"
#include "workthread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTableWidgetItem>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The folder part of a path: everything before its last separator.
QString folderPart(const QString &path)
{
    for (int i = path.size() - 1; i >= 0; --i) {
        if (FileIO::isSeparator(path.at(i)))
            return path.left(i == 0 ? 1 : i);
    }
    return QString();
}

const char *const startFolderKey = "dialogs/startFolder";
const char *const geometryKey = "window/geometry";

// Why an opener that ran did not open the path, in plain words where xdg-open's exit
// status says.
QString openerEnded(const QString &program, int status)
{
    QString why =
        QStringLiteral("The desktop's opener (%1) ended with status %2").arg(program).arg(status);
    if (program == QLatin1String("xdg-open")) {
        if (status == 2)
            why += QStringLiteral(": the file is not there");
        else if (status == 3 || status == 4)
            why += QStringLiteral(": no program is set up to open it");
    }
    return why + QLatin1Char('.');
}

QString withKey(const QString &text, const QKeySequence &key)
{
    return text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) +
           QStringLiteral(")");
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      fileIOGUI(nullptr, {QStringLiteral(".txt"), QStringLiteral(".docx"), QStringLiteral(".pdf")}),
      tarFilesCwd(GetBaseNames().application_path()), m_ui(std::make_unique<Ui::MainWindow>())
{
    m_ui->setupUi(this);

    showWarning = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
    showAbout = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::about(parent, title, text);
    };
    openDocument = [this](const OpenerCommand &command) { runOpener(command); };
    m_ocrOptions = new OcrOptionsMenu(this);
    menuBar()->insertMenu(m_ui->menuHelp->menuAction(), m_ocrOptions);
    askOutputFolder = [](QWidget *parent, const QString &caption, const QString &directory) {
        return QFileDialog::getExistingDirectory(parent, caption, directory);
    };
    m_output = new OutputOptions(m_ocrOptions, [this](const QString &start) {
        return askOutputFolder(this, QStringLiteral("Save Texts in Folder"),
                               start.isEmpty() ? tarFilesCwd : start);
    });
    makeWorker = [this](const QStringList &paths) {
        // Each path with the folder it was added from, for the one output folder's tree.
        const ListWidgetDragDrop *list = m_ui->listWidgetFileview;
        const QStringList addedFrom =
            paths == list->getFileNames() ? list->addedFromFolders() : QStringList();
        return std::make_unique<WorkThread>(
            m_output->jobs(paths, addedFrom),
            m_output->conversionOptions(m_ocrOptions->conversionOptions()));
    };

    m_ui->tableWidgetResults->setColumnCount(3);
    m_ui->tableWidgetResults->setHorizontalHeaderLabels(
        {QStringLiteral("Input File"), QStringLiteral("Output File"), QStringLiteral("Status")});
    m_ui->tableWidgetResults->setSortingEnabled(false);
    m_ui->tableWidgetResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int column = 0; column < 3; ++column)
        m_ui->tableWidgetResults->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft);
    m_ui->tableWidgetResults->resizeColumnsToContents();
    m_ui->tableWidgetResults->setContextMenuPolicy(Qt::CustomContextMenu);

    m_ui->progressBar->setValue(0);
    m_ui->listWidgetFileview->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("labelRunSummary"));
    statusBar()->addWidget(m_summary, 1);
    m_outputPlace = new QLabel(this);
    m_outputPlace->setObjectName(QStringLiteral("labelOutputPlace"));
    statusBar()->addPermanentWidget(m_outputPlace);
    showWhereTextsGo();
    m_follow = new FollowNewestRow(m_ui->tableWidgetResults);
    m_rowToolTips = new FullPathToolTips(m_ui->tableWidgetResults);

    setShortcuts();
    m_ui->actionHelp->setVisible(true);

    setConnections();

    resize(1344, 540);
    center();

    // What the last session left: the dialogs' folder, if it is still there, and the
    // window's place and size.
    const QSettings settings;
    const QString startFolder = settings.value(QLatin1String(startFolderKey)).toString();
    if (!startFolder.isEmpty() && QFileInfo(startFolder).isDir())
        tarFilesCwd = startFolder;
    restoreGeometry(settings.value(QLatin1String(geometryKey)).toByteArray());
}

MainWindow::~MainWindow()
{
    // An opener still running ends with its QProcess, among the children, after this
    // body: its end must not reach the half-destroyed window with a warning.
    const QList<QProcess *> openers = findChildren<QProcess *>();
    for (QProcess *opener : openers)
        disconnect(opener, nullptr, this, nullptr);
    abortRun();
    // The worker's destructor waits for its thread; the wait cursor of a run cut short
    // goes too.
    workThread.reset();
    if (m_waitCursorShown)
        QApplication::restoreOverrideCursor();
}

void MainWindow::setCopyright(const QString &year)
{
    copyrightYear = year;
}

void MainWindow::setReleaseDate(const QString &date)
{
    releaseDate = date;
}

void MainWindow::setInitialDescription(const QString &text)
{
    description = text;
}

WorkThread *MainWindow::currentWorker() const
{
    return workThread.get();
}

void MainWindow::setShortcuts()
{
    m_ui->actionOpen_File->setShortcut(QKeySequence::Open);
    m_ui->actionOpen_Dir->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_O));
    m_ui->actionQuit->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    m_ui->actionHelp->setShortcut(QKeySequence(Qt::Key_F1));
    const QKeySequence start(Qt::CTRL + Qt::Key_Return);
    const QKeySequence stop(Qt::Key_Escape);
    m_ui->pushButtonStart->setShortcut(start);
    m_ui->pushButtonStart->setToolTip(withKey(QStringLiteral("Convert the listed files"), start));
    // Stop is enabled until the first run and disabled between runs, and a disabled button
    // takes no shortcut.
    m_ui->pushButtonStop->setShortcut(stop);
    m_ui->pushButtonStop->setToolTip(withKey(QStringLiteral("Stop after the file in hand"), stop));
}

void MainWindow::setConnections()
{
    connect(m_ui->actionOpen_File, &QAction::triggered, this,
            [this] { openFiles(QStringLiteral("Target")); });
    connect(m_ui->actionOpen_Dir, &QAction::triggered, this,
            [this] { openDir(QStringLiteral("Target")); });
    connect(m_ui->actionClose_Files, &QAction::triggered, this, &MainWindow::closeFiles);
    connect(m_ui->actionQuit, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(m_ui->pushButtonStart, &QPushButton::clicked, this, &MainWindow::startProcessing);
    connect(m_ui->listWidgetFileview, &ListWidgetDragDrop::signalFileListChanged, this,
            &MainWindow::updateList);
    connect(m_ui->listWidgetFileview, &ListWidgetDragDrop::foldersScanned, m_summary,
            &QLabel::setText);
    connect(m_output, &OutputOptions::changed, this, &MainWindow::showWhereTextsGo);
    connect(m_ui->actionHelp, &QAction::triggered, this, &MainWindow::helpHelp);
    connect(m_ui->actionAbout, &QAction::triggered, this, &MainWindow::helpAbout);
    TableWidgetCopyContents *results = m_ui->tableWidgetResults;
    connect(results, &QWidget::customContextMenuRequested, this, &MainWindow::showResultsMenu);
    connect(results, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { openTextFile(row); });
    connect(results->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::showCurrentRowNote);
    // Quitting (the Quit action or closing the window) ends a run at once, its helpers
    // with it: documents in hand are neither written nor reported. No thread outlives the
    // event loop.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::abortRun);
    // Quit ends the event loop without closing the window: its place is kept then too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::saveSettings);
}

void MainWindow::center()
{
    QRect frame = frameGeometry();
    frame.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::startProcessing()
{
    // A second click before the run has shown its start (a quick double click) would
    // replace the worker: its destruction would block the window until the whole first
    // run ends and drop that run's rows.
    if (m_runInProgress)
        return;

    const QStringList paths = m_ui->listWidgetFileview->getFileNames();
    if (paths.isEmpty()) {
        showWarning(this, QStringLiteral("Vellumark Warning"), QStringLiteral("No files loaded."));
        return;
    }

    m_ui->progressBar->setValue(0);
    // The previous worker has ended: its finished notification was handled.
    workThread = makeWorker(paths);
    WorkThread *worker = workThread.get();
    // These connections end with the worker, Stop's included.
    connect(worker, &QThread::started, this, &MainWindow::threadStarted);
    connect(worker, &QThread::finished, this, &MainWindow::threadFinished);
    connect(worker, &WorkThread::documentStarted, this, &MainWindow::documentStarted);
    connect(worker, &WorkThread::pagesRead, this, &MainWindow::pagesRead);
    connect(worker, &WorkThread::processed, this, &MainWindow::fileProcessed);
    connect(worker, &WorkThread::results, this, &MainWindow::showResults);
    connect(m_ui->pushButtonStop, &QPushButton::clicked, worker, &WorkThread::mystop);

    numberOfFiles = paths.size();
    processedFiles = 0;
    m_counts = RunCounts();
    m_runPaths = paths;
    m_runNames = m_ui->listWidgetFileview->getFileNames() == paths
                     ? m_ui->listWidgetFileview->shownNames()
                     : QStringList();
    m_runOutputFolder = m_output->outputFolder();
    m_inHand.clear();
    m_follow->reset();
    m_runInProgress = true;
    m_runClock.start();
    worker->start();
}

void MainWindow::threadStarted()
{
    m_ui->pushButtonStart->setEnabled(false);
    m_ui->progressBar->setValue(0);
    m_ui->tableWidgetResults->clearContents();
    m_ui->tableWidgetResults->setRowCount(0);
    m_ui->tableWidgetResults->setSortingEnabled(false);
    m_ui->pushButtonStop->setEnabled(true);
    clearSummary();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_waitCursorShown = true;
}

void MainWindow::fileProcessed(const QString &path)
{
    Q_UNUSED(path)
    ++processedFiles;
    // Division first: 29 of 100 shows 28, as 0.29 * 100 falls just short of 29.
    const double share = double(processedFiles) / double(numberOfFiles);
    // Pages read of the documents in hand may have moved the bar further already.
    m_ui->progressBar->setValue(std::max(m_ui->progressBar->value(), int(std::trunc(share * 100))));
}

void MainWindow::pagesRead(int index, int pagesDone, int pages)
{
    m_inHand.pagesRead(index, pagesDone, pages);
    m_summary->setText(m_inHand.text());
    if (numberOfFiles <= 0)
        return;
    const double share = (double(processedFiles) + m_inHand.shareRead()) / double(numberOfFiles);
    m_ui->progressBar->setValue(
        std::max(m_ui->progressBar->value(), std::min(99, int(std::trunc(share * 100)))));
}

void MainWindow::documentStarted(int index, const QString &path)
{
    m_inHand.started(index, m_runPaths.value(index) == path && index < m_runNames.size()
                                ? m_runNames.at(index)
                                : FileIO::lastComponent(path));
    m_summary->setText(m_inHand.text());
}

void MainWindow::showResults(const ConversionResult &result)
{
    TableWidgetCopyContents *table = m_ui->tableWidgetResults;
    addResultRow(resultRow(result), table);
    const int newRow = table->rowCount() - 1;
    // The row names the input as the list did, so that like names differ here too.
    const bool listed =
        m_runPaths.value(result.index) == result.inputPath && result.index < m_runNames.size();
    const QString shown = listed ? m_runNames.at(result.index) : QString();
    decorateResultRow(table, newRow, result, shown);
    // Texts of like-named inputs in one folder are alike by name too: they show their
    // path below that folder.
    const QString below = pathBelow(result.outputPath, m_runOutputFolder);
    QTableWidgetItem *output = table->item(newRow, 1);
    if (output && !below.isEmpty() && !shown.isEmpty() &&
        shown != FileIO::lastComponent(result.inputPath))
        output->setText(QDir::toNativeSeparators(below));
    // A name's bytes that are not UTF-8 show as U+FFFD; the paths stay in the items' data.
    for (int column = 0; column < table->columnCount(); ++column) {
        if (QTableWidgetItem *cell = table->item(newRow, column))
            cell->setText(filenames::displayName(cell->text()));
    }
    m_follow->rowAdded();
    switch (result.status) {
    case ConversionResult::Status::Created:
        ++m_counts.created;
        if (result.noText)
            ++m_counts.noText;
        break;
    case ConversionResult::Status::Skipped:
        ++m_counts.skipped;
        break;
    case ConversionResult::Status::Failed:
        ++m_counts.failed;
        break;
    }
    m_inHand.done(result.index);
    if (m_runInProgress)
        m_summary->setText(m_inHand.text());
    m_ui->labelResultsCount->setText(QString::number(processedFiles));
}

void MainWindow::addResultRow(const QStringList &row, QTableWidget *table)
{
    const int newRow = table->rowCount();
    table->insertRow(newRow);
    for (int column = 0; column < row.size(); ++column) {
        auto *item = new QTableWidgetItem(row.at(column));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->setItem(newRow, column, item);
    }
}

void MainWindow::threadFinished()
{
    if (m_waitCursorShown) {
        QApplication::restoreOverrideCursor();
        m_waitCursorShown = false;
    }
    m_ui->tableWidgetResults->setSortingEnabled(false);
    m_ui->tableWidgetResults->resizeColumnsToContents();
    // A stopped run keeps the share it really did.
    if (processedFiles >= numberOfFiles)
        m_ui->progressBar->setValue(100);
    m_ui->pushButtonStop->setEnabled(false);
    m_ui->pushButtonStart->setEnabled(true);
    m_runInProgress = false;
    m_inHand.clear();
    m_summary->setText(runSummary(m_counts, numberOfFiles, m_runClock.elapsed()));
}

void MainWindow::updateList()
{
    m_ui->labelUserFilesCount->setText(QString::number(m_ui->listWidgetFileview->getFileCount()));
    m_ui->labelResultsCount->setText(QString());
    m_ui->tableWidgetResults->resetRows();
    clearSummary();
}

void MainWindow::initializeDisplay()
{
    m_ui->labelUserFilesCount->setText(QString::number(m_ui->listWidgetFileview->getFileCount()));
    m_ui->labelResultsCount->setText(QStringLiteral("0"));
    for (int row = m_ui->tableWidgetResults->rowCount() - 1; row >= 0; --row)
        m_ui->tableWidgetResults->removeRow(row);
    clearSummary();
    m_ui->listWidgetFileview->repaint();
}

void MainWindow::closeFiles()
{
    m_ui->listWidgetFileview->removeFiles();
    m_ui->labelUserFilesCount->setText(QString::number(m_ui->listWidgetFileview->count()));
    m_ui->progressBar->setValue(0);
    initializeDisplay();
}

void MainWindow::openFiles(const QString &labelType)
{
    const QStringList paths =
        fileIOGUI.openFiles(this, QStringLiteral("Open %1 file(s)").arg(labelType), tarFilesCwd);
    if (paths.isEmpty())
        return;
    setStartFolder(folderPart(paths.first()));
    m_ui->listWidgetFileview->addFiles(paths);
    m_ui->labelUserFilesCount->setText(QString::number(m_ui->listWidgetFileview->count()));
    initializeDisplay();
}

void MainWindow::openDir(const QString &labelType)
{
    const std::optional<FileIOGUI::ChosenFolder> chosen = fileIOGUI.chooseFolder(
        this, QStringLiteral("Open %1 Directory").arg(labelType), tarFilesCwd);
    if (!chosen)
        return;
    const QStringList &paths = chosen->scan.documents;
    ListWidgetDragDrop *list = m_ui->listWidgetFileview;
    const int before = list->getFileCount();
    if (!paths.isEmpty()) {
        setStartFolder(folderPart(paths.first()));
        list->addFiles(paths, chosen->folder);
        initializeDisplay();
    }
    // A folder of other files only is news too: nothing was added, and why.
    m_summary->setText(folderScanSentence(list->getFileCount() - before, chosen->scan));
}

void MainWindow::helpHelp()
{
    // The bases are resolved anew: the help is wherever the program now finds its data.
    const QString help = GetBaseNames().resource_path(QStringLiteral("help.pdf"));
    if (!QFileInfo::exists(help)) {
        showWarning(this, QStringLiteral("Vellumark"),
                    QStringLiteral("The help document was not found. It belongs here:\n") +
                        QDir::toNativeSeparators(help));
        return;
    }
    openWithDesktop(help);
}

void MainWindow::helpAbout()
{
    const QString name = QCoreApplication::applicationName();
    showAbout(this, aboutTitle(name),
              aboutBody(name, QCoreApplication::applicationVersion(), releaseDate, copyrightYear,
                        description));
}

QString MainWindow::textFileOf(int row) const
{
    const QTableWidgetItem *input = m_ui->tableWidgetResults->item(row, 0);
    return input ? input->data(ResultOutputRole).toString() : QString();
}

void MainWindow::openTextFile(int row)
{
    const QString file = textFileOf(row);
    if (!file.isEmpty())
        openWithDesktop(file);
}

void MainWindow::openWithDesktop(const QString &path)
{
    openDocument(openerCommand(GetBaseNames::systemName(), QDir::toNativeSeparators(path)));
}

void MainWindow::runOpener(const OpenerCommand &command)
{
    const QString path = command.arguments.value(0);
    if (command.shellOpenVerb) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            openerFailed(path, QStringLiteral("The system found no program to open it."));
        return;
    }
    // The opener's end is awaited without freezing the window: some openers run the
    // viewer in the foreground. What it prints is not shown; that it failed is.
    auto *opener = new QProcess(this);
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    const QString program = command.program;
    connect(opener, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, opener, program, path](int code, QProcess::ExitStatus status) {
                opener->deleteLater();
                if (status != QProcess::NormalExit || code != 0)
                    openerFailed(path,
                                 openerEnded(program, status == QProcess::NormalExit ? code : -1));
            });
    connect(opener, &QProcess::errorOccurred, this,
            [this, opener, program, path](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                opener->deleteLater();
                QString why = QStringLiteral("The desktop's opener (%1) is missing or could "
                                             "not be started.")
                                  .arg(program);
                if (program == QLatin1String("xdg-open"))
                    why += QStringLiteral(" It comes with the package xdg-utils.");
                openerFailed(path, why);
            });
    opener->start(program, command.arguments);
}

void MainWindow::openerFailed(const QString &path, const QString &why)
{
    showWarning(
        this, QStringLiteral("Vellumark"),
        QStringLiteral("Could not open\n%1\n\n%2").arg(QDir::toNativeSeparators(path), why));
}

void MainWindow::showResultsMenu(const QPoint &pos)
{
    TableWidgetCopyContents *table = m_ui->tableWidgetResults;
    const QModelIndex index = table->indexAt(pos);
    // A right-click on a cell outside the selection selects that cell, as a left click
    // would; inside the selection it keeps the selection.
    if (index.isValid() && !table->selectionModel()->isSelected(index))
        table->setCurrentIndex(index);
    // The file is fixed now: the rows may change before an action is chosen.
    const QString file = index.isValid() ? textFileOf(index.row()) : QString();

    m_resultsMenu = std::make_unique<QMenu>(this);
    m_resultsMenu->setObjectName(QStringLiteral("menuResults"));
    QAction *open = m_resultsMenu->addAction(QStringLiteral("Open Text File"));
    open->setEnabled(!file.isEmpty());
    connect(open, &QAction::triggered, this, [this, file] { openWithDesktop(file); });
    QAction *folder = m_resultsMenu->addAction(QStringLiteral("Open Containing Folder"));
    folder->setEnabled(!file.isEmpty());
    connect(folder, &QAction::triggered, this,
            [this, file] { openWithDesktop(QFileInfo(file).path()); });
    m_resultsMenu->addSeparator();
    QAction *copy = m_resultsMenu->addAction(QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(table->selectionModel()->hasSelection());
    connect(copy, &QAction::triggered, table, &TableWidgetCopyContents::copyTableItems);
    m_resultsMenu->popup(table->viewport()->mapToGlobal(pos));
}

void MainWindow::showCurrentRowNote()
{
    const TableWidgetCopyContents *table = m_ui->tableWidgetResults;
    const QTableWidgetItem *first = table->item(table->currentRow(), 0);
    if (first && !first->toolTip().isEmpty())
        statusBar()->showMessage(first->text() + QStringLiteral(": ") +
                                 first->toolTip().section(QLatin1Char('\n'), 0, 0));
    else
        statusBar()->clearMessage();
}

void MainWindow::clearSummary()
{
    m_summary->clear();
}

void MainWindow::showWhereTextsGo()
{
    m_outputPlace->setText(m_output->whereTextsGo());
}

void MainWindow::setStartFolder(const QString &folder)
{
    tarFilesCwd = folder;
    QSettings().setValue(QLatin1String(startFolderKey), folder);
}

void MainWindow::saveSettings() const
{
    QSettings().setValue(QLatin1String(geometryKey), saveGeometry());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    saveSettings();
    QMainWindow::closeEvent(event);
}

void MainWindow::abortRun()
{
    if (workThread)
        workThread->abort();
}
