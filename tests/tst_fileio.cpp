// Natural order and the path rules (extension, stem, last component).
#include "fileio.h"
#include "filenames.h"
#include "testrun.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The tests of order, extension, last component and summary work on plain strings and need no
// files. The walk tests build real trees in a temporary directory of their own and use POSIX calls
// where Qt's view of names or permissions would not do.
class TestFileIO : public QObject
{
    Q_OBJECT
private slots:
    void naturalOrder_data();
    void naturalOrder();
    void naturalOrderIsStable();
    void extension_data();
    void extension();
    void lastComponent_data();
    void lastComponent();
    void walkFilePaths();
    void walkLimitAndNames();
    void isDocumentPath_data();
    void isDocumentPath();
    void documentPaths();
    void scanSummary_data();
    void scanSummary();
    void namesAreCarriedAsBytes_data();
    void namesAreCarriedAsBytes();
    void walkSeesNamesThatAreNotUtf8();
};

void TestFileIO::naturalOrder_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");
    // The runs 1, 2 and 10 compare as numbers, and "File" equals "file", so the case of the
    // letters does not pull file2 out of its place.
    QTest::newRow("digit runs by value, text without case")
        << QStringList{"/d/File10.pdf", "/d/file2.pdf", "/d/File1.pdf"}
        << QStringList{"/d/File1.pdf", "/d/file2.pdf", "/d/File10.pdf"};
    QTest::newRow("folder part decides first")
        << QStringList{"C:/b/A.pdf", "C:/a/Z.pdf"} << QStringList{"C:/a/Z.pdf", "C:/b/A.pdf"};
    // A path is compared piece by piece, split at its digit runs. The first piece of
    // "/x/Report2.pdf" is "/x/Report", a beginning of "/x/Report.pdf" and therefore smaller.
    QTest::newRow("shorter text piece is the smaller")
        << QStringList{"/x/Report.pdf", "/x/Report2.pdf"}
        << QStringList{"/x/Report2.pdf", "/x/Report.pdf"};
    // The same rule at work in a folder name: the piece "/x/d" ends before the 2 and is shorter
    // than "/x/d/a.pdf".
    QTest::newRow("folder d2 before its sibling d")
        << QStringList{"/x/d/a.pdf", "/x/d2/b.pdf"} << QStringList{"/x/d2/b.pdf", "/x/d/a.pdf"};
    // The separator has no special rank, so "sub/b.pdf" sorts between "a.pdf" and "z.pdf" like any
    // other text.
    QTest::newRow("sub-folder falls among the parent's files")
        << QStringList{"C:/d/a.pdf", "C:/d/z.pdf", "C:/d/sub/b.pdf"}
        << QStringList{"C:/d/a.pdf", "C:/d/sub/b.pdf", "C:/d/z.pdf"};
    // The two shortest numbers are 2 to the power 64 and the one after it, which would wrap to 0
    // and 1 in a 64-bit integer and so cannot be compared that way.
    QTest::newRow("runs longer than 64 bits compare by value")
        << QStringList{"n123456789012345678901234567890", "n99999999999999999999999999999",
                       "n18446744073709551617", "n18446744073709551616"}
        << QStringList{"n18446744073709551616", "n18446744073709551617",
                       "n99999999999999999999999999999", "n123456789012345678901234567890"};
    // The values are 10, 9 and 11, whatever the number of zeros in front.
    QTest::newRow("leading zeros do not count")
        << QStringList{"a010", "a9", "a0011"} << QStringList{"a9", "a010", "a0011"};
    // "000" and "0" are both zero, so these two names are equal and keep the order of the input.
    QTest::newRow("zero runs") << QStringList{"x1", "x000", "x0"}
                               << QStringList{"x000", "x0", "x1"};
    // a01 and a1 are equal as far as the number goes, so the file names x, y and z decide and the
    // files of the two folders interleave.
    QTest::newRow("leading zeros mix folders")
        << QStringList{"C:/a01/x.pdf", "C:/a01/z.pdf", "C:/a1/y.pdf"}
        << QStringList{"C:/a01/x.pdf", "C:/a1/y.pdf", "C:/a01/z.pdf"};
    // The empty string comes first, and digits come before letters.
    QTest::newRow("empty and digit-only strings")
        << QStringList{"10", "", "9", "a"} << QStringList{"", "9", "10", "a"};
}

