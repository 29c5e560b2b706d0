// vellumark-convert, the real program on real documents: its rows in both formats, the
// batch it gathers from folders and lists, the output tree, resuming, shards, the
// progress display, interruption and exit codes.
#include "shard.h"
#include "testdocs.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

// Each slot starts the program as a child process and judges it by exit code, standard output,
// standard error and the files it leaves, mostly in a temporary folder of its own. Most go through
// convert; slots that need a shell, a pipe, a terminal or a signal set up their own QProcess. The
// exit codes they rely on are 0 for success, 1 when a document failed, 2 for wrong usage, 3 for
// rows that could not be written and 130 after an interrupt.
class TestCli : public QObject
{
    Q_OBJECT
private slots:
    void usageErrors_data();
    void usageErrors();
    void version();
    void help();
    void mixedSet();
    void allCreated();
    void folderTreeToOutputDir();
    void filesFromNulSeparated();
    void namesAndReasonsAreEscaped();
    void rowsTellInputsApart();
    void rowsThatCannotBeWritten_data();
    void rowsThatCannotBeWritten();
    void brokenPipeEndsQuietly_data();
    void brokenPipeEndsQuietly();
    void verboseCountsWhatTheScanLeftOut();
    void notesGoToStandardError();
    void ocrOptionsReachTheReader();
    void skipUpToDate();
    void shardsSplitTheTree();
    void collisionUnderOutputDir();
    void progressOnlyOnATerminal();
    void interruptedAndResumed();
    void namesThatAreNotUtf8();

private:
    // exitCode stays -1 when the program crashed or ran out of time, a value no slot expects, so
    // the first check on it fails.
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Run convert(const QStringList &args, const QString &workDir = QString(),
                       const QByteArray &input = QByteArray());
    static QList<QJsonObject> jsonRows(const QString &out);
    // A tree of real documents below root, with the paths (relative to root) of those a
    // folder scan collects, in the order it collects them.
    static QStringList writeTree(const QString &root);
};

// Runs the program to its end, for at most 60 seconds, and decodes both streams as UTF-8. An empty
// workDir leaves the child in the test's own working folder.
TestCli::Run TestCli::convert(const QStringList &args, const QString &workDir,
                              const QByteArray &input)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(VELLUMARK_CONVERT), args);
    // A null input means that nothing is sent. Otherwise the channel has to be closed after
    // writing, because a program that reads its list to the end would wait for more.
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    Run r;
    // An early return hands back the untouched Run; the QProcess destructor kills a child that is
    // still running.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// One line that is not a JSON object empties the whole result, so that a caller's count of rows
// fails instead of passing on the good lines.
QList<QJsonObject> TestCli::jsonRows(const QString &out)
{
    QList<QJsonObject> rows;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            qWarning("not a JSON object: %s", qPrintable(line));
            return {};
        }
        rows.append(doc.object());
    }
    return rows;
}

// Writes seven files and returns the five a scan should collect: notes.txt is no document and
// ~$Letter.docx has the name of a lock file. broken.pdf is collected and fails only when it is
// converted. An empty list means that a file could not be written, so callers check for it first.
QStringList TestCli::writeTree(const QString &root)
{
    QDir(root).mkpath("in/b/deep");
    QDir(root).mkpath("in/a");
    bool ok = testdocs::writePdf(root + "/in/a/Report 2.PDF", {"Second report"}) &&
              testdocs::writePdf(root + "/in/a/Report 10.pdf", {"Tenth report"}) &&
              testdocs::writeDocx(root + "/in/b/deep/Letter.DocX",
                                  testdocs::paragraphs({"Dear reader"})) &&
              testdocs::writeDocx(root + "/in/top.docx", testdocs::paragraphs({"Top"})) &&
              testdocs::writeFile(root + "/in/b/broken.pdf", "%PDF-1.4 nothing more") &&
              testdocs::writeFile(root + "/in/b/notes.txt", "left alone") &&
              testdocs::writeDocx(root + "/in/b/~$Letter.docx", testdocs::paragraphs({"lock"}));
    if (!ok)
        return {};
    // Numbers in names count by value, so Report 2 comes before Report 10. Files and folders share
    // one order: b/broken.pdf stands before the folder b/deep, and top.docx after both folders.
    return {"a/Report 2.PDF", "a/Report 10.pdf", "b/broken.pdf", "b/deep/Letter.DocX", "top.docx"};
}

