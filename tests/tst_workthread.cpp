// The conversion worker: notifications per path, output placement, failures, Stop and abort.
#include "fileio.h"
#include "testdocs.h"
#include "testrun.h"
#include "workthread.h"

#include <QtTest>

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
    void outputPlacement_data();
    void outputPlacement();
    void savedTextIsUtf8WithOneLineFeed();
    void regularFileNamedTxtFails();
    void failedWriteKeepsEarlierOutput();
    void nonDocumentsFail();
    void mixedRunReportsEachPathInOrder();
    void stopEndsAfterTheFileInHand();
    void stopBeforeTheRunBeginsHolds();
    void abortIsNeverLost();
    void samePathsShareOneOutput();
};

void TestWorkThread::outputPlacement_data()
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

void TestWorkThread::outputPlacement()
{
    QFETCH(QString, name);
    QFETCH(QString, output);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(name);
    const QString written = WorkThread::save_text_to_file(source, QStringLiteral("x"));
    QCOMPARE(written, dir.filePath(QStringLiteral("txt/") + output));
    QVERIFY(QFileInfo(written).isFile());
    QCOMPARE(resultRow(source, written, true), QStringList({name, output, "Created"}));
    QCOMPARE(resultRow(source, QString(), false), QStringList({name, "-", "Failed"}));
}

void TestWorkThread::savedTextIsUtf8WithOneLineFeed()
{
    QTemporaryDir dir;
    // A carriage return inside the text is written as it is; a large text crosses the
    // writer's slices, with a surrogate pair placed on a slice boundary.
    QString big(1 << 20, QLatin1Char('a'));
    big[(1 << 20) - 1] = QChar(0xD83D);
    big += QChar(0xDE00);
    big += QStringLiteral("\r\nÄ€");
    const QString written = WorkThread::save_text_to_file(dir.filePath("big.pdf"), big);
    QVERIFY(!written.isEmpty());
    const QByteArray bytes = testdocs::readFile(written);
    QCOMPARE(bytes, big.toUtf8() + '\n');
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));

    QCOMPARE(testdocs::readFile(WorkThread::save_text_to_file(dir.filePath("e.docx"), QString())),
             QByteArray("\n"));
}

void TestWorkThread::regularFileNamedTxtFails()
{
    QTemporaryDir dir;
    QVERIFY(testdocs::writeFile(dir.filePath("txt"), "not a folder"));
    QString reason;
    QVERIFY(WorkThread::save_text_to_file(dir.filePath("a.pdf"), "x", &reason).isEmpty());
    QVERIFY2(reason.contains("txt"), qPrintable(reason));
    QCOMPARE(testdocs::readFile(dir.filePath("txt")), QByteArray("not a folder"));
}

void TestWorkThread::failedWriteKeepsEarlierOutput()
{
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders; run as another user to check this");
    QTemporaryDir dir;
    const QString first = WorkThread::save_text_to_file(dir.filePath("a.pdf"), "earlier");
    QVERIFY(!first.isEmpty());
    QFile::setPermissions(dir.filePath("txt"), QFile::ReadOwner | QFile::ExeOwner);
    QString reason;
    QVERIFY(WorkThread::save_text_to_file(dir.filePath("a.pdf"), "later", &reason).isEmpty());
    QFile::setPermissions(dir.filePath("txt"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(testdocs::readFile(first), QByteArray("earlier\n"));
    QCOMPARE(QDir(dir.filePath("txt")).entryList(QDir::Files), QStringList{"a.txt"});
}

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

void TestWorkThread::samePathsShareOneOutput()
{
    // a.pdf and a.docx both map to txt/a.txt: the first in the list keeps that name, the
    // later one keeps its extension in its own, whatever finishes first.
    QTemporaryDir dir;
    QVERIFY(testdocs::writePdf(dir.filePath("a.pdf"), {"from the pdf"}));
    QVERIFY(testdocs::writeDocx(dir.filePath("a.docx"), testdocs::paragraphs({"from the docx"})));
    ConversionOptions options;
    options.jobs = 4;
    for (int round = 0; round < 2; ++round) {
        const testrun::Run run =
            testrun::runConversion({dir.filePath("a.pdf"), dir.filePath("a.docx")}, options);
        QCOMPARE(testrun::rows(run), QList<QStringList>({{"a.pdf", "a.txt", "Created"},
                                                         {"a.docx", "a.docx.txt", "Created"}}));
        QVERIFY(testdocs::readFile(dir.filePath("txt/a.txt")).contains("from the pdf"));
        QCOMPARE(testdocs::readFile(dir.filePath("txt/a.docx.txt")), QByteArray("from the docx\n"));
    }
}

QTEST_MAIN(TestWorkThread)
#include "tst_workthread.moc"
