// EPUB (2 and 3) text extraction: META-INF/container.xml names the package document, whose
// spine gives the content documents in reading order; each is read by the HTML reader
// (without its title, which chapters repeat) and the documents are separated by a blank
// line. Spine items marked linear="no" stay in their place in the spine, as a reader that
// pages through the book meets them. An item that is missing from the archive, or whose
// path leaves it, is skipped; documents that give no text add no blank lines.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QIODevice;

// The text as UTF-8, one block per line, none after the last; no value when the archive,
// its container or its package document cannot be read, a part looks like a decompression
// bomb or the package inflates past its budget, or the spine names no document there is,
// with the reason in *reason.
std::optional<QByteArray> convert_epub_to_utf8(const QString &path, QString *reason = nullptr);
// The same as Markdown: each content document as the HTML reader's Markdown, its notes
// labelled by the document's place in the spine ("[^2-1]").
std::optional<QByteArray> convert_epub_to_markdown(const QString &path, QString *reason = nullptr);
// The same for an archive read from a seekable device; one that is not open yet is opened
// for reading and closed again. Safe on arbitrary bytes: it fails, never crashes or hangs.
std::optional<QByteArray> convert_epub_device_to_utf8(QIODevice *package,
                                                      QString *reason = nullptr);

// Whether a file that begins with these bytes is an EPUB: a zip whose first entry, stored,
// is named mimetype and holds application/epub+zip. Needs the first 100 bytes or so.
bool looks_like_epub(const QByteArray &head);
