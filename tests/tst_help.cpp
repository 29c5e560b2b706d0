// The desktop opener's command for the help document on every system, and the About
// box's title and text.
#include "help.h"

#include <QtTest>

// Checks the command and the HTML as returned values, so no opener is started and no box is shown.
// Qt Test calls helpOpener_data first, then runs helpOpener once for each row it added.
class TestHelp : public QObject
{
    Q_OBJECT
private slots:
    void helpOpener_data();
    void helpOpener();
    void aboutBox();
};

void TestHelp::helpOpener_data()
{
    // Column names and types must match the QFETCH lines in helpOpener, which look them up by
    // name.
    QTest::addColumn<QString>("system");
    QTest::addColumn<bool>("shellVerb");
    QTest::addColumn<QString>("program");
    // The shell verb needs no program, hence the empty name; the path is still expected in the
    // arguments.
    QTest::newRow("Windows: the shell's open verb") << "Windows" << true << "";
    QTest::newRow("macOS: open") << "Darwin" << false << "open";
    QTest::newRow("Linux: xdg-open") << "Linux" << false << "xdg-open";
    QTest::newRow("other systems: xdg-open") << "FreeBSD" << false << "xdg-open";
}

void TestHelp::helpOpener()
{
    QFETCH(QString, system);
    QFETCH(bool, shellVerb);
    QFETCH(QString, program);
    // Spaces and shell characters stay inside the one argument.
    const QString path = "/home/ann/My Help/help $(touch x); rm `y` 'q\".pdf";
    const OpenerCommand command = openerCommand(system, path);
    QCOMPARE(command.shellOpenVerb, shellVerb);
    QCOMPARE(command.program, program);
    QCOMPARE(command.arguments, QStringList{path});
}

void TestHelp::aboutBox()
{
    // The values setupMain hands over at start-up.
    const QString body =
        aboutBody("Vellumark", VELLUMARK_VERSION, "April 12, 2022", "2022",
                  "This application converts files (in PDF and DOCX format) into plain text "
                  "files.");
    // The match is exact, down to the line breaks and the twelve spaces of indentation.
    // VELLUMARK_VERSION is joined to its neighbours at compile time, so it has to be a string
    // literal.
    QCOMPARE(body,
             QString("<b>Vellumark</b> version " VELLUMARK_VERSION
                     "\n            <p>Released on April 12, 2022</p>"
                     "\n            <p>Copyright &copy; 2022 Corvane. Vellumark is free software "
                     "under the GNU General Public License, version 3 or later.</p>"
                     "\n            <p>This application converts files (in PDF and DOCX format) "
                     "into plain text files."));
    QCOMPARE(aboutTitle("Vellumark"), QString("About Vellumark"));
}

// Runs on QCoreApplication, so no display is needed; a test that creates widgets would need
// QTEST_MAIN.
QTEST_GUILESS_MAIN(TestHelp)
#include "tst_help.moc"
