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

// A zip archive holding the given entries (name, content), deflated, in order.
bool writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries);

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
