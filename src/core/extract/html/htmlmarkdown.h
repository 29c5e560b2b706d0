// The HTML reader's Markdown: the same parse as the text, written as CommonMark with
// GitHub's pipe tables. Headings h1-h6 as "#" to "######", lists as "- " and "1. " (with
// their real numbers; other labels kept as text), nested by indentation, tables as pipe
// tables (the first row the header, covered cells of merged ones empty), strong and
// emphasis as ** and *, links to URLs as [text](target), the notes that writers mark with
// doc-noteref and doc-endnotes as [^n] references and definitions. Text is escaped so that
// nothing in it reads as markup.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace html {

// The Markdown of a document already converted to valid UTF-8; no value when the parser
// cannot start or the text is too large, with the reason in *reason. Note labels start
// with notePrefix, so that the notes of several documents joined stay apart.
std::optional<QByteArray> markdownOfUtf8(const char *data, qint64 size, QString *reason,
                                         const QByteArray &notePrefix = QByteArray());

} // namespace html

// The Markdown of the page at path, read as convert_html_to_utf8 reads it.
std::optional<QByteArray> convert_html_to_markdown(const QString &path, QString *reason = nullptr);
// The same for the bytes of a page held in memory.
std::optional<QByteArray> convert_html_bytes_to_markdown(const char *data, qint64 size,
                                                         QString *reason,
                                                         const QByteArray &notePrefix);
