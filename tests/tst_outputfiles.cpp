// Where texts go and how they are written: placement, collisions, links, temporary files,
// the reasons a write fails, and the manifest a resume reads.
#include "fileio.h"
#include "outputfiles.h"
#include "testdocs.h"
#include "testrun.h"
#include "workthread.h"

#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Runs the output code at three levels: single saves through WorkThread::save_text_to_file, the
// open, write and commit steps of openOutput, writeOutput and commitOutput, and entire conversions
// through testrun::runConversion, whose rows are compared with expected ones. Qt Test calls the
// private slots in turn and feeds a slot from the _data slot of the same name. Each test slot
// works in a QTemporaryDir of its own, so none relies on files another left. A failing QVERIFY or
// QCOMPARE returns from its slot at once, so process-wide settings have to be put back before the
// checks that follow them.
class TestOutputFiles : public QObject
{
    Q_OBJECT
private slots:
    void outputPlacement_data();
    void outputPlacement();
    void savedTextIsUtf8WithOneLineFeed();
    void regularFileNamedTxtFails();
    void failedWriteKeepsEarlierOutput();
    void samePathsShareOneOutput();
    void planAvoidsFolderNamesAndLongNames_data();
    void planAvoidsFolderNamesAndLongNames();
    void outputsNeverFollowLinks_data();
    void outputsNeverFollowLinks();
    void linkedOutputFailsItsDocument();
    void linksBelowTheOutputRootAreRefused();
    void linkPlantedWhileWritingIsNotFollowed();
    void staleTemporariesOfDeadWritersGo();
    void failuresSayWhy();
    void resumeKeepsOnlyEachDocumentsOwnText();
    void manifestKeepsItsLiveRecordsOnly();
};

// Only the last extension is replaced, whatever its case: x.tar.PDF gives x.tar.txt, and the 2021
// in Minutes.2021.PDF stays.
void TestOutputFiles::outputPlacement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("output");
    QTest::newRow("upper-case extension") << "Scan.PDF"
                                          << "Scan.txt";
    QTest::newRow("dots in the stem") << "Minutes.2021.PDF"
                                      << "Minutes.2021.txt";
    QTest::newRow("double extension") << "x.tar.PDF"
                                      << "x.tar.txt";
    QTest::newRow("docx") << "a.docx"
                          << "a.txt";
    QTest::newRow("spaces and non-Latin letters") << "Отчёт 2 «x».pdf"
                                                  << "Отчёт 2 «x».txt";
}

// The source document is not created: the save derives the place from the path alone, in a txt
// folder beside the document, and makes that folder itself.
void TestOutputFiles::outputPlacement()
{
    QFETCH(QString, name);
    QFETCH(QString, output);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(name);
    const QString written = WorkThread::save_text_to_file(source, QStringLiteral("x"));
    QCOMPARE(written, dir.filePath(QStringLiteral("txt/") + output));
    QVERIFY(QFileInfo(written).isFile());
    // The row shows bare file names, without their folders. A failed document has no output path,
    // so its middle column is a dash.
    QCOMPARE(resultRow(source, written, true), QStringList({name, output, "Created"}));
    QCOMPARE(resultRow(source, QString(), false), QStringList({name, "-", "Failed"}));
}

void TestOutputFiles::savedTextIsUtf8WithOneLineFeed()
{
    QTemporaryDir dir;
    // A carriage return inside the text is written as it is; a large text crosses the
    // writer's slices, with a surrogate pair placed on a slice boundary.
    QString big(1 << 20, QLatin1Char('a'));
    // The high half of the pair takes the last of the first 1,048,576 units, index 1,048,575, and
    // the low half starts the next stretch. Together they are U+1F600. A writer that encoded each
    // stretch alone would turn both halves into replacement characters, and the comparison with
    // toUtf8() of the entire string would fail.
    big[(1 << 20) - 1] = QChar(0xD83D);
    big += QChar(0xDE00);
    big += QStringLiteral("\r\nÄ€");
    const QString written = WorkThread::save_text_to_file(dir.filePath("big.pdf"), big);
    QVERIFY(!written.isEmpty());
    const QByteArray bytes = testdocs::readFile(written);
    // One line feed is added after the text, and the carriage return inside it is neither dropped
    // nor translated.
    QCOMPARE(bytes, big.toUtf8() + '\n');
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));

    // A null text is a success, not a failure: the file is made and holds just the closing line
    // feed.
    QCOMPARE(testdocs::readFile(WorkThread::save_text_to_file(dir.filePath("e.docx"), QString())),
             QByteArray("\n"));
}

