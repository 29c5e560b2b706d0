// The window's File > Open commands, its Help menu and what it remembers between sessions,
// with the dialogs, the message boxes and the desktop's opener answered through their
// seams (or a stub opener on PATH), and a test-only settings file.
#include "getbasenames.h"
#include "mainwindow.h"
#include "testrun.h"
#include "windowparts.h"

#include <QtTest>

#include <memory>

// Drives a MainWindow through its menu actions and checks the lists, labels, start folders and
// messages that follow. Each test gets a new window, a new temporary folder and emptied settings
// from init, which also puts lambdas in place of the window's dialogs and warnings. A test sets
// filesAnswer or dirAnswer, triggers an action, then reads asked, warnings or the child widgets
// through parts. The help tests go one level deeper: some let the real process start and only
// change PATH around the trigger.
class TestWindowCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openFiles();
    void openFilesCancelledOrAlreadyListed();
    void openDir();
    void openDirWithNothingToAdd();
    void startsInTheApplicationFolder();
    void helpOpensTheHelpDocument();
    void helpRunsTheOpenerWithThePathAsOneArgument();
    void helpAnswersWhenTheOpenerFails_data();
    void helpAnswersWhenTheOpenerFails();
    void aWindowClosedWhileItsOpenerRunsSaysNothing();
    void aboutBox();
    void theNextWindowStartsWhereThisOneLeft();

private:
    void touch(const QString &relative);
    QString stubOpener(const QByteArray &body);
    QStringList listed() const { return parts->listWidgetFileview->getFileNames(); }

    // One folder for the whole run, because the settings are pointed at it once. Tests are kept
    // apart by clearing the settings in init, not by changing this folder.
    QTemporaryDir settings;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> window;
    // One {title, text} entry for each message box the window would have shown.
    QList<QStringList> warnings;
    // Built from the window's raw pointer, so it must be let go before the window is.
    std::unique_ptr<WindowParts> parts;
    QStringList asked; // caption, starting folder (and filter) of the last dialog
    QWidget *askedParent = nullptr;
    // What the next file dialog returns; an empty list stands for a cancelled dialog.
    QStringList filesAnswer;
    QString dirAnswer;
};

void TestWindowCommands::initTestCase()
{
    // A failed check in initTestCase makes Qt Test skip every test, so none runs without a
    // settings folder of its own.
    QVERIFY(settings.isValid());
    useTestSettings(settings.path());
}

void TestWindowCommands::init()
{
    // Must come before the window is made: its constructor already takes the remembered folder
    // from the settings.
    QSettings().clear(); // a first start
    dir = std::make_unique<QTemporaryDir>();
    window = std::make_unique<MainWindow>();
    parts = std::make_unique<WindowParts>(window.get());
    warnings.clear();
    // A failed QCOMPARE returns from this lambda only, not from the test. The test is still marked
    // as failed, and the warning is then not recorded.
    window->showWarning = [this](QWidget *parent, const QString &title, const QString &text) {
        QCOMPARE(parent, window.get());
        warnings.append({title, text});
    };
    asked.clear();
    filesAnswer.clear();
    dirAnswer.clear();
    // The answer is read when the dialog is asked for, so a test can set it after init. QCOMPARE
    // cannot be used in here, as it returns without a value; the parent is stored and compared in
    // the test instead.
    window->fileIOGUI.askOpenFileNames = [this](QWidget *parent, const QString &caption,
                                                const QString &start, const QString &filter) {
        askedParent = parent;
        asked = QStringList{caption, start, filter};
        return filesAnswer;
    };
    window->fileIOGUI.askExistingDirectory = [this](QWidget *parent, const QString &caption,
                                                    const QString &start) {
        askedParent = parent;
        asked = QStringList{caption, start};
        return dirAnswer;
    };
}

void TestWindowCommands::cleanup()
{
    // The reverse of the order in init: parts refers to the window's widgets, and the window goes
    // while the lists its lambdas write to still exist.
    parts.reset();
    window.reset();
    dir.reset();
}

void TestWindowCommands::touch(const QString &relative)
{
    testrun::touch(dir->filePath(relative));
}

