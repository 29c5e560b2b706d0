// DOCX text extraction: the parts of the package in the order they are written, each
// walked as it is streamed out of the zip. The text stays UTF-8 from the archive to the
// output and no part is ever held whole in memory.
#include "docxtotext.h"
#include "docxpackage.h"
#include "lists.h"
#include "notes.h"
#include "output.h"
#include "partwalker.h"
#include "relationships.h"
#include "xmlreader.h"
#include "zippackage.h"

#include <QHash>
#include <QSet>
#include <QVector>

#include <cstring>

using namespace std::string_view_literals;

namespace {

using namespace docx;
using ooxml::Relationship;
using zip::Package;

std::nullopt_t failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

std::optional<QByteArray> extract(Package &package, QString *reason)
{
    PackageParts parts;
    if (!findParts(package, &parts, reason))
        return std::nullopt;
    const QString &mainPart = parts.mainPart;
    auto partOf = [&](const QString &kind) { return parts.partOf(kind); };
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
        const QString part = parts.headers.value(id);
        if (!part.isEmpty() && !readPart(part, headerText, PartWalker::Role::HeaderFooter))
            return std::nullopt;
    }
    if (!readPart(partOf(QStringLiteral("footnotes")), body, PartWalker::Role::Notes) ||
        !readPart(partOf(QStringLiteral("endnotes")), body, PartWalker::Role::Notes))
        return std::nullopt;
    for (const QString &id : qAsConst(mainWalker.footerIds)) {
        const QString part = parts.footers.value(id);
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
    return readPackage(package, extract, reason);
}

std::optional<QByteArray> convert_docx_to_utf8(const QString &path, QString *reason)
{
    return readPackage(path, extract, reason);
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