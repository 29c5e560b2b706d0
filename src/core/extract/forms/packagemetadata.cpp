/*
 * Reads a document's metadata from the small XML parts of a zip package, or from a flat
 * OpenDocument file, and maps element names to the shared keys. The describe functions open the
 * file and fetch the parts through readParts(); the read functions walk a part's elements and hand
 * their text to documentmetadata::add(). Since add() keeps the first value of a key, the order of
 * elements decides which one wins. Values that come in several elements, such as keywords, are
 * gathered and added once after the walk. Failures are not reported: the metadata just holds what
 * was found.
 */
#include "packagemetadata.h"

#include "zippackage.h"

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>

namespace packagemetadata {

namespace {

// Metadata parts are a few kilobytes; a larger one is not read.
constexpr int kMaxPart = 1 << 20;

// Calls element(localName, reader) for each element below the root; the callee may read
// the element's text.
template <typename Element> void walk(const QByteArray &xml, Element element)
{
    // Elements are told by local name, so a prefix such as dc: plays no part. The root is passed
    // on as well, and matters only if it bears a name the callee asks for. Malformed XML puts the
    // reader at its end, which stops the loop and keeps what was added before.
    QXmlStreamReader reader(xml);
    // No DTD is loaded; a document that declares one is refused outright.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return;
        // A callee that reads the text leaves the reader on that element's end tag, so its
        // children are not passed on separately.
        if (token == QXmlStreamReader::StartElement)
            element(reader.name().toString(), reader);
    }
}

QString textOf(QXmlStreamReader &reader)
{
    // Child elements are read as part of the text; by default Qt raises an error on one, which
    // would end the walk.
    return reader.readElementText(QXmlStreamReader::IncludeChildElements);
}

void addDate(DocumentMetadata *metadata, const QString &key, const QString &value)
{
    // An unreadable date turns into an empty value, which add() leaves out, so the key stays free
    // for a later date.
    documentmetadata::add(metadata, key, documentmetadata::isoDate(value));
}

} // namespace

void readCoreProperties(const QByteArray &xml, DocumentMetadata *metadata)
{
    // The creator element is stored as "author"; the key "creator" is the program's, which
    // readAppProperties() takes from Application.
    walk(xml, [&](const QString &name, QXmlStreamReader &reader) {
        if (name == QLatin1String("title"))
            documentmetadata::add(metadata, QStringLiteral("title"), textOf(reader));
        else if (name == QLatin1String("creator"))
            documentmetadata::add(metadata, QStringLiteral("author"), textOf(reader));
        else if (name == QLatin1String("subject"))
            documentmetadata::add(metadata, QStringLiteral("subject"), textOf(reader));
        else if (name == QLatin1String("description"))
            documentmetadata::add(metadata, QStringLiteral("description"), textOf(reader));
        else if (name == QLatin1String("keywords"))
            documentmetadata::add(metadata, QStringLiteral("keywords"), textOf(reader));
        else if (name == QLatin1String("lastModifiedBy"))
            documentmetadata::add(metadata, QStringLiteral("lastModifiedBy"), textOf(reader));
        else if (name == QLatin1String("created"))
            addDate(metadata, QStringLiteral("created"), textOf(reader));
        else if (name == QLatin1String("modified"))
            addDate(metadata, QStringLiteral("modified"), textOf(reader));
    });
}

void readAppProperties(const QByteArray &xml, DocumentMetadata *metadata)
{
    // Pages and Slides share the key "pages"; if both occur, the first with text stays.
    walk(xml, [&](const QString &name, QXmlStreamReader &reader) {
        if (name == QLatin1String("Application"))
            documentmetadata::add(metadata, QStringLiteral("creator"), textOf(reader));
        else if (name == QLatin1String("Company"))
            documentmetadata::add(metadata, QStringLiteral("company"), textOf(reader));
        else if (name == QLatin1String("Pages") || name == QLatin1String("Slides"))
            documentmetadata::add(metadata, QStringLiteral("pages"), textOf(reader));
        else if (name == QLatin1String("Words"))
            documentmetadata::add(metadata, QStringLiteral("words"), textOf(reader));
    });
}

