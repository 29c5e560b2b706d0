// The EPUB reader: the archive through QuaZip, the container and the package document
// through libxml2's XML reader (no network, no DTD, entities never expanded), the content
// documents through the HTML reader. Every part is inflated with its bytes counted: one
// that inflates far beyond its packed size fails as a decompression bomb, and the package
// as a whole has a budget of inflated bytes.
#include "epubtotext.h"

#include "htmlmarkdown.h"
#include "htmltotext.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <QUrl>
#include <QVector>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <memory>

namespace {

// As for DOCX: real parts stay far inside these; bombs inflate hundreds of times to
// gigabytes.
constexpr qint64 kBombFloor = qint64(64) << 20;
constexpr qint64 kBombRatio = 100;
// All parts read from one package together: several times the text of the longest book.
constexpr qint64 kPackageBudget = qint64(512) << 20;
// The container and the package document are small; a content document is read whole.
constexpr qint64 kMaxXmlPart = qint64(16) << 20;
constexpr qint64 kMaxContentPart = qint64(256) << 20;
constexpr int kMaxTextBytes = 1 << 29;
constexpr int kMaxEntries = 100000;
// A package read from memory: the zip reader seeks back to the central directory often.
constexpr qint64 kMapPackageUpTo = qint64(64) << 20;

const QString kContainer = QStringLiteral("META-INF/container.xml");

std::optional<QByteArray> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

QString zipErrorText(int code)
{
    switch (code) {
    case UNZ_CRCERROR:
        return QStringLiteral("CRC error");
    case UNZ_BADZIPFILE:
        return QStringLiteral("bad zip data");
    case UNZ_ERRNO:
        return QStringLiteral("read error");
    default:
        return QStringLiteral("zip error %1").arg(code);
    }
}

// A path inside the archive from an href relative to `folder` ("" or ending with '/'):
// percent-decoded, without fragment or query, with "." and ".." resolved. Empty when the
// href is absolute, names another scheme, or leaves the archive.
QString resolve(const QString &folder, const QString &href)
{
    QString path = href;
    for (int i = 0; i < path.size(); ++i)
        if (path[i] == QLatin1Char('#') || path[i] == QLatin1Char('?')) {
            path.truncate(i);
            break;
        }
    path = QUrl::fromPercentEncoding(path.toUtf8());
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return QString();
    const int colon = path.indexOf(QLatin1Char(':'));
    const int slash = path.indexOf(QLatin1Char('/'));
    if (colon >= 0 && (slash < 0 || colon < slash))
        return QString(); // a scheme: http:, file: and the like
    const QStringList parts = QString(folder + path).split(QLatin1Char('/'));
    QStringList out;
    for (const QString &part : qAsConst(parts)) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (out.isEmpty())
                return QString();
            out.removeLast();
            continue;
        }
        out.append(part);
    }
    return out.join(QLatin1Char('/'));
}

QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

class Package
{
public:
    enum class Status { Read, Missing, Failed };

    explicit Package(QIODevice *device) : m_device(device), m_zip(device)
    {
        m_zip.setAutoClose(false); // the device belongs to the caller
    }

