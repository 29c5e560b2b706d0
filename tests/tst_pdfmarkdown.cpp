// Headings in a PDF's Markdown: named by a tagged document's structure tree, or told by
// their size in any other; the text around them stays paragraphs as before.
#include "documentkinds.h"
#include "pdfkind.h"
#include "pdfmarkdown.h"
#include "pdftotext.h"
#include "testdocs.h"

#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using Layouts = QList<QPair<QString, PdfPageLayout>>;
// The alias keeps the comma of the pair's template arguments out of the macro, which takes a
// single argument. Declaring the type lets a list of pages be a column of the data tables and be
// fetched by name.
Q_DECLARE_METATYPE(Layouts)

namespace {

// A page laid out in lines of the given sizes.
QPair<QString, PdfPageLayout> sized(const QStringList &lines, const std::vector<float> &sizes)
{
    // Sizes run parallel to the lines: one entry for each, with 0 for a blank line. An empty
    // vector stands for a page whose sizes are not known, and the loop below then leaves the
    // baselines empty as well.
    PdfPageLayout layout;
    layout.lineSizes = sizes;
    // Lines one under the other, as close as a paragraph sets them.
    float baseline = 0;
    // Each baseline lies 1.2 times the line's size below the one before, a blank line counting as
    // 11. Sizes 24, 0 and 16 give 28.8, 42 and 61.2.
    for (float size : sizes)
        layout.lineBaselines.push_back(baseline += 1.2f * (size > 0 ? size : 11));
    // Each line ends in a line feed, the last one too, so a final "" in the list gives the page a
    // blank line at its end.
    return {lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), layout};
}

// Builds a page whose headings are given as pairs of text and level. The lines all get size 11, so
// that no heading in these cases can come from its size.
QPair<QString, PdfPageLayout> tagged(const QStringList &lines,
                                     const std::vector<std::pair<QString, int>> &headings)
{
    PdfPageLayout layout;
    layout.tagged = true;
    layout.headings = headings;
    layout.lineSizes.assign(size_t(lines.size()), 11.0f);
    return {lines.join(QLatin1Char('\n')) + QLatin1Char('\n'), layout};
}

QByteArray markdownOf(const Layouts &pages)
{
    // The sink appends to a local array, so that a case can compare the whole output at once. Page
    // numbers start at 1, as in the page comments expected by the rows.
    QByteArray out;
    PdfMarkdown markdown([&out](const char *utf8, int size) { out.append(utf8, size); });
    for (int i = 0; i < pages.size(); ++i)
        markdown.addPage(i + 1, pages[i].first, pages[i].second);
    // Must come before the return: untagged pages can be ranked only once the sizes of all pages
    // are known, so their text may still be waiting here.
    markdown.finish();
    return out;
}

// Goes unescaped into PDF string literals and into the expected Markdown. It must therefore stay
// plain ASCII without brackets, backslashes or characters that Markdown would escape.
const QString bodyLine = QStringLiteral("the committee met on Tuesday to discuss the budget");

// The result of one read: the text passed to the sink, the reason given by the reader, and whether
// a summary came back.
struct Read
{
    QByteArray text;
    QString reason;
    bool ok = false;
};

Read readPdf(const QString &path, OutputForm form)
{
    Read r;
    ReadRequest request;
    request.path = path;
    request.form = form;
    const auto summary = pdfKind().read(
        request, [&r](const char *utf8, int size) { r.text.append(utf8, size); }, &r.reason);
    // Released here, on success and failure alike, because the callers' checks leave the test
    // function at once when they fail.
    pdfKind().release();
    r.ok = summary.has_value();
    return r;
}

