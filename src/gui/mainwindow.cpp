// The main window's construction and its run control: Start hands a copy of the path list
// to a worker, whose notifications move the progress bar and fill the results view.
#include "mainwindow.h"

#include "getbasenames.h"
#include "ui_mainwindow.h"
#include "workthread.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTableWidgetItem>
#include <QUrl>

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
    openDocument = [this](const OpenerCommand &command) {
        if (command.shellOpenVerb) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(command.arguments.value(0)));
            return;
        }
        // The opener's end is awaited without freezing the window: some openers run the
        // viewer in the foreground. What it says or how it ends is not reported.
        auto *opener = new QProcess(this);
        opener->setStandardOutputFile(QProcess::nullDevice());
        opener->setStandardErrorFile(QProcess::nullDevice());
        connect(opener, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), opener,
                &QObject::deleteLater);
        connect(opener, &QProcess::errorOccurred, opener, [opener](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                opener->deleteLater();
        });
        opener->start(command.program, command.arguments);
    };
    makeWorker = [](const QStringList &paths) { return std::make_unique<WorkThread>(paths); };

    m_ui->tableWidgetResults->setColumnCount(3);
    m_ui->tableWidgetResults->setHorizontalHeaderLabels(
        {QStringLiteral("Input File"), QStringLiteral("Output File"), QStringLiteral("Status")});
    m_ui->tableWidgetResults->setSortingEnabled(false);
    m_ui->tableWidgetResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int column = 0; column < 3; ++column)
        m_ui->tableWidgetResults->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft);
    m_ui->tableWidgetResults->resizeColumnsToContents();

    m_ui->progressBar->setValue(0);
    m_ui->listWidgetFileview->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_ui->actionOpen_File->setShortcut(QKeySequence::Open);
    m_ui->actionHelp->setVisible(true);

    setConnections();

    resize(1344, 540);
    center();
}

MainWindow::~MainWindow()
{
    askRunToStop();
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
    connect(m_ui->actionHelp, &QAction::triggered, this, &MainWindow::helpHelp);
    connect(m_ui->actionAbout, &QAction::triggered, this, &MainWindow::helpAbout);
    // Quitting (the Quit action or closing the window) ends the run after the file in
    // hand; the destructor then waits for it, so no thread outlives the event loop.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::askRunToStop);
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
    connect(worker, &WorkThread::processed, this, &MainWindow::fileProcessed);
    connect(worker, &WorkThread::results, this, &MainWindow::showResults);
    connect(m_ui->pushButtonStop, &QPushButton::clicked, worker, &WorkThread::mystop);

    numberOfFiles = paths.size();
    processedFiles = 0;
    m_runInProgress = true;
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
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_waitCursorShown = true;
}

void MainWindow::fileProcessed(const QString &path)
{
    Q_UNUSED(path)
    ++processedFiles;
    // Division first: 29 of 100 shows 28, as 0.29 * 100 falls just short of 29.
    const double share = double(processedFiles) / double(numberOfFiles);
    m_ui->progressBar->setValue(int(std::trunc(share * 100)));
}

void MainWindow::showResults(const QStringList &row)
{
    addResultRow(row, m_ui->tableWidgetResults);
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
    m_ui->progressBar->setValue(100);
    m_ui->pushButtonStop->setEnabled(false);
    m_ui->pushButtonStart->setEnabled(true);
    m_runInProgress = false;
}

void MainWindow::updateList()
{
    m_ui->labelUserFilesCount->setText(QString::number(m_ui->listWidgetFileview->getFileCount()));
    m_ui->labelResultsCount->setText(QString());
    m_ui->tableWidgetResults->resetRows();
}

void MainWindow::initializeDisplay()
{
    m_ui->labelUserFilesCount->setText(QString::number(m_ui->listWidgetFileview->getFileCount()));
    m_ui->labelResultsCount->setText(QStringLiteral("0"));
    for (int row = m_ui->tableWidgetResults->rowCount() - 1; row >= 0; --row)
        m_ui->tableWidgetResults->removeRow(row);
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
    tarFilesCwd = folderPart(paths.first());
    m_ui->listWidgetFileview->addFiles(paths);
    m_ui->labelUserFilesCount->setText(QString::number(m_ui->listWidgetFileview->count()));
    initializeDisplay();
}

void MainWindow::openDir(const QString &labelType)
{
    const std::optional<QStringList> paths =
        fileIOGUI.openDir(this, QStringLiteral("Open %1 Directory").arg(labelType), tarFilesCwd);
    if (!paths || paths->isEmpty())
        return;
    tarFilesCwd = folderPart(paths->first());
    m_ui->listWidgetFileview->addFiles(*paths);
    initializeDisplay();
}

void MainWindow::helpHelp()
{
    // The bases are resolved anew: the help is wherever the program now finds its data.
    const QString help = GetBaseNames().resource_path(QStringLiteral("help.pdf"));
    // A missing help document is not reported; there is nothing to open.
    if (!QFileInfo::exists(help))
        return;
    openDocument(helpOpenerCommand(GetBaseNames::systemName(), help));
}

void MainWindow::helpAbout()
{
    const QString name = QCoreApplication::applicationName();
    showAbout(this, aboutTitle(name),
              aboutBody(name, QCoreApplication::applicationVersion(), releaseDate, copyrightYear,
                        description));
}

void MainWindow::askRunToStop()
{
    if (workThread) {
        workThread->requestInterruption();
        workThread->mystop();
    }
}
