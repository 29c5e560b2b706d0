// Legacy Word, Excel and PowerPoint files (.doc, .xls, .ppt: the binary formats of
// 1997–2003), read by LibreOffice when it is installed, which writes them as flat
// OpenDocument: Word files are then read by the OpenDocument reader, workbooks and
// presentations by flatodf.h; Markdown and metadata come from the OpenDocument reader.
#pragma once

#include "ole2.h"
#include "outputform.h"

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

// What a reading gives besides the text, all from one run of LibreOffice.
struct LegacyOfficeRead
{
    // Markdown rather than plain text.
    bool markdown = false;
    // Markdown only: the plain text too, its lines up to plainTextLimit bytes (at least).
    QByteArray *plainText = nullptr;
    int plainTextLimit = -1;
    // The document's title, author and dates, as LibreOffice carries them over.
    DocumentMetadata *metadata = nullptr;
};
std::optional<QByteArray> convert_legacy_office(const QString &path,
                                                const LegacyOfficeOptions &options,
                                                const LegacyOfficeRead &read,
                                                QString *reason = nullptr);