// The Markdown's heading lines, in order.
QList<QByteArray> headingLines(const QByteArray &markdown)
{
    QList<QByteArray> found;
    for (const QByteArray &line : markdown.split('\n')) {
        // Goes by the first character only, so a body line that began with a number sign would be
        // counted too. The documents read here have no such line.
        if (line.startsWith('#'))
            found << line;
    }
    return found;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once for each row.
class TestPdfMarkdown : public QObject
{
    Q_OBJECT

private slots:
    void headingsBySize_data();
    void headingsBySize();
    void taggedHeadings_data();
    void taggedHeadings();
    void taggedPagesAreNotHeld();
    void structureTreeBuiltInCode();
    void structureTreeWithoutHeadings();
    void untaggedPdfBySize();
    void taggedPdfFromLibreOffice();
};

void TestPdfMarkdown::headingsBySize_data()
{
    // The column names must match the variable names in the QFETCH calls, which look the values up
    // by name and type.
    QTest::addColumn<Layouts>("pages");
    QTest::addColumn<QByteArray>("markdown");

    // Two sizes stand above the body's 11: 24 becomes level 1 and 16 level 2. The blank lines
    // already on the page merge with those put around headings, so one blank line is left.
    QTest::newRow("a title and a section over body text")
        << Layouts{sized({"Report", "", "Findings", bodyLine, bodyLine, ""},
                         {24, 0, 16, 11, 11, 0})}
        << QByteArray("<!-- page 1 -->\n\n# Report\n\n## Findings\n\n" + bodyLine.toUtf8() + "\n" +
                      bodyLine.toUtf8() + "\n\n");
    // "Section" comes first but is level 2, because the 24 of page 2 outranks its 16. Writing page
    // 1 before page 2 was seen would make it level 1.
    QTest::newRow("levels rank the sizes of all pages, largest first")
        << Layouts{sized({"Section", bodyLine, ""}, {16, 11, 0}),
                   sized({"Title", bodyLine, ""}, {24, 11, 0})}
        << QByteArray("<!-- page 1 -->\n\n## Section\n\n" + bodyLine.toUtf8() +
                      "\n\n<!-- page 2 -->\n\n# Title\n\n" + bodyLine.toUtf8() + "\n\n");
    // The baselines are 28.8 and 57.6, the close spacing of a single paragraph, so the two lines
    // of equal size are joined with a space.
    QTest::newRow("a title over two lines is one heading")
        << Layouts{sized({"Annual", "Report", bodyLine, bodyLine, ""}, {24, 24, 11, 11, 0})}
        << QByteArray("<!-- page 1 -->\n\n# Annual Report\n\n" + bodyLine.toUtf8() + "\n" +
                      bodyLine.toUtf8() + "\n\n");
    // Replaces the computed baselines: "Scope" at 20 and "Terms" at 50 lie 30 apart, where lines
    // of size 16 set closely would be 19.2 apart. The wider gap alone keeps the two from being
    // joined as in the row above.
    QTest::newRow("two headings of one size, each a paragraph, stay two") << [] {
        auto page = sized({"Scope", "Terms", bodyLine, ""}, {16, 16, 11, 0});
        page.second.lineBaselines = {20, 50, 70, 0};
        return Layouts{page};
    }() << QByteArray("<!-- page 1 -->\n\n# Scope\n\n# Terms\n\n" + bodyLine.toUtf8() + "\n\n");
    // At 16 over 11 the line is large enough for a heading, but its thirteen words make it running
    // text. It stays in one paragraph with the lines after it.
    QTest::newRow("a passage set large is no heading")
        << Layouts{sized({"one two three four five six seven eight nine ten eleven twelve "
                          "thirteen",
                          bodyLine, bodyLine},
                         {16, 11, 11})}
        << QByteArray("<!-- page 1 -->\n\none two three four five six seven eight nine ten "
                      "eleven twelve thirteen\n" +
                      bodyLine.toUtf8() + "\n" + bodyLine.toUtf8() + "\n\n");
    // Same sizes as a real heading; the comma at the end shows that the sentence goes on in the
    // next line.
    QTest::newRow("a line broken off mid-sentence is no heading")
        << Layouts{sized({"Whereas,", bodyLine, bodyLine}, {16, 11, 11})}
        << QByteArray("<!-- page 1 -->\n\nWhereas,\n" + bodyLine.toUtf8() + "\n" +
                      bodyLine.toUtf8() + "\n\n");
    // 12.5 is about 1.14 times the body's 11 and must not count, while 16, about 1.45 times, does
    // in other rows. The limit has to stay between the two.
    QTest::newRow("a little larger is still body text")
        << Layouts{sized({"Note", bodyLine, bodyLine}, {12.5, 11, 11})}
        << QByteArray("<!-- page 1 -->\n\nNote\n" + bodyLine.toUtf8() + "\n" + bodyLine.toUtf8() +
                      "\n\n");
    // With no sizes and no baselines, the page must be written without looking either up by line
    // number.
    QTest::newRow("a page without sizes (recognised) is paragraphs")
        << Layouts{sized({"Title", bodyLine}, {})}
        << QByteArray("<!-- page 1 -->\n\nTitle\n" + bodyLine.toUtf8() + "\n\n");
    // The first number sign is the heading's mark, the second belongs to the text. The asterisks
    // are escaped, or they would turn "Scope" into emphasis.
    QTest::newRow("a heading that reads as markup stays text")
        << Layouts{sized({"# 1. *Scope*", bodyLine, ""}, {16, 11, 0})}
        << QByteArray("<!-- page 1 -->\n\n# # 1. \\*Scope\\*\n\n" + bodyLine.toUtf8() + "\n\n");
    // Seven sizes lie above the body's. 20 ranks sixth and 18 seventh, but Markdown has only six
    // levels, so "F" and "G" share the last one.
    QTest::newRow("below the sixth size, all are level 6")
        << Layouts{sized({"A", "B", "C", "D", "E", "F", "G", bodyLine, bodyLine},
                         {30, 28, 26, 24, 22, 20, 18, 11, 11})}
        << QByteArray("<!-- page 1 -->\n\n# A\n\n## B\n\n### C\n\n#### D\n\n##### E\n\n"
                      "###### F\n\n###### G\n\n" +
                      bodyLine.toUtf8() + "\n" + bodyLine.toUtf8() + "\n\n");
}

void TestPdfMarkdown::headingsBySize()
{
    QFETCH(Layouts, pages);
    QFETCH(QByteArray, markdown);
    QCOMPARE(markdownOf(pages), markdown);
}

void TestPdfMarkdown::taggedHeadings_data()
{
    QTest::addColumn<Layouts>("pages");
    QTest::addColumn<QByteArray>("markdown");

    // Levels 2 and 3 are kept as they are and not moved up to start at 1, though no level 1
    // exists.
    QTest::newRow("levels as tagged, whatever the sizes")
        << Layouts{tagged({"Report", "Findings", bodyLine, ""}, {{"Report", 2}, {"Findings", 3}})}
        << QByteArray("<!-- page 1 -->\n\n## Report\n\n### Findings\n\n" + bodyLine.toUtf8() +
                      "\n\n");
    // The tag's text lacks a space that the page has, and the page has a double one, so the
    // comparison has to ignore white space. The heading is written from the page's lines, with the
    // double space reduced to one.
    QTest::newRow("white space differs, lines are joined")
        << Layouts{tagged({bodyLine, "The Annual", "Report  of 2025", bodyLine},
                          {{"TheAnnual Report of 2025", 1}})}
        << QByteArray("<!-- page 1 -->\n\n" + bodyLine.toUtf8() +
                      "\n\n# The Annual Report of 2025\n\n" + bodyLine.toUtf8() + "\n\n");
    // Runs of blank lines shrink to one, and the two body lines next to each other remain a single
    // paragraph.
    QTest::newRow("blank lines around headings, as pages have them")
        << Layouts{tagged({"Report", "", bodyLine, bodyLine, "", "Scope", "", bodyLine, "", ""},
                          {{"Report", 1}, {"Scope", 2}})}
        << QByteArray("<!-- page 1 -->\n\n# Report\n\n" + bodyLine.toUtf8() + "\n" +
                      bodyLine.toUtf8() + "\n\n## Scope\n\n" + bodyLine.toUtf8() + "\n\n");
    // Each entry is used up by the line it matches. Searching from the start of the list for every
    // line would give both lines level 1.
    QTest::newRow("each heading once, in reading order")
        << Layouts{tagged({"Scope", "Scope", bodyLine}, {{"Scope", 1}, {"Scope", 2}})}
        << QByteArray("<!-- page 1 -->\n\n# Scope\n\n## Scope\n\n" + bodyLine.toUtf8() + "\n\n");
    // Neither entry may write anything or hold up the rest. The empty one matters most, since an
    // empty text could be taken to match anywhere.
    QTest::newRow("a heading no line shows is left out")
        << Layouts{tagged({"Report", bodyLine}, {{"Missing", 1}, {"", 1}})}
        << QByteArray("<!-- page 1 -->\n\nReport\n" + bodyLine.toUtf8() + "\n\n");
    // A heading has to account for whole lines; matching a prefix would turn this sentence into a
    // heading.
    QTest::newRow("a line that only starts with the heading is body text")
        << Layouts{tagged({"Scope of the work", bodyLine}, {{"Scope", 1}})}
        << QByteArray("<!-- page 1 -->\n\nScope of the work\n" + bodyLine.toUtf8() + "\n\n");
}

void TestPdfMarkdown::taggedHeadings()
{
    QFETCH(Layouts, pages);
    QFETCH(QByteArray, markdown);
    QCOMPARE(markdownOf(pages), markdown);
}

// A tagged document's pages need nothing of the others: they are written as they come.
void TestPdfMarkdown::taggedPagesAreNotHeld()
{
    QByteArray out;
    PdfMarkdown markdown([&out](const char *utf8, int size) { out.append(utf8, size); });
    const auto page = tagged({"Report"}, {{"Report", 1}});
    markdown.addPage(1, page.first, page.second);
    // The comparison before finish() is the point of the test: the page is already complete. The
    // second one shows that finish() adds nothing and repeats nothing.
    QCOMPARE(out, QByteArray("<!-- page 1 -->\n\n# Report\n\n"));
    markdown.finish();
    QCOMPARE(out, QByteArray("<!-- page 1 -->\n\n# Report\n\n"));
}

// The tree's own ways: a role map, an H whose level is its sections', content an element
// owns through a marked-content reference, a parent chain that loops, text outside it,
// a parent tree of two leaves.
void TestPdfMarkdown::structureTreeBuiltInCode()
{
    // The MCID numbers tie each piece of text to its structure element. Only the title is larger
    // than 11, so "Scope" and "Terms" can become headings through their tags alone. The last line
    // is in no marked content at all.
    const QByteArray content =
        "/Title <</MCID 0>> BDC BT /F1 20 Tf 72 700 Td (Report Title) Tj ET EMC\n"
        "/Head <</MCID 1>> BDC BT /F1 11 Tf 72 660 Td (Scope) Tj ET EMC\n"
        "/P <</MCID 2>> BDC BT /F1 11 Tf 72 640 Td (Body text of the report.) Tj ET EMC\n"
        "/Span <</MCID 3>> BDC BT /F1 11 Tf 72 600 Td (Terms) Tj ET EMC\n"
        "BT /F1 11 Tf 72 580 Td (More body text, untagged.) Tj ET\n";
    // Objects are numbered from 1 in list order, so adding or moving one shifts every reference.
    // The page's key 0 is in the second leaf of the parent tree, whose array is indexed by MCID: 0
    // to 3 lead to objects 8, 11, 12 and 13. Object 12 names itself as its parent, so a climb to
    // the root must notice the loop.
    const QByteArray pdf = testdocs::pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 "
        "R >> >> /Contents 4 0 R /StructParents 0 >>",
        testdocs::pdfStream("", content),
        "<< /Type /StructTreeRoot /K [7 0 R] /RoleMap << /Title /H1 /Head /H >> /ParentTree "
        "<< /Kids [<< /Limits [5 9] /Nums [5 [12 0 R]] >> << /Limits [0 1] /Nums [0 [8 0 R "
        "11 0 R 12 0 R 13 0 R]] >>] >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /StructElem /S /Document /P 5 0 R /Pg 3 0 R /K [8 0 R 9 0 R] >>",
        "<< /Type /StructElem /S /Title /P 7 0 R /K 0 >>",
        "<< /Type /StructElem /S /Sect /P 7 0 R /K [10 0 R] >>",
        "<< /Type /StructElem /S /Sect /P 9 0 R /K [11 0 R 12 0 R 13 0 R] >>",
        "<< /Type /StructElem /S /Head /P 10 0 R /K 1 >>",
        "<< /Type /StructElem /S /P /P 12 0 R /K 2 >>",
        "<< /Type /StructElem /S /H3 /P 10 0 R /K << /Type /MCR /Pg 3 0 R /MCID 3 >> >>",
    });
    QTemporaryDir dir;
    const QString path = dir.filePath("tagged.pdf");
    QVERIFY(testdocs::writeFile(path, pdf));
    const Read md = readPdf(path, OutputForm::Markdown);
    QVERIFY2(md.ok, qPrintable(md.reason));
    // "Title" maps to H1, giving level 1. "Head" maps to a plain H inside two nested sections,
    // objects 9 and 10, giving level 2. "Terms" has its level 3 from H3. The untagged line is kept
    // as a paragraph of its own.
    QCOMPARE(md.text, QByteArray("<!-- page 1 -->\n\n# Report Title\n\n## Scope\n\nBody text of "
                                 "the report.\n\n### Terms\n\nMore body text, untagged.\n\n"));
}

