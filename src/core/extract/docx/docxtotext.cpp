// DOCX text extraction: the parts of the package in the order they are written, each
// walked as it is streamed out of the zip. The text stays UTF-8 from the archive to the
// output and no part is ever held whole in memory.
#include "docxtotext.h"
#include "lists.h"
#include "notes.h"
#include "output.h"
#include "partwalker.h"
#include "relationships.h"
#include "xmlreader.h"
#include "zippackage.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QVector>

#include <cstring>

using namespace std::string_view_literals;

namespace {

using namespace docx;
using ooxml::Relationship;
using zip::Package;

const QString kDefaultMainPart = QStringLiteral("word/document.xml");
// Packages up to this size are read from memory.
constexpr qint64 kMapPackageUpTo = qint64(4) << 20;

std::nullopt_t failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

std::optional<QByteArray> extract(Package &package, QString *reason)
{
    // The main part: the package relationships name it; the usual name otherwise.
    QString mainPart = kDefaultMainPart;
    {
        QVector<Relationship> rels;
        if (ooxml::readRelationships(package, QString(), {"officeDocument"sv}, &rels, reason) ==
            Package::Status::Failed)
            return std::nullopt;
        if (!rels.isEmpty())
            mainPart = rels.first().target;
    }

    QVector<Relationship> rels;
    if (ooxml::readRelationships(package, mainPart,
                                 {"header"sv, "footer"sv, "footnotes"sv, "endnotes"sv,
                                  "numbering"sv, "styles"sv, "settings"sv},
                                 &rels, reason) == Package::Status::Failed)
        return std::nullopt;
    // Headers and footers by id, the first relationship of an id counting: a body may
    // reference tens of thousands. Qt's hash is seeded anew in every process, so ids
    // chosen to collide do not.
    QHash<QString, QString> headers;
    QHash<QString, QString> footers;
    for (const Relationship &r : qAsConst(rels)) {
        QHash<QString, QString> *byId = r.type == QLatin1String("header")   ? &headers
                                        : r.type == QLatin1String("footer") ? &footers
                                                                            : nullptr;
        if (byId && !byId->contains(r.id))
            byId->insert(r.id, r.target);
    }
    auto partOf = [&](const QString &kind) {
        for (const Relationship &r : qAsConst(rels)) {
            if (r.type == kind)
                return r.target;
        }
        return QString(QStringLiteral("word/") + kind + QStringLiteral(".xml"));
    };
    // Every part is read at most once, whatever references it and however its name is
    // spelled: it is known by its entry.
    QSet<int> seen{package.find(mainPart)};
    auto read = [&](const QString &partName, ooxml::XmlHandler &handler) {
        const int entry = package.find(partName);
        if (entry >= 0 && seen.contains(entry))
            return true;
        seen.insert(entry);
        return ooxml::readXml(package, partName, handler, reason) != Package::Status::Failed;
    };

    Lists lists;
    StylesReader styles(lists);
    NumberingReader numbering(lists);
    SectionNotes settings;
    SettingsReader settingsReader(settings);
    if (!read(partOf(QStringLiteral("styles")), styles) ||
        !read(partOf(QStringLiteral("numbering")), numbering) ||
        !read(partOf(QStringLiteral("settings")), settingsReader))
        return std::nullopt;

    Output body;
    NoteReferences notes;
    PartWalker mainWalker(body, PartWalker::Role::Main, &lists, &notes);
    switch (ooxml::readXml(package, mainPart, mainWalker, reason)) {
    case Package::Status::Failed:
        return std::nullopt;
    case Package::Status::Missing:
        return failWith(reason, QStringLiteral("the main part %1 is missing").arg(mainPart));
    case Package::Status::Read:
        break;
    }
    const std::vector<QByteArray> marks = numberNotes(notes, settings);

    auto readPart = [&](const QString &partName, Output &out, PartWalker::Role role) {
        PartWalker walker(out, role, &lists, &notes);
        return read(partName, walker);
    };
    Output headerText;
    for (const QString &id : qAsConst(mainWalker.headerIds)) {
        const QString part = headers.value(id);
        if (!part.isEmpty() && !readPart(part, headerText, PartWalker::Role::HeaderFooter))
            return std::nullopt;
    }
    if (!readPart(partOf(QStringLiteral("footnotes")), body, PartWalker::Role::Notes) ||
        !readPart(partOf(QStringLiteral("endnotes")), body, PartWalker::Role::Notes))
        return std::nullopt;
    for (const QString &id : qAsConst(mainWalker.footerIds)) {
        const QString part = footers.value(id);
        if (!part.isEmpty() && !readPart(part, body, PartWalker::Role::HeaderFooter))
            return std::nullopt;
    }

    // Only the main part has placeholders.
    std::optional<QByteArray> text = joinWithMarks({&headerText, &body}, marks);
    if (!text)
        return failWith(reason,
                        QStringLiteral("the document holds more text than can be converted"));
    return text;
}

// The text as UTF-16, converted a slice at a time from the end while the UTF-8 shrinks,
// so that the two forms of a large text are never held whole side by side.
QString toQString(QByteArray utf8)
{
    // The reader's UTF-8 is valid (the XML reader checks it): a unit per sequence, two for the
    // four-byte ones.
    qint64 units = 0;
    for (const char c : qAsConst(utf8)) {
        const uchar u = uchar(c);
        units += (u & 0xC0) == 0x80 ? 0 : u >= 0xF0 ? 2 : 1;
    }
    if (units > kMaxTextBytes)
        return QString::fromUtf8(utf8);
    QString text(int(units), Qt::Uninitialized);
    constexpr int kSlice = 1 << 20;
    int end = text.size();
    while (!utf8.isEmpty()) {
        int from = qMax(0, utf8.size() - kSlice);
        while (from > 0 && (uchar(utf8[from]) & 0xC0) == 0x80)
            --from;
        const QString part = QString::fromUtf8(utf8.constData() + from, utf8.size() - from);
        const int n = qMin(part.size(), end);
        end -= n;
        std::memcpy(text.data() + end, part.constData() + part.size() - n, size_t(n) * 2);
        utf8.truncate(from);
        utf8.squeeze();
    }
    return end == 0 ? text : text.mid(end);
}

} // namespace

