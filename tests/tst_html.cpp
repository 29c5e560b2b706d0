// The HTML reader: the text a browser shows, in order, a block per line; what is left
// out; how the charset is found; and markup no browser would refuse, however broken or
// deep. Where the expected text was not obvious it follows what a browser shows (white
// space, hidden content) and pandoc's plain-text output (list labels, entities); tables
// are a row per line with tab-separated cells, as the DOCX reader writes them.
#include "htmltotext.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// Qt Test finds the private slots through the meta-object and runs them in the order declared,
// feeding each one the rows of the slot with its name plus _data. The class holds no state, so no
// slot depends on another.
class TestHtml : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void charset_data();
    void charset();
    void withoutTitle();
    void deepNesting();
    void fromFile();
    void sniff_data();
    void sniff();
};

namespace {

// A refused document comes back as the marker "<failed>", so it cannot pass for a document whose
// text is empty. The size is passed along with the pointer because the UTF-16 row holds zero
// bytes, which would end a C string early.
QString read(const QByteArray &html, QString *reason = nullptr)
{
    const std::optional<QByteArray> text =
        convert_html_bytes_to_utf8(html.constData(), html.size(), reason);
    return text ? QString::fromUtf8(*text) : QStringLiteral("<failed>");
}

// Declares UTF-8, so rows built on it test the markup and not the charset search. There is no
// title either: the expected text starts with the body. Rows about the head or about broken markup
// spell out their whole source instead.
QByteArray page(const QByteArray &body)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>" + body +
           "</body></html>";
}

} // namespace

void TestHtml::text_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("expected");

    // The inner div splits the text of the outer one, so "three", "four" and "five" each get a
    // line although only two elements hold them.
    QTest::newRow("title, then blocks in order; the rest of the head left out")
        << QByteArray("<html><head><title>The title</title><meta name=x content=y>"
                      "<style>p { color: red }</style><script>var x = 1;</script>"
                      "<link rel=stylesheet href=s.css></head><body><h1>Heading</h1>"
                      "<p>one <b>two</b></p><div>three<div>four</div>five</div></body></html>")
        << "The title\nHeading\none two\nthree\nfour\nfive";
    // The space before <i> and the one inside it count as a single run across the tag, giving "b
    // c". In the second paragraph the space inside <b> is the only one between e and f, so it must
    // survive.
    QTest::newRow("white space collapsed as a browser does")
        << page("<p>  a \n\t b  <i> c </i>d</p><p>e<b> f</b> <b>g</b></p>") << "a b c d\ne f g";
    // Leading spaces, the double space and the tab stay. Only the line ending changes: \r\n comes
    // out as a single line feed.
    QTest::newRow("pre kept as written")
        << page("<p>before</p><pre>  x  y\n z\r\n\tw</pre><p>after</p>")
        << "before\n  x  y\n z\n\tw\nafter";
    QTest::newRow("br is a line feed, twice an empty line")
        << page("<p>a<br>b<br><br>c</p>") << "a\nb\n\nc";
    // Paragraphs and br inside a cell turn into spaces, since a line feed there would break the
    // row in two. An empty cell still takes its place, hence the two tabs before d, and the line
    // feed between the rows adds nothing.
    QTest::newRow("table: a row per line, cells by tabs, blocks in a cell by spaces")
        << page("<p>before</p><table><caption>Cap</caption>"
                "<thead><tr><th>Region</th><th>Sales</th></tr></thead>"
                "<tbody><tr><td>North</td><td> 1,200 </td></tr>\n"
                "<tr><td><p>a</p><p>b<br>c</p></td><td></td><td>d</td></tr></tbody></table>"
                "<p>after</p>")
        << "before\nCap\nRegion\tSales\nNorth\t1,200\na b c\t\td\nafter";
    // Tabs and line feeds of the inner table would read as cells and rows of the outer one, so
    // both become spaces: e, f and g share the second cell.
    QTest::newRow("table: a nested table is flattened into its cell")
        << page("<table><tr><td>a</td><td><table><tr><td>e</td><td>f</td></tr>"
                "<tr><td>g</td></tr></table></td></tr></table><p>after</p>")
        << "a\te f g\nafter";
    // A value attribute also moves the count for the items after it: start 3 gives "3.", value 10
    // gives "10.", and the next item is "11.". Inner items are not indented, and a second
    // paragraph in an item gets a line without a label.
    QTest::newRow("lists: bullets, numbers from start, value and type")
        << page("<ul><li>one</li><li>two<ul><li>inner</li></ul></li></ul>"
                "<ol start=\"3\"><li>c</li><li value=\"10\">j</li><li>k</li></ol>"
                "<ol type=\"i\"><li>x</li><li>y</li></ol><ol type=\"A\"><li>p</li></ol>"
                "<ul><li><p>para</p><p>second</p></li></ul>")
        << QString::fromUtf8(u8"• one\n• two\n• inner\n3. c\n10. j\n11. k\ni. x\nii. y\n"
                             u8"A. p\n• para\nsecond");
    // The style attribute is matched whatever its case and wherever the declaration stands in it;
    // a style that only sets a colour hides nothing. The hidden div at the end must not leave an
    // empty line behind.
    QTest::newRow("scripts, styles, templates, noscript and hidden elements left out")
        << page("<p>a<script>b</script>c<style>d</style><template>e</template>"
                "<noscript>f</noscript><span hidden>g</span><span style=\"COLOR: red; "
                "Display: None\">h</span><span style=\"color:red\">i</span>"
                "<!-- comment -->j</p><div hidden><p>k</p></div>")
        << "acij";
    // A no-break space is not white space to collapse: the plain space before it and U+00A0 itself
    // both stay in front of x.
    QTest::newRow("entities decoded")
        << page("<p>&lt;a&gt; &amp; &eacute; &#233; &#x20AC; &nbsp;x &copy;2024</p>")
        << QString::fromUtf8(u8"<a> & é é € \u00A0x ©2024");
    // A second <p> ends the first, the unmatched </span> and </b> are dropped without splitting
    // "threefour", an li outside a list gets a bullet, and cells without a tr still form one row.
    QTest::newRow("malformed markup read as a browser would")
        << QByteArray("<p>one<p>two<div>three</span></b>four</div><li>five<table><td>c1<td>c2")
        << QString::fromUtf8(u8"one\ntwo\nthreefour\n• five\nc1\tc2");
    // The XML declaration gives no text, and hr only separates blocks: it adds no empty line
    // between b and c.
    QTest::newRow("XHTML with its declaration and self-closed elements")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>X</title></head>"
                      "<body><p>a<br/>b</p><hr/><p>c</p></body></html>")
        << "X\na\nb\nc";
    // Empty input is a success with empty text, not a failure; "<failed>" would show here
    // otherwise.
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("text only") << QByteArray("just text") << "just text";
}

