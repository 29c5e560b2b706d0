// Legacy Word, Excel and PowerPoint files (.doc, .xls, .ppt: the binary formats of
// 1997–2003), read by LibreOffice when it is installed. Word files come out as
// LibreOffice's own text export gives them; workbooks and presentations go through
// LibreOffice's flat OpenDocument forms (see flatodf.h).
#pragma once

#include "ole2.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct LegacyOfficeOptions
{
    // The LibreOffice program; empty: soffice as found on the PATH.
    QString program;
    // How long LibreOffice may take over one file before it is stopped.
    int timeoutMs = 120000;
    // One LibreOffice kept running by this process converts every file after the first:
    // about a tenth of the processor time of a start per file.
    bool keepRunning = true;
};

// The text as UTF-8, one paragraph per line, no line feed after the last. The kind is
// read from the compound file's streams, and from the name's extension when they do not
// tell. No value, with the reason in *reason, when the file is no compound file, its kind
// cannot be told, LibreOffice or the part of it that reads the kind is not installed (the
// reason names the Debian package), or LibreOffice fails or runs past the time limit.
std::optional<QByteArray> convert_legacy_office_to_utf8(const QString &path,
                                                        const LegacyOfficeOptions &options,
                                                        QString *reason = nullptr);
