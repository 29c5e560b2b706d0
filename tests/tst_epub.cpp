// The EPUB reader on packages zipped in the test: the spine's order, paths relative to the
// package document, what is skipped, and the hostile and broken packages that must fail
// with their reason. Where the expected text was not obvious it follows pandoc's plain-text
// output (every spine document in spine order, linear="no" ones included, chapter titles
// left out) with documents separated by a blank line.
#include "epubtotext.h"
#include "testdocs.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

using testdocs::Entries;

// Each test zips its own package, hands the path or the bytes to the converter and checks the text
// or the reason it gives back. Qt Test calls text() and failures() once per row of the table that
// the slot with the _data suffix fills.
class TestEpub : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void text_data();
    void text();
    void failures_data();
    void failures();
    void damagedEntry();
    void truncatedArchive();
    void bomb();
    void fromFile();
    void sniff();

private:
    // The method is the zip compression method: 8 deflates the entries, 0 stores them as they are.
    // An empty return means the archive could not be written, so callers can tell a failed fixture
    // from a failed conversion.
    QString write(const Entries &entries, int method = 8);

    // Holds the archives of all tests and is deleted with its contents when the test object goes.
    QTemporaryDir m_dir;
    // Raised before each use, so the first archive is book1.epub and no test overwrites the
    // archive of another.
    int m_count = 0;
};

