// The conversion worker: every path reported once, in order, processed before results;
// Stop lets the document in hand finish, abort ends at once, and both hold before the
// run begins.
#include "fileio.h"
#include "outputfiles.h"
#include "testdocs.h"
#include "testrun.h"
#include "workthread.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// f1.docx to f5.docx, each holding its number; fewer when one cannot be written.
QStringList fiveDocuments(const QTemporaryDir &dir)
{
    QStringList paths;
    for (int i = 1; i <= 5; ++i) {
        const QString path = dir.filePath(QString("f%1.docx").arg(i));
        if (!testdocs::writeDocx(path, testdocs::paragraphs({QString::number(i)})))
            break;
        paths << path;
    }
    return paths;
}

} // namespace

class TestWorkThread : public QObject
{
    Q_OBJECT
private slots:
    void nonDocumentsFail();
    void mixedRunReportsEachPathInOrder();
    void stopEndsAfterTheFileInHand();
    void stopBeforeTheRunBeginsHolds();
    void abortIsNeverLost();
};

void TestWorkThread::nonDocumentsFail()
{
    QTemporaryDir dir;
    // A FIFO named like a document would block a reader that opened it.
    const QStringList paths = {dir.filePath("notes.txt"),   dir.filePath(".pdf"),
                               dir.filePath("missing.doc"), dir.path(),
                               dir.filePath("pipe.pdf"),    dir.filePath("folder.docx")};
    for (const QString &p : paths.mid(0, 2))
        QVERIFY(testdocs::writeFile(p, "text"));
    QCOMPARE(mkfifo(QFile::encodeName(paths.at(4)).constData(), 0600), 0);
    QVERIFY(QDir(dir.path()).mkdir("folder.docx"));
    const testrun::Run run = testrun::runConversion(paths);
    QVERIFY(run.inOrder);
    QCOMPARE(run.processed, paths);
    for (int i = 0; i < paths.size(); ++i) {
        QCOMPARE(resultRow(run.results.at(i)),
                 QStringList({FileIO::lastComponent(paths.at(i)), "-", "Failed"}));
        QVERIFY(!run.results.at(i).reason.isEmpty());
    }
    QVERIFY(!QFileInfo::exists(dir.filePath("txt")));
}

void TestWorkThread::mixedRunReportsEachPathInOrder()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("Scan.PDF");
    const QString docx = dir.filePath("Letter.docx");
    const QString broken = dir.filePath("broken.docx");
    QVERIFY(testdocs::writePdf(pdf, {"First page", "Second page"}));
    QVERIFY(testdocs::writeDocx(docx, testdocs::paragraphs({"Dear reader,", "Regards"})));
    QVERIFY(testdocs::writeFile(broken, testdocs::readFile(docx).left(100)));

    const QStringList paths = {pdf, broken, docx};
    const testrun::Run run = testrun::runConversion(paths);
    // processed before results for each path, the paths in list order.
    QVERIFY(run.inOrder);
    QCOMPARE(run.processed, paths);
    QCOMPARE(testrun::rows(run), QList<QStringList>({{"Scan.PDF", "Scan.txt", "Created"},
                                                     {"broken.docx", "-", "Failed"},
                                                     {"Letter.docx", "Letter.txt", "Created"}}));
    QCOMPARE(run.results.at(0).outputPath, dir.filePath("txt/Scan.txt"));
    QVERIFY(run.results.at(1).outputPath.isEmpty());
    QVERIFY(!run.results.at(1).reason.isEmpty());
    const QString pdfText = QString::fromUtf8(testdocs::readFile(dir.filePath("txt/Scan.txt")));
    QVERIFY2(pdfText.indexOf("First page") < pdfText.indexOf("Second page") &&
                 pdfText.contains("First page"),
             qPrintable(pdfText));
    QCOMPARE(testdocs::readFile(dir.filePath("txt/Letter.txt")),
             QByteArray("Dear reader,\nRegards\n"));
    QVERIFY(!QFileInfo::exists(dir.filePath("txt/broken.txt")));
}

void TestWorkThread::stopEndsAfterTheFileInHand()
{
    QTemporaryDir dir;
    const QStringList paths = fiveDocuments(dir);
    QCOMPARE(paths.size(), 5);
    // One document at a time, so the file in hand is exactly one.
    ConversionOptions oneJob;
    oneJob.jobs = 1;
    // Stop arrives as the third file is reported: no further file is started.
    const testrun::Run run =
        testrun::runConversion(paths, oneJob, [&](WorkThread &worker, const ConversionResult &r) {
            if (r.inputPath == paths.at(2))
                worker.mystop();
        });
    QCOMPARE(run.results.size(), 3);
    QCOMPARE(resultRow(run.results.at(2)), QStringList({"f3.docx", "f3.txt", "Created"}));
    QCOMPARE(QDir(dir.filePath("txt")).entryList(QDir::Files),
             QStringList({"f1.txt", "f2.txt", "f3.txt"}));
}

void TestWorkThread::stopBeforeTheRunBeginsHolds()
{
    // A Ctrl-C that comes while the thread is still starting must not be lost.
    QTemporaryDir dir;
    const QStringList paths = fiveDocuments(dir);
    WorkThread worker(paths);
    QSignalSpy results(&worker, &WorkThread::results);
    worker.mystop();
    worker.start();
    QVERIFY(worker.wait(60000));
    QCOMPARE(results.count(), 0);
    QVERIFY(!QFileInfo::exists(dir.filePath("txt")));
}

void TestWorkThread::abortIsNeverLost()
{
    // An abort right after start, or before it, holds even if the run has not begun yet:
    // at most the file already in hand is reported.
    QTemporaryDir dir;
    const QStringList paths = fiveDocuments(dir);
    QCOMPARE(paths.size(), 5);
    for (const bool beforeStart : {false, true}) {
        WorkThread worker(paths);
        QSignalSpy results(&worker, &WorkThread::results);
        if (beforeStart)
            worker.abort();
        worker.start();
        worker.abort();
        QVERIFY(worker.wait(60000));
        QVERIFY2(results.count() <= (beforeStart ? 0 : 1),
                 qPrintable(QString::number(results.count())));
    }
}

QTEST_MAIN(TestWorkThread)
#include "tst_workthread.moc"
