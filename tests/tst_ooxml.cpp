// The PPTX and XLSX readers: slides and sheets in the order their main part gives, what a
// slide and a cell show, what is left out, and packages that must fail with a reason.
// The layout follows the reader of legacy files (through LibreOffice): a sheet's name, then
// its rows with tab-separated cells, an empty row an empty line; a slide's text, then its
// notes; so that a .xls and an .xlsx of one workbook give the same text, and the test of
// files LibreOffice wrote checks it.
#include "ooxml/ooxmlkinds.h"
#include "ooxml/pptxtotext.h"
#include "ooxml/xlsxtotext.h"
#include "testdocs.h"

#include <QtTest>

namespace {

using testdocs::Entries;

// Entries hold their names as QString while the builders below put part names together as
// QByteArray, so the name is converted here and the content goes through byte for byte.
QPair<QString, QByteArray> entry(const QByteArray &name, const QByteArray &content)
{
    return {QString::fromUtf8(name), content};
}

// Takes the list by value, so the package passed in stays as it was. The index is a position in
// what pptx() and xlsx() return: 0 is the content types part, 2 the main part, 3 the main part's
// relationships, and from 4 on the slides or sheets. It must exist; nothing is appended.
Entries replaced(Entries entries, int index, const QPair<QString, QByteArray> &by)
{
    entries[index] = by;
    return entries;
}

// The content type declared for the main part. The sniffing tests rely on it alone to tell a
// presentation from a workbook when the part's path says nothing.
const QByteArray kPresentationType =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
const QByteArray kWorkbookType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
// Namespace declarations pasted into a root element's start tag. There is no space at either end,
// so whoever uses them puts one in front, and attributes that follow bring their own.
const QByteArray kNs = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships\" "
                       "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                       "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
// The spreadsheet namespace is the default one here, so that rows, cells and strings in the test
// data can be written without a prefix.
const QByteArray kSheetNs =
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// The text is pasted into the XML as it is, not escaped: a caller who wants an ampersand or an
// angle bracket writes the entity, and may also pass a reference such as the one the DTD test
// uses.
QByteArray para(const QByteArray &text)
{
    return "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + text + "</a:t></a:r></a:p>";
}

// A shape with a text body; `placeholder` its placeholder type, if any.
QByteArray sp(const QByteArray &paragraphs, const QByteArray &placeholder = QByteArray())
{
    // The paragraphs are ready XML, several put end to end if need be, and may be empty: a body
    // without a paragraph stands in for the slide image on a notes page. Without a placeholder
    // type no placeholder element is written at all, which makes the shape a plain text box.
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" +
           (placeholder.isEmpty() ? QByteArray() : "<p:ph type=\"" + placeholder + "\"/>") +
           "</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>" + paragraphs +
           "</p:txBody></p:sp>";
}

// Each cell is given as the XML of its paragraphs, not as text, so a cell can hold two paragraphs
// or a line break, and an empty cell is an empty paragraph. Rows may differ in length.
QByteArray table(const QList<QList<QByteArray>> &rows)
{
    QByteArray xml = "<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm/><a:graphic>"
                     "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
                     "table\"><a:tbl><a:tblGrid/>";
    for (const auto &row : rows) {
        xml += "<a:tr h=\"1\">";
        for (const QByteArray &cell : row)
            xml += "<a:tc><a:txBody><a:bodyPr/>" + cell + "</a:txBody><a:tcPr/></a:tc>";
        xml += "</a:tr>";
    }
    return xml + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// The frame that slides and notes pages share; the root is "sld" or "notes". The attributes are
// pasted right behind the namespaces and must therefore begin with a space.
QByteArray slidePart(const QByteArray &root, const QByteArray &tree,
                     const QByteArray &attributes = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:" + root + ' ' + kNs + attributes +
           "><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" + tree +
           "</p:spTree></p:cSld></p:" + root + '>';
}

struct Slide
{
    QByteArray tree;
    QByteArray notes; // the notes page's shape tree; none when empty
    // Extra attributes of the slide's root element, with their leading space. The default lets
    // most tests give just the tree and the notes.
    QByteArray attributes = QByteArray();
};

// Slides stored as slide1.xml, slide2.xml... and listed in `order` (indices; all in file
// order by default).
Entries pptx(const QList<Slide> &slides, QList<int> order = {})
{
    // An empty order means file order, so a presentation that has slides but lists none cannot be
    // built this way.
    if (order.isEmpty()) {
        for (int i = 0; i < slides.size(); ++i)
            order << i;
    }
    QList<testdocs::Relationship> rels;
    Entries parts;
    for (int i = 0; i < slides.size(); ++i) {
        // Indices count from 0, names and ids from 1: index 2 is slide3.xml under rId3, listed
        // with the slide id 258. The loop that writes the list below must follow the same sum.
        const QByteArray n = QByteArray::number(i + 1);
        rels.append({"rId" + n, "slide", "slides/slide" + n + ".xml"});
        parts.append(entry("ppt/slides/slide" + n + ".xml",
                           slidePart("sld", slides[i].tree, slides[i].attributes)));
        // Only a slide with notes gets relationships of its own. The notes page comes second,
        // behind a layout, so it has to be found by its type and not by being first; the layout's
        // part itself is not among the parts built here.
        if (!slides[i].notes.isEmpty()) {
            parts.append(
                entry("ppt/slides/_rels/slide" + n + ".xml.rels",
                      testdocs::relationshipsPart(
                          {{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                           {"rId2", "notesSlide", "../notesSlides/notesSlide" + n + ".xml"}})));
            parts.append(entry("ppt/notesSlides/notesSlide" + n + ".xml",
                               slidePart("notes", slides[i].notes)));
        }
    }
    QByteArray list;
    // Goes through the order and not through the slides, so an index given twice yields two
    // entries with the same id and relationship, and one left out gives a slide that is stored but
    // not listed.
    for (const int i : order)
        list += "<p:sldId id=\"" + QByteArray::number(256 + i) + "\" r:id=\"rId" +
                QByteArray::number(i + 1) + "\"/>";
    // A slide master is listed ahead of the slides under a relationship id that these small decks
    // never define, so a reader must not take every id in the main part for a slide.
    const QByteArray presentation =
        "<?xml version=\"1.0\"?><p:presentation " + kNs +
        "><p:sldMasterIdLst><p:sldMasterId id=\"1\" r:id=\"rId99\"/></p:sldMasterIdLst>"
        "<p:sldIdLst>" +
        list + "</p:sldIdLst><p:sldSz cx=\"1\" cy=\"1\"/></p:presentation>";
    // The main part, its relationships and then the other parts are passed in this order, and the
    // tests that remove or replace entries by number count on it. Putting a part in front would
    // make them hit the wrong one.
    return testdocs::opcPackage(
        "ppt/presentation.xml", kPresentationType,
        Entries{{"ppt/presentation.xml", presentation},
                {"ppt/_rels/presentation.xml.rels", testdocs::relationshipsPart(rels)}} +
            parts);
}

struct Sheet
{
    // Pasted into an attribute, so it must be escaped already, as in "Second &amp; last".
    QByteArray name;
    QByteArray data; // the content of sheetData
};

// Sheets stored as sheet1.xml, sheet2.xml... and listed in `order`.
Entries xlsx(const QList<Sheet> &sheets, const QByteArray &sharedStrings = QByteArray(),
             const QByteArray &styles = QByteArray(), bool date1904 = false, QList<int> order = {})
{
    // As with the slides, no order given means file order.
    if (order.isEmpty()) {
        for (int i = 0; i < sheets.size(); ++i)
            order << i;
    }
    QList<testdocs::Relationship> rels;
    Entries parts;
    QByteArray list;
    for (int i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        // The sheet's path is relative to the folder of the workbook part: worksheets/sheet1.xml
        // here is xl/worksheets/sheet1.xml in the package.
        rels.append({"rId" + n, "worksheet", "worksheets/sheet" + n + ".xml"});
        parts.append(entry("xl/worksheets/sheet" + n + ".xml",
                           "<?xml version=\"1.0\"?><worksheet " + kSheetNs +
                               "><dimension ref=\"A1\"/><sheetViews/><sheetData>" + sheets[i].data +
                               "</sheetData><mergeCells count=\"0\"/></worksheet>"));
    }
    // The name is taken by index too, so a sheet keeps its name, id and part together wherever it
    // is listed.
    for (const int i : order)
        list += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + QByteArray::number(i + 1) +
                "\" r:id=\"rId" + QByteArray::number(i + 1) + "\"/>";
    // The part and its relationship are written together or not at all. It goes behind all sheets
    // and only styles may follow, which bomb() needs: it removes the last entry to take this part
    // out.
    if (!sharedStrings.isEmpty()) {
        rels.append({"rIdS", "sharedStrings", "sharedStrings.xml"});
        parts.append({"xl/sharedStrings.xml",
                      "<?xml version=\"1.0\"?><sst " + kSheetNs + '>' + sharedStrings + "</sst>"});
    }
    // Without styles the workbook has no styles part, and a cell's style index then has nothing to
    // refer to; tests of formats must pass one.
    if (!styles.isEmpty()) {
        rels.append({"rIdT", "styles", "styles.xml"});
        parts.append({"xl/styles.xml", "<?xml version=\"1.0\"?><styleSheet " + kSheetNs + '>' +
                                           styles + "</styleSheet>"});
    }
    // The 1904 attribute is written only when asked for, so the other workbooks leave the date
    // system at its default, which counts from 1900.
    const QByteArray workbook = "<?xml version=\"1.0\"?><workbook " + kSheetNs + "><workbookPr" +
                                (date1904 ? " date1904=\"1\"" : "") +
                                "/><bookViews><workbookView/></bookViews><sheets>" + list +
                                "</sheets></workbook>";
    return testdocs::opcPackage(
        "xl/workbook.xml", kWorkbookType,
        Entries{{"xl/workbook.xml", workbook},
                {"xl/_rels/workbook.xml.rels", testdocs::relationshipsPart(rels)}} +
            parts);
}

// The attributes need a leading space, as in the type of a shared string; the value is then an
// index into the shared strings. Without a type the value is a number as stored.
QByteArray cell(const QByteArray &ref, const QByteArray &value, const QByteArray &attributes = "")
{
    return "<c r=\"" + ref + "\"" + attributes + "><v>" + value + "</v></c>";
}

// Lets one test function run over both formats, with the reader as a column of its data.
enum class Reader { Pptx, Xlsx };

// An empty optional means failure and the reason then says why; an empty text is a success. The
// tests must therefore check the optional and not the length of the text.
std::optional<QByteArray> read(Reader reader, const QString &path, QString *reason)
{
    return reader == Reader::Pptx ? convert_pptx_to_utf8(path, reason)
                                  : convert_xlsx_to_utf8(path, reason);
}

} // namespace

// QtTest stores the columns of a data table as QVariant, which needs these types declared to Qt's
// meta type system. The macro has to stand at global scope, hence behind the unnamed namespace.
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Reader)

class TestOoxml : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this before all tests and runs none of them when it fails, so they can use the
    // directory without checking it.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // QtTest finds the data of a test by name: the slot ending in _data runs first and fills the
    // rows, then the test runs once for each row. Renaming one of a pair without the other breaks
    // the link.
    void slideText_data();
    void slideText();
    void slidesInPresentationOrderWithNotes();
    void sheetText_data();
    void sheetText();
    void numberFormats_data();
    void numberFormats();
    void sheetsInWorkbookOrder();
    void hostile_data();
    void hostile();
    void bomb_data();
    void bomb();
    void hugeSheetDimension();
    void sniffing_data();
    void sniffing();
    void realFilesFromLibreOffice();
    void markdown_data();
    void markdown();

private:
    // Writes each package under a new name, p0, p1 and so on, so no test reads what another left.
    // The names have no extension, which the sniffing tests need: only the content can tell the
    // kind. An empty path is returned when writing fails.
    QString write(const Entries &entries)
    {
        const QString path = m_dir.filePath(QStringLiteral("p%1").arg(m_files++));
        return testdocs::writeZip(path, entries) ? path : QString();
    }
    // Shared by all tests and removed with all its files when the test object goes.
    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestOoxml::slideText_data()
{
    QTest::addColumn<QByteArray>("tree");
    QTest::addColumn<QByteArray>("expected");
    // Nesting does not change the order: A, then B from the group, C from the group within it,
    // then D. The picture has no text and leaves no empty line behind.
    QTest::newRow("shapes in tree order, groups walked into")
        << sp(para("A")) + "<p:grpSp><p:nvGrpSpPr/><p:grpSpPr/>" + sp(para("B")) +
               "<p:grpSp><p:nvGrpSpPr/><p:grpSpPr/>" + sp(para("C")) +
               "</p:grpSp></p:grpSp><p:pic><p:nvPicPr/></p:pic>" + sp(para("D"))
        << QByteArray("A\nB\nC\nD");
    // "Hel" and "lo" are two runs of one word, so nothing may be put between runs; the space
    // before the page number is there because the run itself holds it. The field gives its stored
    // text, 3, and not a number worked out from the slide's position.
    QTest::newRow("runs joined, a break a line feed, a field its text")
        << sp("<a:p><a:r><a:t>Hel</a:t></a:r><a:r><a:t>lo</a:t></a:r><a:br/>"
              "<a:r><a:t>page </a:t></a:r><a:fld id=\"{1}\" type=\"slidenum\"><a:t>3</a:t>"
              "</a:fld><a:endParaRPr/></a:p>")
        << QByteArray("Hello\npage 3");
    // A tab stop in the paragraph's properties is an element named tab as well. A reader that
    // turned each such element into a tab character would put one in front of the text.
    QTest::newRow("tab characters kept, tab stops are no text")
        << sp("<a:p><a:pPr><a:tabLst><a:tab pos=\"1\" algn=\"l\"/></a:tabLst></a:pPr>"
              "<a:r><a:t>a\tb</a:t></a:r></a:p>")
        << QByteArray("a\tb");
    // The empty paragraph between "one" and "two" is a line of its own; the one at the end of the
    // body is not. The second shape holds nothing but an empty paragraph and gives no line, so
    // "three" follows "two" directly.
    QTest::newRow("empty paragraphs inside a body kept, at its end dropped")
        << sp(para("one") + "<a:p/>" + para("two") + "<a:p><a:endParaRPr/></a:p>") +
               sp("<a:p><a:endParaRPr/></a:p>", "body") + sp(para("three"))
        << QByteArray("one\n\ntwo\nthree");
    // In the first row the empty last cell leaves no tab at the end; in the second the empty first
    // cell must leave one, or "x y" would move into the first column. A line break inside a cell
    // becomes a space like a paragraph's end, as a line feed would split the row.
    QTest::newRow("table: a row per line, cells by tabs, paragraphs of a cell by spaces")
        << sp(para("before")) +
               table({{para("a") + para("b"), para("c"), "<a:p/>"},
                      {"<a:p/>", "<a:p><a:r><a:t>x</a:t></a:r><a:br/><a:r><a:t>y</a:t></a:r>"
                                 "</a:p>"}}) +
               sp(para("after"))
        << QByteArray("before\na b\tc\n\tx y\nafter");
    // Both branches hold the same content in two forms, so reading both would give a slide's text
    // twice.
    QTest::newRow("the first choice of alternate content only")
        << "<mc:AlternateContent><mc:Choice Requires=\"p14\">" + sp(para("new")) +
               "</mc:Choice><mc:Fallback>" + sp(para("old")) +
               "</mc:Fallback>"
               "</mc:AlternateContent>"
        << QByteArray("new");
    // The entities come out as the characters they stand for, and text beyond ASCII comes out as
    // the same UTF-8 bytes that went in.
    QTest::newRow("entities and other scripts")
        << sp(para("&lt;b&gt; &amp; \xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE8\xA1\xA8"))
        << QByteArray("<b> & \xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE8\xA1\xA8");
    // Nothing to show is no error: the converter has to return a text of length zero.
    QTest::newRow("an empty slide") << QByteArray() << QByteArray();
}

void TestOoxml::slideText()
{
    QFETCH(QByteArray, tree);
    QFETCH(QByteArray, expected);
    const QString path = write(pptx({{tree, {}}}));
    QString reason;
    const std::optional<QByteArray> text = convert_pptx_to_utf8(path, &reason);
    // The check below asks whether there is a result, not whether it has any text, so the row of
    // the empty slide passes it and is then compared like the others.
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, expected);
}