// A document tagged only by paragraph (its tree loops back on itself, too) gets its
// headings by size, as an untagged one.
void TestPdfMarkdown::structureTreeWithoutHeadings()
{
    QByteArray content = "/Title <</MCID 0>> BDC BT /F1 20 Tf 72 700 Td (Report Title) Tj ET EMC\n";
    // The lines sit at heights 664, 648, 632 and 616, close enough to form one paragraph, and
    // carry MCIDs 1 to 4.
    for (int i = 1; i <= 4; ++i)
        content += "/P <</MCID " + QByteArray::number(i) + ">> BDC BT /F1 11 Tf 72 " +
                   QByteArray::number(680 - 16 * i) + " Td (" + bodyLine.toUtf8() + ") Tj ET EMC\n";
    // The role map turns "Title" into P, so the tree names no heading. Object 7 lists itself among
    // its children and object 9 lists object 7, so a walk down the tree ends only if it remembers
    // where it has been.
    const QByteArray pdf = testdocs::pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 "
        "R >> >> /Contents 4 0 R /StructParents 0 >>",
        testdocs::pdfStream("", content),
        "<< /Type /StructTreeRoot /K 7 0 R /RoleMap << /Title /P >> /ParentTree << /Nums [0 "
        "[8 0 R 9 0 R 9 0 R 9 0 R 9 0 R]] >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /StructElem /S /Document /P 5 0 R /K [8 0 R 9 0 R 7 0 R] >>",
        "<< /Type /StructElem /S /Title /P 7 0 R /Pg 3 0 R /K 0 >>",
        "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K [1 2 << /Type /MCR /MCID 3 >> 4 "
        "7 0 R] >>",
    });
    QTemporaryDir dir;
    const QString path = dir.filePath("paragraphs.pdf");
    QVERIFY(testdocs::writeFile(path, pdf));
    const Read md = readPdf(path, OutputForm::Markdown);
    QVERIFY2(md.ok, qPrintable(md.reason));
    QVERIFY2(md.text.startsWith("<!-- page 1 -->\n\n# Report Title\n\n" + bodyLine.toUtf8()),
             md.text.constData());
    // The title is a heading by its size, 20 over 11, and this check makes sure that no body line
    // became one as well.
    QCOMPARE(headingLines(md.text), QList<QByteArray>({"# Report Title"}));
}

