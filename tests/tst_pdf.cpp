// PDF text extraction: reading order, page breaks, ligatures, encryption and
// permissions, damaged input, and the worker's handling of PDF files.
#include "fileio.h"
#include "pdftotext.h"
#include "testdocs.h"
#include "workthread.h"

#include <QtTest>

#include <poppler-document.h>
#include <poppler-page.h>

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

namespace {

// Two columns of lines on one A4 page, the left half and the right half.
bool writeColumns(const QString &path, const QStringList &left, const QStringList &right)
{
    return testdocs::drawPdf(path, 11, [&](QPdfWriter &, QPainter &painter) {
        for (int i = 0; i < left.size(); ++i)
            painter.drawText(60, 80 + 16 * i, left.at(i));
        for (int i = 0; i < right.size(); ++i)
            painter.drawText(320, 80 + 16 * i, right.at(i));
    });
}

// Runs an installed tool; false when it is missing or fails.
bool runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    return true;
}

// The one change the extractor makes to Poppler's text, applied to pdftotext's.
QString withoutLigatures(QString text)
{
    const char *letters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    for (int i = 0; i < 7; ++i)
        text.replace(QChar(0xFB00 + i), QLatin1String(letters[i]));
    return text;
}

// zlib data, as a PDF's Flate filter holds it.
QByteArray zlibData(const QByteArray &data)
{
    return qCompress(data).mid(4);
}

// A PDF of three pages in Helvetica. Each page names its number and then draws the same
// form, whose stream holds formData with the filter entries given (its text, after
// some thousands of operators that draw nothing, is "form line 1" to "form line 40").
QByteArray pdfWithForm(const QByteArray &filterEntries, const QByteArray &formData)
{
    const int pages = 3;
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(5 + 2 * i) + " 0 R ";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        testdocs::pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                            "/Resources << /Font << /F1 3 0 R >> >> " +
                                filterEntries,
                            formData),
    };
    for (int i = 0; i < pages; ++i) {
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                   "<< /F1 3 0 R >> /XObject << /X1 4 0 R >> >> /Contents " +
                       QByteArray::number(6 + 2 * i) + " 0 R >>";
        objects << testdocs::pdfStream("/Filter /FlateDecode",
                                       zlibData("BT /F1 14 Tf 72 760 Td (Page " +
                                                QByteArray::number(i + 1) + ") Tj ET /X1 Do"));
    }
    return testdocs::pdfOfObjects(objects);
}

// Three pages that each draw form 1, which draws form 2 halfway through its content, and
// so on to form depth: every form is being read, page after page, while the ones it
// holds are read. Each form's content is about 24 KB inflated.
QByteArray pdfOfNestedForms(int depth)
{
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (int i = 0; i < 3; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject "
                   "<< /X1 8 0 R >> >> /Contents 7 0 R >>";
    objects << testdocs::pdfStream("/Filter /FlateDecode", zlibData("/X1 Do"));
    const QByteArray padding = QByteArray("q Q\n").repeated(3000);
    for (int form = 1; form <= depth; ++form) {
        const QByteArray next = QByteArray::number(form + 1);
        QByteArray content = padding + "BT /F1 9 Tf 72 " + QByteArray::number(780 - 12 * form) +
                             " Td (form " + QByteArray::number(form) + ") Tj ET\n";
        QByteArray resources = "/Font << /F1 3 0 R >>";
        if (form < depth) {
            content += "/X" + next + " Do\n";
            resources += " /XObject << /X" + next + " " + QByteArray::number(8 + form) + " 0 R >>";
        }
        objects << testdocs::pdfStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                       "/Resources << " +
                                           resources + " >> /Filter /FlateDecode",
                                       zlibData(content + padding));
    }
    return testdocs::pdfOfObjects(objects);
}

QByteArray formContent()
{
    QByteArray content = QByteArray("q Q\n").repeated(6000) + "BT /F1 10 Tf 72 700 Td 14 TL\n";
    for (int i = 1; i <= 40; ++i)
        content += "(form line " + QByteArray::number(i) + ") Tj T*\n";
    return content + "ET\n";
}

