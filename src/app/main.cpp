// The program's entry: start-up with the compiled-in settings, then the event loop.
#include "mainwindow.h"
#include "setupmain.h"

#include <QDate>
#include <QLocale>

int main(int argc, char *argv[])
{
    // The icon is compiled into a static library, whose resources register only on request.
    Q_INIT_RESOURCE(vellumark);

    StartupSettings settings;
    settings.org_name = QStringLiteral("Corvane");
    settings.org_domain = QStringLiteral("corvane.example");
    settings.app_name = QStringLiteral("Vellumark");
    settings.icon_resource = QStringLiteral(":icons/corvane_green.png");
    // Version and release date come from the build, as they do for the package.
    const QDate released = QDate::fromString(QStringLiteral(VELLUMARK_RELEASE_DATE), Qt::ISODate);
    settings.version = QStringLiteral(VELLUMARK_VERSION);
    settings.releaseDate = QLocale::c().toString(released, QStringLiteral("MMMM d"));
    settings.releaseYear = QString::number(released.year());
    settings.description = QStringLiteral(
        "This application converts files (in PDF and DOCX format) into plain text files.");

    const StartedApplication<MainWindow> started = setupMain<MainWindow>(argc, argv, settings);
    return started.app->exec();
}
