// The main window: the input list on the left, the results on the right, and the run
// control from Start to the last result row.
#pragma once

#include "fileiogui.h"
#include "help.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTableWidget;
class WorkThread;
namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    // Asks a run still going to stop, then waits for the file in hand.
    ~MainWindow() override;

    // The About box's texts.
    void setCopyright(const QString &year);
    void setReleaseDate(const QString &date);
    void setInitialDescription(const QString &text);

    // Appends one result row (input name, output name or "-", status) to the table.
    void addResultRow(const QStringList &row, QTableWidget *table);
    void initializeDisplay();
    // Centres the window on the primary screen's available area.
    void center();
    void setConnections();

    // The worker of the current or the last run; null before the first run.
    WorkThread *currentWorker() const;

    // Shows a modal warning box. Tests replace it to answer without a modal loop; by
    // default QMessageBox::warning with an OK button.
    std::function<void(QWidget *parent, const QString &title, const QString &text)> showWarning;
    // Opens a document with the desktop's opener. Tests replace it to see what would run;
    // by default the shell's open verb on Windows, else the opener program, run without
    // blocking the window.
    std::function<void(const OpenerCommand &command)> openDocument;
    // Shows the About box; by default QMessageBox::about.
    std::function<void(QWidget *parent, const QString &title, const QString &text)> showAbout;
    // Makes the worker for a run's paths, before the window connects and starts it. Tests
    // attach probes to the real worker here; by default a plain WorkThread.
    std::function<std::unique_ptr<WorkThread>(const QStringList &paths)> makeWorker;

public slots:
    void startProcessing();
    void threadStarted();
    void threadFinished();
    void fileProcessed(const QString &path);
    void showResults(const QStringList &row);
    void updateList();
    void closeFiles();
    // File > Open File(s)... and File > Open Dir...; labelType names the files in the
    // dialogs' captions.
    void openFiles(const QString &labelType);
    void openDir(const QString &labelType);
    void helpHelp();
    void helpAbout();

public:
    // The open dialogs, for ".txt", ".docx" and ".pdf" files.
    FileIOGUI fileIOGUI;
    // The folder the open dialogs start in: the application's folder at first, then the
    // folder of the first file of the last successful opening.
    QString tarFilesCwd;

private:
    void askRunToStop();

    std::unique_ptr<Ui::MainWindow> m_ui;

    QString copyrightYear;
    QString releaseDate;
    QString description;
    std::unique_ptr<WorkThread> workThread;
    int numberOfFiles = 0;
    int processedFiles = 0;
    // From Start until the run's finished notification has been handled.
    bool m_runInProgress = false;
    bool m_waitCursorShown = false;
};
