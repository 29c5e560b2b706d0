// The program's entry: start-up with the compiled-in settings, then the event loop.
#include "mainwindow.h"
#include "setupmain.h"

int main(int argc, char *argv[])
{
    // The icon is compiled into a static library, whose resources register only on request.
    Q_INIT_RESOURCE(vellumark);

    StartupSettings settings;
    settings.org_name = QStringLiteral("Corvane");
    settings.org_domain = QStringLiteral("corvane.example");
    settings.app_name = QStringLiteral("Vellumark");
    settings.icon_resource = QStringLiteral(":icons/corvane_green.png");
    settings.version = QStringLiteral("2.0.1");
    settings.releaseDate = QStringLiteral("April 12");
    settings.releaseYear = QStringLiteral("2022");
    settings.description = QStringLiteral(
        "This application converts files (in PDF and DOCX format) into plain text files.");

    const StartedApplication<MainWindow> started = setupMain<MainWindow>(argc, argv, settings);
    return started.app->exec();
}
