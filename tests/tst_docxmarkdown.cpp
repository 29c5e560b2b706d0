// DOCX as Markdown: headings, lists, tables, notes, marks and links from small packages
// built here, and the same Markdown read back by pandoc as the same structure.
#include "docx/docxkind.h"
#include "docxmarkdown.h"
#include "testdocs.h"

#include <QtTest>

using testdocs::Entries;

namespace {

// The root element is named without its w: prefix, such as "styles", "numbering" or "hdr".
QByteArray part(const QByteArray &root, const QByteArray &inner)
{
    return testdocs::wordPart(root, inner);
}

// The text goes into the XML as given, so a caller must escape it first: a literal <d> is passed
// as &lt;d&gt;. The xml:space attribute keeps leading and trailing blanks, which cases such as
// run(" and ") depend on for the gaps between words.
QByteArray run(const QByteArray &text, const QByteArray &rPr = QByteArray())
{
    return "<w:r>" + (rPr.isEmpty() ? QByteArray() : "<w:rPr>" + rPr + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// The content is ready-made XML, so runs, hyperlinks and note references can be concatenated into
// one paragraph. Paragraph properties come first inside w:p, as the schema orders them.
QByteArray para(const QByteArray &content, const QByteArray &pPr = QByteArray())
{
    return "<w:p>" + (pPr.isEmpty() ? QByteArray() : "<w:pPr>" + pPr + "</w:pPr>") + content +
           "</w:p>";
}

QByteArray styled(const QByteArray &style, const QByteArray &text)
{
    return para(run(text), "<w:pStyle w:val=\"" + style + "\"/>");
}

// numId counts from 1 and picks a definition in the order given to numbering(), while ilvl counts
// from 0. So item(2, 0, ...) is the top level of the second definition.
QByteArray item(int numId, int ilvl, const QByteArray &text)
{
    return para(run(text), "<w:numPr><w:ilvl w:val=\"" + QByteArray::number(ilvl) +
                               "\"/><w:numId w:val=\"" + QByteArray::number(numId) +
                               "\"/></w:numPr>");
}

QByteArray cell(const QByteArray &text, const QByteArray &tcPr = QByteArray())
{
    return "<w:tc>" + (tcPr.isEmpty() ? QByteArray() : "<w:tcPr>" + tcPr + "</w:tcPr>") +
           para(run(text)) + "</w:tc>";
}

QByteArray row(const QByteArray &cells)
{
    return "<w:tr>" + cells + "</w:tr>";
}

// The grid declares three columns whatever the rows hold, so the rows of a case have to add up to
// three through cells, gridSpan, vMerge and gridBefore. In the sample, "Name" plus "Value"
// spanning 2 fills the header row.
QByteArray table(const QByteArray &rows)
{
    return "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>" + rows + "</w:tbl>";
}

// The id is the key of a note in the footnotes part, not the number shown in the Markdown. That
// number comes from the order of references, so id 2 can come out as [^2] or as any other label
// depending on what is referenced before it.
QByteArray footnoteRef(int id)
{
    return "<w:r><w:footnoteReference w:id=\"" + QByteArray::number(id) + "\"/></w:r>";
}

QByteArray endnoteRef(int id)
{
    return "<w:r><w:endnoteReference w:id=\"" + QByteArray::number(id) + "\"/></w:r>";
}

// Kind is the singular element name, "footnote" or "endnote"; the root and the reference mark are
// derived from it by adding 's' and "Ref".
QByteArray notesPart(const QByteArray &kind, const QList<QPair<int, QByteArray>> &notes)
{
    // A separator entry with id -1 stands first, as in packages written by word processors. No
    // expected output holds anything for it, so a converter that took it for a real note would
    // fail the comparisons.
    QByteArray inner = "<w:" + kind + " w:type=\"separator\" w:id=\"-1\">" +
                       para("<w:r><w:separator/></w:r>") + "</w:" + kind + '>';
    // A note opens with its own reference mark and a blank before the text. The expected
    // definitions have one space after the colon, as in "[^1]: A note.", so neither the mark nor
    // the extra blank may reach the output.
    for (const auto &n : notes)
        inner += "<w:" + kind + " w:id=\"" + QByteArray::number(n.first) + "\">" +
                 para("<w:r><w:" + kind + "Ref/></w:r>" + run(' ' + n.second)) + "</w:" + kind +
                 '>';
    return part(kind + 's', inner);
}

// Inner takes whatever follows the name: a basedOn link, paragraph properties or run properties.
// The id and the name are separate arguments because the heading cases need them to differ.
QByteArray styleXml(const QByteArray &type, const QByteArray &id, const QByteArray &name,
                    const QByteArray &inner = QByteArray())
{
    return "<w:style w:type=\"" + type + "\" w:styleId=\"" + id + "\"><w:name w:val=\"" + name +
           "\"/>" + inner + "</w:style>";
}

// Text is the label pattern, where %1 stands for the number of level 0 and %2 for that of level 1.
// A nested decimal level therefore uses "%2." to show its own number, and "%1.%2" to show both.
QByteArray lvl(int ilvl, const QByteArray &format, const QByteArray &text, int start = 1)
{
    return "<w:lvl w:ilvl=\"" + QByteArray::number(ilvl) + "\"><w:start w:val=\"" +
           QByteArray::number(start) + "\"/><w:numFmt w:val=\"" + format +
           "\"/><w:lvlText w:val=\"" + text + "\"/></w:lvl>";
}

// An entry of the list is one complete definition, made by joining the lvl() results of its
// levels.
QByteArray numbering(const QList<QByteArray> &abstracts)
{
    QByteArray inner;
    for (int i = 0; i < abstracts.size(); ++i)
        inner += "<w:abstractNum w:abstractNumId=\"" + QByteArray::number(i) + "\">" +
                 abstracts[i] + "</w:abstractNum>";
    // Definition i is reached through numId i + 1, since numId 0 means "no numbering" in
    // WordprocessingML. This is a second loop because the schema wants the abstractNum elements
    // ahead of the num elements.
    for (int i = 0; i < abstracts.size(); ++i)
        inner += "<w:num w:numId=\"" + QByteArray::number(i + 1) + "\"><w:abstractNumId w:val=\"" +
                 QByteArray::number(i) + "\"/></w:num>";
    return part("numbering", inner);
}

struct Rel
{
    QByteArray id;
    // Only the last segment of the relationship type, such as "hyperlink"; rels() puts the common
    // prefix before it.
    QByteArray type;
    QByteArray target;
    // Set for targets outside the package, such as web addresses. Part targets leave it false and
    // are resolved relative to the part that owns the relationships.
    bool external = false;
};

QByteArray rels(const QList<Rel> &list)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Rel &r : list)
        xml += "<Relationship Id=\"" + r.id +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
               r.type + "\" Target=\"" + r.target + '"' +
               (r.external ? " TargetMode=\"External\"" : "") + "/>";
    return xml + "</Relationships>";
}

// These ids and targets have to agree with the entry names written by parts(). The ids used by the
// cases (rL, rA, rH, rX and so on) must stay clear of these four, because both lists end up in one
// relationships part.
const QList<Rel> kPartRels = {{"rS", "styles", "styles.xml"},
                              {"rN", "numbering", "numbering.xml"},
                              {"rF", "footnotes", "footnotes.xml"},
                              {"rE", "endnotes", "endnotes.xml"}};

// A package of a body and the parts around it; each of the others is left out when empty.
Entries parts(const QByteArray &styles, const QByteArray &numberingPart,
              const QByteArray &footnotes = QByteArray(), const QByteArray &endnotes = QByteArray(),
              const QList<Rel> &more = {})
{
    // The four standard relationships are declared even when the part they name is left out, so
    // cases with empty arguments also cover relationships that lead nowhere.
    Entries e{{"word/_rels/document.xml.rels", rels(kPartRels + more)}};
    // Styles arrive as bare style elements and are wrapped here, whereas numbering and notes
    // arrive as complete parts from numbering(), notesPart() or part().
    if (!styles.isEmpty())
        e << qMakePair(QStringLiteral("word/styles.xml"), part("styles", styles));
    if (!numberingPart.isEmpty())
        e << qMakePair(QStringLiteral("word/numbering.xml"), numberingPart);
    if (!footnotes.isEmpty())
        e << qMakePair(QStringLiteral("word/footnotes.xml"), footnotes);
    if (!endnotes.isEmpty())
        e << qMakePair(QStringLiteral("word/endnotes.xml"), endnotes);
    return e;
}

// outlineLvl counts from 0, so value 0 gives "#" and value 1 gives "##". Heading2 is based on
// Heading1 but states its own level, which has to win over the inherited one.
const QByteArray kHeadingStyles =
    styleXml("paragraph", "Normal", "Normal") +
    styleXml("paragraph", "Heading1", "heading 1", "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr>") +
    styleXml("paragraph", "Heading2", "heading 2",
             "<w:basedOn w:val=\"Heading1\"/>"
             "<w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr>");

// The document every output form is tried on: two heading levels, a nested list, a table
// with a merged cell, a footnote, bold and a link.
QByteArray sampleBody()
{
    // The references in this body must match sampleParts(): footnote 1, list definition 1 with
    // levels 0 and 1, and the relationship rL. A change to the text or structure also has to be
    // carried into kSampleMarkdown and into the lists compared in pandocReadsTheStructure().
    return styled("Heading1", "Report") +
           para(run("Plain ") + run("bold", "<w:b/>") + run(" and ") + run("italic", "<w:i/>") +
                run(" words.") + footnoteRef(1)) +
           styled("Heading2", "Steps") + item(1, 0, "First") + item(1, 1, "Inner") +
           item(1, 0, "Second") +
           table(row(cell("Name") + cell("Value", "<w:gridSpan w:val=\"2\"/>")) +
                 row(cell("a") + cell("1") + cell("2"))) +
           para("<w:hyperlink r:id=\"rL\">" + run("the site") + "</w:hyperlink>" + run("."));
}

Entries sampleParts()
{
    return parts(kHeadingStyles,
                 numbering({lvl(0, "bullet", "\xE2\x80\xA2") + lvl(1, "decimal", "%2.")}),
                 notesPart("footnote", {{1, "A note."}}), QByteArray(),
                 {{"rL", "hyperlink", "https://example.org/a", true}});
}

// The cell that spans two columns becomes its text followed by an empty cell, which keeps three
// columns in the row. The inner item is indented by two spaces, the width of "- ", so that it
// nests under "First". Note definitions close the document.
const QByteArray kSampleMarkdown = "# Report\n"
                                   "\n"
                                   "Plain **bold** and *italic* words.[^1]\n"
                                   "\n"
                                   "## Steps\n"
                                   "\n"
                                   "- First\n"
                                   "  1. Inner\n"
                                   "- Second\n"
                                   "\n"
                                   "| Name | Value | |\n"
                                   "| --- | --- | --- |\n"
                                   "| a | 1 | 2 |\n"
                                   "\n"
                                   "[the site](https://example.org/a).\n"
                                   "\n"
                                   "[^1]: A note.\n";

// Failures come back as a bracketed message instead of Markdown, so a QCOMPARE in the caller
// prints the cause as the actual value. The reason is copied out once a package has been written,
// whether or not the conversion succeeds.
QByteArray markdownOf(const QString &dir, const QByteArray &body, const Entries &extra,
                      QString *reason = nullptr)
{
    const QString path = dir + QStringLiteral("/case.docx");
    if (!testdocs::writeDocx(path, body, extra))
        return "(no package)";
    QString why;
    const std::optional<QByteArray> md = convert_docx_to_markdown(path, &why);
    if (reason)
        *reason = why;
    return md ? *md : "(failed: " + why.toUtf8() + ')';
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them as tests. A slot ending in
// _data is not a test itself: it fills the rows for the slot with the same name without the
// suffix.
class TestDocxMarkdown : public QObject
{
    Q_OBJECT
private slots:
    void markdown_data();
    void markdown();
    void runPropertiesInEveryEncoding_data();
    void runPropertiesInEveryEncoding();
    void pandocReadsTheStructure();
    void pandocMadeDocumentKeepsItsStructure();
    void failsAsThePlainTextDoes();
    void kindWritesMarkdown();
};

void TestDocxMarkdown::markdown_data()
{
    // Column names and types have to match the QFETCH lines in markdown(), which look them up by
    // name at run time.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Entries>("extra");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("two heading levels, nested list, merged cell, footnote, bold, link")
        << sampleBody() << sampleParts() << kSampleMarkdown;

    // Title has no outline level and becomes "#". Sub inherits level 2 from Heading2, and heading3
    // is recognised by its id, as its name is not the English one. On a paragraph, outlineLvl 3
    // gives "####", and 9 means body text and overrides Heading1. Custom has value 7, which would
    // be level 8 and is held at 6, the deepest Markdown heading.
    QTest::newRow("headings: style names, based on, Title, outline levels")
        << styled("Title", "T") + styled("Sub", "Based on heading 2") +
               styled("heading3", "By id") + para(run("Outline 4"), "<w:outlineLvl w:val=\"3\"/>") +
               para(run("Body after all"),
                    "<w:pStyle w:val=\"Heading1\"/><w:outlineLvl w:val=\"9\"/>") +
               styled("Custom", "Outline level of its style") + styled("Normal", "Text")
        << parts(kHeadingStyles + styleXml("paragraph", "Title", "Title") +
                     styleXml("paragraph", "Sub", "Sub", "<w:basedOn w:val=\"Heading2\"/>") +
                     styleXml("paragraph", "heading3", "Überschrift 3") +
                     styleXml("paragraph", "Custom", "Custom",
                              "<w:pPr><w:outlineLvl w:val=\"7\"/></w:pPr>"),
                 QByteArray())
        << QByteArray("# T\n\n## Based on heading 2\n\n### By id\n\n#### Outline 4\n\n"
                      "Body after all\n\n###### Outline level of its style\n\nText\n");

    // Definition 2 starts at 3, so its items are "3." and "4.". Markdown has no marker for "(a)"
    // or "a.1", so those items become bullets with the label kept as text; "a.1" also shows that a
    // label can take in the number of its parent level. A numbered heading keeps "1." as text
    // after the "#".
    QTest::newRow("lists: bullets, real numbers, other labels, numbered heading")
        << item(2, 0, "three") + item(2, 0, "four") + item(1, 0, "dot") + item(1, 1, "deeper") +
               item(3, 0, "letter") + item(3, 1, "outline") + para(run("after")) +
               para(run("Numbered heading"),
                    "<w:pStyle w:val=\"Heading1\"/><w:numPr><w:ilvl w:val=\"0\"/>"
                    "<w:numId w:val=\"4\"/></w:numPr>")
        << parts(kHeadingStyles,
                 numbering({lvl(0, "bullet", "o") + lvl(1, "bullet", "-"),
                            lvl(0, "decimal", "%1.", 3),
                            lvl(0, "lowerLetter", "(%1)") + lvl(1, "decimal", "%1.%2"),
                            lvl(0, "decimal", "%1.")}))
        << QByteArray("3. three\n4. four\n- dot\n  - deeper\n- (a) letter\n  - a.1 outline\n"
                      "\nafter\n\n# 1. Numbered heading\n");

    // Rows keep three cells throughout: the part covered by a span, the continuation of a vertical
    // merge and the two columns skipped by gridBefore all become empty cells. A Markdown row is a
    // single line, so two paragraphs in a cell are joined with <br>, and a pipe in the text is
    // escaped so that it does not start a new cell.
    QTest::newRow("table: spans, vertical merge, grid before, cell paragraphs, pipes")
        << table(row(cell("H|1") + cell("H2") + cell("H3")) +
                 row(cell("a", "<w:vMerge w:val=\"restart\"/>") +
                     cell("b and c", "<w:gridSpan w:val=\"2\"/>")) +
                 row(cell("", "<w:vMerge/>") + "<w:tc>" + para(run("one")) + para(run("two")) +
                     "</w:tc>" + cell("x")) +
                 row("<w:trPr><w:gridBefore w:val=\"2\"/></w:trPr>" + cell("last")))
        << parts(QByteArray(), QByteArray())
        << QByteArray("| H\\|1 | H2 | H3 |\n| --- | --- | --- |\n| a | b and c | |\n"
                      "| | one<br>two | x |\n| | | last |\n");

    // One counter serves both kinds of note, in order of first reference: endnote 5 gets 1,
    // footnote 2 gets 2 and keeps it when referenced again, footnote 3 gets 3. Its custom "*"
    // gives way to the label. Definitions list footnotes before endnotes, hence the order 2, 3, 1.
    // Footnote 9 has no reference, so its text follows the body as a plain paragraph. Asterisks
    // inside a note are escaped.
    QTest::newRow("notes: footnotes and endnotes numbered by reference, custom mark")
        << para(run("One") + endnoteRef(5) + run(" two") + footnoteRef(2) + run(" three") +
                footnoteRef(2)) +
               para(run("Custom") +
                    "<w:r><w:footnoteReference w:customMarkFollows=\"1\" w:id=\"3\"/>"
                    "<w:t>*</w:t></w:r>" +
                    run(" end"))
        << parts(QByteArray(), QByteArray(),
                 notesPart("footnote", {{2, "Foot **two**."}, {3, "Starred."}, {9, "Unused."}}),
                 notesPart("endnote", {{5, "End five."}}))
        << QByteArray("One[^1] two[^2] three[^2]\n\nCustom[^3] end\n\nUnused.\n\n"
                      "[^2]: Foot \\*\\*two\\*\\*.\n\n[^3]: Starred.\n\n[^1]: End five.\n");

    // Bold stays open across the first two runs, with italic nested inside it, giving "**strong
    // *both***". For " off" the direct w:val="0" beats the bold of the character style. Emph gets
    // its italic from Base, which is defined after it, so the lookup cannot depend on the order of
    // styles. Blanks at the edge of a marked stretch move outside, because "* em*" would not be
    // read as emphasis.
    QTest::newRow("marks: direct, character styles, switched off, around spaces")
        << para(run("strong ", "<w:rStyle w:val=\"Strong\"/>") + run("both", "<w:b/><w:i/>") +
                run(" off", "<w:rStyle w:val=\"Strong\"/>"
                            "<w:b w:val=\"0\"/>") +
                run(" em", "<w:rStyle w:val=\"Emph\"/>") + run(" plain"))
        << parts(styleXml("character", "Strong", "Strong", "<w:rPr><w:b/></w:rPr>") +
                     styleXml("character", "Emph", "Emph", "<w:basedOn w:val=\"Base\"/>") +
                     styleXml("character", "Base", "Base", "<w:rPr><w:i/></w:rPr>"),
                 QByteArray())
        << QByteArray("**strong *both*** off *em* plain\n");

    // The blank in the target becomes %20, since a bare blank would end a Markdown link
    // destination. The anchor and the file: target lose the link but keep their text, while
    // mailto: stays a link.
    QTest::newRow("links: URLs only, internal anchors and other schemes stay text")
        << para("<w:hyperlink r:id=\"rA\">" + run("web") + "</w:hyperlink> " +
                "<w:hyperlink w:anchor=\"here\">" + run(" inside") + "</w:hyperlink>" +
                "<w:hyperlink r:id=\"rB\">" + run(" file") + "</w:hyperlink>" +
                "<w:hyperlink r:id=\"rC\">" + run(" mail") + "</w:hyperlink>")
        << parts(QByteArray(), QByteArray(), QByteArray(), QByteArray(),
                 {{"rA", "hyperlink", "https://example.org/x y", true},
                  {"rB", "hyperlink", "file:///etc/passwd", true},
                  {"rC", "hyperlink", "mailto:a@example.org", true}})
        << QByteArray(
               "[web](https://example.org/x%20y) inside file [mail](mailto:a@example.org)\n");

    // The id rX is defined three times with different targets: for the body, the header and the
    // footnotes. A lookup through the relationships of the main document would give the /body
    // address, which the expected text does not contain. The header's text comes out ahead of the
    // body.
    QTest::newRow("links of headers and notes: each part's own relationships")
        << para(run("Body") + footnoteRef(1)) +
               "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH\"/></w:sectPr>"
        << parts(QByteArray(), QByteArray(),
                 part("footnotes",
                      "<w:footnote w:id=\"1\">" +
                          para("<w:hyperlink r:id=\"rX\">" + run("in note") + "</w:hyperlink>") +
                          "</w:footnote>"),
                 QByteArray(),
                 {{"rH", "header", "header1.xml"},
                  {"rX", "hyperlink", "https://example.org/body", true}}) +
               Entries{{"word/header1.xml", part("hdr", para("<w:hyperlink r:id=\"rX\">" +
                                                             run("in header") + "</w:hyperlink>"))},
                       {"word/_rels/header1.xml.rels",
                        rels({{"rX", "hyperlink", "https://example.org/header", true}})},
                       {"word/_rels/footnotes.xml.rels",
                        rels({{"rX", "hyperlink", "https://example.org/note", true}})}}
        << QByteArray("[in header](https://example.org/header)\n\nBody[^1]\n\n"
                      "[^1]: [in note](https://example.org/note)\n");

    // "#" and "1." are escaped because they open a line; the other signs are escaped where they
    // stand. A lone ">" and the round brackets need no backslash once the "<" and "]" before them
    // have one.
    QTest::newRow("text that looks like Markdown stays text")
        << para(run("# not a heading")) + para(run("1. not a list")) +
               para(run("*a* _b_ `c` &lt;d&gt; [e](f)"))
        << parts(QByteArray(), QByteArray())
        << QByteArray("\\# not a heading\n\n1\\. not a list\n\n\\*a\\* \\_b\\_ \\`c\\` \\<d> "
                      "\\[e\\](f)\n");

    // A line break becomes a backslash at the end of the line, and a tab becomes one blank. A
    // field gives its result, 7, and not its instruction, PAGE. Deleted text and placeholder
    // prompts are dropped, while inserted text stays. The text box follows as a paragraph of its
    // own, so "Anchor " and "after" join up around it.
    QTest::newRow("breaks, tabs, fields, deleted text, placeholders, text boxes")
        << para(run("one") + "<w:r><w:br/><w:t>two</w:t><w:tab/><w:t>three</w:t></w:r>") +
               para("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                    "<w:r><w:instrText>PAGE</w:instrText></w:r>"
                    "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
                    run("7") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>" +
                    "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del>" + "<w:ins>" +
                    run(" kept") + "</w:ins>") +
               "<w:sdt><w:sdtPr><w:showingPlcHdr/></w:sdtPr><w:sdtContent>" +
               para(run("Click here")) + "</w:sdtContent></w:sdt>" +
               para(run("Anchor ") + "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>" +
                    para(run("in box")) + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>" +
                    run("after"))
        << parts(QByteArray(), QByteArray())
        << QByteArray("one\\\ntwo three\n\n7 kept\n\nAnchor after\n\nin box\n");
}

// Runs once for each row of markdown_data(), with a fresh directory each time, and compares whole
// outputs byte for byte, blank lines and the final newline included.
void TestDocxMarkdown::markdown()
{
    QFETCH(QByteArray, body);
    QFETCH(Entries, extra);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(markdownOf(dir.path(), body, extra), expected);
}

// The two rows share one body and differ just in the declared encoding, which decides the parser
// that reads the part.
void TestDocxMarkdown::runPropertiesInEveryEncoding_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("UTF-8, read by the scanner") << QByteArray("UTF-8");
    QTest::newRow("ISO-8859-1, read by expat") << QByteArray("ISO-8859-1");
}

// Run properties are read up to bold and italic (in either order, with their complex-script
// twins first or last, as producers write them), the rest of them left unread: what follows
// is read whole whichever parser reads the part. Bold after a size is out of the schema's
// order and not looked for.
void TestDocxMarkdown::runPropertiesInEveryEncoding()
{
    QFETCH(QByteArray, encoding);
    // The bold inside w:rPrChange belongs to the earlier formatting, so " italic" must not come
    // out bold. " twins" and " both" put iCs and bCs ahead of the plain property, so the search
    // cannot stop at a complex-script twin. The closing " end" run and the second paragraph show
    // that reading resumes at the right place after the skipped properties.
    const QByteArray body =
        para(run("bold", "<w:rFonts w:ascii=\"A\"/><w:b/><w:sz w:val=\"20\"/>"
                         "<w:lang xmlns:x=\"urn:x\" w:val=\"en\"/>") +
             run(" italic", "<w:i/><w:color w:val=\"FF0000\"/><w:rPrChange><w:rPr><w:b/>"
                            "</w:rPr></w:rPrChange>") +
             run(" plain", "<w:sz w:val=\"20\"/><w:b/>") + run(" twins", "<w:iCs/><w:i/>") +
             run(" both", "<w:i/><w:bCs/><w:b/><w:lang w:val=\"en\"/>") + run(" end")) +
        para(run("next"));
    // The main part is assembled by hand because its declaration has to carry the encoding of the
    // row. The body is plain ASCII, so the same bytes are valid under both encodings.
    // packageParts() supplies the rest of the package.
    const QByteArray document = "<?xml version=\"1.0\" encoding=\"" + encoding +
                                "\"?><w:document " + testdocs::namespaces() + "><w:body>" + body +
                                "</w:body></w:document>";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("enc.docx");
    QVERIFY(testdocs::writeZip(path, testdocs::packageParts() +
                                         Entries{{"word/document.xml", document}}));
    QString reason;
    const std::optional<QByteArray> md = convert_docx_to_markdown(path, &reason);
    QVERIFY2(md, qPrintable(reason));
    QCOMPARE(*md, QByteArray("**bold** *italic* plain *twins* ***both*** end\n\nnext\n"));
}

namespace {

// Declared ahead because the two overloads call each other: a node descends into its children, and
// an array visits its nodes.
QString inlineText(const QJsonArray &inlines);

// A pandoc node is an object with its type in "t" and its content in "c". Types not handled here
// give an empty string, so a Note adds nothing to the text of the paragraph that refers to it.
QString inlineText(const QJsonValue &node)
{
    const QJsonObject o = node.toObject();
    const QString t = o.value("t").toString();
    if (t == "Str")
        return o.value("c").toString();
    if (t == "Space" || t == "SoftBreak" || t == "LineBreak")
        return " ";
    if (t == "Strong" || t == "Emph")
        return inlineText(o.value("c").toArray());
    // The content of a Link is an array of attributes, inlines and target; index 1 is the visible
    // text.
    if (t == "Link")
        return inlineText(o.value("c").toArray().at(1).toArray());
    return QString();
}

QString inlineText(const QJsonArray &inlines)
{
    QString s;
    for (const QJsonValue &v : inlines)
        s += inlineText(v);
    return s;
}

// Takes just the paragraphs that are direct children. Pandoc uses Plain in tight lists and table
// cells and Para in loose ones. A nested list is passed over here, so the text of an item does not
// include its sub-items, which collect() records separately.
QString blocksText(const QJsonArray &blocks)
{
    QStringList parts;
    for (const QJsonValue &b : blocks) {
        const QJsonObject o = b.toObject();
        if (o.value("t") == "Plain" || o.value("t") == "Para")
            parts << inlineText(o.value("c").toArray());
    }
    return parts.join(' ');
}

// What pandoc makes of Markdown: headings ("level text"), list items by depth ("  text"),
// table cells row by row.
struct Structure
{
    QStringList headings;
    // A flat list in document order, with two blanks per level of depth. Bullets and numbers look
    // the same in it, so a comparison covers text and nesting but not the kind of list.
    QStringList items;
    QList<QStringList> rows;
};

// Appends to the structure it is given, so a caller starts with an empty one. Depth counts the
// lists around the blocks and is 0 at the top. The walk goes down into list items and table rows;
// other containers are passed over.
void collect(const QJsonArray &blocks, int depth, Structure *s)
{
    for (const QJsonValue &b : blocks) {
        const QJsonObject o = b.toObject();
        const QString t = o.value("t").toString();
        const QJsonArray c = o.value("c").toArray();
        if (t == "Header") {
            // A Header holds its level, its attributes and its inlines, in that order, so "##
            // Steps" is recorded as "2 Steps".
            s->headings << QString::number(c.at(0).toInt()) + ' ' + inlineText(c.at(2).toArray());
        } else if (t == "BulletList" || t == "OrderedList") {
            // The items of a BulletList are its content itself; an OrderedList puts its numbering
            // attributes first and the items at index 1.
            const QJsonArray items = (t == "BulletList" ? c : c.at(1).toArray());
            for (const QJsonValue &itemBlocks : items) {
                // The item is recorded before its children are visited, which gives "First", "
                // Inner", "Second" for the sample.
                s->items << QString(depth * 2, ' ') + blocksText(itemBlocks.toArray());
                collect(itemBlocks.toArray(), depth + 1, s);
            }
        } else if (t == "Table") {
            // A row holds its attributes and then its cells. A cell holds attributes, alignment,
            // row span, column span and then its blocks, hence index 4.
            auto addRows = [s](const QJsonArray &rows) {
                for (const QJsonValue &r : rows) {
                    QStringList cells;
                    for (const QJsonValue &cellValue : r.toArray().at(1).toArray())
                        cells << blocksText(cellValue.toArray().at(4).toArray());
                    s->rows << cells;
                }
            };
            // The table head sits at index 3 and has its rows at index 1. The bodies are at index
            // 4, with their ordinary rows at index 3 of each, so the header row always comes first
            // in the result.
            addRows(c.at(3).toArray().at(1).toArray());
            for (const QJsonValue &tableBody : c.at(4).toArray())
                addRows(tableBody.toArray().at(3).toArray());
        }
    }
}

} // namespace

namespace {

// What pandoc reads in GitHub Markdown, as its JSON blocks.
QJsonArray pandocBlocks(const QByteArray &markdown)
{
    // An empty array stands for any failure: pandoc not starting, running over the time limit, or
    // leaving with an error. Callers see it as missing blocks or as a failed comparison.
    QProcess pandoc;
    pandoc.start("pandoc", {"-f", "gfm", "-t", "json"});
    if (!pandoc.waitForStarted())
        return QJsonArray();
    pandoc.write(markdown);
    // Pandoc reads standard input to its end before it writes anything, so without closing the
    // channel the wait below would run into its 60-second limit.
    pandoc.closeWriteChannel();
    if (!pandoc.waitForFinished(60000) || pandoc.exitCode() != 0)
        return QJsonArray();
    return QJsonDocument::fromJson(pandoc.readAllStandardOutput())
        .object()
        .value("blocks")
        .toArray();
}

// Counts nodes at any depth by searching the serialised text, which saves a walk through the tree.
// The search needs the compact form, with no blank after the colon, and the closing quote keeps
// "Str" from matching "Strong".
int count(const QJsonArray &blocks, const char *type)
{
    return QJsonDocument(blocks)
        .toJson(QJsonDocument::Compact)
        .count(QByteArray("\"t\":\"") + type + '"');
}

} // namespace

void TestDocxMarkdown::pandocReadsTheStructure()
{
    if (QStandardPaths::findExecutable("pandoc").isEmpty())
        QSKIP("pandoc is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // If the conversion fails, markdownOf() returns its message, which pandoc reads as an ordinary
    // paragraph. The check for empty blocks then passes and the headings comparison reports the
    // failure.
    const QJsonArray blocks = pandocBlocks(markdownOf(dir.path(), sampleBody(), sampleParts()));
    QVERIFY(!blocks.isEmpty());
    Structure s;
    collect(blocks, 0, &s);
    QCOMPARE(s.headings, QStringList({"1 Report", "2 Steps"}));
    QCOMPARE(s.items, QStringList({"First", "  Inner", "Second"}));
    // The merged header cell is read back as "Value" and an empty cell, which keeps the header as
    // wide as the row below it.
    QCOMPARE(s.rows, QList<QStringList>({{"Name", "Value", ""}, {"a", "1", "2"}}));
    // The note and the link are still there.
    QCOMPARE(count(blocks, "Note"), 1);
    QVERIFY(QJsonDocument(blocks).toJson().contains("https://example.org/a"));
}

// A document pandoc writes from Markdown comes back with the structure pandoc reads in that
// Markdown: its headings, list items and table cells, and as many marks, links and notes.
void TestDocxMarkdown::pandocMadeDocumentKeepsItsStructure()
{
    if (QStandardPaths::findExecutable("pandoc").isEmpty())
        QSKIP("pandoc is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray source = "# Title\n\nSome *emphasis*, **strong** and a "
                              "[link](https://example.com/p).[^n]\n\n## Second\n\n"
                              "1. first\n2. second\n   - nested\n   - more\n3. third\n\n"
                              "| A | B |\n|---|---|\n| 1 | two |\n\n[^n]: The note.\n";
    QVERIFY(testdocs::writeFile(dir.filePath("source.md"), source));
    // Pandoc runs inside the temporary directory, so the relative names source.md and made.docx
    // resolve there.
    QProcess pandoc;
    pandoc.setWorkingDirectory(dir.path());
    pandoc.start("pandoc", {"-f", "gfm", "source.md", "-o", "made.docx"});
    QVERIFY(pandoc.waitForFinished(60000));
    QCOMPARE(pandoc.exitCode(), 0);
    QString reason;
    const std::optional<QByteArray> md =
        convert_docx_to_markdown(dir.filePath("made.docx"), &reason);
    QVERIFY2(md, qPrintable(reason));

    // The expected structure is what the installed pandoc reads in the source, not a fixed list,
    // so differences in how it reads Markdown affect both sides alike.
    const QJsonArray original = pandocBlocks(source);
    const QJsonArray again = pandocBlocks(*md);
    // Guards against two empty results comparing equal. The second set needs no check of its own,
    // because the headings of the source would then be missing from it.
    QVERIFY(!original.isEmpty());
    Structure expected;
    collect(original, 0, &expected);
    Structure s;
    collect(again, 0, &s);
    QCOMPARE(s.headings, expected.headings);
    QCOMPARE(s.items, expected.items);
    QCOMPARE(s.rows, expected.rows);
    // Numbers of nodes are compared, not their places: the source has one each of emphasis, strong
    // text, link and note.
    for (const char *type : {"Emph", "Strong", "Link", "Note"})
        QCOMPARE(count(again, type), count(original, type));
}

// Covers three points of failure in turn: a file that is not a zip archive, a package without a
// main part, and a main part that is not well-formed.
void TestDocxMarkdown::failsAsThePlainTextDoes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString notZip = dir.filePath("not.docx");
    QVERIFY(testdocs::writeFile(notZip, "plain bytes"));
    QString reason;
    QVERIFY(!convert_docx_to_markdown(notZip, &reason));
    QVERIFY(!reason.isEmpty());

    const QString noMain = dir.filePath("nomain.docx");
    QVERIFY(testdocs::writeZip(noMain, testdocs::packageParts()));
    QVERIFY(!convert_docx_to_markdown(noMain, &reason));
    // The reason still holds the message of the first failure when the second call starts, so
    // comparing the exact text also shows that it was replaced.
    QCOMPARE(reason, QString("the main part word/document.xml is missing"));

    // Malformed XML in the body fails the document, as in plain text.
    markdownOf(dir.path(), "<w:p><w:r><w:t>open</w:r></w:p>", {}, &reason);
    QVERIFY(!reason.isEmpty());
}

void TestDocxMarkdown::kindWritesMarkdown()
{
    // writesForms is a bit mask in which the value of an OutputForm is the number of its bit.
    QVERIFY(docxKind().writesForms & (1u << unsigned(OutputForm::Markdown)));
    QVERIFY(!(docxKind().writesForms & (1u << unsigned(OutputForm::Json))));
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc output
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestDocxMarkdown)
#include "tst_docxmarkdown.moc"
