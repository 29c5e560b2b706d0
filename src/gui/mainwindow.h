// The main window: the input list on the left, the results on the right, the run control
// from Start to the last result row, and what the results lead to: why a file failed, the
// text that was made, the run's summary.
#pragma once

#include "fileiogui.h"
#include "help.h"
#include "runstatus.h"
#include "runsummary.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct ConversionResult;
class QLabel;
class QMenu;
class OcrOptionsMenu;
class OutputOptions;
class FullPathToolTips;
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
    // Ends a run still going at once (its helpers too) and waits for its thread.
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
    // Opens a document or folder with the desktop's opener. Tests replace it to see what
    // would run; by default the shell's open verb on Windows, else the opener program, run
    // without blocking the window, with a warning when it cannot be started or fails.
    std::function<void(const OpenerCommand &command)> openDocument;
    // Shows the About box; by default QMessageBox::about.
    std::function<void(QWidget *parent, const QString &title, const QString &text)> showAbout;
    // Makes the worker for a run's paths, before the window connects and starts it. Tests
    // attach probes to the real worker here; by default a WorkThread with the Options
    // menu's choices.
    std::function<std::unique_ptr<WorkThread>(const QStringList &paths)> makeWorker;
    // Asks for the one folder texts are saved in (Options > Save texts in one folder…);
    // empty when cancelled. By default QFileDialog::getExistingDirectory.
    std::function<QString(QWidget *parent, const QString &caption, const QString &directory)>
        askOutputFolder;

public slots:
    void startProcessing();
    void threadStarted();
    void threadFinished();
    void fileProcessed(const QString &path);
    // Names the documents in hand in the status bar.
    void documentStarted(int index, const QString &path);
    // Names the pages read of a long document in hand, and moves the progress bar by them.
    void pagesRead(int index, int pagesDone, int pages);
    // Appends the result's row; its input and output paths go into the first cell's data,
    // why it failed or its note into the row's tooltip.
    void showResults(const ConversionResult &result);
    void updateList();
    void closeFiles();
    // File > Open File(s)... and File > Open Dir...; labelType names the files in the
    // dialogs' captions.
    void openFiles(const QString &labelType);
    void openDir(const QString &labelType);
    void helpHelp();
    void helpAbout();
    // A created row's text file, opened with the desktop's opener (a double click);
    // nothing for a failed row.
    void openTextFile(int row);

protected:
    void closeEvent(QCloseEvent *event) override;

public:
    // The open dialogs, for ".txt", ".docx" and ".pdf" files.
    FileIOGUI fileIOGUI;
    // The folder the open dialogs start in: the application's folder at first, then the
    // folder of the first file of the last successful opening, also in later sessions.
    QString tarFilesCwd;

private:
    void abortRun();
    void setShortcuts();
    void showResultsMenu(const QPoint &pos);
    void showCurrentRowNote();
    // The text file a result row names, empty unless the row is a created one.
    QString textFileOf(int row) const;
    void openWithDesktop(const QString &path);
    // The default opener: runs it without blocking and warns when it fails.
    void runOpener(const OpenerCommand &command);
    void openerFailed(const QString &path, const QString &why);
    void setStartFolder(const QString &folder);
    void saveSettings() const;
    void clearSummary();
    void showWhereTextsGo();

    std::unique_ptr<Ui::MainWindow> m_ui;
    // Options, after File: whether scanned pages are read by OCR, and in which languages.
    OcrOptionsMenu *m_ocrOptions = nullptr;
    // Options too: where the texts go, and whether up-to-date ones are skipped.
    OutputOptions *m_output = nullptr;

    QString copyrightYear;
    QString releaseDate;
    QString description;
    std::unique_ptr<WorkThread> workThread;
    int numberOfFiles = 0;
    int processedFiles = 0;
    RunCounts m_counts;
    // The run's paths and the names the list showed for them when it started.
    QStringList m_runPaths;
    QStringList m_runNames;
    // The one folder the run's texts go below; empty when beside each document.
    QString m_runOutputFolder;
    DocumentsInHand m_inHand;
    FollowNewestRow *m_follow = nullptr;
    FullPathToolTips *m_rowToolTips = nullptr;
    QElapsedTimer m_runClock;
    // The run's summary, a normal status-bar widget: a row's note, shown as a temporary
    // message, covers it while that row is current.
    QLabel *m_summary = nullptr;
    // Where the texts go, at the status bar's end.
    QLabel *m_outputPlace = nullptr;
    std::unique_ptr<QMenu> m_resultsMenu;
    // From Start until the run's finished notification has been handled.
    bool m_runInProgress = false;
    bool m_waitCursorShown = false;
};
