// The relationships of an OOXML package (the _rels parts): which part a relationship
// names, resolved against the part that holds it and never outside the package.
#pragma once

#include "xmlreader.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <initializer_list>

namespace ooxml {

struct Relationship
{
    QString type;   // the last segment of the relationship type: "header", "styles"...
    QString target; // resolved part name
    QString id;
};

// Whether a relationship type is the officeDocument one of this kind, in either flavour.
bool isRelType(Sv type, Sv kind);

// The folder of a part name ("" for a part at the root).
QString folderOf(const QString &partName);
// The relationships part that belongs to a part: word/document.xml ->
// word/_rels/document.xml.rels.
QString relationshipsPartOf(const QString &partName);
// Resolves a relationship target against the source part's folder. Empty when the target
// names something outside the package: another scheme, or a path that climbs above the root.
QString resolveTarget(const QString &folder, const QString &target);

// The relationships of a part whose types are among `kinds`, in document order; external
// ones are left out.
zip::Package::Status readRelationships(zip::Package &package, const QString &partName,
                                       std::initializer_list<Sv> kinds, QVector<Relationship> *out,
                                       QString *reason);

// The external hyperlinks a part's relationships name: id -> target, as written (the
// first of an id counts; at most 100,000). `links` is cleared first.
zip::Package::Status readHyperlinks(zip::Package &package, const QString &partName,
                                    QHash<QByteArray, QByteArray> *links, QString *reason);

} // namespace ooxml
