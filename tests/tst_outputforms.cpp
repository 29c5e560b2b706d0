// The forms of the texts besides plain text, through the real command-line program on real
// documents: the extension each form gives, Markdown that pandoc reads back as the same
// text, JSON objects that the committed schema accepts, each document's metadata as its
// producer set it, and the language of its text.
#include "outputform.h"
#include "testdocs.h"

#include <QtTest>

#include <QPainter>
#include <QPdfWriter>

namespace {

// What is left of one finished child process. The exit code stays -1 unless the process ended by
// itself, so a program that is missing, crashes or hangs matches neither the 0 nor the 2 that the
// tests compare with.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the program directly, with no shell, so arguments reach it exactly as listed and need no
// quoting. It blocks until the child ends. An empty workDir leaves the child in the test's own
// directory.
Run run(const QString &program, const QStringList &args, const QString &workDir = QString())
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    // waitForFinished also returns false when the program never started. The untouched result then
    // goes back with empty output, and after a timeout the QProcess destructor kills the child
    // that is still running.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Names in args are relative to workDir, and so are the output paths the program reports, such as
// ./txt/a.md.
Run convert(const QStringList &args, const QString &workDir)
{
    return run(QStringLiteral(VELLUMARK_CONVERT), args, workDir);
}

// Reads JSON Lines: one object per line, in the order printed. A line that is no JSON object still
// adds an empty object, so row positions hold and the comparison on that row fails.
QList<QJsonObject> rows(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        // The newline that ends the output leaves an empty last piece after the split, which is
        // not a row.
        if (!line.isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    }
    return objects;
}

// On a parse error the caller gets an empty object, and its comparisons fail on missing values.
// The warning puts the parser's own message next to that failure.
QJsonObject jsonFile(const QString &path)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(testdocs::readFile(path), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("%s: %s", qPrintable(path), qPrintable(error.errorString()));
    return doc.object();
}

// A document made by pandoc from Markdown, with pandoc's own title and author options.
bool pandoc(const QString &dir, const QString &name, const QByteArray &markdown,
            const QStringList &extra = {})
{
    // The source sits beside the document only while pandoc runs. It is removed before the exit
    // code is looked at, so a failed run does not leave it behind either.
    const QString source = dir + "/" + name + ".source.md";
    if (!testdocs::writeFile(source, markdown))
        return false;
    // pandoc picks the output format from the extension of name. With -s it writes a whole
    // document rather than a fragment, which the metadata tests need for a title and author.
    const Run r = run("pandoc", QStringList{"-s", source, "-o", dir + "/" + name} + extra);
    QFile::remove(source);
    if (r.exitCode != 0)
        qWarning("pandoc: %s", r.err.constData());
    return r.exitCode == 0;
}

// Draws one page per entry of pages and one line of text per line of the entry. False means that
// the painter could not begin on the file or could not finish it.
bool writePdf(const QString &path, const QStringList &pages, const QString &title = QString(),
              const QString &creator = QString())
{
    QPdfWriter writer(path);
    // At 72 dots per inch a device unit is one point, so the coordinates below are in points.
    writer.setResolution(72);
    writer.setTitle(title);
    writer.setCreator(creator);
    // Declared after the writer so that it is destroyed first, also on the early return: a painter
    // must not outlive the device it paints on.
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont font("DejaVu Sans");
    font.setPointSize(12);
    painter.setFont(font);
    for (int i = 0; i < pages.size(); ++i) {
        // The writer already stands on its first page when painting begins. A call for page 0
        // would put a blank page in front and shift all page numbers by one.
        if (i > 0)
            writer.newPage();
        // y grows before each line is drawn, so the baselines are at 120, 140 and so on. An empty
        // entry splits into one empty line: the page exists but holds no text.
        int y = 100;
        for (const QString &line : pages.at(i).split('\n'))
            painter.drawText(72, y += 20, line);
    }
    // Ending the painter completes the PDF, so the file can be read as soon as this returns.
    return painter.end();
}

// The three samples are UTF-8 bytes. They contain no character that HTML would need escaped, so
// page() can take them as they are.
const QByteArray english = "The committee met on Tuesday to discuss the budget for the next "
                           "year. After a long debate, the members agreed to spend more on "
                           "schools and less on roads, and to review the plan in the spring.";
const QByteArray german = "Der Ausschuss traf sich am Dienstag, um den Haushalt für das "
                          "nächste Jahr zu besprechen. Nach einer langen Debatte einigten sich "
                          "die Mitglieder darauf, mehr für Schulen und weniger für Straßen "
                          "auszugeben.";
const QByteArray french = "Le comité s'est réuni mardi pour discuter du budget de l'année "
                          "prochaine. Après un long débat, les membres ont convenu de dépenser "
                          "davantage pour les écoles et moins pour les routes.";

// Wraps a body in a minimal page. The charset declaration matters for the umlauts and accents of
// the samples. The body goes in unescaped and must already be valid inside a paragraph.
QByteArray page(const QByteArray &body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body><p>" +
           body + "</p></body></html>";
}

} // namespace

