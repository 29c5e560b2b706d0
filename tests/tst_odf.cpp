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

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Builds small OpenDocument bodies from string helpers, has them written as zipped packages and
// flat XML files, and compares what the reader makes of them with exact text or Markdown. The
// helpers nest as the elements do: p() in cell(), cell() in row(), row() in table(). Plain text
// cases go through both(), which fails unless the two containers agree, while markdown() loops
// over the two itself. Further tests check the reasons for refused files, and use LibreOffice and
// pandoc where they are installed. The pieces declare no namespaces, so they are well-formed only
// inside the documents testdocs writes around them.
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
    // Wingdings' square, saved at its private-use code with the suffix LibreOffice's import
    // of a Word list gives a bullet (not drawn); an en dash; a space after.
    "<text:list-style style:name=\"B\">"
    "<text:list-level-style-bullet text:level=\"1\" style:num-suffix=\".\" "
    "text:bullet-char=\"\xEF\x82\xA7\">"
    "<style:text-properties style:font-name=\"WD\"/></text:list-level-style-bullet>"
    "<text:list-level-style-bullet text:level=\"2\" text:bullet-char=\"\xE2\x80\x93\">"
    "<style:list-level-properties><style:list-level-label-alignment "
    "text:label-followed-by=\"space\"/></style:list-level-properties>"
    "</text:list-level-style-bullet>"
    "</text:list-style>";

// Declares the face WD that level 1 of list style B names for its bullet. Without it the reader
// could not tell that the private-use code belongs to Wingdings. The family name carries its own
// quotes inside the attribute, so they have to be taken off before the name is matched.
const QByteArray kFonts = "<office:font-face-decls><style:font-face style:name=\"WD\" "
                          "svg:font-family=\"&apos;Wingdings&apos;\"/></office:font-face-decls>";

// The content is pasted in unescaped, here and in the other helpers, so that markup can be nested;
// a literal ampersand or less-than sign must be passed already escaped.
QByteArray p(const QByteArray &inner)
{
    return "<text:p>" + inner + "</text:p>";
}

// Empty attributes give a list that names no style. Nested lists are written that way and take the
// style of the list around them: inside style N such a list is numbered a.1. by that style's
// second level.
QByteArray list(const QByteArray &attributes, const QByteArray &items)
{
    return "<text:list " + attributes + '>' + items + "</text:list>";
}

QByteArray item(const QByteArray &inner)
{
    return "<text:list-item>" + inner + "</text:list-item>";
}

// Empty text gives a cell with no paragraph at all, not a cell with an empty one. Text is wrapped
// in a single paragraph, so cells with several paragraphs, or with a paragraph beside an
// annotation, are spelt out in the tests.
QByteArray cell(const QByteArray &text, const QByteArray &attributes = QByteArray())
{
    return "<table:table-cell" +
           (attributes.isEmpty() ? QByteArray() : QByteArray(' ' + attributes)) + '>' +
           (text.isEmpty() ? QByteArray() : p(text)) + "</table:table-cell>";
}

// Takes finished cells, covered ones included: a cell that spans two columns must be followed by
// its covered cell, or the later cells move one column to the left.
QByteArray row(const QByteArray &cells, const QByteArray &attributes = QByteArray())
{
    return "<table:table-row" +
           (attributes.isEmpty() ? QByteArray() : QByteArray(' ' + attributes)) + '>' + cells +
           "</table:table-row>";
}

// The name reaches the output only for a sheet, where it is written above the rows; the expected
// texts of text documents and slides never show the default.
QByteArray table(const QByteArray &rows, const QByteArray &name = "T")
{
    return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}

// The body must come as finished paragraphs. A label is written as an attribute of the citation,
// marking one the writer chose instead of a counted number; the citation's own text is still
// passed, as in the starred note, which gives "*" for both.
QByteArray note(const QByteArray &cls, const QByteArray &citation, const QByteArray &body,
                const QByteArray &label = QByteArray())
{
    return "<text:note text:note-class=\"" + cls + "\"><text:note-citation" +
           (label.isEmpty() ? QByteArray() : QByteArray(" text:label=\"" + label + '"')) + '>' +
           citation + "</text:note-citation><text:note-body>" + body +
           "</text:note-body></text:note>";
}

// Only the vertical position varies, as a length with its unit. The x position and the size are
// fixed, so the order of frames on a slide can come only from y or from the order they are written
// in.
QByteArray frame(const QByteArray &y, const QByteArray &paragraphs)
{
    return "<draw:frame svg:x=\"1cm\" svg:y=\"" + y +
           "\" svg:width=\"5cm\" svg:height=\"1cm\">"
           "<draw:text-box>" +
           paragraphs + "</draw:text-box></draw:frame>";
}

// The outcome of one reading, kept together so that a test can show the reason when the text is
// absent.
struct Read
{
    // Absent when the document was refused; a document that was read but holds no text would give
    // an empty array instead.
    std::optional<QByteArray> text;
    QString reason;
};

Read readFile(const QString &path)
{
    Read r;
    r.text = convert_odf_to_utf8(path, &r.reason);
    return r;
}

