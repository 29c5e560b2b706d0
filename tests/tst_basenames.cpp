// The base folders on every system, installed and from the build tree.
#include "getbasenames.h"

#include <QtTest>

// Qt Test calls the slots in the order declared, and a slot ending in _data fills the table for
// its namesake, which then runs once per row. The first three pairs pass paths in as text, so
// every system's layout is checked on whichever one runs the test; the last slot looks at the real
// folders.
class TestBaseNames : public QObject
{
    Q_OBJECT
private slots:
    void resolve_data();
    void resolve();
    void get_uppath_data();
    void get_uppath();
    void joining_data();
    void joining();
    void buildTreeRunFindsBuiltHelp();
};

// Each row streams its values in the order of the columns: five inputs, then the three bases
// expected. Installed rows carry a treeTop as well, which must leave no trace in the results.
void TestBaseNames::resolve_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("exeDir");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("treeTop");
    QTest::addColumn<QString>("res_path");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("resourceBase");
    QTest::addColumn<QString>("applicationBase");

    const QString top = "/home/ann/vm build";
    QTest::newRow("Linux installed: data in ../share/vellumark, application in bin")
        << "Linux"
        << "/usr/bin" << true << top << "to_include"
        << "/usr/share/vellumark"
        << "/usr/share/vellumark"
        << "/usr/bin";
    QTest::newRow("Linux build tree: to_include under the tree's top")
        << "Linux" << top + "/src" << false << top << "to_include" << top << top + "/to_include"
        << top;
    // The program sits in tests here and in src in the row before, yet the source base is the
    // same: it comes from treeTop, not from the executable's folder.
    QTest::newRow("build tree with another res_path")
        << "Linux" << top + "/tests" << false << top << "data" << top << top + "/data" << top;
    QTest::newRow("Windows installed: everything in the executable's folder")
        << "Windows"
        << "C:/Program Files/Vellumark" << true << "C:/b"
        << "to_include"
        << "C:/Program Files/Vellumark"
        << "C:/Program Files/Vellumark"
        << "C:/Program Files/Vellumark";
    QTest::newRow("Windows build tree") << "Windows"
                                        << "C:/b/src/Release" << false << "C:/b"
                                        << "to_include"
                                        << "C:/b"
                                        << "C:/b/to_include"
                                        << "C:/b";
    // The application base lies three levels above the executable: without MacOS, Contents and the
    // .app folder, /Applications is left. The same three steps in the next row leave an empty
    // text, which has to become "/".
    QTest::newRow("macOS bundle in /Applications: application base /Applications")
        << "Darwin"
        << "/Applications/Vellumark.app/Contents/MacOS" << true << top << "to_include"
        << "/Applications/Vellumark.app/Contents/Resources"
        << "/Applications/Vellumark.app/Contents/Resources"
        << "/Applications";
    QTest::newRow("macOS bundle at the disk's top: application base is the top")
        << "Darwin"
        << "/Vellumark.app/Contents/MacOS" << true << top << "to_include"
        << "/Vellumark.app/Contents/Resources"
        << "/Vellumark.app/Contents/Resources"
        << "/";
    QTest::newRow("macOS build tree") << "Darwin" << top + "/src" << false << top << "to_include"
                                      << top << top + "/to_include" << top;
    QTest::newRow("other systems install like Linux")
        << "FreeBSD"
        << "/usr/local/bin" << true << top << "to_include"
        << "/usr/local/share/vellumark"
        << "/usr/local/share/vellumark"
        << "/usr/local/bin";
}

void TestBaseNames::resolve()
{
    QFETCH(QString, system);
    QFETCH(QString, exeDir);
    QFETCH(bool, installed);
    QFETCH(QString, treeTop);
    QFETCH(QString, res_path);
    QFETCH(QString, source);
    QFETCH(QString, resourceBase);
    QFETCH(QString, applicationBase);

    const GetBaseNames::Bases bases =
        GetBaseNames::resolve(system, exeDir, installed, treeTop, res_path);
    QCOMPARE(bases.installed, installed);
    QCOMPARE(bases.source_path, source);
    QCOMPARE(bases.resource_base_path, resourceBase);
    QCOMPARE(bases.application_base_path, applicationBase);
    // Checked for installed rows only: in a build tree the resource base is res_path below
    // treeTop, for example C:/b/to_include, and does not follow from the executable's folder.
    if (installed) // the folder whose help.pdf decides is the one that becomes the base
        QCOMPARE(GetBaseNames::installedDataPath(system, exeDir), resourceBase);
}