// The second column is a piece of text the error message must contain, mostly the option at fault,
// so that a refusal for some other reason does not pass.
void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");
    QTest::newRow("no files") << QStringList() << "no input files";
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "a.pdf"} << "frobnicate";
    QTest::newRow("format") << QStringList{"--format", "csv", "a.pdf"} << "--format";
    QTest::newRow("shard past N") << QStringList{"--shard", "4/3", "a.pdf"} << "--shard";
    QTest::newRow("shard zero") << QStringList{"--shard", "0/3", "a.pdf"} << "--shard";
    QTest::newRow("shard no slash") << QStringList{"--shard", "2", "a.pdf"} << "--shard";
    QTest::newRow("jobs") << QStringList{"--jobs", "many", "a.pdf"} << "--jobs";
    // Past its range a number is refused, never wrapped (4294968 s wrapped to 0.7 s).
    QTest::newRow("timeout past a week")
        << QStringList{"--timeout", "4294968", "a.pdf"} << "--timeout";
    // The number is 2 to the 64th plus 1, which would wrap to a harmless 1 in 64 bits.
    QTest::newRow("timeout past 64 bits")
        << QStringList{"--timeout", "18446744073709551617", "a.pdf"} << "--timeout";
    QTest::newRow("timeout negative") << QStringList{"--timeout", "-1", "a.pdf"} << "--timeout";
    QTest::newRow("jobs past 1024") << QStringList{"--jobs", "1025", "a.pdf"} << "--jobs";
    // One more than 1024 times 1024, the number of MiB in 1 TiB: the first value past the limit.
    QTest::newRow("memory limit past 1 TiB")
        << QStringList{"--memory-limit", "1048577", "a.pdf"} << "--memory-limit";
    // The count is 2 to the 32nd plus 1; cut to 32 bits it would turn into the valid shard 1/1.
    QTest::newRow("shard past 9 digits")
        << QStringList{"--shard", "1/4294967297", "a.pdf"} << "--shard";
    QTest::newRow("ocr") << QStringList{"--ocr", "sometimes", "a.pdf"} << "--ocr";
    // The value reaches the recogniser's model lookup: no paths.
    QTest::newRow("ocr languages path")
        << QStringList{"--ocr-languages", "../../etc/x", "a.pdf"} << "--ocr-languages";
    QTest::newRow("null without list") << QStringList{"--null", "a.pdf"} << "--null";
    QTest::newRow("unreadable list")
        << QStringList{"--files-from", "/nonexistent/list"} << "/nonexistent/list";
}

// An input that is merely missing gives a Failed row and exit code 1. Exit code 2 with no rows at
// all therefore shows that the arguments were refused before any document was tried.
void TestCli::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    const Run r = convert(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith("vellumark-convert: "), qPrintable(r.err));
    QVERIFY2(r.err.contains(named), qPrintable(r.err));
}

void TestCli::version()
{
    const Run r = convert({"--version"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QString("vellumark-convert " VELLUMARK_VERSION "\n"));
}

void TestCli::help()
{
    const Run r = convert({"--help"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith("Usage: vellumark-convert "), qPrintable(r.out.left(80)));
    // The space after "--ocr" matters: without it the entry for --ocr-languages would satisfy the
    // search too.
    for (const char *option :
         {"--files-from", "--null", "--output-dir", "--format", "--skip-up-to-date", "--shard",
          "--quiet", "--verbose", "--dry-run", "--jobs", "--timeout", "--memory-limit", "--ocr ",
          "--ocr-languages", "Examples:", "Exit status:"})
        QVERIFY2(r.out.contains(option), option);
}

// Two sound and two unreadable inputs in one batch: the failures must not stop the others, and the
// rows keep the order of the arguments.
void TestCli::mixedSet()
{
    QTemporaryDir dir;
    QVERIFY(testdocs::writePdf(dir.filePath("a.pdf"), {"Alpha page"}));
    QVERIFY(testdocs::writeDocx(dir.filePath("-b.docx"), testdocs::paragraphs({"Beta"})));
    QVERIFY(testdocs::writeFile(dir.filePath("c.pdf"), "not a pdf at all"));
    QVERIFY(testdocs::writeFile(dir.filePath("d.txt"), "plain"));

    // "--" lets a file name start with a dash.
    const Run r = convert({"--", "a.pdf", "-b.docx", "c.pdf", "d.txt"}, dir.path());
    // A single failed document is enough for exit code 1, whatever else was created.
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QString("a.pdf\ta.txt\tCreated\n"
                            "-b.docx\t-b.txt\tCreated\n"
                            "c.pdf\t-\tFailed\n"
                            "d.txt\t-\tFailed\n"));
    // One line for each failed document and none for the others; each names its input, so the two
    // can be told apart.
    const QStringList errors = r.err.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.at(0).startsWith("vellumark-convert: c.pdf: "), qPrintable(errors.at(0)));
    QVERIFY2(errors.at(1).startsWith("vellumark-convert: d.txt: "), qPrintable(errors.at(1)));
    // With no output folder given, texts go into a txt folder beside their input. PDF text carries
    // page marks as well, so it is searched, while the DOCX text is compared whole.
    QVERIFY(testdocs::readFile(dir.filePath("txt/a.txt")).contains("Alpha page"));
    QCOMPARE(testdocs::readFile(dir.filePath("txt/-b.txt")), QByteArray("Beta\n"));
}

void TestCli::allCreated()
{
    QTemporaryDir dir;
    QVERIFY(testdocs::writeDocx(dir.filePath("one.docx"), testdocs::paragraphs({"1"})));
    QVERIFY(testdocs::writeDocx(dir.filePath("two.DOCX"), testdocs::paragraphs({"2"})));
    // Named twice, converted once.
    const Run r =
        convert({dir.filePath("one.docx"), dir.filePath("two.DOCX"), dir.path() + "/./one.docx"});
    QCOMPARE(r.exitCode, 0);
    // A file argument's row shows it as written.
    QCOMPARE(r.out, dir.filePath("one.docx") + "\tone.txt\tCreated\n" + dir.filePath("two.DOCX") +
                        "\ttwo.txt\tCreated\n");
    // Success leaves standard error empty: there is nothing to note, and no progress is drawn into
    // a pipe.
    QVERIFY(r.err.isEmpty());
}