// Automatic text styles: strong, emphasis, both, one that turns strong off, and one that
// takes its marks from a common style.
const QByteArray kTextStyles =
    "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
    "fo:font-weight=\"bold\"/></style:style>"
    "<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties "
    "fo:font-style=\"italic\"/></style:style>"
    "<style:style style:name=\"T3\" style:family=\"text\"><style:text-properties "
    "fo:font-weight=\"700\" fo:font-style=\"italic\"/></style:style>"
    "<style:style style:name=\"T4\" style:family=\"text\"><style:text-properties "
    "fo:font-weight=\"normal\"/></style:style>"
    "<style:style style:name=\"T5\" style:family=\"text\" "
    "style:parent-style-name=\"Emphasis\"/>"
    "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:text-properties "
    "fo:font-weight=\"bold\"/></style:style>";

// Style Emphasis is the parent that T5 takes its italics from; D numbers two levels, U has two
// levels of bullets, and the shared list styles are added so that N and R work too. This constant
// must stay below kListStyles: objects at namespace scope are initialised from the top of a file
// down, and it copies that one's value.
const QByteArray kCommonStyles =
    "<office:styles><style:style style:name=\"Emphasis\" style:family=\"text\">"
    "<style:text-properties fo:font-style=\"italic\"/></style:style>"
    "<text:list-style style:name=\"D\"><text:list-level-style-number text:level=\"1\" "
    "style:num-suffix=\".\" style:num-format=\"1\"/><text:list-level-style-number "
    "text:level=\"2\" style:num-suffix=\")\" style:num-format=\"1\"/>"
    "</text:list-style>"
    "<text:list-style style:name=\"U\"><text:list-level-style-bullet text:level=\"1\" "
    "text:bullet-char=\"\xE2\x80\xA2\"/><text:list-level-style-bullet text:level=\"2\" "
    "text:bullet-char=\"\xE2\x97\xA6\"/></text:list-style>" +
    kListStyles + "</office:styles>";

// The style is a name from kTextStyles, T1 to T5, so a span has its marks only in a document
// written with those automatic styles. Spans may be nested, as the inner text is pasted as it is.
QByteArray span(const QByteArray &style, const QByteArray &inner)
{
    return "<text:span text:style-name=\"" + style + "\">" + inner + "</text:span>";
}

QByteArray h(int level, const QByteArray &inner)
{
    return "<text:h text:outline-level=\"" + QByteArray::number(level) + "\">" + inner +
           "</text:h>";
}

// The document the Markdown tests share: two heading levels, strong and emphasis, a link,
// a footnote, a nested list, a numbered list and a table with merged cells.
QByteArray structuredBody()
{
    // The link address has a space in it, which Markdown has to write as %20. Each table row has
    // three cells once the covered ones are counted: the second of row one and the first of row
    // three. The first case of markdown_data and the list in markdownReadsBack both spell out this
    // document, so a change here needs both changed.
    return h(1, "Report") +
           p("Some " + span("T1", "bold") + " and " + span("T2", "slanted") + " text, " +
             "<text:a xlink:type=\"simple\" xlink:href=\"https://example.com/a b\">a "
             "link</text:a>." +
             note("footnote", "1", p("The source."))) +
           h(2, "Details") +
           list("text:style-name=\"U\"",
                item(p("first") + list("", item(p("nested")))) + item(p("second"))) +
           list("text:style-name=\"D\"", item(p("one")) + item(p("two"))) +
           table(row(cell("Wide", "table:number-columns-spanned=\"2\"") +
                     "<table:covered-table-cell/>" + cell("C")) +
                 row(cell("Tall", "table:number-rows-spanned=\"2\"") + cell("b") + cell("c")) +
                 row("<table:covered-table-cell/>" + cell("e") + cell("f")));
}

// pandoc's reading of Markdown, as lines: "H<level> text", "LI text", "CELL text", "NOTE
// text", in document order.
void outline(const QJsonValue &v, QStringList &out);

// Joins the words below a node of pandoc's JSON, where t names the node's type and c holds its
// content. A type not handled here gives an empty string, so new kinds of inline markup in the
// test document need a branch, or their words go missing from the outline.
QString inlineText(const QJsonValue &v)
{
    if (v.isArray()) {
        QString s;
        for (const QJsonValue &x : v.toArray())
            s += inlineText(x);
        return s;
    }
    const QJsonObject o = v.toObject();
    const QString t = o.value("t").toString();
    const QJsonValue c = o.value("c");
    if (t == "Str")
        return c.toString();
    if (t == "Space" || t == "SoftBreak" || t == "LineBreak")
        return " ";
    // Left out so that a note's words do not run into the sentence that cites it; outline() writes
    // them as a line of their own.
    if (t == "Note")
        return QString();
    // These two keep their attributes first and their inline content second, so the list sits at
    // index 1; in the types below the content is the list itself.
    if (t == "Link" || t == "Span")
        return inlineText(c.toArray().at(1));
    if (t == "Plain" || t == "Para" || t == "Strong" || t == "Emph")
        return inlineText(c);
    return QString();
}

