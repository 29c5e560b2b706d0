// What the presentation and workbook readers share with each other: a package opened from
// a file or a device, its main part found through the package relationships, a part's
// relationships looked up by id, and the text made line by line under the one limit every
// text has.
#pragma once

#include "relationships.h"
#include "xmlreader.h"
#include "zippackage.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <functional>
#include <initializer_list>
#include <optional>

class MarkdownBlocks;
class QIODevice;

namespace ooxml {

// Reads the text of an open package; no value with the reason when it cannot.
using Extract = std::function<std::optional<QByteArray>(zip::Package &package, QString *reason)>;

// Opens the package and hands it to `extract`. A small file is read from memory, as the
// DOCX reader does. Safe on arbitrary bytes.
std::optional<QByteArray> readPackageFile(const QString &path, const Extract &extract,
                                          QString *reason);
// The same from a seekable device; one not open yet is opened for reading and closed again.
std::optional<QByteArray> readPackageDevice(QIODevice *device, const Extract &extract,
                                            QString *reason);

// Where a package is read from: a file (path) or a seekable device.
struct PackageSource
{
    const QString *path = nullptr;
    QIODevice *device = nullptr;
};

// Writes an open package's Markdown into md (finishing it) or straight into markdown, the
// text md writes into, and returns the plain text; no value with the reason when it fails.
using ExtractMarkdown = std::function<std::optional<QByteArray>(
    zip::Package &package, MarkdownBlocks &md, QByteArray &markdown, QString *reason)>;
// The package's Markdown through `extract`, and its plain text into *plainText when given.
// Markdown past the limit on one text fails the document.
std::optional<QByteArray> readPackageMarkdown(const PackageSource &source,
                                              const ExtractMarkdown &extract, QString *reason,
                                              QByteArray *plainText);

// The part that _rels/.rels names as the office document, `fallback` when it names none.
// False with the reason when the relationships cannot be read.
bool findMainPart(zip::Package &package, const QString &fallback, QString *part, QString *reason);

// A part's relationships of the given types: by id (the first of an id counts; Qt's hash is
// seeded anew in every process, so ids chosen to collide do not) and in document order.
struct PartRelationships
{
    QHash<QString, QString> byId;
    QVector<Relationship> inOrder;
    // The target of the first relationship of a type; empty for none.
    QString first(const QString &type) const;
};
bool readPartRelationships(zip::Package &package, const QString &partName,
                           std::initializer_list<Sv> kinds, PartRelationships *out,
                           QString *reason);

// The reason for a text past the limit on one text.
QString tooMuchTextReason();

// The text being made: lines joined with line feeds, none after the last.
class TextOut
{
public:
    // Appends one line; false once the text would pass the limit on one text, which the
    // reader is then told of.
    bool line(XmlReader &xml, const char *data, int size)
    {
        if (line(data, size))
            return true;
        xml.raiseError(tooMuchTextReason());
        return false;
    }
    // The same where no part is being read: false tells of the limit.
    bool line(const char *data, int size);
    bool line(XmlReader &xml, const QByteArray &text)
    {
        return line(xml, text.constData(), text.size());
    }
    QByteArray take() { return std::move(m_text); }
    // Keeps the lines only until the text holds this many bytes: for a reader that wants
    // no more than the text's beginning (its language) besides the form it writes.
    void keepOnly(qint64 bytes) { m_keep = bytes; }

private:
    QByteArray m_text;
    bool m_hasLines = false;
    qint64 m_keep = -1;
};

} // namespace ooxml
