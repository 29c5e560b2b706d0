// The pieces of vellumark-convert below its main(): reading path lists, gathering and
// de-duplicating a batch, output folders, shards, row formats and the progress text.
#include "batchinputs.h"
#include "progressline.h"
#include "resultformat.h"
#include "shard.h"

#include <QtTest>

namespace {

// A file to be collected; gathering never reads it.
bool touchFile(const QString &path)
{
    // Returns false if the file can't be opened or the byte isn't written. The parent folder must
    // exist already, as opening a QFile doesn't create it; the local QFile closes itself on
    // return.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs a test once for each row of the
// slot with the same name plus _data. Several slots share their name with the free function they
// test and hide it inside the class, so those calls need the leading :: to reach the function. The
// object has no fields, so tests pass nothing on to one another.
class TestCliInputs : public QObject
{
    Q_OBJECT
private slots:
    void readPathList_data();
    void readPathList();
    void collectInputs();
    void planBatchOutputs_data();
    void planBatchOutputs();
    void shardParse_data();
    void shardParse();
    void shardHashIsSha1Prefix();
    void shardsCoverTheBatchOnce();
    void escapeTsvField_data();
    void escapeTsvField();
    void jsonLineParses_data();
    void jsonLineParses();
    void plannedLines();
    void progressText_data();
    void progressText();
    void rateFollowsTheRecentPace();
};

// Column names and types here must match the QFETCH lines in the test, which looks them up by name
// at run time.
void TestCliInputs::readPathList_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("nul");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("lines, last without line feed")
        << QByteArray("a.pdf\nb c.docx\nlast.pdf") << false
        << QStringList{"a.pdf", "b c.docx", "last.pdf"};
    QTest::newRow("empty lines left out")
        << QByteArray("\na.pdf\n\n\nb.pdf\n") << false << QStringList{"a.pdf", "b.pdf"};
    // The length is passed because the one-argument constructor would stop at the first NUL. The
    // 16 bytes are 7 for the first name, 1 NUL and 8 for the second, so the NUL written at the end
    // stays outside and the last name is ended by the end of the data.
    QTest::newRow("NUL keeps line feeds and tabs in names")
        << QByteArray("a\nb.pdf\0c\td.docx\0", 16) << true << QStringList{"a\nb.pdf", "c\td.docx"};
    // The literal is split after \x9c because a hex escape takes in as many hex digits as follow,
    // and the b and e of "ber" are hex digits.
    QTest::newRow("UTF-8 names") << QByteArray("\xc3\x9c"
                                               "ber.pdf\n")
                                 << false
                                 << QStringList{QString::fromUtf8("\xc3\x9c"
                                                                  "ber.pdf")};
    // Empty input must give an empty list, not a list holding one empty path.
    QTest::newRow("nothing") << QByteArray() << true << QStringList();
}

void TestCliInputs::readPathList()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, nul);
    QFETCH(QStringList, paths);
    // The buffer reads straight from bytes, which therefore has to outlive it.
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(::readPathList(buffer, nul), paths);
}

void TestCliInputs::collectInputs()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("tree/sub"));
    QVERIFY(QDir(dir.path()).mkpath("empty/nested"));
    // The names cover natural order (9 before 10), an upper-case suffix, a subfolder, and two
    // files that must not be collected: one with another suffix and one starting with ~$.
    for (const char *name : {"tree/b10.pdf", "tree/b9.PDF", "tree/sub/a.docx", "tree/skip.txt",
                             "tree/~$lock.docx", "single.docx"})
        QVERIFY(touchFile(dir.filePath(name)));
    const QString before = QDir::currentPath();
    // The relative arguments below resolve against the current directory, which belongs to the
    // whole process. It is put back before the comparisons, because a failing QCOMPARE returns
    // from the function at once and would leave later tests in the temporary folder.
    QDir::setCurrent(dir.path());

    QStringList empty;
    // Three arguments name files already gathered: ./tree/b9.PDF, tree/../single.docx and an
    // absolute path to tree/sub/a.docx. The trailing slash of "tree/" must not show up doubled in
    // the paths. The folder "empty" holds just another folder, so the callback is expected once,
    // with the argument as it was given.
    const QVector<BatchInput> inputs =
        ::collectInputs({"single.docx", "tree/", "empty", "./tree/b9.PDF", "missing.pdf",
                         "tree/../single.docx", dir.filePath("tree/sub/a.docx")},
                        [&empty](const QString &folder) { empty << folder; });
    QDir::setCurrent(before);
    QStringList paths;
    QStringList relatives;
    for (const BatchInput &input : inputs) {
        paths << input.path;
        relatives << input.relative;
    }
    // Folders in natural order, every file once (the first spelling wins), missing files
    // kept for the run to fail.
    QCOMPARE(paths, QStringList({"single.docx", "tree/b9.PDF", "tree/b10.pdf", "tree/sub/a.docx",
                                 "missing.pdf"}));
    // A file named directly has an empty relative path; one found in a folder has its path below
    // that folder, without the folder's own name.
    QCOMPARE(relatives, QStringList({"", "b9.PDF", "b10.pdf", "sub/a.docx", ""}));
    QCOMPARE(empty, QStringList{"empty"});
    QCOMPARE(inputs.at(0).shardKey(), QString("single.docx"));
    // The key leaves out "tree/", so it doesn't depend on where the folder lies.
    QCOMPARE(inputs.at(3).shardKey(), QString("sub/a.docx"));
}