void TestBaseNames::get_uppath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bundle's MacOS folder, level 3")
        << "/Applications/Vellumark.app/Contents/MacOS" << 3 << "/Applications";
    // The path splits into an empty piece, the .app folder, Contents and MacOS; three levels up
    // leaves the empty piece, so the result is "" and not "/".
    QTest::newRow("bundle at the top keeps only the empty piece")
        << "/Vellumark.app/Contents/MacOS" << 3 << "";
    // If the two separators at the end counted as pieces, one level up would give /a/b/c/ instead
    // of /a/b.
    QTest::newRow("separators at the end do not count") << "/a/b/c//" << 1 << "/a/b";
    // At level 0 the path comes back as given, so even the separator at its end stays.
    QTest::newRow("level 0 changes nothing") << "/a/b/" << 0 << "/a/b/";
    // Running out of components ends in an empty text, not in an error.
    QTest::newRow("more levels than components") << "a/b" << 5 << "";
    QTest::newRow("relative path") << "a/b/c" << 2 << "a";
    QTest::newRow("drive path") << "C:/x/y" << 1 << "C:/x";
}

void TestBaseNames::get_uppath()
{
    QFETCH(QString, path);
    QFETCH(int, level);
    QFETCH(QString, expected);
    QCOMPARE(GetBaseNames::get_uppath(path, level), expected);
}

// The rule under test is that exactly one separator stands between base and relative part, whether
// or not the base brings its own. An empty relative part still gets the separator, so the result
// can be used as a prefix.
void TestBaseNames::joining_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty text adds one separator") << "/usr/bin"
                                                   << ""
                                                   << "/usr/bin/";
    QTest::newRow("base ending in a separator gets none more") << "/usr/bin/"
                                                               << ""
                                                               << "/usr/bin/";
    QTest::newRow("the disk's top stays one separator") << "/"
                                                        << ""
                                                        << "/";
    QTest::newRow("a file name") << "/usr/share/vellumark"
                                 << "help.pdf"
                                 << "/usr/share/vellumark/help.pdf";
    QTest::newRow("a drive's top") << "C:/"
                                   << "help.pdf"
                                   << "C:/help.pdf";
}

// Both bases get the same value, so one table holds the two functions to the same joining rule.
void TestBaseNames::joining()
{
    QFETCH(QString, base);
    QFETCH(QString, relative);
    QFETCH(QString, expected);
    GetBaseNames names;
    names.application_base_path = base;
    names.resource_base_path = base;
    QCOMPARE(names.application_path(relative), expected);
    QCOMPARE(names.resource_path(relative), expected);
}

void TestBaseNames::buildTreeRunFindsBuiltHelp()
{
    // This program runs from <build>/tests, the tree's top is <build>, and the build has
    // rendered the help into <build>/to_include.
    const GetBaseNames names;
    QCOMPARE(names.exe_path, QCoreApplication::applicationDirPath());
    // Both sides are made canonical because the paths may differ in spelling, through ".." or
    // symbolic links, and still mean one folder.
    const QString top = QDir(names.exe_path + "/..").canonicalPath();
    QCOMPARE(QDir(names.source_path).canonicalPath(), top);
    QCOMPARE(QDir(names.application_base_path).canonicalPath(), top);
    // canonicalFilePath is empty for a file that does not exist, so this also fails when the help
    // has not been built.
    QCOMPARE(QFileInfo(names.resource_path("help.pdf")).canonicalFilePath(),
             top + "/to_include/help.pdf");
    QVERIFY(names.application_path().endsWith('/'));
    QVERIFY(!names.application_path().endsWith("//"));
}

// The main without a GUI still creates a QCoreApplication, which applicationDirPath needs.
QTEST_GUILESS_MAIN(TestBaseNames)
#include "tst_basenames.moc"