void TestWindowCommands::openFiles()
{
    QCOMPARE(parts->actionOpen_File->shortcut(), QKeySequence(QKeySequence::Open));
    // Stands in for the rows of an earlier run, which the command has to clear.
    parts->tableWidgetResults->setRowCount(2);
    parts->progressBar->setValue(100); // as a finished run leaves it
    // Handed over as b10, b9 to show that the command sorts by number: compared character by
    // character, b10 would come first, since '1' is less than '9'.
    filesAnswer = QStringList{dir->filePath("b10.pdf"), dir->filePath("b9.docx")};
    parts->actionOpen_File->trigger();

    // Qt's file dialogs take several filters as one string separated by two semicolons.
    QCOMPARE(asked, QStringList({"Open Target file(s)", GetBaseNames().application_path(),
                                 window->fileIOGUI.filters.join(";;")}));
    QCOMPARE(askedParent, window.get());
    QCOMPARE(listed(), QStringList({dir->filePath("b9.docx"), dir->filePath("b10.pdf")}));
    QCOMPARE(window->tarFilesCwd, dir->path());
    QCOMPARE(parts->labelUserFilesCount->text(), QString("2"));
    QCOMPARE(parts->labelResultsCount->text(), QString("0"));
    QCOMPARE(parts->tableWidgetResults->rowCount(), 0);
    QCOMPARE(parts->progressBar->value(), 100);

    // The next dialog starts where the last opening was.
    parts->actionOpen_File->trigger();
    QCOMPARE(asked.value(1), dir->path());
}

void TestWindowCommands::openFilesCancelledOrAlreadyListed()
{
    // Added straight to the list widget, past the command, so the remembered folder is still the
    // application's when the dialog is cancelled.
    parts->listWidgetFileview->addFiles({dir->filePath("a.pdf")});
    parts->tableWidgetResults->setRowCount(1);
    parts->labelResultsCount->setText("1");

    parts->actionOpen_File->trigger(); // cancelled: nothing changes
    QCOMPARE(window->tarFilesCwd, GetBaseNames().application_path());
    QCOMPARE(parts->tableWidgetResults->rowCount(), 1);
    QCOMPARE(parts->labelResultsCount->text(), QString("1"));

    // Only files already listed: the list stays, the results view is still emptied.
    filesAnswer = QStringList{dir->filePath("a.pdf")};
    parts->actionOpen_File->trigger();
    QCOMPARE(listed(), QStringList{dir->filePath("a.pdf")});
    QCOMPARE(parts->tableWidgetResults->rowCount(), 0);
    QCOMPARE(parts->labelResultsCount->text(), QString("0"));
}

void TestWindowCommands::openDir()
{
    // A folder as a scanner, Word and an earlier run leave it: only the documents count.
    for (const char *name :
         {"scans/SCAN.PDF", "scans/a.docx", "scans/Report.Docx", "scans/~$a.docx",
          "scans/notes.txt", "scans/txt/a.txt", "scans/txt/SCAN.txt"})
        touch(name);
    dirAnswer = dir->filePath("scans");
    parts->actionOpen_Dir->trigger();

    // The application's folder already ends with a separator.
    QCOMPARE(asked, QStringList({"Open Target Directory", GetBaseNames().application_path()}));
    QCOMPARE(askedParent, window.get());
    const QString top = dirAnswer + QDir::separator();
    // Three of the seven files remain. The extension matches in any case, while the "~$" file,
    // notes.txt and all in the txt sub-folder are left out. The order ignores case too: by
    // character code "Report" and "SCAN" would come before "a".
    QCOMPARE(listed(), QStringList({top + "a.docx", top + "Report.Docx", top + "SCAN.PDF"}));
    QCOMPARE(window->tarFilesCwd, dirAnswer);
    QCOMPARE(parts->labelUserFilesCount->text(), QString("3"));
    QCOMPARE(parts->labelResultsCount->text(), QString("0"));

    // The first file in natural order lies in a sub-folder: it becomes the next start.
    touch("more/a/first.pdf");
    touch("more/b.pdf");
    dirAnswer = dir->filePath("more");
    parts->actionOpen_Dir->trigger();
    // The folder command offers its start with a separator at the end, though tarFilesCwd is kept
    // without one.
    QCOMPARE(asked.value(1), top);
    // "a/first.pdf" sorts before "b.pdf", so the folder remembered is more/a and not the chosen
    // folder, more.
    QCOMPARE(window->tarFilesCwd, dirAnswer + QDir::separator() + "a");
    // Opening a folder adds to the list: three from scans and two from more.
    QCOMPARE(parts->labelUserFilesCount->text(), QString("5"));
}