void TestOoxml::slidesInPresentationOrderWithNotes()
{
    // The notes page's slide image and number are left out, its body is not. A hidden
    // slide is read like the others: its text is still the document's, for a search to
    // find.
    const QByteArray notes =
        sp("", "sldImg") + sp(para("Say this") + para("and that"), "body") +
        sp("<a:p><a:fld type=\"slidenum\"><a:t>1</a:t></a:fld></a:p>", "sldNum");
    // The first and third slide have notes, the second none, so the test also sees that notes stay
    // with their slide and that a slide without them adds no empty line.
    const QList<Slide> slides = {
        {sp(para("First")), notes},
        {sp(para("Second (hidden)")), {}, " show=\"0\""},
        {sp(para("Third")), sp(para("Third's note"), "body")},
    };
    // Listed third, first, second; the first listed twice is read once.
    const QString path = write(pptx(slides, {2, 0, 1, 2}));
    QString reason;
    const std::optional<QByteArray> text = convert_pptx_to_utf8(path, &reason);
    QVERIFY2(text, qPrintable(reason));
    // Each slide's notes come straight after its own text and are not gathered at the end. The
    // order given starts and ends with index 2, so a second reading of that slide would show as
    // another "Third" after the hidden slide.
    QCOMPARE(*text, QByteArray("Third\nThird's note\nFirst\nSay this\nand that\nSecond (hidden)"));
}

