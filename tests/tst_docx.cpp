// DOCX text extraction: the element rules, the order of the parts, and the packages that
// must fail (damaged, malformed, hostile) rather than give wrong text or exhaust memory.
#include "docx/notes.h"
#include "docxtotext.h"
#include "testdocs.h"
#include "workthread.h"

#include <QtEndian>
#include <QtTest>

#include <tuple>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using testdocs::Entries;

namespace {

const QByteArray kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// A WordprocessingML part: root element `root` around `inner`.
QByteArray part(const QByteArray &root, const QByteArray &inner)
{
    // The w: prefix is added here, so callers pass the bare name: part("hdr", x) gives a w:hdr
    // element around x. The namespaces are declared on the root, which lets `inner` use their
    // prefixes without declaring them again.
    return kXmlDecl + "<w:" + root + ' ' + testdocs::namespaces() + '>' + inner + "</w:" + root +
           '>';
}

// The text goes in as raw XML, so a caller must write an ampersand as an entity.
// xml:space="preserve" marks the leading and trailing spaces as meant, and many expected texts
// depend on them.
QByteArray run(const QByteArray &text)
{
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// The content is raw XML as well. Callers that need paragraph properties put w:pPr at its front,
// for instance to end a section with a w:sectPr.
QByteArray para(const QByteArray &content)
{
    return "<w:p>" + content + "</w:p>";
}

// One relationship of a part, turned into XML by relsXml. The values are inserted unescaped, so
// they must hold no quotes or markup.
struct Rel
{
    // What an r:id attribute in the part refers to, such as the "h1" of a header reference.
    QByteArray id;
    QByteArray type; // last segment of the relationship type
    // Resolved against the folder of the part that owns the relationships. The tests also use
    // targets that start at the package root, as "/word/header2.xml", and targets with dot
    // segments, as "sub/../footer2.xml".
    QByteArray target;
    // When true, the target is an address outside the package and must not be looked up as a part.
    bool external = false;
};

// Gives a complete relationships part, for the package or for a single part. The list is written
// in its own order and duplicates are kept.
QByteArray relsXml(const QList<Rel> &rels)
{
    QByteArray xml = kXmlDecl +
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\">";
    for (const Rel &r : rels) {
        // Appended whole: a builder expression reserves exactly what it adds, and tens of
        // thousands of them would copy the part again for every one.
        const QByteArray one =
            "<Relationship Id=\"" + r.id +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
            r.type + "\" Target=\"" + r.target + '"' +
            (r.external ? " TargetMode=\"External\"" : "") + "/>";
        xml.append(one);
    }
    return xml + "</Relationships>";
}

// The offset of an entry's compressed data, found through its local header.
qint64 entryDataOffset(const QByteArray &zip, const QByteArray &name, qint64 *compressedSize)
{
    // Reads a little-endian 16-bit number: the bytes 34 12 give 0x1234. The casts to uchar keep a
    // byte of 0x80 or more from turning negative and spoiling the upper bits.
    auto u16 = [&](qint64 at) {
        return qint64(uchar(zip[int(at)]) | uchar(zip[int(at) + 1]) << 8);
    };
    // Walks the local file headers by their signature. A match that is chance data inside an entry
    // is passed over unless the name at its offset 30 matches as well.
    for (int at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
        const qint64 nameLength = u16(at + 26);
        // The fixed part of a local header is 30 bytes, with the name straight after it and the
        // name's length at offset 26.
        if (zip.mid(at + 30, int(nameLength)) != name)
            continue;
        *compressedSize = u16(at + 18) | u16(at + 20) << 16;
        // The data follows the name and the extra field, whose length is at offset 28. For
        // "word/document.xml", 17 bytes long, and no extra field, that is 47 bytes past the
        // signature.
        return at + 30 + nameLength + u16(at + 28);
    }
    // No entry of that name: *compressedSize is left as it was, so a caller has to check the
    // offset first.
    return -1;
}

// A copy of a zip whose central directory lists the entry `name` a second time, as
// `alias` (a name of the same length), pointing at the same local data.
QByteArray withAlias(const QByteArray &zip, const QByteArray &name, const QByteArray &alias)
{
    // The end record is the last structure of a zip, so the search runs backwards; a forward
    // search could stop at the same four bytes inside compressed data.
    const int eocd = zip.lastIndexOf("PK\x05\x06");
    // The alias must be as long as the name, because it overwrites the name inside a copied record
    // whose length fields are not adjusted.
    if (eocd < 0 || name.size() != alias.size())
        return QByteArray();
    // Walks the central directory records by their signature, stopping at the end record.
    for (int at = zip.indexOf("PK\x01\x02"); at >= 0 && at < eocd;
         at = zip.indexOf("PK\x01\x02", at + 4)) {
        const int nameLength = qFromLittleEndian<quint16>(zip.constData() + at + 28);
        const int extraLength = qFromLittleEndian<quint16>(zip.constData() + at + 30);
        const int commentLength = qFromLittleEndian<quint16>(zip.constData() + at + 32);
        if (zip.mid(at + 46, nameLength) != name)
            continue;
        // A record is 46 fixed bytes, then name, extra field and comment. Copying it whole keeps
        // the offset of the local header, and that is what makes both names lead to the same data.
        QByteArray record = zip.mid(at, 46 + nameLength + extraLength + commentLength);
        record.replace(46, nameLength, alias);
        // The copy goes in at the end of the central directory, just before the end record.
        // Nothing ahead of it moves, so the stored offsets of the entries and of the directory
        // still hold.
        QByteArray out = zip.left(eocd) + record + zip.mid(eocd);
        char *end = out.data() + eocd + record.size();
        // The end record holds the entry count twice, at offsets 8 and 10, and the directory's
        // size in bytes at offset 12. All three must grow with the new record, or the archive
        // would be refused as inconsistent. For a 16-byte name without extra field or comment the
        // size grows by 62.
        qToLittleEndian<quint16>(qFromLittleEndian<quint16>(end + 8) + 1, end + 8);
        qToLittleEndian<quint16>(qFromLittleEndian<quint16>(end + 10) + 1, end + 10);
        qToLittleEndian<quint32>(qFromLittleEndian<quint32>(end + 12) + quint32(record.size()),
                                 end + 12);
        return out;
    }
    // The name is not in the directory; the caller checks for the empty result before converting.
    return QByteArray();
}

// Converts a package held in memory, through the device overload, so damaged variants need no
// file. It gives the text, or no value and the cause in *reason.
std::optional<QString> convertBytes(const QByteArray &bytes, QString *reason)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return convert_docx_device_to_txt(&buffer, reason);
}

} // namespace

// The slots share one folder and one counter. Files with a fixed name, such as rules.docx, are
// written again for each row. Qt Test runs initTestCase first and a _data slot before its test, so
// the _data slots can already make packages in the folder.
class TestDocx : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void elementRules_data();
    void elementRules();
    void listLabels_data();
    void listLabels();
    void symbolFontBullets_data();
    void symbolFontBullets();
    void manyLevelOverrides();
    void noteMarks_data();
    void noteMarks();
    void marksCountAgainstTheTextLimit_data();
    void marksCountAgainstTheTextLimit();
    void documentMadeByLibreOffice();
    void partsInOrder();
    void mainPartNamedByPackageRelationships();
    void manyHeaderReferences();
    void partEncodings_data();
    void partEncodings();
    void failures_data();
    void failures();
    void crcErrorFails_data();
    void crcErrorFails();
    void decompressionBombFails_data();
    void decompressionBombFails();
    void largeStoredPartIsNoBomb();
    void entriesSharingTheirDataFail();
    void packageInflationIsBounded();
    void zip64Reads();
    void damagedPackagesNeverCrash();
    void deepNesting_data();
    void deepNesting();
    void workThreadWritesText();

private:
    // A DOCX package made in the test folder, as bytes.
    QByteArray docx(const QByteArray &body, const Entries &extra = {});
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Removed with all its files when the test object is destroyed.
    QTemporaryDir m_dir;
    // Grows with each numbered file, so packages made by docx(), by the zip helper of
    // failures_data and by partEncodings do not overwrite one another.
    int m_count = 0;
};

void TestDocx::initTestCase()
{
    // If the folder could not be made, this failure makes Qt Test skip the other slots instead of
    // letting each one fail on its first file.
    QVERIFY(m_dir.isValid());
}

// Writes the package to a numbered file and reads it back. When writing fails the result is empty,
// which a later conversion reports as no zip archive.
QByteArray TestDocx::docx(const QByteArray &body, const Entries &extra)
{
    const QString file = path(QString("made%1.docx").arg(++m_count));
    if (!testdocs::writeDocx(file, body, extra))
        return QByteArray();
    return testdocs::readFile(file);
}