// Appends lines in document order and calls itself for arrays and for the blocks inside list
// items. Ordinary paragraph text is not reported, only the notes a paragraph cites, so a lost
// paragraph would not show here.
void outline(const QJsonValue &v, QStringList &out)
{
    if (v.isArray()) {
        for (const QJsonValue &x : v.toArray())
            outline(x, out);
        return;
    }
    const QJsonObject o = v.toObject();
    const QString t = o.value("t").toString();
    const QJsonValue c = o.value("c");
    if (t == "Header") {
        // A header's content is its level, its attributes and its inline text, in that order.
        out << QStringLiteral("H%1 %2").arg(c[0].toInt()).arg(inlineText(c[2]));
    } else if (t == "BulletList" || t == "OrderedList") {
        // A bullet list's content is the items themselves; an ordered list has its numbering
        // attributes first and the items at index 1.
        for (const QJsonValue &it : (t == "BulletList" ? c : c[1]).toArray()) {
            const QJsonArray blocks = it.toArray();
            // The first block of an item is its text. The others go back through outline(), so a
            // nested list comes straight after its parent: "LI first", then "LI nested". For an
            // item without blocks, at() gives an undefined value and the line is just "LI " with
            // nothing after it.
            out << "LI " + inlineText(blocks.at(0));
            for (int i = 1; i < blocks.size(); ++i)
                outline(blocks.at(i), out);
        }
    } else if (t == "Table") {
        // Index 3 of a table is its head and index 4 its bodies. The head keeps its rows at index
        // 1 and each body its own at index 3, so the head's rows are taken first and the others
        // appended, which gives the rows from top to bottom.
        QJsonArray rows = c[3].toArray().at(1).toArray();
        for (const QJsonValue &body : c[4].toArray())
            for (const QJsonValue &r : body.toArray().at(3).toArray())
                rows.append(r);
        // A row holds its cells at index 1, and a cell its blocks at index 4, after its
        // attributes, alignment and two spans. An empty cell still gives a line, so the place of a
        // covered cell is checked too.
        for (const QJsonValue &r : rows)
            for (const QJsonValue &cell : r.toArray().at(1).toArray())
                out << "CELL " + inlineText(cell.toArray().at(4));
    } else if (t == "Para" || t == "Plain") {
        // Looks only at the paragraph's direct children, so a note inside strong text or a link is
        // not found. Of a note with several paragraphs, the first alone is reported.
        for (const QJsonValue &x : c.toArray()) {
            if (x.toObject().value("t") == "Note")
                out << "NOTE " + inlineText(x.toObject().value("c").toArray().at(0));
        }
    }
}

} // namespace

// Qt Test calls each slot whose name ends in _data first and then runs the slot of the plain name
// once for every row it added, so the two names must stay paired.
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
    void markdown_data();
    void markdown();
    void markdownReadsBack();

private:
    // The document read as a package and as a flat file: the two must agree.
    QByteArray both(const QByteArray &kind, const QByteArray &body, const QByteArray &styles,
                    const QByteArray &automatic);
};

