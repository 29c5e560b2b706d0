// DOCX as Markdown: the structure Word keeps, written through MarkdownBlocks. Headings come
// from paragraph styles and outline levels, list items from numbering (bullets, decimal
// numbers, other labels as text), tables as pipe tables, notes as references with their
// definitions at the end, bold and italic runs as strong and emphasis, and hyperlinks to
// URLs as links. The parts come in the plain text's order (headers, body, footers) and
// every piece of text it holds is written once; text boxes follow their paragraph.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

// The Markdown, UTF-8; no value when the package cannot be read, with the reason, as the
// plain text's reader fails.
std::optional<QByteArray> convert_docx_to_markdown(const QString &path, QString *reason = nullptr);
std::optional<QByteArray> convert_docx_device_to_markdown(QIODevice *package,
                                                          QString *reason = nullptr);
