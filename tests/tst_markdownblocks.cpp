// The Markdown builder every structured reader writes through: what each piece of
// structure gives, and that text never reads as markup.
#include "markdownblocks.h"

#include <QtTest>

#include <functional>

namespace {

using Script = std::function<void(MarkdownBlocks &)>;

// One row of the table: a script that drives a fresh builder, and the exact bytes it must have
// written once finish() has run.
struct Case
{
    const char *name;
    Script script;
    QByteArray markdown;
};

// Built on the first call and returned by reference, so an index handed out by structure_data()
// still names the same case in structure().
const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"headings and paragraphs",
         [](MarkdownBlocks &m) {
             m.heading(1);
             m.text("Top");
             m.paragraph();
             m.text("Intro ");
             // Level 9 is held to Markdown's deepest, six hashes. The trailing # of the text is
             // escaped, or it would read as the heading's closing hashes.
             m.heading(9);
             m.text("Deep #");
             // After "## " nothing starts a block: a section number needs no escape.
             m.heading(2);
             m.text("2.1 - *Scope*");
         },
         "# Top\n\nIntro\n\n###### Deep \\#\n\n## 2.1 - \\*Scope\\*\n"},
        {"text that looks like markup stays text",
         [](MarkdownBlocks &m) {
             m.paragraph();
             m.text("# not a heading");
             m.paragraph();
             m.text("1. not a list, *nor* [a link](x) | y");
             m.paragraph();
             // A newline inside text becomes a hard break, a backslash before the newline. What
             // follows is at a line start again, so "-" and "2)" need escapes there too.
             m.text("line\n- not an item\n2) nor this");
         },
         "\\# not a heading\n\n1\\. not a list, \\*nor\\* \\[a link\\](x) \\| y\n\n"
         "line\\\n\\- not an item\\\n2\\) nor this\n"},
        {"nested lists with their labels",
         [](MarkdownBlocks &m) {
             m.bulletItem(0);
             m.text("one");
             // A list that starts at 3 can't interrupt a paragraph in Markdown, so a blank line
             // has to come before it. The indent is the width of the parent's marker: 2 columns
             // under "- ", then 3 more under "4. ".
             m.numberedItem(1, 3);
             m.text("three");
             m.numberedItem(1, 4);
             m.text("four");
             m.labelledItem(2, "(b)");
             m.text("bee");
             // Level 5 under an item at level 2 goes just one step deeper, to 7 columns. The label
             // is written as text inside a bullet, so "1)" is escaped.
             m.labelledItem(5, "1)");
             m.text("deeper than its parent");
             m.bulletItem(0);
             m.text("two");
             m.itemParagraph(0);
             m.text("more of two");
             m.paragraph();
             m.text("after");
         },
         "- one\n\n  3. three\n  4. four\n     - (b) bee\n       - 1\\) deeper than its parent\n"
         "- two\n\n  more of two\n\nafter\n"},
        {"a list of numbers goes on after an item nested in it",
         [](MarkdownBlocks &m) {
             m.numberedItem(0, 1);
             m.text("one");
             m.bulletItem(1);
             m.text("nested");
             // The nested bullet doesn't end the outer list, so 2 follows with no blank line. The
             // bullet at level 0 does end it, and the 5 below then starts a new list after a blank
             // line.
             m.numberedItem(0, 2);
             m.text("two");
             m.bulletItem(0);
             m.text("bullets");
             m.numberedItem(0, 5);
             m.text("a new list at five");
         },
         "1. one\n   - nested\n2. two\n- bullets\n\n5. a new list at five\n"},
        {"marks hug their text and nest",
         [](MarkdownBlocks &m) {
             m.paragraph();
             m.text("A ");
             m.setMarks(true, false);
             // Spaces at the edges move outside the marks, since "** bold" would not open strong
             // text.
             m.text(" bold ");
             m.setMarks(true, true);
             m.text("both");
             // Bold ends while italic goes on. Marks must nest, so both close after "both" and
             // italic opens again for "it".
             m.setMarks(false, true);
             m.text(" it");
             m.setMarks(false, false);
             m.text(" plain");
             m.setMarks(true, false);
             // Bold over spaces alone writes the spaces and no marks.
             m.text("   ");
             m.setMarks(false, false);
             m.text("end");
         },
         "A  **bold *both*** *it* plain   end\n"},
        {"links to URLs only",
         [](MarkdownBlocks &m) {
             m.paragraph();
             m.text("See ");
             // The space and parentheses are percent-encoded, as a bare space would end the link's
             // destination.
             m.startLink("https://example.com/a b(c)");
             m.text(" the site ");
             m.endLink();
             m.text("and ");
             // A target inside the document gives no link, just its text.
             m.startLink("#anchor");
             m.text("here");
             m.endLink();
         },
         "See  [the site](https://example.com/a%20b%28c%29) and here\n"},
        {"table with merged cells",
         [](MarkdownBlocks &m) {
             m.paragraph();
             m.text("before");
             m.startTable();
             m.startRow();
             m.startCell();
             m.text("A");
             m.startCell();
             m.text("B|C");
             m.startRow();
             // The cell spans two columns: the second is written as an empty cell, to keep the row
             // at full width.
             m.startCell(2);
             m.text("wide");
             m.startRow();
             // The cell spans two rows, so the next row begins with an empty cell and "3" lands in
             // the second column.
             m.startCell(1, 2);
             m.text("tall");
             m.startCell();
             // Paragraphs in a cell are parted by <br>, as a table row must stay on one line. The
             // break before "1" and the one after "2" write nothing.
             m.paragraph();
             m.text("1");
             m.paragraph();
             m.text("2");
             m.lineBreak();
             m.startRow();
             m.startCell();
             m.text("3");
             m.endTable();
             m.text("after");
         },
         "before\n\n| A | B\\|C |\n| --- | --- |\n| wide | |\n| tall | 1<br>2 |\n| | 3 "
         "|\n\nafter\n"},
        {"a table inside a cell is the cell's text",
         [](MarkdownBlocks &m) {
             m.startTable();
             m.startRow();
             m.startCell();
             m.text("x");
             // Markdown tables can't nest, so the inner cells join the outer cell's text, parted
             // by spaces.
             m.startTable();
             m.startRow();
             m.startCell();
             m.text("in1");
             m.startCell();
             m.text("in2");
             m.endTable();
             m.endTable();
         },
         "| x in1 in2 |\n| --- |\n"},
        {"marks and a link open at a table's end close in its last cell",
         [](MarkdownBlocks &m) {
             m.startTable();
             m.startRow();
             m.startCell();
             m.text("a ");
             m.setMarks(true, false);
             m.text("strong");
             m.startCell();
             m.setMarks(false, true);
             m.text("slanted ");
             // Emphasis closes before the link and opens again inside its label. With no
             // endLink(), endTable() has to close both before the cell's end.
             m.startLink("https://example.com");
             m.text("site");
             m.endTable();
             m.setMarks(false, false);
             m.text("after");
         },
         "| a **strong** | *slanted* [*site*](https://example.com) |\n| --- | --- |\n\nafter\n"},
        {"notes, in a paragraph and in a cell, defined at the end",
         [](MarkdownBlocks &m) {
             m.paragraph();
             m.setMarks(true, false);
             m.text("Said");
             m.noteReference("1");
             // The note's body is kept aside until the end and doesn't take the bold around it,
             // which carries on at " on" and into the table cell.
             m.startNote("1");
             m.paragraph();
             m.text("Source.");
             m.paragraph();
             m.text("More.");
             m.endNote();
             m.text(" on");
             m.startTable();
             m.startRow();
             m.startCell();
             m.text("cell");
             m.noteReference("n2");
             m.startNote("n2");
             m.text("In a cell.");
             m.endNote();
             m.endTable();
         },
         "**Said[^1] on**\n\n| **cell[^n2]** |\n| --- |\n\n[^1]: Source.\n\n    More.\n\n"
         "[^n2]: In a cell.\n"},
        {"empty blocks and tables write nothing",
         [](MarkdownBlocks &m) {
             m.paragraph();
             m.text("  ");
             m.heading(2);
             m.startTable();
             m.startRow();
             m.startCell();
             m.endTable();
             // An item that gets no text leaves no marker behind.
             m.bulletItem(0);
             m.paragraph();
             m.text("only");
             m.lineBreak();
         },
         "only\n"},
    };
    return all;
}

} // namespace

