// PPTX text extraction: the slides in the presentation's order, each slide's shapes in
// the order of its shape tree (groups walked into, tables a row per line with their cells
// separated by tabs, every paragraph a line), then the slide's notes, as the reader of
// legacy presentations gives them. Hidden slides are read like the others. Left out: the
// notes page's slide image and slide number, charts, diagrams and pictures.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

// The text as UTF-8; no value when the package or its main part cannot be read, with the
// reason: not a zip, a damaged entry, malformed XML, a DTD, a decompression bomb, or more
// text than can be converted. A slide or notes page that is referenced but missing is
// skipped.
std::optional<QByteArray> convert_pptx_to_utf8(const QString &path, QString *reason = nullptr);
// The same for a package read from a seekable device. Safe on arbitrary bytes.
std::optional<QByteArray> convert_pptx_device_to_utf8(QIODevice *package,
                                                      QString *reason = nullptr);
// The presentation as Markdown: each slide's title a heading over its other shapes
// (paragraphs, the body placeholders' paragraphs as list items, tables), then its notes.
// *plainText, when given, receives the text convert_pptx_to_utf8 gives, from the same
// reading.
// With plainTextLimit, only its lines up to that many bytes (at least) are kept.
std::optional<QByteArray> convert_pptx_to_markdown(const QString &path, QString *reason = nullptr,
                                                   QByteArray *plainText = nullptr,
                                                   int plainTextLimit = -1);
// The same for a package read from a seekable device. Safe on arbitrary bytes.
std::optional<QByteArray> convert_pptx_device_to_markdown(QIODevice *package,
                                                          QString *reason = nullptr,
                                                          QByteArray *plainText = nullptr,
                                                          int plainTextLimit = -1);
