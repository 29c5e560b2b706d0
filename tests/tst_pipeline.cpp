// The conversion pipeline with real helper processes: misbehaving readers, input order
// over several helpers, Stop with every helper busy, and long PDFs read in page ranges.
#include "keptpdf.h"
#include "outputmanifest.h"
#include "pdftotext.h"
#include "pipeline.h"
#include "testdocs.h"
#include "workthread.h"

#include <QtTest>

#include <cstdio>

#include <sys/resource.h>

namespace {

ConversionOptions misbehaving(int jobs)
{
    ConversionOptions options;
    options.jobs = jobs;
    options.helperProgram = QStringLiteral(MISBEHAVING_HELPER);
    return options;
}

struct Run
{
    QList<ConversionResult> results;
    QStringList processed;
};

Run convert(const QStringList &paths, const ConversionOptions &options)
{
    Run run;
    WorkThread worker(paths, options);
    QObject::connect(
        &worker, &WorkThread::results, &worker,
        [&run](const ConversionResult &r) { run.results << r; }, Qt::DirectConnection);
    QObject::connect(
        &worker, &WorkThread::processed, &worker, [&run](const QString &p) { run.processed << p; },
        Qt::DirectConnection);
    worker.start();
    worker.wait(120000);
    return run;
}

QStringList docxFiles(const QTemporaryDir &dir, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (testdocs::writeDocx(path, testdocs::paragraphs({name})))
            paths << path;
    }
    return paths;
}

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The files of the txt folder, hidden ones too, but for the record of what each text was
// made from.
QStringList texts(const QTemporaryDir &dir)
{
    QStringList files = QDir(dir.filePath("txt")).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QString::fromLatin1(outputmanifest::fileName));
    return files;
}

bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

} // namespace

class TestPipeline : public QObject
{
    Q_OBJECT
private slots:
    void misbehavingReaderFailsOnlyItsDocument_data();
    void misbehavingReaderFailsOnlyItsDocument();
    void readerTalkingOutOfTurnIsEnded();
    void rowsInInputOrder_data();
    void rowsInInputOrder();
    void stopWithEveryHelperBusy();
    void longPdfInRangesIsByteIdentical_data();
    void longPdfInRangesIsByteIdentical();
    void keptPdfIsOpenedAgainWhenItsFileChanges();
    void pdfReplacedBetweenRangesFails();
    void missingReaderFailsEveryDocument();
    void kindIsReadFromTheContent_data();
    void kindIsReadFromTheContent();
};

void TestPipeline::misbehavingReaderFailsOnlyItsDocument_data()
{
    // Only the rows about time have a short limit of it; the others keep the defaults,
    // far from what a busy machine needs to fill 300 MiB or to start a reader.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("reason");
    const int total = ConversionOptions().totalTimeoutSeconds;
    QTest::newRow("crash") << "crash.docx" << 300 << total
                           << "the reader stopped unexpectedly (signal 11)";
    QTest::newRow("exit") << "exit.pdf" << 300 << total
                          << "the reader stopped unexpectedly (exit code 3)";
    QTest::newRow("hang") << "hang.docx" << 10 << total << "took longer than 10 s";
    QTest::newRow("memory") << "hog.docx" << 300 << total
                            << "needs more memory than the limit of 300 MiB";
    // A reader that keeps sending text is not stuck, but it is not let go on forever.
    QTest::newRow("endless text") << "chatter.docx" << 300 << 10 << "took longer than 10 s in all";
    QTest::newRow("2^31-1 pages") << "pages.pdf" << 300 << total
                                  << "claims 2147483647 pages, more than the 1000000 a "
                                     "document may have";
    QTest::newRow("more pages read than asked for")
        << "liar.pdf" << 300 << total << "the reader sent a malformed answer";
    QTest::newRow("more pages done than there are")
        << "boast.pdf" << 300 << total << "the reader sent a malformed answer";
    QTest::newRow("a frame of 2 GB")
        << "huge.docx" << 300 << total << "the reader sent a malformed answer";
    QTest::newRow("2^32-1 metadata entries")
        << "manymeta.docx" << 300 << total << "the reader sent a malformed answer";
    QTest::newRow("a language that is no code")
        << "badlang.docx" << 300 << total << "the reader sent a malformed answer";
    QTest::newRow("details twice")
        << "twice.docx" << 300 << total << "the reader sent a malformed answer";
}

