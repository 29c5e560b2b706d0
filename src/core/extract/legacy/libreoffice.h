// LibreOffice run headless to convert one file, with a user profile of this process's own
// (concurrent LibreOffices on one profile block each other on its lock), under a time
// limit, and stopped with everything it started when the limit passes or this process
// dies.
#pragma once

#include "ole2.h"

#include <QString>

// The program to start for the given setting: the named file, or soffice on the PATH
// when empty; LibreOffice's own soffice.bin beside it is preferred to the launcher script.
// Empty when there is none.
QString libreoffice_program(const QString &setting);

// Whether the installed LibreOffice holds the part that reads this kind (Writer, Calc or
// Impress come in separate packages). True when that cannot be told, as for a program
// given by a test.
bool libreoffice_reads(const QString &program, LegacyOfficeKind kind);

// Converts input into outputFolder with the filter ("txt:Text", ...), as
// soffice --convert-to does. False, with the reason, when it cannot be started, ran past
// timeoutMs, or ended without writing expectedOutput.
// keepRunning: one LibreOffice is kept running by this process and converts every file
// after the first, each asked for by a short-lived second LibreOffice; without it, each
// file starts one. Calls are serialised: one profile converts one file at a time.
bool run_libreoffice(const QString &program, const QString &input, const QString &filter,
                     const QString &outputFolder, int timeoutMs, bool keepRunning,
                     const QString &expectedOutput, QString *reason);
