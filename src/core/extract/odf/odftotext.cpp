// OpenDocument text extraction: a package's styles.xml and content.xml, or a flat file,
// through the walker of odfwalker.h.
#include "odftotext.h"

#include "odfwalker.h"
#include "zippackage.h"

#include <QBuffer>
#include <QFile>

using namespace std::string_view_literals;

namespace {

using namespace odf;

// Packages up to this size are read from memory.
constexpr qint64 kMapUpTo = qint64(4) << 20;
constexpr int kFlatChunk = 256 * 1024;

// The one element that says whether a package is encrypted.
class ManifestReader : public ooxml::XmlHandler
{
public:
    bool encrypted = false;
    void start(XmlReader &xml, const Name &name, const char **) override
    {
        if (name.local == "encryption-data"sv) {
            encrypted = true;
            xml.raiseError(QStringLiteral("encrypted"));
        }
    }
};

// The plain text; the Markdown too into *markdown when it is given.
std::optional<QByteArray> finish(Walker &walker, QString *reason, QByteArray *markdown)
{
    std::optional<QByteArray> text = walker.result(reason);
    if (!text || !markdown)
        return text;
    std::optional<QByteArray> md = walker.markdown(reason);
    if (!md)
        return std::nullopt;
    *markdown = std::move(*md);
    return text;
}

std::optional<QByteArray> readPackage(QIODevice *device, QString *reason, QByteArray *markdown,
                                      int plainTextLimit)
{
    Package package(device);
    if (!package.open(reason))
        return std::nullopt;
    {
        ManifestReader manifest;
        QString why;
        ooxml::readXml(package, QStringLiteral("META-INF/manifest.xml"), manifest, &why);
        if (manifest.encrypted)
            return failWith(reason, QStringLiteral("the document is encrypted with a password"));
    }
    Walker walker(markdown != nullptr, plainTextLimit);
    if (ooxml::readXml(package, QStringLiteral("styles.xml"), walker, reason) ==
        Package::Status::Failed)
        return std::nullopt;
    walker.startPart();
    switch (ooxml::readXml(package, QStringLiteral("content.xml"), walker, reason)) {
    case Package::Status::Failed:
        return std::nullopt;
    case Package::Status::Missing:
        return failWith(reason, QStringLiteral("the package has no content.xml"));
    case Package::Status::Read:
        break;
    }
    return finish(walker, reason, markdown);
}

std::optional<QByteArray> readFlat(QIODevice *device, QString *reason, QByteArray *markdown,
                                   int plainTextLimit)
{
    Walker walker(markdown != nullptr, plainTextLimit);
    XmlReader xml(walker);
    QByteArray chunk(kFlatChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device->read(chunk.data(), chunk.size());
        if (n < 0)
            return failWith(reason, device->errorString());
        if (!xml.parse(chunk.constData(), int(n), n == 0)) {
            if (!xml.raisedError().isEmpty())
                return failWith(reason, QStringLiteral("the document %1").arg(xml.raisedError()));
            return failWith(reason, QStringLiteral("malformed XML at line %1: %2")
                                        .arg(xml.lineNumber())
                                        .arg(xml.errorString()));
        }
        if (n == 0)
            break;
    }
    return finish(walker, reason, markdown);
}

std::optional<QByteArray> convertDevice(QIODevice *document, QString *reason, QByteArray *markdown,
                                        int plainTextLimit = -1)
{
    if (!document)
        return failWith(reason, QStringLiteral("no document to read"));
    if (document->isSequential())
        return failWith(reason, QStringLiteral("an OpenDocument file must be read from a "
                                               "seekable device"));
    const bool openedHere = !document->isOpen();
    if (openedHere && !document->open(QIODevice::ReadOnly))
        return failWith(reason, document->errorString());
    QString why;
    std::optional<QByteArray> text;
    if (document->peek(2) == "PK")
        text = readPackage(document, &why, markdown, plainTextLimit);
    else
        text = readFlat(document, &why, markdown, plainTextLimit);
    if (openedHere)
        document->close();
    if (!text && reason)
        *reason = why;
    return text;
}

std::optional<QByteArray> convertFile(const QString &path, QString *reason, QByteArray *markdown,
                                      int plainTextLimit = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    // As for DOCX: the zip reader goes back to the directory for every part, cheaper from
    // memory for a package of common size.
    if (file.size() <= kMapUpTo && file.peek(2) == "PK") {
        if (const uchar *mapped = file.map(0, file.size())) {
            QBuffer buffer;
            buffer.setData(
                QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(file.size())));
            buffer.open(QIODevice::ReadOnly);
            return convertDevice(&buffer, reason, markdown, plainTextLimit);
        }
    }
    return convertDevice(&file, reason, markdown, plainTextLimit);
}

} // namespace