void TestCliInputs::planBatchOutputs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("outputDir");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("rowInput");
    QTest::newRow("beside, file") << "docs/a.pdf"
                                  << ""
                                  << ""
                                  << "docs/txt/a.txt"
                                  << "docs/a.pdf";
    QTest::newRow("beside, in a folder") << "in/x/b.docx"
                                         << "x/b.docx"
                                         << ""
                                         << "in/x/txt/b.txt"
                                         << "x/b.docx";
    // A file named directly goes straight into the output folder: docs/deep is dropped, while its
    // row still shows the path as typed.
    QTest::newRow("dir, file argument") << "./docs/deep/a.pdf"
                                        << ""
                                        << "out"
                                        << "out/a.txt"
                                        << "./docs/deep/a.pdf";
    QTest::newRow("dir, top of the folder") << "in/a.pdf"
                                            << "a.pdf"
                                            << "out/"
                                            << "out/a.txt"
                                            << "a.pdf";
    // Below a folder argument the subfolders are kept, so x/y/b.DOCX lands in /srv/t/x/y. The
    // suffix is replaced whatever its case.
    QTest::newRow("dir, below the folder") << "in/x/y/b.DOCX"
                                           << "x/y/b.DOCX"
                                           << "/srv/t"
                                           << "/srv/t/x/y/b.txt"
                                           << "x/y/b.DOCX";
    // Joining with a plain "/" would give //x/b.txt here.
    QTest::newRow("dir is the root") << "in/x/b.pdf"
                                     << "x/b.pdf"
                                     << "/"
                                     << "/x/b.txt"
                                     << "x/b.pdf";
}

void TestCliInputs::planBatchOutputs()
{
    QFETCH(QString, path);
    QFETCH(QString, relative);
    QFETCH(QString, outputDir);
    QFETCH(QString, output);
    QFETCH(QString, rowInput);
    QStringList rowInputs;
    const QVector<ConversionJob> jobs = planBatch({{path, relative}}, outputDir, {}, &rowInputs);
    // Checked first, since at(0) below needs an element.
    QCOMPARE(jobs.size(), 1);
    QCOMPARE(jobs.at(0).inputPath, path);
    QCOMPARE(jobs.at(0).outputPath, output);
    QCOMPARE(rowInputs, QStringList{rowInput});
}

void TestCliInputs::shardParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("first") << "1/3" << true;
    QTest::newRow("last") << "3/3" << true;
    QTest::newRow("one of one") << "1/1" << true;
    // Shards count from 1 to N, so both 0/3 and 4/3 are out of range.
    QTest::newRow("zero") << "0/3" << false;
    QTest::newRow("past N") << "4/3" << false;
    QTest::newRow("no N") << "2" << false;
    QTest::newRow("negative") << "-1/3" << false;
    QTest::newRow("spaces") << "1 / 3" << false;
    QTest::newRow("N zero") << "0/0" << false;
}

void TestCliInputs::shardParse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    Shard shard;
    QString reason;
    QCOMPARE(Shard::parse(text, &shard, &reason), valid);
    // A reason must be set exactly when parsing fails: a refusal without one fails the test, and
    // so does a leftover text after success.
    QCOMPARE(reason.isEmpty(), valid);
}