// Qt Test runs each slot in the order declared, and a slot with a _data partner once for each row
// of that partner. The class has no fields, and a test that writes files makes its own temporary
// directory, so no test depends on another having run.
class TestOutputForms : public QObject
{
    Q_OBJECT
private slots:
    void formsHaveTheirOwnNames();
    void jsonMatchesTheSchema();
    void metadataAsTheProducerSetIt_data();
    void metadataAsTheProducerSetIt();
    void datesInIso_data();
    void datesInIso();
    void languageOfTheText_data();
    void languageOfTheText();
    void markdownShowsTextAsText_data();
    void markdownShowsTextAsText();
    void htmlMarkdown_data();
    void htmlMarkdown();
    void markdownReadsBackAlike_data();
    void markdownReadsBackAlike();
    void epubMarkdownKeepsItsStructure();
    void pdfPagesInMarkdown();
};

// Each form has its extension, its own collision names and its own up-to-date check: a
// Markdown run leaves the texts alone and a JSON run does not count Markdown as done.
void TestOutputForms::formsHaveTheirOwnNames()
{
    QTemporaryDir dir;
    // Both inputs have the base name a, which forces a collision in every form.
    QVERIFY(testdocs::writeDocx(dir.filePath("a.docx"), testdocs::paragraphs({"Docx"})));
    QVERIFY(writePdf(dir.filePath("a.pdf"), {"Pdf"}));
    // Converts both files to one form and gives "output status" for each row. The four calls below
    // share the directory, so their order matters: each one finds what the earlier ones wrote.
    const auto outputs = [&](const QString &form) {
        const Run r =
            convert({"--to", form, "--skip-up-to-date", "--format", "jsonl", "a.docx", "a.pdf"},
                    dir.path());
        QStringList seen;
        for (const QJsonObject &row : rows(r.out))
            seen << row.value("output").toString() + " " + row.value("status").toString();
        return seen;
    };
    // a.docx comes first and takes a.md. The PDF then keeps its own extension in front of the new
    // one and becomes a.pdf.md.
    QCOMPARE(outputs("markdown"), QStringList({"./txt/a.md created", "./txt/a.pdf.md created"}));
    // The same run again finds both files current. The PDF must be matched with a.pdf.md again,
    // not moved to a further name because that one exists.
    QCOMPARE(outputs("markdown"), QStringList({"./txt/a.md skipped", "./txt/a.pdf.md skipped"}));
    QCOMPARE(outputs("json"), QStringList({"./txt/a.json created", "./txt/a.pdf.json created"}));
    QCOMPARE(outputs("text"), QStringList({"./txt/a.txt created", "./txt/a.pdf.txt created"}));
    // Both inputs wanted this name. The content shows that it holds the DOCX's text and was not
    // overwritten with the PDF's.
    QCOMPARE(testdocs::readFile(dir.filePath("txt/a.txt")), QByteArray("Docx\n"));

    const Run wrong = convert({"--to", "xml", "a.docx"}, dir.path());
    QCOMPARE(wrong.exitCode, 2);
    QVERIFY(wrong.err.contains("--to wants text, markdown or json, not 'xml'"));
}