// The text of every page as Poppler's C++ binding gives it, streams decoded by Poppler.
QString popplerText(const QByteArray &pdf)
{
    const std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdf.constData(), pdf.size()));
    if (!doc)
        return QString();
    QString text;
    for (int i = 0; i < doc->pages(); ++i) {
        const std::unique_ptr<poppler::page> page(doc->create_page(i));
        const poppler::byte_array bytes =
            page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        text += QString::fromUtf8(bytes.data(), int(bytes.size()));
    }
    return text;
}

} // namespace

class TestPdf : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pagesInOrderWithFormFeeds();
    void columnsReadOneAfterAnother();
    void ligaturesBecomeLetters();
    void encryption_data();
    void encryption();
    void badBytesFail_data();
    void badBytesFail();
    void unreadablePathsFail();
    void repairableDamageIsRead_data();
    void repairableDamageIsRead();
    void flateDataReadAsPopplerReadsIt_data();
    void flateDataReadAsPopplerReadsIt();
    void nestedFormsShareOneStreamBound();
    void diagnosticsStayOffTheTerminal();
    void throughTheWorker();

private:
    QTemporaryDir m_dir;
    QString m_twoPages; // "Page one" / "Page two", each of two lines
    QByteArray m_twoPagesBytes;
};

void TestPdf::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_twoPages = m_dir.filePath("two-pages.pdf");
    QVERIFY(testdocs::writePdf(m_twoPages, {"Page one\nfirst text", "Page two\nsecond text"}));
    m_twoPagesBytes = testdocs::readFile(m_twoPages);
    // Without the font QPdfWriter writes pages with no extractable text at all.
    const std::optional<QString> text = convert_pdf_to_txt(m_twoPages);
    QVERIFY(text);
    if (!text->contains("Page one"))
        QFAIL("the PDF writer drew no text: is fonts-dejavu-core installed?");
}

void TestPdf::pagesInOrderWithFormFeeds()
{
    QString reason;
    const std::optional<QString> text = convert_pdf_to_txt(m_twoPages, &reason);
    QVERIFY2(text, qPrintable(reason));
    QVERIFY2(text->endsWith('\f'), qPrintable(*text));
    const QStringList pages = text->split('\f');
    QCOMPARE(pages.size(), 3);
    QCOMPARE(pages.at(0).trimmed(), QString("Page one\nfirst text"));
    QCOMPARE(pages.at(1).trimmed(), QString("Page two\nsecond text"));
    QCOMPARE(pages.at(2), QString());

    // The same bytes from memory give the same text.
    const std::optional<QString> fromMemory = convert_pdf_data_to_txt(m_twoPagesBytes);
    QVERIFY(fromMemory);
    QCOMPARE(*fromMemory, *text);
}

void TestPdf::columnsReadOneAfterAnother()
{
    const QStringList left = {"Left column opens", "with a second line", "and a third one",
                              "then a fourth", "and closes here"};
    const QStringList right = {"Right column starts", "beside the left one", "on the same rows",
                               "with its own words", "and ends"};
    const QString path = m_dir.filePath("columns.pdf");
    QVERIFY(writeColumns(path, left, right));
    const std::optional<QString> text = convert_pdf_to_txt(path);
    QVERIFY(text);
    // Each column is one block: its lines in order, a blank line after it.
    QVERIFY2(text->startsWith(left.join('\n') + "\n\n" + right.join('\n') + "\n\n"),
             qPrintable(*text));

    // Byte for byte what pdftotext's default mode prints, page breaks included.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    for (const QString &pdf : {path, m_twoPages}) {
        QByteArray reference;
        QVERIFY(runTool("pdftotext", {"-enc", "UTF-8", pdf, "-"}, &reference));
        QCOMPARE(convert_pdf_to_txt(pdf).value_or(QString()),
                 withoutLigatures(QString::fromUtf8(reference)));
    }
}