void TestOutputFiles::regularFileNamedTxtFails()
{
    QTemporaryDir dir;
    // The name the output folder needs is taken by a regular file, so the folder cannot be made.
    QVERIFY(testdocs::writeFile(dir.filePath("txt"), "not a folder"));
    QString reason;
    QVERIFY(WorkThread::save_text_to_file(dir.filePath("a.pdf"), "x", &reason).isEmpty());
    QVERIFY2(reason.contains("txt"), qPrintable(reason));
    // The file in the way must not be removed or replaced to make room for the folder.
    QCOMPARE(testdocs::readFile(dir.filePath("txt")), QByteArray("not a folder"));
}

void TestOutputFiles::failedWriteKeepsEarlierOutput()
{
    QTemporaryDir dir;
    const QString first = WorkThread::save_text_to_file(dir.filePath("a.pdf"), "earlier");
    QVERIFY(!first.isEmpty());
    // The new text cannot be written whole: a file-size limit stops it midway, for root
    // too (who writes into read-only folders).
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit returns an error instead, which the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the saved value can be set again without privileges. Four
    // bytes are fewer than the 23 of the new text, so the write has to stop partway.
    small.rlim_cur = 4;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString reason;
    const QString later =
        WorkThread::save_text_to_file(dir.filePath("a.pdf"), "a later and longer text", &reason);
    // Limit and handler are restored before the results are checked: a failing check leaves the
    // slot, and later slots would then run with the four-byte limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(later.isEmpty());
    QVERIFY(!reason.isEmpty());
    // The earlier text is still complete, so the new one cannot have been written over it in
    // place.
    QCOMPARE(testdocs::readFile(first), QByteArray("earlier\n"));
    QCOMPARE(QDir(dir.filePath("txt")).entryList(QDir::Files), QStringList{"a.txt"});
}

void TestOutputFiles::samePathsShareOneOutput()
{
    // a.pdf and a.docx both map to txt/a.txt: the first in the list keeps that name, the
    // later one keeps its extension in its own, whatever finishes first.
    QTemporaryDir dir;
    QVERIFY(testdocs::writePdf(dir.filePath("a.pdf"), {"from the pdf"}));
    QVERIFY(testdocs::writeDocx(dir.filePath("a.docx"), testdocs::paragraphs({"from the docx"})));
    ConversionOptions options;
    // With several jobs the two documents may finish in either order, which must not decide who
    // gets a.txt.
    options.jobs = 4;
    // The second round finds both outputs on disk. The names must come out the same, so existing
    // files from an earlier run do not count as collisions.
    for (int round = 0; round < 2; ++round) {
        const testrun::Run run =
            testrun::runConversion({dir.filePath("a.pdf"), dir.filePath("a.docx")}, options);
        QCOMPARE(testrun::rows(run), QList<QStringList>({{"a.pdf", "a.txt", "Created"},
                                                         {"a.docx", "a.docx.txt", "Created"}}));
        QVERIFY(testdocs::readFile(dir.filePath("txt/a.txt")).contains("from the pdf"));
        QCOMPARE(testdocs::readFile(dir.filePath("txt/a.docx.txt")), QByteArray("from the docx\n"));
    }
}

