// The OpenDocument reader: text documents, sheets and slides, each read both as a package
// and as a flat file, which must give the same text; and the damaged and hostile files it
// must refuse.
//
// Where the text differs from LibreOffice's own text export (soffice --convert-to
// txt:Text), it follows the DOCX reader: a table row is one line with tab-separated cells
// (LibreOffice writes a line per cell), notes are written after the body with their
// citation (LibreOffice writes the citation only), a label is followed by a tab
// (LibreOffice: a space, after an indent), and a symbol font's bullet is the character
// the font draws (LibreOffice writes Wingdings' small square as "•"). List numbers follow
// LibreOffice: "(a)", "a.1." for two levels shown, continued numbering.
#include "odf/odftotext.h"
#include "testdocs.h"

#include <QtTest>

#include <QProcess>
#include <QStandardPaths>

namespace {

const QByteArray kListStyles =
    // (a), (b); then two levels shown: a.1.
    "<text:list-style style:name=\"N\">"
    "<text:list-level-style-number text:level=\"1\" style:num-prefix=\"(\" "
    "style:num-suffix=\")\" style:num-format=\"a\"/>"
    "<text:list-level-style-number text:level=\"2\" style:num-suffix=\".\" "
    "style:num-format=\"1\" text:display-levels=\"2\"/>"
    "<text:list-level-style-number text:level=\"3\" style:num-suffix=\".\" "
    "style:num-format=\"i\"/>"
    "</text:list-style>"
    "<text:list-style style:name=\"R\">"
    "<text:list-level-style-number text:level=\"1\" style:num-suffix=\".\" "
    "style:num-format=\"I\" text:start-value=\"3\"/>"
    "</text:list-style>"
    // Wingdings' square, saved at its private-use code; an en dash; a space after.
    "<text:list-style style:name=\"B\">"
    "<text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"\xEF\x82\xA7\">"
    "<style:text-properties style:font-name=\"WD\"/></text:list-level-style-bullet>"
    "<text:list-level-style-bullet text:level=\"2\" text:bullet-char=\"\xE2\x80\x93\">"
    "<style:list-level-properties><style:list-level-label-alignment "
    "text:label-followed-by=\"space\"/></style:list-level-properties>"
    "</text:list-level-style-bullet>"
    "</text:list-style>";

const QByteArray kFonts = "<office:font-face-decls><style:font-face style:name=\"WD\" "
                          "svg:font-family=\"&apos;Wingdings&apos;\"/></office:font-face-decls>";

QByteArray p(const QByteArray &inner)
{
    return "<text:p>" + inner + "</text:p>";
}

QByteArray list(const QByteArray &attributes, const QByteArray &items)
{
    return "<text:list " + attributes + '>' + items + "</text:list>";
}

QByteArray item(const QByteArray &inner)
{
    return "<text:list-item>" + inner + "</text:list-item>";
}

QByteArray cell(const QByteArray &text, const QByteArray &attributes = QByteArray())
{
    return "<table:table-cell" +
           (attributes.isEmpty() ? QByteArray() : QByteArray(' ' + attributes)) + '>' +
           (text.isEmpty() ? QByteArray() : p(text)) + "</table:table-cell>";
}

QByteArray row(const QByteArray &cells, const QByteArray &attributes = QByteArray())
{
    return "<table:table-row" +
           (attributes.isEmpty() ? QByteArray() : QByteArray(' ' + attributes)) + '>' + cells +
           "</table:table-row>";
}

QByteArray table(const QByteArray &rows, const QByteArray &name = "T")
{
    return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}

QByteArray note(const QByteArray &cls, const QByteArray &citation, const QByteArray &body,
                const QByteArray &label = QByteArray())
{
    return "<text:note text:note-class=\"" + cls + "\"><text:note-citation" +
           (label.isEmpty() ? QByteArray() : QByteArray(" text:label=\"" + label + '"')) + '>' +
           citation + "</text:note-citation><text:note-body>" + body +
           "</text:note-body></text:note>";
}

QByteArray frame(const QByteArray &y, const QByteArray &paragraphs)
{
    return "<draw:frame svg:x=\"1cm\" svg:y=\"" + y +
           "\" svg:width=\"5cm\" svg:height=\"1cm\">"
           "<draw:text-box>" +
           paragraphs + "</draw:text-box></draw:frame>";
}

struct Read
{
    std::optional<QByteArray> text;
    QString reason;
};

Read readFile(const QString &path)
{
    Read r;
    r.text = convert_odf_to_utf8(path, &r.reason);
    return r;
}

} // namespace