void TestFileIO::naturalOrder()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    // Called on an object here, while the next test uses the static naturalSorted().
    QCOMPARE(FileIO().natural_sort(input), expected);
}

void TestFileIO::naturalOrderIsStable()
{
    // Equal keys keep their previous order, whichever came first.
    QCOMPARE(FileIO::naturalSorted({"d/a.pdf", "d/A.pdf", "d/b7", "d/B007"}),
             QStringList({"d/a.pdf", "d/A.pdf", "d/b7", "d/B007"}));
    // The same four names with each pair turned round: A.pdf now precedes a.pdf and B007 precedes
    // b7, as they stand in the input.
    QCOMPARE(FileIO::naturalSorted({"d/B007", "d/A.pdf", "d/b7", "d/a.pdf"}),
             QStringList({"d/A.pdf", "d/a.pdf", "d/B007", "d/b7"}));
    // Both case and leading zeros are ignored, so 0 means equal in order, not equal as strings.
    QCOMPARE(FileIO::naturalCompare(QStringLiteral("File007"), QStringLiteral("file7")), 0);
}

// In every row the stem followed by the extension gives back the file name, with nothing lost or
// changed in case.
void TestFileIO::extension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("stem");
    QTest::newRow("upper case kept") << "/d/Scan.PDF"
                                     << ".PDF"
                                     << "Scan";
    QTest::newRow("last dot decides") << "/d/Minutes.2021.PDF"
                                      << ".PDF"
                                      << "Minutes.2021";
    QTest::newRow("double extension") << "/d/x.tar.PDF"
                                      << ".PDF"
                                      << "x.tar";
    // A leading dot marks a hidden name and starts no extension, so the whole name is the stem.
    QTest::newRow("dot and pdf only") << "/d/.pdf"
                                      << ""
                                      << ".pdf";
    // Further leading dots are treated alike: ".pdf" after a first dot is still no extension.
    QTest::newRow("two dots and pdf") << "/d/..pdf"
                                      << ""
                                      << "..pdf";
    // Past the leading dot the usual rule applies, and the last dot separates the extension.
    QTest::newRow("hidden name with extension") << "/d/.notes.pdf"
                                                << ".pdf"
                                                << ".notes";
    // Only the last component is searched; the dot of "d.v2" must not yield an extension that runs
    // across the separator.
    QTest::newRow("dot in the folder only") << "/d.v2/README"
                                            << ""
                                            << "README";
    QTest::newRow("docx") << "a.docx"
                          << ".docx"
                          << "a";
}

void TestFileIO::extension()
{
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QFETCH(QString, stem);
    QCOMPARE(FileIO::extension(path), extension);
    QCOMPARE(FileIO::stem(path), stem);
}

void TestFileIO::lastComponent_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("file") << "data/Report 2.pdf"
                          << "Report 2.pdf";
    QTest::newRow("trailing separator") << "data/folder/"
                                        << "folder";
    // Trailing "." components are dropped as well as separators, until a real name is left.
    QTest::newRow("dot components") << "data/folder/./."
                                    << "folder";
    QTest::newRow("empty") << ""
                           << "";
    // The root has no name, and the result is empty rather than a separator.
    QTest::newRow("root") << "/"
                          << "";
#ifdef Q_OS_WIN
    QTest::newRow("backslashes") << "docs\\sub\\b.pdf"
                                 << "b.pdf";
    QTest::newRow("drive") << "C:\\"
                           << "";
#else
    // Outside Windows a backslash is legal within a file name, so splitting there would cut one
    // name into three.
    QTest::newRow("backslash is a name character") << "docs\\sub\\b.pdf"
                                                   << "docs\\sub\\b.pdf";
#endif
}

void TestFileIO::lastComponent()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(FileIO::lastComponent(path), name);
}