void TestPipeline::misbehavingReaderFailsOnlyItsDocument()
{
    QFETCH(QString, name);
    QFETCH(int, timeout);
    QFETCH(int, total);
    QFETCH(QString, reason);
    if (name.startsWith("hog") && sanitized())
        QSKIP("the sanitizers' shadow memory leaves no room for an address-space limit");
    QTemporaryDir dir;
    const QStringList paths = docxFiles(dir, {"a.docx", name, "b.docx", "c.docx"});
    QCOMPARE(paths.size(), 4);
    ConversionOptions options = misbehaving(2);
    options.timeoutSeconds = timeout;
    options.totalTimeoutSeconds = total;
    options.memoryLimitMiB = 300;
    const Run run = convert(paths, options);

    QCOMPARE(run.processed, paths);
    QCOMPARE(run.results.size(), 4);
    for (int i : {0, 2, 3})
        QVERIFY2(run.results.at(i).created(), qPrintable(run.results.at(i).reason));
    QCOMPARE(run.results.at(1).status, ConversionResult::Status::Failed);
    QCOMPARE(run.results.at(1).reason, reason);
    // Only whole outputs: nothing of the failed document, no temporary file.
    QCOMPARE(texts(dir), QStringList({"a.txt", "b.txt", "c.txt"}));
    QCOMPARE(testdocs::readFile(dir.filePath("txt/c.txt")), QByteArray("c.docx\n"));
}

// A reader that goes on sending once its document is done would pile its bytes up in
// this process: it is ended at its first word out of turn.
void TestPipeline::readerTalkingOutOfTurnIsEnded()
{
    QTemporaryDir dir;
    // The other reader goes on once the flooding one has ended, or has sent 256 MiB.
    const QStringList paths = docxFiles(dir, {"flood.docx", "waitfor.docx"});
    const long before = peakRssKb();
    const Run run = convert(paths, misbehaving(2));
    QCOMPARE(run.results.size(), 2);
    for (const ConversionResult &r : run.results)
        QVERIFY2(r.created(), qPrintable(r.reason));
    QCOMPARE(testdocs::readFile(dir.filePath("txt/flood.txt")), QByteArray("flood\n\n"));
    QVERIFY(!QFileInfo::exists(dir.filePath("flooded")));
    const long grownMb = (peakRssKb() - before) / 1024;
    QVERIFY2(grownMb < 100, qPrintable(QString("peak memory grew by %1 MiB").arg(grownMb)));
}

void TestPipeline::rowsInInputOrder_data()
{
    QTest::addColumn<int>("jobs");
    QTest::newRow("one helper") << 1;
    QTest::newRow("four helpers") << 4;
}

void TestPipeline::rowsInInputOrder()
{
    // The slow documents come first, so with several helpers later ones finish first.
    QFETCH(int, jobs);
    QTemporaryDir dir;
    QStringList paths = docxFiles(dir, {"slow1.docx", "slow2.docx", "a.docx", "b.docx"});
    QVERIFY(testdocs::writePdf(dir.filePath("c.pdf"), {"page c"}));
    paths << dir.filePath("c.pdf") << dir.filePath("d.txt");
    paths += docxFiles(dir, {"e.docx"});
    const Run run = convert(paths, misbehaving(jobs));
    QCOMPARE(run.processed, paths);
    QStringList statuses;
    for (int i = 0; i < run.results.size(); ++i) {
        QCOMPARE(run.results.at(i).index, i);
        QCOMPARE(run.results.at(i).inputPath, paths.at(i));
        statuses << resultRow(run.results.at(i)).join('|');
    }
    QCOMPARE(statuses,
             QStringList({"slow1.docx|slow1.txt|Created", "slow2.docx|slow2.txt|Created",
                          "a.docx|a.txt|Created", "b.docx|b.txt|Created", "c.pdf|c.txt|Created",
                          "d.txt|-|Failed", "e.docx|e.txt|Created"}));
}

