// The text a row shows for an input: its file name, or, where inputs of the list share a
// name, its path below the folder it was added from, so that forty memo.docx from forty
// folders can be told apart.
#pragma once

#include <QString>
#include <QStringList>

// The path below folder ("b/memo.docx"); empty when path does not lie below folder.
QString pathBelow(const QString &path, const QString &folder);

// One text per path, in order. addedFrom holds, per path, the folder it was added from
// (an Open Dir or dropped folder), or empty for a file added alone. A path whose name no
// other path of the list has shows its name. A shared name shows the path below its folder
// when it was added from one; where that is shared too (two scans of like trees), the
// shortest ending of the path that no other path with that name has. A file added alone
// shows its name: its tooltip names the path.
QStringList displayNames(const QStringList &paths, const QStringList &addedFrom);
