// What the DOCX readers share about a package: how it is opened (from memory when it is
// small), and which parts it names: the main part, its headers and footers, its notes,
// numbering, styles and settings.
#pragma once

#include "relationships.h"
#include "zippackage.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <optional>

class QIODevice;

namespace docx {

struct PackageParts
{
    QString mainPart;
    QVector<ooxml::Relationship> rels; // of the main part
    // Headers and footers by relationship id, the first of an id counting.
    QHash<QString, QString> headers;
    QHash<QString, QString> footers;

    // The part the main part's relationship of this kind names; word/<kind>.xml otherwise.
    QString partOf(const QString &kind) const;
};

// The parts of the package; false with the reason when a relationships part is damaged.
bool findParts(zip::Package &package, PackageParts *parts, QString *reason);

// What a reader makes of an opened package: its text, or no value and the reason.
using PackageReader = std::optional<QByteArray> (*)(zip::Package &package, QString *reason);

// Opens the package at path or on a seekable device (opened here if it is not open yet,
// and closed again) and gives it to read.
std::optional<QByteArray> readPackage(const QString &path, PackageReader read, QString *reason);
std::optional<QByteArray> readPackage(QIODevice *device, PackageReader read, QString *reason);

} // namespace docx