namespace {

using testrun::touch;

// A tree with files at three depths, a link to a folder and a dangling link.
void makeTree(const QDir &root)
{
    // Creates sub1 on the way to sub1/deep. QVERIFY can be used in this helper because it returns
    // void.
    QVERIFY(root.mkpath("sub1/deep"));
    QVERIFY(root.mkpath("sub2"));
    touch(root.filePath("a.pdf"));
    touch(root.filePath(".hidden.pdf"));
    touch(root.filePath("sub1/c.pdf"));
    touch(root.filePath("sub1/deep/d.pdf"));
    touch(root.filePath("sub2/e.pdf"));
    // linkdir leads to sub2, so a walk that followed links would list e.pdf twice. The second link
    // points to a file that does not exist.
    QVERIFY(QFile::link(root.filePath("sub2"), root.filePath("linkdir")));
    QVERIFY(QFile::link(root.filePath("missing.pdf"), root.filePath("dangling.pdf")));
}

} // namespace

void TestFileIO::walkFilePaths()
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    makeTree(root);
    const QString top = tmp.path();
    const QStringList paths = FileIO().walkFilePaths(top);

    // Everything but the linked folder's contents, each once, joined with the separator.
    const QString sep = QDir::separator();
    // The dangling link is listed like a file, since a walk only names what it finds; linkdir
    // appears neither as an entry nor as a folder.
    QStringList expected = {top + sep + "a.pdf",
                            top + sep + ".hidden.pdf",
                            top + sep + "dangling.pdf",
                            top + sep + "sub1" + sep + "c.pdf",
                            top + sep + "sub1" + sep + "deep" + sep + "d.pdf",
                            top + sep + "sub2" + sep + "e.pdf"};
    // The order in which a file system lists a folder is not fixed, so both lists are sorted
    // before they are compared.
    QStringList sortedPaths = paths;
    sortedPaths.sort();
    expected.sort();
    QCOMPARE(sortedPaths, expected);

    // Depth first, a folder's own files before its sub-folders', each tree contiguous.
    const auto at = [&](const QString &rel) {
        // The copy is needed because replace() changes the string in place. A path that is not in
        // the list would give -1.
        return paths.indexOf(top + sep + QString(rel).replace('/', sep));
    };
    // The three files of the top folder must take the positions 0 to 2. None can be -1 here, as
    // the comparison above has shown that all are present.
    for (const char *own : {"a.pdf", ".hidden.pdf", "dangling.pdf"})
        QVERIFY(at(own) < 3);
    // sub1 holds one file of its own, so the file from its sub-folder must follow at once, whether
    // sub1 or sub2 is walked first.
    QCOMPARE(at("sub1/deep/d.pdf"), at("sub1/c.pdf") + 1);

    // Root may read a folder whatever its permissions, so the check would not hold for that user.
    if (geteuid() != 0) {
        QVERIFY(QFile::setPermissions(root.filePath("sub2"), QFileDevice::Permissions()));
        // The closed folder costs the walk its one file, e.pdf, and the rest is still returned.
        QCOMPARE(FileIO().walkFilePaths(top).size(), paths.size() - 1);
        // Access is given back so that the temporary directory can be removed at the end.
        QFile::setPermissions(root.filePath("sub2"), QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner);
    }
    QVERIFY(FileIO().walkFilePaths(root.filePath("no such folder")).isEmpty());
}

void TestFileIO::walkLimitAndNames()
{
    QTemporaryDir tmp;
    makeTree(QDir(tmp.path()));
    const QStringList all = FileIO().walkFilePaths(tmp.path());
    // The third argument limits the number of files: of the six, the first four come back in the
    // same order. A limit of 0, as in the next check, means no limit.
    QCOMPARE(FileIO().walkFilePaths(tmp.path(), 1, 4), all.mid(0, 4));
    QCOMPARE(FileIO().walkFilePaths(tmp.path(), 1, 0), all);
    QStringList names;
    for (const QString &p : all)
        names.append(QFileInfo(p).fileName());
    // With 0 as the second argument the walk returns bare file names instead of joined paths, in
    // the same order.
    QCOMPARE(FileIO().walkFilePaths(tmp.path(), 0), names);
}

