// The conversion worker: notifications per path, output placement, failures, Stop.
#include "fileio.h"
#include "testdocs.h"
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
    void interruptionIsNeverLost();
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
    QCOMPARE(WorkThread::resultRow(source, written, true), QStringList({name, output, "Created"}));
    QCOMPARE(WorkThread::resultRow(source, QString(), false), QStringList({name, "-", "Failed"}));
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
    WorkThread worker(paths);
    QSignalSpy processed(&worker, &WorkThread::processed);
    QSignalSpy results(&worker, &WorkThread::results);
    QSignalSpy failed(&worker, &WorkThread::failed);
    worker.start();
    QVERIFY(worker.wait(10000));
    QCOMPARE(processed.count(), paths.size());
    QCOMPARE(failed.count(), paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        QCOMPARE(processed.at(i).at(0).toString(), paths.at(i));
        QCOMPARE(results.at(i).at(0).toStringList(),
                 QStringList({FileIO::lastComponent(paths.at(i)), "-", "Failed"}));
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
    WorkThread worker(paths);
    // One log across both signals, recorded on the worker's thread in emission order.
    QStringList log;
    connect(
        &worker, &WorkThread::processed, this,
        [&log](const QString &p) { log << "processed " + QFileInfo(p).fileName(); },
        Qt::DirectConnection);
    connect(
        &worker, &WorkThread::results, this,
        [&log](const QStringList &row) { log << row.join('|'); }, Qt::DirectConnection);
    worker.start();
    QVERIFY(worker.wait(30000));
    QCOMPARE(log, QStringList({"processed Scan.PDF", "Scan.PDF|Scan.txt|Created",
                               "processed broken.docx", "broken.docx|-|Failed",
                               "processed Letter.docx", "Letter.docx|Letter.txt|Created"}));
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
    WorkThread worker(paths, oneJob);
    worker.mystop(); // a request before the run begins is overwritten by the run
    // Stop arrives while the third file is in hand: it is still finished and reported.
    connect(
        &worker, &WorkThread::processed, this,
        [&](const QString &p) {
            if (p == paths.at(2))
                worker.mystop();
        },
        Qt::DirectConnection);
    QSignalSpy results(&worker, &WorkThread::results);
    worker.start();
    QVERIFY(worker.wait(30000));
    QCOMPARE(results.count(), 3);
    QCOMPARE(results.at(2).at(0).toStringList(), QStringList({"f3.docx", "f3.txt", "Created"}));
    QCOMPARE(QDir(dir.filePath("txt")).entryList(QDir::Files),
             QStringList({"f1.txt", "f2.txt", "f3.txt"}));
}

void TestWorkThread::interruptionIsNeverLost()
{
    // Unlike mystop, an interruption requested right after start holds even if the run
    // has not begun yet: at most the file already in hand is converted.
    QTemporaryDir dir;
    const QStringList paths = fiveDocuments(dir);
    QCOMPARE(paths.size(), 5);
    WorkThread worker(paths);
    QSignalSpy results(&worker, &WorkThread::results);
    worker.start();
    worker.requestInterruption();
    QVERIFY(worker.wait(30000));
    QVERIFY2(results.count() <= 1, qPrintable(QString::number(results.count())));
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
    for (int run = 0; run < 2; ++run) {
        WorkThread worker({dir.filePath("a.pdf"), dir.filePath("a.docx")}, options);
        QSignalSpy results(&worker, &WorkThread::results);
        worker.start();
        QVERIFY(worker.wait(30000));
        QCOMPARE(results.count(), 2);
        QCOMPARE(results.at(0).at(0).toStringList(), QStringList({"a.pdf", "a.txt", "Created"}));
        QCOMPARE(results.at(1).at(0).toStringList(),
                 QStringList({"a.docx", "a.docx.txt", "Created"}));
        QVERIFY(testdocs::readFile(dir.filePath("txt/a.txt")).contains("from the pdf"));
        QCOMPARE(testdocs::readFile(dir.filePath("txt/a.docx.txt")), QByteArray("from the docx\n"));
    }
}

QTEST_MAIN(TestWorkThread)
#include "tst_workthread.moc"
