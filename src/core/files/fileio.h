// File utilities shared by the engine and the window: the natural order of paths,
// the extension and last-component rules, and the recursive folder walk.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class FileIO
{
public:
    // The paths in natural order: digit runs compare by value, other text without
    // regard to case; stable, so equal keys keep their relative order.
    QStringList natural_sort(const QStringList &paths) const { return naturalSorted(paths); }

    // Every file below folder, depth first: a folder's own files (in the order the file
    // system lists them) before its sub-folders' trees. Links to folders count as
    // folders and are not entered; every other entry (links to files, dangling links,
    // special files) counts as a file. Unreadable folders are skipped. With fullpath
    // 0 only names come out; a positive limit caps the number of paths.
    QStringList walkFilePaths(const QString &folder, int fullpath = 1, int limit = -1) const;

    // The files a folder scan left out because they are not documents: how many, and how
    // many of each extension (lower case; empty for a name without one). Office lock files
    // (~$name.docx) are not counted: they are no document of another type.
    struct LeftOut
    {
        int count = 0;
        QHash<QString, int> extensions;

        void add(const QString &path);
    };

    // The documents below folder that a run can convert (see isDocumentPath), found by
    // walkFilePaths and returned in natural order; the other files are counted into
    // *leftOut when given. Both the window's folder scans and the command line gather
    // folders this way.
    QStringList documentPaths(const QString &folder, LeftOut *leftOut = nullptr) const;
    // What a scan added and left out, as the window's status bar and the command line's
    // --verbose say it: "Added 26 documents; 3 other files left out: .txt, .ini" (the
    // most frequent extensions first).
    static QString scanSummary(int documents, const LeftOut &leftOut);
    // A document of a kind read (documentkinds::kindOfName) by its extension in any
    // letter case (SCAN.PDF, Report.Docx),
    // other than the lock file that Office keeps beside an open document (~$name.docx),
    // which never converts. Text files are not documents: after a run a folder holds the
    // program's own outputs.
    static bool isDocumentPath(const QString &path);

    static QStringList naturalSorted(const QStringList &paths);
    // Three-way comparison of two strings' natural-order keys (<0, 0, >0).
    static int naturalCompare(const QString &a, const QString &b);

    // The last component's part from its last dot on, dot included, provided some
    // character other than a dot stands before that dot; otherwise empty.
    static QString extension(const QString &path);
    // The last component without its extension.
    static QString stem(const QString &path);
    // The last component: trailing separators and "." components do not count;
    // empty when there is none (the empty path, a root, a drive).
    static QString lastComponent(const QString &path);
    static bool isSeparator(QChar c);
};