// Every kind's object, paginated or not, passes the schema the repository ships.
void TestOutputForms::jsonMatchesTheSchema()
{
    QTemporaryDir dir;
    // Four backslashes in the C++ literal are two in the Markdown, which pandoc reads as one
    // escaped backslash. The documents thus hold back\slash, and together with the quotes this
    // makes the JSON writer escape characters.
    const QByteArray markdown = "# Title\n\nA paragraph with a \"quote\", a back\\\\slash and "
                                "a tab.\n\n- one\n- two\n";
    QVERIFY(writePdf(dir.filePath("paged.pdf"), {"First page", "Second \"page\"", "Third"}));
    for (const char *name : {"doc.docx", "page.html", "book.epub", "text.rtf"})
        QVERIFY(pandoc(dir.path(), name, markdown, {"-M", "title=Forms"}));
    // A page with no text at all is still a success: the run exits with 0, the file gets an object
    // that fits the schema, and its text is empty.
    QVERIFY(testdocs::writeFile(dir.filePath("empty.html"), "<html><body></body></html>"));
    // The checks at the end pick files by position: 0 is the PDF, 1 the DOCX and 5 the empty page.
    // Keep them in step when adding an input.
    const QStringList inputs{"paged.pdf", "doc.docx", "page.html",
                             "book.epub", "text.rtf", "empty.html"};
    const Run r = convert(QStringList{"--to", "json", "-o", "out"} + inputs, dir.path());
    QVERIFY2(r.exitCode == 0, r.err.constData());

    // The base names all differ, so no collision names arise here: paged.pdf gives out/paged.json.
    QStringList files;
    for (const QString &input : inputs)
        files << dir.filePath("out/" + QFileInfo(input).completeBaseName() + ".json");
    const QString schema = QStringLiteral(VELLUMARK_SCHEMA);
    // The schema is the script's first argument and the JSON files follow. validate raises at the
    // first object that does not fit, which ends python with a nonzero code and puts the reason on
    // stderr, shown by the check below.
    const Run check = run("python3", QStringList{"-c", R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
for path in sys.argv[2:]:
    jsonschema.validate(json.load(open(path)), schema)
)",
                                                 schema} +
                                         files);
    QVERIFY2(check.exitCode == 0, check.err.constData());

    const QJsonObject pdf = jsonFile(files.at(0));
    QCOMPARE(pdf.value("kind").toString(), QString("PDF"));
    QCOMPARE(pdf.value("source").toString(), QString("paged.pdf"));
    const QJsonArray pages = pdf.value("pages").toArray();
    QCOMPARE(pages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(pages.at(i).toObject().value("number").toInt(), i + 1);
        // The default of true makes a missing "ocr" fail the comparison instead of passing as
        // false.
        QCOMPARE(pages.at(i).toObject().value("ocr").toBool(true), false);
    }
    QCOMPARE(pages.at(1).toObject().value("text").toString().trimmed(), QString("Second \"page\""));
    const QJsonObject docx = jsonFile(files.at(1));
    QCOMPARE(docx.value("kind").toString(), QString("DOCX"));
    // Decoded from JSON, the text has a single backslash again; the doubled one here is only C++
    // escaping.
    QVERIFY(docx.value("text").toString().contains("a back\\slash"));
    QVERIFY(docx.value("text").toString().contains("one\n"));
    QCOMPARE(jsonFile(files.at(5)).value("text").toString(), QString());
}

// The extension of each name also decides how the test makes the document: .pdf through writePdf,
// .fodt from a literal, the others through pandoc.
void TestOutputForms::metadataAsTheProducerSetIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("author");
    for (const char *name : {"meta.docx", "meta.html", "meta.epub", "meta.odt", "meta.fodt"})
        QTest::newRow(name) << name << "Ada Writer";
    // QPdfWriter sets no author.
    QTest::newRow("meta.pdf") << "meta.pdf" << QString();
}

