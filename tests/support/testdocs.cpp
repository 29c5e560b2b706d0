/*
 * Builds test documents in memory and on disk: PDFs, zipped OOXML and OpenDocument packages, and
 * damaged or hugely inflating variants of them. String builders make the XML parts or PDF objects,
 * and the package writers pass these as name and content pairs to QuaZip, one entry at a time. The
 * inflating packages take a different path: deflateBomb hands back finished deflate data with its
 * size and CRC, which goes into the archive raw. Nothing is escaped on the way except the texts
 * given to paragraphs, so callers must supply well-formed fragments. Writers report failure by
 * returning false, and the builders that can fail return an empty array.
 */
#include "testdocs.h"

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <zlib.h>

namespace testdocs {

namespace {

// Must stay above kManifest, which is built from it during static initialization; within one
// source file that runs in order of definition.
const QByteArray xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Raw deflate of prefix, then `repeats` blocks of one letter, then suffix. Each block is
// compressed once after a full flush, so it stands alone and can simply be repeated:
// gigabytes of text in a few megabytes. *size and *crc describe the inflated bytes.
QByteArray deflateBomb(const QByteArray &prefix, int repeats, const QByteArray &suffix,
                       quint64 *size, quint32 *crc)
{
    // One block is 1 MiB, so `repeats` is also the number of MiB between prefix and suffix.
    const QByteArray block(1 << 20, 'a');
    z_stream z{};
    // Negative window bits give raw deflate without the zlib header and checksum, which is the
    // form a zip entry stores.
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // Feeds one piece into the shared stream and returns the bytes it yields. The pieces must be
    // packed in the order they will be read, since the state of z carries over from call to call.
    const auto pack = [&z](const QByteArray &in, int flush) {
        QByteArray out;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        char buffer[1 << 16];
        // A completely filled buffer may mean that more output is pending, so the loop ends only
        // when deflate leaves room in it.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, int(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        return out;
    };
    // A full flush ends on a byte boundary and forgets earlier input. The body therefore never
    // refers back into the prefix, nor the tail into the body, and copies of the body can be put
    // between them. Only the tail, packed with Z_FINISH, carries the end-of-stream mark, so it
    // must come last and just once.
    const QByteArray head = pack(prefix, Z_FULL_FLUSH);
    const QByteArray body = pack(block, Z_FULL_FLUSH);
    const QByteArray tail = pack(suffix, Z_FINISH);
    deflateEnd(&z);

    const auto crcOf = [](const QByteArray &b) {
        return crc32(0L, reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size()));
    };
    // crc32_combine derives the checksum of two joined pieces from their separate checksums and
    // the length of the second, so the full text is never held in memory.
    uLong sum = crcOf(prefix);
    const uLong blockCrc = crcOf(block);
    for (int i = 0; i < repeats; ++i)
        sum = crc32_combine(sum, blockCrc, block.size());
    // The size is summed in 64 bits because it soon outgrows an int: 4096 repeats of 1048576 bytes
    // are already 4294967296. With a prefix of 100 bytes, 3 repeats and a suffix of 20, it is 100
    // + 3145728 + 20 = 3145848.
    sum = crc32_combine(sum, crcOf(suffix), suffix.size());
    *crc = quint32(sum);
    *size =
        quint64(prefix.size()) + quint64(repeats) * quint64(block.size()) + quint64(suffix.size());
    QByteArray out = head;
    out.reserve(head.size() + repeats * body.size() + tail.size());
    for (int i = 0; i < repeats; ++i)
        out += body;
    return out + tail;
}

} // namespace

bool drawPdf(const QString &path, int pointSize,
             const std::function<void(QPdfWriter &writer, QPainter &painter)> &draw)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Set before the painter begins, so that the first page is already laid out in these units.
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(pointSize);
    painter.setFont(font);
    // The callback gets both objects because text goes through the painter while new pages come
    // from the writer. The font set above is its starting font.
    draw(writer, painter);
    return painter.end();
}

bool writePdf(const QString &path, const QStringList &pages)
{
    return drawPdf(path, 12, [&pages](QPdfWriter &writer, QPainter &painter) {
        for (int i = 0; i < pages.size(); ++i) {
            // The first page exists as soon as painting begins, so only later entries ask for one.
            // An empty list therefore still gives a PDF with one blank page.
            if (i > 0)
                writer.newPage();
            // y is the baseline of the text: three lines land at 72, 92 and 112. Nothing wraps or
            // moves to a new page, so the caller must keep lines short and few enough to fit.
            int y = 72;
            for (const QString &line : pages.at(i).split(QLatin1Char('\n'))) {
                painter.drawText(72, y, line);
                y += 20;
            }
        }
    });
}