class TestOdf : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void sheets_data();
    void sheets();
    void slides_data();
    void slides();
    void hostile_data();
    void hostile();
    void aPackageLibreOfficeWrote();

private:
    // The document read as a package and as a flat file: the two must agree.
    QByteArray both(const QByteArray &kind, const QByteArray &body, const QByteArray &styles,
                    const QByteArray &automatic);
};

QByteArray TestOdf::both(const QByteArray &kind, const QByteArray &body, const QByteArray &styles,
                         const QByteArray &automatic)
{
    QTemporaryDir dir;
    const QString packed = dir.filePath("doc.od");
    const QString flat = dir.filePath("doc.fod");
    if (!testdocs::writeOdf(packed, kind, body, styles, automatic) ||
        !testdocs::writeFile(flat, testdocs::flatOdf(kind, body, styles, automatic))) {
        QTest::qFail("cannot write the test document", __FILE__, __LINE__);
        return QByteArray();
    }
    const Read fromPackage = readFile(packed);
    const Read fromFlat = readFile(flat);
    if (!fromPackage.text || !fromFlat.text) {
        QTest::qFail(qPrintable("not read: " + fromPackage.reason + fromFlat.reason), __FILE__,
                     __LINE__);
        return QByteArray();
    }
    if (*fromPackage.text != *fromFlat.text) {
        QTest::qFail(
            qPrintable(QString::fromUtf8("the flat file reads otherwise: " + *fromFlat.text)),
            __FILE__, __LINE__);
        return QByteArray();
    }
    return *fromPackage.text;
}

