// Legacy Word, Excel and PowerPoint files read through LibreOffice: text and order of
// each kind, the kind told by content under a wrong name, the same text from a kept
// LibreOffice and from one started per file, and the reasons of failure (no LibreOffice,
// no compound file, a LibreOffice that hangs). The .doc, .xls and .ppt files are made
// once, by LibreOffice itself (through the reader's own runner), from flat OpenDocument sources
// written here. A Word file is read through LibreOffice's flat OpenDocument, so that its
// tables keep their rows (LibreOffice's own text export puts each cell on a line).
#include "legacytotext.h"
#include "libreoffice.h"
#include "testdocs.h"

#include <QtTest>

#include <QProcess>
#include <QStandardPaths>

#include <signal.h>

namespace {

// Constants of one file are initialised in the order they are written, so this one has to stand
// above the sources that flatDocument builds from it.
const QByteArray namespaces =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "office:version=\"1.3\"";

// The mimetype is only the last part, such as "text", and the body has to bring its own
// office:text, office:spreadsheet or office:presentation element. Nothing is escaped here, so
// callers pass well-formed XML; the metadata goes before the body, as OpenDocument orders them.
QByteArray flatDocument(const char *mimetype, const QByteArray &body,
                        const QByteArray &meta = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document " + namespaces +
           " office:mimetype=\"application/vnd.oasis.opendocument." + mimetype + "\">" + meta +
           "<office:body>" + body + "</office:body></office:document>\n";
}

QByteArray cell(const QByteArray &text)
{
    return "<table:table-cell office:value-type=\"string\"><text:p>" + text +
           "</text:p></table:table-cell>";
}

// Only the vertical place varies. Frames are 3 cm high, so one at 1 cm ends at 4 cm and does not
// overlap the next at 5 cm, which keeps the reading order plain.
QByteArray frame(const QByteArray &y, const QByteArray &paragraphs)
{
    return "<draw:frame svg:x=\"2cm\" svg:y=\"" + y +
           "\" svg:width=\"20cm\" svg:height=\"3cm\"><draw:text-box>" + paragraphs +
           "</draw:text-box></draw:frame>";
}

// Covers what an export can lose: letters outside ASCII, a table row, a tab inside a paragraph and
// the metadata. The title differs from the heading, so one cannot be mistaken for the other.
const QByteArray wordSource =
    flatDocument("text",
                 "<office:text>"
                 "<text:h text:outline-level=\"1\">Minutes of the meeting</text:h>"
                 "<text:p>First paragraph with Ünïcödé — and “quotes”.</text:p>"
                 "<table:table table:name=\"T\"><table:table-column "
                 "table:number-columns-repeated=\"2\"/><table:table-row>" +
                     cell("a1") + cell("b1") +
                     "</table:table-row></table:table>"
                     "<text:p>Last<text:tab/>paragraph.</text:p>"
                     "</office:text>",
                 "<office:meta><dc:title>Minutes</dc:title>"
                 "<meta:initial-creator>Ada Writer</meta:initial-creator></office:meta>");

// Both cells share a line, and the title "Minutes" is absent, as it belongs to the metadata. No
// line feed follows the last paragraph.
const QByteArray wordText = "Minutes of the meeting\n"
                            "First paragraph with Ünïcödé — and “quotes”.\n"
                            "a1\tb1\n"
                            "Last\tparagraph.";

// Has an empty row between two full ones, an empty cell between two others, and a comma inside a
// cell. These are the places where rows or columns could shift or a text be split.
const QByteArray spreadsheet = flatDocument(
    "spreadsheet", "<office:spreadsheet>"
                   "<table:table table:name=\"Prices\">"
                   "<table:table-row>" +
                       cell("Apple") +
                       "<table:table-cell office:value-type=\"float\" office:value=\"1.5\">"
                       "<text:p>1.5</text:p></table:table-cell></table:table-row>"
                       "<table:table-row><table:table-cell/></table:table-row>"
                       "<table:table-row>" +
                       cell("Pear, green") + "<table:table-cell/>" + cell("late column") +
                       "</table:table-row>"
                       "</table:table>"
                       "<table:table table:name=\"Zweites Blatt\">"
                       "<table:table-row>" +
                       cell("Nur eine Zelle") +
                       "</table:table-row></table:table>"
                       "</office:spreadsheet>");

// Each sheet opens with its name on a line. The empty row stays as an empty line, and the empty
// cell leaves two tabs in a row before "late column"; the cell with the comma gets no quotes.
const QByteArray workbookText = "Prices\n"
                                "Apple\t1.5\n"
                                "\n"
                                "Pear, green\t\tlate column\n"
                                "Zweites Blatt\n"
                                "Nur eine Zelle";

// The first slide has notes and the second has none, so the expected text can show that notes stay
// with their own slide and are not gathered at the end.
const QByteArray presentation = flatDocument(
    "presentation", "<office:presentation>"
                    "<draw:page draw:name=\"one\">" +
                        frame("1cm", "<text:p>First slide title</text:p>") +
                        frame("5cm", "<text:p>Body one</text:p><text:p>Body two</text:p>") +
                        "<presentation:notes>" + frame("5cm", "<text:p>Speaker note one</text:p>") +
                        "</presentation:notes></draw:page>"
                        "<draw:page draw:name=\"two\">" +
                        frame("1cm", "<text:p>Second slide title</text:p>") +
                        "</draw:page></office:presentation>");

const QByteArray presentationText = "First slide title\nBody one\nBody two\n"
                                    "Speaker note one\n"
                                    "Second slide title";

// The flat source converted into its folder with the given extension, by the reader's
// own LibreOffice: the one kept running then serves the tests that follow.
bool convertWithLibreOffice(const QString &source, const QString &extension)
{
    const QFileInfo info(source);
    QString reason;
    // The last path is the file expected from the run: "minutes.fodt" becomes "minutes.doc" in the
    // same folder, where the tests look for it.
    const bool done = run_libreoffice(
        libreoffice_program(QString()), source, extension, info.path(), 240000, true,
        info.path() + '/' + info.completeBaseName() + '.' + extension, &reason);
    // The caller only learns true or false, so the reason is printed here or lost.
    if (!done)
        qWarning() << reason;
    return done;
}

// Whether the process is gone or a zombie.
bool ended(pid_t pid)
{
    // The state letter in this file follows the program name, which stands in parentheses; Z marks
    // a zombie. A file that cannot be opened is taken to mean that the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
}

} // namespace