// Makes a document with a known title and author, then checks the metadata both in the row the
// program prints and in the JSON file it writes.
void TestOutputForms::metadataAsTheProducerSetIt()
{
    QFETCH(QString, name);
    QFETCH(QString, author);
    QTemporaryDir dir;
    if (name.endsWith(".pdf")) {
        QVERIFY(writePdf(dir.filePath(name), {"Text"}, "Quarterly Report", "Report Maker"));
    } else if (name.endsWith(".fodt")) {
        // A flat document keeps its metadata in its one part, before styles and body.
        QFile fodt(dir.filePath(name));
        // The file is closed, and its data written out, when fodt leaves this block, before the
        // converter starts.
        QVERIFY(fodt.open(QIODevice::WriteOnly));
        // The body holds a second dc:title, so a reader that takes the last one, or looks outside
        // office:meta, gives "Not the title" and fails.
        fodt.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
  xmlns:dc="http://purl.org/dc/elements/1.1/"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:meta><meta:document-statistic meta:page-count="1"/>
  <dc:title>Quarterly Report</dc:title><meta:initial-creator>Ada Writer</meta:initial-creator>
 </office:meta>
 <office:styles/>
 <office:body><office:text><text:p>Text.</text:p>
  <dc:title>Not the title</dc:title></office:text></office:body>
</office:document>
)");
    } else {
        QVERIFY(pandoc(
            dir.path(), name, "Text.\n",
            {"-M", "title=Quarterly Report", "-M", "author=" + author, "-M", "date=2024-03-05"}));
    }
    const Run r = convert({"--format", "jsonl", "--to", "json", name}, dir.path());
    QCOMPARE(r.exitCode, 0);
    // value(0) gives an empty object when no row was printed, so that case fails on the title
    // below rather than on an out-of-range index.
    const QJsonObject metadata = rows(r.out).value(0).value("metadata").toObject();
    QCOMPARE(metadata.value("title").toString(), QString("Quarterly Report"));
    // For the PDF the expected author is a null string. A missing key reads as one too, so the row
    // passes when no author is reported.
    QCOMPARE(metadata.value("author").toString(), author);
    // The object in the file says the same.
    const QString json = dir.filePath("txt/" + QFileInfo(name).completeBaseName() + ".json");
    QCOMPARE(jsonFile(json).value("metadata").toObject(), metadata);
    if (name.endsWith(".pdf")) {
        QCOMPARE(metadata.value("creator").toString(), QString("Report Maker"));
        QCOMPARE(metadata.value("pages").toInt(), 1);
        QCOMPARE(metadata.value("encrypted").toBool(true), false);
        // The writer stamps the time of the run, so only the form of the date can be checked, not
        // its value.
        QVERIFY(QDateTime::fromString(metadata.value("created").toString(), Qt::ISODate).isValid());
    }
}

// Each row pairs a date as a document keeps it with the ISO form wanted. Precision is neither
// added nor guessed, and a value that cannot be read as a date gives an empty string.
void TestOutputForms::datesInIso_data()
{
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("iso");
    // The digits split into 2024 03 05 and 10 15 00, and the offset +01'00' becomes +01:00. The
    // local time stays as it is and is not converted to UTC.
    QTest::newRow("PDF, an offset") << "D:20240305101500+01'00'"
                                    << "2024-03-05T10:15:00+01:00";
    // LibreOffice closes a UTC date with a stray apostrophe.
    QTest::newRow("PDF, UTC as LibreOffice writes it") << "D:20261218124424Z'"
                                                       << "2026-12-18T12:44:24Z";
    // A zero offset after Z adds nothing and is dropped, so the result ends in a plain Z.
    QTest::newRow("PDF, UTC with a zero offset") << "D:20240305101500Z00'00'"
                                                 << "2024-03-05T10:15:00Z";
    // No time is made up for a date that has none.
    QTest::newRow("PDF, a day only") << "D:20240305"
                                     << "2024-03-05";
    // Month 13 makes the whole value unusable; it does not roll over into January 2025.
    QTest::newRow("PDF, no such month") << "D:20241305"
                                        << "";
    // The quarter second is dropped, and the offset gains the colon it lacks: +0100 becomes
    // +01:00.
    QTest::newRow("W3C, fractions and offset") << "2024-03-05T10:15:00.25+0100"
                                               << "2024-03-05T10:15:00+01:00";
    QTest::newRow("W3C, a year and month") << "2024-03"
                                           << "2024-03";
    QTest::newRow("words") << "5 March 2024"
                           << "";
}