// An empty expected output marks a shortened name: the test then checks its properties instead of
// its exact spelling.
void TestOutputFiles::planAvoidsFolderNamesAndLongNames_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("outputs");
    // A text of a.pdf and the folder that t/a.txt/b.pdf's text needs share a name: the file
    // gives way, in either order.
    QTest::newRow("file before the folder of its name")
        << QStringList{"t/a.pdf", "t/txt/a.txt/b.pdf"}
        << QStringList{"t/txt/a.pdf.txt", "t/txt/a.txt/txt/b.txt"};
    QTest::newRow("folder before the file of its name")
        << QStringList{"t/txt/a.txt/b.pdf", "t/a.pdf"}
        << QStringList{"t/txt/a.txt/txt/b.txt", "t/txt/a.pdf.txt"};
    // 248 letters and ".txt" make 252 bytes, which fits in 255. The PDF comes second and would
    // need ".pdf.txt", 256 bytes, one too many, so its name has to be shortened.
    const QString p248(248, 'P');
    const QString cut = QString(232, 'P') + ".pdf";
    QTest::newRow("long name's collision form")
        << QStringList{"t/" + p248 + ".docx", "t/" + p248 + ".pdf"}
        << QStringList{"t/txt/" + p248 + ".txt", ""};
    // 124 letters take 248 bytes, so the first name fits at 252 and the second, with ".docx.txt",
    // would take 257. A cut at an odd byte offset would split a letter.
    const QString e124 = QString(124, QChar(0xE9)); // two bytes each in UTF-8
    QTest::newRow("cut between characters")
        << QStringList{"t/" + e124 + ".pdf", "t/" + e124 + ".docx"}
        << QStringList{"t/txt/" + e124 + ".txt", ""};
}

void TestOutputFiles::planAvoidsFolderNamesAndLongNames()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, outputs);
    // The plan needs the full list at once: in the first row the second input's folder displaces
    // the name the first input would otherwise have had.
    const QVector<ConversionJob> jobs = planOutputs(inputs);
    QCOMPARE(jobs.size(), outputs.size());
    for (int i = 0; i < jobs.size(); ++i) {
        const QString name = FileIO::lastComponent(jobs.at(i).outputPath);
        // The limit is counted in encoded bytes, not in characters, so the name is measured after
        // encodeName.
        QVERIFY2(QFile::encodeName(name).size() <= 255, qPrintable(name));
        // U+FFFD is what decoding gives for a letter cut in half.
        QVERIFY(!name.contains(QChar(0xFFFD)));
        if (!outputs.at(i).isEmpty()) {
            QCOMPARE(jobs.at(i).outputPath, outputs.at(i));
        } else {
            // Shortened, unique, and still telling its document.
            QVERIFY(name.endsWith(".txt"));
            QVERIFY(name.startsWith(FileIO::stem(inputs.at(i)).left(100)));
            // Rows with a shortened name have it in second place, so job 0 is the one it would
            // collide with.
            QVERIFY(jobs.at(i).outputPath != jobs.at(0).outputPath);
        }
    }
    // Each shortened name is one the file system takes.
    QTemporaryDir dir;
    // Saving all jobs into one tree also shows that the planned files and folders can exist side
    // by side, such as t/txt/a.pdf.txt next to the folder t/txt/a.txt.
    for (const ConversionJob &job : jobs) {
        QString reason;
        QVERIFY2(saveText(dir.filePath(job.outputPath), "x", &reason), qPrintable(reason));
    }
}

// The link path is relative to the test's root, the target to the folder holding the link. The
// third column is the path the failure reason has to name.
void TestOutputFiles::outputsNeverFollowLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reasonNames");
    QTest::newRow("output is a link to a file") << "txt/report.txt"
                                                << "../victim/settings.conf"
                                                << "txt/report.txt";
    // Here the target does not exist yet. An open that creates files through the link would make
    // victim/new.conf, which the listing of the victim folder would reveal.
    QTest::newRow("output is a dangling link") << "txt/report.txt"
                                               << "../victim/new.conf"
                                               << "txt/report.txt";
    QTest::newRow("txt folder is a link") << "txt"
                                          << "victim"
                                          << "txt";
}

