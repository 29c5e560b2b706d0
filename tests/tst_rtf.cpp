// The RTF reader: what each construct of the format gives, what is left out, and how
// damaged and hostile files fail. Where the expected text was not obvious it follows
// pandoc's plain-text output (Unicode fallbacks, fields, notes after the body as
// "[n] text") and otherwise the DOCX reader (a table row per line with tab-separated cells,
// list labels kept as written, footers last), where pandoc draws tables and drops labels.
#include "rtftotext.h"

#include <QTemporaryDir>
#include <QtTest>

// Feeds small RTF documents to the reader and compares the plain text, the Markdown, the metadata
// or the failure reason it gives. Most cases are data rows whose body doc() wraps in a common
// header and font table, while rows that need a bare or broken document spell out their bytes. The
// conversions run from memory, but for fromFile() and metadata(), which write a file first. A
// success must leave the reason empty in text(), and a failure must give exactly the expected one
// in failures().
class TestRtf : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void markdown_data();
    void markdown();
    void failures_data();
    void failures();
    void deepSkippedDestination();
    void fromFile();
    void metadata();
    void sniff_data();
    void sniff();
};

namespace {

// Wraps a body in the document group with three fonts: 0 names no character set, 1 has the
// Cyrillic one (204) and 2 is Symbol. A header passed in replaces the default, code page included.
// The body must balance its own braces, as the last brace added here closes the document.
QByteArray doc(const QByteArray &body, const QByteArray &header = "\\ansi\\ansicpg1252\\deff0")
{
    return "{\\rtf1" + header + "{\\fonttbl{\\f0\\froman Times;}{\\f1\\fcharset204 Arial Cyr;}" +
           "{\\f2\\fcharset2 Symbol;}}\n" + body + "}";
}

// A failure becomes a text that no row expects, so that a comparison shows it instead of reading
// an empty optional.
QString read(const QByteArray &rtf, QString *reason = nullptr)
{
    const std::optional<QByteArray> text =
        convert_rtf_bytes_to_utf8(rtf.constData(), rtf.size(), reason);
    return text ? QString::fromUtf8(*text) : QStringLiteral("<failed>");
}

} // namespace