void TestPdf::ligaturesBecomeLetters()
{
    // U+FB00..U+FB06, then letters that look like ligatures but are not in that range
    // and stay as they are.
    const QString drawn = QString::fromUtf8("\uFB01nd \uFB02ow \uFB00 \uFB03 \uFB04 \uFB05 \uFB06 "
                                            "\u00E6 \u0133 \u0153");
    const QString path = m_dir.filePath("ligatures.pdf");
    QVERIFY(testdocs::writePdf(path, {drawn}));
    const std::optional<QString> text = convert_pdf_to_txt(path);
    QVERIFY(text);
    QCOMPARE(text->trimmed(), QString::fromUtf8("find flow ff ffi ffl st st \u00E6 \u0133 \u0153"));
}

void TestPdf::encryption_data()
{
    QTest::addColumn<QStringList>("qpdfArgs");
    QTest::addColumn<QString>("failure"); // empty: the text comes out

    QTest::newRow("AES-256, empty user password")
        << QStringList{"--encrypt", "", "owner", "256", "--"} << QString();
    QTest::newRow("AES-256, copying forbidden")
        << QStringList{"--encrypt", "", "owner", "256", "--extract=n", "--"} << "forbids copying";
    QTest::newRow("RC4 128-bit, copying forbidden")
        << QStringList{"--allow-weak-crypto", "--encrypt", "", "owner", "128", "--extract=n", "--"}
        << "forbids copying";
    QTest::newRow("RC4 40-bit, copying forbidden")
        << QStringList{"--allow-weak-crypto", "--encrypt", "", "owner", "40", "--extract=n", "--"}
        << "forbids copying";
    QTest::newRow("AES-256, user password")
        << QStringList{"--encrypt", "secret", "owner", "256", "--"} << "needs a password";
    QTest::newRow("RC4 128-bit, user password")
        << QStringList{"--allow-weak-crypto", "--encrypt", "secret", "owner", "128", "--"}
        << "needs a password";
}

void TestPdf::encryption()
{
    QFETCH(QStringList, qpdfArgs);
    QFETCH(QString, failure);
    if (QStandardPaths::findExecutable("qpdf").isEmpty())
        QSKIP("qpdf is not installed");
    const QString encrypted =
        m_dir.filePath(QString("encrypted-%1.pdf").arg(QTest::currentDataTag()));
    QVERIFY(runTool("qpdf", qpdfArgs + QStringList{m_twoPages, encrypted}));
    QVERIFY(QFileInfo(encrypted).size() > 0);

    QString reason;
    const std::optional<QString> text = convert_pdf_to_txt(encrypted, &reason);
    if (failure.isEmpty()) {
        QVERIFY2(text, qPrintable(reason));
        QCOMPARE(*text, convert_pdf_to_txt(m_twoPages).value_or(QString()));
    } else {
        QVERIFY(!text);
        QVERIFY2(reason.contains(failure), qPrintable(reason));
    }
}

void TestPdf::badBytesFail_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray random = testdocs::randomBytes(4096, 20240601);
    // With the xref broken and the catalog's object gone, there is nothing to rebuild.
    const QByteArray catalogLost =
        testdocs::breakXref(m_twoPagesBytes).replace("2 0 obj", "2 0 xxx");
    QVERIFY(catalogLost.contains("2 0 xxx"));

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut in half") << m_twoPagesBytes.left(m_twoPagesBytes.size() / 2);
    QTest::newRow("header only") << QByteArray("%PDF-1.4\n");
    QTest::newRow("random bytes") << random;
    QTest::newRow("random bytes after a PDF header") << QByteArray("%PDF-1.7\n") + random;
    QTest::newRow("a text file") << QByteArray("Just some notes,\nnot a PDF at all.\n");
    QTest::newRow("broken xref, catalog lost") << catalogLost;
}

void TestPdf::badBytesFail()
{
    QFETCH(QByteArray, bytes);
    QString reason;
    QVERIFY(!convert_pdf_data_to_txt(bytes, &reason));
    QVERIFY(!reason.isEmpty());

    const QString path = m_dir.filePath("bad.pdf");
    QVERIFY(testdocs::writeFile(path, bytes));
    reason.clear();
    QVERIFY(!convert_pdf_to_txt(path, &reason));
    QVERIFY(!reason.isEmpty());
}