void TestOutputFiles::outputsNeverFollowLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, reasonNames);
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath("victim") && root.mkpath("txt"));
    QVERIFY(testdocs::writeFile(root.filePath("victim/settings.conf"), "secret=1\n"));
    // A link cannot be created where a folder stands, so the row that links txt itself first
    // removes the empty folder.
    if (link == "txt")
        QVERIFY(root.rmdir("txt"));
    // symlink() stores the target text as given, so "../victim/new.conf" is resolved from txt/ and
    // leads to victim/new.conf under the root.
    QCOMPARE(::symlink(target.toUtf8().constData(), root.filePath(link).toUtf8().constData()), 0);
    QString reason;
    QVERIFY(WorkThread::save_text_to_file(root.filePath("report.pdf"), "text", &reason).isEmpty());
    QVERIFY2(reason.contains("symbolic link") && reason.contains(root.filePath(reasonNames)),
             qPrintable(reason));
    QCOMPARE(testdocs::readFile(root.filePath("victim/settings.conf")), QByteArray("secret=1\n"));
    // Hidden files are listed too, so a temporary file made through the link would be noticed as
    // well.
    QCOMPARE(QDir(root.filePath("victim")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"settings.conf"});
    // The link must survive with its old target: refusing the output must not mean deleting or
    // replacing the link.
    QCOMPARE(
        QFileInfo(root.filePath(link)).symLinkTarget(),
        QDir::cleanPath(QFileInfo(root.filePath(link)).absoluteDir().absoluteFilePath(target)));
}

void TestOutputFiles::linkedOutputFailsItsDocument()
{
    // Through the run: the row says Failed, the next document is converted.
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath("txt"));
    QVERIFY(testdocs::writeFile(root.filePath("victim.conf"), "secret=1\n"));
    QVERIFY(testdocs::writeDocx(root.filePath("a.docx"), testdocs::paragraphs({"a"})));
    QVERIFY(testdocs::writeDocx(root.filePath("b.docx"), testdocs::paragraphs({"b"})));
    // The link sits at the exact path planned for a.docx, while b.docx has a free name.
    QVERIFY(QFile::link(root.filePath("victim.conf"), root.filePath("txt/a.txt")));
    const testrun::Run run =
        testrun::runConversion({root.filePath("a.docx"), root.filePath("b.docx")});
    QCOMPARE(testrun::rows(run),
             QList<QStringList>({{"a.docx", "-", "Failed"}, {"b.docx", "b.txt", "Created"}}));
    // Results follow the input order, so index 0 is a.docx.
    QVERIFY2(run.results.at(0).reason.contains("symbolic link"),
             qPrintable(run.results.at(0).reason));
    QCOMPARE(testdocs::readFile(root.filePath("victim.conf")), QByteArray("secret=1\n"));
}

void TestOutputFiles::linksBelowTheOutputRootAreRefused()
{
    // The output root the user named may be a link; a folder below it may not.
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath("real") && root.mkpath("victim"));
    // out leads to real, and real/sub leads to victim, so out/sub passes one permitted link and
    // then one that is refused.
    QVERIFY(QFile::link(root.filePath("real"), root.filePath("out")));
    QVERIFY(QFile::link(root.filePath("victim"), root.filePath("real/sub")));
    QString reason;
    // The second argument names the output root. Links are refused in the components after it,
    // here at sub, before the folder deeper is made.
    QVERIFY(openOutput(root.filePath("out/sub/deeper/a.txt"), root.filePath("out"), &reason) ==
            nullptr);
    // The reason gives the path as the caller spelled it, through out, not the resolved one
    // through real.
    QVERIFY2(reason.contains("symbolic link") && reason.contains(root.filePath("out/sub")),
             qPrintable(reason));
    QVERIFY(QDir(root.filePath("victim")).isEmpty());
    // An ordinary folder missing below the linked root is created, and the output arrives in the
    // real folder behind the link.
    const std::unique_ptr<OutputFile> file =
        openOutput(root.filePath("out/new/a.txt"), root.filePath("out"), &reason);
    QVERIFY2(file, qPrintable(reason));
    // Nothing was written between open and commit, so the file holds the closing line feed alone.
    QVERIFY(commitOutput(*file, &reason));
    QCOMPARE(testdocs::readFile(root.filePath("real/new/a.txt")), QByteArray("\n"));
}