void TestPipeline::stopWithEveryHelperBusy()
{
    QTemporaryDir dir;
    QStringList names;
    for (int i = 1; i <= 8; ++i)
        names << QString("slow%1.docx").arg(i);
    const QStringList paths = docxFiles(dir, names);
    QCOMPARE(paths.size(), 8);
    WorkThread worker(paths, misbehaving(4));
    // Stop the moment the fourth helper takes its document.
    connect(
        &worker, &WorkThread::documentStarted, this,
        [&worker](int index) {
            if (index == 3)
                worker.mystop();
        },
        Qt::DirectConnection);
    QSignalSpy results(&worker, &WorkThread::results);
    worker.start();
    QVERIFY(worker.wait(60000));
    QCOMPARE(results.count(), 4);
    QCOMPARE(texts(dir), QStringList({"slow1.txt", "slow2.txt", "slow3.txt", "slow4.txt"}));
}

void TestPipeline::longPdfInRangesIsByteIdentical_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("held");
    QTest::newRow("texts ahead held in memory") << "book.pdf" << qint64(32 << 20);
    // The second range stalls while the later ones are read, and no text ahead of the
    // write cursor may stay in memory: it waits in temporary files.
    QTest::newRow("texts ahead held on disk") << "stallbook.pdf" << qint64(0);
}

void TestPipeline::longPdfInRangesIsByteIdentical()
{
    QFETCH(QString, name);
    QFETCH(qint64, held);
    QTemporaryDir dir;
    QStringList pages;
    for (int i = 1; i <= 60; ++i)
        pages << QString("Page %1 of the book\nwith a second line").arg(i);
    const QString book = dir.filePath(name);
    QVERIFY(testdocs::writePdf(book, pages));
    const std::optional<QString> inProcess = convert_pdf_to_txt(book);
    QVERIFY(inProcess);
    const QString output = dir.filePath("txt/" + QFileInfo(name).completeBaseName() + ".txt");

    for (int jobs : {1, 3}) {
        ConversionOptions options = misbehaving(jobs);
        options.splitPages = 7;
        options.heldTextBytes = held;
        const Run run = convert({book}, options);
        QCOMPARE(run.results.size(), 1);
        QVERIFY2(run.results.at(0).created(), qPrintable(run.results.at(0).reason));
        QCOMPARE(run.results.at(0).pages, 60);
        const QByteArray text = testdocs::readFile(output);
        QCOMPARE(text, inProcess->toUtf8() + '\n');
        QCOMPARE(text.count('\f'), 60);
    }
}

// A reader process keeps the last PDF open for the next range of its pages: a file that
// changed since must be read as it is now.
void TestPipeline::keptPdfIsOpenedAgainWhenItsFileChanges()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.pdf");
    const auto textOf = [](PdfPages *pages) {
        QString text;
        if (pages)
            pages->read(PdfExtractOptions(), [&text](const QString &page) { text += page; });
        return text;
    };
    KeptPdf kept;
    QString error;
    QVERIFY(testdocs::writePdf(path, {"First version"}));
    PdfPages *first = kept.open(path, &error);
    QVERIFY2(first, qPrintable(error));
    QVERIFY(textOf(first).contains("First version"));
    QCOMPARE(kept.open(path, &error), first);

    // Replaced, as programs save a file: the kept bytes are still the old file's.
    const QString other = dir.filePath("b.pdf");
    QVERIFY(testdocs::writePdf(other, {"Other version"}));
    QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
             0);
    QVERIFY(textOf(kept.open(path, &error)).contains("Other version"));

    QVERIFY(QFile::remove(path));
    QVERIFY(!kept.open(path, &error));
    QVERIFY(!error.isEmpty());
}