QByteArray pdfOfObjects(const QList<QByteArray> &objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (const QByteArray &body : objects) {
        // The offset is noted before the object is appended, and the length of the list then
        // serves as the object's number. The header takes 9 bytes, so object 1 starts at offset 9.
        offsets << pdf.size();
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    // Taken before the table is appended, because startxref must give the position of the word
    // xref itself.
    const int xref = pdf.size();
    // The table has one entry more than there are objects: entry 0 is the head of the free list.
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, as readers find entries by multiplying. Offset 9
    // becomes 0000000009, followed by ten more characters including the space and the newline.
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    return pdf + "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
}

QByteArray pdfStream(const QByteArray &entries, const QByteArray &data)
{
    // The length counts the data alone, not the newline put before endstream. The data goes in as
    // given, so if the entries name a filter, it must already be encoded to match.
    return "<< /Length " + QByteArray::number(data.size()) + " " + entries + " >>\nstream\n" +
           data + "\nendstream";
}

QByteArray breakXref(const QByteArray &pdf)
{
    // The newline in front keeps the search from matching the end of startxref. Adding 1 skips
    // that newline and also turns "not found" (-1) into 0, which the check below rejects.
    const int xref = pdf.lastIndexOf("\nxref\n") + 1;
    const int trailer = pdf.indexOf("trailer", xref);
    if (xref <= 0 || trailer < 0)
        return QByteArray();
    // Counts the entries in use and adds 1 for the free entry 0: a table of three objects gives 4.
    const int count = pdf.mid(xref, trailer - xref).count(" n ") + 1;
    QByteArray entries;
    for (int i = 0; i < count; ++i)
        entries += "9999999999 00000 n \n";
    // The new table starts where the old one did, so the startxref kept at the end still leads to
    // it, and it is the entries that fail.
    return pdf.left(xref) + "xref\n0 " + QByteArray::number(count) + '\n' + entries +
           pdf.mid(trailer);
}

QByteArray randomBytes(int size, quint32 seed)
{
    // All bytes come from one generator in sequence, so with the same seed a shorter result is the
    // beginning of a longer one.
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(seed);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

bool writeZip(const QString &path, const Entries &entries, int method, bool zip64)
{
    QuaZip zip(path);
    // Set before any entry is opened, so that it applies to all of them.
    zip.setZip64Enabled(zip64);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto &entry : entries) {
        // Only one entry can be open for writing in an archive, so each gets its own QuaZipFile,
        // closed before the next one opens.
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first), nullptr, 0, method))
            return false;
        if (file.write(entry.second) != entry.second.size())
            return false;
        // Closing finishes the entry, so errors from that step can be seen only afterwards.
        file.close();
        if (file.getZipError() != 0)
            return false;
    }
    // The archive's central directory is written on closing, hence the error check after it.
    zip.close();
    return zip.getZipError() == 0;
}

QByteArray namespaces()
{
    return "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
           "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
           "xmlns:v=\"urn:schemas-microsoft-com:vml\"";
}

QByteArray wordPart(const QByteArray &root, const QByteArray &inner, const QByteArray &prolog)
{
    // The root name comes without its prefix: "document" gives w:document. Parts nested in `inner`
    // can use the prefixes declared here without declaring them again.
    return xmlDeclaration + prolog + "<w:" + root + ' ' + namespaces() + '>' + inner +
           "</w:" + root + '>';
}

QByteArray relationships(const QList<QPair<QByteArray, QByteArray>> &idsAndTargets,
                         const QByteArray &type)
{
    QByteArray xml =
        xmlDeclaration +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // One type serves for all relationships here; relationshipsPart takes a type for each.
    for (const auto &r : idsAndTargets)
        xml += "<Relationship Id=\"" + r.first +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
               type + "\" Target=\"" + r.second + "\"/>";
    return xml + "</Relationships>";
}

Entries packageParts()
{
    // The Override gives the main part its own content type; any other .xml part added to the
    // package falls back to plain application/xml.
    const QByteArray contentTypes =
        xmlDeclaration +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "</Types>";
    return {
        {QStringLiteral("[Content_Types].xml"), contentTypes},
        {QStringLiteral("_rels/.rels"),
         relationships({{"rId1", "word/document.xml"}}, "officeDocument")},
    };
}

QByteArray relationshipsPart(const QList<Relationship> &rels)
{
    QByteArray xml =
        xmlDeclaration +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Relationship &r : rels)
        xml += "<Relationship Id=\"" + r.id +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
               r.type + "\" Target=\"" + r.target + "\"/>";
    return xml + "</Relationships>";
}