void TestRtf::text_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    QTest::newRow("paragraphs; no line feed after the last")
        << doc("\\pard Hello\\par World\\par\n\\pard\\par Last\\par") << "Hello\nWorld\n\nLast";
    // Only the first space after a control word belongs to it: "\b bold" joins on to the "a",
    // while the second space after "\b0" is text.
    QTest::newRow("control words eat one space; line ends in the file are not text")
        << doc("a\\b bold\\b0  text\r\nmore\\par") << "abold textmore";
    // "\~" gives a no-break space and "\_" an ordinary hyphen, while the optional hyphen "\-"
    // gives nothing.
    QTest::newRow("escaped characters and named ones")
        << doc("\\{x\\}\\\\ a\\~b\\_c\\-d \\emdash\\endash\\bullet "
               "\\lquote q\\rquote \\ldblquote dq\\rdblquote")
        << QString::fromUtf8(u8"{x}\\ a\u00A0b-cd \u2014\u2013\u2022\u2018q\u2019\u201Cdq\u201D");
    // The page break after "a" ends its line. The later "\page\sect" comes right after a "\par",
    // on an empty line, and adds none.
    QTest::newRow("page and section breaks end a line only when it holds text")
        << doc("a\\page b\\par\\page\\sect c") << "a\nb\nc";
    QTest::newRow("text given twice under \\upr: the first, once")
        << doc("{\\upr{a\\'e9}{\\*\\ud{a\\u233?}}}") << QString::fromUtf8(u8"aé");
    QTest::newRow("tab, line and a line end after a backslash")
        << doc("a\\tab b\\line c\\\nd") << "a\tb\nc\nd";
    // Negative values are 16-bit numbers: -25896 + 65536 is 0x9AD8. Likewise -10179 and -8704 are
    // 0xD83D and 0xDE00, a surrogate pair that must join into U+1F600. An escaped byte such as
    // "\'fc" counts as one fallback character.
    QTest::newRow("unicode: fallback skipped by \\uc, negative values, surrogate pairs")
        << doc("\\u8364?\\uc2\\u8364xx\\uc0\\u233 e{\\uc1\\u-25896?}{\\uc1\\u-10179?\\u-8704?}"
               "\\uc1\\u252\\'fc!")
        << QString::fromUtf8(u8"\u20AC\u20AC\u00E9e\u9AD8\U0001F600\u00FC!");
    QTest::newRow("unicode: a fallback cut short by a group end")
        << doc("{\\uc3\\u233 a}b") << QString::fromUtf8(u8"\u00E9b");
    QTest::newRow("code page 1252")
        << doc("caf\\'e9 \\'80 \\'93q\\'94") << QString::fromUtf8(u8"café € \u201Cq\u201D");
    QTest::newRow("code page 1251 for the whole document")
        << doc("\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2", "\\ansi\\ansicpg1251")
        << QString::fromUtf8(u8"Привет");
    // Byte E9 is Cyrillic under font 1 and "é" under the default font. "\plain" goes back to that
    // font even inside the group.
    QTest::newRow("code page of a font's character set, then back to the default font")
        << doc("{\\f1 \\'cf\\'f0\\'e8} \\'e9 {\\f1 \\'e9\\plain \\'e9}")
        << QString::fromUtf8(u8"При é йé");
    // The second character is the bytes 96 7B, and 7B alone is an opening brace. It must be taken
    // as half of a pair, not as the start of a group.
    QTest::newRow("a double-byte code page keeps its pairs whole")
        << doc("\\'93\\'fa\\'96\\'7b", "\\ansi\\ansicpg932") << QString::fromUtf8(u8"日本");
    // Each letter of "abcd" stands next to something left out. "\deleted0" switches the property
    // off, so "d" is kept.
    QTest::newRow("destinations without text are left out, nested ones too")
        << doc("{\\*\\generator W}{\\info{\\title T}{\\author A}}{\\colortbl;\\red0\\green0;}"
               "{\\stylesheet{\\s0 Normal;}}{\\*\\unknown {\\nested {text}}}"
               "{\\pict\\wmetafile8 0102{\\*\\blipuid ab}0304}{\\*\\themedata 5a5a}"
               "a{\\*\\bkmkstart m}b{\\v hidden}c{\\deleted gone}{\\deleted0 d}\\par")
        << "abcd";
    QTest::newRow("a field gives its result, not its instruction")
        << doc("see {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt {link}}} here")
        << "see link here";
    // The paragraph end inside the box also ends the line, which puts "b" on the next one.
    QTest::newRow("a shape's text box once, without its fallback")
        << doc("a {\\shp{\\*\\shpinst{\\sp{\\sn t}{\\sv 1}}{\\shptxt\\pard box\\par}}"
               "{\\shprslt box}}b")
        << "a box\nb";
    // The empty second cell still takes its place, hence two tabs in a row. A tab inside a cell
    // becomes a space, so that it can't pass for a cell border.
    QTest::newRow("table: a row per line, cells by tabs, paragraphs of a cell by spaces")
        << doc("\\pard before\\par\\trowd\\cellx1000\\cellx2000\\cellx3000"
               "\\pard\\intbl Region\\cell Sales\\cell Share\\cell\\row"
               "\\trowd\\cellx1000\\cellx2000\\cellx3000"
               "\\pard\\intbl a\\par b\\cell \\cell c\\tab d\\cell\\row\\pard after\\par")
        << "before\nRegion\tSales\tShare\na b\t\tc d\nafter";
    QTest::newRow("table: a nested table is flattened into its cell")
        << doc("\\pard\\intbl a\\cell\\pard\\intbl\\itap2 x\\nestcell y\\nestcell"
               "{\\*\\nesttableprops\\trowd\\cellx500\\nestrow}\\pard\\intbl\\itap1\\cell\\row")
        << "a\tx y";
    // Byte B7 is a bullet only because the label is set in font 2, the Symbol font. The text in
    // the "\pn" group is left out.
    QTest::newRow("list labels as written, their tab a space; the Symbol bullet")
        << doc("{\\listtext\\f2 \\'b7\\tab}One\\par{\\listtext 2.\\tab}Two\\par"
               "{\\*\\pn\\pnlvlblt{\\pntxtb X}}Three")
        << QString::fromUtf8(u8"\u2022 One\n2. Two\nThree");
    // "\chftn" stands for the running number, both in the body and at the start of the note. A
    // note's second paragraph gets a line of its own without a mark.
    QTest::newRow("notes after the body, each with its mark")
        << doc("Claim{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} First}, again"
               "{\\super\\chftn}{\\footnote\\pard{\\super\\chftn}\\tab Second\\par more}\\par")
        << "Claim[1], again[2]\n[1] First\n[2] Second\nmore";
    QTest::newRow("headers in place before the body, footers last")
        << doc("{\\header\\pard Head}{\\footer\\pard Foot\\par}\\pard Body\\par End")
        << "Head\nBody\nEnd\nFoot";
    // The space after the count is a delimiter and not data. The six bytes are two closing braces,
    // an opening one, two backslashes and "x"; only the brace after them closes the picture.
    QTest::newRow("binary data skipped by its count, braces and backslashes in it")
        << doc("a{\\pict\\bin6 }}{\\\\x}b\\bin3 {\\}c") << "abc";
    QTest::newRow("what follows the document's group is not read")
        << QByteArray("{\\rtf1 text\\par}trailing{\\b x}") << "text";
    QTest::newRow("no fonts, no code page: Windows-1252")
        << QByteArray("{\\rtf1 na\\'efve}") << QString::fromUtf8(u8"naïve");
    // 200 levels are well under the bound of 1000 that failures() goes past.
    QTest::newRow("nesting a real document never reaches")
        << doc(QByteArray(200, '{') + "deep" + QByteArray(200, '}')) << "deep";
}

