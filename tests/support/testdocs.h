// Builders of small real documents for the tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace testdocs {

// A PDF with one page per entry, each page's lines drawn top to bottom in DejaVu Sans.
// Needs a QGuiApplication. Returns false when the file cannot be written.
bool writePdf(const QString &path, const QStringList &pages);

using Entries = QList<QPair<QString, QByteArray>>;

// A zip archive holding the given entries (name, content), in order: deflated by default;
// stored (method 0) where a test changes their bytes in place; with zip64 every entry
// carries the Zip64 extra field.
bool writeZip(const QString &path, const Entries &entries, int method = 8, bool zip64 = false);

// A minimal DOCX package: content types, package relationships and the main part
// word/document.xml whose w:body holds bodyXml. extraEntries are added as they are.
bool writeDocx(const QString &path, const QByteArray &bodyXml,
               const QList<QPair<QString, QByteArray>> &extraEntries = {});

// w:p elements, one per text, each with a single run.
QByteArray paragraphs(const QStringList &texts);

// The WordprocessingML namespace declarations used in test parts.
QByteArray namespaces();

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace testdocs