void TestOutputForms::datesInIso()
{
    QFETCH(QString, kept);
    QFETCH(QString, iso);
    QCOMPARE(documentmetadata::isoDate(kept), iso);
}

// Three samples with a clear language and one too short to judge. The short one mixes German words
// with the English "Budget" and expects a null language.
void TestOutputForms::languageOfTheText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QJsonValue>("language");
    QTest::newRow("English") << english << QJsonValue("en");
    QTest::newRow("German") << german << QJsonValue("de");
    QTest::newRow("French") << french << QJsonValue("fr");
    QTest::newRow("three words") << QByteArray("Budget für Schulen") << QJsonValue();
}

void TestOutputForms::languageOfTheText()
{
    QFETCH(QByteArray, text);
    QFETCH(QJsonValue, language);
    QTemporaryDir dir;
    QVERIFY(testdocs::writeFile(dir.filePath("p.html"), page(text)));
    QVERIFY(writePdf(dir.filePath("p.pdf"), {QString::fromUtf8(text)}));
    const Run r = convert({"--format", "jsonl", "--to", "json", "p.html"}, dir.path());
    QCOMPARE(r.exitCode, 0);
    // A missing key would read as an undefined value, which is not equal to null. The three-word
    // row therefore demands that "language" is present and null, not left out.
    QCOMPARE(rows(r.out).value(0).value("language"), language);
    QCOMPARE(jsonFile(dir.filePath("txt/p.json")).value("language"), language);
}

void TestOutputForms::markdownShowsTextAsText_data()
{
    // HTML's Markdown comes from its own walk over the page, RTF's from its text.
    QTest::addColumn<QString>("name");
    QTest::newRow("HTML") << "m.html";
    QTest::newRow("RTF") << "m.rtf";
}

// Text that reads as Markdown syntax stays text: pandoc finds no heading, list, link,
// emphasis or table in it, and its plain text is the document's.
void TestOutputForms::markdownShowsTextAsText()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    // Serves as both the input and the expected result. Without blank lines or escapes between
    // them, the two lines with pipes would make a table and === would turn the line above it into
    // a heading.
    const QStringList lines{"# not a heading",
                            "1. not a list",
                            "- nor this, *nor* _this_ or `code`",
                            "[a link](https://example.com) and <b>no tag</b> &amp; more",
                            "| a | table |",
                            "|---|---|",
                            "> no quote",
                            "==="};
    QByteArray body;
    if (name.endsWith(".html")) {
        // Escaping makes the markup part of the visible text: &amp; is written as &amp;amp; and so
        // shows on the page as the five characters that the Markdown must preserve.
        for (const QString &line : lines)
            body += "<p>" + line.toHtmlEscaped().toUtf8() + "</p>";
        body = "<html><head><title>t</title></head><body>" + body + "</body></html>";
    } else {
        // \par ends each paragraph, and RTF ignores the newline after it. The lines contain no
        // backslash or brace, so they need no escaping of their own.
        body = "{\\rtf1\\ansi " + lines.join("\\par\n").toUtf8() + "}";
    }
    QVERIFY(testdocs::writeFile(dir.filePath(name), body));
    QCOMPARE(convert({"--to", "markdown", name}, dir.path()).exitCode, 0);
    const QString md = dir.filePath("txt/m.md");
    // pandoc's JSON names each element by its type. The names searched for below include their
    // quotes, so they match a whole JSON string and not a word inside the text.
    const Run ast = run("pandoc", {"-f", "gfm", "-t", "json", md});
    QCOMPARE(ast.exitCode, 0);
    for (const char *element :
         {"\"Header\"", "\"OrderedList\"", "\"BulletList\"", "\"Link\"", "\"Emph\"", "\"Code\"",
          "\"RawInline\"", "\"Table\"", "\"BlockQuote\""})
        QVERIFY2(!ast.out.contains(element), element);
    // Without wrapping, each paragraph stays on one line, so splitting at blank lines gives one
    // entry for each line of the input.
    const Run plain = run("pandoc", {"-f", "gfm", "-t", "plain", "--wrap=none", md});
    QStringList paragraphs = QString::fromUtf8(plain.out).split("\n\n", Qt::SkipEmptyParts);
    for (QString &p : paragraphs)
        p = p.trimmed();
    QCOMPARE(paragraphs, lines);
}