// Returns the text the two containers share, or an empty array once a failure is recorded. QVERIFY
// cannot be used here, because it leaves with a bare return and this method has a result; qFail
// only records, so each failure needs its own return.
QByteArray TestOdf::both(const QByteArray &kind, const QByteArray &body, const QByteArray &styles,
                         const QByteArray &automatic)
{
    QTemporaryDir dir;
    // Neither name says whether the document is text, a sheet or slides, so the reader has to
    // learn that from the content.
    const QString packed = dir.filePath("doc.od");
    const QString flat = dir.filePath("doc.fod");
    if (!testdocs::writeOdf(packed, kind, body, styles, automatic) ||
        !testdocs::writeFile(flat, testdocs::flatOdf(kind, body, styles, automatic))) {
        QTest::qFail("cannot write the test document", __FILE__, __LINE__);
        return QByteArray();
    }
    const Read fromPackage = readFile(packed);
    const Read fromFlat = readFile(flat);
    // Checked before the texts are compared, since an absent text must not be dereferenced. The
    // message joins both reasons, so it serves whichever of the two readings failed.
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

    // The line break and spaces between heading and paragraph vanish, and those inside a paragraph
    // shrink to one space, none at its start. Spaces written as elements are kept: a count of 3
    // gives three. The empty paragraph stays as a blank line.
    QTest::newRow("headings and paragraphs in order, spaces as the document says")
        << "<text:h text:outline-level=\"1\">Title</text:h>\n  " +
               p("Hello<text:s text:c=\"3\"/>world<text:tab/>x<text:line-break/>y") +
               p("  spread\n  over <text:span>lines</text:span>, <text:a xlink:href=\"x\">a "
                 "link</text:a>") +
               p("") + "<text:section>" + p("in a section") + "</text:section>"
        << none << none << "Title\nHello   world\tx\ny\nspread over lines, a link\n\nin a section";
    // A covered cell keeps its column, so A, covered, C becomes A, two tabs, C. The cell repeated
    // twice and the empty one after it give "r", tab, "r", tab, and the whole row comes twice.
    // Rows in a header group are read where they stand, here last.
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
    // A line break or tab from the inner table would look like a new row or cell of the outer one,
    // so its cells are joined with spaces: the outer row still has three cells and two tabs.
    QTest::newRow("a table in a cell is flattened into it")
        << table(row(cell("a") + "<table:table-cell>" + p("b") + table(row(cell("c") + cell("d"))) +
                     "</table:table-cell>" + cell("e")))
        << none << none << "a\tb c d\te";
    // Level 2 shows two levels, so its label is a, dot, 1, dot, without the parentheses of level
    // 1. "deep" sits two lists further in and takes level 3, which shows itself alone. The empty
    // item still counts as (c) and the list header does not, so the continued list goes on at (d);
    // the last list continues nothing and starts again at (a).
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
    // Style R starts at 3, so its first items are III and IV. The list in style N between them
    // must not disturb the count: the list that names list1 goes on with V. In the last list the
    // item's own start value of 9 wins over the style's, and the next item counts on from it to X.
    QTest::newRow("numbered lists: start values, continued by id, roman")
        << list("text:style-name=\"R\" xml:id=\"list1\"", item(p("c")) + item(p("d"))) +
               list("text:style-name=\"N\"", item(p("x"))) +
               list("text:style-name=\"R\" text:continue-list=\"list1\"", item(p("e"))) +
               list("text:style-name=\"R\"", "<text:list-item text:start-value=\"9\">" + p("ix") +
                                                 "</text:list-item>" + item(p("x")))
        << none << "" + kListStyles << "III.\tc\nIV.\td\n(a)\tx\nV.\te\nIX.\tix\nX.\tx";
    // Level 2 shows both levels but has no suffix, hence "1.1" beside "1." for level 1. A new
    // heading of level 1 sets the level below back, so "Again" is 2.1 and not 2.3. The heading
    // marked as a list header gets no number.
    QTest::newRow("numbered headings from the outline style")
        << QByteArray(
               "<text:h text:outline-level=\"1\">Intro</text:h><text:h text:outline-level=\"2\">"
               "Part</text:h><text:h text:outline-level=\"2\">Part two</text:h>"
               "<text:h text:outline-level=\"1\">Next</text:h><text:h text:outline-level=\"2\">"
               "Again</text:h><text:h text:outline-level=\"1\" text:is-list-header=\"true\">"
               "Unnumbered</text:h>")
        << QByteArray("<office:styles><text:outline-style style:name=\"Outline\">"
                      "<text:outline-level-style text:level=\"1\" style:num-format=\"1\" "
                      "style:num-suffix=\".\"/><text:outline-level-style text:level=\"2\" "
                      "style:num-format=\"1\" text:display-levels=\"2\"/>"
                      "</text:outline-style></office:styles>")
        << none << "1.\tIntro\n1.1\tPart\n1.2\tPart two\n2.\tNext\n2.1\tAgain\nUnnumbered";
    // The suffix on the first level is for numbers and must not appear after the bullet. That
    // label is followed by a tab, while the second level asks for a space after its dash.
    QTest::newRow("bullets: a symbol font's private-use code as the font draws it")
        << list("text:style-name=\"B\"", item(p("square") + list("", item(p("dash")))))
        << kFonts + "<office:styles>" + kListStyles + "</office:styles>" << none
        << QString::fromUtf8("\xE2\x96\xAA\tsquare\n\xE2\x80\x93 dash");
    // Endnotes wait until all footnotes are written: the starred footnote is cited after endnote i
    // but comes before it. A note's second paragraph gets a line of its own without the citation.
    QTest::newRow("notes: citations in place, footnotes then endnotes after the body")
        << p("Claim" + note("footnote", "1", p("First")) + ", again" +
             note("footnote", "2", p("Second") + p("more"))) +
               p("See" + note("endnote", "i", p("End"))) +
               p("Starred" + note("footnote", "*", p("Custom"), "*"))
        << none << none
        << "Claim[1], again[2]\nSee[i]\nStarred[*]\n[1] First\n[2] Second\nmore\n[*] Custom\n"
           "[i] End";
    // Change marks inside a paragraph add nothing, not even a space, so "kept inserted" keeps the
    // one space the document has. An index loses its template but keeps its body, which is the
    // text a reader of the document sees.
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
    // A box written in the middle of a paragraph must not split it: "anchor text" stays whole and
    // the box's paragraphs follow. In a table cell there is no room for lines of their own, so the
    // box is joined to the cell's text with a space.
    QTest::newRow("text boxes follow their anchor paragraph; one on the page stays in place")
        << p("anchor " + frame("1cm", p("box") + p("box 2")) + "text") +
               frame("2cm", p("on the page")) +
               p("shape<draw:custom-shape><text:p>in shape</text:p></draw:custom-shape>") +
               table(row(cell("x" + frame("1cm", p("in cell")))))
        << none << none << "anchor text\nbox\nbox 2\non the page\nshape\nin shape\nx in cell";
    // Paragraphs that name no master page use Standard, while P1 brings in Landscape, twice but
    // written once. The unused page and the header switched off stay out. Headers are gathered
    // before the body and footers after it, whichever page a paragraph is on.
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
    // Both sides are compared as QString, so that a mismatch is printed as readable text and not
    // as escaped bytes.
    QCOMPARE(QString::fromUtf8(both("text", body, styles, automatic)), expected);
}

