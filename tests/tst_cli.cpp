// vellumark-convert: its output lines, failure reasons and exit codes.
#include "testdocs.h"

#include <QtTest>

class TestCli : public QObject
{
    Q_OBJECT
private slots:
    void usageErrors_data();
    void usageErrors();
    void version();
    void mixedSet();
    void allCreated();

private:
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Run convert(const QStringList &args, const QString &workDir = QString());
};

TestCli::Run TestCli::convert(const QStringList &args, const QString &workDir)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(VELLUMARK_CONVERT), args);
    Run r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no files") << QStringList();
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "a.pdf"};
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, args);
    const Run r = convert(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith("vellumark-convert: "), qPrintable(r.err));
    QVERIFY(r.err.contains("--help"));
}

void TestCli::version()
{
    const Run r = convert({"--version"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QString("vellumark-convert " VELLUMARK_VERSION "\n"));
}

void TestCli::mixedSet()
{
    QTemporaryDir dir;
    QVERIFY(testdocs::writePdf(dir.filePath("a.pdf"), {"Alpha page"}));
    QVERIFY(testdocs::writeDocx(dir.filePath("-b.docx"), testdocs::paragraphs({"Beta"})));
    QVERIFY(testdocs::writeFile(dir.filePath("c.pdf"), "not a pdf at all"));
    QVERIFY(testdocs::writeFile(dir.filePath("d.txt"), "plain"));

    // "--" lets a file name start with a dash.
    const Run r = convert({"--", "a.pdf", "-b.docx", "c.pdf", "d.txt"}, dir.path());
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QString("a.pdf\ta.txt\tCreated\n"
                            "-b.docx\t-b.txt\tCreated\n"
                            "c.pdf\t-\tFailed\n"
                            "d.txt\t-\tFailed\n"));
    const QStringList errors = r.err.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.at(0).startsWith("vellumark-convert: c.pdf: "), qPrintable(errors.at(0)));
    QVERIFY2(errors.at(1).startsWith("vellumark-convert: d.txt: "), qPrintable(errors.at(1)));
    QVERIFY(testdocs::readFile(dir.filePath("txt/a.txt")).contains("Alpha page"));
    QCOMPARE(testdocs::readFile(dir.filePath("txt/-b.txt")), QByteArray("Beta\n"));
}

void TestCli::allCreated()
{
    QTemporaryDir dir;
    QVERIFY(testdocs::writeDocx(dir.filePath("one.docx"), testdocs::paragraphs({"1"})));
    QVERIFY(testdocs::writeDocx(dir.filePath("two.DOCX"), testdocs::paragraphs({"2"})));
    const Run r = convert({dir.filePath("one.docx"), dir.filePath("two.DOCX")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QString("one.docx\tone.txt\tCreated\ntwo.DOCX\ttwo.txt\tCreated\n"));
    QVERIFY(r.err.isEmpty());
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