void TestPdf::unreadablePathsFail()
{
    QString reason;
    QVERIFY(!convert_pdf_to_txt(m_dir.filePath("missing.pdf"), &reason));
    QVERIFY(!reason.isEmpty());

    QVERIFY(QDir(m_dir.path()).mkdir("folder.pdf"));
    reason.clear();
    QVERIFY(!convert_pdf_to_txt(m_dir.filePath("folder.pdf"), &reason));
    QVERIFY(!reason.isEmpty());
}

void TestPdf::repairableDamageIsRead_data()
{
    // Poppler rebuilds what it can, as pdftotext does; such files are not failures.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("pages");

    QByteArray onePage;
    {
        const QString path = m_dir.filePath("one-page.pdf");
        QVERIFY(testdocs::writePdf(path, {"Only page"}));
        onePage = testdocs::readFile(path);
    }
    QVERIFY(onePage.count("/Count 1") == 1);

    QTest::newRow("xref offsets wrong")
        << testdocs::breakXref(m_twoPagesBytes)
        << QStringList{"Page one\nfirst text", "Page two\nsecond text"};
    // Pages two and three cannot be created: they are skipped.
    QTest::newRow("page tree claims pages it lacks")
        << QByteArray(onePage).replace("/Count 1", "/Count 3") << QStringList{"Only page"};
}

void TestPdf::repairableDamageIsRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, pages);
    QString reason;
    const std::optional<QString> text = convert_pdf_data_to_txt(bytes, &reason);
    QVERIFY2(text, qPrintable(reason));
    QStringList got = text->split('\f');
    QCOMPARE(got.takeLast(), QString());
    for (QString &page : got)
        page = page.trimmed();
    QCOMPARE(got, pages);
}

void TestPdf::flateDataReadAsPopplerReadsIt_data()
{
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("formRead"); // the whole form's text is on every page, or none
    const QByteArray z = zlibData(formContent());
    QByteArray badChecksum = z;
    badChecksum[badChecksum.size() - 1] = char(badChecksum.at(badChecksum.size() - 1) ^ 0x5a);
    // A header that names a 64 KiB window: Poppler ignores the window size.
    QByteArray wideWindow = z;
    wideWindow[0] = char(0x88);
    wideWindow[1] = char(31 - (0x88 * 256) % 31);
    QByteArray badHeader = z;
    badHeader[0] = char(0x07);
    // Damage that zlib stops at: a first block whose one match copies three bytes from
    // before the data's start, then an empty stored block that ends on a byte, then the
    // form. Poppler's decoder copies zeros (blanks in a page) and reads on.
    const QByteArray backPastStart = z.left(2) + QByteArray::fromHex("020200000000ffff") + z.mid(2);
    const QByteArray flate = "/Filter /FlateDecode";
    QTest::newRow("Flate") << flate << z << true;
    QTest::newRow("an array of one filter") << QByteArray("/Filter [/FlateDecode]") << z << true;
    QTest::newRow("abbreviated names") << QByteArray("/F /Fl /DP << /Predictor 1 >>") << z << true;
    QTest::newRow("predictor 1") << flate + " /DecodeParms << /Predictor 1 >>" << z << true;
    QTest::newRow("a predictor, left to Poppler")
        << flate + " /DecodeParms << /Predictor 2 /Columns 1 >>" << z << true;
    QTest::newRow("a wrong checksum") << flate << badChecksum << true;
    QTest::newRow("bytes after the end") << flate << z + "trailing bytes" << true;
    QTest::newRow("a wider window") << flate << wideWindow << true;
    QTest::newRow("a reference before the start") << flate << backPastStart << true;
    // Inflated, the data is the form in hexadecimal, which draws nothing; only a hex
    // filter that Poppler does not apply would show the form.
    const QByteArray hex = zlibData(formContent().toHex() + ">");
    QTest::newRow("/F beside /Filter") << flate + " /F /AHx" << hex << false;
    QTest::newRow("/Filter twice, the last one read")
        << QByteArray("/Filter /AHx /Filter /FlateDecode") << hex << false;
    QTest::newRow("cut short") << flate << z.left(z.size() * 3 / 4) << false;
    QTest::newRow("a bad header") << flate << badHeader << false;
    QTest::newRow("no data") << flate << QByteArray() << false;
}

