// The main window's construction and its run control: Start hands a copy of the path list
// to a worker, whose notifications move the progress bar and fill the results view.
#include "mainwindow.h"

#include "workthread.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QTableWidgetItem>

#include <cmath>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setupUi(this);

    showWarning = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
    makeWorker = [](const QStringList &paths) { return std::make_unique<WorkThread>(paths); };

    tableWidgetResults->setColumnCount(3);
    tableWidgetResults->setHorizontalHeaderLabels(
        {QStringLiteral("Input File"), QStringLiteral("Output File"), QStringLiteral("Status")});
    tableWidgetResults->setSortingEnabled(false);
    tableWidgetResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int column = 0; column < 3; ++column)
        tableWidgetResults->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft);
    tableWidgetResults->resizeColumnsToContents();

    progressBar->setValue(0);
    listWidgetFileview->setEditTriggers(QAbstractItemView::NoEditTriggers);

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
    connect(actionClose_Files, &QAction::triggered, this, &MainWindow::closeFiles);
    connect(actionQuit, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(pushButtonStart, &QPushButton::clicked, this, &MainWindow::startProcessing);
    connect(listWidgetFileview, &ListWidgetDragDrop::signalFileListChanged, this,
            &MainWindow::updateList);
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

    const QStringList paths = listWidgetFileview->getFileNames();
    if (paths.isEmpty()) {
        showWarning(this, QStringLiteral("Vellumark Warning"), QStringLiteral("No files loaded."));
        return;
    }

    progressBar->setValue(0);
    // The previous worker has ended: its finished notification was handled.
    workThread = makeWorker(paths);
    WorkThread *worker = workThread.get();
    // These connections end with the worker, Stop's included.
    connect(worker, &QThread::started, this, &MainWindow::threadStarted);
    connect(worker, &QThread::finished, this, &MainWindow::threadFinished);
    connect(worker, &WorkThread::processed, this, &MainWindow::fileProcessed);
    connect(worker, &WorkThread::results, this, &MainWindow::showResults);
    connect(pushButtonStop, &QPushButton::clicked, worker, &WorkThread::mystop);

    numberOfFiles = paths.size();
    processedFiles = 0;
    m_runInProgress = true;
    worker->start();
}

void MainWindow::threadStarted()
{
    pushButtonStart->setEnabled(false);
    progressBar->setValue(0);
    tableWidgetResults->clearContents();
    tableWidgetResults->setRowCount(0);
    tableWidgetResults->setSortingEnabled(false);
    pushButtonStop->setEnabled(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_waitCursorShown = true;
}

void MainWindow::fileProcessed(const QString &path)
{
    Q_UNUSED(path)
    ++processedFiles;
    // Division first: 29 of 100 shows 28, as 0.29 * 100 falls just short of 29.
    const double share = double(processedFiles) / double(numberOfFiles);
    progressBar->setValue(int(std::trunc(share * 100)));
}

void MainWindow::showResults(const QStringList &row)
{
    addResultRow(row, tableWidgetResults);
    labelResultsCount->setText(QString::number(processedFiles));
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
    tableWidgetResults->setSortingEnabled(false);
    tableWidgetResults->resizeColumnsToContents();
    progressBar->setValue(100);
    pushButtonStop->setEnabled(false);
    pushButtonStart->setEnabled(true);
    m_runInProgress = false;
}

void MainWindow::updateList()
{
    labelUserFilesCount->setText(QString::number(listWidgetFileview->getFileCount()));
    labelResultsCount->setText(QString());
    tableWidgetResults->resetRows();
}

void MainWindow::initializeDisplay()
{
    labelUserFilesCount->setText(QString::number(listWidgetFileview->getFileCount()));
    labelResultsCount->setText(QStringLiteral("0"));
    for (int row = tableWidgetResults->rowCount() - 1; row >= 0; --row)
        tableWidgetResults->removeRow(row);
    listWidgetFileview->repaint();
}

void MainWindow::closeFiles()
{
    listWidgetFileview->removeFiles();
    labelUserFilesCount->setText(QString::number(listWidgetFileview->count()));
    progressBar->setValue(0);
    initializeDisplay();
}

void MainWindow::askRunToStop()
{
    if (workThread) {
        workThread->requestInterruption();
        workThread->mystop();
    }
}