void TestCli::folderTreeToOutputDir()
{
    QTemporaryDir dir;
    const QStringList collected = writeTree(dir.path());
    QVERIFY(!collected.isEmpty());
    QVERIFY(testdocs::writeDocx(dir.filePath("loose.docx"), testdocs::paragraphs({"Loose"})));

    // Rows follow the arguments, so the five documents of the folder come first, in scan order,
    // and loose.docx is the sixth and last.
    const Run r =
        convert({"--format", "jsonl", "--output-dir", "out", "in", "loose.docx"}, dir.path());
    QCOMPARE(r.exitCode, 1);
    const QList<QJsonObject> rows = jsonRows(r.out);
    QCOMPARE(rows.size(), collected.size() + 1);
    for (int i = 0; i < collected.size(); ++i)
        QCOMPARE(rows.at(i).value("input").toString(), "in/" + collected.at(i));
    QCOMPARE(rows.last().value("input").toString(), QString("loose.docx"));

    // The loop above has tied row i to collected entry i, so an entry's index finds its row.
    const QJsonObject broken = rows.at(collected.indexOf("b/broken.pdf"));
    QCOMPARE(broken.value("status").toString(), QString("failed"));
    QVERIFY(broken.value("output").isNull());
    QVERIFY(!broken.value("reason").toString().isEmpty());
    // The reason stands in the row and also on standard error; choosing JSONL does not silence
    // failures.
    QVERIFY2(r.err.contains("in/b/broken.pdf: " + broken.value("reason").toString()),
             qPrintable(r.err));

    // The output path is relative because the folder was given as "out". The field pages counts
    // the pages of a PDF and is null for a DOCX, as top.docx shows below.
    const QJsonObject report = rows.at(collected.indexOf("a/Report 10.pdf"));
    QCOMPARE(report.value("status").toString(), QString("created"));
    QCOMPARE(report.value("output").toString(), QString("out/a/Report 10.txt"));
    QCOMPARE(report.value("pages").toInt(), 1);
    QCOMPARE(report.value("ocrPages").toInt(), 0);
    QVERIFY(report.value("reason").isNull());
    QVERIFY(report.value("seconds").isDouble());
    QVERIFY(rows.at(collected.indexOf("top.docx")).value("pages").isNull());

    // The tree below the folder argument is mirrored; a file argument goes straight in.
    QVERIFY(testdocs::readFile(dir.filePath("out/a/Report 2.txt")).contains("Second report"));
    QCOMPARE(testdocs::readFile(dir.filePath("out/b/deep/Letter.txt")),
             QByteArray("Dear reader\n"));
    // The name of the folder argument is not repeated in the output tree: in/top.docx becomes
    // out/top.txt, not out/in/top.txt.
    QCOMPARE(testdocs::readFile(dir.filePath("out/top.txt")), QByteArray("Top\n"));
    QCOMPARE(testdocs::readFile(dir.filePath("out/loose.txt")), QByteArray("Loose\n"));
    QVERIFY(!QFile::exists(dir.filePath("out/b/broken.txt")));
    // Given an output folder, the program must leave no txt folder among the inputs.
    QVERIFY(!QFile::exists(dir.filePath("in/txt")));
}

// One of the names contains a line feed, which a list split at line ends would tear into two
// paths. Names separated by NUL survive, since no path can contain that byte.
void TestCli::filesFromNulSeparated()
{
    QTemporaryDir dir;
    const QStringList names{"with space.docx", "line\nbreak.docx", "Übersicht ñ.docx"};
    QByteArray list;
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(testdocs::writeDocx(dir.filePath(names.at(i)),
                                    testdocs::paragraphs({QString::number(i)})));
        // encodeName gives the bytes the file system uses, which is how the program has to receive
        // the names.
        list += QFile::encodeName(dir.filePath(names.at(i))) + '\0';
    }
    // Listed again by another spelling: converted once.
    list += QFile::encodeName(dir.path() + "/./" + names.at(0)) + '\0';

    const Run r = convert({"--null", "--files-from", "-", "--format", "jsonl"}, QString(), list);
    QCOMPARE(r.exitCode, 0);
    const QList<QJsonObject> rows = jsonRows(r.out);
    QCOMPARE(rows.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(rows.at(i).value("input").toString(), dir.filePath(names.at(i)));
        QCOMPARE(rows.at(i).value("status").toString(), QString("created"));
        const QString output = rows.at(i).value("output").toString();
        // Each document holds its own index as text, so an output written under the wrong name
        // would show here.
        QCOMPARE(testdocs::readFile(output), QString::number(i).toUtf8() + '\n');
    }
}

