// HTML text extraction through libxml2's HTML parser: the text a browser shows, one block
// per line. The title first, then the body in document order; scripts, styles, templates,
// noscript content, the rest of the head, and elements marked hidden (the hidden attribute,
// an inline display:none) are left out. White space is collapsed as a browser does, except
// in pre; br is a line feed; a table row is one line with its cells separated by tabs; list
// items start with their bullet ("• ") or number ("1. ", following ol's start and type and
// li's value). The network is never touched and no DTD or external entity is loaded.
//
// The charset comes from a byte-order mark, else a meta element (charset, or http-equiv
// Content-Type) or an XML declaration near the start, else UTF-8; a document that declares
// nothing and is not valid UTF-8 is read as Windows-1252, as browsers do.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QIODevice;

// The lines as UTF-8 joined with one line feed, none after the last; no value when the file
// cannot be read or is too large, with the reason in *reason. Markup that is not
// well-formed is read as a browser would read it, not refused.
std::optional<QByteArray> convert_html_to_utf8(const QString &path, QString *reason = nullptr);
// The same for a document read from a device; one that is not open yet is opened for
// reading and closed again. Safe on arbitrary bytes: it fails, never crashes or hangs.
std::optional<QByteArray> convert_html_device_to_utf8(QIODevice *device, QString *reason = nullptr);
// The same for the bytes of a document held in memory. Without `withTitle` the title is
// left out too (an EPUB's chapters each repeat one).
std::optional<QByteArray> convert_html_bytes_to_utf8(const char *data, qint64 size,
                                                     QString *reason = nullptr,
                                                     bool withTitle = true);

// Whether a file that begins with these bytes is HTML: "<html" or "<!DOCTYPE html" (any
// letter case) after an optional byte-order mark, white space, comments and an XML
// declaration.
bool looks_like_html(const QByteArray &head);