void TestHtml::text()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, expected);
    QString reason;
    QCOMPARE(read(html, &reason), expected);
    // A successful read must leave the reason untouched, so callers can take a filled reason as a
    // sign of failure.
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
}

void TestHtml::charset_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("expected");

    // The bytes 80, 93 and 94 are the euro sign and curly quotes in windows-1252 but control
    // characters in ISO-8859-1. A row that declares ISO-8859-1 and expects this text therefore
    // requires that label to be read as windows-1252, as browsers do.
    const QByteArray latin = "<p>caf\xE9 \x80 \x93q\x94</p>";
    const QString latinText = QString::fromUtf8(u8"café € “q”");
    QTest::newRow("meta http-equiv, windows-1252")
        << "<html><head><meta http-equiv=\"Content-Type\" "
           "content=\"text/html; charset=windows-1252\"></head><body>" +
               latin + "</body></html>"
        << latinText;
    QTest::newRow("meta charset after a comment that names another")
        << "<!-- <meta charset=koi8-r> --><meta charset='ISO-8859-1'>" + latin << latinText;
    // E9 would open a three-byte sequence in UTF-8, but a space follows it, so the bytes cannot be
    // UTF-8 and the fallback applies.
    QTest::newRow("nothing declared, not UTF-8: windows-1252") << latin << latinText;
    QTest::newRow("meta charset windows-1251")
        << QByteArray("<meta charset=windows-1251><p>\xCF\xF0\xE8\xE2\xE5\xF2</p>")
        << QString::fromUtf8(u8"Привет");
    // Were the meta element believed, C3 A9 would come out as two characters. The mark itself must
    // not show up in the text.
    QTest::newRow("UTF-8 byte-order mark over the meta element")
        << QByteArray("\xEF\xBB\xBF<meta charset=windows-1252><p>\xC3\xA9</p>")
        << QString::fromUtf8(u8"é");
    // FF FE announces little-endian, while utf16() gives units in the machine's own order, so this
    // row assumes a little-endian machine.
    QByteArray utf16("\xFF\xFE");
    const QString source = QString::fromUtf8(u8"<html><body><p>Привет</p><p>𝄞</p></body></html>");
    // Two bytes for each UTF-16 unit. The clef lies outside the basic plane and takes two units,
    // which size() already counts.
    utf16.append(reinterpret_cast<const char *>(source.utf16()), source.size() * 2);
    QTest::newRow("UTF-16 by its byte-order mark") << utf16 << QString::fromUtf8(u8"Привет\n𝄞");
    QTest::newRow("XML declaration")
        << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><html><body>" + latin +
                      "</body></html>")
        << latinText;
    // One bad byte becomes U+FFFD by itself. Falling back to windows-1252 for the whole page would
    // spoil both é around it.
    QTest::newRow("UTF-8 with a stray byte: the rest stays UTF-8")
        << QByteArray("<meta charset=utf-8><p>\xC3\xA9 \xFF \xC3\xA9</p>")
        << QString::fromUtf8(u8"é \uFFFD é");
}

