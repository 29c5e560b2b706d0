// Hostile and damaged input through the worker: every such file gives exactly one row,
// the right status and a reason, with no crash, no hang, bounded memory, no partial
// output, and any earlier output of the same name left intact.
#include "fileio.h"
#include "testdocs.h"
#include "testrun.h"
#include "workthread.h"

#include <QtTest>

#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <functional>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using testdocs::Entries;
// Makes one input inside the folder and returns its path.
using Maker = std::function<QString(const QDir &)>;

const QByteArray earlierOutput = "earlier output\n";

// A page whose content stream names its filter by reference to a stream that names its
// own the same way, and so on down a chain of 30,000 streams: each link is fetched
// within the one before, deeper than any stack goes unless the nesting is bounded.
QByteArray filterChainPdf()
{
    const int links = 30000;
    const auto filteredBy = [](int object) -> QByteArray {
        return "/Filter " + QByteArray::number(object) + " 0 R";
    };
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 "
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>",
        testdocs::pdfStream(filteredBy(5), "BT /F1 12 Tf 72 700 Td (Chained filters) Tj ET"),
    };
    for (int i = 5; i < 5 + links; ++i)
        objects << testdocs::pdfStream(filteredBy(i + 1), "x");
    objects << "/FlateDecode";
    return testdocs::pdfOfObjects(objects);
}

QByteArray documentPart(const QByteArray &body, const QByteArray &prolog = QByteArray())
{
    return testdocs::wordPart("document", "<w:body>" + body + "</w:body>", prolog);
}

quint32 le32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
           quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}

QByteArray le(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// Moves the end of the central directory into Zip64 records (the classic record then
// holds only 0xFFFF markers), as writers do for archives past 4 GiB or 65,535 entries.
QByteArray withZip64End(const QByteArray &zip)
{
    const int eocd = zip.lastIndexOf("PK\x05\x06");
    if (eocd < 0 || zip.indexOf("PK\x06\x06") >= 0)
        return QByteArray();
    const quint64 entries = quint8(zip[eocd + 10]) | quint8(zip[eocd + 11]) << 8;
    const quint64 cdSize = le32(zip, eocd + 12);
    const quint64 cdOffset = le32(zip, eocd + 16);
    QByteArray record = "PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) +
                        le(entries, 8) + le(entries, 8) + le(cdSize, 8) + le(cdOffset, 8);
    const QByteArray locator = "PK\x06\x07" + le(0, 4) + le(quint64(eocd), 8) + le(1, 4);
    const QByteArray classic = "PK\x05\x06" + le(0, 4) + le(0xFFFF, 2) + le(0xFFFF, 2) +
                               le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(0, 2);
    return zip.left(eocd) + record + locator + classic;
}

bool runQpdf(const QStringList &args)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), args);
    return qpdf.waitForFinished(60000) && qpdf.exitStatus() == QProcess::NormalExit &&
           qpdf.exitCode() == 0;
}

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QStringList txtEntries(const QString &sourcePath)
{
    // Nothing but the texts and the manifest of what they were made from.
    QStringList entries =
        QDir(QFileInfo(sourcePath).path() + "/txt")
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    entries.removeOne(".vellumark-manifest");
    return entries;
}

QString outputPath(const QString &sourcePath)
{
    return QFileInfo(sourcePath).path() + "/txt/" + FileIO::stem(sourcePath) + ".txt";
}

// What one run of the worker over one path reported.
struct Outcome
{
    bool inOrder = false;
    QStringList processed;
    QList<QStringList> rows;
    QStringList reasons;
};

Outcome convert(const QString &path)
{
    Outcome outcome;
    const testrun::Run run = testrun::runConversion(QStringList{path});
    outcome.inOrder = run.inOrder;
    outcome.processed = run.processed;
    outcome.rows = testrun::rows(run);
    for (const ConversionResult &r : run.results) {
        if (!r.reason.isEmpty())
            outcome.reasons << r.reason;
    }
    return outcome;
}

} // namespace

Q_DECLARE_METATYPE(Maker)

class TestHostile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void hostileInput_data();
    void hostileInput();
    void unwritableTxtFolder();
    void writeFailingPartWay();