void TestPdfMarkdown::untaggedPdfBySize()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sized.pdf");
    QVERIFY(testdocs::drawPdf(path, 11, [](QPdfWriter &writer, QPainter &painter) {
        QFont font = painter.font();
        // Sets the font before each piece of text, since the painter keeps the last one set.
        // Unlike in the hand-written page contents above, y grows downwards here.
        const auto draw = [&](int size, int y, const QString &text) {
            font.setPointSize(size);
            painter.setFont(font);
            painter.drawText(72, y, text);
        };
        draw(24, 100, QStringLiteral("Annual Report"));
        draw(16, 160, QStringLiteral("Budget and Plans"));
        for (int i = 0; i < 6; ++i)
            draw(11, 200 + 16 * i, bodyLine);
        writer.newPage();
        // The largest size on this page, yet expected at level 2, because the 24 on the first page
        // takes level 1 for the whole document.
        draw(16, 100, QStringLiteral("Schools"));
        for (int i = 0; i < 6; ++i)
            draw(11, 140 + 16 * i, bodyLine);
    }));
    const Read md = readPdf(path, OutputForm::Markdown);
    QVERIFY2(md.ok, qPrintable(md.reason));
    QVERIFY2(md.text.startsWith("<!-- page 1 -->\n\n# Annual Report\n\n## Budget and Plans\n\n" +
                                bodyLine.toUtf8() + "\n"),
             md.text.constData());
    QVERIFY2(md.text.contains("<!-- page 2 -->\n\n## Schools\n\n" + bodyLine.toUtf8() + "\n"),
             md.text.constData());
    QCOMPARE(md.text.count("<!-- page "), 2);
    QCOMPARE(headingLines(md.text),
             QList<QByteArray>({"# Annual Report", "## Budget and Plans", "## Schools"}));

    // Laying the pages out for their sizes leaves their text as it was.
    const Read text = readPdf(path, OutputForm::Text);
    QVERIFY(text.ok);
    // The Text form must give the same bytes as the plain conversion, which makes it a fair
    // reference for the run with layouts below.
    QCOMPARE(text.text, convert_pdf_to_txt(path)->toUtf8());
    QString laidOut;
    PdfExtractOptions options;
    int layouts = 0;
    // A failed check in here leaves only the lambda, but Qt Test still records the failure for the
    // running test.
    options.onLayout = [&](const PdfPageLayout &layout) {
        ++layouts;
        QVERIFY(!layout.tagged);
        QVERIFY(!layout.lineSizes.empty());
    };
    QVERIFY(extract_pdf_pages(testdocs::readFile(path), options,
                              [&](const QString &page) { laidOut += page; }));
    // One call for each page. Without this count, the checks inside the callback would pass
    // unnoticed if it were never called.
    QCOMPARE(layouts, 2);
    QCOMPARE(laidOut.toUtf8(), text.text);
}

