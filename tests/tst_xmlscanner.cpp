// The XML scanner against expat on the same small documents: the same elements, attributes
// and text, and the same decision to accept or reject, however the bytes are cut into
// chunks.
#include "xml/xmlscanner.h"

#include <QtTest>

#include <expat.h>

namespace {

// Elements, attributes and text as one list; text between two other events is joined,
// since both readers may hand it over in pieces.
struct Events
{
    // One entry per event: "<b c=[1]>" for a start, "</b>" for an end, text between double quotes,
    // and a last "error" when the document was refused.
    QStringList list;
    bool accepted = false;

    void start(const char *name, const char **attributes)
    {
        QString s = QStringLiteral("<") + QString::fromUtf8(name);
        // Names and values alternate in one array that ends with a null pointer, hence the step of
        // two.
        for (; *attributes; attributes += 2)
            s += QLatin1Char(' ') + QString::fromUtf8(attributes[0]) + QStringLiteral("=[") +
                 QString::fromUtf8(attributes[1]) + QLatin1Char(']');
        list << s + QLatin1Char('>');
    }
    void end(const char *name)
    {
        list << QStringLiteral("</") + QString::fromUtf8(name) + QLatin1Char('>');
    }
    void text(const char *data, int size)
    {
        // Each piece is decoded by itself, so a piece ending inside a multibyte character would
        // show as replacement characters. The comparison thus also requires that text is never
        // handed over cut in such a place.
        const QString t = QString::fromUtf8(data, size);
        // Tags start with '<', so a leading quote marks a text entry. The new piece goes in before
        // the closing quote: "y" followed by z becomes "yz".
        if (!list.isEmpty() && list.last().startsWith(QLatin1Char('"')))
            list.last().insert(list.last().size() - 1, t);
        else
            list << QLatin1Char('"') + t + QLatin1Char('"');
    }
};

// Turns the scanner's callbacks into Events. The skipping tests derive from it and record first,
// then ask the scanner to skip.
class Recorder : public XmlScanner::Handler
{
public:
    Events events;
    void start(const char *name, const char **attributes) override
    {
        events.start(name, attributes);
    }
    void end(const char *name) override { events.end(name); }
    void text(const char *data, int size) override { events.text(data, size); }
};

// The scanner fed the document cut at the given offsets.
Events scan(const QByteArray &xml, const QVector<int> &cuts = {})
{
    Recorder recorder;
    XmlScanner scanner(recorder);
    int from = 0;
    bool ok = true;
    for (const int cut : cuts) {
        // Cuts are offsets in ascending order: {3} on ten bytes feeds bytes 0 to 2, then 3 to 9. A
        // cut at 0 gives an empty first chunk. After a refusal nothing more is fed.
        ok = ok && scanner.feed(xml.constData() + from, size_t(cut - from), false);
        from = cut;
    }
    // The last chunk is marked as final even when it is empty, since only then can an element left
    // open be reported.
    ok = ok && scanner.feed(xml.constData() + from, size_t(xml.size() - from), true);
    recorder.events.accepted = ok;
    if (!ok)
        recorder.events.list << QStringLiteral("error");
    return recorder.events;
}

// Expat as the reader set it up before the scanner: no namespace processing, a DTD refused.
Events expat(const QByteArray &xml)
{
    // Carries the parser beside the events because the DOCTYPE callback gets only this pointer and
    // needs the parser to stop it.
    struct Context
    {
        Events events;
        XML_Parser parser;
    } context;
    context.parser = XML_ParserCreate(nullptr);
    XML_SetUserData(context.parser, &context);
    // The lambdas capture nothing, so they convert to the plain function pointers expat takes;
    // their state comes through the user data.
    XML_SetElementHandler(
        context.parser,
        [](void *c, const XML_Char *name, const XML_Char **a) {
            static_cast<Context *>(c)->events.start(name, a);
        },
        [](void *c, const XML_Char *name) { static_cast<Context *>(c)->events.end(name); });
    XML_SetCharacterDataHandler(context.parser, [](void *c, const XML_Char *s, int size) {
        static_cast<Context *>(c)->events.text(s, size);
    });
    XML_SetStartDoctypeDeclHandler(
        context.parser, [](void *c, const XML_Char *, const XML_Char *, const XML_Char *, int) {
            // XML_FALSE makes the stop final, so XML_Parse returns an error and the document
            // counts as refused.
            XML_StopParser(static_cast<Context *>(c)->parser, XML_FALSE);
        });
    XML_SetParamEntityParsing(context.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // The whole document goes in at once, marked as final: this side is the uncut reference.
    context.events.accepted =
        XML_Parse(context.parser, xml.constData(), xml.size(), XML_TRUE) == XML_STATUS_OK;
    if (!context.events.accepted)
        context.events.list << QStringLiteral("error");
    XML_ParserFree(context.parser);
    return context.events;
}

// Events up to an error may differ in how far each reader got; the decision may not.
QStringList comparable(const Events &e)
{
    return e.accepted ? e.list : QStringList{QStringLiteral("error")};
}

} // namespace

// One table of small documents serves two tests: against expat, and against the scanner itself
// with the bytes cut. The other tests cover what such a comparison does not show: long tokens,
// error position and reason, many attributes, skipping, and the choice of encoding.
class TestXmlScanner : public QObject
{
    Q_OBJECT
private slots:
    void sameAsExpat_data();
    void sameAsExpat();
    // Qt Test finds a test's rows by the name ending in _data, so this passes the shared table on.
    void sameWhereverCut_data() { sameAsExpat_data(); }
    void sameWhereverCut();
    void longTokensAcrossManyChunks();
    void errorSaysWhereAndWhy();
    void collidingAttributeNames();
    void skippedElementIsStillChecked();
    void skippedParentIsStillChecked();
    void encoding_data();
    void encoding();
};

void TestXmlScanner::sameAsExpat_data()
{
    QTest::addColumn<QByteArray>("xml");
    // The expected decision is written down for each row, so a row also fails when scanner and
    // expat agree on the wrong one.
    QTest::addColumn<bool>("wellFormed");

    auto row = [](const char *why, const QByteArray &xml, bool wellFormed) {
        QTest::newRow(why) << xml << wellFormed;
    };
    row("declaration, namespaces, attributes, text",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<w:d xmlns:w=\"u\"><w:p a=\"1\" b='2'>x y</w:p><e/><f >t</f ></w:d>\n",
        true);
    // The last reference gives a CR that must stay a CR: only line ends typed as such are changed.
    row("predefined entities and character references",
        "<a t=\"&lt;&amp;&#65;&#x42;&quot;&apos;&gt;\">&lt;&gt;&amp;&quot;&apos;&#233;&#x1F600;"
        "&#xd;</a>",
        true);
    // Expected text is 1, 2 and 3 each followed by LF, then one more LF: CR LF is one line end,
    // but LF CR is two.
    row("CR LF and a lone CR are LF in text", "<a>1\r\n2\r3\n\r</a>", true);
    // The tab and the CR LF give one space each, LF CR gives two, and the two references remain a
    // real tab and a real LF.
    row("attribute whitespace becomes spaces, references stay", "<a v=\"x\ty\r\nz\n\r&#9;&#10;\"/>",
        true);
    // The section ends at the last two of its three brackets, so the first is text. With the "]>"
    // that follows, the joined text holds "]]>", which is allowed because it was never typed so in
    // plain text.
    row("CDATA is text", "<a>x<![CDATA[<b>&amp;\r\n]]]>]>y</a>", true);
    // Only a, b and the end of a are left as events. The target xml-stylesheet is allowed although
    // xml alone is reserved.
    row("comments and processing instructions are skipped",
        "<?pi data?><!-- c - d --><a><!--x--><?t?>b<?xml-stylesheet x?></a><!---->\n<?e?>\n", true);
    row("a letter XML 1.0 does not take in names (Arabic U+063E)", "<a\xD8\xBE/>", false);
    row("a character past the BMP in a name", "<a\xF0\x9F\x98\x80/>", false);
    row("byte-order mark, multibyte names and text",
        "\xEF\xBB\xBF<\xC3\xA9 \xC3\xBC=\"\xC3\xA4\">\xE6\x97\xA5 \xF0\x9F\x98\x80</\xC3\xA9>",
        true);
    row("brackets and '>' in text", "<a>]] ]x] > ]]</a>", true);
    // Well-formed as XML, but both readers refuse any DOCTYPE, so false here means refused.
    row("a DTD", "<!DOCTYPE a><a/>", false);
    row("a DTD declaring an entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false);
    row("an unknown entity", "<a>&nbsp;</a>", false);
    row("an entity in an attribute that is unknown", "<a b=\"&e;\"/>", false);
    row("a reference without its semicolon", "<a>&amp</a>", false);
    row("a bare ampersand", "<a>a & b</a>", false);
    row("character reference zero", "<a>&#0;</a>", false);
    row("character reference to a surrogate", "<a>&#xD800;</a>", false);
    row("character reference past U+10FFFF", "<a>&#x110000;</a>", false);
    row("character reference U+FFFE", "<a>&#xFFFE;</a>", false);
    row("character reference with a capital X", "<a>&#X41;</a>", false);
    row("character reference with no digits", "<a>&#;</a>", false);
    row("'<' in an attribute value", "<a b=\"<\"/>", false);
    row("mismatched tags", "<a><b></a></b>", false);
    row("an element left open", "<a><b></b>", false);
    row("a part cut inside a tag", "<a><b c=\"", false);
    row("text after the root", "<a/>x", false);
    row("a second root", "<a/><b/>", false);
    row("text before the root", "x<a/>", false);
    row("nothing at all", "", false);
    row("only a declaration", "<?xml version=\"1.0\"?>", false);
    row("overlong UTF-8", "<a>\xC0\xAF</a>", false);
    row("UTF-8 of a surrogate", "<a>\xED\xA0\x80</a>", false);
    row("a cut UTF-8 sequence", "<a>\xE6\x97</a>", false);
    // Correct as UTF-8, but not a character XML allows.
    row("U+FFFF", "<a>\xEF\xBF\xBF</a>", false);
    row("a control character", "<a>\x01</a>", false);
    // The length is given because a literal would otherwise end at its NUL: three bytes, the NUL
    // and four more make 8.
    row("a NUL", QByteArray("<a>\0</a>", 8), false);
    row("invalid UTF-8 in an attribute value", "<a b=\"\xFF\"/>", false);
    row("a duplicate attribute", "<a b='1' b='2'/>", false);
    row("attributes without a space between", "<a b='1'c='2'/>", false);
    row("an attribute without a value", "<a b/>", false);
    row("an unquoted value", "<a b=1/>", false);
    row("']]>' in text", "<a>]]></a>", false);
    row("'--' in a comment", "<a><!-- a -- b --></a>", false);
    row("a comment left open", "<a/><!-- x", false);
    row("a processing instruction without a target", "<a><? x?></a>", false);
    row("a processing instruction named xml", "<a><?xml version='1.0'?></a>", false);
    row("a processing instruction named XML", "<a><?XML x?></a>", false);
    // After a leading space this is no longer a declaration but a processing instruction with the
    // reserved name.
    row("a declaration not at the start", " <?xml version=\"1.0\"?><a/>", false);
    row("a declaration without a version", "<?xml encoding=\"UTF-8\"?><a/>", false);
    row("a CDATA section left open", "<a><![CDATA[x</a>", false);
    row("a CDATA section outside the root", "<![CDATA[x]]><a/>", false);
    row("an end tag alone", "</a>", false);
    row("a name starting with a digit", "<1a/>", false);
    row("a slash not closing the tag", "<a/ >", false);
}

void TestXmlScanner::sameAsExpat()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, wellFormed);
    const Events mine = scan(xml);
    QCOMPARE(mine.accepted, wellFormed);
    QCOMPARE(comparable(mine), comparable(expat(xml)));
}