void TestOdf::text_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<QByteArray>("automatic");
    QTest::addColumn<QString>("expected");
    const QByteArray none;

    QTest::newRow("headings and paragraphs in order, spaces as the document says")
        << "<text:h text:outline-level=\"1\">Title</text:h>\n  " +
               p("Hello<text:s text:c=\"3\"/>world<text:tab/>x<text:line-break/>y") +
               p("  spread\n  over <text:span>lines</text:span>, <text:a xlink:href=\"x\">a "
                 "link</text:a>") +
               p("") + "<text:section>" + p("in a section") + "</text:section>"
        << none << none << "Title\nHello   world\tx\ny\nspread over lines, a link\n\nin a section";
    QTest::newRow("tables: a row per line, spans, covered cells, repeats")
        << p("before") +
               table(row(cell("A", "table:number-columns-spanned=\"2\"") +
                         "<table:covered-table-cell/>" + cell("C")) +
                     row(cell("r", "table:number-columns-repeated=\"2\"") + cell(""),
                         "table:number-rows-repeated=\"2\"") +
                     "<table:table-header-rows>" + row(cell("x") + cell("y")) +
                     "</table:table-header-rows>") +
               p("after")
        << none << none << "before\nA\t\tC\nr\tr\t\nr\tr\t\nx\ty\nafter";
    QTest::newRow("a table in a cell is flattened into it")
        << table(row(cell("a") + "<table:table-cell>" + p("b") + table(row(cell("c") + cell("d"))) +
                     "</table:table-cell>" + cell("e")))
        << none << none << "a\tb c d\te";
    QTest::newRow("numbered lists: prefix, suffix, levels shown, continued")
        << list("text:style-name=\"N\"",
                item(p("one") + list("", item(p("sub")) + item(p("sub2")))) +
                    item(p("two") + list("", item(list("", item(p("deep")))))) + item(p("")) +
                    "<text:list-header>" + p("unnumbered") + "</text:list-header>") +
               p("between") +
               list("text:style-name=\"N\" text:continue-numbering=\"true\"", item(p("four"))) +
               list("text:style-name=\"N\"", item(p("restarted")))
        << none << "" + kListStyles
        << "(a)\tone\na.1.\tsub\na.2.\tsub2\n(b)\ttwo\ni.\tdeep\n(c)\t\nunnumbered\n"
           "between\n(d)\tfour\n(a)\trestarted";
    QTest::newRow("numbered lists: start values, continued by id, roman")
        << list("text:style-name=\"R\" xml:id=\"list1\"", item(p("c")) + item(p("d"))) +
               list("text:style-name=\"N\"", item(p("x"))) +
               list("text:style-name=\"R\" text:continue-list=\"list1\"", item(p("e"))) +
               list("text:style-name=\"R\"", "<text:list-item text:start-value=\"9\">" + p("ix") +
                                                 "</text:list-item>" + item(p("x")))
        << none << "" + kListStyles << "III.\tc\nIV.\td\n(a)\tx\nV.\te\nIX.\tix\nX.\tx";
    QTest::newRow("bullets: a symbol font's private-use code as the font draws it")
        << list("text:style-name=\"B\"", item(p("square") + list("", item(p("dash")))))
        << kFonts + "<office:styles>" + kListStyles + "</office:styles>" << none
        << QString::fromUtf8("\xE2\x96\xAA\tsquare\n\xE2\x80\x93 dash");
    QTest::newRow("notes: citations in place, footnotes then endnotes after the body")
        << p("Claim" + note("footnote", "1", p("First")) + ", again" +
             note("footnote", "2", p("Second") + p("more"))) +
               p("See" + note("endnote", "i", p("End"))) +
               p("Starred" + note("footnote", "*", p("Custom"), "*"))
        << none << none
        << "Claim[1], again[2]\nSee[i]\nStarred[*]\n[1] First\n[2] Second\nmore\n[*] Custom\n"
           "[i] End";
    QTest::newRow("left out: deletions, comments, page breaks, index templates, hidden")
        << "<text:tracked-changes><text:changed-region text:id=\"c1\"><text:deletion>" +
               p("deleted") + "</text:deletion></text:changed-region></text:tracked-changes>" +
               p("kept<text:change text:change-id=\"c1\"/> <text:change-start "
                 "text:change-id=\"c2\"/>inserted<text:change-end text:change-id=\"c2\"/>") +
               p("a<office:annotation><text:p>comment</text:p></office:annotation>b"
                 "<office:annotation-end office:name=\"x\"/>c<text:soft-page-break/>d") +
               "<text:table-of-content><text:table-of-content-source><text:index-title-template>"
               "Template</text:index-title-template></text:table-of-content-source>"
               "<text:index-body>" +
               p("Contents entry") +
               "</text:index-body></text:table-of-content>"
               "<text:section text:display=\"none\">" +
               p("hidden section") + "</text:section>" +
               p("<text:hidden-text text:is-hidden=\"true\" text:string-value=\"h\">h"
                 "</text:hidden-text>shown")
        << none << none << "kept inserted\nabcd\nContents entry\nshown";
    QTest::newRow("text boxes follow their anchor paragraph; one on the page stays in place")
        << p("anchor " + frame("1cm", p("box") + p("box 2")) + "text") +
               frame("2cm", p("on the page")) +
               p("shape<draw:custom-shape><text:p>in shape</text:p></draw:custom-shape>") +
               table(row(cell("x" + frame("1cm", p("in cell")))))
        << none << none << "anchor text\nbox\nbox 2\non the page\nshape\nin shape\nx in cell";
    QTest::newRow("headers and footers of the master pages used, once each")
        << p("<text:span>first</text:span>") +
               "<text:p text:style-name=\"P1\">on landscape</text:p>" +
               "<text:p text:style-name=\"P1\">landscape again</text:p>"
        << QByteArray(
               "<office:master-styles>"
               "<style:master-page style:name=\"Unused\"><style:header><text:p>Unused "
               "header</text:p>"
               "</style:header></style:master-page>"
               "<style:master-page style:name=\"Standard\"><style:header><text:p>Top</text:p>"
               "</style:header><style:footer><text:p>Bottom</text:p></style:footer>"
               "</style:master-page>"
               "<style:master-page style:name=\"Landscape\"><style:header><text:p>Wide top</text:p>"
               "</style:header><style:header-left style:display=\"false\"><text:p>Off</text:p>"
               "</style:header-left><style:footer><text:p>Wide bottom</text:p></style:footer>"
               "</style:master-page></office:master-styles>")
        << QByteArray("<style:style style:name=\"P1\" style:family=\"paragraph\" "
                      "style:master-page-name=\"Landscape\"/>")
        << "Top\nWide top\nfirst\non landscape\nlandscape again\nBottom\nWide bottom";
}