// A row is the content of a document body and the exact text expected from it. Lines are joined by
// line feeds with none after the last, so a missing or extra empty line shows.
void TestDocx::elementRules_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // The same two paragraphs go into the DrawingML and the VML box, so a text that held them
    // twice would show that both forms had been read.
    const QByteArray textBox1 =
        "<w:txbxContent>" + para(run("box 1")) + para(run("box 2")) + "</w:txbxContent>";
    const QByteArray drawing =
        "<w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx>" + textBox1 +
        "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor>"
        "</w:drawing>";
    const QByteArray vml =
        "<w:pict><v:shape><v:textbox>" + textBox1 + "</v:textbox></v:shape></w:pict>";
    // A complex field: begin mark, code, separate mark, result, end mark, each mark in a run of
    // its own. Code and result are finished runs, so a field can be passed as part of another
    // field's code.
    auto field = [](const QByteArray &code, const QByteArray &result) -> QByteArray {
        return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" + code +
               "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + result +
               "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    };
    auto instr = [](const QByteArray &code) -> QByteArray {
        return "<w:r><w:instrText xml:space=\"preserve\">" + code + "</w:instrText></w:r>";
    };

    // A body without paragraphs and a body with one empty paragraph both give the empty text; the
    // conversion still has to succeed.
    QTest::newRow("no paragraphs") << QByteArray("<w:sectPr/>") << "";
    QTest::newRow("two paragraphs") << testdocs::paragraphs({"A", "B"}) << "A\nB";
    QTest::newRow("an empty paragraph is an empty line")
        << QByteArray(para(run("A")) + "<w:p/>" + para(run("B"))) << "A\n\nB";
    QTest::newRow("only an empty paragraph") << QByteArray("<w:p/>") << "";
    // Neighbouring runs join with nothing in between, and the leading and double spaces survive.
    QTest::newRow("runs, spaces, entities, non-Latin letters")
        << para(run(" a  b ") + run("&amp;&lt;&#x263A;") + run("Ωμέγα 漢字"))
        << " a  b &<☺Ωμέγα 漢字";
    // The XML parser turns the CR LF pair into one line feed before the text is seen, so "wrapped"
    // and "text" end up one space apart, not two.
    QTest::newRow("a line feed inside text is a space")
        << para("<w:r><w:t xml:space=\"preserve\">\nwrapped\r\ntext\n</w:t></w:r>")
        << " wrapped text ";
    QTest::newRow("markup between elements is no text")
        << QByteArray("\n  <w:p>\n    <w:r>\n      <w:t>x</w:t>\n    </w:r>\n  </w:p>\n") << "x";
    // Both kinds of w:br and w:cr give a line feed, w:tab and w:ptab a tab, and the no-break
    // hyphen a plain one. The soft hyphen gives nothing, so f and g stand together.
    QTest::newRow("tabs, breaks and hyphens")
        << para("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:br w:type=\"page\"/>"
                "<w:t>d</w:t><w:cr/><w:t>e</w:t><w:noBreakHyphen/><w:t>f</w:t><w:softHyphen/>"
                "<w:t>g</w:t><w:ptab w:relativeTo=\"margin\" w:alignment=\"right\" "
                "w:leader=\"none\"/><w:t>h</w:t></w:r>")
        << "a\tb\nc\nd\ne-fg\th";
    // A tab stop definition has the same element name, w:tab, as a tab in the text; its place
    // inside the paragraph properties is the difference.
    QTest::newRow("tab stops are no tabs")
        << para("<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>" + run("x"))
        << "x";
    // Of the five symbols two give text: 03A9 and 20ac, whose hex digits may be in lower case. The
    // private-use code, the value that is no hex number and the control character 0007 are
    // dropped.
    QTest::newRow("symbols")
        << para("<w:r><w:sym w:font=\"Symbol\" w:char=\"03A9\"/>"
                "<w:sym w:font=\"Wingdings\" w:char=\"F04A\"/><w:sym w:font=\"X\" w:char=\"zz\"/>"
                "<w:sym w:font=\"X\" w:char=\"0007\"/><w:sym w:font=\"X\" w:char=\"20ac\"/></w:r>")
        << "Ω€";
    // Tables: a row is a line, its cells are separated by tabs and keep the grid's columns.
    auto cell = [](const QByteArray &content,
                   const QByteArray &properties = QByteArray()) -> QByteArray {
        // Cell properties have to be the first child of the cell; without any, the element is left
        // out altogether.
        const QByteArray tcPr =
            properties.isEmpty() ? QByteArray() : "<w:tcPr>" + properties + "</w:tcPr>";
        return "<w:tc>" + tcPr + content + "</w:tc>";
    };
    auto row = [](const QByteArray &cells) -> QByteArray { return "<w:tr>" + cells + "</w:tr>"; };
    // The grid declares three columns whatever the rows hold, so rows with fewer cells are covered
    // as well.
    auto table = [](const QByteArray &rows) -> QByteArray {
        return "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>" + rows +
               "</w:tbl>";
    };
    const QByteArray gridSpan2 = "<w:gridSpan w:val=\"2\"/>";
    QTest::newRow("table: 2 rows of 3 cells")
        << QByteArray(para(run("before")) +
                      table(row(cell(para(run("Region"))) + cell(para(run("Sales"))) +
                                cell(para(run("Share")))) +
                            row(cell(para(run("North"))) + cell(para(run("1,200"))) +
                                cell(para(run("40%"))))) +
                      para(run("after")))
        << "before\nRegion\tSales\tShare\nNorth\t1,200\t40%\nafter";
    // The first cell holds a, an empty paragraph and b, and gives "a b" with one space. The middle
    // cell is empty but still keeps its column, hence the two tabs in a row.
    QTest::newRow("table: paragraphs of a cell joined by a space, empty ones dropped")
        << table(row(cell(para(run("a")) + "<w:p/>" + para(run("b"))) + cell("<w:p/>") +
                     cell("<w:p/>" + para(run("c")))))
        << "a b\t\tc";
    // The inner table has the rows e, f and g, and becomes "e f g" within one cell: its own tabs
    // and line feeds would look like columns and rows of the outer table.
    QTest::newRow("table: a nested table is flattened into its cell")
        << QByteArray(table(row(cell(para(run("a"))) + cell(para(run("b")) + para(run("c"))))) +
                      table(row(cell(para(run("d"))) +
                                cell(table(row(cell(para(run("e"))) + cell(para(run("f")))) +
                                           row(cell(para(run("g"))))) +
                                     "<w:p/>"))) +
                      para(run("after")))
        << "a\tb c\nd\te f g\nafter";
    // The spanned column is kept as an empty one, so x stays in the third column under the 3. In
    // the last row the span comes at the end and leaves a trailing tab.
    QTest::newRow("table: a cell spanning two columns is followed by an empty one")
        << table(row(cell(para(run("wide")), gridSpan2) + cell(para(run("x")))) +
                 row(cell(para(run("1"))) + cell(para(run("2"))) + cell(para(run("3")))) +
                 row(cell(para(run("y"))) + cell(para(run("wide")), gridSpan2)))
        << "wide\t\tx\n1\t2\t3\ny\twide\t";
    // A w:vMerge without a value continues the cell above. Its text is not repeated, and b2 stays
    // in the second column.
    QTest::newRow("table: a merged continuation cell is an empty column")
        << table(row(cell(para(run("tall")), "<w:vMerge w:val=\"restart\"/>") +
                     cell(para(run("b1")))) +
                 row(cell("<w:p/>", "<w:vMerge/>") + cell(para(run("b2")))))
        << "tall\tb1\n\tb2";
    // gridBefore 2 skips two columns, so two tabs come before c.
    QTest::newRow("table: cells left out at the start of a row keep their columns")
        << table(row("<w:trPr><w:gridBefore w:val=\"2\"/></w:trPr>" + cell(para(run("c")))) +
                 row(cell(para(run("a"))) + cell(para(run("b"))) + cell(para(run("c")))))
        << "\t\tc\na\tb\tc";
    // Outside a table a text box starts a new line after its anchor. In a cell that would break
    // the row, so "box" follows the cell's text after a space.
    QTest::newRow("table: tabs and breaks in a cell are spaces, a text box stays in its cell")
        << table(row(cell(para("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t>"
                               "<w:pict><v:textbox><w:txbxContent>" +
                               para(run("box")) + "</w:txbxContent></v:textbox></w:pict></w:r>")) +
                     cell(para(run("d")))))
        << "a b c box\td";
    // The table in the box is not inside a cell, so its row keeps its tab. The empty paragraph
    // after it gives the empty line before "next".
    QTest::newRow("table in a text box: rows after the anchor")
        << QByteArray(para(run("anchor") + "<w:r><w:pict><v:textbox><w:txbxContent>" +
                           table(row(cell(para(run("a"))) + cell(para(run("b"))))) +
                           "<w:p/></w:txbxContent></v:textbox></w:pict></w:r>") +
                      para(run("next")))
        << "anchor\na\tb\n\nnext";
    // The drawing and its VML fallback describe one box, so one of them is read. The box waits
    // until its paragraph ends: "before " and "after" stay together on one line.
    QTest::newRow("text box as choice and fallback: once, after its anchor")
        << QByteArray(para(run("before ") +
                           "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" + drawing +
                           "</mc:Choice><mc:Fallback>" + vml +
                           "</mc:Fallback></mc:AlternateContent></w:r>" + run("after")) +
                      para(run("next")))
        << "before after\nbox 1\nbox 2\nnext";
    QTest::newRow("only the first choice")
        << para("<mc:AlternateContent><mc:Choice Requires=\"a\">" + run("one") +
                "</mc:Choice><mc:Choice Requires=\"b\">" + run("two") +
                "</mc:Choice></mc:AlternateContent>" + run("!"))
        << "one!";
    // Without an mc:AlternateContent around it, the VML form is the one copy of the text and must
    // be read.
    QTest::newRow("VML text box standing alone")
        << QByteArray(para(run("anchor") + "<w:r>" + vml + "</w:r>") + para(run("next")))
        << "anchor\nbox 1\nbox 2\nnext";
    // Each box follows the paragraph that anchors it. The inner box, C, is anchored in the B
    // paragraph and so comes after "BB2" and before D, the outer box's second paragraph.
    QTest::newRow("nested text boxes")
        << para(run("A") + "<w:r><w:pict><v:textbox><w:txbxContent>" +
                para(run("B") + "<w:r><w:pict><v:textbox><w:txbxContent>" + para(run("C")) +
                     "</w:txbxContent></v:textbox></w:pict></w:r>" + run("B2")) +
                para(run("D")) + "</w:txbxContent></v:textbox></w:pict></w:r>" + run("A2"))
        << "AA2\nBB2\nC\nD";
    // Moved-from text uses plain w:t elements here, so it must be left out because of the
    // w:moveFrom around it; leaving out w:delText alone would not be enough.
    QTest::newRow("tracked changes: deleted and moved-from out, inserted and moved-to in")
        << para(run("keep ") + "<w:del><w:r><w:delText>gone </w:delText></w:r></w:del>" +
                "<w:ins>" + run("new ") + "</w:ins><w:moveFrom>" + run("old ") +
                "</w:moveFrom><w:moveTo>" + run("moved") + "</w:moveTo>")
        << "keep new moved";
    QTest::newRow("field code out, result in")
        << para(run("page ") + field(instr(" PAGE "), run("7")) + run(".")) << "page 7.";
    // The inner field has passed its own separate mark, so "Bob" is a result, but it sits in the
    // outer field's code and must still be dropped. Tracking one field at a time would let it
    // through.
    QTest::newRow("field nested in another's code")
        << para(field(instr(" IF ") + field(instr(" MERGEFIELD x "), run("Bob")) +
                          instr(" = \"Bob\" \"yes\" \"no\" "),
                      run("yes")))
        << "yes";
    // The field opens in one paragraph and ends in the next, so its state has to outlive the end
    // of a paragraph.
    QTest::newRow("field result across paragraphs")
        << QByteArray(para("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>" + instr(" TOC ") +
                           "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + run("Intro")) +
                      para(run("Method") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"))
        << "Intro\nMethod";
    QTest::newRow("simple field, hyperlink, smart tag, custom XML walked through")
        << para("<w:fldSimple w:instr=\"PAGE\">" + run("3") + "</w:fldSimple>" +
                "<w:hyperlink r:id=\"rId9\">" + run(" link") + "</w:hyperlink>" +
                "<w:smartTag w:uri=\"u\" w:element=\"e\">" + run(" tag") +
                "</w:smartTag><w:customXml w:element=\"c\">" + run(" custom") + "</w:customXml>")
        << "3 link tag custom";
    // A w:showingPlcHdr without a value or with "true" marks a placeholder, and "0" turns it off.
    // The inner placeholder drops its own "[name]" alone; the filled control around it goes on,
    // which gives "filled set!".
    QTest::newRow("content controls: placeholder gives nothing")
        << QByteArray("<w:sdt><w:sdtPr><w:showingPlcHdr/></w:sdtPr><w:sdtContent>" +
                      para(run("Click here to enter text.")) +
                      "</w:sdtContent></w:sdt><w:sdt><w:sdtPr><w:alias w:val=\"x\"/></w:sdtPr>"
                      "<w:sdtContent>" +
                      para(run("filled") +
                           "<w:sdt><w:sdtPr><w:showingPlcHdr w:val=\"true\"/>"
                           "</w:sdtPr><w:sdtContent>" +
                           run("[name]") + "</w:sdtContent></w:sdt>" +
                           "<w:sdt><w:sdtPr><w:showingPlcHdr w:val=\"0\"/></w:sdtPr>"
                           "<w:sdtContent>" +
                           run(" set") + "</w:sdtContent></w:sdt>" + run("!")) +
                      "</w:sdtContent></w:sdt>")
        << "filled set!";
    QTest::newRow("comments give nothing")
        << para("<w:commentRangeStart w:id=\"0\"/>" + run("seen") +
                "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>")
        << "seen";
}

// Goes through the path overload, while most of the other tests convert from memory.
void TestDocx::elementRules()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const QString file = path("rules.docx");
    QVERIFY(testdocs::writeDocx(file, body));
    QString reason;
    const std::optional<QString> text = convert_docx_to_txt(file, &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, expected);
}

namespace {

// A numbering level: w:lvl with its start, format and text, then `more` properties.
QByteArray lvl(int ilvl, const QByteArray &format, const QByteArray &text, int start = 1,
               const QByteArray &more = QByteArray())
{
    // Levels count from 0 in w:ilvl but from 1 in the text pattern: %1 stands for the number of
    // level 0, and "%1.%2." at level 1 gives "1.1.". `more` is placed inside the level, after its
    // text.
    return "<w:lvl w:ilvl=\"" + QByteArray::number(ilvl) + "\"><w:start w:val=\"" +
           QByteArray::number(start) + "\"/><w:numFmt w:val=\"" + format +
           "\"/><w:lvlText w:val=\"" + text + "\"/>" + more + "</w:lvl>";
}

QByteArray abstractNum(int id, const QByteArray &levels)
{
    return "<w:abstractNum w:abstractNumId=\"" + QByteArray::number(id) + "\">" + levels +
           "</w:abstractNum>";
}

// A list: an instance of the definition abstractId. Paragraphs refer to this id, not to the
// definition's, and several lists can share one definition.
QByteArray num(int id, int abstractId, const QByteArray &overrides = QByteArray())
{
    return "<w:num w:numId=\"" + QByteArray::number(id) + "\"><w:abstractNumId w:val=\"" +
           QByteArray::number(abstractId) + "\"/>" + overrides + "</w:num>";
}

// Changes the number a level starts at for one list, leaving the level's format to the definition.
QByteArray startOverride(int ilvl, int start)
{
    return "<w:lvlOverride w:ilvl=\"" + QByteArray::number(ilvl) + "\"><w:startOverride w:val=\"" +
           QByteArray::number(start) + "\"/></w:lvlOverride>";
}

// A paragraph in list numId at level ilvl.
QByteArray item(int numId, int ilvl, const QByteArray &text)
{
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + QByteArray::number(ilvl) +
           "\"/><w:numId w:val=\"" + QByteArray::number(numId) + "\"/></w:numPr></w:pPr>" +
           run(text) + "</w:p>";
}

QByteArray styled(const QByteArray &style, const QByteArray &text)
{
    // There is no w:numPr in the paragraph itself, so a label can come from the style alone.
    return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>" + run(text) + "</w:p>";
}

QByteArray paragraphStyle(const QByteArray &id, const QByteArray &inner)
{
    return "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\"><w:name w:val=\"" + id + "\"/>" +
           inner + "</w:style>";
}

// The numbering a style hands to its paragraphs. The argument may name the list, the level or
// both, which the heading rows rely on.
QByteArray styleNumPr(const QByteArray &numPr)
{
    return "<w:pPr><w:numPr>" + numPr + "</w:numPr></w:pPr>";
}

} // namespace

// A row gives the contents of the numbering part, the styles part and the body, then the text
// expected. A label is followed by a tab unless the level says otherwise.
void TestDocx::listLabels_data()
{
    QTest::addColumn<QByteArray>("numbering");
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QByteArray decimal = abstractNum(1, lvl(0, "decimal", "%1."));
    const QByteArray outline = abstractNum(
        1, lvl(0, "decimal", "%1.") + lvl(1, "decimal", "%1.%2.") + lvl(2, "decimal", "%1.%2.%3."));

    QTest::newRow("decimal") << decimal + num(1, 1) << QByteArray()
                             << item(1, 0, "one") + item(1, 0, "two") << "1.\tone\n2.\ttwo";
    // When level 0 moves on to 2, level 1 begins again, so f is 2.1. Going down to level 2 and
    // back does not reset level 1: d follows b as 1.2.
    QTest::newRow("nested levels restart under their parent")
        << outline + num(1, 1) << QByteArray()
        << item(1, 0, "a") + item(1, 1, "b") + item(1, 2, "c") + item(1, 1, "d") + item(1, 0, "e") +
               item(1, 1, "f")
        << "1.\ta\n1.1.\tb\n1.1.1.\tc\n1.2.\td\n2.\te\n2.1.\tf";
    QTest::newRow("lower letter") << abstractNum(1, lvl(0, "lowerLetter", "%1)")) + num(1, 1)
                                  << QByteArray() << item(1, 0, "x") + item(1, 0, "y")
                                  << "a)\tx\nb)\ty";
    QTest::newRow("upper roman") << abstractNum(1, lvl(0, "upperRoman", "%1.")) + num(1, 1)
                                 << QByteArray()
                                 << item(1, 0, "a") + item(1, 0, "b") + item(1, 0, "c") +
                                        item(1, 0, "d")
                                 << "I.\ta\nII.\tb\nIII.\tc\nIV.\td";
    // Counting starts just before the awkward step: 26 is z and 27 becomes aa, and decimalZero
    // pads 9 to 09 but leaves 10 alone.
    QTest::newRow("letters past z, decimal with a zero")
        << abstractNum(1, lvl(0, "lowerLetter", "%1.", 26)) +
               abstractNum(2, lvl(0, "decimalZero", "%1", 9)) + num(1, 1) + num(2, 2)
        << QByteArray() << item(1, 0, "z") + item(1, 0, "aa") + item(2, 0, "9") + item(2, 0, "10")
        << "z.\tz\naa.\taa\n09\t9\n10\t10";
    QTest::newRow("start override at 5") << decimal + num(1, 1, startOverride(0, 5)) << QByteArray()
                                         << item(1, 0, "x") + item(1, 0, "y") << "5.\tx\n6.\ty";
    // Word's rule, which LibreOffice follows too: lists on one definition share their
    // counters; a list that overrides the start begins again.
    QTest::newRow("lists on one definition: the one with a start override restarts")
        << decimal + num(1, 1) + num(2, 1, startOverride(0, 1)) + num(3, 1) << QByteArray()
        << item(1, 0, "a") + item(1, 0, "b") + item(2, 0, "c") + item(2, 0, "d") + item(3, 0, "e") +
               item(1, 0, "f")
        << "1.\ta\n2.\tb\n1.\tc\n2.\td\n3.\te\n4.\tf";
    // As LibreOffice shows it: the missing level counts as begun.
    QTest::newRow("a list that begins below its first level")
        << outline + num(1, 1) << QByteArray()
        << item(1, 1, "deep") + item(1, 0, "a") + item(1, 2, "deeper")
        << "1.1.\tdeep\n2.\ta\n2.1.1.\tdeeper";
    QTest::newRow("a plain paragraph between items: the count goes on")
        << decimal + num(1, 1) << QByteArray()
        << item(1, 0, "a") + para(run("between")) + item(1, 0, "b") << "1.\ta\nbetween\n2.\tb";
    // w:suff replaces the default tab after the label: a space gives "1. a", nothing gives "(a)b".
    QTest::newRow("separator: space, nothing")
        << abstractNum(1, lvl(0, "decimal", "%1.", 1, "<w:suff w:val=\"space\"/>") +
                              lvl(1, "lowerLetter", "(%2)", 1, "<w:suff w:val=\"nothing\"/>")) +
               num(1, 1)
        << QByteArray() << item(1, 0, "a") + item(1, 1, "b") << "1. a\n(a)b";
    // The first bullet is U+F0B7, a private-use code that would show as nothing useful in plain
    // text, so the bullet U+2022 is written. The en dash is an ordinary character and is kept.
    QTest::newRow("bullets: a symbol font's private code, a printable dash")
        << abstractNum(1, lvl(0, "bullet", "\xEF\x82\xB7") + lvl(1, "bullet", "\xE2\x80\x93")) +
               num(1, 1)
        << QByteArray() << item(1, 0, "x") + item(1, 1, "y") + item(1, 0, "z")
        << QString::fromUtf8("\xE2\x80\xA2\tx\n\xE2\x80\x93\ty\n\xE2\x80\xA2\tz");
    // Format "none" leaves out the number and, as the label is then empty, the separator too. The
    // level below still counts from 1.
    QTest::newRow("numbering format none")
        << abstractNum(1, lvl(0, "none", "%1") + lvl(1, "decimal", "%2.")) + num(1, 1)
        << QByteArray() << item(1, 0, "Preamble") + item(1, 1, "a") + item(1, 1, "b")
        << "Preamble\n1.\ta\n2.\tb";
    // Word's rule; LibreOffice 7.4 ignores isLgl and lvlRestart 0.
    QTest::newRow("legal numbering: every number in decimal")
        << abstractNum(1,
                       lvl(0, "upperRoman", "%1.") + lvl(1, "decimal", "%1.%2", 1, "<w:isLgl/>")) +
               num(1, 1)
        << QByteArray() << item(1, 0, "a") + item(1, 1, "b") + item(1, 0, "c") + item(1, 1, "d")
        << "I.\ta\n1.1\tb\nII.\tc\n2.1\td";
    // With w:lvlRestart 0 the count of level 1 carries on under the new parent, so d is (b) where
    // it would otherwise be (a) again.
    QTest::newRow("a level that never restarts")
        << abstractNum(1, lvl(0, "decimal", "%1.") +
                              lvl(1, "lowerLetter", "(%2)", 1, "<w:lvlRestart w:val=\"0\"/>")) +
               num(1, 1)
        << QByteArray() << item(1, 0, "a") + item(1, 1, "b") + item(1, 0, "c") + item(1, 1, "d")
        << "1.\ta\n(a)\tb\n2.\tc\n(b)\td";
    // Legal documents number their headings through the heading styles: Word names the
    // level in the style, LibreOffice names the style in the level.
    QTest::newRow("headings numbered through their styles")
        << abstractNum(1, lvl(0, "decimal", "%1", 1, "<w:pStyle w:val=\"Heading1\"/>") +
                              lvl(1, "decimal", "%1.%2", 1, "<w:pStyle w:val=\"Heading2\"/>") +
                              lvl(2, "lowerLetter", "(%3)", 1, "<w:pStyle w:val=\"Heading3\"/>")) +
               num(1, 1)
        << paragraphStyle("Heading1", styleNumPr("<w:numId w:val=\"1\"/>")) +
               paragraphStyle("Heading2", "<w:basedOn w:val=\"Heading1\"/>" +
                                              styleNumPr("<w:ilvl w:val=\"1\"/>")) +
               paragraphStyle("Heading3", "<w:basedOn w:val=\"Heading1\"/>" +
                                              styleNumPr("<w:numId w:val=\"1\"/>"))
        << styled("Heading1", "Scope") + styled("Heading2", "Terms") + styled("Heading3", "Goods") +
               styled("Heading2", "Parties") + para(run("Body")) + styled("Heading1", "Law") +
               styled("Heading2", "Venue")
        << "1\tScope\n1.1\tTerms\n(a)\tGoods\n1.2\tParties\nBody\n2\tLaw\n2.1\tVenue";
    QTest::newRow("numbering 0 takes a paragraph out of its style's list")
        << decimal + num(1, 1) << paragraphStyle("ListNumber", styleNumPr("<w:numId w:val=\"1\"/>"))
        << styled("ListNumber", "a") + item(0, 0, "plain") + styled("ListNumber", "b")
        << "1.\ta\nplain\n2.\tb";
    // A line of a table holds tabs between cells only, so the tab after each label becomes a space
    // and the two items are joined by a space.
    QTest::newRow("items in a table cell")
        << decimal + num(1, 1) << QByteArray()
        << "<w:tbl><w:tr><w:tc>" + item(1, 0, "a") + item(1, 0, "b") + "</w:tc><w:tc>" +
               para(run("c")) + "</w:tc></w:tr></w:tbl>"
        << "1. a 2. b\tc";
    // Both overrides replace the same level; "A)" shows that the first was taken, as the second
    // would give "i.".
    QTest::newRow("a level overridden twice: the first override counts")
        << decimal + num(1, 1,
                         "<w:lvlOverride w:ilvl=\"0\">" + lvl(0, "upperLetter", "%1)") +
                             "</w:lvlOverride><w:lvlOverride w:ilvl=\"0\">" +
                             lvl(0, "lowerRoman", "%1.") + "</w:lvlOverride>")
        << QByteArray() << item(1, 0, "x") + item(1, 0, "y") << "A)\tx\nB)\ty";
    // List 7 does not exist, and list 1 has no level 4. The text of both items must still come
    // through, without a label or a separator.
    QTest::newRow("a list that is not defined gives no label")
        << decimal + num(1, 1) << QByteArray() << item(7, 0, "a") + item(1, 4, "b") << "a\nb";
}

// The numbering and styles parts are always present, though their content may be empty, and are
// found through the main part's relationships.
void TestDocx::listLabels()
{
    QFETCH(QByteArray, numbering);
    QFETCH(QByteArray, styles);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const Entries extra = {
        {"word/_rels/document.xml.rels",
         relsXml({{"rIdN", "numbering", "numbering.xml"}, {"rIdS", "styles", "styles.xml"}})},
        {"word/numbering.xml", part("numbering", numbering)},
        {"word/styles.xml", part("styles", styles)},
    };
    QString reason;
    const std::optional<QString> text = convertBytes(docx(body, extra), &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, expected);
}

void TestDocx::symbolFontBullets_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("shown");
    // A bullet saved as the private-use code U+F000 + the font's own code, as Word and
    // LibreOffice save them, is the character the font draws there.
    const auto row = [](const char *font, uint code, const char *shown) {
        // Names the row after font and code, as "Symbol 0xB7", so a failing bullet can be told
        // from the others.
        QTest::addRow("%s 0x%02X", font, code) << QString(font) << code << QString::fromUtf8(shown);
    };
    row("Symbol", 0xB7, "\u2022");      // Word's default bullet
    row("Symbol", 0x2D, "\u2212");      // LibreOffice's dash
    row("Symbol", 0x20, " ");           // LibreOffice's blank
    row("Symbol", 0xA8, "\u2666");      // diamond suit
    row("Wingdings", 0xA7, "\u25AA");   // small square
    row("Wingdings", 0xD8, "\u27A2");   // arrowhead
    row("Wingdings", 0xFC, "\u2713");   // check mark
    row("Wingdings", 0x76, "\u2756");   // diamond minus X
    row("Wingdings", 0x6C, "\u25CF");   // black circle
    row("Wingdings", 0x71, "\u2751");   // shadowed square
    row("Wingdings", 0x6F, "\u25A1");   // white square
    row("Wingdings", 0xFE, "\u2611");   // ballot box with check
    row("Wingdings 2", 0x50, "\u2713"); // check mark
    row("Wingdings 2", 0x98, "\u2B24"); // large circle
    row("Wingdings 3", 0x75, "\u25BA"); // pointer
    row("Wingdings 3", 0x70, "\u25B2"); // triangle
    row("wingdings", 0xA7, "\u25AA");   // the font's name in any case
    // What no table knows stays the plain bullet.
    row("Wingdings", 0x27, "\u2022"); // a candle: no character of its own
    row("Marlett", 0x61, "\u2022");   // a font without a table
    row("Symbol", 0x10, "\u2022");    // below the font's codes
}

void TestDocx::symbolFontBullets()
{
    QFETCH(QString, font);
    QFETCH(uint, code);
    QFETCH(QString, shown);
    // Code 0xB7 becomes U+F0B7 here. The font is not part of the character, so the reader needs
    // the level's w:rFonts below to know which font's table applies.
    const QByteArray bullet = QString(QChar(0xF000 + code)).toUtf8();
    const QByteArray fonts = "<w:rPr><w:rFonts w:ascii=\"" + font.toUtf8() + "\" w:hAnsi=\"" +
                             font.toUtf8() + "\" w:hint=\"default\"/></w:rPr>";
    const Entries extra = {
        {"word/_rels/document.xml.rels", relsXml({{"rIdN", "numbering", "numbering.xml"}})},
        {"word/numbering.xml",
         part("numbering", abstractNum(1, lvl(0, "bullet", bullet, 1, fonts)) + num(1, 1))},
    };
    QString reason;
    const std::optional<QString> text = convertBytes(docx(item(1, 0, "x"), extra), &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, shown + "\tx");
}

void TestDocx::manyLevelOverrides()
{
    // Overrides are not bounded by the part: 400,000 of one level, and 10,000 numbered
    // paragraphs whose labels look up every level.
    const QByteArray override = "<w:lvlOverride w:ilvl=\"8\"><w:lvl w:ilvl=\"8\"/></w:lvlOverride>";
    QByteArray overrides;
    // One override is 61 bytes, so the list takes about 24 MB; reserving it at once avoids copying
    // it over and over as it grows.
    overrides.reserve(override.size() * 400000);
    for (int i = 0; i < 400000; ++i)
        overrides += override;
    QByteArray body;
    QString expected;
    // The items are at level 0 while the overrides concern level 8, so the labels must stay the
    // plain 1., 2. and so on up to 10000.
    for (int i = 1; i <= 10000; ++i) {
        body += item(1, 0, "p");
        expected += QString::number(i) + ".\tp\n";
    }
    // The loop ends each line with a line feed, but the converted text has none after its last
    // line.
    expected.chop(1);
    const Entries extra = {
        {"word/_rels/document.xml.rels", relsXml({{"rIdN", "numbering", "numbering.xml"}})},
        {"word/numbering.xml",
         part("numbering", abstractNum(1, lvl(0, "decimal", "%1.")) + num(1, 1, overrides))},
    };
    // A scan of the overrides for every label would take minutes here; the time itself is
    // scripts/bench --hostile's figure.
    QString reason;
    const std::optional<QString> text = convertBytes(docx(body, extra), &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, expected);
}

// A row gives the body, the two note parts, the settings and the expected text. Marks are written
// in square brackets, both at the reference and at the front of the note.
void TestDocx::noteMarks_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("footnotes");
    QTest::addColumn<QByteArray>("endnotes");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("expected");

    // Gives a footnoteReference or an endnoteReference, depending on `kind`; the id is looked up
    // in the notes part of that kind.
    auto ref = [](const char *kind, int id) -> QByteArray {
        return QByteArray("<w:r><w:") + kind + "Reference w:id=\"" + QByteArray::number(id) +
               "\"/></w:r>";
    };
    // A note as Word writes it: the mark, then a space or a tab, then the text.
    auto note = [](const char *kind, int id, const QByteArray &text) -> QByteArray {
        return QByteArray("<w:") + kind + " w:id=\"" + QByteArray::number(id) +
               "\"><w:p><w:r><w:" + kind + "Ref/></w:r>" + text + "</w:p></w:" + kind + '>';
    };
    // The line drawn above the notes is stored as a note of its own, told from a real one by its
    // w:type. It must not appear in the text.
    const QByteArray separator =
        "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p>"
        "</w:footnote>";
    // Footnote 1 and endnote 1 have the same id in different parts, so a mix-up of the two kinds
    // would show at once.
    const QByteArray body =
        para(run("Claim") + ref("footnote", 1) + run(", again") + ref("footnote", 2)) +
        para(run("See") + ref("endnote", 1));
    // The first note has a space after its mark and the second a tab; both come out as one space,
    // "[1] First" and "[2] Second".
    const QByteArray twoNotes = separator + note("footnote", 1, run(" First")) +
                                note("footnote", 2, "<w:r><w:tab/></w:r>" + run("Second"));
    const QByteArray oneEndnote = note("endnote", 1, run(" End"));

    QTest::newRow("footnotes 1, 2 and endnote i")
        << body << twoNotes << oneEndnote << QByteArray()
        << "Claim[1], again[2]\nSee[i]\n[1] First\n[2] Second\n[i] End";
    // Note 7 is referenced first and gets number 1. The notes themselves are listed in the order
    // of their part, so note 3 comes first, with mark 2.
    QTest::newRow("numbered in order of reference, not by id")
        << para(run("a") + ref("footnote", 7) + run(" b") + ref("footnote", 3))
        << note("footnote", 3, run(" three")) + note("footnote", 7, run(" seven")) << QByteArray()
        << QByteArray() << "a[1] b[2]\n[2] three\n[1] seven";
    // Start 3 in capital letters gives C and D. The w:footnote inside the settings names the
    // separator and is not a note to be printed.
    QTest::newRow("formats and start from the document's settings")
        << body << twoNotes << oneEndnote
        << QByteArray("<w:footnotePr><w:numFmt w:val=\"upperLetter\"/><w:numStart w:val=\"3\"/>"
                      "<w:footnote w:id=\"-1\"/></w:footnotePr>"
                      "<w:endnotePr><w:numFmt w:val=\"decimal\"/></w:endnotePr>")
        << "Claim[C], again[D]\nSee[1]\n[C] First\n[D] Second\n[1] End";
    // The section's Chicago format wins over the settings' capital letters and gives an asterisk,
    // then a dagger. Endnotes are not mentioned and keep their default, small roman numerals.
    QTest::newRow("format from the section, over the settings")
        << QByteArray(body + "<w:sectPr><w:footnotePr><w:numFmt w:val=\"chicago\"/>"
                             "</w:footnotePr></w:sectPr>")
        << twoNotes << oneEndnote
        << QByteArray("<w:footnotePr><w:numFmt w:val=\"upperLetter\"/></w:footnotePr>")
        << QString::fromUtf8("Claim[*], again[\xE2\x80\xA0]\nSee[i]\n[*] First\n"
                             "[\xE2\x80\xA0] Second\n[i] End");
    // A section's properties sit in its last paragraph, so "one" closes the first section and
    // "two" belongs to the second. The count starts again there, and both notes are marked 1.
    QTest::newRow("numbering restarts in each section")
        << QByteArray(para("<w:pPr><w:sectPr><w:footnotePr><w:numRestart w:val=\"eachSect\"/>"
                           "</w:footnotePr></w:sectPr></w:pPr>" +
                           run("one") + ref("footnote", 1)) +
                      para(run("two") + ref("footnote", 2)) +
                      "<w:sectPr><w:footnotePr><w:numRestart w:val=\"eachSect\"/></w:footnotePr>"
                      "</w:sectPr>")
        << twoNotes << QByteArray() << QByteArray() << "one[1]\ntwo[1]\n[1] First\n[1] Second";
    // The star in the text is itself the mark, so it is written as [*], and in the note the
    // leading star is treated the same way. It uses up no number: the next reference is 1.
    QTest::newRow("a custom mark")
        << para(run("a") +
                "<w:r><w:footnoteReference w:customMarkFollows=\"1\" w:id=\"1\"/><w:t>*</w:t>"
                "</w:r>" +
                run(" b") + ref("footnote", 2))
        << QByteArray("<w:footnote w:id=\"1\"><w:p>" + run("*") + run(" Starred") +
                      "</w:p></w:footnote>" + note("footnote", 2, run(" Numbered")))
        << QByteArray() << QByteArray() << "a[*] b[1]\n[*] Starred\n[1] Numbered";

    // Over a MiB of table rows: the text is set aside in pieces, and the marks are placed
    // in every piece.
    QByteArray rows = "<w:tbl>";
    QString rowLines;
    // Appending with '+' reserves the exact size: without room made first, each row
    // would copy all the earlier ones.
    rows.reserve(16 << 20);
    rowLines.reserve(2 << 20);
    // Every 9999th row has a reference: rows 0, 9999 and so on up to 99990, which makes 11 notes
    // numbered 1 to 11. They lie far apart, so the marks fall in different pieces of the text.
    for (int i = 0; i < 100000; ++i) {
        const QByteArray n = QByteArray::number(i);
        rows += "<w:tr><w:tc>" + para(run("row " + n)) + "</w:tc><w:tc>" +
                para(run("cell") + (i % 9999 == 0 ? ref("footnote", i) : QByteArray())) +
                "</w:tc></w:tr>";
        rowLines += "row " + n + "\tcell" +
                    (i % 9999 == 0 ? '[' + QString::number(i / 9999 + 1) + ']' : QString()) + '\n';
    }
    QByteArray manyNotes;
    QString noteLines;
    for (int i = 0; i < 100000; i += 9999) {
        // Note 0 has no w:type and counts as a real note: it is the type that sets separators
        // apart, not a low id.
        manyNotes += note("footnote", i, run(" Note " + QByteArray::number(i)));
        // The parentheses matter: '\n' + '[' without them would add two characters as integers
        // instead of joining them to the text.
        noteLines += '\n' + ('[' + QString::number(i / 9999 + 1) + "] Note ") + QString::number(i);
    }
    // Note 2 is referenced after the 11 in the table and so gets number 12; its id is no multiple
    // of 9999 and clashes with none of theirs.
    QTest::newRow("marks over a text set aside in pieces")
        << para(run("Start") + ref("endnote", 1)) + rows + "</w:tbl>" +
               para(run("End") + ref("footnote", 2))
        << manyNotes + note("footnote", 2, run(" Last")) << oneEndnote << QByteArray()
        << "Start[i]\n" + rowLines + "End[12]" + noteLines + "\n[12] Last\n[i] End";
}

