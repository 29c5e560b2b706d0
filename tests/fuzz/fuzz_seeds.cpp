// Writes the fuzzers' seed corpora from the project's own test document builders,
// plus small hand-made files whose structure a mutation can still reach: DOCX parts
// stored uncompressed and a PDF whose content stream is plain text.
// Usage: fuzz_seeds FOLDER   (makes FOLDER/docx, FOLDER/pdf, FOLDER/natural,
// FOLDER/xmlscanner, one folder for each further reader: rtf, html, epub, odf, ooxml, and
// FOLDER/protocol)
#include "helperprotocol.h"
#include "testdocs.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

namespace {

using testdocs::Entries;

// Headers, footers, notes, a table, a text box, fields, tracked changes, content
// controls and the special run elements: one document that walks most of the reader.
Entries richDocument()
{
    // Each feature carries its own text, so a wrong result points at the construct that caused it.
    // "gone" and the PAGE instruction are not visible text, while "7" is the stored result of the
    // field. The text box is the exception: "in a box" stands in both the Choice and the Fallback,
    // as word processors write it, so a reader that took both would show it twice.
    const QByteArray body =
        "<w:p><w:r><w:t>Plain</w:t><w:tab/><w:t>tab</w:t><w:br/><w:t>break</w:t>"
        "<w:noBreakHyphen/><w:softHyphen/><w:sym w:font=\"Symbol\" w:char=\"03A9\"/></w:r></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell 1</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:p><w:r><w:t>cell 2</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:ins><w:r><w:t>inserted</w:t></w:r></w:ins>"
        "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del>"
        "<w:hyperlink r:id=\"rIdLink\"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>"
        "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
        "<w:r><w:instrText>PAGE</w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>7</w:t></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
        "<w:sdt><w:sdtPr><w:showingPlcHdr/></w:sdtPr><w:sdtContent>"
        "<w:p><w:r><w:t>placeholder</w:t></w:r></w:p></w:sdtContent></w:sdt>"
        "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">"
        "<w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx>"
        "<w:txbxContent><w:p><w:r><w:t>in a box</w:t></w:r></w:p></w:txbxContent>"
        "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
        "</mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox>"
        "<w:txbxContent><w:p><w:r><w:t>in a box</w:t></w:r></w:p></w:txbxContent>"
        "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent>"
        "<w:t>anchor</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
        "<w:r><w:t>item</w:t><w:footnoteReference w:id=\"1\"/></w:r>"
        "<w:r><w:footnoteReference w:customMarkFollows=\"1\" w:id=\"2\"/><w:t>*</w:t></w:r>"
        "<w:r><w:endnoteReference w:id=\"1\"/></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>heading</w:t></w:r></w:p>"
        "<w:tbl><w:tr><w:trPr><w:gridBefore w:val=\"1\"/></w:trPr><w:tc><w:tcPr>"
        "<w:gridSpan w:val=\"2\"/><w:vMerge w:val=\"restart\"/></w:tcPr>"
        "<w:p><w:r><w:t>wide</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>nested</w:t>"
        "</w:r></w:p></w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl>"
        "<w:sectPr><w:footnotePr><w:numFmt w:val=\"lowerRoman\"/>"
        "<w:numRestart w:val=\"eachSect\"/></w:footnotePr>"
        "<w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
        "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/></w:sectPr>";
    // The ids tie these to the references in the body. Id 1 carries an automatic mark (footnoteRef
    // here, a plain reference there). Id 2 has none and brings its own "*", which the body
    // announces with customMarkFollows. Id -1 is the separator line, which no reference points at.
    const QByteArray notes =
        "<w:footnote w:type=\"separator\" w:id=\"-1\">"
        "<w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
        "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:tab/><w:t>a note</w:t>"
        "</w:r></w:p></w:footnote>"
        "<w:footnote w:id=\"2\"><w:p><w:r><w:t>* starred</w:t></w:r></w:p></w:footnote>";
    // The two w:num entries reach the same list by different routes. numId 1 uses abstract list 0
    // directly, but overrides level 0 with a start of 5 and a bullet. numId 2 takes the long way:
    // abstract list 1 links to the style ListStyle, whose numId 1 leads back to abstract list 0.
    // The bullet bytes EF 82 B7 are U+F0B7, a private-use character that means something only in a
    // symbol font.
    const QByteArray numbering =
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
        "<w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1.\"/><w:pStyle w:val=\"Heading1\"/>"
        "</w:lvl><w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/>"
        "<w:lvlText w:val=\"%1.%2)\"/><w:isLgl/><w:lvlRestart w:val=\"0\"/>"
        "<w:suff w:val=\"space\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"1\"><w:numStyleLink w:val=\"ListStyle\"/></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">"
        "<w:startOverride w:val=\"5\"/><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/>"
        "<w:lvlText w:val=\"\xEF\x82\xB7\"/></w:lvl></w:lvlOverride></w:num>"
        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>";
    // Heading1 gives numId 1 without a level. The level has to be found from the other side,
    // through the w:pStyle inside level 0 of the numbering part. The heading paragraph in the body
    // names only this style, so any number it gets comes through here.
    const QByteArray styles =
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"/>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:basedOn w:val=\"Normal\"/>"
        "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>"
        "<w:style w:type=\"numbering\" w:styleId=\"ListStyle\"><w:pPr><w:numPr>"
        "<w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>";
    // Without xml:space="preserve" the blank before "end" would not count as text.
    const QByteArray endnotes =
        "<w:endnote w:id=\"1\"><w:p><w:r><w:endnoteRef/><w:t xml:space=\"preserve\"> end</w:t>"
        "</w:r></w:p></w:endnote>";
    // These document-wide footnote settings disagree with the section's own footnotePr at the end
    // of the body (lowerRoman, restarted in each section), so both levels of settings are present,
    // and only this one sets a start number.
    const QByteArray settings = "<w:footnotePr><w:numFmt w:val=\"chicago\"/>"
                                "<w:numStart w:val=\"3\"/></w:footnotePr>";
    using testdocs::wordPart;
    // The order matters: packageParts() has to come first and give at least two entries, because
    // main() cuts the first two off as a package without a main document. The footer's target
    // climbs out and back in: "../word/footer1.xml", taken from word/, is word/footer1.xml again.
    return testdocs::packageParts() +
           Entries{
               {QStringLiteral("word/document.xml"),
                wordPart("document", "<w:body>" + body + "</w:body>")},
               {QStringLiteral("word/_rels/document.xml.rels"),
                testdocs::relationships({{"rIdH", "header1.xml"}, {"rIdF", "../word/footer1.xml"}},
                                        "header")},
               {QStringLiteral("word/header1.xml"),
                wordPart("hdr", testdocs::paragraphs({"header"}))},
               {QStringLiteral("word/footer1.xml"),
                wordPart("ftr", testdocs::paragraphs({"footer"}))},
               {QStringLiteral("word/footnotes.xml"), wordPart("footnotes", notes)},
               {QStringLiteral("word/endnotes.xml"), wordPart("endnotes", endnotes)},
               {QStringLiteral("word/numbering.xml"), wordPart("numbering", numbering)},
               {QStringLiteral("word/styles.xml"), wordPart("styles", styles)},
               {QStringLiteral("word/settings.xml"), wordPart("settings", settings)},
           };
}

// A one-page PDF whose content stream is plain text, with a correct xref table.
QByteArray handMadePdf()
{
    // The second Td is relative, so the second line sits at 720 - 20 = 700. In the TJ array, -250
    // is in thousandths of the font size and is subtracted, so it widens the gap by 0.25 * 12 = 3
    // units: "spa" and "ced" are one string with a space-like gap but no space character.
    const QByteArray content =
        "BT /F1 12 Tf 72 720 Td (Hand made) Tj 0 -20 Td [(spa) -250 (ced)] TJ ET";
    // The position in this list is the object number less one, and the references inside the
    // strings ("2 0 R", "5 0 R") are written by hand. Inserting or moving an object means
    // renumbering them all. /Length is taken from the content itself and leaves out the line ends
    // next to the stream keywords.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    };
    // This header is 9 bytes long, so object 1 starts at offset 9. Offsets are counted from the
    // first byte of the file, so nothing may be put in front of it later.
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so that the offset points at its "N 0 obj" line.
        // Object 1 takes 8 + 33 + 8 = 49 bytes, which puts object 2 at 9 + 49 = 58.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    // This must be read before the table is added: startxref below has to give the place of the
    // word "xref".
    const int xref = pdf.size();
    // The table has one entry more than there are objects, six for five, since entry 0 is the head
    // of the list of free objects, with generation 65535.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter
    // and a two-byte line end. The space before the newline is therefore part of the format.
    // Offset 58 becomes "0000000058 00000 n ".
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // /Size is the highest object number plus one, so it matches the count in the table's head.
    // /Root relies on the catalog being first in the list of objects.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\n"
           "startxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Hands its argument back, so callers can fold the result into their own with &= and still get a
// message for each failed write.
bool check(bool ok, const QString &what)
{
    if (!ok)
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", qPrintable(what));
    return ok;
}

// What a stand-in reader answers, request after request (see fuzz_protocol_helper): the
// task number written as the placeholder it replaces.
QList<QByteArray> protocolStreams()
{
    using namespace helperprotocol;
    // A constant expression, so the lambdas below can use it without capturing it.
    constexpr quint32 task = 0x4B534154; // "TASK" in a text frame, "KSAT" in the others
    const auto text = [](const QByteArray &utf8) {
        return encodeText(task, utf8.constData(), utf8.size());
    };
    // Derives the count of empty pages from the pages read: done(12, 5) reports one empty page,
    // done(-1, 0) none.
    const auto done = [](int pages, int pagesRead, const QString &note = QString()) {
        Done d;
        d.task = task;
        d.pages = pages;
        d.pagesRead = pagesRead;
        d.emptyPages = pagesRead > 0 ? 1 : 0;
        d.note = note;
        return encode(d);
    };
    Failed failed;
    failed.task = task;
    failed.reason = QStringLiteral("cannot read it");
    // The two shapes of a successful answer, each a text frame followed by a Done frame. The first
    // has no page range and a page count of -1; the second covers 5 of 12 pages, with a form feed
    // in its text and a note.
    const QByteArray whole = text("Whole text\n") + done(-1, 0);
    const QByteArray range = text("Page\f") + done(12, 5, QStringLiteral("page 3 not rendered"));
    QList<QByteArray> streams;
    // The byte 0x1E stands between the answers to successive requests; join() puts it only between
    // them, so six answers have five separators. A new stream has to keep to this.
    streams << QList<QByteArray>({whole, whole, whole, whole, whole, whole}).join('\x1e');
    // The last answer changes shape after five of the other, so a reader's state from a page range
    // meets a whole document.
    streams << QList<QByteArray>({range, range, range, range, range, whole}).join('\x1e');
    // Failures stand at both ends: one has to be followed by a normal answer, the other comes
    // after normal ones.
    streams << QList<QByteArray>({encode(failed), whole, range, encode(failed)}).join('\x1e');
    // A single answer without a separator, whose text arrives in two frames, the second of 3000
    // bytes, before one Done.
    streams << text("Half a text") + text(QByteArray(3000, 'x')) + done(-1, 0);
    return streams;
}

} // namespace

// RTF, HTML and an EPUB (stored, so that mutations reach its XML) that walk most of each
// reader.
bool writeKindSeeds(const QDir &out)
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Times;}{\\f1\\fcharset128 MS;}"
        "{\\f2\\fcharset2 Symbol;}}{\\colortbl;\\red0;}{\\info{\\title t}}"
        "{\\header\\pard h\\par}{\\footer\\pard f\\par}\\pard {\\listtext\\f2 \\'b7\\tab}"
        "\\'cf\\'f0 {\\f1 \\'93\\'fa}\\u-10179?\\u-8704?\\uc2\\u8364 xx\\emdash\\~\\_"
        "{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} note}\\par"
        "\\trowd\\cellx100\\pard\\intbl a\\cell b\\nestcell\\cell\\row"
        "{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}{\\pict\\bin3 {}}"
        "{\\shp{\\*\\shpinst{\\sp{\\sn a}}{\\shptxt box}}}{\\v hidden}\\line\\tab end}";
    // The byte E9 in "caf\xE9" is a letter only in the declared windows-1252; as UTF-8 it would be
    // broken. List items and paragraphs leave out end tags, as HTML allows. The ordered list
    // starts at 3, but its first item sets the value 7, so the two items are vii and viii. The
    // EPUB below reuses these bytes as a chapter.
    const QByteArray html =
        "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=windows-1252\"><title>T</title><style>p{}</style></head>"
        "<body><h1>H</h1><p>a <b>b</b>&eacute;&#x20AC;<br>c</p><pre> x\n y</pre>"
        "<table><tr><th>1</th><td>2<table><tr><td>n</td></tr></table></td></tr></table>"
        "<ol start=3 type=i><li value=7>x<li>y</ol><ul><li><p>z</p></ul>"
        "<script>s</script><div hidden>h</div><span style=\"display:none\">n</span>"
        "caf\xE9</body></html>";
    // The links are relative to OPS/, where this file is stored. Item a becomes "OPS/Text/a
    // b.xhtml" once %20 is decoded and #x dropped, b climbs to "b.html" at the root, and c climbs
    // above the root, where there is no entry. The spine then lists a twice and marks b as not
    // linear.
    const QByteArray opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\"><manifest>"
        "<item id=\"a\" href=\"Text/a%20b.xhtml#x\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"b\" href=\"../b.html\" media-type=\"text/html\"/>"
        "<item id=\"c\" href=\"../../c.xhtml\"/></manifest>"
        "<spine><itemref idref=\"a\"/><itemref idref=\"b\" linear=\"no\"/>"
        "<itemref idref=\"c\"/><itemref idref=\"a\"/></spine></package>";
    // The mimetype entry has to stay first: the EPUB container format wants it at the start of the
    // archive. The path in container.xml and the entry name of the package file have to match.
    const testdocs::Entries epub = {
        {QStringLiteral("mimetype"), "application/epub+zip"},
        {QStringLiteral("META-INF/container.xml"),
         "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"OPS/p.opf\" "
         "media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
        {QStringLiteral("OPS/p.opf"), opf},
        {QStringLiteral("OPS/Text/a b.xhtml"),
         "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t"
         "</title></head><body><p>one<br/>two</p></body></html>"},
        {QStringLiteral("b.html"), html}};
    bool ok = true;
    ok &= check(testdocs::writeFile(out.filePath(QStringLiteral("rtf/rich.rtf")), rtf), "rtf");
    ok &= check(testdocs::writeFile(out.filePath(QStringLiteral("html/rich.html")), html), "html");
    // The same entries twice. In the stored copy a changed byte is a changed byte of the XML; in
    // the deflated copy it mostly hits the compressed data and so tests the unpacking instead.
    ok &= check(testdocs::writeZip(out.filePath(QStringLiteral("epub/stored.epub")), epub, 0),
                "stored.epub");
    ok &= check(testdocs::writeZip(out.filePath(QStringLiteral("epub/deflated.epub")), epub),
                "deflated.epub");
    return ok;
}