void TestOoxml::sheetText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");
    // The values are indices into the three strings that sheetText() stores: 0 is plain, 1 two
    // runs that join to "bold and not", 2 a word whose phonetic reading is dropped. 99 is past the
    // end and gives an empty cell, which at the end of the row leaves no tab.
    QTest::newRow("shared strings, rich runs joined, phonetic reading left out")
        << "<row r=\"1\">" + cell("A1", "0", " t=\"s\"") + cell("B1", "1", " t=\"s\"") +
               cell("C1", "2", " t=\"s\"") + cell("D1", "99", " t=\"s\"") + "</row>"
        << QByteArray("plain\tbold and not\tkanji\n");
    // Formulas are not worked out; what the file last stored as their result is shown. F1 gives 3
    // from its value and not from the sum, and H1, a formula without a stored value, is an empty
    // cell and is dropped at the row's end.
    QTest::newRow("inline strings, booleans, errors, a formula's cached value")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>in</t></is></c>"
                      "<c r=\"B1\" t=\"inlineStr\"><is><r><t>ri</t></r><r><t>ch</t></r></is></c>"
                      "<c r=\"C1\" t=\"b\"><v>1</v></c><c r=\"D1\" t=\"b\"><v>0</v></c>"
                      "<c r=\"E1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                      "<c r=\"F1\"><f>SUM(1,2)</f><v>3</v></c>"
                      "<c r=\"G1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
                      "<c r=\"H1\"><f>A1</f></c></row>")
        << QByteArray("in\trich\tTRUE\tFALSE\t#DIV/0!\t3\tab\n");
    // A1 and C1 are not stored, but their tabs must be there to keep 1 in the second column and 2
    // in the fourth. E1 has only a style and F1 an empty string; both count as empty, so no tabs
    // follow the 2.
    QTest::newRow("gaps of cells are empty cells, trailing empty cells dropped")
        << "<row r=\"1\">" + cell("B1", "1") + cell("D1", "2") +
               "<c r=\"E1\" s=\"0\"/><c r=\"F1\" t=\"inlineStr\"><is><t></t></is></c></row>"
        << QByteArray("\t1\t\t2\n");
    QTest::newRow("gaps of rows are empty lines, trailing empty rows dropped")
        << "<row r=\"2\">" + cell("A2", "1") + "</row><row r=\"3\"/><row r=\"5\">" +
               cell("A5", "2") + "</row><row r=\"7\"><c r=\"A7\" s=\"0\"/></row>"
        << QByteArray("\n1\n\n\n2\n");
    // Positions continue from the last known one. The second row becomes row 2; its first cell
    // names C2 and is placed third, and the cell after it, without a reference, goes on to the
    // fourth column instead of starting again at the first.
    QTest::newRow("rows and cells without a reference follow the one before")
        << "<row>" + QByteArray("<c><v>1</v></c><c><v>2</v></c>") + "</row><row>" +
               cell("C2", "3") + "<c><v>4</v></c></row>"
        << QByteArray("1\t2\n\t\t3\t4\n");
    // A line feed kept as it is would look like the end of a row, and a tab like the start of
    // another cell.
    QTest::newRow("a cell's line feeds and tabs are spaces: one row, one line")
        << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>two\nlines\tx</t></is>"
                      "</c><c r=\"B1\"><v>5</v></c></row>")
        << QByteArray("two lines x\t5\n");
    // Columns end at XFD, the 16384th; XFE is one beyond it. The cell is left out while the rest
    // of the row is still read.
    QTest::newRow("a cell past the last column is none")
        << "<row r=\"1\">" + cell("A1", "1") + cell("XFE1", "2") + "</row>" << QByteArray("1\n");
}

