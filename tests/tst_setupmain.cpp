// Start-up: the per-system choices (style, Lucida Grande substitution, font family), the
// style sheet text, the application object's configuration for each system, the built
// window, and the guarded decoration block that writes "failed".
#include "mainwindow.h"
#include "setupmain.h"

#include <QtTest>

#include <QFontDatabase>
#include <QStyle>
#include <QStyleFactory>

#include <sstream>
#include <stdexcept>

namespace {

// Each test builds its own application object, as the program does once.
int argc = 1;
// Writable arrays, because QApplication takes argc by reference and argv as char **. Both must
// stay valid for as long as an application object lives, so they sit at namespace scope and not
// inside a test.
char programName[] = "tst_setupmain";
char *argv[] = {programName, nullptr};

// A window type whose decoration steps are logged; one of them can be made to throw.
class FakeWindow : public QWidget
{
public:
    // Static, because setupMain() creates the window itself: a test has no object to prepare
    // beforehand, so it sets failAt before the call and reads log after it.
    static inline QStringList log;
    static inline QString failAt;

    void setCopyright(const QString &text) { step("copyright", text); }
    void setReleaseDate(const QString &text) { step("release date", text); }
    void setInitialDescription(const QString &text) { step("description", text); }

private:
    // The check comes before the append, so a step that throws leaves no entry and log holds just
    // the steps that completed.
    void step(const QString &name, const QString &value)
    {
        if (name == failAt)
            throw std::runtime_error("step failed");
        log.append(name + ": " + value);
    }
};

// Standard output, captured while it lives.
class CapturedStdout
{
public:
    // rdbuf(new) installs the buffer and returns the previous one, which the destructor puts back.
    // The destructor body runs before m_text is destroyed, so std::cout is never left pointing at
    // a dead buffer.
    CapturedStdout() : m_old(std::cout.rdbuf(m_text.rdbuf())) {}
    ~CapturedStdout() { std::cout.rdbuf(m_old); }
    QString text() const { return QString::fromStdString(m_text.str()); }

private:
    // Must stay declared before m_old: members are initialized in declaration order, and the
    // initializer of m_old already uses this stream's buffer.
    std::stringstream m_text;
    std::streambuf *m_old;
};

StartupSettings entrySettings()
{
    StartupSettings settings;
    settings.app_name = "Vellumark";
    settings.icon_resource = ":icons/corvane_green.png";
    settings.version = VELLUMARK_VERSION;
    settings.releaseDate = "April 12";
    settings.releaseYear = "2022";
    settings.description = "Converts files.";
    return settings;
}

const QString lucidaUi = QStringLiteral(".Lucida Grande UI");

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot once for each row of the
// _data slot with the same name. The tests that need an application object create it locally, so
// it is gone before the next row or test builds its own.
class TestSetupMain : public QObject
{
    Q_OBJECT
private slots:
    void requestedStyle_data();
    void requestedStyle();
    void lucidaSubstitution_data();
    void lucidaSubstitution();
    void fontFamily_data();
    void fontFamily();
    void styleSheetText();
    void configureForEachSystem_data();
    void configureForEachSystem();
    void setupMainShowsTheWindow();
    void guardedBlock_data();
    void guardedBlock();
};

void TestSetupMain::requestedStyle_data()
{
    // The column names and types have to match the QFETCH calls in the test function, which look
    // the values up by name at run time.
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("style");
    QTest::newRow("Linux") << "Linux"
                           << "Cleanlooks";
    QTest::newRow("Windows") << "Windows"
                             << "";
    QTest::newRow("macOS") << "Darwin"
                           << "";
    QTest::newRow("other") << "FreeBSD"
                           << "";
}

void TestSetupMain::requestedStyle()
{
    QFETCH(QString, system);
    QFETCH(QString, style);
    QCOMPARE(startup::requestedStyle(system), style);
}

void TestSetupMain::lucidaSubstitution_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("substitutes");
    QTest::newRow("10.15") << "Darwin"
                           << "10.15" << true;
    // Major 11 is above 10, which settles it; comparing the minor number 0 with 9 on its own would
    // wrongly refuse this version.
    QTest::newRow("11 (minor compared only within a major)") << "Darwin"
                                                             << "11.0" << true;
    QTest::newRow("10.9, the first") << "Darwin"
                                     << "10.9" << true;
    // Same major as the first accepted version, so the minor number decides: 8 is below 9.
    // Together with the 10.9 row this fixes the boundary as inclusive.
    QTest::newRow("10.8") << "Darwin"
                          << "10.8" << false;
    // The reverse case: minor 12 is above 9, but major 9 is below 10 and has the last word.
    QTest::newRow("9.12: major first") << "Darwin"
                                       << "9.12" << false;
    QTest::newRow("unreadable version") << "Darwin"
                                        << "" << true;
    // 10.15 is accepted for Darwin above, so only the system name can make this row false.
    QTest::newRow("not macOS") << "Linux"
                               << "10.15" << false;
    QTest::newRow("Windows") << "Windows"
                             << "11.0" << false;
}