void TestOdf::text()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, styles);
    QFETCH(QByteArray, automatic);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromUtf8(both("text", body, styles, automatic)), expected);
}

void TestOdf::sheets_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QByteArray empties = "<table:table-cell table:number-columns-repeated=\"16384\"/>";
    QTest::newRow("each sheet's name, then its rows as displayed")
        << table(row(cell("Region") + cell("Sales")) +
                     row("<table:table-cell office:value-type=\"float\" office:value=\"0.5\">" +
                         p("50%") + "</table:table-cell>" +
                         cell("1,200", "office:value-type=\"float\" office:value=\"1200\"")),
                 "Q1") +
               table(row(cell("only")), "Q2")
        << "Q1\nRegion\tSales\n50%\t1,200\nQ2\nonly";
    QTest::newRow("repeats written out up to the last cell with text")
        << table(row(cell("a") + cell("", "table:number-columns-repeated=\"3\"") + cell("b") +
                     empties) +
                     row(empties, "table:number-rows-repeated=\"2\"") +
                     row(cell("c", "table:number-columns-repeated=\"2\"")) +
                     row(empties, "table:number-rows-repeated=\"1048576\""),
                 "S")
        << "S\na\t\t\t\tb\n\n\nc\tc";
    QTest::newRow("a cell's paragraphs joined; comments, shapes and a value-only cell")
        << table(row("<table:table-cell>" + p("two") + p("lines") +
                     "<office:annotation><text:p>note</text:p></office:annotation>"
                     "</table:table-cell>" +
                     "<table:table-cell office:value-type=\"string\" office:string-value=\"v\"/>") +
                     "<table:shapes><draw:frame><draw:text-box><text:p>shape</text:p>"
                     "</draw:text-box></draw:frame></table:shapes>",
                 "S")
        << "S\ntwo lines\tv";
}

void TestOdf::sheets()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromUtf8(both("spreadsheet", body, QByteArray(), QByteArray())), expected);
}

void TestOdf::slides_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("shapes top to bottom, ties in the order written, then the notes")
        << "<draw:page draw:name=\"one\">" + frame("10cm", p("bottom")) + frame("2cm", p("top")) +
               frame("50mm", p("middle a")) + frame("5cm", p("middle b") + p("")) +
               "<draw:custom-shape svg:y=\"1in\"><text:p>shape</text:p></draw:custom-shape>"
               "<presentation:notes><draw:page-thumbnail/>" +
               frame("1cm", p("Say this")) + "</presentation:notes></draw:page>" +
               "<draw:page draw:name=\"two\"><draw:g>" + frame("3cm", p("grouped low")) +
               frame("1cm", p("grouped high")) + "</draw:g>" + frame("0cm", "<text:p></text:p>") +
               "</draw:page>"
        << "top\nshape\nmiddle a\nmiddle b\nbottom\nSay this\ngrouped high\ngrouped low";
    QTest::newRow("a table on a slide: rows in its place")
        << "<draw:page>" + frame("1cm", p("title")) + "<draw:frame svg:y=\"3cm\">" +
               table(row(cell("a") + cell("b"))) + "</draw:frame></draw:page>"
        << "title\na\tb";
}

void TestOdf::slides()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromUtf8(both("presentation", body, QByteArray(), QByteArray())), expected);
}

void TestOdf::hostile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a decompression bomb") << "bomb"
                                          << "looks like a decompression bomb";
    QTest::newRow("a truncated package") << "truncated"
                                         << "";
    QTest::newRow("no content.xml") << "no content"
                                    << "the package has no content.xml";
    QTest::newRow("deep nesting") << "deep"
                                  << "nests elements more than 256 deep";
    QTest::newRow("a DTD with an entity") << "dtd"
                                          << "contains a DTD";
    QTest::newRow("an encrypted package") << "encrypted"
                                          << "the document is encrypted with a password";
    QTest::newRow("a table outside any body") << "no body"
                                              << "the document has no body";
    QTest::newRow("a cell repeated past the text limit") << "repeats"
                                                         << "more text than can be converted";
    QTest::newRow("a flat file that is not well-formed") << "malformed flat"
                                                         << "malformed XML at line 2";
}

