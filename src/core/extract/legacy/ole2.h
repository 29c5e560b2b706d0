// Legacy Office files (Word, Excel and PowerPoint of 1997–2003) are OLE2 compound files: a
// small file system inside the file. Which program wrote one shows in the names of the
// streams at its root, read here from its directory alone, within fixed bounds.
#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

enum class LegacyOfficeKind {
    Unknown,
    Word,       // .doc, .dot
    Excel,      // .xls, .xlt
    PowerPoint, // .ppt, .pps, .pot
};

// Whether the first bytes are the compound file signature D0 CF 11 E0 A1 B1 1A E1.
bool looks_like_ole2(const QByteArray &head);

// The kind a compound file's root streams show: WordDocument for Word, Workbook (or Book,
// before 1997) for Excel, "PowerPoint Document" for PowerPoint. Unknown when the device
// is no compound file, its directory cannot be read within the bounds, or no such stream
// is at its root (an embedded sheet inside a Word file is not at the root). The device
// must be open and seekable; its position is left anywhere.
LegacyOfficeKind legacy_office_kind_of(QIODevice *file);

// The same for the file at path.
LegacyOfficeKind legacy_office_kind_of(const QString &path);

// The kind its name's extension says (any letter case); Unknown for another extension.
LegacyOfficeKind legacy_office_kind_by_name(const QString &path);
