/*
 * Pairs the documents of one folder walk with its left-out files, and leaves the walking and
 * wording to FileIO.
 */
#include "folderscan.h"

void FolderScan::addLeftOut(const FolderScan &other)
{
    leftOut.count += other.leftOut.count;
    // Counts add up per extension; the other scan's documents are not taken over.
    for (auto it = other.leftOut.extensions.cbegin(); it != other.leftOut.extensions.cend(); ++it)
        leftOut.extensions[it.key()] += it.value();
}

FolderScan scanFolder(const QString &folder)
{
    FolderScan scan;
    scan.documents = FileIO().documentPaths(folder, &scan.leftOut);
    return scan;
}

QString folderScanSentence(int added, const FolderScan &scan)
{
    return FileIO::scanSummary(added, scan.leftOut);
}
