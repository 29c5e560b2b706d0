// XLSX text extraction: the sheets in the workbook's order, each as a line with the sheet's
// name and then a line per row, its cells separated by tabs, as the reader of legacy
// workbooks gives them. Rows and cells missing between others are empty lines and
// empty cells; empty cells at the end of a row and empty rows at the end of a sheet are
// dropped. A cell shows its text, or its number as its number format shows it, or
// TRUE/FALSE, or its error; a formula's cell shows its last computed value. Hidden sheets
// are read like the others; chart sheets have no cells and are left out.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

// The text as UTF-8; no value when the package or its workbook cannot be read, with the
// reason: not a zip, a damaged entry, malformed XML, a DTD, a decompression bomb, too many
// shared strings, or more text than can be converted. A sheet, the shared strings or
// the styles referenced but missing are skipped.
std::optional<QByteArray> convert_xlsx_to_utf8(const QString &path, QString *reason = nullptr);
// The same for a package read from a seekable device. Safe on arbitrary bytes.
std::optional<QByteArray> convert_xlsx_device_to_utf8(QIODevice *package,
                                                      QString *reason = nullptr);
// The workbook as Markdown: each sheet's name a heading over its rows as a table, the
// first row its header, the cells as the text shows them. *plainText, when given,
// receives the text convert_xlsx_to_utf8 gives, from the same reading.
// With plainTextLimit, only its lines up to that many bytes (at least) are kept.
std::optional<QByteArray> convert_xlsx_to_markdown(const QString &path, QString *reason = nullptr,
                                                   QByteArray *plainText = nullptr,
                                                   int plainTextLimit = -1);
// The same for a package read from a seekable device. Safe on arbitrary bytes.
std::optional<QByteArray> convert_xlsx_device_to_markdown(QIODevice *package,
                                                          QString *reason = nullptr,
                                                          QByteArray *plainText = nullptr,
                                                          int plainTextLimit = -1);