void TestOoxml::sheetText()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);
    // The shared strings for all rows of this test, though only the first row refers to them by
    // index. Changing their order changes what that row's cells mean. The space before "and"
    // belongs to the run and has to survive.
    const QByteArray strings = "<si><t>plain</t></si>"
                               "<si><r><rPr><b/></rPr><t>bold</t></r><r><t xml:space=\"preserve\">"
                               " and not</t></r></si>"
                               "<si><t>kanji</t><rPh sb=\"0\" eb=\"1\"><t>kana</t></rPh></si>";
    const QString path = write(xlsx({{"S", data}}, strings));
    QString reason;
    const std::optional<QByteArray> text = convert_xlsx_to_utf8(path, &reason);
    QVERIFY2(text, qPrintable(reason));
    // The expected rows are written with a line feed after each, which is easier to read, but the
    // converter's text has none after the last row, so the final one is cut off. An expected text
    // must therefore not be empty.
    QCOMPARE(*text, "S\n" + expected.chopped(1));
}

void TestOoxml::numberFormats_data()
{
    // A built-in format by its id, or a workbook's own format code (id 164), shown as the
    // format's own definition says, in English. LibreOffice is no guide here: its CSV
    // export shows the built-in ids in its own locale's formats (1234567.8 under "#,##0"),
    // and the days before March 1900 one day early.
    QTest::addColumn<QByteArray>("value");
    // Digits alone are the id of a built-in format; anything else is a format code.
    // numberFormats() tells them apart by trying to parse a number.
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QByteArray>("expected");
    // Dates are stored as days, with the time as the fraction. 45292 is 1 January 2024 counted
    // from 1900; counted from 1904 the same day is 43830, which is 1462 less. Day 60 is 29
    // February 1900, a day that never was but that the 1900 system counts. For times, 0.75 is
    // 18:00, and 0.8333402777 of a day is about 72000.6 seconds, which rounds to 20:00:01. In
    // elapsed hours 1.5 days are 36, not 12.
    const struct
    {
        // The value is text and not a double, so that it reaches the file exactly as typed: the
        // noise in 0.30000000000000004 is the point of its row, and "abc" could not be given as a
        // number at all.
        const char *name, *value, *format;
        bool date1904;
        const char *expected;
    } rows[] = {
        {"general integer", "42", "0", false, "42"},
        {"general, binary noise rounded", "0.30000000000000004", "0", false, "0.3"},
        {"general negative fraction", "-1.25", "0", false, "-1.25"},
        {"general large", "1E+20", "0", false, "1E+20"},
        {"general small", "0.000123", "0", false, "0.000123"},
        {"integer rounds half away", "2.5", "1", false, "3"},
        {"two decimals", "3.14159", "2", false, "3.14"},
        {"thousands", "1234567.8", "3", false, "1,234,568"},
        {"thousands and decimals", "-1234.5", "4", false, "-1,234.50"},
        {"percent", "0.256", "9", false, "26%"},
        {"percent with decimals", "0.25", "10", false, "25.00%"},
        {"short date", "45292", "14", false, "1/1/2024"},
        {"short date in the 1904 system", "43830", "14", true, "1/1/2024"},
        {"date before the false leap day", "59", "14", false, "2/28/1900"},
        {"the false leap day", "60", "14", false, "2/29/1900"},
        {"day, month name, year", "45292", "15", false, "1-Jan-24"},
        {"day and month name", "45351", "16", false, "29-Feb"},
        {"month name and year", "45292", "17", false, "Jan-24"},
        {"time with AM/PM", "0.75", "18", false, "6:00 PM"},
        {"time with seconds and AM/PM", "0.0000115740740740741", "19", false, "12:00:01 AM"},
        {"24-hour time", "0.5", "20", false, "12:00"},
        {"time rounded to the second", "0.8333402777", "21", false, "20:00:01"},
        {"date and time", "45292.5", "22", false, "1/1/2024 12:00"},
        {"minutes and seconds", "0.00123", "45", false, "01:46"},
        {"elapsed hours", "1.5", "46", false, "36:00:00"},
        {"minutes, seconds and tenths", "0.000011", "47", false, "00:01.0"},
        {"custom ISO date", "45292", "yyyy-mm-dd", false, "2024-01-01"},
        {"custom date with day name", "45292", "dddd, mmmm d, yyyy", false,
         "Monday, January 1, 2024"},
        {"custom date and time, minutes after hours", "45292.5104166667", "dd.mm.yy hh:mm", false,
         "01.01.24 12:15"},
        {"custom date, locale tag", "45292", "[$-409]mmm d", false, "Jan 1"},
        {"custom decimals", "2.5", "0.000", false, "2.500"},
        {"custom optional decimals", "2.5", "0.0#", false, "2.5"},
        {"custom percent", "0.1234", "0.0%", false, "12.3%"},
        {"custom currency with a negative section", "-5", "\"$\"#,##0.00;(\"$\"#,##0.00)", false,
         "($5.00)"},
        {"custom currency tag", "1234", "#,##0 [$EUR]", false, "1,234 EUR"},
        {"a fraction is shown as stored", "0.5", "# ?/?", false, "0.5"},
        {"a condition is shown as stored", "5", "[>10]0;0.0", false, "5"},
        {"scientific is shown as stored", "12345", "0.00E+00", false, "12345"},
        {"a date past 9999 is shown as stored", "3000000", "14", false, "3000000"},
        {"a negative date is shown as stored", "-1", "14", false, "-1"},
        {"no number is shown as stored", "abc", "2", false, "abc"},
        {"an unknown built-in id is general", "7.5", "300", false, "7.5"},
    };
    // Turned into QByteArray because the columns are declared with that type, and QtTest requires
    // the data to match the column's type exactly.
    for (const auto &r : rows)
        QTest::newRow(r.name) << QByteArray(r.value) << QByteArray(r.format) << r.date1904
                              << QByteArray(r.expected);
}