void TestFileIO::isDocumentPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("document");
    QTest::newRow("pdf") << "/d/a.pdf" << true;
    // extension() keeps upper case, so the comparison with the known kinds has to ignore it.
    QTest::newRow("a scanner's upper case") << "/d/SCAN.PDF" << true;
    QTest::newRow("mixed case docx") << "/d/Report.Docx" << true;
    QTest::newRow("hidden name with extension") << "/d/.notes.pdf" << true;
    // Text files are refused, which keeps the output of a run from being taken as input by the
    // next.
    QTest::newRow("an earlier run's output") << "/d/txt/a.txt" << false;
    QTest::newRow("old Word format, read through LibreOffice") << "/d/a.doc" << true;
    QTest::newRow("a kind not read") << "/d/a.key" << false;
    // Follows from extension(), which gives nothing for a name whose only dots are leading ones.
    QTest::newRow("no extension") << "/d/..pdf" << false;
    QTest::newRow("extension in the folder only") << "/d.pdf/README" << false;
    // The name begins with the two characters "~$"; the next row shows that the tilde alone is not
    // enough to refuse it.
    QTest::newRow("Office lock file") << "/d/~$report.docx" << false;
    QTest::newRow("tilde alone is a name") << "/d/~report.docx" << true;
}

void TestFileIO::isDocumentPath()
{
    QFETCH(QString, path);
    QFETCH(bool, document);
    QCOMPARE(FileIO::isDocumentPath(path), document);
}

void TestFileIO::documentPaths()
{
    // A folder as a scanner and an earlier run leave it.
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    QVERIFY(root.mkpath("txt"));
    QVERIFY(root.mkpath("sub"));
    // Nine files, of which five are documents. The lock file and the three text files must stay
    // out.
    for (const char *name : {"SCAN.PDF", "a.docx", "Report.Docx", "~$a.docx", "notes.txt",
                             "txt/a.txt", "txt/SCAN.txt", "sub/b10.pdf", "sub/b9.pdf"})
        touch(root.filePath(name));
    const QString sep = QDir::separator();
    const QString top = tmp.path() + sep;
    // Case is ignored, so a, Report and SCAN precede "sub", and b9 precedes b10 by value. The walk
    // itself promises no such order.
    QCOMPARE(FileIO().documentPaths(tmp.path()),
             QStringList({top + "a.docx", top + "Report.Docx", top + "SCAN.PDF",
                          top + "sub" + sep + "b9.pdf", top + "sub" + sep + "b10.pdf"}));
    QVERIFY(FileIO().documentPaths(root.filePath("txt")).isEmpty());

    // The other files are counted, by extension in lower case; the lock file is no document
    // of another type.
    touch(root.filePath("sub/README"));
    touch(root.filePath("sub/Old.TXT"));
    // Filled by the call as a second result. The .txt files are notes.txt, the two in the txt
    // folder and Old.TXT, which makes 4; README is counted under the empty string, and together
    // they make 5.
    FileIO::LeftOut leftOut;
    QCOMPARE(FileIO().documentPaths(tmp.path(), &leftOut).size(), 5);
    QCOMPARE(leftOut.count, 5);
    QCOMPARE(leftOut.extensions.value(".txt"), 4);
    QCOMPARE(leftOut.extensions.value(QString()), 1);
    QCOMPARE(leftOut.extensions.size(), 2);
}

void TestFileIO::scanSummary_data()
{
    QTest::addColumn<int>("documents");
    QTest::addColumn<QStringList>("leftOut");
    QTest::addColumn<QString>("summary");
    // With nothing left out, the part after the semicolon is missing altogether.
    QTest::newRow("nothing left out") << 26 << QStringList() << "Added 26 documents";
    QTest::newRow("one and one") << 1 << QStringList{"n.txt"}
                                 << "Added 1 document; 1 other file left out: .txt";
    // b.txt and C.TXT count together as two, so .txt stands before .ini with one, although a.ini
    // came first.
    QTest::newRow("most frequent first, case folded")
        << 26 << QStringList{"a.ini", "b.txt", "C.TXT"}
        << "Added 26 documents; 3 other files left out: .txt, .ini";
    // A file without an extension gets words in the list, as an empty entry would be unreadable.
    // Zero documents still take the plural.
    QTest::newRow("no extension") << 0 << QStringList{"Makefile", "x.sh"}
                                  << "Added 0 documents; 2 other files left out: no extension, .sh";
    QStringList many;
    for (int i = 0; i < 10; ++i)
        many << QString("f.e%1").arg(i);
    // Ten extensions occur once each. The list stops after eight, and the rest is given as a
    // number: 10 less 8 is 2.
    QTest::newRow("many kinds") << 2 << many
                                << "Added 2 documents; 10 other files left out: .e0, .e1, .e2, "
                                   ".e3, .e4, .e5, .e6, .e7 and 2 more";
}