void TestPdfMarkdown::taggedPdfFromLibreOffice()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice is not installed");
    QTemporaryDir dir;
    // A profile of its own keeps the conversion apart from the user's settings and from an office
    // already running, which could otherwise take over the request.
    QTemporaryDir profile;
    const QByteArray body = "A paragraph of body text that is long enough to wrap onto a second "
                            "line on the page, so that the page has some lines of body text.";
    // Heading 2 is set larger than Heading 1 here: the tags decide, not the sizes.
    const QByteArray styles =
        "<office:styles>"
        "<style:style style:name=\"Heading_20_1\" style:display-name=\"Heading 1\" "
        "style:family=\"paragraph\" style:default-outline-level=\"1\"><style:text-properties "
        "fo:font-size=\"14pt\" fo:font-weight=\"bold\"/></style:style>"
        "<style:style style:name=\"Heading_20_2\" style:display-name=\"Heading 2\" "
        "style:family=\"paragraph\" style:default-outline-level=\"2\"><style:text-properties "
        "fo:font-size=\"20pt\"/></style:style></office:styles>";
    // A paragraph of this style starts a new page, which puts the second heading of level 2 on
    // page 2.
    const QByteArray automatic = "<style:style style:name=\"Break\" style:family=\"paragraph\">"
                                 "<style:paragraph-properties fo:break-before=\"page\"/>"
                                 "</style:style>";
    const QByteArray content =
        "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Annual Report</text:h>"
        "<text:p>" +
        body +
        "</text:p>"
        "<text:h text:style-name=\"Heading_20_2\" text:outline-level=\"2\">Budget and "
        "Plans</text:h><text:p>" +
        body + "</text:p><text:p text:style-name=\"Break\">" + body +
        "</text:p><text:h text:style-name=\"Heading_20_2\" "
        "text:outline-level=\"2\">Schools</text:h><text:p>" +
        body + "</text:p>";
    const QString flat = dir.filePath("report.fodt");
    QVERIFY(testdocs::writeFile(flat, testdocs::flatOdf("text", content, styles, automatic)));
    QProcess office;
    office.start(soffice,
                 {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(),
                  "--headless", "--convert-to",
                  "pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":\"boolean\","
                  "\"value\":\"true\"}}",
                  "--outdir", dir.path(), flat});
    // Allows three minutes, as a first start has to set up the new profile. It also fails if the
    // program could not be started.
    QVERIFY(office.waitForFinished(180000));
    const QString path = dir.filePath("report.pdf");
    // The converter names its output after the input, so report.fodt becomes report.pdf in the
    // output folder. If the file is absent, the program's error output is shown as the message.
    QVERIFY2(QFile::exists(path), office.readAllStandardError().constData());

    const Read md = readPdf(path, OutputForm::Markdown);
    QVERIFY2(md.ok, qPrintable(md.reason));
    QVERIFY2(md.text.startsWith("<!-- page 1 -->\n\n# Annual Report\n\nA paragraph of body"),
             md.text.constData());
    // Only the start of each paragraph is compared, because where its lines wrap depends on the
    // fonts and the layout engine.
    QVERIFY2(md.text.contains("\n\n## Budget and Plans\n\nA paragraph"), md.text.constData());
    // No heading comes first on this page: the text after the break must open it as an ordinary
    // paragraph.
    QVERIFY2(md.text.contains("<!-- page 2 -->\n\nA paragraph"), md.text.constData());
    QVERIFY2(md.text.contains("\n\n## Schools\n\nA paragraph"), md.text.constData());
    QCOMPARE(md.text.count("<!-- page "), 2);
    QCOMPARE(headingLines(md.text),
             QList<QByteArray>({"# Annual Report", "## Budget and Plans", "## Schools"}));

    const Read text = readPdf(path, OutputForm::Text);
    QVERIFY(text.ok);
    QString laidOut;
    PdfExtractOptions options;
    options.onLayout = [](const PdfPageLayout &layout) { QVERIFY(layout.tagged); };
    QVERIFY(extract_pdf_pages(testdocs::readFile(path), options,
                              [&](const QString &page) { laidOut += page; }));
    // Asking for layouts must leave the text unchanged for a tagged document too.
    QCOMPARE(laidOut.toUtf8(), text.text);
}

// Creates the application object that drawing text with fonts needs. The include after it brings
// in the meta-object code, required because the class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestPdfMarkdown)
#include "tst_pdfmarkdown.moc"
