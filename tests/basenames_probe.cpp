// Prints what GetBaseNames resolves for wherever this program is run from, so the install
// check can copy it beside the installed programs and see what they would find.
#include "getbasenames.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const GetBaseNames names;
    const QString lines =
        QStringLiteral("help=") + names.resource_path(QStringLiteral("help.pdf")) +
        QStringLiteral("\napplication=") + names.application_path() + QStringLiteral("\n");
    std::fputs(lines.toLocal8Bit().constData(), stdout);
    return 0;
}