// A presentation (groups, a table, fields, alternate content, notes with the placeholders
// left out) and a workbook (shared and inline strings, styles with number formats, gaps,
// formulas), each stored and deflated, for the reader of both.
bool writeOoxmlSeeds(const QDir &out)
{
    // This folder is not in main()'s list, so it is made here. Without it both kinds of seed below
    // would fail, hence the early return.
    if (!out.mkpath(QStringLiteral("ooxml")))
        return check(false, out.filePath(QStringLiteral("ooxml")));
    // Only attributes, without a blank before or a ">" after: each user writes the element name
    // and a space in front and closes the tag itself, which lets one slide add show="0" after
    // them.
    const QByteArray pns =
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
    // Choice and Fallback hold different words, "new" and "old", so the output shows which branch
    // was read. The second table cell is merged into the first by hMerge and has only an empty
    // paragraph.
    const QByteArray tree =
        "<p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr>"
        "<p:txBody><a:p><a:r><a:t>Title</a:t></a:r><a:br/><a:fld type=\"slidenum\"><a:t>1</a:t>"
        "</a:fld></a:p><a:p/></p:txBody></p:sp><p:grpSp><p:sp><p:txBody><a:p><a:r><a:t>in group"
        "</a:t></a:r></a:p></p:txBody></p:sp></p:grpSp><p:graphicFrame><a:graphic><a:graphicData>"
        "<a:tbl><a:tr><a:tc><a:txBody><a:p><a:r><a:t>c1</a:t></a:r></a:p></a:txBody></a:tc>"
        "<a:tc hMerge=\"1\"><a:txBody><a:p/></a:txBody></a:tc></a:tr></a:tbl></a:graphicData>"
        "</a:graphic></p:graphicFrame><mc:AlternateContent><mc:Choice Requires=\"p14\"><p:sp>"
        "<p:txBody><a:p><a:r><a:t>new</a:t></a:r></a:p></p:txBody></p:sp></mc:Choice>"
        "<mc:Fallback><p:sp><p:txBody><a:p><a:r><a:t>old</a:t></a:r></a:p></p:txBody></p:sp>"
        "</mc:Fallback></mc:AlternateContent></p:spTree></p:cSld>";
    // Only the body placeholder holds what a person wrote. The slide image has no text at all, and
    // the slide number has a field with "1", which would show up in the notes if it were not left
    // out.
    const QByteArray notes =
        "<p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"sldImg\"/></p:nvPr></p:nvSpPr>"
        "</p:sp><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"body\"/></p:nvPr></p:nvSpPr><p:txBody><a:p>"
        "<a:r><a:t>note</a:t></a:r></a:p></p:txBody></p:sp><p:sp><p:nvSpPr><p:nvPr>"
        "<p:ph type=\"sldNum\"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:fld><a:t>1</a:t></a:fld>"
        "</a:p></p:txBody></p:sp></p:spTree></p:cSld>";
    // The slide list, not the file names or ids, gives the order: rId2 comes first, so s2.xml
    // precedes slide1.xml. The two targets also differ in form, one relative to ppt/ and one
    // absolute from the package root. s2.xml is hidden by show="0" and has no relationships part;
    // only slide1.xml leads to the notes.
    const Entries pptx = testdocs::opcPackage(
        QStringLiteral("ppt/presentation.xml"),
        "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
        {{QStringLiteral("ppt/presentation.xml"),
          "<p:presentation " + pns +
              "><p:sldIdLst><p:sldId id=\"257\" r:id=\"rId2\"/><p:sldId id=\"256\" r:id=\"rId1\"/>"
              "</p:sldIdLst></p:presentation>"},
         {QStringLiteral("ppt/_rels/presentation.xml.rels"),
          testdocs::relationshipsPart(
              {{"rId1", "slide", "slides/slide1.xml"}, {"rId2", "slide", "/ppt/slides/s2.xml"}})},
         {QStringLiteral("ppt/slides/slide1.xml"), "<p:sld " + pns + '>' + tree + "</p:sld>"},
         {QStringLiteral("ppt/slides/s2.xml"),
          "<p:sld " + pns + " show=\"0\">" + tree + "</p:sld>"},
         {QStringLiteral("ppt/slides/_rels/slide1.xml.rels"),
          testdocs::relationshipsPart({{"rId1", "notesSlide", "../notesSlides/n1.xml"}})},
         {QStringLiteral("ppt/notesSlides/n1.xml"),
          "<p:notes " + pns + '>' + notes + "</p:notes>"}});
    const QByteArray sns =
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    // A cell's s is a position in cellXfs, not a format id. D1 has s="1", so format 164, and with
    // date1904 its 45292.5 is noon on 2 January 2028, 1462 days later than in the 1900 system.
    // s="2" sends -1234.5 to the bracketed negative section of format 165. s="3" and s="4" use the
    // built-in ids 10 (0.5 is 50.00%) and 47 (0.001 of a day is 86.4 seconds, 01:26.4). Cells
    // without r follow the one before: after B3 come C3 and D3. Sheet B is listed first but is
    // sheet2.xml.
    const Entries xlsx = testdocs::opcPackage(
        QStringLiteral("xl/workbook.xml"),
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
        {{QStringLiteral("xl/workbook.xml"),
          "<workbook " + sns +
              "><workbookPr date1904=\"1\"/><sheets><sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/>"
              "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\" "
              "state=\"hidden\"/></sheets></workbook>"},
         {QStringLiteral("xl/_rels/workbook.xml.rels"),
          testdocs::relationshipsPart({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                       {"rId2", "worksheet", "worksheets/sheet2.xml"},
                                       {"rId3", "sharedStrings", "sharedStrings.xml"},
                                       {"rId4", "styles", "styles.xml"}})},
         {QStringLiteral("xl/sharedStrings.xml"),
          "<sst " + sns +
              "><si><t>plain</t></si><si><r><t>ri</t></r><r><t>ch</t></r></si><si><t>k</t><rPh>"
              "<t>p</t></rPh></si></sst>"},
         {QStringLiteral("xl/styles.xml"),
          "<styleSheet " + sns +
              "><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss.0\"/>"
              "<numFmt numFmtId=\"165\" formatCode=\"#,##0.0#;[Red](&quot;$&quot;0.00)\"/>"
              "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
              "<xf numFmtId=\"10\"/><xf numFmtId=\"47\"/></cellXfs></styleSheet>"},
         {QStringLiteral("xl/worksheets/sheet1.xml"),
          "<worksheet " + sns +
              "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\">"
              "<v>1</v></c><c r=\"D1\" s=\"1\"><v>45292.5</v></c></row><row r=\"3\"><c r=\"B3\" "
              "s=\"2\"><v>-1234.5</v></c><c s=\"3\"><v>0.5</v></c><c s=\"4\"><v>0.001</v></c>"
              "</row></sheetData></worksheet>"},
         {QStringLiteral("xl/worksheets/sheet2.xml"),
          "<worksheet " + sns +
              "><sheetData><row><c t=\"inlineStr\"><is><t>in</t></is></c><c t=\"b\"><v>1</v></c>"
              "<c t=\"e\"><v>#N/A</v></c><c><f>1+1</f><v>2</v></c><c t=\"str\"><f>A1</f><v>x</v>"
              "</c><c r=\"XFD2\"><v>1</v></c></row></sheetData></worksheet>"}});
    bool ok = true;
    // make_pair turns both names into const char pointers, so the two pairs have one type, as the
    // braced list requires.
    for (const auto &seed : {std::make_pair("slides", pptx), std::make_pair("sheets", xlsx)}) {
        // 0 and 8 are the ZIP method numbers for stored and deflated. The names come out as
        // "slides-stored", "slides-deflated" and so on, without an extension.
        for (const int method : {0, 8}) {
            const QString name = out.filePath(QStringLiteral("ooxml/%1-%2")
                                                  .arg(QLatin1String(seed.first))
                                                  .arg(method ? "deflated" : "stored"));
            ok &= check(testdocs::writeZip(name, seed.second, method), name);
        }
    }
    return ok;
}