void TestFileIO::scanSummary()
{
    QFETCH(int, documents);
    QFETCH(QStringList, leftOut);
    QFETCH(QString, summary);
    FileIO::LeftOut counted;
    // Counted through add(), one path at a time, so the folding of case is tested along with the
    // wording.
    for (const QString &path : leftOut)
        counted.add("/d/" + path);
    QCOMPARE(FileIO::scanSummary(documents, counted), summary);
}

// File names on disk are bytes and need not be UTF-8. Each byte that fits no valid sequence is
// shown as one replacement character, U+FFFD.
void TestFileIO::namesAreCarriedAsBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTF-8") << QByteArray("\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80.pdf")
                           << QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80.pdf");
    // In UTF-8 the byte E9 would open a sequence of three, but a dot follows, so that byte alone
    // is replaced and the dot survives.
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.pdf") << QString("caf\uFFFD.pdf");
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << QString("a\uFFFDz");
    // C0 AF is a forbidden longer spelling of "/". It must show as two marks and never as a
    // separator.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xafz") << QString("a\uFFFD\uFFFDz");
    // ED B2 80 would decode to U+DC80, a lone surrogate, which UTF-8 does not allow; hence three
    // marks for three bytes.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xb2\x80") << QString("\uFFFD\uFFFD\uFFFD");
    // E2 82 begins a sequence of three bytes whose last is absent, and each of the two gets its
    // own mark.
    QTest::newRow("cut at the end") << QByteArray("x\xe2\x82") << QString("x\uFFFD\uFFFD");
}

void TestFileIO::namesAreCarriedAsBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = QFile::decodeName(bytes);
    // The bytes must survive the way into a QString and back, or a name shown in a list could no
    // longer open its file.
    QCOMPARE(QFile::encodeName(name), bytes);
    QCOMPARE(filenames::displayName(name), shown);
    // Works as a test because no row holds a genuine U+FFFD: a mark in the shown name means that a
    // byte was not valid.
    QCOMPARE(filenames::hasRawBytes(name), shown.contains(QChar(0xFFFD)));
}

void TestFileIO::walkSeesNamesThatAreNotUtf8()
{
    QTemporaryDir tmp;
    const QByteArray top = QFile::encodeName(tmp.path());
    // The POSIX calls take the bytes as given, so the names on disk do not depend on how Qt
    // encodes them. The folder must exist before the files inside it are created.
    QCOMPARE(::mkdir(QByteArray(top + "/sub\xff").constData(), 0700), 0);
    for (const QByteArray &name : {QByteArray("/caf\xe9.pdf"), QByteArray("/ok.pdf"),
                                   QByteArray("/sub\xff/b2.pdf"), QByteArray("/sub\xff/b10.pdf")}) {
        const int fd = ::open(QByteArray(top + name).constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QStringList bytes;
    // The directory's part is cut off after encoding, since its length is counted in bytes.
    // Latin-1 turns every byte into one character, so the comparison loses nothing.
    for (const QString &path : FileIO().documentPaths(tmp.path()))
        bytes << QString::fromLatin1(QFile::encodeName(path).mid(top.size()));
    // Every name, in natural order, each opening the file it names.
    QCOMPARE(bytes, QStringList({QString::fromLatin1("/caf\xe9.pdf"), "/ok.pdf",
                                 QString::fromLatin1("/sub\xff/b2.pdf"),
                                 QString::fromLatin1("/sub\xff/b10.pdf")}));
    // True only if Qt turns the path back into the very bytes on disk.
    for (const QString &path : FileIO().documentPaths(tmp.path()))
        QVERIFY(QFileInfo(path).isFile());
}

// No window is opened by these tests, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestFileIO)
#include "tst_fileio.moc"