// Lets the enum travel through a test table, which keeps its values by meta-type. It has to stand
// outside the unnamed namespace and before the first use as a column.
Q_DECLARE_METATYPE(LegacyOfficeKind)

class TestLegacy : public QObject
{
    Q_OBJECT
private slots:
    // Slots run in the order declared, and two rely on it: this one makes the files the others
    // read, and oneLibreOfficeIsKept counts what is still running after the conversions before it.
    void initTestCase();
    void kindFromContent_data();
    void kindFromContent();
    void damagedDirectoriesStayBounded();
    void text_data();
    void text();
    void markdownAndMetadata();
    void oneLibreOfficeIsKept();
    void failures_data();
    void failures();
    void hangingLibreOfficeIsStoppedWithItsChildren();

private:
    QTemporaryDir m_dir;
    // Numbers the folders of text(), so each row works in one of its own (named-1, named-2 and so
    // on).
    int m_rows = 0;
};

void TestLegacy::initTestCase()
{
    // Skipping here skips every test of the class, as none of the fixtures can be made without
    // LibreOffice.
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        QSKIP("LibreOffice is not installed (scripts/install-deps installs it)");
    QVERIFY(m_dir.isValid());
    const struct
    {
        const char *name;
        QByteArray source;
        const char *extension;
    } fixtures[] = {
        {"minutes.fodt", wordSource, "doc"},
        {"prices.fods", spreadsheet, "xls"},
        {"slides.fodp", presentation, "ppt"},
    };
    // A fixture that cannot be made fails initTestCase, and the tests then do not run on missing
    // files. The message names the source at fault.
    for (const auto &f : fixtures) {
        const QString source = m_dir.filePath(f.name);
        QVERIFY(testdocs::writeFile(source, f.source));
        QVERIFY2(convertWithLibreOffice(source, f.extension), f.name);
    }
}

