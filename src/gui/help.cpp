/*
 * Builds the opener command and the About texts without running or showing anything, so the
 * results depend on the arguments alone.
 */
#include "help.h"

OpenerCommand openerCommand(const QString &systemName, const QString &documentPath)
{
    OpenerCommand command;
    command.arguments = QStringList{documentPath};
    // With the shell verb, program stays empty, so a caller must look at shellOpenVerb first. For
    // "Darwin" and "/tmp/a b.txt" the result is the program open with that path as its single
    // argument, space included.
    if (systemName == QLatin1String("Windows"))
        command.shellOpenVerb = true;
    else if (systemName == QLatin1String("Darwin"))
        command.program = QStringLiteral("open");
    else
        command.program = QStringLiteral("xdg-open");
    return command;
}

QString aboutTitle(const QString &name)
{
    return QStringLiteral("About ") + name;
}

QString aboutBody(const QString &name, const QString &version, const QString &releaseDate,
                  const QString &copyrightYear, const QString &description)
{
    // Each later piece starts on a new line indented by 12 spaces; the description's
    // paragraph stays open, as QMessageBox's rich text allows.
    const QString indent = QStringLiteral("\n            ");
    // The name appears twice, in bold before the version and again in the licence sentence.
    return QStringLiteral("<b>") + name + QStringLiteral("</b> version ") + version + indent +
           QStringLiteral("<p>Released on ") + releaseDate + QStringLiteral("</p>") + indent +
           QStringLiteral("<p>Copyright &copy; ") + copyrightYear + QStringLiteral(" Corvane. ") +
           name +
           QStringLiteral(" is free software under the GNU General Public License, version 3 "
                          "or later.</p>") +
           indent + QStringLiteral("<p>") + description;
}