    bool open(QString *reason)
    {
        if (!m_zip.open(QuaZip::mdUnzip)) {
            *reason = QStringLiteral("not a zip archive, or the archive is damaged");
            return false;
        }
        // Every name once: QuaZip keeps where each entry lies, so later look-ups are quick,
        // and a name that is not there is known without another pass.
        int count = 0;
        for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile()) {
            if (++count > kMaxEntries) {
                *reason = QStringLiteral("the archive holds too many entries");
                return false;
            }
            const QString name = m_zip.getCurrentFileName();
            m_names.insert(name);
            m_folded.insert(name.toLower(), name);
        }
        if (m_zip.getZipError() != UNZ_OK) {
            *reason = QStringLiteral("the archive is damaged (") +
                      zipErrorText(m_zip.getZipError()) + QLatin1Char(')');
            return false;
        }
        return true;
    }

    // The inflated bytes of one part, up to `cap`.
    Status read(const QString &wanted, qint64 cap, QByteArray *out, QString *reason)
    {
        QString name = wanted;
        if (!m_names.contains(name)) {
            // Names in the package that differ only in letter case from the file's own.
            name = m_folded.value(wanted.toLower());
            if (name.isEmpty())
                return Status::Missing;
        }
        if (!m_zip.setCurrentFile(name, QuaZip::csSensitive))
            return damaged(wanted, m_zip.getZipError(), reason);
        QuaZipFileInfo64 info;
        if (!m_zip.getCurrentFileInfo(&info))
            return damaged(wanted, m_zip.getZipError(), reason);
        if (info.flags & 1) {
            *reason = wanted + QStringLiteral(" is encrypted");
            return Status::Failed;
        }
        // The recorded compressed size is the archive's claim; the device bounds it.
        const qint64 compressed =
            qint64(qMin<quint64>(info.compressedSize, quint64(qMax<qint64>(m_device->size(), 0))));
        if (looksLikeBomb(qint64(qMin<quint64>(info.uncompressedSize, quint64(1) << 62)),
                          compressed)) {
            *reason = wanted + QStringLiteral(" looks like a decompression bomb");
            return Status::Failed;
        }
        if (info.uncompressedSize > quint64(cap)) {
            *reason = wanted + QStringLiteral(" is too large");
            return Status::Failed;
        }
        if (info.uncompressedSize > quint64(m_budget)) {
            *reason = budgetSpent();
            return Status::Failed;
        }
        QuaZipFile file(&m_zip);
        if (!file.open(QIODevice::ReadOnly))
            return damaged(wanted, file.getZipError(), reason);
        out->clear();
        out->reserve(int(qMin<quint64>(info.uncompressedSize, quint64(16) << 20)));
        qint64 total = 0;
        char buffer[65536];
        for (;;) {
            const qint64 n = file.read(buffer, qint64(sizeof buffer));
            if (n < 0)
                return damaged(wanted, file.getZipError(), reason);
            if (n == 0)
                break;
            total += n;
            // The declared sizes may lie: the bytes as they come are what count.
            if (looksLikeBomb(total, compressed)) {
                *reason = wanted + QStringLiteral(" looks like a decompression bomb");
                return Status::Failed;
            }
            if (total > cap) {
                *reason = wanted + QStringLiteral(" is too large");
                return Status::Failed;
            }
            if (total > m_budget) {
                *reason = budgetSpent();
                return Status::Failed;
            }
            out->append(buffer, int(n));
        }
        m_budget -= total;
        file.close();
        if (file.getZipError() != UNZ_OK)
            return damaged(wanted, file.getZipError(), reason);
        if (quint64(total) != info.uncompressedSize) {
            *reason = wanted + QStringLiteral(" is damaged (its data ends early)");
            return Status::Failed;
        }
        return Status::Read;
    }

private:
    static bool looksLikeBomb(qint64 inflated, qint64 compressed)
    {
        return inflated > kBombFloor && inflated / kBombRatio > compressed;
    }

    static QString budgetSpent()
    {
        return QStringLiteral("the package inflates to more than %1 MiB").arg(kPackageBudget >> 20);
    }

    static Status damaged(const QString &name, int code, QString *reason)
    {
        *reason = name + QStringLiteral(" is damaged (") + zipErrorText(code) + QLatin1Char(')');
        return Status::Failed;
    }

    QIODevice *m_device;
    QuaZip m_zip;
    QSet<QString> m_names;
    QHash<QString, QString> m_folded;
    qint64 m_budget = kPackageBudget;
};

void quiet(void *, xmlErrorPtr) {}