void TestOdf::sheets_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // One element that stands for 16384 empty cells. At the end of a row it must leave no trace,
    // instead of as many tabs.
    const QByteArray empties = "<table:table-cell table:number-columns-repeated=\"16384\"/>";
    // The cell's paragraph is what the sheet displays, and it wins over the stored value: "50%"
    // and not 0.5, "1,200" and not 1200.
    QTest::newRow("each sheet's name, then its rows as displayed")
        << table(row(cell("Region") + cell("Sales")) +
                     row("<table:table-cell office:value-type=\"float\" office:value=\"0.5\">" +
                         p("50%") + "</table:table-cell>" +
                         cell("1,200", "office:value-type=\"float\" office:value=\"1200\"")),
                 "Q1") +
               table(row(cell("only")), "Q2")
        << "Q1\nRegion\tSales\n50%\t1,200\nQ2\nonly";
    // Between a and b lie three empty cells, which makes four tabs. The two empty rows are written
    // as blank lines because a row with text follows them; the million at the end have nothing
    // after them and are dropped, which also keeps the output small.
    QTest::newRow("repeats written out up to the last cell with text")
        << table(row(cell("a") + cell("", "table:number-columns-repeated=\"3\"") + cell("b") +
                     empties) +
                     row(empties, "table:number-rows-repeated=\"2\"") +
                     row(cell("c", "table:number-columns-repeated=\"2\"")) +
                     row(empties, "table:number-rows-repeated=\"1048576\""),
                 "S")
        << "S\na\t\t\t\tb\n\n\nc\tc";
    // The stored string is used only because the second cell has no paragraph. The comment and the
    // shape that floats over the sheet are not cell content and stay out.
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
    // Lengths come in different units on purpose: 1in is 2.54cm and lands between 2cm and 5cm, and
    // 50mm equals 5cm, so those two keep the order written. The group's frames are sorted by
    // height as well. The notes stay last although their frame is at 1cm, and empty paragraphs
    // give no line, not even from the frame at the very top.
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
    // The frame at 3cm holds a table instead of a text box; it is placed by its height like any
    // shape, and its row keeps the tabs.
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

// The second column is a piece of the expected reason, not the whole of it, so wording around it
// may change without breaking the test.
void TestOdf::hostile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a decompression bomb") << "bomb"
                                          << "looks like a decompression bomb";
    // No wording is asked for here: an empty piece is found in any string, and hostile() checks on
    // its own that some reason is given.
    QTest::newRow("a truncated package") << "truncated"
                                         << "";
    QTest::newRow("no content.xml") << "no content"
                                    << "the package has no content.xml";
    QTest::newRow("deep nesting") << "deep"
                                  << "nests elements more than 256 deep";
    QTest::newRow("text boxes inside one another")
        << "boxes"
        << "nests text boxes, notes or tables more than 16 deep";
    QTest::newRow("a DTD with an entity") << "dtd"
                                          << "contains a DTD";
    QTest::newRow("an encrypted package") << "encrypted"
                                          << "the document is encrypted with a password";
    QTest::newRow("a table outside any body") << "no body"
                                              << "the document has no body";
    QTest::newRow("a cell repeated past the text limit") << "repeats"
                                                         << "more text than can be converted";
    // The line number depends on how testdocs::flatOdf breaks its lines: the body has to stand on
    // the second one.
    QTest::newRow("a flat file that is not well-formed") << "malformed flat"
                                                         << "malformed XML at line 2";
}

// Writes the file that the row's kind asks for, then expects no text and the same reason from both
// converters. The file is called .odt in every case, even where it holds flat XML or a sheet, so
// the name does not give the container away.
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
        // A zip keeps its central directory at the end, so half of the file still starts like a
        // package but has lost the list of its entries.
        QVERIFY(testdocs::writeFile(path, whole.left(whole.size() / 2)));
    } else if (kind == "no content") {
        // The media type and the styles are in order, so that the absent content.xml is the one
        // thing left to complain about.
        QVERIFY(
            testdocs::writeZip(path, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                      {"styles.xml", testdocs::odfStyles("<office:styles/>")}}));
    } else if (kind == "deep") {
        // A hundred thousand levels against a limit of 256. A reader that called itself for each
        // level could run out of stack long before the end.
        QVERIFY(testdocs::writeOdf(path, "text",
                                   p(QByteArray("<text:span>").repeated(100000) + "x" +
                                     QByteArray("</text:span>").repeated(100000))));
    } else if (kind == "boxes") {
        QByteArray nested = "x";
        // Each round adds three elements: a paragraph, a frame and a text box. Forty rounds make
        // about 120 levels, below the limit of 256 elements, so it is the limit of 16 on nested
        // boxes that has to stop this file.
        for (int i = 0; i < 40; ++i)
            nested = p("box " + frame("1cm", nested));
        QVERIFY(testdocs::writeOdf(path, "text", nested));
    } else if (kind == "dtd") {
        // The entity is harmless and declared in the document itself. The refusal must come from
        // there being a DTD at all, not from what its entities would expand to.
        QVERIFY(testdocs::writeZip(
            path, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                   {"content.xml", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"x\">]>"
                                   "<d>&e;</d>"}}));
    } else if (kind == "encrypted") {
        // Only the manifest says that the content is encrypted. The content itself is random
        // bytes, so a reader that parsed it first would report malformed XML instead of the
        // password.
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
        // In XML a prefix means nothing without its namespace: with another address behind it,
        // office:body is a different element although it is spelt the same.
        flat.replace("opendocument:xmlns:office:1.0", "opendocument:xmlns:office:1.1");
        QVERIFY(testdocs::writeFile(path, flat));
    } else if (kind == "repeats") {
        // A few bytes ask for a thousand million copies of "many", 4,000 million bytes before the
        // tabs are counted. The file is small and compresses little, so the limit has to be on the
        // text written, not on the package.
        QVERIFY(testdocs::writeOdf(
            path, "spreadsheet",
            table(row(cell("many", "table:number-columns-repeated=\"1000000000\"")))));
    } else if (kind == "malformed flat") {
        // The helper closes the paragraph while the span is still open, which is the mismatch the
        // parser meets.
        QVERIFY(testdocs::writeFile(path, testdocs::flatOdf("text", p("<text:span>open"))));
    }
    const Read r = readFile(path);
    // The message may be evaluated even when the check holds, so it looks whether there is a text
    // before taking its first 100 bytes.
    QVERIFY2(!r.text, r.text ? r.text->left(100).constData() : "");
    // Needed beside the next check, which any reason passes when the row's piece is empty.
    QVERIFY(!r.reason.isEmpty());
    QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
    // Markdown fails alike.
    QString why;
    QVERIFY(!convert_odf_to_markdown(path, &why));
    QCOMPARE(why, r.reason);
}