void TestLegacy::kindFromContent_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<LegacyOfficeKind>("kind");
    QTest::newRow("word") << "minutes.doc"
                          << "minutes.doc" << LegacyOfficeKind::Word;
    // The extension says Word and the content Excel: the content has to win.
    QTest::newRow("excel named .doc") << "prices.xls"
                                      << "prices.doc" << LegacyOfficeKind::Excel;
    QTest::newRow("powerpoint without extension") << "slides.ppt"
                                                  << "slides" << LegacyOfficeKind::PowerPoint;
}

void TestLegacy::kindFromContent()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(LegacyOfficeKind, kind);
    const QByteArray bytes = testdocs::readFile(m_dir.filePath(file));
    // Eight bytes are enough, the length of the signature at the start of a compound file.
    QVERIFY(looks_like_ole2(bytes.left(8)));
    // Copies go into a folder of their own, so the fixtures that later slots read keep their names
    // and content. mkpath also succeeds when the folder is already there, as it is from the second
    // row on.
    const QString renamed = m_dir.filePath("renamed/" + name);
    QVERIFY(QDir(m_dir.path()).mkpath("renamed"));
    QVERIFY(testdocs::writeFile(renamed, bytes));
    QCOMPARE(legacy_office_kind_of(renamed), kind);
}

void TestLegacy::damagedDirectoriesStayBounded()
{
    const QByteArray doc = testdocs::readFile(m_dir.filePath("minutes.doc"));
    // The noise below is written anywhere in the first 4096 bytes, so the file has to be longer
    // than that.
    QVERIFY(doc.size() > 4096);
    // The directory's first sector chained to itself: the reader stops after its bound,
    // having never reached the WordDocument entry in the second sector.
    QByteArray loop = doc;
    // The header holds the number of the first directory sector at 0x30 and that of the first
    // allocation table sector at 0x4c, both little-endian.
    const quint32 directory = qFromLittleEndian<quint32>(loop.constData() + 0x30);
    const quint32 table = qFromLittleEndian<quint32>(loop.constData() + 0x4c);
    // Sector n starts at 512 × (n + 1), as the header fills the first 512 bytes, and the table has
    // four bytes per sector naming the next one. With directory 5 and table 2 the entry lies at
    // 512 × 3 + 20 = 1556, and writing 5 there makes the sector follow itself. This holds while
    // the directory sector is below 128, the number of entries in one table sector.
    qToLittleEndian<quint32>(directory, loop.data() + 512 * (table + 1) + 4 * directory);
    QBuffer looped(&loop);
    looped.open(QIODevice::ReadOnly);
    QCOMPARE(legacy_office_kind_of(&looped), LegacyOfficeKind::Unknown);
    // Noise over the header and the sectors after it: any kind, never a crash or a hang.
    for (quint32 seed = 1; seed <= 300; ++seed) {
        // A fresh copy for each seed, so damage does not pile up and a failing seed can be
        // repeated alone.
        QByteArray damaged = doc;
        const QByteArray noise = testdocs::randomBytes(64, seed);
        // Bytes are taken in pairs. The first picks a 16-byte block, the second a place in it, and
        // the first is also the value written: 0x03 and 0x15 set byte 3 × 16 + 5 = 53 to 3. The
        // highest place is 255 × 16 + 15 = 4095. The casts to quint8 keep the index from going
        // negative where char is signed.
        for (int i = 0; i + 1 < noise.size(); i += 2)
            damaged[quint8(noise.at(i)) * 16 % 4096 + quint8(noise.at(i + 1)) % 16] = noise.at(i);
        QBuffer buffer(&damaged);
        buffer.open(QIODevice::ReadOnly);
        // The result is ignored on purpose: returning at all is what is tested.
        legacy_office_kind_of(&buffer);
    }
}