void TestXmlScanner::sameWhereverCut()
{
    QFETCH(QByteArray, xml);
    const QStringList whole = comparable(scan(xml));
    // Both ends are included, so an empty first and an empty last chunk are tried as well.
    for (int at = 0; at <= xml.size(); ++at)
        QVERIFY2(comparable(scan(xml, {at})) == whole, qPrintable(QString::number(at)));
    // Cuts at 1 up to size - 1 make chunks of a single byte, so every token is spread over as many
    // feeds as it has bytes.
    QVector<int> everyByte;
    for (int at = 1; at < xml.size(); ++at)
        everyByte << at;
    QCOMPARE(comparable(scan(xml, everyByte)), whole);
}

void TestXmlScanner::longTokensAcrossManyChunks()
{
    // A tag or a comment longer than many chunks is looked at again only now and then: it
    // must still come out whole, and the text around it too.
    const QByteArray value(300000, 'v');
    // About 600,000 bytes, so with a cut every 1,000 both the tag and the comment run over some
    // 300 chunks.
    const QByteArray xml = "<a>x<b c=\"" + value + "\" d='1'/>y<!--" + value + "-->z</a>";
    QVector<int> cuts;
    for (int at = 1000; at < xml.size(); at += 1000)
        cuts << at;
    const Events events = scan(xml, cuts);
    QVERIFY(events.accepted);
    // The comment gives no event, so y and z on its two sides join into one text.
    QCOMPARE(events.list,
             QStringList({"<a>", "\"x\"", "<b c=[" + QString::fromLatin1(value) + "] d=[1]>",
                          "</b>", "\"yz\"", "</a>"}));
}