Entries opcPackage(const QString &mainPart, const QByteArray &contentType, const Entries &parts)
{
    // mainPart is given without a leading slash, as in "word/document.xml". The slash is added
    // here because part names need it, while the relationship target below is used as it stands.
    const QByteArray contentTypes =
        xmlDeclaration +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/" +
        mainPart.toUtf8() + "\" ContentType=\"" + contentType + "\"/></Types>";
    // The main part itself is not created here, so `parts` must contain it under the name
    // mainPart.
    return Entries{{QStringLiteral("[Content_Types].xml"), contentTypes},
                   {QStringLiteral("_rels/.rels"),
                    relationships({{"rId1", mainPart.toUtf8()}}, "officeDocument")}} +
           parts;
}

bool writeBombPackage(const QString &path, const Entries &entries, const QString &bombPart,
                      const QByteArray &prefix, int mebibytes, const QByteArray &suffix)
{
    quint64 size = 0;
    quint32 crc = 0;
    const QByteArray packed = deflateBomb(prefix, mebibytes, suffix, &size, &crc);
    QuaZip zip(path);
    // The packed data is checked first, so no archive is created when compression could not start.
    if (packed.isEmpty() || !zip.open(QuaZip::mdCreate))
        return false;
    for (const auto &entry : entries) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first)))
            return false;
        file.write(entry.second);
        file.close();
    }
    QuaZipNewInfo info(bombPart);
    // QuaZip sees only packed bytes in a raw write and cannot know the inflated size, so it has to
    // be told.
    info.uncompressedSize = ulong(size);
    QuaZipFile file(&zip);
    // The last argument turns on raw writing; method and level then only describe the data, which
    // is not compressed again.
    if (!file.open(QIODevice::WriteOnly, info, nullptr, crc, Z_DEFLATED, 9, true))
        return false;
    file.write(packed);
    file.close();
    zip.close();
    return zip.getZipError() == 0;
}

bool writeDocx(const QString &path, const QByteArray &bodyXml, const Entries &extraEntries)
{
    const QByteArray document = wordPart("document", "<w:body>" + bodyXml + "</w:body>");
    // Names are not checked for duplicates: an extra entry called word/document.xml would be added
    // as a second entry, after the generated one.
    return writeZip(path, packageParts() +
                              Entries{{QStringLiteral("word/document.xml"), document}} +
                              extraEntries);
}

bool writeBombDocx(const QString &path, int mebibytes)
{
    quint64 size = 0;
    quint32 crc = 0;
    // The prefix leaves a single w:t open and the suffix closes the elements in reverse order, so
    // all the letters form one text run. With 100 MiB that is 104857600 characters in one element.
    const QByteArray packed = deflateBomb(
        "<?xml version=\"1.0\"?><w:document " + namespaces() + "><w:body><w:p><w:r><w:t>",
        mebibytes, "</w:t></w:r></w:p></w:body></w:document>", &size, &crc);
    QuaZip zip(path);
    if (packed.isEmpty() || !zip.open(QuaZip::mdCreate))
        return false;
    // The surrounding parts are compressed in the ordinary way and come before the large one.
    for (const auto &entry : packageParts()) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first)))
            return false;
        file.write(entry.second);
        file.close();
    }
    // Written raw: the deflated bytes go in as they are, with the sizes and CRC given here.
    QuaZipNewInfo info(QStringLiteral("word/document.xml"));
    info.uncompressedSize = ulong(size);
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, info, nullptr, crc, Z_DEFLATED, 9, true))
        return false;
    file.write(packed);
    file.close();
    zip.close();
    return zip.getZipError() == 0;
}

QByteArray odfNamespaces()
{
    QByteArray out;
    // Each prefix equals its namespace's name except for drawing, which is bound to draw. Every
    // declaration starts with a space, so the result can directly follow an element name, whereas
    // namespaces() needs a separator before it.
    for (const char *ns : {"office", "style", "text", "table", "drawing", "presentation"}) {
        const QByteArray prefix = QByteArray(ns) == "drawing" ? "draw" : ns;
        out += " xmlns:" + prefix + "=\"urn:oasis:names:tc:opendocument:xmlns:" + ns + ":1.0\"";
    }
    return out + " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
                 " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
                 " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
}

QByteArray odfContent(const QByteArray &kind, const QByteArray &bodyXml,
                      const QByteArray &automaticStyles)
{
    // `kind` becomes the name of the element inside office:body, so "text" wraps bodyXml in
    // office:text.
    return xmlDeclaration + "<office:document-content" + odfNamespaces() +
           " office:version=\"1.3\"><office:automatic-styles>" + automaticStyles +
           "</office:automatic-styles><office:body><office:" + kind + '>' + bodyXml +
           "</office:" + kind + "></office:body></office:document-content>";
}

