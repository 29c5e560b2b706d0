// The open dialogs' filters, answers and the folder scan, with the dialogs answered
// through their seam.
#include "fileiogui.h"
#include "testrun.h"

#include <QtTest>

// Replaces FileIOGUI's two dialog callbacks with lambdas, so each test decides what the user
// picked and nothing waits for a click. The constructor's extensions become the filter strings,
// and openFiles hands that same list to its dialog, joined with ";;". openDir scans real files in
// a temporary folder, and its optional result keeps "no folder" apart from "nothing found".
class TestFileIOGUI : public QObject
{
    Q_OBJECT
private slots:
    void filters();
    void openFilesSortsAndCancels();
    void openDirCollectsDocuments();
    void openDirCancelledOrEmpty();
};

namespace {

const QStringList windowExtensions = {".txt", ".docx", ".pdf"};

using testrun::touch;

} // namespace

void TestFileIOGUI::filters()
{
    const FileIOGUI gui(nullptr, windowExtensions);
    // With several extensions the combined entry keeps them as given, while each single kind is
    // paired with its upper-case form.
    QCOMPARE(gui.filters,
             QStringList({"Corpus Files (*.txt *.docx *.pdf)", "Text Documents (*.txt *.TXT)",
                          "Word Documents (*.docx *.DOCX)", "PDF Documents (*.pdf *.PDF)",
                          "All Files (*.*)"}));
    const FileIOGUI defaults;
    // With one extension the combined entry gets the upper-case form too.
    QCOMPARE(defaults.filters, QStringList({"Corpus Files (*.txt *.TXT)",
                                            "Text Documents (*.txt *.TXT)", "All Files (*.*)"}));
    const FileIOGUI other(nullptr, {".zip", ".key"}, "Archives");
    // The third argument replaces the "Corpus Files" label. ".key" gets no entry of its own and
    // shows up only in the combined one.
    QCOMPARE(other.filters,
             QStringList({"Archives (*.zip *.key)", "ZIP Files (*.zip)", "All Files (*.*)"}));
}

void TestFileIOGUI::openFilesSortsAndCancels()
{
    FileIOGUI gui(nullptr, windowExtensions);
    QStringList asked;
    QStringList answer = {"/d/File10.pdf", "/d/file2.pdf", "/d/File1.pdf"};
    // Captures by reference, so clearing answer further down turns the next call into a cancelled
    // dialog.
    gui.askOpenFileNames = [&](QWidget *, const QString &caption, const QString &dir,
                               const QString &filter) {
        asked = QStringList{caption, dir, filter};
        return answer;
    };
    // Numbers compare by value and case is ignored: 1, 2, 10. Plain character order would put
    // File10 before file2.
    QCOMPARE(gui.openFiles(nullptr, "Open Target file(s)", "/start"),
             QStringList({"/d/File1.pdf", "/d/file2.pdf", "/d/File10.pdf"}));
    QCOMPARE(asked, QStringList({"Open Target file(s)", "/start", gui.filters.join(";;")}));
    answer.clear();
    QVERIFY(gui.openFiles(nullptr, "Open Target file(s)", "/start").isEmpty());
}

void TestFileIOGUI::openDirCollectsDocuments()
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    for (const char *name : {"Scan.PDF", ".pdf", "..pdf", ".notes.pdf", "b.docx", "~$b.docx",
                             "c.txt", "d.doc", "e.key", "a/z.pdf", "txt/b.txt", "a01/x.Pdf"})
        touch(root.filePath(name));

    FileIOGUI gui(nullptr, windowExtensions);
    QString askedDir;
    gui.askExistingDirectory = [&](QWidget *, const QString &, const QString &dir) {
        askedDir = dir;
        return tmp.path();
    };
    const std::optional<QStringList> found = gui.openDir(nullptr, "Open Target Directory", ".");
    // The start folder reaches the dialog with a separator appended, so "." becomes "./" on Linux.
    QCOMPARE(askedDir, QString("." + QString(QDir::separator())));
    // Must come before the dereference below; a failed QVERIFY leaves the test function.
    QVERIFY(found.has_value());
    const QString sep = QDir::separator();
    const QString top = tmp.path() + sep;
    // Documents of the kinds read, in any letter case; not .pdf and ..pdf (no extension),
    // e.key (a kind not read), the text files (an earlier run's outputs among them) nor
    // Word's lock file. "a" ends where "a01" has digits, so a01's files come first.
    QCOMPARE(*found, QStringList({top + ".notes.pdf", top + "a01" + sep + "x.Pdf",
                                  top + "a" + sep + "z.pdf", top + "b.docx", top + "d.doc",
                                  top + "Scan.PDF"}));
}

void TestFileIOGUI::openDirCancelledOrEmpty()
{
    QTemporaryDir tmp;
    // A kind the scan skips, so the folder is not empty but yields no documents.
    touch(QDir(tmp.path()).filePath("notes.key"));
    FileIOGUI gui(nullptr, windowExtensions);
    QString answer;
    gui.askExistingDirectory = [&](QWidget *, const QString &, const QString &) { return answer; };
    QVERIFY(!gui.openDir(nullptr, "c", "/x").has_value());
    // A chosen path that does not exist counts as no choice, just like the empty answer above.
    answer = QDir(tmp.path()).filePath("gone");
    QVERIFY(!gui.openDir(nullptr, "c", "/x").has_value());
    answer = tmp.path();
    // An existing folder without documents gives a list that is present but empty.
    const std::optional<QStringList> none = gui.openDir(nullptr, "c", "/x");
    QVERIFY(none.has_value());
    QVERIFY(none->isEmpty());
}

QTEST_MAIN(TestFileIOGUI)
#include "tst_fileiogui.moc"