void TestXmlScanner::errorSaysWhereAndWhy()
{
    Recorder recorder;
    XmlScanner scanner(recorder);
    // The line counts the line ends as they came, before any is decoded in place.
    const QByteArray first = "<a>\r\nx&#10;y\n<b";
    // The tag begins in the first chunk and its second c comes in this one, so only the second
    // feed can fail.
    const QByteArray second = " c='1' c='2'/>\n</a>";
    QVERIFY(scanner.feed(first.constData(), size_t(first.size()), false));
    QVERIFY(!scanner.feed(second.constData(), size_t(second.size()), true));
    QCOMPARE(scanner.lineNumber(), qint64(3));
    QCOMPARE(scanner.errorString(), QStringLiteral("duplicate attribute"));
}

void TestXmlScanner::collidingAttributeNames()
{
    // 65,536 long attribute names of one tag, alike but for their 8-byte blocks: the check
    // for a duplicate sorts them, with no worst case that names can be chosen for (an
    // unsalted hash of them could be made to collide every time).
    const QByteArray a("00s0\xC6\x80"
                       "00");
    // Both blocks are 8 bytes long. The literal above is split in two so that its hex escape does
    // not take the digits after it.
    const QByteArray b("000Jaf\xC6\x80");
    QByteArray tag = "<e";
    // Each attribute takes 268 bytes: a space, an 8-byte prefix, 256 bytes of blocks and three for
    // the empty value. For 65,536 of them that is under 17 MiB, within the 20 reserved.
    tag.reserve(20 << 20);
    QByteArray last;
    for (int i = 0; i < 65536; ++i) {
        last = " collided";
        // Each of the 16 bits of i picks one of two 16-byte pairs, so no two names are equal. For
        // i = 5, pairs 0 and 2 are made of b and the others of a.
        for (int bit = 0; bit < 16; ++bit)
            last += (i >> bit & 1) ? b + b : a + a;
        tag += last + "=''";
    }
    struct Counter : XmlScanner::Handler
    {
        int attributes = 0;
        void start(const char *, const char **a) override
        {
            for (; *a; a += 2)
                ++attributes;
        }
        void end(const char *) override {}
        void text(const char *, int) override {}
    };
    // Unsalted, the check takes minutes on these names; the time itself is
    // scripts/bench --hostile's figure.
    for (const bool duplicate : {false, true}) {
        // After the loop, last still holds the final name with its leading space, so adding it
        // again makes exactly one duplicate.
        const QByteArray xml = tag + (duplicate ? last + "='again'" : QByteArray()) + "/>";
        Counter counter;
        XmlScanner scanner(counter);
        QCOMPARE(scanner.feed(xml.constData(), size_t(xml.size()), true), !duplicate);
        // Zero for the duplicate: the check comes before the start callback, so a handler never
        // sees such a tag.
        QCOMPARE(counter.attributes, duplicate ? 0 : 65536);
        if (duplicate)
            QCOMPARE(scanner.errorString(), QStringLiteral("duplicate attribute"));
    }
}