// Walks the elements of a small XML part with libxml2's reader: no network, no DTD, no
// entity expansion. `element` gets each start tag's local name; attribute() reads from it.
class XmlPart
{
public:
    XmlPart(const QByteArray &bytes)
        : m_reader(xmlReaderForMemory(bytes.constData(), bytes.size(), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
                   xmlFreeTextReader)
    {
        if (m_reader)
            xmlTextReaderSetStructuredErrorHandler(m_reader.get(), quiet, nullptr);
    }

    // False with the reason when the part is not well-formed or holds a DTD.
    template <typename F> bool walk(const QString &name, QString *reason, F element)
    {
        if (!m_reader) {
            *reason = QStringLiteral("out of memory");
            return false;
        }
        int result;
        while ((result = xmlTextReaderRead(m_reader.get())) == 1) {
            const int type = xmlTextReaderNodeType(m_reader.get());
            if (type == XML_READER_TYPE_DOCUMENT_TYPE) {
                *reason = name + QStringLiteral(" holds a DTD, which is not read");
                return false;
            }
            if (type == XML_READER_TYPE_ELEMENT)
                element(
                    reinterpret_cast<const char *>(xmlTextReaderConstLocalName(m_reader.get())));
        }
        if (result != 0) {
            *reason = QStringLiteral("malformed XML in %1 at line %2")
                          .arg(name)
                          .arg(xmlTextReaderGetParserLineNumber(m_reader.get()));
            return false;
        }
        return true;
    }

    QString attribute(const char *name) const
    {
        xmlChar *value = xmlTextReaderGetAttribute(m_reader.get(), BAD_CAST name);
        if (!value)
            return QString();
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
        xmlFree(value);
        return text;
    }

private:
    std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> m_reader;
};

struct Item
{
    QString path; // empty when its href leaves the archive
    QString mediaType;
};

bool isContent(const QString &mediaType)
{
    // Older books name their documents by other types; no type is read as content too.
    return mediaType.isEmpty() || mediaType == QLatin1String("application/xhtml+xml") ||
           mediaType == QLatin1String("text/html") ||
           mediaType == QLatin1String("application/x-dtbook+xml") ||
           mediaType == QLatin1String("image/svg+xml") ||
           mediaType == QLatin1String("text/x-oeb1-document");
}

std::optional<QByteArray> extract(Package &package, QString *reason, bool markdown)
{
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
    QByteArray bytes;
    switch (package.read(kContainer, kMaxXmlPart, &bytes, reason)) {
    case Package::Status::Missing:
        *reason = QStringLiteral("not an EPUB: ") + kContainer + QStringLiteral(" is missing");
        return std::nullopt;
    case Package::Status::Failed:
        return std::nullopt;
    case Package::Status::Read:
        break;
    }
    QString opfPath;
    {
        XmlPart container(bytes);
        QString fallback;
        const bool ok = container.walk(kContainer, reason, [&](const char *name) {
            if (std::strcmp(name, "rootfile") != 0 || !opfPath.isEmpty())
                return;
            const QString path = container.attribute("full-path");
            const QString type = container.attribute("media-type");
            if (type.isEmpty() || type == QLatin1String("application/oebps-package+xml"))
                opfPath = path;
            else if (fallback.isEmpty())
                fallback = path;
        });
        if (!ok)
            return std::nullopt;
        if (opfPath.isEmpty())
            opfPath = fallback;
    }
    const QString opf = resolve(QString(), opfPath);
    if (opf.isEmpty()) {
        *reason = kContainer + QStringLiteral(" names no package document in the archive");
        return std::nullopt;
    }
    switch (package.read(opf, kMaxXmlPart, &bytes, reason)) {
    case Package::Status::Missing:
        *reason = QStringLiteral("the package document %1 is missing").arg(opf);
        return std::nullopt;
    case Package::Status::Failed:
        return std::nullopt;
    case Package::Status::Read:
        break;
    }

    QHash<QString, Item> manifest;
    QStringList spine;
    {
        XmlPart package(bytes);
        const QString folder = folderOf(opf);
        bool inManifest = false;
        const bool ok = package.walk(opf, reason, [&](const char *name) {
            if (std::strcmp(name, "manifest") == 0) {
                inManifest = true;
            } else if (std::strcmp(name, "spine") == 0) {
                inManifest = false;
            } else if (std::strcmp(name, "item") == 0 && inManifest) {
                const QString id = package.attribute("id");
                if (!id.isEmpty() && !manifest.contains(id))
                    manifest.insert(id, Item{resolve(folder, package.attribute("href")),
                                             package.attribute("media-type")});
            } else if (std::strcmp(name, "itemref") == 0) {
                spine.append(package.attribute("idref"));
            }
        });
        if (!ok)
            return std::nullopt;
    }
    if (spine.isEmpty()) {
        *reason = QStringLiteral("the package document %1 names no document to read").arg(opf);
        return std::nullopt;
    }

    QByteArray text;
    QSet<QString> done;
    int found = 0;
    for (const QString &idref : qAsConst(spine)) {
        const auto item = manifest.constFind(idref);
        // An item that is not in the manifest, leaves the archive, or is an image is not
        // read; neither is a document the spine names twice.
        if (item == manifest.constEnd() || item->path.isEmpty() || !isContent(item->mediaType) ||
            done.contains(item->path))
            continue;
        done.insert(item->path);
        switch (package.read(item->path, kMaxContentPart, &bytes, reason)) {
        case Package::Status::Missing:
            continue;
        case Package::Status::Failed:
            return std::nullopt;
        case Package::Status::Read:
            break;
        }
        ++found;
        QString why;
        // Each document's notes are labelled apart from the others'.
        std::optional<QByteArray> part =
            markdown ? convert_html_bytes_to_markdown(bytes.constData(), bytes.size(), &why,
                                                      QByteArray::number(found) + '-')
                     : convert_html_bytes_to_utf8(bytes.constData(), bytes.size(), &why, false);
        if (!part) {
            *reason = item->path + QStringLiteral(": ") + why;
            return std::nullopt;
        }
        if (part->isEmpty())
            continue;
        if (text.size() + part->size() + 2 > kMaxTextBytes) {
            *reason = QStringLiteral("the text is too large (over 512 MiB)");
            return std::nullopt;
        }
        if (!text.isEmpty())
            text.append(markdown ? "\n" : "\n\n");
        text.append(*part);
    }
    if (found == 0) {
        *reason = QStringLiteral("none of the documents the spine names is in the archive");
        return std::nullopt;
    }
    return text;
}

} // namespace