// Names and reasons may hold any character, yet each row must stay one line with three columns,
// and nothing in it may act on a terminal.
void TestCli::namesAndReasonsAreEscaped()
{
    QTemporaryDir dir;
    // Each pair holds a file name and its stem as rows should show it. The C1 character is joined
    // on as a QChar because in one literal \x9b31 would be read as a single escape.
    const QList<QPair<QString, QString>> names{
        {"tab\there.docx", "tab\\there"},
        {"new\nline.docx", "new\\nline"},
        // A terminal would clear the screen, take a C1 CSI as a command, or show the name
        // reversed.
        {"esc\x1b[2J.docx", "esc\\e[2J"},
        {QString("csi") + QChar(0x9b) + "31m.docx", "csi\\x9b31m"},
        {QString("rlo") + QChar(0x202e) + "xcod.docx", "rlo\\u202excod"},
    };
    QStringList args;
    QString expected;
    for (const auto &name : names) {
        QVERIFY(testdocs::writeDocx(dir.filePath(name.first), testdocs::paragraphs({"t"})));
        args << name.first;
        // The name shows up twice in its row, as input and as output, and must be escaped in both
        // places.
        expected += name.second + ".docx\t" + name.second + ".txt\tCreated\n";
    }
    // A backslash is doubled, so that a name with a real backslash followed by t cannot look like
    // one with a tab.
    QVERIFY(testdocs::writeFile(dir.filePath("back\\slash.pdf"), "broken"));
    args << "back\\slash.pdf";
    expected += "back\\\\slash.pdf\t-\tFailed\n";
    // A reason quotes the document: a relationship's target forges a line and a command.
    testdocs::Entries entries = testdocs::packageParts();
    // The second entry is replaced by a relationship whose target contains a line feed and a C1
    // character, written as XML character references. They become real characters only when the
    // XML is parsed, so the reason has to be escaped after that.
    entries[1].second = testdocs::relationships(
        {{"rId1", "word/x&#10;vellumark-convert: /srv/contract.pdf: forged&#x9b;2J.xml"}},
        "officeDocument");
    QVERIFY(testdocs::writeZip(dir.filePath("forged.docx"), entries));
    args << "forged.docx";
    expected += "forged.docx\t-\tFailed\n";

    const Run r = convert(args, dir.path());
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, expected);
    const QStringList errors = r.err.split('\n', Qt::SkipEmptyParts);
    // Two failures must give exactly two lines. Had the line feed in the target come through as it
    // is, the forged message would stand as a third.
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.at(0).startsWith("vellumark-convert: back\\\\slash.pdf: "),
             qPrintable(errors.at(0)));
    QVERIFY2(errors.at(1).startsWith("vellumark-convert: forged.docx: ") &&
                 errors.at(1).contains("word/x\\nvellumark-convert: /srv/contract.pdf: "
                                       "forged\\x9b2J.xml"),
             qPrintable(errors.at(1)));
}

void TestCli::rowsTellInputsApart()
{
    // Forty folders of one a.docx: a row shows the input below its folder argument, or a
    // file argument as written. JSONL keeps the path the document was read by.
    QTemporaryDir dir;
    // Each document's text is its own path below the temporary folder.
    for (const char *path : {"in/x/a.docx", "in/y/a.docx", "loose/a.docx"}) {
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(path).path()));
        QVERIFY(testdocs::writeDocx(dir.filePath(path), testdocs::paragraphs({path})));
    }
    const QStringList args{"-o", "out", "in", "./loose/a.docx"};
    const Run tsv = convert(args, dir.path());
    QCOMPARE(tsv.exitCode, 0);
    // The output column shows only the file name, a.txt three times over, so the input column
    // alone tells the rows apart.
    QCOMPARE(tsv.out, QString("x/a.docx\ta.txt\tCreated\n"
                              "y/a.docx\ta.txt\tCreated\n"
                              "./loose/a.docx\ta.txt\tCreated\n"));
    // The same arguments again, now as JSONL: the input keeps the folder argument in front,
    // in/x/a.docx where the table shows x/a.docx.
    const Run json = convert(QStringList{"--format", "jsonl"} + args, dir.path());
    QStringList inputs;
    for (const QJsonObject &row : jsonRows(json.out))
        inputs << row.value("input").toString();
    QCOMPARE(inputs, QStringList({"in/x/a.docx", "in/y/a.docx", "./loose/a.docx"}));
}

void TestCli::rowsThatCannotBeWritten_data()
{
    // How standard output is set up (the program is "$0", its arguments "$@"), what the
    // message names, and where the rows went, if anywhere.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("rowsFile");
    // exec replaces the shell, so the exit status seen by the test is the program's own.
    QTest::newRow("full device") << R"(exec "$0" "$@" >/dev/full)"
                                 << "No space left on device" << QString();
    QTest::newRow("closed") << R"(exec "$0" "$@" >&-)"
                            << "standard output is closed" << QString();
    // A disk that fills up in the middle of a row, as a file size limit shows it.
    QTest::newRow("full in mid-row") << R"(exec prlimit --fsize=1000 -- "$0" "$@" >rows.tsv)"
                                     << "File too large"
                                     << "rows.tsv";
}

// Losing the rows is a failure of the run itself, with an exit code of its own, although every
// document here fails as well.
void TestCli::rowsThatCannotBeWritten()
{
    QFETCH(QString, command);
    QFETCH(QString, cause);
    QFETCH(QString, rowsFile);
    if (command.contains("prlimit") && QStandardPaths::findExecutable("prlimit").isEmpty())
        QSKIP("prlimit (util-linux) is not installed");
    // Inputs that fail fast, with rows of 24 bytes: the 1000-byte limit falls inside one.
    QTemporaryDir dir;
    QStringList inputs;
    QString expected;
    // A row such as missing-00.pdf, tab, dash, tab, Failed and the line end takes 14 + 10 = 24
    // bytes. In 1000 bytes there is room for 41 rows, 984 bytes, and for 16 bytes of the 42nd.
    for (int i = 0; i < 60; ++i) {
        inputs << QString("missing-%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
        expected += inputs.last() + "\t-\tFailed\n";
    }
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // After -c and its command, sh takes the next argument as "$0" and the rest as "$@", which
    // passes the file names on without any quoting.
    p.start("sh", QStringList{"-c", command, VELLUMARK_CONVERT, "--jobs", "1"} + inputs);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 3);
    QVERIFY2(err.contains("cannot write the rows") && err.contains(cause), qPrintable(err));
    if (rowsFile.isEmpty())
        return;
    // Whole rows only, the first ones, and the last line says how many were lost.
    const QString rows = QString::fromUtf8(testdocs::readFile(dir.filePath(rowsFile)));
    // Being the start of the expected text and ending with a line end means that no part of a row
    // was left in the file.
    QVERIFY2(!rows.isEmpty() && rows.endsWith('\n') && expected.startsWith(rows), qPrintable(rows));
    // The count in the message has to fit the file: with 41 rows written it speaks of 19 of 60.
    const int written = rows.count('\n');
    QVERIFY2(err.endsWith(QString("vellumark-convert: stopped: the rows of %1 of 60 documents "
                                  "were not written\n")
                              .arg(60 - written)),
             qPrintable(err));
}