// The three side parts are written for every row, empty where the row gives nothing, so an empty
// notes part is covered too.
void TestDocx::noteMarks()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, footnotes);
    QFETCH(QByteArray, endnotes);
    QFETCH(QByteArray, settings);
    QFETCH(QString, expected);
    const Entries extra = {
        {"word/_rels/document.xml.rels", relsXml({{"rIdF", "footnotes", "footnotes.xml"},
                                                  {"rIdE", "endnotes", "endnotes.xml"},
                                                  {"rIdS", "settings", "settings.xml"}})},
        {"word/footnotes.xml", part("footnotes", footnotes)},
        {"word/endnotes.xml", part("endnotes", endnotes)},
        {"word/settings.xml", part("settings", settings)},
    };
    QString reason;
    const std::optional<QString> text = convertBytes(docx(body, extra), &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, expected);
}

// The limit is put together from the expected text: "h" and a line feed make 2 bytes, "a" 1, the
// mark 102 and the rest 3, together 108. The last row's limit of 50 is well above the 9 bytes
// before the marks are placed.
void TestDocx::marksCountAgainstTheTextLimit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("fits");
    // A placeholder of three bytes becomes a mark of 102: a Chicago mark past the
    // hundredth note is a hundred symbols. The limit holds for the text as written.
    QTest::newRow("exactly at the limit") << qint64(2 + 1 + 102 + 3) << true;
    QTest::newRow("one byte over") << qint64(2 + 1 + 102 + 3 - 1) << false;
    QTest::newRow("over, though the placeholders fit") << qint64(50) << false;
}