void TestCliInputs::shardHashIsSha1Prefix()
{
    // As a script computes it (python3: int.from_bytes(hashlib.sha1(key).digest()[:8],
    // "big")): a shard must not move with the Qt version or the host.
    QCOMPARE(shardHash(QString()), Q_UINT64_C(0xda39a3ee5e6b4b0d));
    // The first digest byte is the most significant: the digest of "a" starts with the bytes 86
    // f7, so the number starts with 0x86f7.
    QCOMPARE(shardHash("a"), Q_UINT64_C(0x86f7e437faa5a7fc));
    QCOMPARE(shardHash("sub/a.docx"), Q_UINT64_C(0xf9ae60640c3eca5a));
}

void TestCliInputs::shardsCoverTheBatchOnce()
{
    QVector<BatchInput> inputs;
    // The number i is part of the name, so all 1000 paths differ; i = 8 gives in/d1/f8.pdf with
    // the relative path d1/f8.pdf.
    for (int i = 0; i < 1000; ++i)
        inputs.append({QString("in/d%1/f%2.pdf").arg(i % 7).arg(i),
                       QString("d%1/f%2.pdf").arg(i % 7).arg(i)});
    const QVector<ConversionJob> whole = planBatch(inputs, "out");
    QSet<QString> seen;
    for (int k = 1; k <= 4; ++k) {
        QStringList rowInputs;
        // Each shard is planned from the full list, as separate runs would do it, and must pick
        // its own part without knowing the others.
        const QVector<ConversionJob> part = planBatch(inputs, "out", Shard{k, 4}, &rowInputs);
        // Roughly even: 250 expected each.
        QVERIFY2(part.size() > 200 && part.size() < 300, qPrintable(QString::number(part.size())));
        // Each row's input stays beside its job.
        QCOMPARE(rowInputs.size(), part.size());
        // Adding the folder to the row's relative path must give back the job's input path, which
        // shows that both lists were filtered alike.
        for (int i = 0; i < part.size(); ++i)
            QCOMPARE("in/" + rowInputs.at(i), part.at(i).inputPath);
        for (const ConversionJob &job : part) {
            QVERIFY(!seen.contains(job.inputPath));
            seen.insert(job.inputPath);
        }
    }
    // The shards don't overlap, as checked above, so equal counts mean that no input was left out.
    QCOMPARE(seen.size(), whole.size());
}

void TestCliInputs::escapeTsvField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "Report 2021.pdf"
                           << "Report 2021.pdf";
    QTest::newRow("tab") << "a\tb"
                         << "a\\tb";
    QTest::newRow("line feed and carriage return") << "a\nb\rc"
                                                   << "a\\nb\\rc";
    // Escaped first, so a name holding "\t" literally stays apart from one holding a tab.
    QTest::newRow("backslash") << "a\\tb"
                               << "a\\\\tb";
    QTest::newRow("non-ASCII") << QString::fromUtf8("\xc3\xa9t\xc3\xa9")
                               << QString::fromUtf8("\xc3\xa9t\xc3\xa9");
    // Nothing a terminal acts on gets through: no cursor moves, colours or forged lines.
    QTest::newRow("escape sequence") << "a\x1b[2Jb"
                                     << "a\\e[2Jb";
    // The NUL is added as a QChar because a C string literal would end there.
    QTest::newRow("other C0 and DEL") << QString("a") + QChar(0) + "\x01\x7f"
                                      << "a\\x00\\x01\\x7f";
    // These characters are built from code points: a lone byte such as \x9b in a literal isn't
    // valid UTF-8 and wouldn't become U+009B.
    QTest::newRow("C1, CSI and NEL")
        << QString("a") + QChar(0x9b) + "31m" + QChar(0x85) + QChar(0x80) << "a\\x9b31m\\x85\\x80";
    QTest::newRow("just past C1") << QString(QChar(0xa0)) << QString(QChar(0xa0));
    // Unescaped, U+202E makes the text after it run right to left, so "fdp.exe" would be displayed
    // as "exe.pdf" and the program would look like a PDF.
    QTest::newRow("bidirectional override and isolate")
        << QString("invoice") + QChar(0x202e) + "fdp.exe" + QChar(0x2066)
        << "invoice\\u202efdp.exe\\u2066";
    QTest::newRow("line and paragraph separators")
        << QString("a") + QChar(0x2028) + QChar(0x2029) << "a\\u2028\\u2029";
}