void TestRtf::text()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QString reason;
    QCOMPARE(read(rtf, &reason), expected);
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
}

void TestRtf::markdown_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    // Outline level 0 gives one "#". A paragraph that itself begins with "#" is escaped, or it
    // would turn into a heading.
    QTest::newRow("headings by outline level; marks; a heading's bold is no mark")
        << doc("{\\pard\\outlinelevel0\\b Title\\par}{\\pard\\outlinelevel1 Part\\par}"
               "\\pard Some {\\b bold}, \\i italic\\i0  and\\par # plain\\par")
        << "# Title\n\n## Part\n\nSome **bold**, *italic* and\n\n\\# plain\n";
    // "(b)" is no list marker in Markdown, so the item gets a dash and keeps its label as text.
    // The nested items are indented by three columns, the width of "1. ".
    QTest::newRow("labels as the writer drew them, nested by list level")
        << doc("{\\listtext 1.\\tab}\\pard\\ilvl0 One\\par"
               "{\\listtext\\f2\\'b7\\tab}\\pard\\ilvl1 Dot\\par"
               "{\\listtext (b)\\tab}\\pard\\ilvl1 Bee\\par"
               "{\\listtext 2.\\tab}\\pard\\ilvl0 Two\\par\\pard After\\par")
        << "1. One\n   - Dot\n   - (b) Bee\n2. Two\n\nAfter\n";
    // Here the label is whatever precedes the tab under a negative first-line indent, and a larger
    // "\li" nests the item. The last paragraph has the indent but no tab, so it stays a plain
    // paragraph.
    QTest::newRow("labels written as text under a hanging indent, nested by indent")
        << doc("{\\pard\\li360\\fi-360 1.\\tab One\\par}"
               "{\\pard\\li720\\fi-360 \\endash\\tab Dash\\par}"
               "{\\pard\\li360\\fi-360 2.\\tab Two\\par}"
               "{\\pard\\li360\\fi-360 Not a label at all\\par}")
        << "1. One\n   - Dash\n2. Two\n\nNot a label at all\n";
    // A "|" in a cell is escaped, since it would start another column, and a line break becomes
    // "<br>" because a table row must stay on one line.
    QTest::newRow("a table: the first row the header, an empty cell, a line break")
        << doc("\\trowd\\pard\\intbl A\\cell B|C\\cell\\row"
               "\\trowd\\pard\\intbl\\cell x\\line y\\cell\\row\\pard After\\par")
        << "| A | B\\|C |\n| --- | --- |\n| | x<br>y |\n\nAfter\n";
    QTest::newRow("the paragraph after a table and an empty one stays whole")
        << doc("{\\trowd\\pard\\intbl A\\cell\\intbl\\row}{\\pard\\par}"
               "{\\pard After {\\b bold}, noted{\\super\\chftn}"
               "{\\footnote\\pard{\\super\\chftn}\\tab A note.\\par}.\\par}")
        << "| A |\n| --- |\n\nAfter **bold**, noted[^1].\n\n[^1]: A note.\n";
    QTest::newRow("a link to a URL; another field's result as text")
        << doc("See {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a\"}}"
               "{\\fldrslt{the page}}} and {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}.\\par")
        << "See [the page](https://example.org/a) and 3.\n";
    // The mark that opens the note's own text is dropped together with its tab, as the definition
    // already carries the number.
    QTest::newRow("a note where its mark stands, defined at the end")
        << doc("Text{\\super\\chftn}{\\footnote\\pard{\\super\\chftn}\\tab A note.\\par}"
               " goes on.\\par")
        << "Text[^1] goes on.\n\n[^1]: A note.\n";
}

void TestRtf::markdown()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QString reason;
    const std::optional<QByteArray> md =
        convert_rtf_bytes_to_markdown(rtf.constData(), rtf.size(), &reason);
    QVERIFY2(md, qPrintable(reason));
    QCOMPARE(QString::fromUtf8(*md), expected);
}