void TestOoxml::numberFormats()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, format);
    QFETCH(bool, date1904);
    QFETCH(QByteArray, expected);
    bool builtin = false;
    // The flag, not the number, decides: "14" parses and is a built-in id, while "0.0%" does not
    // and is taken as a code. "0" is therefore the id 0 and never the code of one digit.
    const int id = format.toInt(&builtin);
    // A code is stored under id 164 and escaped, since the currency codes contain quotes that
    // would otherwise end the attribute. A built-in id is written without any definition, so the
    // reader has to know it by itself; for 300 nothing defines it, and the value is shown as a
    // general number.
    const QByteArray styles =
        (builtin ? QByteArray()
                 : "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"" +
                       QString::fromUtf8(format).toHtmlEscaped().toUtf8() + "\"/></numFmts>") +
        "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"" +
        QByteArray::number(builtin ? id : 164) + "\" applyNumberFormat=\"1\"/></cellXfs>";
    const QString path = write(xlsx(
        {{"N", "<row r=\"1\">" + cell("A1", value, " s=\"1\"") + "</row>"}}, {}, styles, date1904));
    // The cell above uses style 1, the second of the two. The first is the general format, so a
    // reader that ignored the cell's style, or counted styles from 1, would show the bare number.
    QString reason;
    const std::optional<QByteArray> text = convert_xlsx_to_utf8(path, &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, "N\n" + expected);
}

void TestOoxml::sheetsInWorkbookOrder()
{
    // Listed second, first; the empty sheet still gives its name; a sheet whose part is
    // missing is skipped.
    Entries entries = xlsx({{"First", "<row r=\"1\">" + cell("A1", "1") + "</row>"},
                            {"Second &amp; last", "<row r=\"1\">" + cell("A1", "2") + "</row>"},
                            {"Empty", ""},
                            {"Gone", ""}},
                           {}, {}, false, {1, 0, 3, 2});
    // Only the part of "Gone" is taken out. The workbook still lists the sheet and its
    // relationship still points to it, so the reader learns that it is missing only when it looks
    // for the part.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const auto &e) { return e.first.endsWith("sheet4.xml"); }),
                  entries.end());
    const QString path = write(entries);
    QString reason;
    const std::optional<QByteArray> text = convert_xlsx_to_utf8(path, &reason);
    QVERIFY2(text, qPrintable(reason));
    // The sheet without its part leaves no trace, not even its name, although it is listed before
    // "Empty". An empty sheet gives its name and no line after it.
    QCOMPARE(*text, QByteArray("Second & last\n2\nFirst\n1\nEmpty"));
}

void TestOoxml::hostile_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("reason"); // empty: read, the text not checked
    // Entry 2 is the main part. The content types and the relationships still name it once it is
    // removed, so the reader knows where it should be and can give its path in the reason.
    Entries noPresentation = pptx({{sp(para("x")), {}}});
    noPresentation.removeAt(2);
    QTest::newRow("presentation without its main part")
        << Reader::Pptx << noPresentation << "the main part ppt/presentation.xml is missing";
    // The same for a workbook; its main part is at the same position because both builders put
    // their packages together in the same order.
    Entries noWorkbook = xlsx({{"S", ""}});
    noWorkbook.removeAt(2);
    QTest::newRow("workbook without its main part")
        << Reader::Xlsx << noWorkbook << "the main part xl/workbook.xml is missing";
    // An archive without a single entry has to be refused as well, with a reason and not with an
    // empty text.
    QTest::newRow("an empty zip") << Reader::Xlsx << Entries() << "not a zip archive";
    // Deep nesting: each level costs the reader nothing of its own.
    const int depth = 100000;
    // The text lies in the innermost of the groups. A reader that called itself for each level
    // would need a stack 100000 calls deep.
    QByteArray deep = sp(para("deep"));
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<p:grpSp>";
        close += "</p:grpSp>";
    }
    QTest::newRow("deeply nested groups")
        << Reader::Pptx << pptx({{open + deep + close, {}}}) << QString();
    // The same depth for the other format, with runs inside runs in an inline string. Both rows
    // give no reason and so have to be read, not refused.
    QByteArray deepCell = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>";
    for (int i = 0; i < depth; ++i)
        deepCell += "<r>";
    deepCell += "<t>x</t>";
    for (int i = 0; i < depth; ++i)
        deepCell += "</r>";
    QTest::newRow("deeply nested runs")
        << Reader::Xlsx << xlsx({{"S", deepCell + "</is></c></row>"}}) << QString();
    // Entry 4 is the first slide. What replaces it declares an entity but has no shape and never
    // uses it, so the declaration alone must make the reading fail, with no wait for a reference
    // to be expanded.
    QTest::newRow("a DTD in a slide")
        << Reader::Pptx
        << replaced(pptx({{sp(para("&b;")), {}}}), 4,
                    entry("ppt/slides/slide1.xml",
                          "<?xml version=\"1.0\"?><!DOCTYPE p:sld [<!ENTITY b \"bbbb\">]><p:sld " +
                              kNs + "/>"))
        << "contains a DTD";
    // The text element is still open when its string ends. The sheet has no cells, so the fault
    // must be reported even though nothing refers to the strings, and the reason names the part it
    // lies in.
    QTest::newRow("malformed shared strings")
        << Reader::Xlsx << xlsx({{"S", ""}}, "<si><t>open</si>")
        << "malformed XML in xl/sharedStrings.xml";
    // Entry 3 holds the main part's relationships. From the folder ppt the target goes up further
    // than the package's root. No reason is expected: such a presentation still converts, and the
    // text is not compared.
    QTest::newRow("relationships climbing out of the package")
        << Reader::Pptx
        << replaced(pptx({{sp(para("x")), {}}}), 3,
                    entry("ppt/_rels/presentation.xml.rels",
                          testdocs::relationshipsPart({{"rId1", "slide", "../../../etc/passwd"}})))
        << QString();
}

void TestOoxml::hostile()
{
    QFETCH(Reader, reader);
    QFETCH(Entries, entries);
    QFETCH(QString, reason);
    const QString path = write(entries);
    QString why;
    const std::optional<QByteArray> text = read(reader, path, &why);
    // Packages that can be read are done here; the broken containers below are made only from
    // those that must fail.
    if (reason.isEmpty()) {
        QVERIFY2(text, qPrintable(why));
        return;
    }
    QVERIFY(!text);
    // Only a part of the reason is compared, so a message may say more around it.
    QVERIFY2(why.contains(reason), qPrintable(why));

    // Broken containers: the package cut short, and its bytes in part overwritten.
    const QByteArray bytes = testdocs::readFile(path);
    // A zip archive has its directory at the end, which the first two cuts take away; 30 bytes is
    // just the fixed part of one entry's header. The third writes over 60 bytes near the start
    // instead. The copy is needed because replace() changes the array it is called on.
    for (const QByteArray &broken : {bytes.left(bytes.size() / 2), bytes.left(30),
                                     QByteArray(bytes).replace(40, 60, QByteArray(60, 'x'))}) {
        const QString brokenPath = path + "-broken";
        QVERIFY(testdocs::writeFile(brokenPath, broken));
        QString brokenWhy;
        // Every broken form has to be refused, and with some reason. Which one is left open, since
        // it depends on what the damage hits.
        QVERIFY(!read(reader, brokenPath, &brokenWhy));
        QVERIFY(!brokenWhy.isEmpty());
    }
}