void TestDocx::marksCountAgainstTheTextLimit()
{
    QFETCH(qint64, limit);
    QFETCH(bool, fits);
    docx::Output header;
    header.text = "h";
    header.hasLines = true;
    docx::Output body;
    // The 0 between the two mark characters is an index into the list of marks handed to
    // joinWithMarks, here the entry of 100 stars. The square brackets around it make 102 bytes.
    body.text = QByteArray("a") + docx::kMarkOpen + '0' + docx::kMarkClose + "b\nc";
    body.hasLines = true;
    const std::optional<QByteArray> text =
        docx::joinWithMarks({&header, &body}, {QByteArray(100, '*')}, limit);
    // Past the limit there is no text at all, not a shortened one.
    QCOMPARE(bool(text), fits);
    if (fits)
        QCOMPARE(*text, "h\na[" + QByteArray(100, '*') + "]b\nc");
}

void TestDocx::documentMadeByLibreOffice()
{
    // Every label is the one LibreOffice's own text export shows, which indents the lines
    // and puts a space after each label where the file says "nothing", except for the
    // Symbol-font dash of the second bullet level, which is written as Word draws it.
    const QString file = QStringLiteral(VELLUMARK_TEST_DATA "/contract-libreoffice.docx");
    QVERIFY(!file.isEmpty());
    QString reason;
    const std::optional<QString> text = convert_docx_to_txt(file, &reason);
    QVERIFY2(text, qPrintable(reason));
    // The labels run straight into the text because the file's levels ask for no separator. Some
    // literals are split after a \x escape: an escape takes in all hex digits that follow, so the
    // E of "Euro" would otherwise become part of it.
    QCOMPARE(*text, QString::fromUtf8("1.Definitions\n"
                                      "In this Agreement the following terms apply.[1]\n"
                                      "1.1.Goods\n"
                                      "1.The Seller delivers the goods.\n"
                                      "(a)on time;\n"
                                      "(b)in full;[2]\n"
                                      "i.first sub-item\n"
                                      "ii.second sub-item\n"
                                      "2.The Buyer pays the price.\n"
                                      "A plain paragraph in between.\n"
                                      "3.Risk passes on delivery.\n"
                                      "1.2.Price\n"
                                      "(a)Currency\n"
                                      "\xE2\x80\xA2"
                                      "Euro\n"
                                      "\xE2\x88\x92"
                                      "cash\n"
                                      "\xE2\x80\xA2"
                                      "Dollar[i]\n"
                                      "2.Law\n"
                                      "2.1.Venue\n"
                                      "I.one\n"
                                      "II.two\n"
                                      "III.three\n"
                                      "IV.four\n"
                                      "[1] As amended from time to time.\n"
                                      "[2] See clause 4.2.\n"
                                      "[i] Only by agreement."));
}