void TestSetupMain::lucidaSubstitution()
{
    QFETCH(QString, system);
    QFETCH(QString, version);
    QFETCH(bool, substitutes);
    QCOMPARE(startup::substitutesLucidaGrande(system, version), substitutes);
}

void TestSetupMain::fontFamily_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<QString>("family"); // "<none>": the default font stays untouched
    // Calibri stands before Segoe UI here, yet Windows must choose Segoe UI: the preference comes
    // from the rule and not from the order of the installed families.
    const QStringList all{"Arial", "Calibri", "Lucida Grande", "Segoe UI"};
    QTest::newRow("Windows: Segoe UI first") << "Windows" << all << "Segoe UI";
    QTest::newRow("Windows: Calibri next")
        << "Windows" << QStringList{"Arial", "Calibri"} << "Calibri";
    QTest::newRow("Windows: else the default")
        << "Windows" << QStringList{"Arial"} << "Default Sans";
    QTest::newRow("Windows: names compare exactly")
        << "Windows" << QStringList{"segoe ui", "calibri"} << "Default Sans";
    QTest::newRow("macOS: Lucida Grande") << "Darwin" << all << "Lucida Grande";
    // Segoe UI is preferred on Windows only; on macOS its presence must not keep the default
    // family from being chosen.
    QTest::newRow("macOS: else the default")
        << "Darwin" << QStringList{"Segoe UI"} << "Default Sans";
    QTest::newRow("Linux: untouched") << "Linux" << all << "<none>";
}

void TestSetupMain::fontFamily()
{
    QFETCH(QString, system);
    QFETCH(QStringList, families);
    QFETCH(QString, family);
    // An empty optional means that no font is to be set, which differs from choosing the default
    // family by name. value_or() turns it into a marker that the table can hold.
    const std::optional<QString> chosen =
        startup::applicationFontFamily(system, families, "Default Sans");
    QCOMPARE(chosen.value_or("<none>"), family);
}

void TestSetupMain::styleSheetText()
{
    // Fixes the exact text, including the leading space and the quotes around a family name that
    // contains a space. configureForEachSystem() builds its expected sheet with the same function
    // and relies on this check.
    QCOMPARE(startup::fontStyleSheet("Segoe UI", 9),
             QString(" * {font-family: 'Segoe UI';font-size: 9pt;}"));
}

void TestSetupMain::configureForEachSystem_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("overrideFont");
    QTest::addColumn<bool>("setsApplicationFont");
    QTest::addColumn<bool>("substitutes");
    QTest::newRow("Linux") << "Linux"
                           << "" << true << false << false;
    // The override flag governs only the style sheet: with it off, the sheet is expected to be
    // empty.
    QTest::newRow("Linux, default font kept") << "Linux"
                                              << "" << false << false << false;
    QTest::newRow("Windows") << "Windows"
                             << "10.0" << true << true << false;
    QTest::newRow("macOS 10.15") << "Darwin"
                                 << "10.15" << true << true << true;
    // Differs from the row above only in the version, so only the substitution may change.
    QTest::newRow("macOS 10.8") << "Darwin"
                                << "10.8" << true << true << false;
}