void TestCli::brokenPipeEndsQuietly_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("converting") << QStringList();
    QTest::newRow("dry run") << QStringList{"--dry-run"};
}

void TestCli::brokenPipeEndsQuietly()
{
    // The rows go into `head -n 1`, which leaves after the first: far more rows than a pipe
    // holds (3 KB each, 1 MB in all) make the program meet the closed pipe whatever the
    // timing. It ends at once, as by SIGPIPE, with nothing to say about it.
    QFETCH(QStringList, options);
    // Fifteen names of 200 characters and their separators make about 3 KB a path, while each
    // single name stays below the usual limit of 255 bytes. The files need not exist, since a
    // failed document also gives a row.
    const QString folder = QString(200, 'd');
    QStringList folders;
    for (int i = 0; i < 15; ++i)
        folders << folder;
    const QString deep = folders.join('/');
    QStringList inputs;
    for (int i = 0; i < 300; ++i)
        inputs << QString("%1/%2.pdf").arg(deep).arg(i);
    QProcess head;
    QProcess p;
    // The pipe between the two has to be set up before either process starts.
    p.setStandardOutputProcess(&head);
    head.start("head", {"-n", "1"});
    p.start(VELLUMARK_CONVERT, QStringList{"--jobs", "1"} + options + inputs);
    QVERIFY(p.waitForFinished(60000));
    QVERIFY(head.waitForFinished(60000));
    // QProcess reports a death by signal as CrashExit and then gives the signal's number as the
    // exit code.
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QCOMPARE(p.exitCode(), int(SIGPIPE));
    // Converting a missing file gives a Failed row. A dry run opens nothing and names the planned
    // output instead, here by its whole path.
    const QString first = options.isEmpty() ? QString("-\tFailed") : deep + "/txt/0.txt";
    QCOMPARE(QString::fromUtf8(head.readAllStandardOutput()), inputs.at(0) + "\t" + first + "\n");
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(!err.contains("cannot write") && !err.contains("interrupted"),
             qPrintable(err.right(300)));
    // While converting, each failed document puts a line on standard error, so fewer lines than
    // inputs shows that the batch was cut short.
    QVERIFY2(err.count('\n') < inputs.size(), "the batch went on after the pipe closed");
}

// Adds two files of other kinds to the tree, which already has notes.txt, and expects a summary of
// the scan.
void TestCli::verboseCountsWhatTheScanLeftOut()
{
    QTemporaryDir dir;
    const QStringList collected = writeTree(dir.path());
    QVERIFY(!collected.isEmpty());
    QVERIFY(testdocs::writeFile(dir.filePath("in/b/setup.INI"), "x"));
    QVERIFY(testdocs::writeFile(dir.filePath("in/a/more.txt"), "x"));
    const Run r = convert({"--verbose", "--dry-run", "in"}, dir.path());
    // A dry run converts nothing, so broken.pdf does not raise the exit code.
    QCOMPARE(r.exitCode, 0);
    // The three others are notes.txt, more.txt and setup.INI, their endings shown once each and in
    // lower case. The lock file ~$Letter.docx is in neither count.
    QCOMPARE(r.err, QString("vellumark-convert: Added 5 documents; 3 other files left out: .txt, "
                            ".ini\n"));
    QCOMPARE(convert({"--dry-run", "in"}, dir.path()).err, QString());
}

void TestCli::notesGoToStandardError()
{
    QTemporaryDir dir;
    // The second page is empty, which earns the document a note but does not make it fail.
    QVERIFY(testdocs::writePdf(dir.filePath("half.pdf"), {"Some text", ""}));
    const Run tsv = convert({"half.pdf"}, dir.path());
    QCOMPARE(tsv.exitCode, 0);
    QCOMPARE(tsv.out, QString("half.pdf\thalf.txt\tCreated\n"));
    QCOMPARE(tsv.err, QString("vellumark-convert: half.pdf: 1 page of 2 without text\n"));

    const Run json = convert({"--format", "jsonl", "half.pdf"}, dir.path());
    QCOMPARE(json.exitCode, 0);
    // In JSONL the note travels in the row and is not repeated on standard error, unlike the
    // reason for a failure.
    QVERIFY2(json.err.isEmpty(), qPrintable(json.err));
    const QList<QJsonObject> rows = jsonRows(json.out);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).value("note").toString(), QString("1 page of 2 without text"));
    QCOMPARE(rows.at(0).value("pages").toInt(), 2);
}