// Expects headers, body, footnotes, endnotes and footers in that order, with each part's position
// in the package and in the relationships playing no role.
void TestDocx::partsInOrder()
{
    // Two sections: the first references headers A and B and footer A, the last header A
    // again (read once), footer B, a missing header, and one whose target leaves the package.
    auto ref = [](const char *kind, const char *type, const char *id) -> QByteArray {
        return QByteArray("<w:") + kind + "Reference w:type=\"" + type + "\" r:id=\"" + id + "\"/>";
    };
    // The first section's properties sit in the first paragraph and the last section's at the end
    // of the body. References are taken in document order, so A comes before B, and the second
    // mention of header A adds nothing.
    const QByteArray body = para("<w:pPr><w:sectPr>" + ref("header", "default", "rIdHA") +
                                 ref("header", "first", "rIdHB") +
                                 ref("footer", "default", "rIdFA") + "</w:sectPr></w:pPr>" +
                                 run("Body 1") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>") +
                            para(run("Body 2")) + "<w:sectPr>" + ref("header", "default", "rIdHA") +
                            ref("header", "even", "rIdGone") + ref("header", "first", "rIdOut") +
                            ref("footer", "default", "rIdFB") + ref("footer", "first", "rIdWeb") +
                            "</w:sectPr>";
    // All three special kinds carry a w:type and must be left out. The continuation notice holds
    // real text, so an empty look cannot be what excludes it.
    const QByteArray separators =
        "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p>"
        "</w:footnote><w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
        "<w:continuationSeparator/></w:r></w:p></w:footnote>"
        "<w:footnote w:type=\"continuationNotice\" w:id=\"2\">" +
        para(run("notice")) + "</w:footnote>";
    // The targets cover a plain name, a path from the package root, "./" and "..". An outside.xml
    // does exist at the root, so a reader that merely ignored the surplus ".." would print
    // "outside" and be caught. The endnotes have no relationship and are found by their usual
    // name.
    const Entries extra = {
        {"word/_rels/document.xml.rels",
         relsXml({{"rIdHA", "header", "header1.xml"},
                  {"rIdHB", "header", "/word/header2.xml"},
                  {"rIdFA", "footer", "./footer1.xml"},
                  {"rIdFB", "footer", "sub/../footer2.xml"},
                  {"rIdGone", "header", "header9.xml"},
                  {"rIdOut", "header", "../../outside.xml"},
                  {"rIdWeb", "footer", "http://example.invalid/footer.xml", true},
                  {"rIdFn", "footnotes", "notes/fn.xml"},
                  {"rIdC", "comments", "comments.xml"}})},
        {"word/header1.xml", part("hdr", para(run("Header A")))},
        {"word/header2.xml", part("hdr", para(run("Header B")))},
        {"word/footer1.xml", part("ftr", para(run("Footer A")))},
        {"word/footer2.xml", part("ftr", para(run("Footer B")))},
        {"outside.xml", part("hdr", para(run("outside")))},
        {"word/notes/fn.xml",
         part("footnotes", separators + "<w:footnote w:id=\"1\">" + para(run("Note 1")) +
                               para(run("Note 1b")) + "</w:footnote>")},
        // Not the part the relationships name as footnotes: never read.
        {"word/footnotes.xml",
         part("footnotes", "<w:footnote w:id=\"1\">" + para(run("stale")) + "</w:footnote>")},
        {"word/endnotes.xml", part("endnotes", "<w:endnote w:type=\"separator\" w:id=\"-1\">" +
                                                   para("") + "</w:endnote><w:endnote w:id=\"1\">" +
                                                   para(run("End 1")) + "</w:endnote>")},
        {"word/comments.xml",
         part("comments", "<w:comment w:id=\"0\">" + para(run("remark")) + "</w:comment>")},
    };
    QString reason;
    // References that lead nowhere, out of the package or to an external address are passed over
    // without failing the conversion.
    const std::optional<QString> text = convertBytes(docx(body, extra), &reason);
    QVERIFY2(text, qPrintable(reason));
    // The endnote is cited nowhere: it has no mark.
    QCOMPARE(*text, QString("Header A\nHeader B\nBody 1[1]\nBody 2\n[1] Note 1\nNote 1b\nEnd 1\n"
                            "Footer A\nFooter B"));
}

void TestDocx::mainPartNamedByPackageRelationships()
{
    // The main part lives in doc/; its header is found relative to that folder; the
    // footnotes fall back to the usual name; a decoy word/document.xml is not read.
    const Entries entries = {
        {"_rels/.rels", relsXml({{"rId0", "extended-properties", "docProps/app.xml"},
                                 {"rId1", "officeDocument", "/doc/main.xml"}})},
        {"doc/main.xml",
         part("document", "<w:body>" + para(run("main")) +
                              "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"h\"/>"
                              "</w:sectPr></w:body>")},
        {"doc/_rels/main.xml.rels", relsXml({{"h", "header", "h.xml"}})},
        {"doc/h.xml", part("hdr", para(run("head")))},
        {"word/footnotes.xml",
         part("footnotes", "<w:footnote w:id=\"1\">" + para(run("note")) + "</w:footnote>")},
        {"word/document.xml", part("document", "<w:body>" + para(run("decoy")) + "</w:body>")},
    };
    // Written entry by entry, because this package needs relationships of its own that name a main
    // part outside word/.
    QVERIFY(testdocs::writeZip(path("main.docx"), entries));
    QString reason;
    const std::optional<QString> text = convert_docx_to_txt(path("main.docx"), &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, QString("head\nmain\nnote"));
}

void TestDocx::manyHeaderReferences()
{
    // 40,000 references to headers, none of them among 40,000 relationships, and then a
    // header referenced 40,000 times: each part is looked up, and read once.
    QByteArray references;
    QList<Rel> rels;
    // The ids run from h0 to h39999 and none is "missing", so 40,000 lookups find nothing. Only
    // the last of these headers will exist as a part.
    for (int i = 0; i < 40000; ++i) {
        references += "<w:headerReference w:type=\"default\" r:id=\"missing\"/>";
        rels.append(
            {"h" + QByteArray::number(i), "header", "header" + QByteArray::number(i) + ".xml"});
    }
    // h39999 is the last relationship in the list, the worst case for a search from the front:
    // 40,000 references times 40,000 entries would be 1.6 billion comparisons.
    for (int i = 0; i < 40000; ++i)
        references += "<w:headerReference w:type=\"default\" r:id=\"h39999\"/>";
    const QByteArray package = docx(para(run("body")) + "<w:sectPr>" + references + "</w:sectPr>",
                                    {{"word/_rels/document.xml.rels", relsXml(rels)},
                                     {"word/header39999.xml", part("hdr", para(run("head")))}});
    // A scan of the relationships for every reference would take minutes here; the time
    // itself is scripts/bench --hostile's figure.
    QString reason;
    const std::optional<QString> text = convertBytes(package, &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, QString("head\nbody"));
}

void TestDocx::partEncodings_data()
{
    QTest::addColumn<QByteArray>("documentXml");
    // Holds an accented letter, which Latin-1 can store, and the euro sign, which it cannot.
    const QString text = QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC");
    // The @ stands in for the text and is replaced below once for each encoding, so the markup
    // around it must hold no other @.
    const QByteArray body = "<w:document " + testdocs::namespaces() + "><w:body>" + para(run("@")) +
                            "</w:body></w:document>";
    // Spells out the document in UTF-16 byte by byte in the order asked for, with or without a
    // byte order mark, whatever the byte order of the machine running the test.
    auto utf16 = [&](QSysInfo::Endian order, bool mark) {
        QString xml = QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body);
        xml.replace(QLatin1Char('@'), text);
        QByteArray out = mark
                             ? QByteArray(order == QSysInfo::LittleEndian ? "\xFF\xFE" : "\xFE\xFF")
                             : QByteArray();
        for (const QChar c : qAsConst(xml)) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            // Starting from a one-byte QByteArray makes + join the two bytes; two chars would be
            // added as integers.
            out +=
                order == QSysInfo::LittleEndian ? QByteArray(1, lo) + hi : QByteArray(1, hi) + lo;
        }
        return out;
    };
    QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + body;
    // é is the single byte E9 in Latin-1. The euro sign goes in as a character reference, which
    // works in any encoding.
    latin1.replace('@', "caf\xE9 &#8364;");
    QByteArray utf8 = "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>" + body;
    utf8.replace('@', text.toUtf8());
    QTest::newRow("UTF-16 little-endian with its mark") << utf16(QSysInfo::LittleEndian, true);
    QTest::newRow("UTF-16 big-endian with its mark") << utf16(QSysInfo::BigEndian, true);
    // Without a mark the encoding has to be told from the first bytes, 3C 00 for the opening
    // bracket, before the declaration can be read at all.
    QTest::newRow("UTF-16 without a mark") << utf16(QSysInfo::LittleEndian, false);
    QTest::newRow("Latin-1 declared") << latin1;
    QTest::newRow("UTF-8 with a mark, declared in lower case") << utf8;
}

