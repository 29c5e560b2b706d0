// The registry of document kinds: a document's kind comes from what it holds, whatever
// its name; the name decides only where the content does not.
#include "documentkinds.h"
#include "testdocs.h"
#include "testrun.h"

#include <QtTest>

#include <QImage>

namespace {

// One small document of each kind read, as the bytes a file of that kind holds.
QByteArray sample(const QString &kind, const QTemporaryDir &dir)
{
    // The sample gets a name of its own in the caller's folder, so it stays apart from the file
    // byContent writes there under the name being tested.
    const QString path = dir.filePath("sample-" + kind);
    if (kind == "PDF")
        return testdocs::writePdf(path, {"a page"}) ? testdocs::readFile(path) : QByteArray();
    if (kind == "DOCX")
        return testdocs::writeDocx(path, testdocs::paragraphs({"a paragraph"}))
                   ? testdocs::readFile(path)
                   : QByteArray();
    // The mimetype entry comes first and the last argument 0 stores the entries uncompressed, as
    // the EPUB container format asks, so the type can be read near the start of the file.
    if (kind == "EPUB")
        return testdocs::writeZip(path,
                                  {{"mimetype", "application/epub+zip"},
                                   {"META-INF/container.xml", "<container/>"}},
                                  0)
                   ? testdocs::readFile(path)
                   : QByteArray();
    if (kind == "RTF")
        return "{\\rtf1\\ansi a paragraph\\par}";
    // A byte order mark, two spaces and a comment stand before the doctype: the page counts as
    // HTML only if the search for its first tag gets past them.
    if (kind == "HTML")
        return "\xEF\xBB\xBF  <!-- saved page -->\n<!DOCTYPE html><html><p>a paragraph</p></html>";
    // The 8 signature bytes and 504 zeros make 512 bytes, the size of a compound file's header.
    // There is no document inside, so the signature alone has to decide.
    if (kind == "Legacy Office")
        return QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0');
    if (kind == "OpenDocument")
        return testdocs::writeOdf(path, "text", "<text:p>a paragraph</text:p>")
                   ? testdocs::readFile(path)
                   : QByteArray();
    if (kind == "Flat OpenDocument")
        return testdocs::flatOdf("text", "<text:p>a paragraph</text:p>");
    // Both are Office packages built the same way; the main part's name and content type are what
    // tells a presentation from a workbook here.
    if (kind == "PPTX" || kind == "XLSX") {
        const bool slides = kind == "PPTX";
        const testdocs::Entries entries = testdocs::opcPackage(
            slides ? "ppt/presentation.xml" : "xl/workbook.xml",
            slides ? "application/vnd.openxmlformats-officedocument.presentationml.presentation."
                     "main+xml"
                   : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
            {});
        return testdocs::writeZip(path, entries) ? testdocs::readFile(path) : QByteArray();
    }
    if (kind == "Image") {
        QImage image(8, 8, QImage::Format_Grayscale8);
        image.fill(255);
        return image.save(path + ".png", "PNG") ? testdocs::readFile(path + ".png") : QByteArray();
    }
    // A kind without a sample gives no bytes, which byContent rejects, so a misspelt kind in a row
    // fails instead of passing unnoticed.
    return QByteArray();
}

} // namespace

// Each slot makes its own temporary folder, so the tests share no files and can run in any order.
class TestDocumentKinds : public QObject
{
    Q_OBJECT
private slots:
    void byContent_data();
    void byContent();
    void noKindOrNoFile();
    void aDocxNamedPdfIsConvertedAsDocx();
};