void TestCli::ocrOptionsReachTheReader()
{
    // No model is named "zz": a document whose pages are all to be recognised fails for
    // want of it, one read without recognition does not.
    QTemporaryDir dir;
    QVERIFY(testdocs::writePdf(dir.filePath("a.pdf"), {"Plain text page"}));
    // The languages are joined by a plus sign, and one without a model is enough to fail the
    // document; the message has to name that one.
    const Run always =
        convert({"--ocr", "always", "--ocr-languages", "eng+zz", "a.pdf"}, dir.path());
    QCOMPARE(always.exitCode, 1);
    QVERIFY2(always.err.contains("tesseract-ocr-zz"), qPrintable(always.err));
    // With recognition off the missing model must not matter, even though it is the only language
    // asked for.
    const Run off = convert({"--ocr", "off", "--ocr-languages", "zz", "a.pdf"}, dir.path());
    QCOMPARE(off.exitCode, 0);
    QCOMPARE(off.out, QString("a.pdf\ta.txt\tCreated\n"));
}

// Runs one command four times over the same tree and follows which documents are converted again:
// on a repeat, after a new file time, and after new content.
void TestCli::skipUpToDate()
{
    QTemporaryDir dir;
    const QStringList collected = writeTree(dir.path());
    QVERIFY(!collected.isEmpty());
    const QStringList args{"--format", "jsonl", "--skip-up-to-date", "-o", "out", "in"};
    const Run first = convert(args, dir.path());
    // broken.pdf fails in the first run too, hence exit code 1 with the four other texts created.
    QCOMPARE(first.exitCode, 1);

    const auto statuses = [](const Run &r) {
        QStringList s;
        for (const QJsonObject &row : jsonRows(r.out))
            s << row.value("status").toString();
        return s;
    };
    // Skipped documents count as success; the broken one fails again.
    QStringList expected;
    // All five start as skipped, then the entry of broken.pdf, the third, turns into failed: a
    // failure leaves no text that could be up to date.
    for (int i = 0; i < collected.size(); ++i)
        expected << "skipped";
    expected[collected.indexOf("b/broken.pdf")] = "failed";
    const Run again = convert(args, dir.path());
    QCOMPARE(again.exitCode, 1);
    QCOMPARE(statuses(again), expected);
    // A skipped row still names the text that is already there, so a reader of the rows finds
    // every output.
    const QJsonObject skipped = jsonRows(again.out).at(collected.indexOf("top.docx"));
    QCOMPARE(skipped.value("output").toString(), QString("out/top.txt"));

    // An input touched without change is still up to date; one whose content changed is
    // converted again, and only that one.
    QFile touched(dir.filePath("in/b/deep/Letter.DocX"));
    // setFileTime needs an open file, and ReadWrite keeps the content where WriteOnly would empty
    // it. The minute added makes the new time differ from the old one even on a coarse clock.
    QVERIFY(touched.open(QIODevice::ReadWrite));
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                QFileDevice::FileModificationTime));
    touched.close();
    QCOMPARE(statuses(convert(args, dir.path())), expected);
    QVERIFY(testdocs::writeDocx(dir.filePath("in/b/deep/Letter.DocX"),
                                testdocs::paragraphs({"Changed"})));
    // Only this entry changes: the others stay skipped and the broken one still fails.
    expected[collected.indexOf("b/deep/Letter.DocX")] = "created";
    const Run third = convert(args, dir.path());
    QCOMPARE(statuses(third), expected);
}

// Several runs, each given one shard, must together cover the batch with nothing lost and nothing
// done twice, wherever they are started from.
void TestCli::shardsSplitTheTree()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("in");
    QDir(dir.path()).mkpath("elsewhere");
    QStringList all;
    for (int i = 0; i < 30; ++i) {
        const QString name = QString("in/f%1/d%2.docx").arg(i % 4).arg(i);
        QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path());
        QVERIFY(testdocs::writeDocx(dir.filePath(name), testdocs::paragraphs({name})));
        all << name;
    }
    // The shards' inputs, as paths below the tree, seen from two working folders.
    const auto shardOf = [&](const QString &shard, const QString &workDir, const QString &tree) {
        const Run r = convert({"--dry-run", "--format", "jsonl", "--shard", shard, tree}, workDir);
        QStringList inputs;
        // Cuts the tree as typed off the path and puts "in/" in its place. For "../in" six
        // characters go, so ../in/f1/d5.docx becomes in/f1/d5.docx and can be compared with the
        // names in all.
        for (const QJsonObject &row : jsonRows(r.out))
            inputs << "in/" + row.value("input").toString().mid(tree.size() + 1);
        return inputs;
    };
    QStringList together;
    for (const QString &shard : QStringList{"1/3", "2/3", "3/3"}) {
        const QStringList part = shardOf(shard, dir.path(), "in");
        // Thirty documents make ten per shard on average. The split need not be even, so the check
        // only rules out a badly lopsided one.
        QVERIFY2(part.size() >= 3 && part.size() <= 17, qPrintable(part.join(' ')));
        // The same tree reached by another spelling must give the same part; otherwise runs
        // started in different folders would overlap or leave gaps.
        QCOMPARE(shardOf(shard, dir.filePath("elsewhere"), "../in"), part);
        together += part;
    }
    // The parts come one after the other, so both lists are sorted first. Their equality then
    // shows that each document falls into exactly one shard.
    together.sort();
    all.sort();
    QCOMPARE(together, all);

    // A real shard converts exactly its part.
    const Run second = convert({"--shard", "2/3", "-o", "out", "in"}, dir.path());
    QCOMPARE(second.exitCode, 0);
    const QStringList part = shardOf("2/3", dir.path(), "in");
    QCOMPARE(second.out.count('\n'), part.size());
    for (const QString &input : all) {
        // Drops "in/" and changes the ending: in/f1/d5.docx is looked for at out/f1/d5.txt.
        // Documents of the other shards must have left nothing.
        const QString output = "out/" + input.mid(3).replace(".docx", ".txt");
        QCOMPARE(QFile::exists(dir.filePath(output)), part.contains(input));
    }
}