void TestDocx::partEncodings()
{
    QFETCH(QByteArray, documentXml);
    const QString file = path(QString("encoded%1.docx").arg(++m_count));
    QVERIFY(testdocs::writeZip(
        file, {{"_rels/.rels", relsXml({{"rId1", "officeDocument", "word/document.xml"}})},
               {"word/document.xml", documentXml}}));
    QString reason;
    const std::optional<QString> text = convert_docx_to_txt(file, &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
}

// A row is a whole package and the beginning of the reason it must fail with. Where the parser's
// own message follows, the expected text ends before it.
void TestDocx::failures_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("reason");

    const QByteArray good = docx(testdocs::paragraphs({"one", "two", "three"}));
    QVERIFY(!good.isEmpty());
    const QByteArray rels = relsXml({{"rId1", "officeDocument", "word/document.xml"}});
    // Makes a package from just these entries, for cases where a standard part has to be missing
    // or replaced.
    auto zip = [this](const Entries &entries) {
        const QString file = path(QString("zip%1.zip").arg(++m_count));
        return testdocs::writeZip(file, entries) ? testdocs::readFile(file) : QByteArray();
    };
    // A billion laughs: tiny, but expands past any sane size if the DTD were honoured.
    const QByteArray laughs = kXmlDecl +
                              "<!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                              "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
                              "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                              "<w:document " +
                              testdocs::namespaces() +
                              "><w:body><w:p><w:r><w:t>&d;</w:t></w:r></w:p></w:body></w:document>";

    QTest::newRow("not a zip") << QByteArray("just some text, no archive") << "not a zip archive";
    QTest::newRow("empty file") << QByteArray() << "not a zip archive";
    // The first half lacks the central directory, which stands at the end of a zip, so the archive
    // cannot be opened.
    QTest::newRow("truncated package") << good.left(good.size() / 2) << "not a zip archive";
    QTest::newRow("no main part") << zip({{"_rels/.rels", rels},
                                          {"word/styles.xml", part("styles", "")}})
                                  << "the main part word/document.xml is missing";
    // word/document.xml is there, but the relationships name another part. The usual name must not
    // be used in its place, or a wrong document would be converted without notice.
    QTest::newRow("main part named by the package missing")
        << zip({{"_rels/.rels", relsXml({{"rId1", "officeDocument", "doc/main.xml"}})},
                {"word/document.xml", part("document", "<w:body/>")}})
        << "the main part doc/main.xml is missing";
    // The run is never closed. A cut-off text would look complete to the user, so the conversion
    // gives none.
    QTest::newRow("malformed main part")
        << docx("<w:p><w:r><w:t>x</w:t></w:p>") << "malformed XML in word/document.xml at line 2: ";
    // Damage in a side part fails the whole document, too. This part has no XML declaration, so
    // the error is on its first line.
    QTest::newRow("malformed footnotes")
        << docx(para(run("x")), {{"word/footnotes.xml", "<w:footnotes"}})
        << "malformed XML in word/footnotes.xml at line 1: ";
    // The DTD itself is the reason for refusal, so it does not matter how far the entities would
    // have expanded.
    QTest::newRow("DTD with entity expansion")
        << zip({{"_rels/.rels", rels}, {"word/document.xml", laughs}})
        << "word/document.xml contains a DTD";
    // Large parts are inflated on a second thread while they are parsed: they fail alike.
    QStringList many;
    // 100,000 paragraphs of over 50 letters each make several megabytes of XML, against a few
    // hundred bytes in the small cases.
    for (int i = 0; i < 100000; ++i)
        many << QString("Paragraph %1 of a part large enough to be inflated ahead.").arg(i);
    const QByteArray large = testdocs::paragraphs(many);
    // The error is at the very end of the part, after all the good paragraphs have been parsed,
    // and must still discard the text.
    QTest::newRow("malformed large main part")
        << docx(large + "<w:p>") << "malformed XML in word/document.xml at line 2: ";
    QTest::newRow("DTD before a large main part")
        << zip({{"_rels/.rels", rels},
                {"word/document.xml", kXmlDecl + "<!DOCTYPE w:document><w:document " +
                                          testdocs::namespaces() + "><w:body>" + large +
                                          "</w:body></w:document>"}})
        << "word/document.xml contains a DTD";
    // The DTD goes between the XML declaration and the root: the text of `rels` is cut right after
    // the declaration it begins with.
    QTest::newRow("DTD in the package relationships")
        << zip({{"_rels/.rels", kXmlDecl + "<!DOCTYPE Relationships>" + rels.mid(kXmlDecl.size())},
                {"word/document.xml", part("document", "<w:body/>")}})
        << "_rels/.rels contains a DTD";
}

