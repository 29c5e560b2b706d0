// The conversion worker: notifications per path, output placement, failures, Stop.
#include "helper_FileIO.h"
#include "testdocs.h"
#include "workthread.h"

#include <QtTest>

#include <unistd.h>

class TestWorkThread : public QObject
{
    Q_OBJECT
private slots:
    void outputPlacement_data();
    void outputPlacement();
    void savedTextIsUtf8WithOneLineFeed();
    void regularFileNamedTxtFails();
    void failedWriteKeepsEarlierOutput();
    void otherExtensionsFail();
};

void TestWorkThread::outputPlacement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("output");
    QTest::newRow("upper-case extension") << "Scan.PDF" << "Scan.txt";
    QTest::newRow("dots in the stem") << "Minutes.2021.PDF" << "Minutes.2021.txt";
    QTest::newRow("double extension") << "x.tar.PDF" << "x.tar.txt";
    QTest::newRow("docx") << "a.docx" << "a.txt";
    QTest::newRow("spaces and non-Latin letters") << "Отчёт 2 «x».pdf" << "Отчёт 2 «x».txt";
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

void TestWorkThread::otherExtensionsFail()
{
    QTemporaryDir dir;
    const QStringList paths = {dir.filePath("notes.txt"), dir.filePath(".pdf"),
                               dir.filePath("missing.doc"), dir.path()};
    for (const QString &p : paths.mid(0, 2))
        QVERIFY(testdocs::writeFile(p, "text"));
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

QTEST_MAIN(TestWorkThread)
#include "tst_workthread.moc"