void TestOoxml::bomb_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::newRow("a slide") << Reader::Pptx;
    QTest::newRow("shared strings") << Reader::Xlsx;
}

void TestOoxml::bomb()
{
    QFETCH(Reader, reader);
    // The reader's number is in the name, bomb0 and bomb1, so the two rows do not write to the
    // same file.
    const QString path = m_dir.filePath(QStringLiteral("bomb%1").arg(int(reader)));
    bool written = false;
    if (reader == Reader::Pptx) {
        Entries entries = pptx({{sp(para("x")), {}}});
        // Takes out the ordinary first slide, as the package writer below adds a part of the same
        // name. The relationship and the entry in the slide list stay and lead the reader to the
        // large part.
        entries.removeAt(4);
        // The opening markup stops inside a text element and the closing markup goes on from
        // there, so all that is written between them is the text of one single run.
        written = testdocs::writeBombPackage(path, entries, "ppt/slides/slide1.xml",
                                             "<p:sld " + kNs +
                                                 "><p:cSld><p:spTree><p:sp>"
                                                 "<p:txBody><a:p><a:r><a:t>",
                                             300,
                                             "</a:t></a:r></a:p></p:txBody></p:sp>"
                                             "</p:spTree></p:cSld></p:sld>");
    } else {
        // The empty string item is there only so that xlsx() writes the relationship to the shared
        // strings; with no strings it would leave it out and nothing would point to the large
        // part. The item's own part is then removed, being the last entry when there are no
        // styles.
        Entries entries = xlsx({{"S", cell("A1", "0", " t=\"s\"")}}, "<si/>");
        entries.removeLast();
        written =
            testdocs::writeBombPackage(path, entries, "xl/sharedStrings.xml",
                                       "<sst " + kSheetNs + "><si><t>", 300, "</t></si></sst>");
    }
    QVERIFY(written);
    QString reason;
    QVERIFY(!read(reader, path, &reason));
    // The reason must name the cause. A failure for some other fault in the hand-made package
    // would otherwise pass for the one tested.
    QVERIFY2(reason.contains("looks like a decompression bomb"), qPrintable(reason));
}

void TestOoxml::hugeSheetDimension()
{
    // The last cell of the largest sheet: its position allocates nothing, the text is
    // what it shows.
    const QString path = write(xlsx({{"Big", "<row r=\"1048576\" spans=\"16384:16384\">" +
                                                 cell("XFD1048576", "7") + "</row>"}}));
    QString reason;
    const std::optional<QByteArray> text = convert_xlsx_to_utf8(path, &reason);
    QVERIFY2(text, qPrintable(reason));
    // The first line feed ends the sheet's name and the other 1048575 stand for the empty rows
    // above. XFD is column 16384, so 16383 tabs come before the value.
    QCOMPARE(*text, "Big" + QByteArray(1048576, '\n') + QByteArray(16383, '\t') + "7");
}

void TestOoxml::sniffing_data()
{
    // What the package's main part is, and the kind a file of no extension is read as.
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("kindName");
    // Entry 0 is the content types part. Renaming its elements hides the declared types, so only
    // the package's relationships are left to tell the kind. The list is a copy, so the package
    // passed in keeps its types.
    const auto noOverride = [](Entries e) {
        e[0].second.replace("<Override", "<Ignored");
        return e;
    };
    // Held as int because the column is one, which saves declaring the enum to the meta type
    // system and gives readable numbers when a comparison fails.
    const int presentation = int(ooxml::PackageKind::Presentation);
    const int workbook = int(ooxml::PackageKind::Workbook);
    QTest::newRow("presentation by its content type") << pptx({}) << presentation << "PPTX";
    QTest::newRow("workbook by its content type") << xlsx({}) << workbook << "XLSX";
    // The main part's name hints at nothing and no parts are passed along, so the type has to
    // settle it. Templates and files with macros count as the same kind as a plain workbook.
    QTest::newRow("macro-enabled template by its content type")
        << testdocs::opcPackage("main.xml",
                                "application/vnd.ms-excel.template.macroEnabled.main+xml", {})
        << workbook << "XLSX";
    // Where no part lies under ppt/, the reader of word documents must not take it.
    QTest::newRow("presentation with its parts elsewhere")
        << testdocs::opcPackage("deck/main.xml", kPresentationType, {}) << presentation << "PPTX";
    // All of this is valid XML: line feeds and tabs between attributes, spaces around the equals
    // sign, single quotes. A search for the attribute's usual spelling would miss it.
    QTest::newRow("attributes on lines of their own")
        << replaced(xlsx({}), 0,
                    entry("[Content_Types].xml",
                          "<Types><Override\n\tPartName=\"/xl/workbook.xml\"\n\tContentType = '" +
                              kWorkbookType + "'/></Types>"))
        << workbook << "XLSX";
    // With the content types hidden, the same answers as above must come from the relationships.
    QTest::newRow("presentation by its relationship")
        << noOverride(pptx({})) << presentation << "PPTX";
    QTest::newRow("workbook by its relationship") << noOverride(xlsx({})) << workbook << "XLSX";
    // "Other" means neither slides nor sheets; the document as a whole is still recognised, by
    // another kind.
    QTest::newRow("a word document")
        << testdocs::packageParts() << int(ooxml::PackageKind::Other) << "DOCX";
    // The path of a part is not enough: this one looks like a presentation's, but neither types
    // nor relationships say so, and no kind is expected.
    QTest::newRow("no content types")
        << Entries{{"ppt/presentation.xml", "<p/>"}} << int(ooxml::PackageKind::Other) << QString();
}

void TestOoxml::sniffing()
{
    QFETCH(Entries, entries);
    QFETCH(int, kind);
    QFETCH(QString, kindName);
    const QString path = write(entries);
    DocumentProbe probe(path);
    QCOMPARE(int(ooxml::packageKind(probe)), kind);
    // The same probe serves both questions, so the first must leave it fit for the second. The
    // pointer is null when no kind matches, which the next line turns into the empty name that the
    // last row expects.
    const DocumentKind *found = documentkinds::kindOfDocument(probe);
    QCOMPARE(found ? found->name : QString(), kindName);
}