void TestDocx::failures()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, reason);
    QString why;
    const std::optional<QString> text = convertBytes(package, &why);
    // If the conversion succeeds by mistake, its text becomes the failure message.
    QVERIFY2(!text, qPrintable(text.value_or(QString())));
    QVERIFY2(why.startsWith(reason), qPrintable(why));
}

// The method is the zip compression, 0 for stored. The count of paragraphs chooses between a small
// part and one large enough for the second thread.
void TestDocx::crcErrorFails_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("paragraphs");
    QTest::addColumn<QString>("reason");
    // A stored entry whose one letter changed is still good XML: only the CRC tells.
    QTest::newRow("stored") << 0 << 200 << "word/document.xml is damaged (CRC error)";
    // A changed byte of deflated data breaks the stream or its output, whichever comes.
    QTest::newRow("deflated") << int(Z_DEFLATED) << 200 << "word/document.xml is damaged (";
    // Large enough to be inflated on a second thread.
    QTest::newRow("large, stored") << 0 << 100000 << "word/document.xml is damaged (CRC error)";
    // Where the changed byte lands decides whether inflating stops or the checksum differs, so the
    // reason is compared only as far as the opening bracket.
    QTest::newRow("large, deflated")
        << int(Z_DEFLATED) << 100000 << "word/document.xml is damaged (";
}

void TestDocx::crcErrorFails()
{
    QFETCH(int, method);
    QFETCH(int, paragraphs);
    QFETCH(QString, reason);
    QStringList texts;
    for (int i = 0; i < paragraphs; ++i)
        texts << QString("Paragraph %1 of a text long enough to deflate well.").arg(i);
    const QByteArray document =
        part("document", "<w:body>" + testdocs::paragraphs(texts) + "</w:body>");
    const QString file = path("crc.docx");
    QVERIFY(testdocs::writeZip(
        file,
        {{"_rels/.rels", relsXml({{"rId1", "officeDocument", "word/document.xml"}})},
         {"word/document.xml", document}},
        method, false));
    QByteArray bytes = testdocs::readFile(file);
    QString why;
    // The intact package has to convert first; otherwise the failure below might not come from the
    // damage.
    QVERIFY(convertBytes(bytes, &why));

    qint64 compressed = 0;
    const qint64 offset = entryDataOffset(bytes, "word/document.xml", &compressed);
    QVERIFY(offset > 0);
    // Makes sure that the size was really in the local header and that the middle of the data is
    // well inside the entry.
    QVERIFY(compressed > 100);
    if (method == 0) {
        // Adding 1 points at the first "a" of "Paragraph", which becomes a capital. The markup is
        // not touched, so the XML parser has nothing to complain about.
        const qint64 letter = bytes.indexOf("Paragraph 100", int(offset)) + 1;
        QVERIFY(letter > offset && letter < offset + compressed);
        bytes[int(letter)] = 'A';
    } else {
        // The middle of the entry lies in its compressed data, away from the headers. An XOR with
        // a value other than 0 is sure to change the byte.
        const int at = int(offset + compressed / 2);
        bytes[at] = char(bytes.at(at) ^ 0x55);
    }
    const std::optional<QString> text = convertBytes(bytes, &why);
    // The large rows would print megabytes, so the message is cut to 200 characters.
    QVERIFY2(!text, qPrintable(text.value_or(QString()).left(200)));
    QVERIFY2(why.startsWith(reason), qPrintable(why));
}

// `unit` is repeated to fill the entry, and `lies` says whether the declared size is then
// falsified. The bombs sit once in the main part and once in a header, so both have to be guarded.
void TestDocx::decompressionBombFails_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<bool>("lies");
    QTest::newRow("paragraphs in the main part")
        << "word/document.xml" << QByteArray("<w:p/>") << false;
    // Zero bytes are not XML either, yet the reason expected is the bomb: the check on the size
    // has to come before a complaint by the parser.
    QTest::newRow("zeros in a header") << "word/header1.xml" << QByteArray(4096, '\0') << false;
    // Declared sizes that lie: the reader inflates no more than the declared size, so the
    // entry ends early and fails its CRC.
    QTest::newRow("paragraphs, sizes lying") << "word/document.xml" << QByteArray("<w:p/>") << true;
    QTest::newRow("zeros, sizes lying") << "word/header1.xml" << QByteArray(4096, '\0') << true;
}

void TestDocx::decompressionBombFails()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, unit);
    QFETCH(bool, lies);
    // 200 MB written in chunks, never held whole: it deflates to a few hundred kB.
    const QString file = path("bomb.docx");
    {
        // The paragraph refers to header h, so that the header part is opened at all when it is
        // the one that holds the bomb.
        const QByteArray body = para("<w:pPr><w:sectPr><w:headerReference w:type=\"default\" "
                                     "r:id=\"h\"/></w:sectPr></w:pPr>");
        const Entries small = {
            {"_rels/.rels", relsXml({{"rId1", "officeDocument", "word/document.xml"}})},
            {"word/_rels/document.xml.rels", relsXml({{"h", "header", "header1.xml"}})},
            {"word/document.xml", part("document", "<w:body>" + body + "</w:body>")},
            {"word/header1.xml", part("hdr", "")},
        };
        QuaZip zip(file);
        QVERIFY(zip.open(QuaZip::mdCreate));
        for (const auto &e : small) {
            // The entry to be filled is skipped here and written below; the same name twice would
            // make a different kind of damaged archive.
            if (e.first == entry)
                continue;
            QuaZipFile f(&zip);
            QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first)));
            QCOMPARE(f.write(e.second), qint64(e.second.size()));
            f.close();
        }
        QuaZipFile f(&zip);
        QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo(entry), nullptr, 0, Z_DEFLATED, 9));
        // The root and the body are opened but not closed, as the reader must give up long before
        // the end.
        QVERIFY(f.write(kXmlDecl + "<w:document " + testdocs::namespaces() + "><w:body>") > 0);
        QByteArray chunk;
        // The chunk is made of whole units and may run a little past 1 MiB: 174,763 times the six
        // bytes of an empty paragraph are 1,048,578 bytes.
        while (chunk.size() < (1 << 20))
            chunk += unit;
        for (qint64 written = 0; written < 200LL * 1000 * 1000; written += chunk.size())
            QCOMPARE(f.write(chunk), qint64(chunk.size()));
        f.close();
        QCOMPARE(f.getZipError(), 0);
        // Closing writes the central directory, so the file is complete only from here on. The
        // block also ends the writer's hold on it before it is read back and patched.
        zip.close();
        QCOMPARE(zip.getZipError(), 0);
    }
    if (lies) {
        // The entry's uncompressed size, in its local header (offset 22) and its central
        // directory record (offset 24), claims a harmless 4 kB.
        QByteArray bytes = testdocs::readFile(file);
        int patched = 0;
        // Both header types are searched the same way with their own offsets: signature,
        // uncompressed size, name length and name.
        for (const auto &[signature, sizeAt, nameLengthAt, nameAt] :
             {std::make_tuple(QByteArray("PK\x03\x04"), 22, 26, 30),
              std::make_tuple(QByteArray("PK\x01\x02"), 24, 28, 46)}) {
            for (int at = bytes.indexOf(signature); at >= 0;
                 at = bytes.indexOf(signature, at + 4)) {
                const int nameLength =
                    qFromLittleEndian<quint16>(bytes.constData() + at + nameLengthAt);
                if (bytes.mid(at + nameAt, nameLength) != entry.toUtf8())
                    continue;
                // Only the size is changed. The stored CRC still belongs to the full 200 MB, so
                // the first 4096 bytes cannot match it.
                qToLittleEndian<quint32>(4096, bytes.data() + at + sizeAt);
                ++patched;
            }
        }
        // One local header and one central record. Changing just one would test a contradiction
        // between the two instead of a size that lies consistently.
        QCOMPARE(patched, 2);
        QVERIFY(testdocs::writeFile(file, bytes));
    }
    qDebug() << "bomb package:" << QFileInfo(file).size() << "bytes";
    QElapsedTimer timer;
    timer.start();
    QString why;
    const std::optional<QString> text = convert_docx_to_txt(file, &why);
    qDebug() << "bomb rejected after" << timer.elapsed() << "ms:" << why;
    QVERIFY(!text);
    // The name of the part starts the reason in both cases, so the user learns which part is to
    // blame.
    QCOMPARE(why, entry + (lies ? " is damaged (CRC error)" : " looks like a decompression bomb"));
}

void TestDocx::largeStoredPartIsNoBomb()
{
    // Past 64 MiB inflated, but stored: the ratio to its compressed size is 1.
    QByteArray body;
    const QByteArray line = para(run("A line of a long, uncompressed document."));
    // Reserved above the 65 MiB the loop fills, so the large array is not moved while it grows.
    body.reserve(70 << 20);
    int lines = 0;
    while (body.size() < (65 << 20)) {
        body += line;
        ++lines;
    }
    const QString file = path("large.docx");
    QVERIFY(testdocs::writeZip(
        file,
        {{"_rels/.rels", relsXml({{"rId1", "officeDocument", "word/document.xml"}})},
         {"word/document.xml", part("document", "<w:body>" + body + "</w:body>")}},
        0, false));
    // Lets go of the 65 MiB before converting, so that they do not add to the memory the
    // conversion needs.
    body.clear();
    QString why;
    const std::optional<QString> text = convert_docx_to_txt(file, &why);
    QVERIFY2(text, qPrintable(why));
    // There is one line feed between each two paragraphs and none at the end, so one fewer than
    // there are lines.
    QCOMPARE(text->count(QLatin1Char('\n')), lines - 1);
    QVERIFY(text->startsWith("A line of a long, uncompressed document.\nA line"));
}