// A PDF renamed over while its ranges are read (as rsync and editors save) must not give
// the pages of the old file joined to those of the new.
void TestPipeline::pdfReplacedBetweenRangesFails()
{
    QTemporaryDir dir;
    QStringList oldPages;
    QStringList newPages;
    for (int i = 1; i <= 20; ++i) {
        oldPages << QString("Old page %1").arg(i);
        newPages << QString("New page %1").arg(i);
    }
    const QString path = dir.filePath("book.pdf");
    const QString replacement = dir.filePath("new.pdf");
    QVERIFY(testdocs::writePdf(path, oldPages));
    QVERIFY(testdocs::writePdf(replacement, newPages));

    ConversionOptions options;
    options.jobs = 2;
    options.splitPages = 5;
    const QString output = dir.filePath("txt/book.txt");
    Pipeline pipeline({{path, output}}, options);
    pipeline.beforeRange = [&](int, int range) {
        if (range == 2)
            ::rename(QFile::encodeName(replacement).constData(),
                     QFile::encodeName(path).constData());
    };
    QList<ConversionResult> results;
    QEventLoop loop;
    connect(&pipeline, &Pipeline::documentDone, &loop,
            [&results](const ConversionResult &r) { results << r; });
    connect(&pipeline, &Pipeline::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &pipeline, &Pipeline::start);
    loop.exec();

    QCOMPARE(results.size(), 1);
    QVERIFY2(!QFileInfo::exists(replacement), qPrintable(results.at(0).reason));
    QCOMPARE(results.at(0).status, ConversionResult::Status::Failed);
    QCOMPARE(results.at(0).reason, QString("the file changed while it was read"));
    QVERIFY(!QFileInfo::exists(output));
}

void TestPipeline::missingReaderFailsEveryDocument()
{
    QTemporaryDir dir;
    const QStringList paths = docxFiles(dir, {"a.docx", "b.docx"});
    ConversionOptions options;
    options.helperProgram = dir.filePath("no-such-reader");
    const Run run = convert(paths, options);
    QCOMPARE(run.results.size(), 2);
    for (const ConversionResult &r : run.results) {
        QCOMPARE(r.status, ConversionResult::Status::Failed);
        QVERIFY2(r.reason.startsWith("cannot start the document reader"), qPrintable(r.reason));
    }
    QVERIFY(!QFileInfo::exists(dir.filePath("txt")));
}

void TestPipeline::kindIsReadFromTheContent_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("expected");
    QTest::newRow("DOCX named .pdf") << "a.docx"
                                     << "report.pdf" << QByteArray() << "Words\n";
    QTest::newRow("PDF named .docx") << "a.pdf"
                                     << "report.docx" << QByteArray() << "Pages";
    QTest::newRow("PDF without extension") << "a.pdf"
                                           << "report" << QByteArray() << "Pages";
    QTest::newRow("DOCX without extension") << "a.docx"
                                            << "report" << QByteArray() << "Words\n";
    // PDF readers look for the header in the first kilobyte.
    QTest::newRow("PDF after other bytes") << "a.pdf"
                                           << "mail.pdf" << QByteArray(600, 'x') << "Pages";
    QTest::newRow("PDF header too late") << "a.pdf"
                                         << "late.pdf" << QByteArray(1100, 'x') << QString();
    QTest::newRow("text named .pdf")
        << QString() << "notes.pdf" << QByteArray("Just notes") << QString();
    QTest::newRow("zip of another kind named .docx") << "other.zip"
                                                     << "other.docx" << QByteArray() << QString();
}

// The reader decides a document's kind by what the file holds, whatever its name; a
// file of no kind read fails with a reason that says so.
void TestPipeline::kindIsReadFromTheContent()
{
    QFETCH(QString, made);
    QFETCH(QString, name);
    QFETCH(QByteArray, before);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString source = dir.filePath("source");
    if (made.endsWith(".docx"))
        QVERIFY(testdocs::writeDocx(source, testdocs::paragraphs({"Words"})));
    else if (made.endsWith(".pdf"))
        QVERIFY(testdocs::writePdf(source, {"Pages"}));
    else if (made.endsWith(".zip"))
        QVERIFY(testdocs::writeZip(source, {{"content.xml", "<a/>"}}));
    const QString path = dir.filePath(name);
    QVERIFY(testdocs::writeFile(path, before + testdocs::readFile(source)));

    const Run run = convert({path}, ConversionOptions());
    QCOMPARE(run.results.size(), 1);
    const ConversionResult &result = run.results.at(0);
    if (expected.isEmpty()) {
        QCOMPARE(result.status, ConversionResult::Status::Failed);
        QCOMPARE(result.reason, QString("not a document type Vellumark reads"));
        return;
    }
    QVERIFY2(result.created(), qPrintable(result.reason));
    const QString text = QString::fromUtf8(testdocs::readFile(result.outputPath));
    QVERIFY2(text.startsWith(expected), qPrintable(text));
}

QTEST_MAIN(TestPipeline)
#include "tst_pipeline.moc"