void TestOutputFiles::linkPlantedWhileWritingIsNotFollowed()
{
    QTemporaryDir dir;
    QDir root(dir.path());
    QVERIFY(testdocs::writeFile(root.filePath("victim.conf"), "secret=1\n"));
    QVERIFY(root.mkpath("victims"));
    QString reason;
    // A link put where the output goes, after it was opened.
    std::unique_ptr<OutputFile> file = openOutput(root.filePath("txt/a.txt"), &reason);
    QVERIFY2(file, qPrintable(reason));
    QVERIFY(writeOutput(*file, "text", 4, &reason));
    QVERIFY(QFile::link(root.filePath("victim.conf"), root.filePath("txt/a.txt")));
    // The final name is checked again at commit, since the check at opening is out of date by
    // then. The commit fails and leaves the link's target as it was.
    QVERIFY(!commitOutput(*file, &reason));
    QVERIFY2(reason.contains("symbolic link"), qPrintable(reason));
    QCOMPARE(testdocs::readFile(root.filePath("victim.conf")), QByteArray("secret=1\n"));
    // The txt folder swapped for a link after it was opened: the text lands in the folder
    // that was opened.
    file = openOutput(root.filePath("txt/b.txt"), &reason);
    QVERIFY2(file, qPrintable(reason));
    // After the rename the path txt/b.txt leads elsewhere. The commit can succeed only if it works
    // on the folder it opened and does not look the path up again.
    QVERIFY(root.rename("txt", "txt.moved"));
    QVERIFY(QFile::link(root.filePath("victims"), root.filePath("txt")));
    QVERIFY(commitOutput(*file, &reason));
    QVERIFY(QDir(root.filePath("victims")).isEmpty());
    QCOMPARE(testdocs::readFile(root.filePath("txt.moved/b.txt")), QByteArray("\n"));
    // a.txt is the planted link, moved along with its folder. With hidden files listed, this also
    // shows that neither the refused output nor the finished one left a temporary behind.
    QCOMPARE(QDir(root.filePath("txt.moved")).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList({"a.txt", "b.txt"}));
}

void TestOutputFiles::staleTemporariesOfDeadWritersGo()
{
    // A writer killed before its rename leaves its hidden temporary; the next output
    // written into that folder removes it, and leaves a live writer's alone.
    QProcess gone;
    gone.start("true", QStringList());
    QVERIFY(gone.waitForStarted());
    // processId() returns 0 once the process is no longer running, so the number is taken before
    // waiting for the end.
    const qint64 deadPid = gone.processId();
    // Waiting also reaps the child, so its number no longer belongs to any process, not even a
    // zombie.
    QVERIFY(gone.waitForFinished());
    QTemporaryDir dir;
    const QDir txt(dir.filePath("txt"));
    QVERIFY(QDir(dir.path()).mkpath("txt"));
    const QByteArray dead = outputfiles::temporaryName("book 8.txt", deadPid);
    const QByteArray live =
        outputfiles::temporaryName("book 9.txt", QCoreApplication::applicationPid());
    // This name and the next follow the same pattern. What separates them is age: the fresh one
    // has to stay, the one dated two days back has to go.
    const QByteArray foreign = ".book 10.txt.vellumark-00000000-1-x.tmp";
    const QByteArray ancient = ".book 11.txt.vellumark-00000000-1-y.tmp";
    for (const QByteArray &name : {dead, live, foreign, ancient})
        QVERIFY(testdocs::writeFile(txt.filePath(QFile::decodeName(name)), "partial"));
    QFile old(txt.filePath(QFile::decodeName(ancient)));
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-2),
                            QFileDevice::FileModificationTime));
    old.close();
    // Saving an unrelated text into the same folder is what triggers the clean-up.
    QVERIFY(!WorkThread::save_text_to_file(dir.filePath("a.pdf"), "x").isEmpty());
    QStringList left = txt.entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected{"a.txt", QFile::decodeName(foreign), QFile::decodeName(live)};
    // Both lists are sorted the same way, so the order of the directory listing does not matter.
    expected.sort();
    QCOMPARE(left, expected);
}