private:
    // Runs the worker over the input after writing an earlier output of the same name
    // (unless txt is not a folder); checks the one row, the reason and what is left.
    void convertAndCheck(const QString &input, const QString &status, const QString &expected,
                         const std::function<void()> &beforeRun = {});

    QByteArray m_pdf;  // two pages: "Page one" / "Page two"
    QByteArray m_docx; // "Sound text" / "second paragraph"
};

void TestHostile::initTestCase()
{
    QTemporaryDir dir;
    QVERIFY(testdocs::writePdf(dir.filePath("base.pdf"), {"Page one", "Page two"}));
    QVERIFY(testdocs::writeDocx(dir.filePath("base.docx"),
                                testdocs::paragraphs({"Sound text", "second paragraph"})));
    m_pdf = testdocs::readFile(dir.filePath("base.pdf"));
    m_docx = testdocs::readFile(dir.filePath("base.docx"));
    QVERIFY(!m_pdf.isEmpty() && !m_docx.isEmpty());
    QVERIFY2(!QStandardPaths::findExecutable("qpdf").isEmpty(),
             "qpdf makes the encrypted PDFs: run scripts/install-deps");
}

void TestHostile::convertAndCheck(const QString &input, const QString &status,
                                  const QString &expected, const std::function<void()> &beforeRun)
{
    const QString folder = QFileInfo(input).path();
    const QString txt = folder + "/txt";
    const bool txtIsFile = QFileInfo(txt).isFile();
    const QByteArray txtFileBytes = testdocs::readFile(txt);
    const QString output = outputPath(input);
    if (!txtIsFile) {
        QVERIFY(QDir(folder).mkpath("txt"));
        QVERIFY(testdocs::writeFile(output, earlierOutput));
    }
    if (beforeRun)
        beforeRun();
    if (QTest::currentTestFailed())
        return;

    const long rssBefore = peakRssKb();
    const Outcome outcome = convert(input);
    QVERIFY2(outcome.inOrder, "the notifications came out of order");
    // Memory stays bounded: a bomb of gigabytes is refused by its declared sizes, or
    // stopped after 64 MiB when they lie; reading on to the 1 GiB cap would need
    // several GiB.
    const long grownMb = (peakRssKb() - rssBefore) / 1024;
    QVERIFY2(grownMb < 2048, qPrintable(QString("peak memory grew by %1 MiB").arg(grownMb)));

    QCOMPARE(outcome.processed, QStringList{input});
    QCOMPARE(outcome.rows.size(), 1);
    QCOMPARE(outcome.rows.at(0), resultRow(input, output, status == "Created"));

    if (txtIsFile) {
        QVERIFY(QFileInfo(txt).isFile());
        QCOMPARE(testdocs::readFile(txt), txtFileBytes);
    } else {
        // The one file of that name, no temporary or partial file beside it.
        QCOMPARE(txtEntries(input), QStringList{FileIO::lastComponent(output)});
    }
    if (status == "Failed") {
        QCOMPARE(outcome.reasons.size(), 1);
        QVERIFY2(!outcome.reasons.at(0).trimmed().isEmpty(), "a failure without a reason");
        QVERIFY2(outcome.reasons.at(0).contains(expected, Qt::CaseInsensitive),
                 qPrintable(outcome.reasons.at(0)));
        if (!txtIsFile)
            QCOMPARE(testdocs::readFile(output), earlierOutput);
        qInfo("%s: %s", qPrintable(FileIO::lastComponent(input)),
              qPrintable(outcome.reasons.at(0)));
    } else {
        QVERIFY2(outcome.reasons.isEmpty(), qPrintable(outcome.reasons.value(0)));
        const QString text = QString::fromUtf8(testdocs::readFile(output));
        QVERIFY2(text.contains(expected) && text.endsWith('\n'), qPrintable(text));
    }
}