// Each row pairs a fragment for the page's body with its Markdown. The extra newline at the end of
// the output file is not in the rows; the test adds it.
void TestOutputForms::htmlMarkdown_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("markdown");
    QTest::newRow("two heading levels")
        << QByteArray("<h1>Top</h1><p>Intro</p><h2>Sub <em>part</em></h2>")
        << QByteArray("# Top\n\nIntro\n\n## Sub *part*\n");
    QTest::newRow("nested list") << QByteArray(
                                        "<ul><li>one<ul><li>inner</li></ul></li><li>two</li></ul>")
                                 << QByteArray("- one\n  - inner\n- two\n");
    // The middle list holds another list directly, with no item around it. Its content must join
    // the item before it, and the three lists become one, with the same result as the row above.
    QTest::newRow("a list nested right inside a list, as LibreOffice writes it")
        << QByteArray("<ul><li>one</li></ul><ul><ul><li>inner</li></ul></ul><ul><li>two</li></ul>")
        << QByteArray("- one\n  - inner\n- two\n");
    // Left bare, "1." at the start of the item would open a numbered list inside it, hence the
    // backslash. The heading's level is dropped.
    QTest::newRow("a heading inside an item is the item's text")
        << QByteArray("<ul><li><h3>1. Intro</h3></li></ul>") << QByteArray("- 1\\. Intro\n");
    // start makes the first item 3 and value moves the next to 7. Markdown has no lettered lists,
    // so the label "a." becomes text behind a bullet.
    QTest::newRow("numbers as given, other labels as text")
        << QByteArray("<ol start=\"3\"><li>c</li><li value=\"7\">g</li></ol>"
                      "<ol type=\"a\"><li>x</li></ol>")
        << QByteArray("3. c\n7. g\n- a. x\n");
    // Markdown tables have no merged cells: the text goes into the first cell covered and the
    // others stay empty, beside "wide" and below "tall". A pipe in a cell is escaped, and a line
    // break stays <br> because a row must fit on one line.
    QTest::newRow("table with a merged cell")
        << QByteArray("<table><tr><th>A</th><th>B|C</th></tr>"
                      "<tr><td colspan=\"2\">wide</td></tr>"
                      "<tr><td rowspan=\"2\">tall</td><td>1<br>2</td></tr>"
                      "<tr><td>3</td></tr></table>")
        << QByteArray("| A | B\\|C |\n| --- | --- |\n| wide | |\n| tall | 1<br>2 |\n| | 3 |\n");
    // The link's #fn1 finds the item with that id. The note moves behind "After", to the end of
    // the document, and the superscript number, the rule and the back link all disappear.
    QTest::newRow("footnote")
        << QByteArray("<p>Said<a href=\"#fn1\" role=\"doc-noteref\"><sup>1</sup></a>.</p>"
                      "<section role=\"doc-endnotes\"><hr><ol><li id=\"fn1\"><p>Source."
                      "<a href=\"#r\" role=\"doc-backlink\">back</a></p></li></ol>"
                      "</section><p>After</p>")
        << QByteArray("Said[^1].\n\nAfter\n\n[^1]: Source.\n");
    // A book's notes, marked by its own semantics as EPUB 3 writers do.
    QTest::newRow("footnote, EPUB semantics")
        << QByteArray("<p>Said<a href=\"#fn1\" epub:type=\"noteref\">1</a>.</p>"
                      "<section epub:type=\"rearnotes footnotes\"><hr><ol><li id=\"fn1\" "
                      "epub:type=\"footnote\"><p>Source.</p></li></ol></section>")
        << QByteArray("Said[^1].\n\n[^1]: Source.\n");
    // The aside has two links. The one around the leading number only repeats the note's label and
    // goes; the one to #p4 belongs to the sentence and leaves its text, "p. 4".
    QTest::newRow("footnote, an aside of its own after its paragraph")
        << QByteArray("<p>Said<sup><a href=\"#n1\" epub:type=\"noteref\">1</a></sup>.</p>"
                      "<aside epub:type=\"footnote\" id=\"n1\"><p><sup><a href=\"#r1\">1</a>"
                      "</sup>Source, <a href=\"#p4\">p. 4</a>.</p></aside><p>After</p>")
        << QByteArray("Said[^1].\n\nAfter\n\n[^1]: Source, p. 4.\n");
    // The reference points to #sdfootnote1sym, which is no id or name in this fragment. It must
    // still be joined with the div whose id is sdfootnote1.
    QTest::newRow("footnote, as LibreOffice writes one")
        << QByteArray("<p>Said<a class=\"sdfootnoteanc\" name=\"sdfootnote1anc\" "
                      "href=\"#sdfootnote1sym\"><sup>1</sup></a>.</p><div id=\"sdfootnote1\">"
                      "<p class=\"sdfootnote\"><a class=\"sdfootnotesym\" "
                      "href=\"#sdfootnote1anc\">1</a>Source.</p></div>")
        << QByteArray("Said[^1].\n\n[^1]: Source.\n");
    // The space inside <b> moves out, because Markdown does not close emphasis on ** after a
    // space. The space in the address becomes %20, and a link within the page leaves only its
    // text.
    QTest::newRow("bold and a link")
        << QByteArray("<p>A <b>bold </b>word and <a href=\"https://example.com/a b\">a "
                      "site</a>, <a href=\"#here\">not a URL</a>.</p>")
        << QByteArray("A **bold** word and [a site](https://example.com/a%20b), not a URL.\n");
    // Inside a fence nothing is escaped and the indentation stays.
    QTest::newRow("code") << QByteArray("<pre>x = `a`\n  *y*</pre>")
                          << QByteArray("```\nx = `a`\n  *y*\n```\n");
}

