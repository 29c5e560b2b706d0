#include "folderscan.h"

#include "fileio.h"

#include <algorithm>

void FolderScan::addLeftOut(const QString &path)
{
    if (FileIO::lastComponent(path).startsWith(QLatin1String("~$")))
        return;
    ++leftOut;
    ++leftOutExtensions[FileIO::extension(path).toLower()];
}

void FolderScan::addLeftOut(const FolderScan &other)
{
    leftOut += other.leftOut;
    for (auto it = other.leftOutExtensions.cbegin(); it != other.leftOutExtensions.cend(); ++it)
        leftOutExtensions[it.key()] += it.value();
}

FolderScan scanFolder(const QString &folder)
{
    FolderScan scan;
    const FileIO fileIO;
    for (const QString &path : fileIO.walkFilePaths(folder)) {
        if (FileIO::isDocumentPath(path))
            scan.documents.append(path);
        else
            scan.addLeftOut(path);
    }
    scan.documents = FileIO::naturalSorted(scan.documents);
    return scan;
}

QString folderScanSentence(int added, const FolderScan &scan)
{
    QString text = added == 1 ? QStringLiteral("Added 1 document")
                              : QStringLiteral("Added %1 documents").arg(added);
    if (scan.leftOut == 0)
        return text;
    text += scan.leftOut == 1 ? QStringLiteral("; 1 other file left out: ")
                              : QStringLiteral("; %1 other files left out: ").arg(scan.leftOut);
    QStringList extensions = scan.leftOutExtensions.keys();
    std::sort(extensions.begin(), extensions.end(), [&](const QString &a, const QString &b) {
        const int countA = scan.leftOutExtensions.value(a);
        const int countB = scan.leftOutExtensions.value(b);
        return countA != countB ? countA > countB : a < b;
    });
    // A folder of many kinds shows the most frequent few.
    constexpr int shown = 8;
    const int more = extensions.size() - shown;
    if (more > 0)
        extensions.erase(extensions.begin() + shown, extensions.end());
    for (QString &extension : extensions) {
        if (extension.isEmpty())
            extension = QStringLiteral("no extension");
    }
    text += extensions.join(QStringLiteral(", "));
    if (more > 0)
        text += QStringLiteral(" and %1 more").arg(more);
    return text;
}