void TestWindowCommands::openDirWithNothingToAdd()
{
    touch("notes.key");
    parts->tableWidgetResults->setRowCount(1);
    // In both rounds the old result row stays: the results are emptied only when the command has
    // files to work with.
    for (const QString &answer : {QString(), dir->path()}) { // cancelled; nothing matching
        dirAnswer = answer;
        parts->actionOpen_Dir->trigger();
        QCOMPARE(window->tarFilesCwd, GetBaseNames().application_path());
        QVERIFY(listed().isEmpty());
        QCOMPARE(parts->tableWidgetResults->rowCount(), 1);
    }
}

void TestWindowCommands::startsInTheApplicationFolder()
{
    // The dialogs are handed the application's folder; the process's working folder,
    // which the command line and relative paths rely on, stays where it was.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
    // Made while the process is in another folder, so a constructor that changed the working
    // folder would show in the next check.
    MainWindow another;
    QCOMPARE(QDir::currentPath(), dir->path());
    // Put back before cleanup removes the temporary folder the process is in.
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(another.tarFilesCwd, GetBaseNames().application_path());
    QVERIFY(QFileInfo(another.tarFilesCwd).isDir());
    parts->actionOpen_File->trigger();
    QCOMPARE(asked.value(1), GetBaseNames().application_path());
    QVERIFY(parts->actionHelp->isVisible());
}

void TestWindowCommands::helpOpensTheHelpDocument()
{
    QList<OpenerCommand> opened;
    // Holds a reference to a local list, so it is good only until this test returns; the next init
    // makes a new window without it.
    window->openDocument = [&opened](const OpenerCommand &command) { opened.append(command); };
    parts->actionHelp->trigger();
    QCOMPARE(opened.size(), 1);
    const QString help = GetBaseNames().resource_path("help.pdf");
    QVERIFY2(QFileInfo(help).isFile(), qPrintable(help));
    QCOMPARE(opened.at(0).program, QString("xdg-open"));
    QCOMPARE(opened.at(0).arguments, QStringList{help});
}

void TestWindowCommands::helpRunsTheOpenerWithThePathAsOneArgument()
{
    // The real opener path: a stub xdg-open first on PATH records its arguments.
    const QString record = dir->filePath("args with space.txt");
    // printf repeats its format for each argument, so the record has the count, then one argument
    // per line. A path split at a space would give a count above 1. The single quotes keep the
    // record's own spaces together.
    const QString stubs = stubOpener("printf '%s\\n' \"$#\" \"$@\" > '" + record.toUtf8() + "'\n");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", stubs.toUtf8() + ':' + oldPath);
    parts->actionHelp->trigger();
    // Only the trigger needs the changed PATH; restoring it at once keeps a failed check below
    // from leaving it changed for later tests.
    qputenv("PATH", oldPath);
    // The shell creates the record empty before printf fills it, so the test waits for a size and
    // not for the file to exist.
    QTRY_VERIFY(QFileInfo(record).size() > 0);
    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(recorded.readAll()),
             "1\n" + GetBaseNames().resource_path("help.pdf") + "\n");
    // It ended well: nothing to say.
    QTest::qWait(50);
    QVERIFY(warnings.isEmpty());
}

void TestWindowCommands::helpAnswersWhenTheOpenerFails_data()
{
    // The body of the stub script; an empty one means that no opener exists.
    QTest::addColumn<QByteArray>("opener");
    QTest::addColumn<QString>("why");
    QTest::newRow("no opener on PATH")
        << QByteArray()
        << "The desktop's opener (xdg-open) is missing or could not be started. "
           "It comes with the package xdg-utils.";
    QTest::newRow("the opener fails") << QByteArray("exit 3\n")
                                      << "The desktop's opener (xdg-open) ended with status 3: no "
                                         "program is set up to open it.";
}