// Exactly the Markdown each piece of structure gives.
void TestOutputForms::htmlMarkdown()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, markdown);
    QTemporaryDir dir;
    // The title T is in no expected result, so a converter that copies the head into the Markdown
    // fails every row.
    QVERIFY(testdocs::writeFile(dir.filePath("h.html"),
                                "<!DOCTYPE html><html><head><title>T</title></head><body>" + body +
                                    "</body></html>"));
    QCOMPARE(convert({"--to", "markdown", "h.html"}, dir.path()).exitCode, 0);
    QCOMPARE(testdocs::readFile(dir.filePath("txt/h.md")), markdown + "\n");
}

void TestOutputForms::markdownReadsBackAlike_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("html") << "doc.html";
    QTest::newRow("rtf") << "doc.rtf";
}

// pandoc reads the Markdown back with the headings, list items and table cells of the
// Markdown the document was made from.
void TestOutputForms::markdownReadsBackAlike()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    // One sample of each structure the outline below records, plus bold, a link and a footnote,
    // which it reduces to their text or leaves out.
    const QByteArray source =
        "# Heading One\n\nText with **bold** and [a link](https://example.com)."
        "[^1]\n\n## Heading Two\n\n- item one\n    - nested item\n- item two\n\n"
        "| A | B |\n|---|---|\n| 1 | 2 |\n\n1. first\n2. second\n\n"
        "[^1]: A footnote.\n";
    QVERIFY(pandoc(dir.path(), name, source));
    QVERIFY(testdocs::writeFile(dir.filePath("source.md"), source));
    QCOMPARE(convert({"--to", "markdown", name}, dir.path()).exitCode, 0);
    // Reduces pandoc's tree to lines in document order: "H2 Heading Two", "LI item one", "CELL A".
    // An item's line holds only its own paragraphs; nested lists are walked afterwards and give
    // lines of their own. Plain and Para count alike, so loose and tight lists match. Header and
    // body cells are listed together, empty cells and footnotes are left out, and links count as
    // their text.
    const QString outline = R"(
import json, sys
def text(x):
    if isinstance(x, list): return ''.join(text(i) for i in x)
    if not isinstance(x, dict): return ''
    t, c = x.get('t'), x.get('c')
    if t == 'Str': return c
    if t in ('Space', 'SoftBreak', 'LineBreak'): return ' '
    if t == 'Note': return ''
    if t == 'Link': return text(c[1])
    if t == 'Span': return text(c[1])
    return text(c)