void TestLegacy::text_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("keepRunning");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("word, kept LibreOffice") << "minutes.doc"
                                            << "minutes.doc" << true << wordText;
    // Same file and same expected text as the row above, so any difference between the two ways of
    // running LibreOffice shows up here.
    QTest::newRow("word, a LibreOffice per file") << "minutes.doc"
                                                  << "minutes.doc" << false << wordText;
    QTest::newRow("excel, every sheet") << "prices.xls"
                                        << "prices.xls" << true << workbookText;
    QTest::newRow("powerpoint, notes after their slide")
        << "slides.ppt"
        << "slides.ppt" << true << presentationText;
    QTest::newRow("excel named .ppt") << "prices.xls"
                                      << "x.ppt" << true << workbookText;
    // A name that begins like a command-line option of LibreOffice. It still has to be taken as
    // the file to read.
    QTest::newRow("word named -env:x.doc, read as a file") << "minutes.doc"
                                                           << "-env:x.doc" << true << wordText;
}

void TestLegacy::text()
{
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(bool, keepRunning);
    QFETCH(QByteArray, expected);
    // A folder for this row alone, so that the listing at the end can only show what this
    // conversion left there.
    const QString folder = m_dir.filePath(QString("named-%1").arg(++m_rows));
    QVERIFY(QDir(m_dir.path()).mkpath(folder));
    const QString path = folder + '/' + name;
    // A copy under the row's name leaves the fixture alone, and the reader sees the misleading
    // name.
    QVERIFY(QFile::copy(m_dir.filePath(file), path));
    LegacyOfficeOptions options;
    options.keepRunning = keepRunning;
    QString reason;
    const std::optional<QByteArray> read = convert_legacy_office_to_utf8(path, options, &reason);
    QVERIFY2(read, qPrintable(reason));
    QCOMPARE(*read, expected);
    // Nothing is left beside the file (LibreOffice's lock file, say).
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// Markdown, the plain text beside it and the metadata come from one reading of the flat
// document LibreOffice writes; its generator is no metadata of the document.
void TestLegacy::markdownAndMetadata()
{
    QByteArray plain;
    DocumentMetadata metadata;
    LegacyOfficeRead how;
    // Markdown is the return value, while the plain text and the metadata are written through the
    // two pointers, so both variables must outlive the call.
    how.markdown = true;
    how.plainText = &plain;
    how.metadata = &metadata;
    QString reason;
    const std::optional<QByteArray> md =
        convert_legacy_office(m_dir.filePath("minutes.doc"), LegacyOfficeOptions(), how, &reason);
    QVERIFY2(md, qPrintable(reason));
    QVERIFY2(md->startsWith("# Minutes of the meeting\n\n"), md->constData());
    // The table has a single row, which becomes the heading row with the separator line under it.
    QVERIFY2(md->contains("\n| a1 | b1 |\n| --- | --- |\n"), md->constData());
    // Asking for Markdown must not change the plain text: it is the same as text() expects from a
    // plain reading.
    QCOMPARE(plain, wordText);
    // The order counts: title first, then the author, which the source gives as
    // meta:initial-creator.
    QCOMPARE(metadata.value(0), qMakePair(QString("title"), QString("Minutes")));
    QCOMPARE(metadata.value(1), qMakePair(QString("author"), QString("Ada Writer")));
    for (const auto &entry : qAsConst(metadata))
        QVERIFY(entry.first != "creator");
}

void TestLegacy::oneLibreOfficeIsKept()
{
    // The files above, after the first, went to one LibreOffice that stays running: found
    // through its pipe, not stopped for want of it.
    int kept = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // Not every folder in /proc is a process, and a process may end between the listing and
        // this line.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The program name may itself hold spaces or parentheses, so the fields are counted from
        // behind the last ')'. From "4242 (soffice.bin) S 4200 1" the rest splits into S, 4200 and
        // 1: the state is field 0 and the parent's number field 1.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Only children of this test count, so a LibreOffice that someone has open on the same
        // machine does not disturb the result.
        if (line.contains("(soffice.bin)") && fields.size() > 1 &&
            fields.at(1).toLongLong() == QCoreApplication::applicationPid())
            ++kept;
    }
    // None would mean it was stopped between files; two, that another was started beside it.
    QCOMPARE(kept, 1);
}