QByteArray odfStyles(const QByteArray &inner)
{
    return xmlDeclaration + "<office:document-styles" + odfNamespaces() +
           " office:version=\"1.3\">" + inner + "</office:document-styles>";
}

QByteArray flatOdf(const QByteArray &kind, const QByteArray &bodyXml, const QByteArray &stylesInner,
                   const QByteArray &automaticStyles)
{
    // A flat file has no mimetype entry, so the type stands in an attribute of the root. `kind` is
    // used twice and must suit both the media type and the body element.
    return xmlDeclaration + "<office:document" + odfNamespaces() +
           " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument." + kind +
           "\">" + stylesInner + "<office:automatic-styles>" + automaticStyles +
           "</office:automatic-styles><office:body><office:" + kind + '>' + bodyXml +
           "</office:" + kind + "></office:body></office:document>";
}

namespace {

// Lists just the package root and content.xml, whatever other entries a package gets.
const QByteArray kManifest =
    xmlDeclaration +
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
    "<manifest:file-entry manifest:full-path=\"/\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\"/></manifest:manifest>";

// Leaves the archive open, so that the caller can add further entries, and must close it.
bool writeOdfEntries(QuaZip &zip, const QByteArray &kind, const Entries &entries)
{
    const QList<QPair<QString, QByteArray>> all =
        QList<QPair<QString, QByteArray>>{
            {"mimetype", "application/vnd.oasis.opendocument." + kind},
            {"META-INF/manifest.xml", kManifest}} +
        entries;
    for (int i = 0; i < all.size(); ++i) {
        QuaZipFile file(&zip);
        // Method 0 stores the mimetype uncompressed; together with its first place, this lets a
        // reader recognise the type from the file's opening bytes without inflating anything.
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(all[i].first), nullptr, 0,
                       i == 0 ? 0 : Z_DEFLATED))
            return false;
        if (file.write(all[i].second) != all[i].second.size())
            return false;
        file.close();
        if (file.getZipError() != 0)
            return false;
    }
    return true;
}

} // namespace

bool writeOdf(const QString &path, const QByteArray &kind, const QByteArray &bodyXml,
              const QByteArray &stylesInner, const QByteArray &automaticStyles,
              const Entries &extraEntries)
{
    Entries entries;
    // Without styles the package has no styles.xml at all, rather than an empty one.
    if (!stylesInner.isEmpty())
        entries.append({"styles.xml", odfStyles(stylesInner)});
    entries.append({"content.xml", odfContent(kind, bodyXml, automaticStyles)});
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate) || !writeOdfEntries(zip, kind, entries + extraEntries))
        return false;
    zip.close();
    return zip.getZipError() == 0;
}

bool writeBombOdt(const QString &path, int mebibytes)
{
    quint64 size = 0;
    quint32 crc = 0;
    const QByteArray packed = deflateBomb(
        "<?xml version=\"1.0\"?><office:document-content" + odfNamespaces() +
            "><office:body><office:text><text:p>",
        mebibytes, "</text:p></office:text></office:body></office:document-content>", &size, &crc);
    QuaZip zip(path);
    // The empty list writes only the mimetype and the manifest; content.xml, which the manifest
    // already names, follows below as raw data.
    if (packed.isEmpty() || !zip.open(QuaZip::mdCreate) || !writeOdfEntries(zip, "text", {}))
        return false;
    QuaZipNewInfo info(QStringLiteral("content.xml"));
    info.uncompressedSize = ulong(size);
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, info, nullptr, crc, Z_DEFLATED, 9, true))
        return false;
    file.write(packed);
    file.close();
    zip.close();
    return zip.getZipError() == 0;
}

QByteArray paragraphs(const QStringList &texts)
{
    // Appended piece by piece: a string builder's += reserves the exact size each time,
    // which copies the whole text on every paragraph where realloc cannot grow in place.
    QByteArray xml;
    for (const QString &t : texts) {
        xml.append("<w:p><w:r><w:t xml:space=\"preserve\">");
        // Escaping keeps markup characters as text: a<b is written as a&lt;b. A newline inside a
        // text stays a plain newline and does not become a Word line break.
        xml.append(t.toHtmlEscaped().toUtf8());
        xml.append("</w:t></w:r></w:p>");
    }
    return xml;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file; a caller who must
    // tell them apart has to check for existence.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Existing content is replaced, and a short write counts as failure.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace testdocs