namespace {

// The path goes into the attribute unescaped, so it must hold no quote, ampersand or angle
// bracket.
QByteArray container(const QByteArray &opfPath = "OEBPS/content.opf")
{
    return "<?xml version=\"1.0\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
           "<rootfiles><rootfile full-path=\"" +
           opfPath + "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

// Two values in braces are enough for a chapter, since the media type then keeps its XHTML
// default; the cover image in text_data() gives a third value to replace it.
struct Item
{
    QByteArray id;
    QByteArray href;
    QByteArray type = "application/xhtml+xml";
};

// A package document: the manifest's items, then the spine's itemrefs (an idref each,
// followed by " no" for linear="no").
QByteArray opf(const QList<Item> &items, const QList<QByteArray> &spine)
{
    // The values are pasted in without XML escaping, so ids and hrefs must already be fit for an
    // attribute.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                     "unique-identifier=\"id\"><metadata "
                     "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Book</dc:title>"
                     "<dc:identifier id=\"id\">x</dc:identifier></metadata><manifest>";
    for (const Item &i : items)
        xml += "<item id=\"" + i.id + "\" href=\"" + i.href + "\" media-type=\"" + i.type + "\"/>";
    xml += "</manifest><spine>";
    // References are not checked against the items, which lets a row name an id the manifest
    // lacks, such as "nowhere".
    for (const QByteArray &ref : spine) {
        // "c2 no" splits into "c2" and "no", and any second part adds linear="no"; "c1" gives one
        // part and no attribute. An id can therefore hold no space.
        const QList<QByteArray> parts = ref.split(' ');
        xml += "<itemref idref=\"" + parts[0] + '"' +
               (parts.size() > 1 ? QByteArray(" linear=\"no\"") : QByteArray()) + "/>";
    }
    return xml + "</spine></package>";
}

// The body is inserted as markup, so callers pass tags. The title is never empty by default: a
// reader that let titles through would put "Chapter" into the text and miss the expected result.
QByteArray chapter(const QByteArray &body, const QByteArray &title = "Chapter")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" +
           title + "</title></head><body>" + body + "</body></html>";
}

// The mimetype entry must stay first, because sniff() changes it as entry 0 and drops it with
// mid(1). The package path is used twice, in the container and as the entry's name, so the two
// agree.
Entries book(const QByteArray &opfXml, const Entries &documents,
             const QByteArray &opfPath = "OEBPS/content.opf")
{
    Entries entries = {{QStringLiteral("mimetype"), "application/epub+zip"},
                       {QStringLiteral("META-INF/container.xml"), container(opfPath)},
                       {QString::fromUtf8(opfPath), opfXml}};
    return entries + documents;
}

// Raw deflate data of `prefix`, then `mebibytes` MiB of the letter a, then `suffix`, with
// the inflated size and CRC.
QByteArray deflateRepeated(const QByteArray &prefix, int mebibytes, const QByteArray &suffix,
                           quint64 *size, quint32 *crc)
{
    // Zeroed allocator pointers make zlib use its own allocation functions.
    z_stream z = {};
    // Negative window bits ask for raw deflate data without the zlib header and trailer, which is
    // the form a zip entry holds. On failure the result is empty, and size and CRC are left
    // untouched.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out;
    // One MiB, fed again for each mebibyte wanted, so the whole inflated text is never held in
    // memory.
    QByteArray chunk(1 << 20, 'a');
    char buffer[65536];
    *size = 0;
    *crc = quint32(crc32(0, nullptr, 0));
    // Adds one piece to the stream. Size and CRC are taken from the data before compression and
    // carried on from piece to piece, because a zip entry records both for the inflated content.
    auto feed = [&](const QByteArray &data, int flush) {
        // The cast is needed because zlib declares its input pointer without const; deflate only
        // reads from it.
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        z.avail_in = uInt(data.size());
        *size += quint64(data.size());
        *crc = quint32(
            crc32(*crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        // A completely filled buffer may mean that more output is waiting, so deflate is called
        // again. Room left over shows that this piece has been taken in full.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            // What was written is the buffer size less the room left: with 65000 of 65536 bytes
            // free, 536 are appended.
            out.append(buffer, int(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(prefix, Z_NO_FLUSH);
    for (int i = 0; i < mebibytes; ++i)
        feed(chunk, Z_NO_FLUSH);
    // Only the last piece may finish the stream. The earlier calls can yield no output at all,
    // since deflate holds data back until it has enough.
    feed(suffix, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// The manifest names both files, but a test adds only the entries it needs; a file named here and
// absent from the archive matters only if the spine refers to it.
const QList<Item> twoChapters = {{"c1", "one.xhtml"}, {"c2", "two.xhtml"}};

} // namespace

// Runs before the other tests; when it fails, Qt Test runs none of them, as they all need the
// directory.
void TestEpub::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestEpub::write(const Entries &entries, int method)
{
    const QString path = m_dir.filePath(QStringLiteral("book%1.epub").arg(++m_count));
    if (!testdocs::writeZip(path, entries, method))
        return QString();
    return path;
}

void TestEpub::text_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("expected");

    // The spine c3, c1, c2 gives third, One with first, then second with more. Blocks inside a
    // document are parted by a single line break. The nav document is in the manifest but not in
    // the spine, so "toc" must not appear.
    QTest::newRow("spine order, not manifest order; titles left out; a blank line between")
        << book(opf({{"c1", "one.xhtml"},
                     {"c2", "two.xhtml"},
                     {"c3", "three.xhtml"},
                     {"nav", "nav.xhtml"}},
                    {"c3", "c1", "c2"}),
                {{QStringLiteral("OEBPS/one.xhtml"), chapter("<h1>One</h1><p>first</p>")},
                 {QStringLiteral("OEBPS/two.xhtml"), chapter("<p>second</p><p>more</p>")},
                 {QStringLiteral("OEBPS/three.xhtml"), chapter("<p>third</p>")},
                 {QStringLiteral("OEBPS/nav.xhtml"), chapter("<nav><ol><li>toc</li></ol></nav>")}})
        << "third\n\nOne\nfirst\n\nsecond\nmore";
    QTest::newRow("linear=\"no\" documents stay in their place")
        << book(opf(twoChapters, {"c1", "c2 no"}),
                {{QStringLiteral("OEBPS/one.xhtml"), chapter("<p>body</p>")},
                 {QStringLiteral("OEBPS/two.xhtml"), chapter("<p>aside</p>")}})
        << "body\n\naside";
    // The base folder is OPS. "Text/ch%201.xhtml#start" loses its fragment, has %20 decoded and
    // becomes "OPS/Text/ch 1.xhtml"; "../Misc/./b.html" becomes "Misc/b.html", and
    // "Text/../c.xhtml" becomes "OPS/c.xhtml".
    QTest::newRow("paths relative to the package document, percent-encoded, with fragments")
        << book(opf({{"a", "Text/ch%201.xhtml#start"},
                     {"b", "../Misc/./b.html"},
                     {"c", "Text/../c.xhtml"}},
                    {"a", "b", "c"}),
                {{QStringLiteral("OPS/Text/ch 1.xhtml"), chapter("<p>a</p>")},
                 {QStringLiteral("Misc/b.html"), "<html><body><p>b</p></body></html>"},
                 {QStringLiteral("OPS/c.xhtml"), chapter("<p>c</p>")}},
                "OPS/package.opf")
        << "a\n\nb\n\nc";
    // An entry secret.xhtml really lies at the archive's root, so a reader that cut "../../" down
    // to the root, or took a leading slash as the root, would print "secret". The second c1 adds
    // nothing, "nowhere" has no manifest item, and the document without text leaves no extra blank
    // line.
    QTest::newRow("skipped: missing, outside the archive, absolute, images, repeats, no text")
        << book(opf({{"c1", "one.xhtml"},
                     {"gone", "missing.xhtml"},
                     {"out", "../../secret.xhtml"},
                     {"abs", "/secret.xhtml"},
                     {"web", "http://example.com/x.xhtml"},
                     {"img", "cover.jpg", "image/jpeg"},
                     {"empty", "empty.xhtml"},
                     {"c2", "two.xhtml"}},
                    {"c1", "gone", "out", "abs", "web", "img", "empty", "c1", "nowhere", "c2"}),
                {{QStringLiteral("OEBPS/one.xhtml"), chapter("<p>one</p>")},
                 {QStringLiteral("secret.xhtml"), chapter("<p>secret</p>")},
                 {QStringLiteral("OEBPS/cover.jpg"), "\xFF\xD8\xFF\xE0 not text"},
                 {QStringLiteral("OEBPS/empty.xhtml"), chapter("<img src=\"cover.jpg\"/>")},
                 {QStringLiteral("OEBPS/two.xhtml"), chapter("<p>two</p>")}})
        << "one\n\ntwo";
    // The package lies at the root, so its hrefs need no folder in front, and its elements must be
    // recognised despite the opf: prefix. Table cells are joined by a tab and the list item gets a
    // bullet.
    QTest::newRow("EPUB 2: prefixed package elements, a table of contents outside the spine")
        << Entries{{QStringLiteral("mimetype"), "application/epub+zip"},
                   {QStringLiteral("META-INF/container.xml"), container("content.opf")},
                   {QStringLiteral("content.opf"),
                    "<?xml version=\"1.0\"?><opf:package xmlns:opf=\"http://www.idpf.org/2007/opf\""
                    " version=\"2.0\"><opf:manifest><opf:item id=\"ncx\" href=\"toc.ncx\" "
                    "media-type=\"application/x-dtbncx+xml\"/><opf:item id=\"t\" "
                    "href=\"text.html\" media-type=\"application/xhtml+xml\"/></opf:manifest>"
                    "<opf:spine toc=\"ncx\"><opf:itemref idref=\"t\"/></opf:spine></opf:package>"},
                   {QStringLiteral("toc.ncx"), "<ncx><navMap><text>toc</text></navMap></ncx>"},
                   {QStringLiteral("text.html"),
                    "<html><body><table><tr><td>a</td><td>b</td></tr></table>"
                    "<ul><li>item</li></ul></body></html>"}}
        << QString::fromUtf8(u8"a\tb\n• item");
    // Every five spaces become one "<div>", which makes 50000 elements that are opened and never
    // closed. The text inside them must still come out.
    QTest::newRow("a chapter nested deeper than browsers keep")
        << book(opf(twoChapters, {"c1"}),
                {{QStringLiteral("OEBPS/one.xhtml"),
                  chapter(QByteArray(50000 * 5, ' ').replace("     ", "<div>") + "deep")}})
        << "deep";
}

void TestEpub::text()
{
    QFETCH(Entries, entries);
    QFETCH(QString, expected);
    const QString path = write(entries);
    // Checked apart from the conversion, so that a fixture that could not be written is not taken
    // for a reader error.
    QVERIFY(!path.isEmpty());
    QString reason;
    const std::optional<QByteArray> text = convert_epub_to_utf8(path, &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(QString::fromUtf8(*text), expected);
}

// The reasons are compared in full, so rewording a message in the converter means changing its row
// here.
void TestEpub::failures_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("reason");

    const Entries chapters = {{QStringLiteral("OEBPS/one.xhtml"), chapter("<p>one</p>")}};
    // Expanded, the path would be 800 letters: a is 10, b is ten times a and c is eight times b.
    // The expected reason shows that the DTD itself is refused, before any entity counts.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<container><rootfiles><rootfile full-path=\"&c;\"/></rootfiles></container>";

    // The package document is present and sound, so the absent container is the one cause of the
    // failure.
    QTest::newRow("no container") << Entries{{QStringLiteral("mimetype"), "application/epub+zip"},
                                             {QStringLiteral("OEBPS/content.opf"),
                                              opf(twoChapters, {"c1"})}}
                                  << "not an EPUB: META-INF/container.xml is missing";
    QTest::newRow("container not well-formed")
        << Entries{{QStringLiteral("META-INF/container.xml"), "<container><rootfiles>"}}
        << "malformed XML in META-INF/container.xml at line 1";
    QTest::newRow("container with a DTD and entities")
        << Entries{{QStringLiteral("META-INF/container.xml"), laughs}}
        << "META-INF/container.xml holds a DTD, which is not read";
    // The archive does hold an entry named "../content.opf", so a plain lookup by name would find
    // it. The path has to be refused for leading above the root.
    QTest::newRow("container naming a package outside the archive")
        << book(opf(twoChapters, {"c1"}), chapters, "../content.opf")
        << "META-INF/container.xml names no package document in the archive";
    QTest::newRow("package document missing")
        << Entries{{QStringLiteral("META-INF/container.xml"), container()}}
        << "the package document OEBPS/content.opf is missing";
    QTest::newRow("package document nested deeper than the XML reader follows")
        << book("<?xml version=\"1.0\"?><package>" +
                    QByteArray(100000 * 3, ' ').replace("   ", "<a>") +
                    QByteArray(100000 * 4, ' ').replace("    ", "</a>") + "</package>",
                chapters)
        << "malformed XML in OEBPS/content.opf at line 1";
    // An empty spine has a reason of its own, distinct from a spine whose documents cannot be
    // found, as in the next row.
    QTest::newRow("an empty spine") << book(opf(twoChapters, {}), chapters)
                                    << "the package document OEBPS/content.opf names no "
                                       "document to read";
    // c2 has a manifest item but no entry in the archive, and c3 has not even an item. The one
    // chapter present is not named by the spine, so it does not count.
    QTest::newRow("no document of the spine in the archive")
        << book(opf(twoChapters, {"c2", "c3"}), chapters)
        << "none of the documents the spine names is in the archive";
}

void TestEpub::failures()
{
    QFETCH(Entries, entries);
    QFETCH(QString, reason);
    const QString path = write(entries);
    QVERIFY(!path.isEmpty());
    QString why;
    QVERIFY(!convert_epub_to_utf8(path, &why));
    QCOMPARE(why, reason);
}

void TestEpub::damagedEntry()
{
    // Stored, so that a byte of the text can be changed in place: the CRC gives it away.
    const QString path =
        write(book(opf(twoChapters, {"c1"}),
                   {{QStringLiteral("OEBPS/one.xhtml"), chapter("<p>original text</p>")}}),
              0);
    QByteArray bytes = testdocs::readFile(path);
    // The search succeeds because the entry is stored; in deflated data the word need not appear
    // in readable form.
    const int at = bytes.indexOf("original");
    QVERIFY(at > 0);
    // Swapping one letter for another keeps the length, so every offset and size in the archive
    // stays right and the CRC is the only thing that no longer fits.
    bytes[at] = 'O';
    // The buffer is handed over unopened; opening it is left to the converter.
    QBuffer buffer(&bytes);
    QString reason;
    QVERIFY(!convert_epub_device_to_utf8(&buffer, &reason));
    QCOMPARE(reason, QStringLiteral("OEBPS/one.xhtml is damaged (CRC error)"));
}

void TestEpub::truncatedArchive()
{
    const QString path = write(book(opf(twoChapters, {"c1"}),
                                    {{QStringLiteral("OEBPS/one.xhtml"), chapter("<p>one</p>")}}));
    const QByteArray whole = testdocs::readFile(path);
    // A zip's directory stands at its end, so the first half of a file has lost it. The second
    // sample has only the signature of a local entry, the third not even that, and all three give
    // the same reason.
    for (const QByteArray &bytes : {whole.left(whole.size() / 2), QByteArray("PK\x03\x04junk"),
                                    QByteArray("not a zip at all")}) {
        // QBuffer needs an array it may write to, and the loop variable is const.
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        QString reason;
        QVERIFY(!convert_epub_device_to_utf8(&buffer, &reason));
        QCOMPARE(reason, QStringLiteral("not a zip archive, or the archive is damaged"));
    }
}

void TestEpub::bomb()
{
    // A chapter that inflates to 100 MiB, a thousand times its packed size; its sizes and
    // CRC are true, so only the ratio gives it away.
    quint64 size = 0;
    quint32 crc = 0;
    // The size comes to 104857633 bytes: 100 times 1048576 for the letters, 15 for the opening
    // tags and 18 for the closing ones.
    const QByteArray packed =
        deflateRepeated("<html><body><p>", 100, "</p></body></html>", &size, &crc);
    QVERIFY(!packed.isEmpty());
    const QString path = m_dir.filePath(QStringLiteral("bomb.epub"));
    {
        // Written here and not through write(), because the chapter is already compressed. The
        // inner block destroys the QuaZip object before the converter opens the file.
        QuaZip zip(path);
        QVERIFY(zip.open(QuaZip::mdCreate));
        for (const auto &entry : book(opf(twoChapters, {"c1"}), {})) {
            QuaZipFile file(&zip);
            QVERIFY(file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first)));
            file.write(entry.second);
            file.close();
        }
        QuaZipNewInfo info(QStringLiteral("OEBPS/one.xhtml"));
        // In raw mode QuaZip cannot work out the inflated size or the CRC from what it is given,
        // so both must be supplied.
        info.uncompressedSize = ulong(size);
        QuaZipFile file(&zip);
        // The last argument selects raw mode: the packed bytes go in as they are, while the entry
        // is marked as deflated.
        QVERIFY(file.open(QIODevice::WriteOnly, info, nullptr, crc, Z_DEFLATED, 9, true));
        file.write(packed);
        file.close();
        // Closing writes the zip's directory, so errors are asked for only afterwards.
        zip.close();
        QCOMPARE(zip.getZipError(), 0);
    }
    QString reason;
    QVERIFY(!convert_epub_to_utf8(path, &reason));
    QCOMPARE(reason, QStringLiteral("OEBPS/one.xhtml looks like a decompression bomb"));
}

void TestEpub::fromFile()
{
    const QString path =
        write(book(opf(twoChapters, {"c1"}),
                   {{QStringLiteral("OEBPS/one.xhtml"), chapter("<p>caf\xC3\xA9</p>")}}));
    // Passed in closed: the converter has to open the device itself, and the check below expects
    // it closed again.
    QFile device(path);
    QString reason;
    const std::optional<QByteArray> text = convert_epub_device_to_utf8(&device, &reason);
    QVERIFY2(text, qPrintable(reason));
    // Compared as bytes, so that the two bytes of the accented letter are seen to be UTF-8.
    QCOMPARE(*text, QByteArray("caf\xC3\xA9"));
    QVERIFY(!device.isOpen());
    QVERIFY(!convert_epub_to_utf8(m_dir.filePath(QStringLiteral("missing.epub")), &reason));
    // Only the start is compared, which leaves the rest of the message free to vary.
    QVERIFY2(reason.startsWith(QStringLiteral("cannot open")), qPrintable(reason));
}

void TestEpub::sniff()
{
    const Entries entries =
        book(opf(twoChapters, {"c1"}), {{QStringLiteral("OEBPS/one.xhtml"), chapter("x")}});
    const QByteArray stored = testdocs::readFile(write(entries, 0));
    // A local header takes 30 bytes and the name "mimetype" 8, so without an extra field the 20
    // bytes of content end at 58. A hundred bytes include them; the 40 of the next check stop
    // after two letters.
    QVERIFY(looks_like_epub(stored.left(100)));
    QVERIFY(!looks_like_epub(stored.left(40)));
    // The mimetype entry deflated, or not first: not an EPUB as the format wants it.
    QVERIFY(!looks_like_epub(testdocs::readFile(write(entries, 8)).left(100)));
    // Without the first entry the archive begins with META-INF/container.xml.
    QVERIFY(!looks_like_epub(testdocs::readFile(write(entries.mid(1), 0)).left(100)));
    Entries other = entries;
    // The layout stays that of an EPUB and only the content of the first entry differs, so the
    // sniffer must compare the type itself.
    other[0].second = "application/vnd.oasis.opendocument.text";
    QVERIFY(!looks_like_epub(testdocs::readFile(write(other, 0)).left(100)));
}

// Runs on a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestEpub)
#include "tst_epub.moc"
