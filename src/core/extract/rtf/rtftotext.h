// RTF text extraction: the project's own small reader, since no well-kept library reads
// RTF into text. One paragraph per line, in the order of the file: headers where the file
// puts them (before the body), the body, then the notes, then the footers. A table row is
// one line with its cells separated by tabs. Font, colour and style tables, document
// information, pictures, object data, field instructions, annotations, hidden and deleted
// text are left out.
#pragma once

#include "outputform.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QIODevice;

// The paragraphs as UTF-8 joined with one line feed, none after the last; no value when
// the file is not RTF, ends inside a group, nests groups deeper than the reader follows,
// or its text is too large, with the reason in *reason.
std::optional<QByteArray> convert_rtf_to_utf8(const QString &path, QString *reason = nullptr);
// The same for a document read from a device; one that is not open yet is opened for
// reading and closed again. Safe on arbitrary bytes: it fails, never crashes or hangs.
std::optional<QByteArray> convert_rtf_device_to_utf8(QIODevice *device, QString *reason = nullptr);
// The same for the bytes of a document held in memory.
std::optional<QByteArray> convert_rtf_bytes_to_utf8(const char *data, qint64 size,
                                                    QString *reason = nullptr);

// The document as Markdown: headings from outline levels, list items from their labels
// (nested by list level or indent), tables as pipe tables, bold and italic, hyperlinks,
// notes as [^N]; headers in place, footers last. Fails as convert_rtf_to_utf8 does.
std::optional<QByteArray> convert_rtf_to_markdown(const QString &path, QString *reason = nullptr);
std::optional<QByteArray> convert_rtf_bytes_to_markdown(const char *data, qint64 size,
                                                        QString *reason = nullptr);

// What the document's information group says: title, author, subject, keywords, comment,
// company, last author, the dates of creation and revision.
void describe_rtf(const QString &path, DocumentMetadata *metadata);

// Whether a file that begins with these bytes is RTF: "{\rtf", after an optional UTF-8
// byte-order mark and white space.
bool looks_like_rtf(const QByteArray &head);