void TestOdf::aPackageLibreOfficeWrote()
{
    // A package as LibreOffice writes it (stored media type, styles, settings, a default
    // master page), from the flat file it reads the same as.
    const QString soffice = QStandardPaths::findExecutable("soffice");
    // Skipped, not failed, where soffice is absent, so the other tests still count on such a
    // machine.
    if (soffice.isEmpty())
        QSKIP("LibreOffice is not installed");
    QTemporaryDir dir;
    // A profile of its own, because soffice started on a profile already in use hands the work to
    // the running instance, and waiting for this process would then prove nothing about the
    // conversion.
    QTemporaryDir profile;
    const QByteArray body =
        "<text:h text:outline-level=\"1\">Report</text:h>" +
        list("text:style-name=\"N\"", item(p("one")) + item(p("two"))) +
        "<table:table table:name=\"T\"><table:table-column table:number-columns-repeated=\"2\"/>" +
        row(cell("a") + cell("b")) + "</table:table>" +
        p("Claim" + note("footnote", "1", p("Because.")));
    // The list styles are placed among the common styles here, while the text cases pass them as
    // automatic ones; the reader has to find them in either place.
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
    // soffice names its output after the input. Had the conversion written nothing, this reading
    // would fail and the check below would show why.
    const Read r = readFile(dir.filePath("report.odt"));
    QVERIFY2(r.text, qPrintable(r.reason));
    QCOMPARE(QString::fromUtf8(*r.text),
             QString("Report\n(a)\tone\n(b)\ttwo\na\tb\nClaim[1]\n[1] Because.\nPage foot"));
    const Read fromFlat = readFile(flat);
    QVERIFY2(fromFlat.text, qPrintable(fromFlat.reason));
    // Comparing with the flat source separates a change made by LibreOffice from one made by the
    // reader.
    QCOMPARE(*fromFlat.text, *r.text);
}