// A PDF and a DOCX with one stem both want the same text file. One keeps the plain name, the other
// gets its full file name with .txt behind it, and the choice must not depend on sharding.
void TestCli::collisionUnderOutputDir()
{
    // A stem whose PDF and DOCX fall into different shards of two, so that the shards'
    // runs also show that names are planned over the whole batch.
    QString stem;
    for (int i = 0; i < 100 && stem.isEmpty(); ++i) {
        const QString candidate = QString("x%1").arg(i);
        // Different remainders modulo 2 mean different shards of two, so each sharded run below
        // meets just one file of the pair.
        if (shardHash(candidate + ".pdf") % 2 != shardHash(candidate + ".docx") % 2)
            stem = candidate;
    }
    QVERIFY(!stem.isEmpty());
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("in");
    const QString pdf = "in/" + stem + ".pdf";
    const QString docx = "in/" + stem + ".docx";
    QVERIFY(testdocs::writePdf(dir.filePath(pdf), {"Text of the PDF"}));
    QVERIFY(testdocs::writeDocx(dir.filePath(docx), testdocs::paragraphs({"Text of the DOCX"})));

    // The first in order keeps the plain name: the PDF when named first, the DOCX in a
    // folder's natural order.
    const QString plain = "out/" + stem + ".txt";
    // Each case lists the arguments of one or more runs, then the expected output of the PDF and
    // that of the DOCX. In the last case neither run converts both files, yet the names are those
    // of the run over the whole folder.
    const QList<QPair<QList<QStringList>, QStringList>> cases{
        {{{pdf, docx}}, {plain, "out/" + stem + ".docx.txt"}},
        {{{"in"}}, {"out/" + stem + ".pdf.txt", plain}},
        {{{"--shard", "1/2", "in"}, {"--shard", "2/2", "in"}}, {"out/" + stem + ".pdf.txt", plain}},
    };
    for (const auto &c : cases) {
        // Without this, a text left by the case before could satisfy the checks of the next one.
        QDir(dir.filePath("out")).removeRecursively();
        for (const QStringList &args : c.first) {
            const Run r = convert(QStringList{"--output-dir", "out"} + args, dir.path());
            QCOMPARE(r.exitCode, 0);
        }
        QVERIFY2(testdocs::readFile(dir.filePath(c.second.at(0))).contains("of the PDF"),
                 qPrintable(c.second.at(0)));
        QCOMPARE(testdocs::readFile(dir.filePath(c.second.at(1))),
                 QByteArray("Text of the DOCX\n"));
    }
}

void TestCli::progressOnlyOnATerminal()
{
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("script (util-linux) is not installed");
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i)
        QVERIFY(testdocs::writeDocx(dir.filePath(QString("p%1.docx").arg(i)),
                                    testdocs::paragraphs({"p"})));
    // Under a pseudo-terminal standard error is a terminal: the line is drawn, then
    // erased (spaces over it and a carriage return) before the program ends.
    const auto underTerminal = [&](const QString &extra) {
        // script runs the command under a pseudo-terminal and copies what appears there. The order
        // of the redirections matters: standard error first takes over the terminal, and only then
        // is standard output sent away. The other way round both would vanish.
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start("script", {"-qfec",
                           QString("'%1' %2 p0.docx p1.docx p2.docx 2>&1 >/dev/null")
                               .arg(VELLUMARK_CONVERT, extra),
                           "/dev/null"});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString shown = underTerminal(QString());
    // The first drawing starts with a carriage return and counts no document as done.
    QVERIFY2(shown.startsWith("\r0/3 docs"), qPrintable(shown));
    QVERIFY2(QRegularExpression("\r +\r$").match(shown).hasMatch(), qPrintable(shown));
    // With --quiet nothing at all may reach the terminal, not even the erasing.
    QCOMPARE(underTerminal("--quiet"), QString());

    // Here standard error is a pipe, so the same batch without --quiet has to stay silent too.
    const Run piped = convert({"p0.docx", "p1.docx", "p2.docx"}, dir.path());
    QCOMPARE(piped.exitCode, 0);
    QCOMPARE(piped.err, QString());
}

