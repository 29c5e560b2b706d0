// DOCX text extraction: every paragraph the reader sees, one per line, streamed from
// the zip package without holding any part whole in memory.
//
// Order: the headers the sections reference, the body, footnotes, endnotes, then the
// footers. A table row is one line, its cells separated by tabs; text boxes follow the
// paragraph that anchors them. List paragraphs start with their number or bullet as Word
// shows it, note references are written as their marks in brackets and every note starts
// with its mark. Deleted and moved-away text, field codes, placeholders and comments are
// left out.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QIODevice;

// The paragraphs joined with one line feed, none after the last; no value when the
// package or its main part cannot be read, with the reason in *reason: not a zip,
// a damaged entry (CRC), malformed XML, a DTD, or a part that looks like a
// decompression bomb. A referenced header, footer, notes, numbering, styles or settings
// part that is missing is skipped.
std::optional<QString> convert_docx_to_txt(const QString &path, QString *reason = nullptr);
// The same for a package read from a seekable device; one that is not open yet is opened
// for reading and closed again. Safe on arbitrary bytes: it fails, never crashes or hangs.
std::optional<QString> convert_docx_device_to_txt(QIODevice *package, QString *reason = nullptr);

// The same text as UTF-8, as the reader produces it: no conversion to UTF-16 and back on
// the way to a file.
std::optional<QByteArray> convert_docx_to_utf8(const QString &path, QString *reason = nullptr);
std::optional<QByteArray> convert_docx_device_to_utf8(QIODevice *package,
                                                      QString *reason = nullptr);
