// The conversion pipeline with real helper processes: misbehaving readers, input order
// over several helpers, Stop with every helper busy, and long PDFs read in page ranges.
#include "keptpdf.h"
#include "pdftotext.h"
#include "testdocs.h"
#include "workthread.h"

#include <QtTest>

#include <cstdio>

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
        &worker, &WorkThread::converted, &worker,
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
    void rowsInInputOrder_data();
    void rowsInInputOrder();
    void stopWithEveryHelperBusy();
    void longPdfInRangesIsByteIdentical();
    void keptPdfIsOpenedAgainWhenItsFileChanges();
    void missingReaderFailsEveryDocument();
};

void TestPipeline::misbehavingReaderFailsOnlyItsDocument_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("crash") << "crash.docx"
                           << "the reader stopped unexpectedly (signal 11)";
    QTest::newRow("exit") << "exit.pdf"
                          << "the reader stopped unexpectedly (exit code 3)";
    QTest::newRow("hang") << "hang.docx"
                          << "took longer than 2 s";
    QTest::newRow("memory") << "hog.docx"
                            << "needs more memory than the limit of 300 MiB";
}

void TestPipeline::misbehavingReaderFailsOnlyItsDocument()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    if (name.startsWith("hog") && sanitized())
        QSKIP("the sanitizers' shadow memory leaves no room for an address-space limit");
    QTemporaryDir dir;
    const QStringList paths = docxFiles(dir, {"a.docx", name, "b.docx", "c.docx"});
    QCOMPARE(paths.size(), 4);
    ConversionOptions options = misbehaving(2);
    options.timeoutSeconds = 2;
    options.memoryLimitMiB = 300;
    const Run run = convert(paths, options);

    QCOMPARE(run.processed, paths);
    QCOMPARE(run.results.size(), 4);
    for (int i : {0, 2, 3})
        QVERIFY2(run.results.at(i).created(), qPrintable(run.results.at(i).reason));
    QCOMPARE(run.results.at(1).status, ConversionResult::Status::Failed);
    QCOMPARE(run.results.at(1).reason, reason);
    // Only whole outputs: nothing of the failed document, no temporary file.
    QCOMPARE(QDir(dir.filePath("txt"))
                 .entryList(QDir::Files | QDir::Hidden)
                 .filter(QRegularExpression("^(?!\\.vellumark-manifest$)")),
             QStringList({"a.txt", "b.txt", "c.txt"}));
    QCOMPARE(testdocs::readFile(dir.filePath("txt/c.txt")), QByteArray("c.docx\n"));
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
    QCOMPARE(QDir(dir.filePath("txt"))
                 .entryList(QDir::Files | QDir::Hidden)
                 .filter(QRegularExpression("^(?!\\.vellumark-manifest$)")),
             QStringList({"slow1.txt", "slow2.txt", "slow3.txt", "slow4.txt"}));
}

void TestPipeline::longPdfInRangesIsByteIdentical()
{
    QTemporaryDir dir;
    QStringList pages;
    for (int i = 1; i <= 60; ++i)
        pages << QString("Page %1 of the book\nwith a second line").arg(i);
    const QString book = dir.filePath("book.pdf");
    QVERIFY(testdocs::writePdf(book, pages));
    const std::optional<QString> inProcess = convert_pdf_to_txt(book);
    QVERIFY(inProcess);

    QByteArray first;
    for (int jobs : {1, 3}) {
        ConversionOptions options;
        options.jobs = jobs;
        options.splitPages = 7;
        const Run run = convert({book}, options);
        QCOMPARE(run.results.size(), 1);
        QVERIFY2(run.results.at(0).created(), qPrintable(run.results.at(0).reason));
        QCOMPARE(run.results.at(0).pages, 60);
        const QByteArray text = testdocs::readFile(dir.filePath("txt/book.txt"));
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

QTEST_MAIN(TestPipeline)
#include "tst_pipeline.moc"
