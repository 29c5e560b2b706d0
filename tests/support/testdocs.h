// Builders of small real documents for the tests and the fuzzers' seeds: PDFs drawn by
// QPdfWriter, DOCX packages zipped by QuaZip, and the damaged and hostile variants the
// readers must refuse.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;
class QPdfWriter;

namespace testdocs {

// An A4 PDF at 72 dpi (one unit is one point) drawn by `draw` in DejaVu Sans of the given
// size; `draw` starts further pages with writer.newPage(). Needs a QGuiApplication.
// Returns false when the file cannot be written.
bool drawPdf(const QString &path, int pointSize,
             const std::function<void(QPdfWriter &writer, QPainter &painter)> &draw);

// A PDF with one page per entry, each page's lines drawn top to bottom in 12-point type.
bool writePdf(const QString &path, const QStringList &pages);

// A PDF of the given objects, numbered from 1 in order, with its xref table and a
// trailer whose root is object 1.
QByteArray pdfOfObjects(const QList<QByteArray> &objects);

// An object that holds a stream of data, its dictionary given these entries besides
// /Length.
QByteArray pdfStream(const QByteArray &entries, const QByteArray &data);

// A copy of a PDF with every offset of its xref table pointing nowhere; the objects and
// the trailer stay as they are. Empty when the PDF has no xref table.
QByteArray breakXref(const QByteArray &pdf);

// size bytes of noise, the same for the same seed.
QByteArray randomBytes(int size, quint32 seed);

using Entries = QList<QPair<QString, QByteArray>>;

// A zip archive holding the given entries (name, content), in order: deflated by default;
// stored (method 0) where a test changes their bytes in place; with zip64 every entry
// carries the Zip64 extra field.
bool writeZip(const QString &path, const Entries &entries, int method = 8, bool zip64 = false);

// The WordprocessingML namespace declarations used in test parts.
QByteArray namespaces();

// A WordprocessingML part: the XML declaration, then `prolog` (a DTD, say), then the
// element w:<root> with the namespaces around `inner`.
QByteArray wordPart(const QByteArray &root, const QByteArray &inner,
                    const QByteArray &prolog = QByteArray());

// A relationships part: one relationship of the given type (the last segment of the
// officeDocument relationship types) for each (id, target).
QByteArray relationships(const QList<QPair<QByteArray, QByteArray>> &idsAndTargets,
                         const QByteArray &type);

// The parts of a DOCX package around its main part: [Content_Types].xml, and _rels/.rels
// naming word/document.xml as the office document.
Entries packageParts();

// One relationship of a package: its id, the last segment of its officeDocument type
// ("slide", "worksheet"...) and its target.
struct Relationship
{
    QByteArray id;
    QByteArray type;
    QByteArray target;
};
QByteArray relationshipsPart(const QList<Relationship> &rels);

// The parts of any OOXML package: [Content_Types].xml giving mainPart its content type,
// _rels/.rels naming it the office document, then `parts` as they are.
Entries opcPackage(const QString &mainPart, const QByteArray &contentType, const Entries &parts);

// A package of `entries` and then the part `bombPart`, which inflates to `mebibytes` MiB
// of the letter a between prefix and suffix, a thousand times its packed size; its
// declared sizes and CRC are true.
bool writeBombPackage(const QString &path, const Entries &entries, const QString &bombPart,
                      const QByteArray &prefix, int mebibytes, const QByteArray &suffix);

// A minimal DOCX package: packageParts() and the main part word/document.xml whose w:body
// holds bodyXml. extraEntries are added as they are.
bool writeDocx(const QString &path, const QByteArray &bodyXml, const Entries &extraEntries = {});

// A DOCX whose main part, one paragraph of the letter a, inflates to `mebibytes` MiB, a
// thousand times its packed size. Its declared sizes and CRC are true, so only the
// inflated size gives it away.
bool writeBombDocx(const QString &path, int mebibytes);

// The OpenDocument namespace declarations used in test parts.
QByteArray odfNamespaces();

// content.xml of an OpenDocument of `kind` ("text", "spreadsheet", "presentation"): these
// automatic styles, and the body of that kind holding bodyXml.
QByteArray odfContent(const QByteArray &kind, const QByteArray &bodyXml,
                      const QByteArray &automaticStyles = QByteArray());
// styles.xml holding `inner` (office:styles, office:master-styles...).
QByteArray odfStyles(const QByteArray &inner);
// The same document as one flat XML file.
QByteArray flatOdf(const QByteArray &kind, const QByteArray &bodyXml,
                   const QByteArray &stylesInner = QByteArray(),
                   const QByteArray &automaticStyles = QByteArray());
// An OpenDocument package: the mimetype entry (stored, first), the manifest, styles.xml
// (when stylesInner is given) and content.xml; extraEntries are added as they are.
bool writeOdf(const QString &path, const QByteArray &kind, const QByteArray &bodyXml,
              const QByteArray &stylesInner = QByteArray(),
              const QByteArray &automaticStyles = QByteArray(), const Entries &extraEntries = {});
// An ODT whose content.xml, one paragraph of the letter a, inflates to `mebibytes` MiB, a
// thousand times its packed size, with true declared sizes and CRC.
bool writeBombOdt(const QString &path, int mebibytes);

// w:p elements, one per text, each with a single run.
QByteArray paragraphs(const QStringList &texts);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace testdocs
