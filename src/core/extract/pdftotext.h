// PDF text extraction in reading order (columns one after the other, a form feed
// after each page).
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The text of every page, in page order, each page ended by a form feed (U+000C), as
// pdftotext prints it but with the Latin ligatures U+FB00..U+FB06 written as letters.
// No value when the document cannot be read, needs a password or forbids copying its
// text; the reason is then in *reason.
std::optional<QString> convert_pdf_to_txt(const QString &path, QString *reason = nullptr);
// The same for a document held in memory.
std::optional<QString> convert_pdf_data_to_txt(const QByteArray &data, QString *reason = nullptr);