void TestSetupMain::configureForEachSystem()
{
    QFETCH(QString, system);
    QFETCH(QString, version);
    QFETCH(bool, overrideFont);
    QFETCH(bool, setsApplicationFont);
    QFETCH(bool, substitutes);
    QApplication app(argc, argv);
    // The style sheet and the font substitutions outlive an application object.
    app.setStyleSheet(QString());
    // Substitutions are process-wide: one left by the macOS 10.15 row would make the 10.8 row find
    // a substitute it must not have.
    QFont::removeSubstitutions(lucidaUi);
    // The style and the font are recorded before configureApplication() runs, as the baseline for
    // the checks of what must stay unchanged.
    const QString styleBefore = QApplication::style()->objectName();
    const QFont defaultFont;

    StartupSettings settings = entrySettings();
    settings.override_default_font = overrideFont;
    startup::configureApplication(settings, system, version);
    // Copied now because the next statement clears the sheet, while the comparison comes at the
    // end.
    const QString sheet = app.styleSheet();
    app.setStyleSheet(QString()); // uncovers the style under the sheet

    // entrySettings() gives neither an organization name nor a domain, so both values must come
    // from the start-up code.
    QCOMPARE(QCoreApplication::organizationName(), QString("Corvane"));
    QCOMPARE(QCoreApplication::organizationDomain(), QString("corvane.example"));
    QCOMPARE(QCoreApplication::applicationName(), QString("Vellumark"));
    QCOMPARE(QCoreApplication::applicationVersion(), QString(VELLUMARK_VERSION));

    // Only Linux asks for Cleanlooks; elsewhere the style stays.
    if (system != "Linux")
        QCOMPARE(QApplication::style()->objectName(), styleBefore);
    else if (QStyleFactory::keys().contains("Cleanlooks", Qt::CaseInsensitive))
        QCOMPARE(QApplication::style()->objectName().toLower(), QString("cleanlooks"));

    // Qt keeps substitution names in lower case.
    QCOMPARE(QFont::substitutes(lucidaUi).contains("Lucida Grande", Qt::CaseInsensitive),
             substitutes);
    QFont::removeSubstitutions(lucidaUi);

    // Without Segoe UI, Calibri and Lucida Grande, Windows and macOS take the default family.
    const QStringList families = QFontDatabase().families();
    // The expected family below holds only if none of the preferred fonts is installed. QSKIP
    // leaves the function, so this check stands after the style and substitution checks, which do
    // not depend on installed fonts.
    for (const char *family : {"Segoe UI", "Calibri", "Lucida Grande"}) {
        if (setsApplicationFont && families.contains(family))
            QSKIP("a font that the Windows or macOS rules prefer is installed here");
    }
    const QFont chosen = setsApplicationFont ? QFont(defaultFont.defaultFamily()) : defaultFont;
    QCOMPARE(QApplication::font().family(), chosen.family());
    const int size = defaultFont.pointSize();
    // Linux with the override on still gets a sheet, naming the untouched default family; the
    // point size is the default font's on each system.
    const QString expectedSheet =
        overrideFont ? startup::fontStyleSheet(chosen.family(), size) : QString();
    QCOMPARE(sheet, expectedSheet);
}

void TestSetupMain::setupMainShowsTheWindow()
{
    // Registers the compiled-in resources explicitly, which is needed when they are linked from a
    // static library; the icon checks below read from them.
    Q_INIT_RESOURCE(vellumark);
    StartedApplication<MainWindow> started = setupMain<MainWindow>(argc, argv, entrySettings());
    QVERIFY(started.app);
    QCOMPARE(QCoreApplication::instance(), started.app.get());
    QCOMPARE(QCoreApplication::applicationName(), QString("Vellumark"));
    MainWindow *window = started.window.get();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Vellumark"));
    QCOMPARE(window->size(), QSize(1344, 540));
    // The window icon must offer the picture's own pixel size, the same 499 by 504 that the image
    // loaded directly has below.
    QVERIFY(window->windowIcon().availableSizes().contains(QSize(499, 504)));
    const QImage icon(":icons/corvane_green.png");
    QCOMPARE(icon.size(), QSize(499, 504));
    QVERIFY(icon.hasAlphaChannel());
    // Four channels of 8 bits; a 32-bit format without alpha would report 24 planes.
    QCOMPARE(icon.bitPlaneCount(), 32);
}

void TestSetupMain::guardedBlock_data()
{
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("printed");
    QTest::newRow("every step") << ""
                                << QStringList{"copyright: 2022", "release date: April 12, 2022",
                                               "description: Converts files."}
                                << "";
    QTest::newRow("a failing step skips the rest")
        << "release date" << QStringList{"copyright: 2022"} << "failed\n";
}

void TestSetupMain::guardedBlock()
{
    QFETCH(QString, failAt);
    QFETCH(QStringList, log);
    QFETCH(QString, printed);
    // Both statics keep their values between rows and must be set before setupMain(), which runs
    // the decoration steps during the call.
    FakeWindow::log.clear();
    FakeWindow::failAt = failAt;
    CapturedStdout out;
    StartedApplication<FakeWindow> started = setupMain<FakeWindow>(argc, argv, entrySettings());
    QCOMPARE(FakeWindow::log, log);
    QCOMPARE(out.text(), printed);
    const bool completed = failAt.isEmpty();
    // Showing the window, its title and its icon depend on the steps as well: after a failure none
    // of them has happened, though the window object exists.
    QCOMPARE(started.window->isVisible(), completed);
    QCOMPARE(started.window->windowTitle(), completed ? QString("Vellumark") : QString());
    QCOMPARE(started.window->windowIcon().isNull(), !completed);
    // Start-up goes on: the application object is there to run the event loop.
    QCOMPARE(QCoreApplication::instance(), started.app.get());
}

// The variant without an application object, since only one may exist at a time and the tests
// create their own.
QTEST_APPLESS_MAIN(TestSetupMain)
#include "tst_setupmain.moc"
