// Start-up: creates and configures the application object (names, style, fonts, style
// sheet), builds the main window, decorates it and shows it. The per-system choices are
// pure functions of the system's name, version and font families, so every system's
// rules can be checked on any one of them.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <iostream>
#include <memory>
#include <optional>

// The start-up settings, in the order of setupMain's named parameters, each with
// setupMain's own default; the entry sets the ones it passes.
struct StartupSettings
{
    QString org_name = QStringLiteral("Corvane");
    QString org_domain = QStringLiteral("corvane.example");
    QString app_name;
    QString icon_resource;
    QString version = QStringLiteral("0.0");
    QString releaseDate = QStringLiteral("Jan 1");
    QString releaseYear = QStringLiteral("2016");
    QString description = QStringLiteral("Description");
    bool override_default_font = true;
};

namespace startup {

// The running system's name as the rules below expect it: "Windows", "Darwin", "Linux",
// or the kernel's own name elsewhere; and its product version ("10.15", "11.0", ...).
QString systemName();
QString systemVersion();

// The application style to request: "Cleanlooks" on Linux, none elsewhere.
QString requestedStyle(const QString &system);

// Whether ".Lucida Grande UI" is to be replaced by "Lucida Grande": on macOS 10.9 and
// later, by major then minor number. An unreadable version counts as a recent one: every
// macOS that this Qt runs on is 10.13 or later.
bool substitutesLucidaGrande(const QString &system, const QString &version);

// The family to give the application font, chosen from the system's family list; none on
// systems where the default font stays untouched.
std::optional<QString> applicationFontFamily(const QString &system, const QStringList &families,
                                             const QString &defaultFamily);

// The application style sheet for a font: " * {font-family: '<family>';font-size: <n>pt;}".
QString fontStyleSheet(const QString &family, int pointSize);

// Names the application and sets its style, fonts and style sheet for the given system.
void configureApplication(const StartupSettings &settings, const QString &system,
                          const QString &version);

// The guarded decoration of the main window: the About-box texts, icon, title, show. A
// step that throws skips the rest and writes "failed" to standard output.
template <class Window> void decorateMainWindow(Window &window, const StartupSettings &settings)
{
    try {
        window.setCopyright(settings.releaseYear);
        window.setReleaseDate(settings.releaseDate + QStringLiteral(", ") + settings.releaseYear);
        window.setInitialDescription(settings.description);
        window.setWindowIcon(QIcon(settings.icon_resource));
        window.setWindowTitle(settings.app_name);
        window.show();
    } catch (...) {
        std::cout << "failed" << std::endl;
    }
}

} // namespace startup

// What start-up hands back. The window is declared last so that it goes before the
// application object does.
template <class Window> struct StartedApplication
{
    std::unique_ptr<QApplication> app;
    std::unique_ptr<Window> window;
};

// Creates the application object from the command line (argc must outlive it), configures
// it, and builds, decorates and shows a window of the given type.
template <class Window>
StartedApplication<Window> setupMain(int &argc, char **argv, const StartupSettings &settings = {})
{
    StartedApplication<Window> started;
    started.app = std::make_unique<QApplication>(argc, argv);
    startup::configureApplication(settings, startup::systemName(), startup::systemVersion());
    started.window = std::make_unique<Window>();
    startup::decorateMainWindow(*started.window, settings);
    return started;
}
