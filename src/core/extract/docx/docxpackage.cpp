// Opening a DOCX package and finding its parts.
#include "docxpackage.h"

#include <QBuffer>
#include <QFile>

namespace docx {

using namespace std::string_view_literals;
using ooxml::Relationship;
using zip::Package;

namespace {

const QString kDefaultMainPart = QStringLiteral("word/document.xml");
// Packages up to this size are read from memory.
constexpr qint64 kMapPackageUpTo = qint64(4) << 20;

std::nullopt_t failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

} // namespace

QString PackageParts::partOf(const QString &kind) const
{
    for (const Relationship &r : rels) {
        if (r.type == kind)
            return r.target;
    }
    return QString(QStringLiteral("word/") + kind + QStringLiteral(".xml"));
}

bool findParts(Package &package, PackageParts *parts, QString *reason)
{
    // The main part: the package relationships name it; the usual name otherwise.
    parts->mainPart = kDefaultMainPart;
    {
        QVector<Relationship> rels;
        if (ooxml::readRelationships(package, QString(), {"officeDocument"sv}, &rels, reason) ==
            Package::Status::Failed)
            return false;
        if (!rels.isEmpty())
            parts->mainPart = rels.first().target;
    }
    if (ooxml::readRelationships(package, parts->mainPart,
                                 {"header"sv, "footer"sv, "footnotes"sv, "endnotes"sv,
                                  "numbering"sv, "styles"sv, "settings"sv},
                                 &parts->rels, reason) == Package::Status::Failed)
        return false;
    // A body may reference tens of thousands of headers and footers. Qt's hash is seeded
    // anew in every process, so ids chosen to collide do not.
    for (const Relationship &r : qAsConst(parts->rels)) {
        QHash<QString, QString> *byId = r.type == QLatin1String("header")   ? &parts->headers
                                        : r.type == QLatin1String("footer") ? &parts->footers
                                                                            : nullptr;
        if (byId && !byId->contains(r.id))
            byId->insert(r.id, r.target);
    }
    return true;
}

std::optional<QByteArray> readPackage(QIODevice *device, PackageReader read, QString *reason)
{
    if (!device)
        return failWith(reason, QStringLiteral("no document to read"));
    if (device->isSequential())
        return failWith(reason,
                        QStringLiteral("a DOCX package must be read from a seekable device"));
    const bool openedHere = !device->isOpen();
    if (openedHere && !device->open(QIODevice::ReadOnly))
        return failWith(reason, device->errorString());
    QString why;
    std::optional<QByteArray> text;
    {
        Package archive(device);
        if (archive.open(&why))
            text = read(archive, &why);
    }
    if (openedHere)
        device->close();
    if (!text && reason)
        *reason = why;
    return text;
}

std::optional<QByteArray> readPackage(const QString &path, PackageReader read, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    // The zip reader seeks back to the central directory and reads it again for every part,
    // a few system calls each time: a package of common size is read from memory instead.
    // A large one is not, so that its pages do not add to the memory the text needs.
    if (file.size() <= kMapPackageUpTo) {
        if (const uchar *mapped = file.map(0, file.size())) {
            QBuffer buffer;
            buffer.setData(
                QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(file.size())));
            buffer.open(QIODevice::ReadOnly);
            return readPackage(&buffer, read, reason);
        }
    }
    return readPackage(&file, read, reason);
}

} // namespace docx