void TestLegacy::failures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("reason");
    const QByteArray doc = testdocs::readFile(m_dir.filePath("minutes.doc"));
    const QByteArray xls = testdocs::readFile(m_dir.filePath("prices.xls"));
    const QByteArray ppt = testdocs::readFile(m_dir.filePath("slides.ppt"));
    // A path where nothing exists stands for a machine without LibreOffice, although the fixtures
    // needed one to be made.
    const QString missing = m_dir.filePath("no-such-soffice");
    QTest::newRow("no LibreOffice for .doc")
        << "a.doc" << doc << missing
        << "needs LibreOffice to read .doc files: install libreoffice-writer-nogui";
    // Both the extension in the reason and the package to install follow the content, not the
    // name.
    QTest::newRow("no LibreOffice for .xls, named .doc")
        << "b.doc" << xls << missing
        << "needs LibreOffice to read .xls files: install libreoffice-calc-nogui";
    QTest::newRow("no LibreOffice for .ppt")
        << "c.ppt" << ppt << missing
        << "needs LibreOffice to read .ppt files: install libreoffice-impress-nogui";
    // RTF is often saved as .doc, but it lacks the compound file signature and is refused for
    // that.
    QTest::newRow("not a compound file") << "d.doc" << QByteArray("{\\rtf1 hello}") << QString()
                                         << "not a Word, Excel or PowerPoint 97–2003 file";
    // The header of a real file, then noise: no directory, so the name says Word.
    QTest::newRow("damaged compound file")
        << "e.doc" << doc.left(512) + testdocs::randomBytes(8192, 3) << QString()
        << "LibreOffice could not read it";
}

void TestLegacy::failures()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, program);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(file);
    QVERIFY(testdocs::writeFile(path, bytes));
    LegacyOfficeOptions options;
    options.program = program;
    QString why;
    QVERIFY(!convert_legacy_office_to_utf8(path, options, &why));
    // Only the start is compared, which leaves room for details after it.
    QVERIFY2(why.startsWith(reason), qPrintable(why));
}

void TestLegacy::hangingLibreOfficeIsStoppedWithItsChildren()
{
    // Stands in for a LibreOffice stuck on a file, with a process of its own started.
    const QString script = m_dir.filePath("stuck-soffice");
    const QString childPid = m_dir.filePath("child.pid");
    // The shell starts a sleep in the background, writes down its number and waits for it.
    // Stopping the shell alone would leave the sleep running, and the number lets the test see
    // whether that happened.
    QVERIFY(testdocs::writeFile(script, "#!/bin/sh\nsleep 600 &\necho $! > '" +
                                            QFile::encodeName(childPid) + "'\nwait\n"));
    // Without the right to execute, the script could not be started, and the failure would have
    // another reason than the time limit.
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    LegacyOfficeOptions options;
    options.program = script;
    // One second keeps the test short and comes back in the reason as "1 s".
    options.timeoutMs = 1000;
    // The script has to be started for this file alone; a kept LibreOffice must not do the work in
    // its place.
    options.keepRunning = false;
    QString why;
    QVERIFY(!convert_legacy_office_to_utf8(m_dir.filePath("minutes.doc"), options, &why));
    QCOMPARE(why, "LibreOffice took longer than 1 s");
    const pid_t child = pid_t(testdocs::readFile(childPid).trimmed().toInt());
    // A missing or empty file gives 0, and ended(0) would be true because /proc has no process 0.
    // Without this check the last one could pass with nothing proved. The sleep lasts 600 seconds,
    // far longer than QTRY_VERIFY waits, so it cannot have ended by itself.
    QVERIFY(child > 0);
    // Killed with its group; reaped by init, so it may linger a moment as a zombie.
    QTRY_VERIFY(ended(child));
}

// No window or font is needed in this process, so it runs without a display.
QTEST_GUILESS_MAIN(TestLegacy)
#include "tst_legacy.moc"