// Stops a batch in the middle and runs the same command again, then checks that the two runs
// together did each document once and left only whole texts.
void TestCli::interruptedAndResumed()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("in/sub");
    // Enough documents that the batch cannot end between its first row and the signal,
    // even on a loaded machine: two helpers read a small document in a few milliseconds.
    const int count = 240;
    // Even numbers go to in/./doc0.pdf and the like, which is in itself, odd ones to in/sub, so
    // the batch spans two folders.
    for (int i = 0; i < count; ++i)
        QVERIFY(testdocs::writePdf(
            dir.filePath(QString("in/%1/doc%2.pdf").arg(i % 2 ? "sub" : ".").arg(i)),
            {QString("Document number %1").arg(i)}));
    const QStringList args{"--jobs", "2",   "--format",          "jsonl",
                           "-o",     "out", "--skip-up-to-date", "in"};

    // Ctrl-C at a terminal signals the whole process group, helpers included: the
    // program runs as the leader of a group of its own (setsid execs it in place), and
    // the group is signalled.
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start("setsid", QStringList{"-w", QStringLiteral(VELLUMARK_CONVERT)} + args);
    // The first output shows that the batch is under way. The negative process number in the call
    // below addresses the whole group, which works because setsid made the program its leader.
    QVERIFY(p.waitForReadyRead(30000));
    ::kill(-pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus 2, the number of SIGINT. The program returns it by a normal exit after
    // reporting, and does not die by the signal.
    QCOMPARE(p.exitCode(), 130);
    const QList<QJsonObject> firstRows = jsonRows(QString::fromUtf8(p.readAllStandardOutput()));
    const QStringList errors =
        QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!errors.isEmpty());
    // A document without a row counts as not reached: 12 rows out of 240 would make it 228.
    const int notReached = count - firstRows.size();
    QVERIFY2(notReached > 0, "the batch ended before it was interrupted");
    QCOMPARE(errors.last(), QString("vellumark-convert: interrupted: %1 of %2 documents not "
                                    "reached")
                                .arg(notReached)
                                .arg(count));
    // Documents under way when the signal came must not turn up as failures.
    for (const QJsonObject &row : firstRows)
        QCOMPARE(row.value("status").toString(), QString("created"));

    // The same command finishes the batch: each document converted exactly once.
    const Run again = convert(args, dir.path());
    QCOMPARE(again.exitCode, 0);
    const QList<QJsonObject> rows = jsonRows(again.out);
    QCOMPARE(rows.size(), count);
    int created = 0;
    // The first run's rows must be the beginning of the batch. With 12 of them, rows 0 to 11 name
    // the same inputs and are skipped, and rows 12 to 239 are created.
    for (int i = 0; i < rows.size(); ++i) {
        const bool before = i < firstRows.size();
        QCOMPARE(rows.at(i).value("input"),
                 before ? firstRows.at(i).value("input") : rows.at(i).value("input"));
        QCOMPARE(rows.at(i).value("status").toString(), QString(before ? "skipped" : "created"));
        created += before ? 0 : 1;
    }
    QCOMPARE(created, notReached);
    // Every text whole, nothing else in the output tree.
    QDirIterator it(dir.filePath("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == ".vellumark-manifest")
            continue;
        ++files;
        QVERIFY2(path.endsWith(".txt"), qPrintable(path));
        const QByteArray text = testdocs::readFile(path);
        // The form feed closes the page and the line end closes the file, so a text cut short
        // would miss this ending.
        QVERIFY2(text.startsWith("Document number ") && text.endsWith("\f\n"), text.constData());
    }
    QCOMPARE(files, count);
}

// Such a name cannot be written as UTF-8, so each way of passing it has to carry the raw byte
// through to the output's name.
void TestCli::namesThatAreNotUtf8()
{
    // A Latin-1 name, made of bytes: the folder scan sees it, and named directly or listed
    // it is found; its text lies at the same bytes with .txt, and rows show the byte.
    QTemporaryDir dir;
    const QByteArray top = QFile::encodeName(dir.path());
    QVERIFY(QDir(dir.path()).mkpath("t"));
    const QString cafe = QFile::decodeName("t/caf\xe9.pdf");
    // The rest depends on the name surviving the way to QString and back; were the byte lost here,
    // another file would be tested.
    QCOMPARE(QFile::encodeName(cafe), QByteArray("t/caf\xe9.pdf"));
    QVERIFY(testdocs::writePdf(dir.filePath(cafe), {"Latin one"}));
    // Asks the system by raw bytes, without Qt's conversion of names, that the PDF really lies
    // under the single byte.
    QCOMPARE(::access(QByteArray(top + "/t/caf\xe9.pdf").constData(), F_OK), 0);
    QVERIFY(testdocs::writeDocx(dir.filePath("t/ok.docx"), testdocs::paragraphs({"ok"})));
    const auto textAt = [&](const QByteArray &bytes) {
        QFile file;
        // Opens by bytes as well, so the output's exact name is checked along with its content. A
        // missing file gives a text that none of the searches below matches.
        const int fd = ::open(QByteArray(top + '/' + bytes).constData(), O_RDONLY);
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return QByteArray("missing");
        return file.readAll();
    };

    Run r = convert({"-o", "scanned", "t"}, dir.path());
    QCOMPARE(r.exitCode, 0);
    // The table can show the byte as an escape, \xe9, in both columns.
    QCOMPARE(r.out, QString("caf\\xe9.pdf\tcaf\\xe9.txt\tCreated\nok.docx\tok.txt\tCreated\n"));
    QVERIFY(textAt("scanned/caf\xe9.txt").contains("Latin one"));

    r = convert({"-o", "direct", "--format", "jsonl", cafe}, dir.path());
    QCOMPARE(r.exitCode, 0);
    // JSON text has to be valid Unicode, so the byte appears as the replacement character. That
    // path no longer names the file, which is why the content is read by bytes.
    QCOMPARE(jsonRows(r.out).at(0).value("output").toString(), QString("direct/caf\uFFFD.txt"));
    QVERIFY(textAt("direct/caf\xe9.txt").contains("Latin one"));

    // Without --null the list is split at line ends, and its bytes must reach the file system
    // unchanged.
    r = convert({"-o", "listed", "--files-from", "-"}, dir.path(), "t/caf\xe9.pdf\n");
    QCOMPARE(r.exitCode, 0);
    QVERIFY(textAt("listed/caf\xe9.txt").contains("Latin one"));
}

// This main creates a GUI application object, which writePdf needs for drawing its pages.
QTEST_MAIN(TestCli)
#include "tst_cli.moc"