void TestXmlScanner::skippedElementIsStillChecked()
{
    struct Skipper : Recorder
    {
        // Set after construction, because the scanner needs its handler first and the handler
        // needs the scanner.
        XmlScanner *scanner = nullptr;
        void start(const char *name, const char **attributes) override
        {
            Recorder::start(name, attributes);
            if (qstrcmp(name, "skip") == 0)
                scanner->skipCurrentElement();
        }
    };
    const QByteArray good = "<a><skip x='1'><b>t</b>u<skip/></skip>v<skip/></a>";
    Skipper skipper;
    XmlScanner scanner(skipper);
    skipper.scanner = &scanner;
    QVERIFY(scanner.feed(good.constData(), size_t(good.size()), true));
    // The skipped element still reports its own start and end, with nothing between them. The
    // inner skip is left out with the rest, and events resume at v.
    QCOMPARE(skipper.events.list,
             QStringList({"<a>", "<skip x=[1]>", "</skip>", "\"v\"", "<skip>", "</skip>", "</a>"}));

    // The unknown entity lies inside the skipped part, where no event would show it, yet it must
    // still refuse the document.
    const QByteArray bad = "<a><skip><b>&bogus;</b></skip></a>";
    Skipper failing;
    XmlScanner strict(failing);
    failing.scanner = &strict;
    QVERIFY(!strict.feed(bad.constData(), size_t(bad.size()), true));
    QCOMPARE(strict.errorString(), QStringLiteral("undefined entity"));
}