// There is no column for automatic styles, unlike in text_data, because markdown() gives
// kTextStyles to every row.
void TestOdf::markdown_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray none;

    // The numbered list follows the bullets without a blank line, as the change of marker is
    // enough to start a new list. Covered cells become empty ones, so every row has the header's
    // three columns. The note's mark comes after the full stop, where the document cites it.
    QTest::newRow("headings, marks, a link, a note, lists, a table with merged cells")
        << QByteArray("text") << structuredBody() << kCommonStyles
        << QByteArray("# Report\n\nSome **bold** and *slanted* text, [a "
                      "link](https://example.com/a%20b).[^1]\n\n## Details\n\n- first\n  - "
                      "nested\n- second\n1. one\n2. two\n\n| Wide | | C |\n| --- | --- | --- "
                      "|\n| Tall | b | c |\n| | e | f |\n\n[^1]: The source.\n");
    // Marks are built from runs, not copied span by span. "plain" ends the strong text, and the
    // space before "bold" moves outside the asterisks, since an opening mark followed by a space
    // would not count as one. The unmarked space between "bold" and "strong slant" is taken into a
    // single strong run.
    QTest::newRow("marks: nested spans, a span turning strong off, a parent style's")
        << QByteArray("text")
        << p(span("T1", "all " + span("T2", "both") + " " + span("T4", "plain") + " bold") + " " +
             span("T3", "strong slant") + " " + span("T5", "inherited")) +
               "<text:p text:style-name=\"P1\">a paragraph style is no mark</text:p>"
        << kCommonStyles
        << QByteArray("**all *both*** plain **bold *strong slant*** *inherited*\n\na "
                      "paragraph style is no mark\n");
    // Markdown has no list marker like (a), a.1. or III., so these become bullets with the label
    // kept as text. Decimal numbers turn into real markers: the count starts at 4, and the inner
    // item becomes "1." although its style writes a parenthesis. A nested item is indented by the
    // width of its parent's marker, two after a bullet and three after "5. ".
    QTest::newRow("labels other than decimal numbers stay text; numbers as the list counts")
        << QByteArray("text")
        << list("text:style-name=\"N\"",
                item(p("one") + list("", item(p("sub")))) + item(p("two") + p("more"))) +
               list("text:style-name=\"R\"", item(p("third"))) +
               list("text:style-name=\"D\"", "<text:list-item text:start-value=\"4\">" + p("four") +
                                                 "</text:list-item>" +
                                                 item(p("five") + list("", item(p("5a"))))) +
               list("", item(p("no style")))
        << kCommonStyles
        << QByteArray("- (a) one\n  - a.1. sub\n- (b) two\n\n  more\n\n- III. third\n\n"
                      "4. four\n5. five\n   1. 5a\n- no style\n");
    // The marks count citations in document order, so the endnote cited second is 2 and its own
    // "i" is gone; in the plain text endnotes would wait for all the footnotes. The note's second
    // paragraph is indented four spaces, which keeps it part of the note.
    QTest::newRow("notes: numbered as cited, footnotes and endnotes alike, a table's too")
        << QByteArray("text")
        << p("Claim" + note("footnote", "1", p("First") + p("more")) + " and" +
             note("endnote", "i", p("End"))) +
               table(row(cell("head")) + row(cell("x" + note("footnote", "2", p("In a cell")))))
        << none
        << QByteArray("Claim[^1] and[^2]\n\n| head |\n| --- |\n| x[^3] |\n\n[^1]: First\n\n"
                      "    more\n\n[^2]: End\n\n[^3]: In a cell\n");
    // Characters are escaped only where they would act: the dot after a number that starts a
    // paragraph, the pipes and the asterisks, but not the second # inside a heading. The line
    // break becomes a backslash at the end of the line, and a link to a place inside the document
    // leaves just its text.
    QTest::newRow("text like markup stays text; breaks, spaces, a heading's number")
        << QByteArray("text")
        << h(1, "# not *emphasis*") +
               p("1. not a list<text:line-break/>| a | b |<text:s text:c=\"2\"/>end") +
               p("<text:a xlink:href=\"#bookmark\">internal</text:a> stays text")
        << none
        << QByteArray("# # not \\*emphasis\\*\n\n1\\. not a list\\\n\\| a \\| b \\|  "
                      "end\n\ninternal stays text\n");
    // The first row counts as four columns: two times r, one empty cell, and the last run of five
    // empty cells as a single one. The shorter rows are filled up to four. Paragraph ends and line
    // breaks inside a cell both become br tags, as a table row has to stay on one line, and the
    // text under a covered cell is dropped.
    QTest::newRow("tables: repeats written out but a last run of empty ones, covered cells "
                  "empty, breaks in a cell")
        << QByteArray("text")
        << table(row(cell("r", "table:number-columns-repeated=\"2\"") + cell("") +
                     cell("", "table:number-columns-repeated=\"5\"")) +
                 row(cell("x") + cell("y") + cell("z"), "table:number-rows-repeated=\"2\"") +
                 row("<table:table-cell>" + p("two") + p("lines<text:line-break/>here") +
                     "</table:table-cell><table:covered-table-cell>" + p("hidden") +
                     "</table:covered-table-cell>"))
        << none
        << QByteArray("| r | r | | |\n| --- | --- | --- | --- |\n| x | y | z | |\n"
                      "| x | y | z | |\n| two<br>lines<br>here | | | |\n");
    // The header's "# Top" is escaped so that it does not turn into a heading. The footer goes
    // above the note's text, and the page number is the one stored in the document.
    QTest::newRow("headers first and footers last as paragraphs, before the notes")
        << QByteArray("text") << p("Claim" + note("footnote", "1", p("Why.")))
        << QByteArray("<office:master-styles><style:master-page style:name=\"Standard\">"
                      "<style:header><text:p># Top</text:p><text:p>second</text:p></style:header>"
                      "<style:footer><text:p>Page <text:page-number>1</text:page-number>"
                      "</text:p></style:footer></style:master-page></office:master-styles>")
        << QByteArray("\\# Top\n\nsecond\n\nClaim[^1]\n\nPage 1\n\n[^1]: Why.\n");
    QTest::newRow("a text box after its anchor paragraph")
        << QByteArray("text") << p("anchor " + frame("1cm", p("box")) + "text") + p("next") << none
        << QByteArray("anchor text\n\nbox\n\nnext\n");
    // The widest row has North, two empty cells and 1,200, so the header is filled to four columns
    // while the later rows end at their own last cell. The empty row in the middle stays, as rows
    // follow it; the million after the last text go. A sheet without text still gives its heading.
    QTest::newRow("sheets: a heading over a table, rows ending at their last cell, the header "
                  "as wide as the widest, empty rows at the ends left out")
        << QByteArray("spreadsheet")
        << table(row(cell("Region") + cell("Sales") +
                     "<table:table-cell table:number-columns-repeated=\"16382\"/>") +
                     row(cell("North") + cell("", "table:number-columns-repeated=\"2\"") +
                         cell("1,200", "office:value-type=\"float\" office:value=\"1200\"") +
                         "<table:table-cell table:number-columns-repeated=\"16380\"/>") +
                     row("<table:table-cell table:number-columns-repeated=\"16384\"/>") +
                     row(cell("a|b", "table:number-columns-repeated=\"2\""),
                         "table:number-rows-repeated=\"2\"") +
                     row("<table:table-cell table:number-columns-repeated=\"16384\"/>",
                         "table:number-rows-repeated=\"1048570\""),
                 "Q1 *2024*") +
               table(row("<table:table-cell table:number-columns-repeated=\"3\"/>"), "Empty") +
               table(row(cell("only")), "Q2")
        << none
        << QByteArray("# Q1 \\*2024\\*\n\n| Region | Sales | | |\n| --- | --- | --- | --- |\n"
                      "| North | | | 1,200 |\n| |\n| a\\|b | a\\|b |\n| a\\|b | a\\|b |\n"
                      "\n# Empty\n\n# Q2\n\n| only |\n| --- |\n");
    // The title is known by its presentation class, not by being the topmost shape, and the
    // remaining shapes are sorted by height. The second slide has no title: its first shape stays
    // a paragraph, and the slide's name is not used in its place.
    QTest::newRow("slides: the title a heading over the other shapes, then the notes")
        << QByteArray("presentation")
        << "<draw:page draw:name=\"one\">" + frame("10cm", p("body low")) +
               "<draw:frame presentation:class=\"title\" svg:y=\"1cm\"><draw:text-box>" +
               p("Slide *one*") + "</draw:text-box></draw:frame>" + frame("5cm", p("body high")) +
               "<presentation:notes>" + frame("1cm", p("Say this")) +
               "</presentation:notes></draw:page>" + "<draw:page draw:name=\"two\">" +
               frame("1cm", p("untitled")) + "</draw:page>"
        << none
        << QByteArray("# Slide \\*one\\*\n\nbody high\n\nbody low\n\nSay this\n\nuntitled\n");
    // A heading is a single line, so the title's two paragraphs are joined with a space. The
    // table's second row has one cell and is filled to the two columns of the first.
    QTest::newRow("slides: a title's paragraphs one heading; lists, marks and tables kept")
        << QByteArray("presentation")
        << "<draw:page>" +
               frame("5cm", list("text:style-name=\"D\"", item(p("one")) + item(p("two")))) +
               "<draw:frame presentation:class=\"title\" svg:y=\"1cm\"><draw:text-box>" + p("Two") +
               p("lines") + "</draw:text-box></draw:frame><draw:frame svg:y=\"9cm\">" +
               table(row(cell("a") + cell("b")) + row(cell(span("T1", "c")))) +
               "</draw:frame></draw:page>"
        << kCommonStyles
        << QByteArray("# Two lines\n\n1. one\n2. two\n\n| a | b |\n| --- | --- |\n| **c** | |\n");
}

