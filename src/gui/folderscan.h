// A folder scan as the window makes it (Open Dir, a dropped folder): the documents found
// and the files of other types left out, and the sentence the status bar says about them.
#pragma once

#include "fileio.h"

#include <QString>
#include <QStringList>

struct FolderScan
{
    // The documents a run can convert (FileIO::isDocumentPath), in natural order.
    QStringList documents;
    // The other files, as FileIO::documentPaths counts them.
    FileIO::LeftOut leftOut;

    // Adds another scan's left-out files (a drop of several folders).
    void addLeftOut(const FolderScan &other);
};

// One walk of the folder (FileIO::documentPaths).
FolderScan scanFolder(const QString &folder);

// "Added 26 documents; 3 other files left out: .txt, .ini" (FileIO::scanSummary), the
// sentence the command line's --verbose says too.
QString folderScanSentence(int added, const FolderScan &scan);