// OpenDocument: a text document that walks most of the reader (stored, so that mutations
// reach its XML), its flat form, a sheet and a slide.
bool writeOdfSeeds(const QDir &out)
{
    // List style L has a different kind of label on each level: "(a)" on level 1; Roman numerals
    // on level 2, shown together with the level above and starting at 4; and on level 3 the bullet
    // U+F0A7, a private-use character that only its Wingdings font, found through the name W,
    // gives a shape. Standard hands over to the master page M2, which has no header and only a
    // left-page footer.
    const QByteArray styles =
        "<office:font-face-decls><style:font-face style:name=\"W\" "
        "svg:font-family=\"Wingdings\"/></office:font-face-decls><office:styles>"
        "<text:list-style style:name=\"L\"><text:list-level-style-number text:level=\"1\" "
        "style:num-prefix=\"(\" style:num-suffix=\")\" style:num-format=\"a\"/>"
        "<text:list-level-style-number text:level=\"2\" style:num-format=\"I\" "
        "text:display-levels=\"2\" text:start-value=\"4\"/>"
        "<text:list-level-style-bullet text:level=\"3\" text:bullet-char=\"\xEF\x82\xA7\">"
        "<style:list-level-properties><style:list-level-label-alignment "
        "text:label-followed-by=\"space\"/></style:list-level-properties>"
        "<style:text-properties style:font-name=\"W\"/></text:list-level-style-bullet>"
        "</text:list-style><text:outline-style style:name=\"O\"><text:outline-level-style "
        "text:level=\"1\" style:num-format=\"1\"/></text:outline-style></office:styles>"
        "<office:master-styles><style:master-page style:name=\"Standard\" "
        "style:next-style-name=\"M2\"><style:header><text:p>head</text:p></style:header>"
        "<style:footer><text:p>foot</text:p></style:footer></style:master-page>"
        "<style:master-page style:name=\"M2\"><style:footer-left><text:p>left</text:p>"
        "</style:footer-left></style:master-page></office:master-styles>";
    // Using P1 switches the page to M2. Only the paragraph after the heading does so, which brings
    // M2's footer into play.
    const QByteArray automatic = "<style:style style:name=\"P1\" style:family=\"paragraph\" "
                                 "style:master-page-name=\"M2\"/>";
    // The sub-item's own start value 2 competes with the 4 of its list level. The second list
    // continues "l1" by its id, so "two" carries on from "one"; the list header between them has
    // no number. The outer table's row is five columns wide, a cell over two columns (itself and
    // the covered one) and three repeated empty cells, and the row itself counts twice.
    const QByteArray text =
        "<text:tracked-changes><text:changed-region><text:deletion><text:p>gone</text:p>"
        "</text:deletion></text:changed-region></text:tracked-changes>"
        "<text:h text:outline-level=\"1\">Heading</text:h>"
        "<text:p text:style-name=\"P1\">a<text:s text:c=\"2\"/>b<text:tab/>c<text:line-break/>"
        "<text:span>d</text:span><text:a>e</text:a><text:note text:note-class=\"footnote\">"
        "<text:note-citation>1</text:note-citation><text:note-body><text:p>note</text:p>"
        "</text:note-body></text:note><office:annotation><text:p>x</text:p></office:annotation>"
        "<draw:frame svg:y=\"1cm\"><draw:text-box><text:p>box</text:p></draw:text-box>"
        "</draw:frame></text:p>"
        "<text:list text:style-name=\"L\" xml:id=\"l1\"><text:list-item><text:p>one</text:p>"
        "<text:list><text:list-item text:start-value=\"2\"><text:p>sub</text:p><text:list>"
        "<text:list-item><text:p>bullet</text:p></text:list-item></text:list></text:list-item>"
        "</text:list></text:list-item><text:list-header><text:p>h</text:p></text:list-header>"
        "</text:list><text:list text:continue-list=\"l1\"><text:list-item><text:p>two</text:p>"
        "</text:list-item></text:list>"
        "<table:table><table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
        "table:number-columns-spanned=\"2\"><text:p>x</text:p><table:table><table:table-row>"
        "<table:table-cell><text:p>n</text:p></table:table-cell></table:table-row></"
        "table:table>"
        "</table:table-cell><table:covered-table-cell/><table:table-cell "
        "table:number-columns-repeated=\"3\"/></table:table-row></table:table>";
    // Repeat counts have to be followed to place anything: "v" fills four cells, and the 100 empty
    // rows put "w" in row 102. The cell with office:value has a value but no text paragraph.
    const QByteArray sheet =
        "<table:table table:name=\"S\"><table:table-row><table:table-cell "
        "table:number-columns-repeated=\"4\"><text:p>v</text:p></table:table-cell>"
        "<table:table-cell office:value=\"1\"/></table:table-row><table:table-row "
        "table:number-rows-repeated=\"100\"/><table:table-row><table:table-cell><text:p>w"
        "</text:p></table:table-cell></table:table-row></table:table>";
    // File order and position disagree on purpose of reading order: "low" comes first in the file
    // at 3 cm, but "high" at 1 inch is 2.54 cm and so lies above it. Comparing them needs the
    // units converted, and "high" sits inside a group.
    const QByteArray slide =
        "<draw:page><draw:frame svg:y=\"3cm\"><draw:text-box><text:p>low</text:p>"
        "</draw:text-box></draw:frame><draw:g><draw:custom-shape svg:y=\"1in\"><text:p>high"
        "</text:p></draw:custom-shape></draw:g><presentation:notes><draw:frame><draw:text-box>"
        "<text:p>notes</text:p></draw:text-box></draw:frame></presentation:notes></draw:page>";
    // The kind is used twice and must agree: "text" ends the media type in the mimetype entry and
    // also goes to odfContent() for the body. The mimetype entry stays first, where OpenDocument
    // packages carry it.
    const auto package = [](const QByteArray &kind, const QByteArray &body,
                            const QByteArray &stylesInner, const QByteArray &autos) {
        return testdocs::Entries{
            {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument." + kind},
            {QStringLiteral("styles.xml"), testdocs::odfStyles(stylesInner)},
            {QStringLiteral("content.xml"), testdocs::odfContent(kind, body, autos)}};
    };
    const auto path = [&out](const char *name) {
        return out.filePath(QStringLiteral("odf/") + name);
    };
    bool ok = true;
    // Needs the odf folder, which main() makes before it calls this function.
    ok &= check(testdocs::writeZip(path("rich.odt"), package("text", text, styles, automatic), 0),
                "rich.odt");
    // The same styles, automatic styles and body as in rich.odt, but as one XML file without a ZIP
    // around it.
    ok &= check(
        testdocs::writeFile(path("rich.fodt"), testdocs::flatOdf("text", text, styles, automatic)),
        "rich.fodt");
    ok &= check(testdocs::writeZip(path("sheet.ods"),
                                   package("spreadsheet", sheet, QByteArray(), QByteArray()), 0),
                "sheet.ods");
    ok &= check(testdocs::writeZip(path("slides.odp"),
                                   package("presentation", slide, QByteArray(), QByteArray()), 0),
                "slides.odp");
    return ok;
}

// Exits with 2 for wrong usage and with 1 if a folder or a file could not be written. A missing
// folder ends the run at once; a failed file does not, so the rest of the corpus is still written.
int main(int argc, char **argv)
{
    // This has to come before the QGuiApplication, whose constructor picks the platform plugin.
    // With "offscreen" the tool runs on a machine without a display; a platform the user has
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // QPdfWriter draws text through the GUI font system
    // Checked after the application object exists, since Qt takes the options it knows, such as
    // -platform, out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const char *sub :
         {"docx", "pdf", "natural", "xmlscanner", "rtf", "html", "epub", "protocol", "odf"}) {
        // mkpath() also succeeds for a folder that already exists, so the tool can be run again on
        // the same place.
        if (!out.mkpath(QLatin1String(sub))) {
            check(false, out.filePath(QLatin1String(sub)));
            return 1;
        }
    }
    const auto docx = [&out](const char *name) {
        return out.filePath(QStringLiteral("docx/") + name);
    };
    const auto pdf = [&out](const char *name) {
        return out.filePath(QStringLiteral("pdf/") + name);
    };

    // Entity b names a four times, so expanding the one reference in the text would give 4 * 4 =
    // 16 letters: a small model of entities that grow when nested.
    const QByteArray doctype = testdocs::wordPart(
        "document", "<w:body><w:p><w:r><w:t>&b;</w:t></w:r></w:p></w:body>",
        "<!DOCTYPE w:document [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>");
    const QStringList pdfPages = {QStringLiteral("Page one\nfirst text"),
                                  QStringLiteral("Page two\nsecond text")};
    const QString ligatures = QString::fromUtf8("\uFB01nd \uFB02ow Отчёт 表");

    // &= evaluates its right side even when ok is already false, so later seeds are still written
    // after a failure; && in its place would skip them.
    bool ok = true;
    ok &= check(testdocs::writeDocx(docx("plain.docx"), testdocs::paragraphs({"Dear", "Regards"})),
                "plain.docx");
    ok &= check(testdocs::writeDocx(docx("empty.docx"), QByteArray()), "empty.docx");
    ok &= check(testdocs::writeZip(docx("rich-deflated.docx"), richDocument()), "rich-deflated");
    ok &=
        check(testdocs::writeZip(docx("rich-stored.docx"), richDocument(), 0), "rich-stored.docx");
    // The same parts as rich-stored.docx, so the two differ only in the ZIP64 form of the archive.
    ok &= check(testdocs::writeZip(docx("rich-zip64.docx"), richDocument(), 0, true),
                "rich-zip64.docx");
    // The first two entries come from packageParts(), so word/document.xml is absent.
    ok &= check(testdocs::writeZip(docx("no-main.docx"), richDocument().mid(0, 2), 0),
                "no-main.docx");
    // The main part alone, without the parts that packageParts() adds elsewhere.
    ok &= check(testdocs::writeZip(docx("doctype.docx"), {{"word/document.xml", doctype}}, 0),
                "doctype.docx");
    ok &= check(testdocs::writePdf(pdf("two-pages.pdf"), pdfPages), "two-pages.pdf");
    ok &= check(testdocs::writePdf(pdf("ligatures.pdf"), {ligatures}), "ligatures.pdf");
    ok &= check(testdocs::writeFile(pdf("hand-made.pdf"), handMadePdf()), "hand-made.pdf");

    // Tabs stand between the names of one list. The names sit close together at the edges of
    // number-aware sorting: leading zeros, upper and lower case, the Turkish letters i with and
    // without a dot, and an empty name between two tabs. The two long numbers differ by one, and
    // both are too large for 64 bits, whose limit is 18446744073709551615.
    const QList<QByteArray> lists = {
        "file2\tfile10\tFile1\tfile01",
        "a01\ta1\ta001b\ta1b\tA1",
        "x.tar.PDF\tx.tar.pdf\t\t.pdf",
        "Ä1\tä01\tİ2\ti2\tı2",
        "0\t00\t000a\t0a\t99999999999999999999\t100000000000000000000",
        "/home/u/Report 9.pdf\t/home/u/Report 10.pdf\t/home/u/report 9.docx",
    };
    // The number in the name is the position in the list, so an entry put in the middle renames
    // those after it. Files from an earlier run are not deleted.
    for (int i = 0; i < lists.size(); ++i) {
        const QString name = out.filePath(QStringLiteral("natural/seed%1").arg(i));
        ok &= check(testdocs::writeFile(name, lists.at(i)), name);
    }
    ok &= writeKindSeeds(out);
    ok &= writeOoxmlSeeds(out);
    ok &= writeOdfSeeds(out);
    // The scanner's seeds: every part of the rich document as it is in the package, and
    // fragments of the scanner's own tests, each at an edge of the grammar.
    int part = 0;
    for (const auto &entry : richDocument()) {
        const QString name = out.filePath(QStringLiteral("xmlscanner/part%1").arg(part++));
        ok &= check(testdocs::writeFile(name, entry.second), name);
    }
    // Line ends are the subtle part: "1\r\n2\r3\n\r" has to read as 1, 2, 3 with one, one and two
    // newlines, yet &#xd; stays a real carriage return. In attributes raw tabs and line ends
    // become spaces, while &#9; and &#10; are kept. The CDATA section ends at the first "]]>", so
    // one "]" is still inside it and "]>y" follows as text. The repeated attribute b is an error
    // in XML.
    const QList<QByteArray> fragments = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<w:d xmlns:w=\"u\"><w:p a=\"1\" b='2'>x y</w:p><e/><f >t</f ></w:d>\n",
        "<a t=\"&lt;&amp;&#65;&#x42;&quot;&apos;&gt;\">&lt;&gt;&amp;&#233;&#x1F600;&#xd;</a>",
        "<a>1\r\n2\r3\n\r</a>",
        "<a v=\"x\ty\r\nz\n\r&#9;&#10;\"/>",
        "<a>x<![CDATA[<b>&amp;\r\n]]]>]>y</a>",
        "<?pi data?><!-- c - d --><a><!--x--><?t?>b<?xml-stylesheet x?></a><!---->\n<?e?>\n",
        "\xEF\xBB\xBF<\xC3\xA9 \xC3\xBC=\"\xC3\xA4\">\xE6\x97\xA5 \xF0\x9F\x98\x80</\xC3\xA9>",
        "<a>]] ]x] > ]]</a>",
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<a b='1' b='2' c='3'/>",
    };
    for (int i = 0; i < fragments.size(); ++i) {
        const QString name = out.filePath(QStringLiteral("xmlscanner/fragment%1").arg(i));
        ok &= check(testdocs::writeFile(name, fragments.at(i)), name);
    }
    const QList<QByteArray> streams = protocolStreams();
    for (int i = 0; i < streams.size(); ++i) {
        const QString name = out.filePath(QStringLiteral("protocol/seed%1").arg(i));
        ok &= check(testdocs::writeFile(name, streams.at(i)), name);
    }
    // A single failed seed is enough for a failing exit code, so a build step does not go on with
    // an incomplete corpus unnoticed.
    return ok ? 0 : 1;
}