namespace {

// One element of OpenDocument's metadata; keywords are gathered apart, to be joined.
void openDocumentMetaElement(const QString &name, QXmlStreamReader &reader,
                             DocumentMetadata *metadata, QStringList &keywords)
{
    // Both initial-creator and creator lead to "author", so whichever stands first in the file
    // with some text is kept. The element date is the time of the last change and goes to
    // "modified".
    if (name == QLatin1String("title"))
        documentmetadata::add(metadata, QStringLiteral("title"), textOf(reader));
    else if (name == QLatin1String("initial-creator") || name == QLatin1String("creator"))
        documentmetadata::add(metadata, QStringLiteral("author"), textOf(reader));
    else if (name == QLatin1String("subject"))
        documentmetadata::add(metadata, QStringLiteral("subject"), textOf(reader));
    else if (name == QLatin1String("description"))
        documentmetadata::add(metadata, QStringLiteral("description"), textOf(reader));
    else if (name == QLatin1String("keyword"))
        keywords << textOf(reader).trimmed();
    else if (name == QLatin1String("generator"))
        documentmetadata::add(metadata, QStringLiteral("creator"), textOf(reader));
    else if (name == QLatin1String("creation-date"))
        addDate(metadata, QStringLiteral("created"), textOf(reader));
    else if (name == QLatin1String("date"))
        addDate(metadata, QStringLiteral("modified"), textOf(reader));
    else if (name == QLatin1String("document-statistic")) {
        // The counts are attributes, so the reader stays on the start tag here. object-count is
        // used only when page-count is absent or empty.
        for (const char *count : {"page-count", "object-count"}) {
            const QStringRef value = reader.attributes().value(QLatin1String(count));
            if (!value.isEmpty()) {
                documentmetadata::add(metadata, QStringLiteral("pages"), value.toString());
                break;
            }
        }
        // An absent word-count gives an empty string, which add() leaves out.
        const QStringRef words = reader.attributes().value(QLatin1String("word-count"));
        documentmetadata::add(metadata, QStringLiteral("words"), words.toString());
    }
}

} // namespace

void readOpenDocumentMeta(const QByteArray &xml, DocumentMetadata *metadata)
{
    // Each keyword has an element of its own; added one by one, all but the first would be refused
    // as repeats of the key.
    QStringList keywords;
    walk(xml, [&](const QString &name, QXmlStreamReader &reader) {
        openDocumentMetaElement(name, reader, metadata, keywords);
    });
    documentmetadata::add(metadata, QStringLiteral("keywords"),
                          keywords.join(QStringLiteral(", ")));
}

void readEpubPackage(const QByteArray &opf, DocumentMetadata *metadata)
{
    QStringList authors;
    QStringList subjects;
    walk(opf, [&](const QString &name, QXmlStreamReader &reader) {
        // Taken before any text is read, as textOf() moves the reader past the start tag that
        // holds them.
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == QLatin1String("title")) {
            documentmetadata::add(metadata, QStringLiteral("title"), textOf(reader));
        } else if (name == QLatin1String("creator")) {
            authors << textOf(reader).simplified();
        } else if (name == QLatin1String("subject")) {
            subjects << textOf(reader).simplified();
        } else if (name == QLatin1String("description")) {
            documentmetadata::add(metadata, QStringLiteral("description"), textOf(reader));
        } else if (name == QLatin1String("publisher")) {
            documentmetadata::add(metadata, QStringLiteral("publisher"), textOf(reader));
        } else if (name == QLatin1String("date")) {
            // A date without an event, or with one other than "modification", counts as "created";
            // of several such dates the first readable one stays. The dcterms:modified property
            // below competes for "modified" in the same way.
            const QString event = attributes.value(QLatin1String("event")).toString();
            addDate(metadata,
                    event == QLatin1String("modification") ? QStringLiteral("modified")
                                                           : QStringLiteral("created"),
                    textOf(reader));
        } else if (name == QLatin1String("meta") && attributes.value(QLatin1String("property")) ==
                                                        QLatin1String("dcterms:modified")) {
            addDate(metadata, QStringLiteral("modified"), textOf(reader));
        } else if (name == QLatin1String("manifest")) {
            // Passes over the whole list of the book's files, so none of its items reach this
            // handler.
            reader.skipCurrentElement();
        }
    });
    // An element of white space alone was simplified to an empty string, which equals QString().
    // Left in, it would show as "A; ; B" in the joined text.
    authors.removeAll(QString());
    subjects.removeAll(QString());
    // Authors are parted by semicolons, so a name written with its surname and a comma first can
    // still be told from two names.
    documentmetadata::add(metadata, QStringLiteral("author"), authors.join(QStringLiteral("; ")));
    documentmetadata::add(metadata, QStringLiteral("keywords"),
                          subjects.join(QStringLiteral(", ")));
}