void TestHostile::hostileInput_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QString>("status");
    // Created: text the output holds; Failed: text the reason holds (may be empty).
    QTest::addColumn<QString>("expected");

    const QByteArray pdf = m_pdf;
    const QByteArray docx = m_docx;
    const auto file = [](const QString &name, const QByteArray &bytes) {
        return Maker([name, bytes](const QDir &dir) {
            return testdocs::writeFile(dir.filePath(name), bytes) ? dir.filePath(name) : QString();
        });
    };
    const auto docxWithMainPart = [](const QString &name, const QByteArray &mainPart) {
        return Maker([name, mainPart](const QDir &dir) {
            const Entries entries =
                testdocs::packageParts() + Entries{{"word/document.xml", mainPart}};
            return testdocs::writeZip(dir.filePath(name), entries) ? dir.filePath(name) : QString();
        });
    };
    const auto encrypted = [pdf](const QStringList &qpdfArgs) {
        return Maker([pdf, qpdfArgs](const QDir &dir) {
            const QString plain = dir.filePath("plain.pdf");
            const QString locked = dir.filePath("locked.pdf");
            const bool made = testdocs::writeFile(plain, pdf) &&
                              runQpdf(qpdfArgs + QStringList{plain, locked}) &&
                              QFile::remove(plain);
            return made ? locked : QString();
        });
    };
    const Maker noMainPart = [](const QDir &dir) {
        const QString path = dir.filePath("no-main.docx");
        return testdocs::writeZip(path, testdocs::packageParts()) ? path : QString();
    };
    const Maker crcFails = [](const QDir &dir) {
        const QString path = dir.filePath("crc.docx");
        const QByteArray mainPart = documentPart(testdocs::paragraphs({"CRC-checked text"}));
        if (!testdocs::writeZip(
                path, testdocs::packageParts() + Entries{{"word/document.xml", mainPart}}, 0))
            return QString();
        QByteArray bytes = testdocs::readFile(path);
        const int at = bytes.indexOf("CRC-checked");
        if (at < 0)
            return QString();
        bytes[at] = 'c'; // one flipped bit in the stored data, as bit rot leaves it
        return testdocs::writeFile(path, bytes) ? path : QString();
    };
    const Maker bomb = [](const QDir &dir) {
        const QString path = dir.filePath("bomb.docx");
        // The main part inflates to 3 GiB from 3 MiB.
        return testdocs::writeBombDocx(path, 3 * 1024) ? path : QString();
    };
    const Maker zip64 = [](const QDir &dir) {
        const QString path = dir.filePath("zip64.docx");
        const QByteArray mainPart = documentPart(testdocs::paragraphs({"Zip64 body"}));
        if (!testdocs::writeZip(
                path, testdocs::packageParts() + Entries{{"word/document.xml", mainPart}}, 0, true))
            return QString();
        const QByteArray bytes = withZip64End(testdocs::readFile(path));
        return !bytes.isEmpty() && testdocs::writeFile(path, bytes) ? path : QString();
    };
    const Maker txtIsAFile = [docx](const QDir &dir) {
        const bool made = testdocs::writeFile(dir.filePath("txt"), "a file, not a folder") &&
                          testdocs::writeFile(dir.filePath("a.docx"), docx);
        return made ? dir.filePath("a.docx") : QString();
    };
    const Maker danglingLink = [](const QDir &dir) {
        const QString path = dir.filePath("link.pdf");
        return QFile::link(dir.filePath("gone.pdf"), path) ? path : QString();
    };
    const QByteArray catalogLost = testdocs::breakXref(pdf).replace("2 0 obj", "2 0 xxx");
    QVERIFY(catalogLost.contains("2 0 xxx"));
    const QByteArray laughs = "<!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                              "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                              "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>";
    const QString odd = QString::fromUtf8("Report \"Q3\" 'final'\nОтчёт 表 é.docx");
    const QString any;

    QTest::newRow("empty .pdf") << file("empty.pdf", QByteArray()) << "Failed" << any;
    QTest::newRow("empty .docx") << file("empty.docx", QByteArray()) << "Failed" << any;
    QTest::newRow("truncated PDF") << file("cut.pdf", pdf.left(pdf.size() / 2)) << "Failed" << any;
    QTest::newRow("truncated DOCX")
        << file("cut.docx", docx.left(docx.size() / 2)) << "Failed" << any;
    QTest::newRow("random bytes as .pdf")
        << file("noise.pdf", testdocs::randomBytes(8192, 7)) << "Failed" << any;
    QTest::newRow("random bytes as .docx")
        << file("noise.docx", testdocs::randomBytes(8192, 8)) << "Failed" << any;
    QTest::newRow("text file named .pdf")
        << file("notes.pdf", "Just notes,\nnot a PDF.\n") << "Failed" << any;
    QTest::newRow("text file named .docx")
        << file("notes.docx", "Just notes,\nnot a DOCX.\n") << "Failed" << any;
    // Poppler rebuilds a broken xref table from the objects, as other PDF readers do.
    QTest::newRow("PDF with broken xref, rebuilt")
        << file("xref.pdf", testdocs::breakXref(pdf)) << "Created"
        << "Page two";
    QTest::newRow("PDF whose filters are named down a chain of 30,000 streams")
        << file("chain.pdf", filterChainPdf()) << "Created"
        << "Chained filters";
    QTest::newRow("PDF with broken xref and no catalog")
        << file("lost.pdf", catalogLost) << "Failed" << any;
    QTest::newRow("PDF needing a password")
        << encrypted({"--encrypt", "secret", "owner", "256", "--"}) << "Failed"
        << "password";
    QTest::newRow("PDF forbidding copying")
        << encrypted({"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--extract=n", "--"})
        << "Failed"
        << "copying";
    QTest::newRow("DOCX without word/document.xml") << noMainPart << "Failed" << any;
    QTest::newRow("DOCX whose entry fails its CRC") << crcFails << "Failed" << any;
    QTest::newRow("DOCX with malformed XML")
        << docxWithMainPart("malformed.docx", documentPart("<w:p><w:r><w:t>x</w:r></w:p>"))
        << "Failed" << any;
    QTest::newRow("DOCX with a DTD and entity expansion")
        << docxWithMainPart("laughs.docx",
                            documentPart("<w:p><w:r><w:t>&e;</w:t></w:r></w:p>", laughs))
        << "Failed" << any;
    QTest::newRow("deflate bomb, 3 GiB from 3 MiB") << bomb << "Failed"
                                                    << "decompression bomb";
    QTest::newRow("Zip64 archive") << zip64 << "Created"
                                   << "Zip64 body";
    QTest::newRow("spaces, quotes, a newline and non-Latin letters in the path")
        << file(odd, docx) << "Created"
        << "Sound text\nsecond paragraph\n";
    QTest::newRow("a file named txt where the folder goes") << txtIsAFile << "Failed"
                                                            << "txt";
    QTest::newRow("dangling link") << danglingLink << "Failed" << any;
}

