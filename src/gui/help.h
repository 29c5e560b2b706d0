// What Help and About show, as pure functions of their inputs: the command that opens
// a document (the help, a text file made by a run, a folder) on each system, and the
// About box's title and rich-text body.
#pragma once

#include <QString>
#include <QStringList>

// How the desktop opens a document. Never a shell command line: the path travels as one
// argument, so spaces or shell characters in it reach the opener unchanged.
struct OpenerCommand
{
    // Windows opens documents through the shell's "open" verb (ShellExecute, or
    // QDesktopServices::openUrl with QUrl::fromLocalFile), not through a program.
    bool shellOpenVerb = false;
    // The program to run and wait for when not the shell verb.
    QString program;
    // The document's path, alone.
    QStringList arguments;
};

// "Windows" → the shell's open verb; "Darwin" → open; any other system → xdg-open.
OpenerCommand openerCommand(const QString &systemName, const QString &documentPath);

// "About Vellumark" for the name Vellumark.
QString aboutTitle(const QString &name);
QString aboutBody(const QString &name, const QString &version, const QString &releaseDate,
                  const QString &copyrightYear, const QString &description);