void TestWindowCommands::helpAnswersWhenTheOpenerFails()
{
    QFETCH(QByteArray, opener);
    QFETCH(QString, why);
    // PATH holds only the stub's folder, which is empty when there is no opener.
    const QString stubs = opener.isEmpty() ? dir->path() : stubOpener(opener);
    const QByteArray oldPath = qgetenv("PATH");
    // The stub still runs with this bare PATH: its interpreter is named by an absolute path, and
    // exit is built into the shell.
    qputenv("PATH", stubs.toUtf8());
    parts->actionHelp->trigger();
    qputenv("PATH", oldPath);
    // The failure may be known only after the trigger has returned, so the event loop must run
    // until the message comes.
    QTRY_COMPARE(warnings.size(), 1);
    const QString help = GetBaseNames().resource_path("help.pdf");
    QCOMPARE(warnings.first(),
             QStringList({"Vellumark", "Could not open\n" + help + "\n\n" + why}));
}

void TestWindowCommands::aWindowClosedWhileItsOpenerRunsSaysNothing()
{
    // exec replaces the shell by sleep, so killing the process ends sleep itself and leaves
    // nothing running behind. The old PATH is kept below because sleep has to be found.
    const QString stubs = stubOpener("exec sleep 30\n");
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", stubs.toUtf8() + ':' + oldPath);
    parts->actionHelp->trigger();
    qputenv("PATH", oldPath);
    // The running opener is a child object of the window, which is why it ends with it.
    auto *opener = window->findChild<QProcess *>();
    QVERIFY(opener);
    QVERIFY(opener->waitForStarted());
    // The opener is killed with the window; its end is no failure to report.
    parts.reset();
    window.reset();
    QVERIFY(warnings.isEmpty());
}

QString TestWindowCommands::stubOpener(const QByteArray &body)
{
    // A folder of its own, so that PATH can hold it alone.
    const QString folder = dir->filePath("bin");
    QDir().mkpath(folder);
    QFile script(folder + "/xdg-open");
    if (!script.open(QIODevice::WriteOnly))
        return QString();
    script.write("#!/bin/sh\n" + body);
    // Closing writes out what is buffered; the script must be complete before it is run.
    script.close();
    // A file made by QFile has no execute permission, and without it the script could not be
    // started.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return folder;
}

void TestWindowCommands::aboutBox()
{
    // Name and version belong to the process, not to the window, so they stay set for the tests
    // that follow.
    QCoreApplication::setApplicationName("Vellumark");
    QCoreApplication::setApplicationVersion(VELLUMARK_VERSION);
    window->setCopyright("2022");
    window->setReleaseDate("April 12, 2022");
    window->setInitialDescription(
        "This application converts files (in PDF and DOCX format) into plain text files.");
    QStringList shown;
    window->showAbout = [&](QWidget *parent, const QString &title, const QString &text) {
        QCOMPARE(parent, window.get());
        shown = QStringList{title, text};
    };
    parts->actionAbout->trigger();
    const QString indent = "\n            ";
    QCOMPARE(shown, QStringList({"About Vellumark",
                                 "<b>Vellumark</b> version " VELLUMARK_VERSION + indent +
                                     "<p>Released on April 12, 2022</p>" + indent +
                                     "<p>Copyright &copy; 2022 Corvane. Vellumark is free "
                                     "software under the GNU General Public License, version 3 "
                                     "or later.</p>" +
                                     indent +
                                     "<p>This application converts files (in PDF and DOCX "
                                     "format) into plain text files."}));
}

void TestWindowCommands::theNextWindowStartsWhereThisOneLeft()
{
    filesAnswer = QStringList{dir->filePath("a.pdf")};
    parts->actionOpen_File->trigger();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->setGeometry(40, 60, 900, 420);
    // The first window still exists when the next is made, so folder and geometry must have been
    // saved by the time close returns.
    window->close();

    MainWindow next;
    QCOMPARE(next.tarFilesCwd, dir->path());
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.geometry(), QRect(40, 60, 900, 420));

    // A folder that has gone since: the application's folder again.
    QVERIFY(QDir(dir->path()).removeRecursively());
    // The settings still name the removed folder; a new window has to notice that it is gone.
    MainWindow later;
    QCOMPARE(later.tarFilesCwd, GetBaseNames().application_path());
}

// Creates a QApplication, which widgets need.
QTEST_MAIN(TestWindowCommands)
#include "tst_windowcommands.moc"