bool is_odf_media_type(const QByteArray &mimetype)
{
    static const QByteArray kStart("application/vnd.oasis.opendocument.");
    const QByteArray m = mimetype.trimmed();
    if (!m.startsWith(kStart))
        return false;
    QByteArray kind = m.mid(kStart.size());
    if (kind.endsWith("-template"))
        kind.chop(9);
    return kind == "text" || kind == "spreadsheet" || kind == "presentation";
}

bool looks_like_flat_odf(const QByteArray &head)
{
    // The root's start tag: past the declaration, comments and processing instructions.
    int at = 0;
    if (head.startsWith("\xEF\xBB\xBF"))
        at = 3;
    for (;;) {
        at = head.indexOf('<', at);
        if (at < 0 || at + 1 >= head.size())
            return false;
        const char next = head[at + 1];
        if (next == '?') {
            at = head.indexOf("?>", at);
        } else if (head.mid(at, 4) == "<!--") {
            at = head.indexOf("-->", at);
        } else if (next == '!') {
            return false; // a DTD: never one of these
        } else {
            break;
        }
        if (at < 0)
            return false;
    }
    const int close = head.indexOf('>', at);
    if (close < 0)
        return false;
    const QByteArray tag = head.mid(at + 1, close - at - 1);
    int nameEnd = 0;
    while (nameEnd < tag.size() && !std::isspace(uchar(tag[nameEnd])) && tag[nameEnd] != '/')
        ++nameEnd;
    const QByteArray root = tag.left(nameEnd);
    if (root != "document" && !root.endsWith(":document"))
        return false;
    const int attr = tag.indexOf(":mimetype=");
    if (attr < 0 || attr + 11 >= tag.size())
        return false;
    const char quote = tag[attr + 10];
    const int valueEnd = tag.indexOf(quote, attr + 11);
    return valueEnd > 0 && is_odf_media_type(tag.mid(attr + 11, valueEnd - attr - 11));
}

std::optional<QByteArray> convert_odf_device_to_utf8(QIODevice *document, QString *reason)
{
    return convertDevice(document, reason, nullptr);
}

std::optional<QByteArray> convert_odf_to_utf8(const QString &path, QString *reason)
{
    return convertFile(path, reason, nullptr);
}

std::optional<QByteArray> convert_odf_device_to_markdown(QIODevice *document, QString *reason,
                                                         QByteArray *plainText, int plainTextLimit)
{
    QByteArray markdown;
    std::optional<QByteArray> text = convertDevice(document, reason, &markdown, plainTextLimit);
    if (!text)
        return std::nullopt;
    if (plainText)
        *plainText = std::move(*text);
    return markdown;
}

std::optional<QByteArray> convert_odf_to_markdown(const QString &path, QString *reason,
                                                  QByteArray *plainText, int plainTextLimit)
{
    QByteArray markdown;
    std::optional<QByteArray> text = convertFile(path, reason, &markdown, plainTextLimit);
    if (!text)
        return std::nullopt;
    if (plainText)
        *plainText = std::move(*text);
    return markdown;
}
