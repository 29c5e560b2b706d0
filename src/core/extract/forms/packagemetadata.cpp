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
    QXmlStreamReader reader(xml);
    // No DTD is loaded; a document that declares one is refused outright.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return;
        if (token == QXmlStreamReader::StartElement)
            element(reader.name().toString(), reader);
    }
}

QString textOf(QXmlStreamReader &reader)
{
    return reader.readElementText(QXmlStreamReader::IncludeChildElements);
}

void addDate(DocumentMetadata *metadata, const QString &key, const QString &value)
{
    documentmetadata::add(metadata, key, documentmetadata::isoDate(value));
}

} // namespace

void readCoreProperties(const QByteArray &xml, DocumentMetadata *metadata)
{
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

void readOpenDocumentMeta(const QByteArray &xml, DocumentMetadata *metadata)
{
    QStringList keywords;
    walk(xml, [&](const QString &name, QXmlStreamReader &reader) {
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
            for (const char *count : {"page-count", "object-count"}) {
                const QStringRef value = reader.attributes().value(QLatin1String(count));
                if (!value.isEmpty()) {
                    documentmetadata::add(metadata, QStringLiteral("pages"), value.toString());
                    break;
                }
            }
            const QStringRef words = reader.attributes().value(QLatin1String("word-count"));
            documentmetadata::add(metadata, QStringLiteral("words"), words.toString());
        }
    });
    documentmetadata::add(metadata, QStringLiteral("keywords"),
                          keywords.join(QStringLiteral(", ")));
}

void readEpubPackage(const QByteArray &opf, DocumentMetadata *metadata)
{
    QStringList authors;
    QStringList subjects;
    walk(opf, [&](const QString &name, QXmlStreamReader &reader) {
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
            const QString event = attributes.value(QLatin1String("event")).toString();
            addDate(metadata,
                    event == QLatin1String("modification") ? QStringLiteral("modified")
                                                           : QStringLiteral("created"),
                    textOf(reader));
        } else if (name == QLatin1String("meta") && attributes.value(QLatin1String("property")) ==
                                                        QLatin1String("dcterms:modified")) {
            addDate(metadata, QStringLiteral("modified"), textOf(reader));
        } else if (name == QLatin1String("manifest")) {
            reader.skipCurrentElement();
        }
    });
    authors.removeAll(QString());
    subjects.removeAll(QString());
    documentmetadata::add(metadata, QStringLiteral("author"), authors.join(QStringLiteral("; ")));
    documentmetadata::add(metadata, QStringLiteral("keywords"),
                          subjects.join(QStringLiteral(", ")));
}

namespace {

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

void describeEpub(const QString &path, DocumentMetadata *metadata)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    zip::Package package(&file);
    QString reason;
    if (!package.open(&reason))
        return;
    Collect container;
    if (package.read(QStringLiteral("META-INF/container.xml"), container, &reason) !=
        zip::Package::Status::Read)
        return;
    QString opfPath;
    walk(container.bytes, [&](const QString &name, QXmlStreamReader &reader) {
        if (name == QLatin1String("rootfile") && opfPath.isEmpty())
            opfPath = reader.attributes().value(QLatin1String("full-path")).toString();
    });
    if (opfPath.isEmpty())
        return;
    Collect opf;
    if (package.read(opfPath, opf, &reason) == zip::Package::Status::Read)
        readEpubPackage(opf.bytes, metadata);
}

void describeOfficePackage(const QString &path, DocumentMetadata *metadata)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    zip::Package package(&file);
    QString reason;
    if (!package.open(&reason))
        return;
    Collect core;
    if (package.read(QStringLiteral("docProps/core.xml"), core, &reason) ==
        zip::Package::Status::Read)
        readCoreProperties(core.bytes, metadata);
    Collect app;
    if (package.read(QStringLiteral("docProps/app.xml"), app, &reason) ==
        zip::Package::Status::Read)
        readAppProperties(app.bytes, metadata);
}

void describeOpenDocument(const QString &path, DocumentMetadata *metadata)
{
    // A flat document keeps its metadata inside its one large part: only packages are
    // looked at.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.peek(2) != "PK")
        return;
    zip::Package package(&file);
    QString reason;
    if (!package.open(&reason))
        return;
    Collect meta;
    if (package.read(QStringLiteral("meta.xml"), meta, &reason) == zip::Package::Status::Read)
        readOpenDocumentMeta(meta.bytes, metadata);
}

} // namespace packagemetadata