void TestOoxml::realFilesFromLibreOffice()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Skipped and not failed, so the suite can pass on a machine without LibreOffice.
    if (soffice.isEmpty())
        QSKIP("LibreOffice is not installed (scripts/install-deps installs it)");
    // A profile of its own keeps the conversion away from the user's settings and from an instance
    // that is already running, which would otherwise take over the request.
    QTemporaryDir profile;
    QVERIFY(profile.isValid());
    const QByteArray office =
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
        "office:version=\"1.2\"";
    // Places a text box at a given height on the page; the boxes of a slide get different heights
    // so that they do not lie on top of each other.
    const auto frame = [](const QByteArray &y, const QByteArray &paragraphs) -> QByteArray {
        return "<draw:frame svg:x=\"1cm\" svg:y=\"" + y +
               "\" svg:width=\"20cm\" svg:height=\"3cm\"><draw:text-box>" + paragraphs +
               "</draw:text-box></draw:frame>";
    };
    // Flat OpenDocument, a single XML file, so no archive has to be built by hand for the input.
    // The first page has a title, a body of two paragraphs and a note; the second has a title
    // only.
    const QByteArray slides =
        "<?xml version=\"1.0\"?><office:document " + office +
        " office:mimetype=\"application/vnd.oasis.opendocument.presentation\"><office:body>"
        "<office:presentation><draw:page draw:name=\"one\">" +
        frame("1cm", "<text:p>Title one</text:p>") +
        frame("5cm", "<text:p>Body a</text:p><text:p>Body b</text:p>") + "<presentation:notes>" +
        frame("5cm", "<text:p>A note</text:p>") +
        "</presentation:notes></draw:page><draw:page draw:name=\"two\">" +
        frame("1cm", "<text:p>Title two</text:p>") +
        "</draw:page></office:presentation></office:body></office:document>";
    // The line with just commas becomes an empty row between filled ones, and the last line has
    // text in a column that otherwise holds a number.
    const QByteArray sheet = "Name,Count,Share\nApples,1234,0.5\n,,\nPears,7,x\n";
    // Makes sure the folder exists: an empty file is tried first, and only if that cannot be
    // written is the folder made. The next lines then write the real content.
    QVERIFY(testdocs::writeFile(m_dir.filePath("lo/slides.fodp"), QByteArray()) ||
            QDir(m_dir.path()).mkpath("lo"));
    QVERIFY(testdocs::writeFile(m_dir.filePath("lo/slides.fodp"), slides));
    QVERIFY(testdocs::writeFile(m_dir.filePath("lo/table.csv"), sheet));
    for (const auto &job : {QStringList{"pptx", "slides.fodp"}, QStringList{"xlsx", "table.csv"}}) {
        QProcess process;
        // LibreOffice puts its output in the current directory when told no other, so the results
        // end up next to their sources and are found there below.
        process.setWorkingDirectory(m_dir.filePath("lo"));
        process.start(soffice,
                      {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(),
                       "--headless", "--convert-to", job[0], job[1]});
        // Waits up to four minutes, as a first start with a new profile can be slow. It also fails
        // when the program could not be started at all.
        QVERIFY(process.waitForFinished(240000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    }
    QString reason;
    std::optional<QByteArray> text =
        convert_pptx_to_utf8(m_dir.filePath("lo/slides.pptx"), &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, QByteArray("Title one\nBody a\nBody b\nA note\nTitle two"));
    text = convert_xlsx_to_utf8(m_dir.filePath("lo/table.xlsx"), &reason);
    QVERIFY2(text, qPrintable(reason));
    // The sheet is named after the CSV file. The row of commas is an empty line, without tabs,
    // just as in the packages made by hand.
    QCOMPARE(*text, QByteArray("table\nName\tCount\tShare\nApples\t1234\t0.5\n\nPears\t7\tx"));
    for (const char *name : {"lo/slides.pptx", "lo/table.xlsx"}) {
        DocumentProbe probe(m_dir.filePath(name));
        QVERIFY(documentkinds::kindOfDocument(probe));
        // Unlike the packages of the sniffing tests these have an extension, and come from a real
        // office program.
        QCOMPARE(documentkinds::kindOfDocument(probe)->name,
                 QString(name).endsWith("pptx") ? "PPTX" : "XLSX");
    }
}

// A paragraph with its properties (pPr's attributes and children) and runs.
QByteArray bulleted(const QByteArray &properties, const QByteArray &runs)
{
    // The properties must contain the bracket that ends the start tag: attributes go before it and
    // child elements after it. For a nested level that is the level attribute and then the
    // bracket; for a paragraph without a bullet, the bracket and then the child.
    return "<a:p><a:pPr " + properties + "</a:pPr>" + runs + "</a:p>";
}

// The properties are attributes only, each with its leading space, because the element is closed
// at once. A run with a child in its properties, such as a link, needs the linked() helper in
// markdown_data().
QByteArray run(const QByteArray &text, const QByteArray &properties = QByteArray())
{
    return "<a:r><a:rPr lang=\"en-US\"" + properties + "/><a:t>" + text + "</a:t></a:r>";
}

void TestOoxml::markdown_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<Entries>("package");
    QTest::addColumn<QByteArray>("expected");

    // Given to both numbered paragraphs below; the count itself is not stored in the file, so the
    // reader has to work out 1 and 2.
    const QByteArray numbered = "<a:buAutoNum type=\"arabicPeriod\"/>";
    // The title's two paragraphs become one heading, with its asterisks escaped. In the body a
    // paragraph is an item unless it turns its bullet off, and the level sets the indent. Markdown
    // has no lettered lists, so the lettered item becomes a dash followed by "a)", indented by
    // three to lie under "2. ". A text box and the notes give plain paragraphs. The second slide
    // has no title and gets no heading.
    QTest::newRow("slides: the title a heading, a body's paragraphs items, then the notes")
        << Reader::Pptx
        << pptx({{sp(para("Plan") + para("for *2025*"), "title") +
                      sp(para("Goals") + bulleted("lvl=\"1\">", run("nested")) +
                             bulleted("><a:buNone/>", run("no bullet")) + "<a:p/>",
                         "body") +
                      sp(bulleted(">" + numbered, run("one")) +
                         bulleted(">" + numbered, run("two")) +
                         bulleted("lvl=\"1\"><a:buAutoNum type=\"alphaLcParenR\"/>", run("sub")) +
                         bulleted("><a:buChar char=\"-\"/>", run("dash"))) +
                      sp(bulleted(">", run("Bold", " b=\"1\"") + run(" and ") +
                                           run("both", " b=\"1\" i=\"true\""))),
                  sp(para("Say this"), "body")},
                 {sp(para("Untitled slide")), {}}})
        << QByteArray("# Plan for \\*2025\\*\n\n- Goals\n  - nested\n\nno bullet\n\n1. one\n"
                      "2. two\n   - a) sub\n- dash\n\n**Bold** and ***both***\n\nSay this\n\n"
                      "Untitled slide\n");
    // The paragraphs of a cell are joined by a break tag and a pipe is escaped, as either would
    // otherwise end the cell or the row. The second row is one cell short and is filled up to
    // three. In the merged table the covered cell still has text in the file, but it is not shown.
    QTest::newRow("slides: a table, merged cells' continuations empty")
        << Reader::Pptx
        << pptx({{sp(para("Data"), "ctrTitle") +
                      table(
                          {{para("a") + para("b"), para("c|d"), "<a:p/>"}, {"<a:p/>", para("x")}}) +
                      "<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr>"
                      "<a:tc gridSpan=\"2\"><a:txBody>" +
                      para("wide") + "</a:txBody></a:tc><a:tc hMerge=\"1\"><a:txBody>" +
                      para("hidden") +
                      "</a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic>"
                      "</p:graphicFrame>",
                  {}}})
        << QByteArray("# Data\n\n| a<br>b | c\\|d | |\n| --- | --- | --- |\n| | x | |\n\n"
                      "| wide | |\n| --- | --- |\n");
    // A run with a click target. The id is looked up in the relationships of the part the run
    // stands in, so the same id can mean different targets on a slide and on its notes page.
    const auto linked = [](const QByteArray &text, const QByteArray &id) -> QByteArray {
        return "<a:r><a:rPr lang=\"en-US\"><a:hlinkClick r:id=\"" + id + "\"/></a:rPr><a:t>" +
               text + "</a:t></a:r>";
    };
    // A part's relationships with external hyperlinks among them.
    const auto withLinks = [](const QList<testdocs::Relationship> &internal,
                              const QList<QPair<QByteArray, QByteArray>> &external) -> QByteArray {
        // The external entries are written out by hand because they need a target mode, which the
        // helper's three fields have no place for; they are then slipped in ahead of the closing
        // tag.
        QByteArray links;
        for (const auto &link : external)
            links += "<Relationship Id=\"" + link.first +
                     "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                     "relationships/hyperlink\" Target=\"" +
                     link.second + "\" TargetMode=\"External\"/>";
        return testdocs::relationshipsPart(internal).replace("</Relationships>",
                                                             links + "</Relationships>");
    };
    // Two neighbouring runs share rId5 and must become one link and not two. rId2 leads to the
    // notes page, a part of the package, and rId7 to a local file; both runs stay plain text,
    // while a mail address is kept as a link.
    Entries linkedSlides =
        pptx({{sp(bulleted(">", linked("Visit", "rId5") + linked(" the site", "rId5") +
                                    run(" now, ") + linked("next", "rId2") + run(" or ") +
                                    linked("write", "rId6") + linked(" files", "rId7"))),
               sp(para("See") + bulleted(">", linked("notes", "rId5")), "body")}});
    // Replaces the relationships that pptx() wrote for the slide. The notes page has to be listed
    // again under rId2, or its text would be lost together with the old list.
    for (auto &part : linkedSlides) {
        if (part.first == "ppt/slides/_rels/slide1.xml.rels")
            part.second = withLinks({{"rId2", "notesSlide", "../notesSlides/notesSlide1.xml"}},
                                    {{"rId5", "https://example.com/a"},
                                     {"rId6", "mailto:me@example.com"},
                                     {"rId7", "file:///etc/passwd"}});
    }
    // Notes pages get no relationships from pptx(), so this part is new and is added, not
    // replaced. It uses rId5 again with another target, which shows whether ids are looked up in
    // the right part.
    linkedSlides.append(entry("ppt/notesSlides/_rels/notesSlide1.xml.rels",
                              withLinks({}, {{"rId5", "https://example.org/n"}})));
    QTest::newRow("slides: runs that click through to a URL are links, on notes pages too")
        << Reader::Pptx << linkedSlides
        << QByteArray("[Visit the site](https://example.com/a) now, next or "
                      "[write](mailto:me@example.com) files\n\nSee\n\n"
                      "[notes](https://example.org/n)\n");
    // The table starts at row 2, the first with content, and that row is its heading. The missing
    // B2 is an empty cell, D2 with only a style is cut off, row 3 stays as an empty row and row 6
    // is dropped. The row of "North" keeps its two cells and is not filled up to three. An empty
    // sheet is a heading alone, and a single row is a table with nothing under its heading.
    QTest::newRow("sheets: a heading over a table, gaps empty, ends trimmed")
        << Reader::Xlsx
        << xlsx({{"Sales *Q1*", "<row r=\"2\">" + cell("A2", "0", " t=\"s\"") +
                                    cell("C2", "1", " t=\"s\"") + "<c r=\"D2\" s=\"0\"/></row>" +
                                    "<row r=\"4\">" + cell("A4", "2", " t=\"s\"") +
                                    cell("B4", "12.5") + "</row><row r=\"6\"/>"},
                 {"Empty", ""},
                 {"Last", "<row r=\"1\">" + cell("A1", "1") + "</row>"}},
                "<si><t>Region</t></si><si><t>Sales | net</t></si><si><t>North</t></si>")
        << QByteArray("# Sales \\*Q1\\*\n\n| Region | | Sales \\| net |\n| --- | --- | --- |\n"
                      "| |\n| North | 12.5 |\n\n# Empty\n\n# Last\n\n| 1 |\n| --- |\n");
}