void TestOdf::hostile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("hostile.odt");
    if (kind == "bomb") {
        QVERIFY(testdocs::writeBombOdt(path, 1024));
    } else if (kind == "truncated") {
        QVERIFY(testdocs::writeOdf(path, "text", p("whole")));
        const QByteArray whole = testdocs::readFile(path);
        QVERIFY(testdocs::writeFile(path, whole.left(whole.size() / 2)));
    } else if (kind == "no content") {
        QVERIFY(
            testdocs::writeZip(path, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                      {"styles.xml", testdocs::odfStyles("<office:styles/>")}}));
    } else if (kind == "deep") {
        QVERIFY(testdocs::writeOdf(path, "text",
                                   p(QByteArray("<text:span>").repeated(100000) + "x" +
                                     QByteArray("</text:span>").repeated(100000))));
    } else if (kind == "dtd") {
        QVERIFY(testdocs::writeZip(
            path, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                   {"content.xml", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"x\">]>"
                                   "<d>&e;</d>"}}));
    } else if (kind == "encrypted") {
        QVERIFY(testdocs::writeZip(
            path, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                   {"META-INF/manifest.xml",
                    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:"
                    "manifest:1.0\"><manifest:file-entry manifest:full-path=\"content.xml\">"
                    "<manifest:encryption-data/></manifest:file-entry></manifest:manifest>"},
                   {"content.xml", testdocs::randomBytes(4096, 7)}}));
    } else if (kind == "no body") {
        // The office vocabulary misspelt: the body is no body, its table in no text.
        QByteArray flat = testdocs::flatOdf("spreadsheet", table(row(cell("x"))));
        flat.replace("opendocument:xmlns:office:1.0", "opendocument:xmlns:office:1.1");
        QVERIFY(testdocs::writeFile(path, flat));
    } else if (kind == "repeats") {
        QVERIFY(testdocs::writeOdf(
            path, "spreadsheet",
            table(row(cell("many", "table:number-columns-repeated=\"1000000000\"")))));
    } else if (kind == "malformed flat") {
        QVERIFY(testdocs::writeFile(path, testdocs::flatOdf("text", p("<text:span>open"))));
    }
    const Read r = readFile(path);
    QVERIFY2(!r.text, r.text ? r.text->left(100).constData() : "");
    QVERIFY(!r.reason.isEmpty());
    QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
}

void TestOdf::aPackageLibreOfficeWrote()
{
    // A package as LibreOffice writes it (stored media type, styles, settings, a default
    // master page), from the flat file it reads the same as.
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        QSKIP("LibreOffice is not installed");
    QTemporaryDir dir;
    QTemporaryDir profile;
    const QByteArray body =
        "<text:h text:outline-level=\"1\">Report</text:h>" +
        list("text:style-name=\"N\"", item(p("one")) + item(p("two"))) +
        "<table:table table:name=\"T\"><table:table-column table:number-columns-repeated=\"2\"/>" +
        row(cell("a") + cell("b")) + "</table:table>" +
        p("Claim" + note("footnote", "1", p("Because.")));
    const QByteArray styles = "<office:styles>" + kListStyles +
                              "</office:styles><office:master-styles><style:master-page "
                              "style:name=\"Standard\"><style:footer><text:p>Page foot</text:p>"
                              "</style:footer></style:master-page></office:master-styles>";
    const QString flat = dir.filePath("report.fodt");
    QVERIFY(testdocs::writeFile(flat, testdocs::flatOdf("text", body, styles)));
    QProcess office;
    office.start(soffice,
                 {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(),
                  "--headless", "--convert-to", "odt", "--outdir", dir.path(), flat});
    QVERIFY(office.waitForFinished(120000));
    const Read r = readFile(dir.filePath("report.odt"));
    QVERIFY2(r.text, qPrintable(r.reason));
    QCOMPARE(QString::fromUtf8(*r.text),
             QString("Report\n(a)\tone\n(b)\ttwo\na\tb\nClaim[1]\n[1] Because.\nPage foot"));
    const Read fromFlat = readFile(flat);
    QVERIFY2(fromFlat.text, qPrintable(fromFlat.reason));
    QCOMPARE(*fromFlat.text, *r.text);
}

QTEST_GUILESS_MAIN(TestOdf)
#include "tst_odf.moc"