// Qt Test runs structure_data() first, by its name, then structure() once for each row it added.
class TestMarkdownBlocks : public QObject
{
    Q_OBJECT

private slots:
    void structure_data();
    void structure();
    void notePrefixKeepsDocumentsApart();
};

void TestMarkdownBlocks::structure_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].name) << int(i);
}

void TestMarkdownBlocks::structure()
{
    QFETCH(int, index);
    const Case &c = cases()[size_t(index)];
    QByteArray out;
    // The sink appends to out by reference, so out is declared first and outlives the builder.
    MarkdownBlocks m([&out](const char *data, int size) { out.append(data, size); });
    c.script(m);
    // Must come before the checks: note definitions are written at the end, and failed() then
    // covers those writes too.
    m.finish();
    QVERIFY(!m.failed());
    QCOMPARE(out, c.markdown);
}

// The prefix goes before the id in both the reference and the definition, so "1" becomes "ch2-1"
// and can't clash with another document's note 1 in the same output.
void TestMarkdownBlocks::notePrefixKeepsDocumentsApart()
{
    QByteArray out;
    MarkdownBlocks m([&out](const char *data, int size) { out.append(data, size); }, "ch2-");
    m.text("x");
    m.noteReference("1");
    m.startNote("1");
    m.text("n");
    m.endNote();
    m.finish();
    QCOMPARE(out, QByteArray("x[^ch2-1]\n\n[^ch2-1]: n\n"));
}

QTEST_GUILESS_MAIN(TestMarkdownBlocks)
#include "tst_markdownblocks.moc"