void TestRtf::failures_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("reason");

    const QByteArray whole = doc("{\\b bold} and {\\i italic}\\par");
    QTest::newRow("not RTF") << QByteArray("Hello {\\rtf1 x}") << "not an RTF document";
    QTest::newRow("empty") << QByteArray() << "not an RTF document";
    // Cutting 12 bytes removes "italic" and all that follows, which leaves both the italic group
    // and the document group open.
    QTest::newRow("truncated") << whole.left(whole.size() - 12)
                               << "the RTF document ends early (a group is left open)";
    // Braces are counted in skipped text too, so the missing ends are still noticed.
    QTest::newRow("truncated inside a skipped destination")
        << QByteArray("{\\rtf1 a{\\*\\x {b")
        << "the RTF document ends early (a group is left open)";
    QTest::newRow("groups nested beyond the bound")
        << doc(QByteArray(100000, '{') + QByteArray(100000, '}'))
        << "groups nested deeper than 1000";
}

void TestRtf::failures()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, reason);
    QString why;
    const std::optional<QByteArray> text =
        convert_rtf_bytes_to_utf8(rtf.constData(), rtf.size(), &why);
    QVERIFY(!text);
    QCOMPARE(why, reason);
}

void TestRtf::deepSkippedDestination()
{
    // Inside a destination that is skipped, groups are only counted: any depth is read.
    const QByteArray rtf =
        doc("a{\\*\\unknown " + QByteArray(1000000, '{') + QByteArray(1000000, '}') + "}b");
    // The "b" shows that the reader found the matching end of the skipped group after a million
    // levels; in text that is read, 100000 levels already fail.
    QCOMPARE(read(rtf), QStringLiteral("ab"));
}

void TestRtf::fromFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("letter.rtf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(doc("Dear \\'c9mile,\\par Yours"));
    // Closed first, so that the buffered bytes are in the file when the reader opens it by path.
    file.close();

    QString reason;
    const std::optional<QByteArray> text = convert_rtf_to_utf8(path, &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(QString::fromUtf8(*text), QString::fromUtf8(u8"Dear Émile,\nYours"));

    // The device is passed in unopened: the converter opens it and must leave it closed.
    QFile device(path);
    QCOMPARE(convert_rtf_device_to_utf8(&device, &reason), text);
    QVERIFY(!device.isOpen());

    QVERIFY(!convert_rtf_to_utf8(dir.filePath(QStringLiteral("missing.rtf")), &reason));
    QVERIFY2(reason.startsWith(QStringLiteral("cannot open")), qPrintable(reason));
    const QString empty = dir.filePath(QStringLiteral("empty.rtf"));
    // Opening for writing creates the file, and the temporary QFile closes it again, still empty.
    QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
    QVERIFY(!convert_rtf_to_utf8(empty, &reason));
    QCOMPARE(reason, QStringLiteral("not an RTF document"));
}

// The information group as Word and LibreOffice write it: text in the document's code
// page or as Unicode escapes, dates as groups of numbers; other groups and the text are
// no metadata.
void TestRtf::metadata()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("info.rtf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The revision time is all zeros and gives no entry, nor does the page count. The creation
    // time has no seconds, which come out as 00. The second "\title" stands outside the
    // information group and must not replace the first.
    file.write(doc("{\\info{\\title Caf\\'e9 {\\b notes}}{\\author J\\u252?rgen}"
                   "{\\creatim\\yr2024\\mo3\\dy5\\hr14\\min7}{\\revtim\\yr0\\mo0\\dy0}"
                   "{\\*\\company Acme \\{Ltd\\}}{\\nofpages2}}"
                   "\\pard {\\title Not this}Body\\par"));
    file.close();
    DocumentMetadata metadata;
    describe_rtf(path, &metadata);
    const DocumentMetadata expected = {
        {"title", QString::fromUtf8(u8"Café notes")},
        {"author", QString::fromUtf8(u8"Jürgen")},
        {"created", "2024-03-05T14:07:00"},
        {"company", "Acme {Ltd}"},
    };
    QCOMPARE(metadata, expected);
}

void TestRtf::sniff_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("rtf");
    QTest::newRow("plain") << QByteArray("{\\rtf1\\ansi") << true;
    // A byte-order mark and white space may come before the signature, but no other bytes, as the
    // rows below show.
    QTest::newRow("byte-order mark and white space")
        << QByteArray("\xEF\xBB\xBF \r\n{\\rtf1") << true;
    QTest::newRow("text") << QByteArray("rtf1 {\\rtf") << false;
    QTest::newRow("too short") << QByteArray("{\\rt") << false;
    QTest::newRow("HTML") << QByteArray("<html>{\\rtf1") << false;
}

void TestRtf::sniff()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, rtf);
    QCOMPARE(looks_like_rtf(head), rtf);
}

// Nothing here needs a display, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestRtf)
#include "tst_rtf.moc"