// Exactly the Markdown of each piece of structure; the plain text of the same reading is
// the text the text form gives.
void TestOoxml::markdown()
{
    QFETCH(Reader, reader);
    QFETCH(Entries, package);
    QFETCH(QByteArray, expected);
    const QString path = write(package);
    QString reason;
    // Filled by the same call that makes the Markdown, so one reading of the package gives both
    // forms.
    QByteArray plain;
    const std::optional<QByteArray> markdown =
        reader == Reader::Pptx ? convert_pptx_to_markdown(path, &reason, &plain)
                               : convert_xlsx_to_markdown(path, &reason, &plain);
    QVERIFY2(markdown, qPrintable(reason));
    QCOMPARE(*markdown, expected);
    const std::optional<QByteArray> text = read(reader, path, &reason);
    QVERIFY(text);
    // Holds the two ways to the plain text together: a change to what one of them leaves out or
    // how it joins lines must be made in the other too.
    QCOMPARE(plain, *text);
    // Kept only in part, the plain text is its beginning; the Markdown is whole.
    QByteArray start;
    // The last argument limits how much plain text is kept. A failed conversion counts as an empty
    // result here, so it shows up as a difference from the expected Markdown.
    QCOMPARE((reader == Reader::Pptx ? convert_pptx_to_markdown(path, &reason, &start, 4)
                                     : convert_xlsx_to_markdown(path, &reason, &start, 4))
                 .value_or(QByteArray()),
             expected);
    QVERIFY(text->startsWith(start));
    // The limit is a lower bound and not an exact length: at least four bytes are kept, and the
    // cut may come somewhat later. It must still come before the end, so a new row needs plain
    // text well longer than four bytes.
    QVERIFY(start.size() >= 4);
    QVERIFY(start.size() < text->size());
}

// Runs on a core application without a display, which is all these readers need. The moc file is
// included below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestOoxml)
#include "tst_ooxml.moc"