// A reader that has seen what it wants of an element's children leaves the rest of them.
void TestXmlScanner::skippedParentIsStillChecked()
{
    struct Skipper : Recorder
    {
        XmlScanner *scanner = nullptr;
        void start(const char *name, const char **attributes) override
        {
            Recorder::start(name, attributes);
            if (qstrcmp(name, "stop") == 0)
                scanner->skipParentElement();
        }
    };
    const QByteArray good = "<a><p><x/><stop y='1'><b>t</b></stop><c/>u</p>v<p><stop/></p></a>";
    Skipper skipper;
    XmlScanner scanner(skipper);
    skipper.scanner = &scanner;
    QVERIFY(scanner.feed(good.constData(), size_t(good.size()), true));
    // After stop begins, all up to the end of p is left out, even stop's own end tag; p's end is
    // still reported, and v follows as usual.
    QCOMPARE(skipper.events.list, QStringList({"<a>", "<p>", "<x>", "</x>", "<stop y=[1]>", "</p>",
                                               "\"v\"", "<p>", "<stop>", "</p>", "</a>"}));

    const QByteArray bad = "<a><p><stop/><b>&bogus;</b></p></a>";
    Skipper failing;
    XmlScanner strict(failing);
    failing.scanner = &strict;
    QVERIFY(!strict.feed(bad.constData(), size_t(bad.size()), true));
    QCOMPARE(strict.errorString(), QStringLiteral("undefined entity"));
}

void TestXmlScanner::encoding_data()
{
    QTest::addColumn<QByteArray>("start");
    // Tells whether the bytes are the whole document or more may follow.
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("expected");
    // Kept as int so that the table column does not need the enum registered with Qt's type
    // system.
    const int unknown = int(XmlScanner::Encoding::Unknown);
    const int utf8 = int(XmlScanner::Encoding::Utf8);
    const int other = int(XmlScanner::Encoding::Other);
    QTest::newRow("no declaration") << QByteArray("<w:document>") << false << utf8;
    QTest::newRow("UTF-8 declared in lower case")
        << QByteArray("<?xml version='1.0' encoding='utf-8'?><a/>") << false << utf8;
    QTest::newRow("byte-order mark and declaration without encoding")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>") << false << utf8;
    // The lengths are explicit because these byte strings contain NULs.
    QTest::newRow("UTF-16 LE mark") << QByteArray("\xFF\xFE<\0", 4) << false << other;
    QTest::newRow("UTF-16 BE mark") << QByteArray("\xFE\xFF\0<", 4) << false << other;
    QTest::newRow("UTF-16 without a mark") << QByteArray("<\0?\0", 4) << false << other;
    QTest::newRow("Latin-1 declared")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") << false << other;
    QTest::newRow("ASCII declared: its rules are expat's")
        << QByteArray("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>") << false << other;
    // An encoding could still be named in the missing part, so no answer is possible yet.
    QTest::newRow("declaration cut before its end")
        << QByteArray("<?xml version=\"1.0\" enc") << false << unknown;
    QTest::newRow("byte-order mark cut") << QByteArray("\xEF\xBB") << false << unknown;
    // Just as short, but complete: nothing more can name an encoding, so the default, UTF-8,
    // holds.
    QTest::newRow("a declaration's start, then nothing more") << QByteArray("<?xm") << true << utf8;
}

void TestXmlScanner::encoding()
{
    QFETCH(QByteArray, start);
    QFETCH(bool, complete);
    QFETCH(int, expected);
    QCOMPARE(int(XmlScanner::encodingOf(start.constData(), size_t(start.size()), complete)),
             expected);
}

// Makes only a QCoreApplication, so this test runs without a display.
QTEST_GUILESS_MAIN(TestXmlScanner)
#include "tst_xmlscanner.moc"