void TestOutputFiles::failuresSayWhy()
{
    // A full device.
    const int full = ::open("/dev/full", O_WRONLY);
    // QSKIP leaves the slot, so the checks further down are skipped too where the device is
    // absent.
    if (full < 0)
        QSKIP("no /dev/full here");
    QString reason;
    QVERIFY(!outputfiles::writeAll(full, "text", 4, &reason));
    ::close(full);
    QCOMPARE(reason, QString("no space left on the device"));
    // A folder that cannot be made says why.
    QTemporaryDir dir;
    // A regular file stands where the output root should be, so no folder can be made under it.
    QVERIFY(testdocs::writeFile(dir.filePath("out"), "a file"));
    QVERIFY(!openOutput(dir.filePath("out/sub/a.txt"), dir.filePath("out"), &reason));
    // The reason names the first folder that fails, out, not the deeper out/sub that was asked
    // for, and ends with the system's own error text.
    QCOMPARE(reason, "cannot create the folder " + dir.filePath("out") + ": Not a directory");
    // A missing document says the same whatever its kind, before any reader sees it.
    const testrun::Run run =
        testrun::runConversion({dir.filePath("gone.pdf"), dir.filePath("gone.docx")});
    QCOMPARE(run.results.size(), 2);
    QCOMPARE(run.results.at(0).reason, QString("No such file or directory"));
    QCOMPARE(run.results.at(1).reason, QString("No such file or directory"));
}

// The runs share one directory and build on each other: each step relies on the outputs and the
// manifest the steps before it left, so their order matters.
void TestOutputFiles::resumeKeepsOnlyEachDocumentsOwnText()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("a.pdf");
    const QString docx = dir.filePath("a.docx");
    QVERIFY(testdocs::writePdf(pdf, {"from the pdf"}));
    QVERIFY(testdocs::writeDocx(docx, testdocs::paragraphs({"from the docx"})));
    ConversionOptions resume;
    resume.skipUpToDate = true;
    // Each run plans names for just the paths it is given, in their order. A row is joined into
    // one string such as "a.docx|a.txt|Created" to keep the expectations short.
    const auto run = [&](const QStringList &paths) {
        QStringList rows;
        for (const QStringList &row : testrun::rows(testrun::runConversion(paths, resume)))
            rows << row.join('|');
        return rows;
    };
    const auto setTime = [](const QString &path, const QDateTime &when) {
        QFile f(path);
        return f.open(QIODevice::ReadWrite) &&
               f.setFileTime(when, QFileDevice::FileModificationTime);
    };
    // The DOCX is first in the list here, so it gets a.txt and the PDF takes the longer name.
    QCOMPARE(run({docx, pdf}), QStringList({"a.docx|a.txt|Created", "a.pdf|a.pdf.txt|Created"}));
    QCOMPARE(run({docx, pdf}), QStringList({"a.docx|a.txt|Skipped", "a.pdf|a.pdf.txt|Skipped"}));
    // Without the DOCX, a.txt is planned for the PDF: it holds the DOCX's text, so it is
    // not the PDF's, however new it is.
    QVERIFY(QFile::remove(docx));
    QCOMPARE(run({pdf}), QStringList({"a.pdf|a.txt|Created"}));
    QVERIFY(testdocs::readFile(dir.filePath("txt/a.txt")).contains("from the pdf"));
    // A DOCX added with an old time takes a.txt back, and the PDF's own text is made again.
    QVERIFY(testdocs::writeDocx(docx, testdocs::paragraphs({"from the docx"})));
    // The DOCX is now 30 days older than a.txt. A comparison of times alone would call that text
    // current, though it came from the PDF.
    QVERIFY(setTime(docx, QDateTime::currentDateTime().addDays(-30)));
    // The first run's a.pdf.txt is still there, so it is removed to make the PDF's text due again.
    QVERIFY(QFile::remove(dir.filePath("txt/a.pdf.txt")));
    QCOMPARE(run({docx, pdf}), QStringList({"a.docx|a.txt|Created", "a.pdf|a.pdf.txt|Created"}));
    QCOMPARE(testdocs::readFile(dir.filePath("txt/a.txt")), QByteArray("from the docx\n"));
    // Touched without change: recognised by its content. Changed at the same size: not.
    QVERIFY(setTime(pdf, QDateTime::currentDateTime().addSecs(60)));
    QCOMPARE(run({docx, pdf}), QStringList({"a.docx|a.txt|Skipped", "a.pdf|a.pdf.txt|Skipped"}));
    QByteArray bytes = testdocs::readFile(pdf);
    // One byte near the end is swapped for different white space: a space becomes a line feed,
    // anything else a space. The content is sure to differ while the size stays equal.
    bytes[bytes.size() - 2] = bytes.at(bytes.size() - 2) == ' ' ? '\n' : ' ';
    QVERIFY(testdocs::writeFile(pdf, bytes));
    QVERIFY(setTime(pdf, QDateTime::currentDateTime().addSecs(60)));
    QCOMPARE(run({docx, pdf}), QStringList({"a.docx|a.txt|Skipped", "a.pdf|a.pdf.txt|Created"}));
    // A text changed by hand, or one with no record, is not vouched for.
    QVERIFY(testdocs::writeFile(dir.filePath("txt/a.txt"), "edited\n"));
    QCOMPARE(run({docx}), QStringList({"a.docx|a.txt|Created"}));
    QVERIFY(QFile::remove(dir.filePath("txt/.vellumark-manifest")));
    QCOMPARE(run({docx}), QStringList({"a.docx|a.txt|Created"}));
    // The run before wrote a new record along with the text, so this one can skip again.
    QCOMPARE(run({docx}), QStringList({"a.docx|a.txt|Skipped"}));
}