void TestCliInputs::escapeTsvField()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(::escapeTsvField(text), escaped);
}

// The status travels as an int, which QFETCH can handle without registering the enum as a
// metatype. Pages of -1 stand for a count that isn't known and must come out as null.
void TestCliInputs::jsonLineParses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("pages");
    QTest::newRow("created PDF") << int(ConversionResult::Status::Created)
                                 << QString::fromUtf8("in/\xc3\x9c \"q\" \\ \x01\x1f.pdf")
                                 << QString() << 12;
    QTest::newRow("failed") << int(ConversionResult::Status::Failed) << "a\tb\nc.docx"
                            << "not a PDF file, or damaged" << -1;
    QTest::newRow("skipped") << int(ConversionResult::Status::Skipped) << "x.docx" << QString()
                             << -1;
    QTest::newRow("terminal controls in a reason")
        << int(ConversionResult::Status::Failed)
        << QString("in/a") + QChar(0x9b) + QChar(0x202e) + QChar(0x2028) + ".pdf"
        << QString("the main part word/x\nforged") + QChar(0x1b) + "[2J" + QChar(0x85) +
               " is missing"
        << -1;
}

void TestCliInputs::jsonLineParses()
{
    QFETCH(int, status);
    QFETCH(QString, input);
    QFETCH(QString, reason);
    QFETCH(int, pages);
    ConversionResult r;
    r.status = ConversionResult::Status(status);
    r.inputPath = input;
    // A failed result has no output path, which the line must report as null.
    r.outputPath = r.status == ConversionResult::Status::Failed ? QString() : "out/x.txt";
    r.reason = reason;
    r.pages = pages;
    r.ocrPages = pages > 0 ? 3 : 0;
    r.note = pages > 0 ? "3 pages of 12 read by OCR" : QString();
    r.seconds = 1.23456;
    const QString line = jsonLine(r);
    // Safe to show on a terminal and to split on line ends: escaped, and still the same
    // value for a JSON reader.
    for (const QChar c : line) {
        const ushort u = c.unicode();
        QVERIFY2(u >= 0x20 && (u < 0x7f || u > 0x9f) && u != 0x2028 && u != 0x2029 && u != 0x202e,
                 qPrintable(QString::number(u, 16)));
    }
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o.value("input").toString(), input);
    // The status is used as an index, so this relies on Created, Failed and Skipped having the
    // values 0, 1 and 2. Reordering the enum breaks the test even if the JSON is right.
    QCOMPARE(o.value("status").toString(),
             QString(QStringList{"created", "failed", "skipped"}.at(status)));
    QCOMPARE(o.value("output").isNull(), r.outputPath.isEmpty());
    // toString() gives an empty string for null as well, so null is checked separately from the
    // text.
    QCOMPARE(o.value("reason").isNull(), reason.isEmpty());
    QCOMPARE(o.value("reason").toString(), reason);
    QCOMPARE(o.value("pages").isNull(), pages < 0);
    QCOMPARE(o.value("ocrPages").toInt(), r.ocrPages);
    QCOMPARE(o.value("note").toString(), r.note);
    // Seconds are rounded to thousandths: 1.23456 becomes 1.235.
    QCOMPARE(o.value("seconds").toDouble(), 1.235);
}

void TestCliInputs::plannedLines()
{
    const ConversionJob job{"in/a\tb \"c\".pdf", "out/a\tb \"c\".txt"};
    // The tab within each name turns into a backslash and a t, leaving one real tab as the column
    // separator. Quotes stay as they are.
    QCOMPARE(plannedTsvLine(job), QString("in/a\\tb \"c\".pdf\tout/a\\tb \"c\".txt"));
    const QJsonObject o = QJsonDocument::fromJson(plannedJsonLine(job).toUtf8()).object();
    QCOMPARE(o.value("input").toString(), job.inputPath);
    QCOMPARE(o.value("output").toString(), job.outputPath);
}