// Exactly the Markdown each piece of structure gives, from a package and from a flat file;
// the plain text of the same reading is the plain text the text form gives.
void TestOdf::markdown()
{
    QFETCH(QByteArray, kind);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, styles);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString packed = dir.filePath("doc.od");
    const QString flat = dir.filePath("doc.fod");
    // Both files are built from the same arguments, so a difference between them can only come
    // from how the container is read.
    QVERIFY(testdocs::writeOdf(packed, kind, body, styles, kTextStyles));
    QVERIFY(testdocs::writeFile(flat, testdocs::flatOdf(kind, body, styles, kTextStyles)));
    for (const QString &path : {packed, flat}) {
        QString reason;
        QByteArray plain;
        const std::optional<QByteArray> markdown = convert_odf_to_markdown(path, &reason, &plain);
        QVERIFY2(markdown, qPrintable(reason));
        QCOMPARE(*markdown, expected);
        const Read text = readFile(path);
        QVERIFY(text.text);
        // The plain text that comes along with the Markdown must match a separate plain reading
        // byte for byte, so that a caller who needs both can do with one pass.
        QCOMPARE(plain, *text.text);
        // Kept only in part, the plain text is its beginning; the Markdown is whole.
        QByteArray start;
        // Reads again with a limit of 4 on the plain text. A failed reading gives an empty array
        // here, which differs from every expected value, so no separate check is needed.
        QCOMPARE(convert_odf_to_markdown(path, &reason, &start, 4).value_or(QByteArray()),
                 expected);
        QVERIFY(text.text->startsWith(start));
        // The limit says when keeping may stop, not where the text is cut: at least 4 bytes are
        // kept, or all of a shorter text.
        QVERIFY(start.size() >= qMin(4, text.text->size()));
        // Shows that the limit has an effect: a text of 100 bytes must not come back whole, while
        // one under 30 may, as its first piece can already be all of it.
        QVERIFY(start.size() < text.text->size() || text.text->size() < 30);
    }
}

// pandoc reads the Markdown back with the document's headings, list items, cells and note.
void TestOdf::markdownReadsBack()
{
    if (QStandardPaths::findExecutable("pandoc").isEmpty())
        QSKIP("pandoc is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.odt");
    QVERIFY(testdocs::writeOdf(path, "text", structuredBody(), kCommonStyles, kTextStyles));
    QString reason;
    const std::optional<QByteArray> markdown = convert_odf_to_markdown(path, &reason);
    QVERIFY2(markdown, qPrintable(reason));
    QVERIFY(testdocs::writeFile(dir.filePath("doc.md"), *markdown));
    QProcess pandoc;
    // The gfm reader knows the pipe tables and footnotes used here, and the JSON output is the
    // tree that outline() walks.
    pandoc.start("pandoc", {"-f", "gfm", "-t", "json", dir.filePath("doc.md")});
    QVERIFY(pandoc.waitForFinished(60000));
    QCOMPARE(pandoc.exitCode(), 0);
    QStringList lines;
    outline(QJsonDocument::fromJson(pandoc.readAllStandardOutput()).object().value("blocks"),
            lines);
    // The note's line stands between the two headings because its paragraph does, though the
    // Markdown holds its text at the very end. The two cells without words are the covered ones,
    // still in their places.
    QCOMPARE(lines,
             QStringList({"H1 Report", "NOTE The source.", "H2 Details", "LI first", "LI nested",
                          "LI second", "LI one", "LI two", "CELL Wide", "CELL ", "CELL C",
                          "CELL Tall", "CELL b", "CELL c", "CELL ", "CELL e", "CELL f"}));
}

// Runs on a core application without a GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TestOdf)
#include "tst_odf.moc"