void TestOutputFiles::manifestKeepsItsLiveRecordsOnly()
{
    // Run after run appends a line per text; a manifest grown past twice its live records
    // is rewritten by the next run that records in its folder, and still vouches for each.
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath("grown") && root.mkpath("fresh"));
    QVERIFY(testdocs::writeFile(root.filePath("a.docx"), "document"));
    QVERIFY(testdocs::writeFile(root.filePath("grown/a.txt"), "text\n"));
    // The records made in fresh describe the text in grown: this stat result is stored with them,
    // so they still match once the lines are copied over.
    struct stat text;
    QCOMPARE(::stat(QFile::encodeName(root.filePath("grown/a.txt")).constData(), &text), 0);
    const QString document = root.filePath("a.docx");
    const QByteArray hash = outputmanifest::contentHash(document);
    // Lines as a thousand runs would have left them, made where no compaction runs.
    const int fresh = ::open(QFile::encodeName(root.filePath("fresh")).constData(), O_RDONLY);
    QVERIFY(fresh >= 0);
    // All thousand lines concern the same text and document, so just one record is live.
    for (int i = 0; i < 1000; ++i)
        outputmanifest::record(fresh, root.filePath("fresh"), "a.txt", text, document,
                               outputmanifest::stampOf(document), hash);
    ::close(fresh);
    const QByteArray lines = testdocs::readFile(root.filePath("fresh/.vellumark-manifest"));
    // Calling record() directly only appends, so the count equals the number of calls.
    QCOMPARE(lines.count('\n'), 1000);
    QVERIFY(testdocs::writeFile(root.filePath("grown/.vellumark-manifest"), lines));
    // The manifest vouches for a.txt even before it is compacted, so the repeated lines do no harm
    // to a lookup.
    QVERIFY(isUpToDate(document, root.filePath("grown/a.txt")));

    QVERIFY(testdocs::writeFile(root.filePath("b.docx"), "other"));
    QString reason;
    // This form of openOutput takes the document together with its output path, which lets the
    // commit record the pair in the manifest.
    std::unique_ptr<OutputFile> file =
        openOutput({root.filePath("b.docx"), root.filePath("grown/b.txt")}, &reason);
    QVERIFY2(file, qPrintable(reason));
    QVERIFY(commitOutput(*file, &reason));
    const QByteArray compacted = testdocs::readFile(root.filePath("grown/.vellumark-manifest"));
    // A thousand old lines are far more than twice the one or two live ones, so the rewrite
    // happens. It leaves three lines: the header checked next and one record each for a.txt and
    // b.txt.
    QCOMPARE(compacted.count('\n'), 3);
    QVERIFY(compacted.startsWith("#compacted\t"));
    // Compaction must keep a record that this run did not touch, as well as add the new one.
    QVERIFY(isUpToDate(document, root.filePath("grown/a.txt")));
    QVERIFY(isUpToDate(root.filePath("b.docx"), root.filePath("grown/b.txt")));
    // The three files are a.txt, b.txt and the manifest, so the rewrite left no temporary behind.
    QCOMPARE(QDir(root.filePath("grown")).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// QTEST_MAIN supplies main() with an application object. The class is declared in a .cpp file, so
// its moc output has to be included here at the end.
QTEST_MAIN(TestOutputFiles)
#include "tst_outputfiles.moc"