void TestHostile::hostileInput()
{
    QFETCH(Maker, make);
    QFETCH(QString, status);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = make(QDir(dir.path()));
    QVERIFY2(!input.isEmpty(), "cannot make the input");
    convertAndCheck(input, status, expected);
}

void TestHostile::unwritableTxtFolder()
{
    if (geteuid() == 0) {
        // Root writes into any folder: run this case again as user nobody.
        const passwd *nobody = getpwnam("nobody");
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (!nobody || setpriv.isEmpty())
            QSKIP("running as root, and no user nobody or no setpriv to drop to it");
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(setpriv, {QString("--reuid=%1").arg(nobody->pw_uid),
                              QString("--regid=%1").arg(nobody->pw_gid), "--clear-groups", "--",
                              QCoreApplication::applicationFilePath(), "unwritableTxtFolder"});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray log = child.readAll();
        if (child.exitCode() == 126 || child.exitCode() == 127)
            QSKIP(QByteArray("user nobody cannot run this test program: " + log.trimmed())
                      .constData());
        // A build in a folder only root may enter (a clone in a mktemp folder) keeps user
        // nobody from the document reader and the sanitizer's suppressions: nothing to check.
        if (log.contains("cannot start the document reader") ||
            log.contains("failed to read suppressions"))
            QSKIP("user nobody cannot reach the build's folder");
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 log.constData());
        QVERIFY2(log.contains("PASS   : TestHostile::unwritableTxtFolder()"), log.constData());
        return;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath("a.docx");
    QVERIFY(testdocs::writeFile(input, m_docx));
    const QString txt = dir.filePath("txt");
    convertAndCheck(input, "Failed", "", [&txt] {
        QVERIFY(QFile::setPermissions(txt, QFile::ReadOwner | QFile::ExeOwner));
    });
    QFile::setPermissions(txt, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestHostile::writeFailingPartWay()
{
    // A write that fails once it has begun, as on a full disk; here the file size limit
    // stops it after 4 KiB of a 20 KiB text.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = dir.filePath("long.docx");
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QString(100, 'x');
    QVERIFY(testdocs::writeDocx(input, testdocs::paragraphs(lines)));
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    convertAndCheck(input, "Failed", "", [&saved] {
        rlimit limited = saved;
        limited.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
