// DOCX text extraction: every paragraph the reader sees, one per line, streamed from
// the zip package without holding any part whole in memory.
#pragma once

#include <QString>
#include <optional>

class QIODevice;

// The paragraphs joined with one line feed, none after the last; no value when the
// package or its main part cannot be read, with the reason in *reason.
std::optional<QString> convert_docx_to_txt(const QString &path, QString *reason = nullptr);
// The same for a package read from an open, seekable device.
std::optional<QString> convert_docx_device_to_txt(QIODevice *package, QString *reason = nullptr);
