// OpenDocument text extraction: text documents, spreadsheets and presentations, packaged
// (.odt, .ods, .odp) or as one flat XML file (.fodt, .fods, .fodp), streamed through the
// project's XML reader without holding any part whole in memory.
//
// Text documents: one paragraph per line, the headers of the master pages the body uses,
// then the body (list paragraphs with their labels, a table row per line with
// tab-separated cells, text boxes after the paragraph that anchors them, note references
// as their citation in brackets), then footnotes and endnotes, each starting with its
// citation, then the footers. Spreadsheets: each sheet's name on a line, then a line per
// row with the cells as displayed, tab-separated. Presentations: each slide's shapes top
// to bottom, then its notes. Deleted text, comments and embedded objects are left out.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

// The lines joined with one line feed, none after the last; no value when the document
// cannot be read, with the reason in *reason: not a package, a damaged entry, malformed
// XML, a DTD, a missing content.xml, an encrypted document, or a part that looks like a
// decompression bomb.
std::optional<QByteArray> convert_odf_to_utf8(const QString &path, QString *reason = nullptr);
// The same for a package or a flat document read from a seekable device; one that is not
// open yet is opened for reading and closed again. Safe on arbitrary bytes.
std::optional<QByteArray> convert_odf_device_to_utf8(QIODevice *document,
                                                     QString *reason = nullptr);

// The document as Markdown: headings from outline levels, lists, tables, notes, strong
// and emphasis from text styles, links; a sheet's name as a heading over its rows as a
// table; a slide's title as a heading over its other shapes. Headers and footers are left
// out. *plainText, when given, receives the text convert_odf_to_utf8 gives, from the same
// reading; with plainTextLimit, only its lines up to that many bytes (at least).
std::optional<QByteArray> convert_odf_to_markdown(const QString &path, QString *reason = nullptr,
                                                  QByteArray *plainText = nullptr,
                                                  int plainTextLimit = -1);
std::optional<QByteArray> convert_odf_device_to_markdown(QIODevice *document,
                                                         QString *reason = nullptr,
                                                         QByteArray *plainText = nullptr,
                                                         int plainTextLimit = -1);

// Whether a file starting with these bytes is a flat OpenDocument file: an XML document
// whose root is office:document, with an OpenDocument text, spreadsheet or presentation
// media type. `head` must hold the root's start tag: 64 KiB is plenty.
bool looks_like_flat_odf(const QByteArray &head);
// Whether a package's mimetype entry names an OpenDocument text, spreadsheet or
// presentation (or a template of one).
bool is_odf_media_type(const QByteArray &mimetype);