bool looks_like_epub(const QByteArray &head)
{
    // A local file header: signature, then the method at 8, the name's length at 26, the
    // extra field's at 28, the name at 30, then the stored data.
    if (head.size() < 30 || !head.startsWith("PK\x03\x04"))
        return false;
    auto le16 = [&head](int at) { return int(uchar(head[at])) | int(uchar(head[at + 1])) << 8; };
    const int method = le16(8);
    const int nameLength = le16(26);
    const int extraLength = le16(28);
    static const QByteArray kName = "mimetype";
    static const QByteArray kType = "application/epub+zip";
    if (method != 0 || nameLength != kName.size() || head.mid(30, nameLength) != kName)
        return false;
    return head.mid(30 + nameLength + extraLength, kType.size()) == kType;
}

namespace {

std::optional<QByteArray> convertDevice(QIODevice *package, QString *reason, bool markdown)
{
    if (!package)
        return failWith(reason, QStringLiteral("no document to read"));
    if (package->isSequential())
        return failWith(reason, QStringLiteral("an EPUB must be read from a seekable device"));
    const bool openedHere = !package->isOpen();
    if (openedHere && !package->open(QIODevice::ReadOnly))
        return failWith(reason, package->errorString());
    QString why;
    std::optional<QByteArray> text;
    {
        Package epub(package);
        if (epub.open(&why))
            text = extract(epub, &why, markdown);
    }
    if (openedHere)
        package->close();
    if (!text)
        return failWith(reason, why);
    return text;
}

std::optional<QByteArray> convertPath(const QString &path, QString *reason, bool markdown)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    if (file.size() > 0 && file.size() <= kMapPackageUpTo) {
        if (const uchar *mapped = file.map(0, file.size())) {
            QBuffer buffer;
            buffer.setData(
                QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(file.size())));
            buffer.open(QIODevice::ReadOnly);
            return convertDevice(&buffer, reason, markdown);
        }
    }
    return convertDevice(&file, reason, markdown);
}

} // namespace

std::optional<QByteArray> convert_epub_device_to_utf8(QIODevice *package, QString *reason)
{
    return convertDevice(package, reason, false);
}

std::optional<QByteArray> convert_epub_to_utf8(const QString &path, QString *reason)
{
    return convertPath(path, reason, false);
}

std::optional<QByteArray> convert_epub_to_markdown(const QString &path, QString *reason)
{
    return convertPath(path, reason, true);
}