void TestHtml::charset()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, expected);
    QCOMPARE(read(html), expected);
}

void TestHtml::withoutTitle()
{
    // Two titles are at stake: the one in the head, turned off by the last argument, and the one
    // inside the svg, which must not appear as body text.
    const QByteArray html = "<html><head><title>Book</title></head><body><p>text</p>"
                            "<svg><title>icon</title></svg></body></html>";
    const std::optional<QByteArray> text =
        convert_html_bytes_to_utf8(html.constData(), html.size(), nullptr, false);
    QVERIFY(text);
    QCOMPARE(*text, QByteArray("text"));
}

void TestHtml::deepNesting()
{
    // Past the depth a browser keeps, elements are read as text of the deepest one kept.
    for (const QByteArray &element : {QByteArray("div"), QByteArray("b"), QByteArray("table")}) {
        // A reader that called itself once per level would risk running out of stack at this
        // depth.
        const int depth = 100000;
        // Built with repeated(): appending a tag at a time reserves the exact size each
        // time, which copies the whole text again on every tag.
        const QByteArray open = '<' + element + '>';
        const QByteArray close = "</" + element + '>';
        const QByteArray html =
            "<p>top</p>" + open.repeated(depth) + "deep" + close.repeated(depth) + "<p>bottom</p>";
        const QString text = read(html);
        // Only the start, the middle and the end are checked, as the exact text in between is not
        // the point. "bottom" must still begin its own line after all the closing tags, and the
        // message is cut to 200 characters.
        QVERIFY2(text.startsWith(QStringLiteral("top\n")) &&
                     text.contains(QStringLiteral("deep")) &&
                     text.endsWith(QStringLiteral("\nbottom")),
                 qPrintable(element + ": " + text.left(200)));
    }
}

void TestHtml::fromFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("page.html"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(page("<p>Hello</p><p>World</p>"));
    // Closing flushes QFile's buffer; without it the reader could find an empty file.
    file.close();

    QString reason;
    const std::optional<QByteArray> text = convert_html_to_utf8(path, &reason);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(*text, QByteArray("Hello\nWorld"));
    // Handed over unopened: the reader has to open the device itself and, as the last check on it
    // shows, close it again.
    QFile device(path);
    QCOMPARE(convert_html_device_to_utf8(&device, &reason), text);
    QVERIFY(!device.isOpen());

    QVERIFY(!convert_html_to_utf8(dir.filePath(QStringLiteral("missing.html")), &reason));
    QVERIFY2(reason.startsWith(QStringLiteral("cannot open")), qPrintable(reason));
}

void TestHtml::sniff_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("html");
    QTest::newRow("doctype") << QByteArray("<!DOCTYPE html>\n<html>") << true;
    QTest::newRow("doctype, lower case, legacy")
        << QByteArray("<!doctype HTML PUBLIC \"-//W3C") << true;
    QTest::newRow("html element") << QByteArray("<HTML lang=en>") << true;
    // Everything that may stand before the root element is skipped, in any mixture, until the html
    // tag itself is reached.
    QTest::newRow("after a byte-order mark, space, comments and an XML declaration")
        << QByteArray("\xEF\xBB\xBF \n<?xml version=\"1.0\"?>\n<!-- saved --><html>") << true;
    // An XML declaration proves nothing by itself; the root element decides.
    QTest::newRow("another XML document") << QByteArray("<?xml version=\"1.0\"?><svg>") << false;
    QTest::newRow("a word that starts like it") << QByteArray("<htmlx>") << false;
    QTest::newRow("text") << QByteArray("html") << false;
    // The tag lies inside a comment that never ends, so it does not count.
    QTest::newRow("comment left open") << QByteArray("<!-- <html>") << false;
}

void TestHtml::sniff()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, html);
    QCOMPARE(looks_like_html(head), html);
}

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHtml)
#include "tst_html.moc"