std::optional<QByteArray> convert_docx_device_to_utf8(QIODevice *package, QString *reason)
{
    if (!package)
        return failWith(reason, QStringLiteral("no document to read"));
    if (package->isSequential())
        return failWith(reason,
                        QStringLiteral("a DOCX package must be read from a seekable device"));
    const bool openedHere = !package->isOpen();
    if (openedHere && !package->open(QIODevice::ReadOnly))
        return failWith(reason, package->errorString());
    QString why;
    std::optional<QByteArray> text;
    {
        Package archive(package);
        if (archive.open(&why))
            text = extract(archive, &why);
    }
    if (openedHere)
        package->close();
    if (!text && reason)
        *reason = why;
    return text;
}

std::optional<QByteArray> convert_docx_to_utf8(const QString &path, QString *reason)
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
            return convert_docx_device_to_utf8(&buffer, reason);
        }
    }
    return convert_docx_device_to_utf8(&file, reason);
}

std::optional<QString> convert_docx_device_to_txt(QIODevice *package, QString *reason)
{
    std::optional<QByteArray> text = convert_docx_device_to_utf8(package, reason);
    if (!text)
        return std::nullopt;
    return toQString(std::move(*text));
}

std::optional<QString> convert_docx_to_txt(const QString &path, QString *reason)
{
    std::optional<QByteArray> text = convert_docx_to_utf8(path, reason);
    if (!text)
        return std::nullopt;
    return toQString(std::move(*text));
}