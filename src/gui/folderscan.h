// A folder scan as the window makes it (Open Dir, a dropped folder): the documents found
// and the files of other types left out, and the sentence the status bar says about them.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

struct FolderScan
{
    // The documents a run can convert (FileIO::isDocumentPath), in natural order.
    QStringList documents;
    // The other files: how many, and how many of each extension (lower case; empty for a
    // name without one). Office lock files (~$name.docx) are no document of another type.
    int leftOut = 0;
    QHash<QString, int> leftOutExtensions;

    void addLeftOut(const QString &path);
    // Adds another scan's left-out files (a drop of several folders).
    void addLeftOut(const FolderScan &other);
};

// One walk of the folder (FileIO::walkFilePaths).
FolderScan scanFolder(const QString &folder);

// "Added 26 documents; 3 other files left out: .txt, .ini", the most frequent extensions
// first; "Added 26 documents" when nothing was left out.
QString folderScanSentence(int added, const FolderScan &scan);