// Flate data is inflated by zlib rather than by Poppler, and a stream read again is read
// from what was kept: the text must be the one Poppler's own decoder gives, damage
// included.
void TestPdf::flateDataReadAsPopplerReadsIt()
{
    QFETCH(QByteArray, filter);
    QFETCH(QByteArray, data);
    QFETCH(bool, formRead);
    const QByteArray pdf = pdfWithForm(filter, data);
    const QString expected = popplerText(pdf);
    QVERIFY(expected.contains("Page 3"));
    QCOMPARE(expected.count("form line 40"), formRead ? 3 : 0);
    QCOMPARE(convert_pdf_data_to_txt(pdf).value_or("(failed)"), expected);
}

// Forms drawn inside forms are all recorded at once, to be read again from memory: what
// the document's streams hold, kept and being recorded, stays under one bound however
// deep they nest, and the text is still Poppler's.
void TestPdf::nestedFormsShareOneStreamBound()
{
    const QByteArray pdf = pdfOfNestedForms(20);
    const QString expected = popplerText(pdf);
    QCOMPARE(expected.count("form 20"), 3);
    const size_t limit = 128 << 10;
    PdfPages pages(pdf, limit);
    QString text;
    QString reason;
    QVERIFY2(pages.read(
                 PdfExtractOptions(), [&](const QString &page) { text += page; }, &reason),
             qPrintable(reason));
    QCOMPARE(text, expected);
    // The bound is used, not left idle.
    QVERIFY2(pages.streamMemoryPeak() > limit / 2,
             qPrintable(QString::number(pages.streamMemoryPeak())));
    QVERIFY2(pages.streamMemoryPeak() <= limit,
             qPrintable(QString::number(pages.streamMemoryPeak())));
}

void TestPdf::diagnosticsStayOffTheTerminal()
{
    const QByteArray damaged = testdocs::breakXref(m_twoPagesBytes);
    const QString logPath = m_dir.filePath("stderr.log");
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    QVERIFY(saved >= 0);
    FILE *log = std::fopen(QFile::encodeName(logPath).constData(), "w");
    QVERIFY(log);
    dup2(fileno(log), STDERR_FILENO);
    // Poppler complains about each of these when nobody silences it.
    const bool read = bool(convert_pdf_data_to_txt(damaged));
    const bool readTruncated = bool(convert_pdf_data_to_txt(m_twoPagesBytes.left(3000)));
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(log);
    QVERIFY(read);
    QVERIFY(!readTruncated);
    QCOMPARE(testdocs::readFile(logPath), QByteArray());
}

void TestPdf::throughTheWorker()
{
    QTemporaryDir goodDir;
    QTemporaryDir badDir;
    const QString good = goodDir.filePath(QString::fromUtf8("Größe – 表 2.PDF"));
    const QString bad = badDir.filePath("broken.pdf");
    QVERIFY(QFile::copy(m_twoPages, good));
    QVERIFY(testdocs::writeFile(bad, m_twoPagesBytes.left(m_twoPagesBytes.size() / 2)));

    WorkThread worker({good, bad});
    QSignalSpy results(&worker, &WorkThread::results);
    worker.start();
    QVERIFY(worker.wait(60000));
    QCOMPARE(results.count(), 2);
    QCOMPARE(resultRow(qvariant_cast<ConversionResult>(results.at(0).at(0))),
             QStringList(
                 {FileIO::lastComponent(good), QString::fromUtf8("Größe – 表 2.txt"), "Created"}));
    QCOMPARE(resultRow(qvariant_cast<ConversionResult>(results.at(1).at(0))),
             QStringList({"broken.pdf", "-", "Failed"}));

    const std::optional<QString> text = convert_pdf_to_txt(m_twoPages);
    QVERIFY(text);
    QCOMPARE(testdocs::readFile(goodDir.filePath(QString::fromUtf8("txt/Größe – 表 2.txt"))),
             text->toUtf8() + '\n');
    QVERIFY(!QFileInfo::exists(badDir.filePath("txt")));
}

QTEST_MAIN(TestPdf)
#include "tst_pdf.moc"