void TestDocx::entriesSharingTheirDataFail()
{
    // Two names in the central directory for one entry's data: a header read twice. Made
    // a hundred times over a large entry, a small package inflates gigabytes.
    const QByteArray body =
        para("<w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"h1\"/>"
             "<w:headerReference w:type=\"even\" r:id=\"h2\"/></w:sectPr></w:pPr>" +
             run("body"));
    // header2 has a relationship but no part yet. The package converts all the same, which shows
    // that the alias added below is what makes it fail.
    const QByteArray good =
        docx(body, {{"word/_rels/document.xml.rels",
                     relsXml({{"h1", "header", "header1.xml"}, {"h2", "header", "header2.xml"}})},
                    {"word/header1.xml", part("hdr", para(run("head")))}});
    QString why;
    // On failure value_or puts the reason in the place of the text, so the comparison prints why.
    QCOMPARE(convertBytes(good, &why).value_or(why), QString("head\nbody"));
    // After this, header2 exists in the directory only and leads to the data of header1.
    const QByteArray aliased = withAlias(good, "word/header1.xml", "word/header2.xml");
    QVERIFY(!aliased.isEmpty());
    const std::optional<QString> text = convertBytes(aliased, &why);
    QVERIFY2(!text, qPrintable(text.value_or(QString())));
    QCOMPARE(why, QString("the archive is damaged: word/header1.xml and word/header2.xml share "
                          "their data"));
}

void TestDocx::packageInflationIsBounded()
{
    // Two headers of 40 MiB each, within every bound of a part (under 64 MiB) but together
    // far past what a package of a hundred kilobytes may inflate to.
    const QString file = path("budget.docx");
    {
        // Both headers are referenced, so both are read and both count towards the total.
        const QByteArray body =
            para("<w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"h1\"/>"
                 "<w:headerReference w:type=\"even\" r:id=\"h2\"/></w:sectPr></w:pPr>");
        QuaZip zip(file);
        QVERIFY(zip.open(QuaZip::mdCreate));
        const Entries small = {
            {"_rels/.rels", relsXml({{"rId1", "officeDocument", "word/document.xml"}})},
            {"word/_rels/document.xml.rels",
             relsXml({{"h1", "header", "header1.xml"}, {"h2", "header", "header2.xml"}})},
            {"word/document.xml", part("document", "<w:body>" + body + "</w:body>")},
        };
        for (const auto &e : small) {
            QuaZipFile f(&zip);
            QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first)));
            QCOMPARE(f.write(e.second), qint64(e.second.size()));
            f.close();
        }
        // Spaces between elements are good XML and give no text, so neither the parser nor a limit
        // on the text can step in before the limit on inflation.
        const QByteArray spaces(1 << 20, ' ');
        for (const char *name : {"word/header1.xml", "word/header2.xml"}) {
            QuaZipFile f(&zip);
            QVERIFY(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, 9));
            QVERIFY(f.write(kXmlDecl + "<w:hdr " + testdocs::namespaces() + '>') > 0);
            // 40 writes of 1 MiB make the 40 MiB of this header.
            for (int i = 0; i < 40; ++i)
                QCOMPARE(f.write(spaces), qint64(spaces.size()));
            QVERIFY(f.write("</w:hdr>") > 0);
            f.close();
        }
        zip.close();
        QCOMPARE(zip.getZipError(), 0);
    }
    // Keeps the premise true: 100 times 200 kB is 20 MB, far less than the 80 MiB the two headers
    // inflate to.
    QVERIFY(QFileInfo(file).size() < 200 * 1000);
    QString why;
    const std::optional<QString> text = convert_docx_to_txt(file, &why);
    QVERIFY2(!text, qPrintable(text.value_or(QString())));
    // The failure is expected at the second header: the first one passes, and the running total is
    // what goes too far.
    QCOMPARE(why, QString("the package looks like a decompression bomb: its parts inflate to "
                          "over 100 times its size (at word/header2.xml)"));
}

void TestDocx::zip64Reads()
{
    const QString file = path("zip64.docx");
    // The last argument, false in the other tests that give it, asks for Zip64 here, although the
    // entries are tiny.
    QVERIFY(testdocs::writeZip(
        file,
        {{"_rels/.rels", relsXml({{"rId1", "officeDocument", "word/document.xml"}})},
         {"word/document.xml",
          part("document", "<w:body>" + testdocs::paragraphs({"Zip", "64"}) + "</w:body>")}},
        Z_DEFLATED, true));
    // The Zip64 extra field (header id 1, little-endian) is in the archive.
    QVERIFY(testdocs::readFile(file).contains(QByteArray("\x01\x00", 2)));
    QString why;
    const std::optional<QString> text = convert_docx_to_txt(file, &why);
    QVERIFY2(text, qPrintable(why));
    QCOMPARE(*text, QString("Zip\n64"));
}

void TestDocx::damagedPackagesNeverCrash()
{
    // Every truncation and every single-byte change of a small package with several parts
    // either converts or fails with a reason.
    const QByteArray good =
        docx(para("<w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"h\"/></w:sectPr>"
                  "</w:pPr>" +
                  run("body")),
             {{"word/_rels/document.xml.rels", relsXml({{"h", "header", "header1.xml"}})},
              {"word/header1.xml", part("hdr", para(run("head")))},
              {"word/footnotes.xml", part("footnotes", "<w:footnote w:id=\"1\">" +
                                                           para(run("note")) + "</w:footnote>")}});
    QString why;
    // The undamaged package must convert in full, or the loop below would prove little.
    QCOMPARE(convertBytes(good, &why).value_or(why), QString("head\nbody\nnote"));
    // QBuffer warns of every seek past its end that a damaged directory asks for.
    static QtMessageHandler previous = nullptr;
    // The handler has to be a plain function, so the lambda cannot capture anything and reaches
    // the earlier handler through the static variable. Other messages are passed on to it.
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (!message.startsWith("QBuffer::seek: Invalid pos"))
                previous(type, context, message);
        });
    struct Restore
    {
        // A failing QVERIFY2 returns from the middle of the loop; the destructor puts the old
        // handler back in that case as well.
        ~Restore() { qInstallMessageHandler(previous); }
    } restore;
    int converted = 0;
    // While i is below the size, the package is cut to its first i bytes, so case 0 is an empty
    // one. After that, one byte is changed by an XOR, at a position that moves on with i.
    for (int i = 0; i <= 2 * good.size(); ++i) {
        QByteArray bytes = good;
        if (i < good.size())
            bytes.truncate(i);
        else
            bytes[i - good.size()] = char(bytes[i - good.size()] ^ 0x41);
        // Cleared for each case, so a reason left from an earlier one cannot hide a failure that
        // gives none.
        why.clear();
        // The text is not compared here, since a change in an unused field does no harm and a
        // package may rightly still convert.
        if (convertBytes(bytes, &why))
            ++converted;
        else
            QVERIFY2(!why.isEmpty(), qPrintable(QString("case %1 failed without a reason").arg(i)));
    }
    qDebug() << converted << "of" << 2 * good.size() + 1 << "damaged packages still converted";
}

// `open` is repeated to go down and `close` to come back up. Each `open` brings one x, which is
// how the test counts the levels that were read.
void TestDocx::deepNesting_data()
{
    QTest::addColumn<QByteArray>("open");
    QTest::addColumn<QByteArray>("close");
    QTest::addColumn<QString>("expected");
    // 100,000 levels: a walk that recursed would overflow the stack.
    QTest::newRow("text boxes in text boxes")
        << QByteArray("<w:p><w:r><w:t>x</w:t><w:pict><v:textbox><w:txbxContent>")
        << QByteArray("</w:txbxContent></v:textbox></w:pict></w:r></w:p>") << "x";
    QTest::newRow("tables in table cells")
        << QByteArray("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p>")
        << QByteArray("</w:tc></w:tr></w:tbl>") << "x";
    // Field and control are opened by one half and ended by the other, so at the deepest point
    // 100,000 of each are open at once.
    QTest::newRow("content controls and fields")
        << QByteArray("<w:sdt><w:sdtContent><w:p><w:r><w:fldChar w:fldCharType=\"begin\"/>"
                      "<w:fldChar w:fldCharType=\"separate\"/><w:t>x</w:t></w:r>")
        << QByteArray("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p></w:sdtContent></w:sdt>")
        << "x";
}

void TestDocx::deepNesting()
{
    QFETCH(QByteArray, open);
    QFETCH(QByteArray, close);
    QFETCH(QString, expected);
    const int depth = 100000;
    QByteArray body;
    // Room for the whole body at once, as 200,000 pieces are appended.
    body.reserve((open.size() + close.size()) * depth);
    for (int i = 0; i < depth; ++i)
        body += open;
    for (int i = 0; i < depth; ++i)
        body += close;
    QString reason;
    // Only the count is checked, because the line structure differs between boxes, tables and
    // controls.
    const std::optional<QString> text = convertBytes(docx(body), &reason);
    QVERIFY2(text, qPrintable(reason));
    // Every level's text is there, one way or another.
    QCOMPARE(text->count(expected), depth);
}

// Runs one file through the worker thread, from the DOCX to the text file on disk. The umlauts
// check that the output is UTF-8.
void TestDocx::workThreadWritesText()
{
    const QString file = path("Brief.docx");
    QVERIFY(testdocs::writeDocx(file, testdocs::paragraphs({"Grüße,", "", "Ende"})));
    WorkThread worker({file});
    // The spy has to be in place before the thread starts, or a quick worker could send its
    // results unseen.
    QSignalSpy results(&worker, &WorkThread::results);
    worker.start();
    // Waits up to 30 seconds for the thread to end. The spy records in the emitting thread and
    // needs no event loop here, so it is read only once the worker is done.
    QVERIFY(worker.wait(30000));
    QCOMPARE(results.count(), 1);
    QCOMPARE(resultRow(qvariant_cast<ConversionResult>(results.at(0).at(0))),
             QStringList({"Brief.docx", "Brief.txt", "Created"}));
    // The written file ends in a line feed, which the converted text itself does not have. The
    // empty paragraph stays an empty line.
    QCOMPARE(testdocs::readFile(path("txt/Brief.txt")), QString("Grüße,\n\nEnde\n").toUtf8());
}

QTEST_GUILESS_MAIN(TestDocx)
#include "tst_docx.moc"