void TestCliInputs::progressText_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("stopping");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    QTest::newRow("no rate yet") << 0 << 0.0 << QStringList{"a.pdf"} << false << 80
                                 << "0/100 docs  a.pdf";
    // 90 documents remain at 0.5 per second, which is 180 seconds or 3:00.
    QTest::newRow("slow: a decimal, minutes left") << 10 << 0.5 << QStringList{"a.pdf"} << false
                                                   << 80 << "10/100 docs  0.5/s  3:00 left  a.pdf";
    // 60 documents at 25 per second take 2.4 seconds, shown rounded up as 0:03.
    QTest::newRow("fast") << 40 << 25.0 << QStringList() << false << 80
                          << "40/100 docs  25/s  0:03 left";
    // The counts and two spaces take 12 of the 30 columns. The other 18 hold the ellipsis and the
    // last 17 characters, keeping the file name in view.
    QTest::newRow("long name loses its beginning")
        << 0 << 0.0 << QStringList{"archive/2021/contracts/final.pdf"} << false << 30
        << "0/100 docs  \u2026ntracts/final.pdf";
    QTest::newRow("no room for the name")
        << 0 << 0.0 << QStringList{"a/b.pdf"} << false << 12 << "0/100 docs";
    QTest::newRow("narrower than the counts") << 0 << 0.0 << QStringList() << false << 5 << "0/100";
    QTest::newRow("every document in hand")
        << 3 << 0.0 << QStringList{"x/a.pdf", "y/a.pdf", "b.docx"} << false << 80
        << "3/100 docs  x/a.pdf, y/a.pdf, b.docx";
    // Both full paths need 32 columns where 18 are left; the bare names need 12.
    QTest::newRow("by name when the paths do not fit")
        << 3 << 0.0 << QStringList{"archive/x/a.pdf", "archive/y/b.pdf"} << false << 30
        << "3/100 docs  a.pdf, b.pdf";
    // 20 columns are left. Three names with " +1" would need 25, two with " +2" need 17.
    QTest::newRow("as many as fit, and how many more")
        << 3 << 0.0 << QStringList{"a1.pdf", "a2.pdf", "a3.pdf", "a4.pdf"} << false << 32
        << "3/100 docs  a1.pdf, a2.pdf +2";
    // Of the 13 columns left, " +1" takes 3, so the first name is cut to 10 including its
    // ellipsis.
    QTest::newRow("one long name among several")
        << 3 << 0.0 << QStringList{"a-very-long-name.pdf", "b.pdf"} << false << 25
        << "3/100 docs  \u2026-name.pdf +1";
    // The notice replaces the rate too, although 2.0 per second is known.
    QTest::newRow("stopping instead of the time left")
        << 7 << 2.0 << QStringList{"x/a.pdf"} << true << 80
        << "7/100 docs  stopping after the documents in hand\u2026  x/a.pdf";
}

void TestCliInputs::progressText()
{
    QFETCH(int, done);
    QFETCH(double, rate);
    QFETCH(QStringList, files);
    QFETCH(bool, stopping);
    QFETCH(int, width);
    QFETCH(QString, text);
    // The total is fixed at 100 for all rows, which is where the /100 in the expected texts comes
    // from.
    const QString line = ::progressText(done, 100, rate, files, stopping, width);
    QCOMPARE(line, text);
    QVERIFY(line.size() <= width);
}

void TestCliInputs::rateFollowsTheRecentPace()
{
    RateEstimate estimate;
    // Before the first interval the rate is exactly 0, the value for which the progress text shows
    // neither rate nor time left.
    QCOMPARE(estimate.rate(), 0.0);
    // Small documents first, then large ones: the estimate follows the new pace, where a
    // mean over the whole run would still promise twice the rate.
    for (int i = 0; i < 100; ++i)
        estimate.addInterval(0.1);
    QVERIFY(qAbs(estimate.rate() - 10.0) < 0.01);
    for (int i = 0; i < 100; ++i)
        estimate.addInterval(1.0);
    // The mean over the run would be 200 documents in 110 seconds, about 1.8 per second, well
    // outside these bounds.
    QVERIFY2(estimate.rate() > 0.95 && estimate.rate() < 1.05,
             qPrintable(QString::number(estimate.rate())));
    // One slow document, or a burst finished together, moves it only a little.
    estimate.addInterval(10.0);
    QVERIFY2(estimate.rate() > 0.6, qPrintable(QString::number(estimate.rate())));
    // Intervals of zero arise when documents finish at the same moment. Taken singly they would
    // mean an infinite rate, yet the estimate has to stay below 1.0.
    for (int i = 0; i < 5; ++i)
        estimate.addInterval(0.0);
    QVERIFY2(estimate.rate() < 1.0, qPrintable(QString::number(estimate.rate())));
}

// The guiless main sets up a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliInputs)
#include "tst_cliinputs.moc"