void TestDocumentKinds::byContent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    // The order matters: a kind's index here is also its index in documentkinds::all(), from which
    // the usual extension is taken. Keep the two lists in step, or a row gets another kind's
    // extension. The flat form is left out because it has no registry entry under that name.
    const QStringList kinds = {"PDF",           "DOCX",  "EPUB",         "RTF",  "HTML",
                               "Legacy Office", "Image", "OpenDocument", "PPTX", "XLSX"};
    for (const QString &kind : kinds) {
        QTest::addRow("%s, no extension", qPrintable(kind)) << kind << "document";
        QTest::addRow("%s, the usual name", qPrintable(kind))
            << kind
            << "document" + documentkinds::all().at(kinds.indexOf(kind))->extensions.first();
    }
    // Each under the name of another kind.
    QTest::newRow("a DOCX named .pdf") << "DOCX"
                                       << "report.pdf";
    QTest::newRow("a PDF named .docx") << "PDF"
                                       << "report.docx";
    QTest::newRow("an EPUB named .docx") << "EPUB"
                                         << "book.docx";
    QTest::newRow("an RTF named .doc") << "RTF"
                                       << "letter.doc";
    QTest::newRow("an HTML page named .rtf") << "HTML"
                                             << "page.rtf";
    QTest::newRow("a Word 97 file named .rtf") << "Legacy Office"
                                               << "old.rtf";
    QTest::newRow("a PNG named .jpg") << "Image"
                                      << "scan.jpg";
    QTest::newRow("an ODT named .docx") << "OpenDocument"
                                        << "report.docx";
    QTest::newRow("a DOCX named .odt") << "DOCX"
                                       << "report.odt";
    QTest::newRow("a PDF named .odt") << "PDF"
                                      << "report.odt";
    QTest::newRow("an EPUB named .odt") << "EPUB"
                                        << "book.odt";
    QTest::newRow("a flat ODT, no extension") << "Flat OpenDocument"
                                              << "document";
    QTest::newRow("a flat ODT named .html") << "Flat OpenDocument"
                                            << "page.html";
    QTest::newRow("a PPTX named .docx") << "PPTX"
                                        << "slides.docx";
    QTest::newRow("an XLSX named .pptx") << "XLSX"
                                         << "sheet.pptx";
    QTest::newRow("a DOCX named .xlsx") << "DOCX"
                                        << "letter.xlsx";
    QTest::newRow("a PPTX named .xls") << "PPTX"
                                       << "slides.xls";
}

// The sample's bytes are written again under the row's name, so the probe sees content and name
// together and the content has to win.
void TestDocumentKinds::byContent()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QByteArray bytes = sample(kind, dir);
    QVERIFY(!bytes.isEmpty());
    const QString path = dir.filePath(name);
    QVERIFY(testdocs::writeFile(path, bytes));
    DocumentProbe probe(path);
    const DocumentKind *found = documentkinds::kindOfDocument(probe);
    QVERIFY2(found, qPrintable(kind));
    // The flat form is reported under the same registry entry as the zipped one, so its own sample
    // name is mapped to OpenDocument before comparing.
    QCOMPARE(found->name, kind == "Flat OpenDocument" ? QString("OpenDocument") : kind);
}

void TestDocumentKinds::noKindOrNoFile()
{
    QTemporaryDir dir;
    // Text under a document's name is no document; an empty file neither.
    for (const char *name : {"notes.pdf", "empty.docx", "plain"}) {
        const QString path = dir.filePath(name);
        // The name is wrapped in a QByteArray because == between two char pointers would compare
        // addresses, not letters.
        QVERIFY(testdocs::writeFile(path, QByteArray(name) == "empty.docx" ? "" : "just text\n"));
        DocumentProbe probe(path);
        // These files can be read and still have no kind; the missing file below has no kind
        // either but is not readable. The two cases must stay distinguishable.
        QVERIFY(probe.readable());
        QVERIFY2(!documentkinds::kindOfDocument(probe), name);
    }
    DocumentProbe missing(dir.filePath("gone.pdf"));
    QVERIFY(!missing.readable());
    QVERIFY(!documentkinds::kindOfDocument(missing));

    // The name alone, as the folder scan asks it.
    QVERIFY(documentkinds::kindOfName("/d/SCAN.PDF"));
    QVERIFY(documentkinds::kindOfName("/d/page.XHTML"));
    QVERIFY(documentkinds::kindOfName("/d/sheet.XLSM"));
    QVERIFY(documentkinds::kindOfName("/d/show.ppsx"));
    QVERIFY(!documentkinds::kindOfName("/d/sheet.numbers"));
    QVERIFY(!documentkinds::kindOfName("/d/README"));
}

// Runs the whole conversion on two files with the same wrong extension: one holds a DOCX, the
// other plain text. One failure must not stop the other file from being written.
void TestDocumentKinds::aDocxNamedPdfIsConvertedAsDocx()
{
    QTemporaryDir dir;
    const QString misnamed = dir.filePath("report.pdf");
    const QString text = dir.filePath("notes.pdf");
    QVERIFY(testdocs::writeDocx(misnamed, testdocs::paragraphs({"Read as a DOCX"})));
    QVERIFY(testdocs::writeFile(text, "not a document\n"));
    const testrun::Run run = testrun::runConversion({misnamed, text});
    QCOMPARE(testrun::rows(run), QList<QStringList>({{"report.pdf", "report.txt", "Created"},
                                                     {"notes.pdf", "-", "Failed"}}));
    // The text lands in a txt folder beside the source and ends in a line feed.
    QCOMPARE(testdocs::readFile(dir.filePath("txt/report.txt")), QByteArray("Read as a DOCX\n"));
    // Results keep the order of the input, so index 1 is the plain text file.
    QCOMPARE(run.results.at(1).reason, QString("not a document type Vellumark reads"));
}

QTEST_MAIN(TestDocumentKinds)
#include "tst_documentkinds.moc"