out = []
def walk(x):
    if isinstance(x, list):
        for i in x: walk(i)
    elif isinstance(x, dict):
        t, c = x.get('t'), x.get('c')
        if t == 'Header':
            out.append('H%d %s' % (c[0], text(c[2])))
        elif t in ('BulletList', 'OrderedList'):
            for item in (c if t == 'BulletList' else c[1]):
                out.append('LI ' + text([b for b in item if b['t'] in ('Plain', 'Para')]))
                walk([b for b in item if b['t'] not in ('Plain', 'Para')])
        elif t == 'Table':
            for row in c[3][1] + [r for body in c[4] for r in body[3]]:
                out.extend('CELL ' + text(cell[4]) for cell in row[1] if text(cell[4]))
        elif t == 'Div' and 'footnotes' in c[0][1]:
            pass  # the page's notes section; Markdown's notes are no blocks
        elif t != 'Note':
            walk(c)
walk(json.load(sys.stdin)['blocks'])
print('\n'.join(out))
)";
    // Gives the outline of a file as lines. The tree goes from pandoc to python through memory, so
    // no file in between is needed.
    const auto outlineOf = [&](const QString &from, const QString &path) {
        const Run ast = run("pandoc", {"-f", from, "-t", "json", path});
        QProcess python;
        python.start("python3", {"-c", outline});
        python.write(ast.out);
        // The script reads its input to the end. Without closing the channel it would wait for
        // more until the time limit.
        python.closeWriteChannel();
        python.waitForFinished(60000);
        return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    const QStringList expected = outlineOf("gfm", dir.filePath("source.md"));
    // These four guard the comparison: if pandoc or python failed for both files, two empty
    // outlines would be equal.
    QVERIFY(expected.contains("H2 Heading Two"));
    QVERIFY(expected.contains("LI nested item"));
    QVERIFY(expected.contains("LI second"));
    QVERIFY(expected.contains("CELL 2"));
    QCOMPARE(outlineOf("gfm", dir.filePath("txt/doc.md")), expected);
}

// A comment marks where each page begins, in page order, one per page.
void TestOutputForms::pdfPagesInMarkdown()
{
    QTemporaryDir dir;
    // The third page has no text. It must still get its comment, or page 4 would be numbered
    // wrongly; page 1 has stars that must come out escaped.
    QVERIFY(writePdf(dir.filePath("p.pdf"), {"One *star*", "Two", "", "Four"}));
    QCOMPARE(convert({"--to", "markdown", "p.pdf"}, dir.path()).exitCode, 0);
    const QByteArray md = testdocs::readFile(dir.filePath("txt/p.md"));
    QCOMPARE(md, QByteArray("<!-- page 1 -->\n\nOne \\*star\\*\n\n<!-- page 2 -->\n\nTwo\n\n"
                            "<!-- page 3 -->\n\n<!-- page 4 -->\n\nFour\n\n\n"));
}

// A book's documents are read as pages are, one after another.
void TestOutputForms::epubMarkdownKeepsItsStructure()
{
    QTemporaryDir dir;
    QVERIFY(pandoc(dir.path(), "book.epub",
                   "# Chapter One\n\nText with **bold**.\n\n## Part\n\n- item one\n    - "
                   "nested item\n\n# Chapter Two\n\n| A | B |\n|---|---|\n| 1 | 2 |\n",
                   {"-M", "title=Book"}));
    QCOMPARE(convert({"--to", "markdown", "book.epub"}, dir.path()).exitCode, 0);
    const QByteArray md = testdocs::readFile(dir.filePath("txt/book.md"));
    // pandoc adds a title page of its own to the book, so pieces are looked for rather than the
    // whole file compared. The nested item, indented by four spaces in the source, comes out with
    // two.
    for (const char *part :
         {"# Chapter One\n\nText with **bold**.\n\n## Part\n", "- item one\n  - nested item\n",
          "# Chapter Two\n", "| A | B |\n| --- | --- |\n| 1 | 2 |\n"})
        QVERIFY2(md.contains(part), md.constData());
}

// Drawing text in writePdf needs the GUI application object that this macro creates before the
// tests run.
QTEST_MAIN(TestOutputForms)
#include "tst_outputforms.moc"