namespace {

// Holds one part in memory, up to kMaxPart bytes. The size is checked before appending, so the
// limit is not passed even for a moment; a piece that would pass it empties the buffer and is
// refused with false.
class Collect : public zip::PartSink
{
public:
    bool feed(const char *data, int size, bool) override
    {
        if (bytes.size() + size > kMaxPart) {
            bytes.clear();
            return false;
        }
        bytes.append(data, size);
        return true;
    }
    QString abortReason() const override { return QString(); }
    QByteArray bytes;
};

} // namespace

namespace {

// Opens the zip package at path and gives each part found under the names asked, in turn,
// to read(name, bytes); a missing, damaged or oversized part is left out.
template <typename Read>
void readParts(const QString &path, std::initializer_list<QString> names, Read read)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    zip::Package package(&file);
    QString reason;
    if (!package.open(&reason))
        return;
    for (const QString &name : names) {
        // A fresh buffer for each name keeps one part's bytes out of the next. Only a part with
        // status Read is passed on, so read() does not see a half-filled one.
        Collect part;
        if (package.read(name, part, &reason) == zip::Package::Status::Read)
            read(name, part.bytes);
    }
}

// A flat OpenDocument keeps its metadata in office:meta, the first child of its root:
// read as the file streams, stopping at the body, so that a large document is not read.
void describeFlatOpenDocument(QFile *file, DocumentMetadata *metadata)
{
    QXmlStreamReader reader(file);
    QStringList keywords;
    // The level of the open element: 1 for the root, 2 for its children, the only ones looked at.
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return;
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (++depth != 2)
            continue;
        if (reader.name() != QLatin1String("meta")) {
            if (reader.name() == QLatin1String("body"))
                break;
            // The skip uses up the child's end tag, which the branch above would have counted, so
            // the level is lowered by hand.
            reader.skipCurrentElement();
            --depth;
            continue;
        }
        // Below office:meta: each element handled; one whose text the handler read ends there.
        int inner = 0;
        // inner counts the elements open below office:meta and falls to -1 at its own end tag. A
        // title whose text was read is already at its end tag and leaves inner at 0;
        // document-statistic, of which only attributes are read, raises it to 1 until its end tag
        // comes.
        while (inner >= 0 && !reader.atEnd()) {
            const QXmlStreamReader::TokenType t = reader.readNext();
            if (t == QXmlStreamReader::EndElement) {
                --inner;
            } else if (t == QXmlStreamReader::StartElement) {
                openDocumentMetaElement(reader.name().toString(), reader, metadata, keywords);
                if (!reader.isEndElement())
                    ++inner;
            }
        }
        break;
    }
    documentmetadata::add(metadata, QStringLiteral("keywords"),
                          keywords.join(QStringLiteral(", ")));
}

} // namespace

void describeEpub(const QString &path, DocumentMetadata *metadata)
{
    // Two passes over the package: the container names the package document, which is then read
    // from the same path. The first rootfile with a non-empty full-path is taken.
    QString opfPath;
    readParts(path, {QStringLiteral("META-INF/container.xml")},
              [&](const QString &, const QByteArray &container) {
                  walk(container, [&](const QString &name, QXmlStreamReader &reader) {
                      if (name == QLatin1String("rootfile") && opfPath.isEmpty())
                          opfPath =
                              reader.attributes().value(QLatin1String("full-path")).toString();
                  });
              });
    if (!opfPath.isEmpty())
        readParts(path, {opfPath},
                  [&](const QString &, const QByteArray &opf) { readEpubPackage(opf, metadata); });
}

void describeOfficePackage(const QString &path, DocumentMetadata *metadata)
{
    readParts(path, {QStringLiteral("docProps/core.xml"), QStringLiteral("docProps/app.xml")},
              [&](const QString &name, const QByteArray &xml) {
                  // Only two names were asked for, so whatever is not core.xml is app.xml.
                  if (name.endsWith(QLatin1String("core.xml")))
                      readCoreProperties(xml, metadata);
                  else
                      readAppProperties(xml, metadata);
              });
}

void describeOpenDocument(const QString &path, DocumentMetadata *metadata)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // peek() leaves the bytes in place, so the flat reader still starts at the beginning. A zip
    // package opens with "PK".
    if (file.peek(2) != "PK") {
        describeFlatOpenDocument(&file, metadata);
        return;
    }
    // readParts() opens the path anew.
    file.close();
    readParts(path, {QStringLiteral("meta.xml")},
              [&](const QString &, const QByteArray &xml) { readOpenDocumentMeta(xml, metadata); });
}

} // namespace packagemetadata
