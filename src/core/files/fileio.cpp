#include "fileio.h"

#include "documentkinds.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// A natural-order key in one string, so that keys compare as plain strings, code unit by
// code unit. The string splits into pieces at its digit runs: text pieces are lower-cased;
// each digit run becomes U+0000, the count of its significant digits in two code units,
// then those digits (leading zeros do not count, and 0 has none). U+0000 sorts before any
// character a path can hold, so a text piece that ends where the other key's goes on is
// the smaller, and the count makes a shorter number the smaller whatever its length.
// Building one string per path keeps the sort to one allocation per path.
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

QString makeKey(const QString &s)
{
    // Lower-casing never makes or changes an ASCII digit, so lowering first splits the
    // same way as lowering each text piece.
    const QString lower = s.toLower();
    const QChar *text = lower.constData();
    const int n = lower.size();
    QString key;
    key.reserve(n + 8);
    int i = 0;
    while (i < n) {
        const int textStart = i;
        while (i < n && !isAsciiDigit(text[i]))
            ++i;
        key.append(text + textStart, i - textStart);
        if (i == n)
            break;
        while (i < n && text[i] == QLatin1Char('0'))
            ++i;
        const int digitsStart = i;
        while (i < n && isAsciiDigit(text[i]))
            ++i;
        const uint digits = uint(i - digitsStart);
        key.append(QChar(0));
        key.append(QChar(ushort(digits >> 16)));
        key.append(QChar(ushort(digits & 0xFFFF)));
        key.append(text + digitsStart, int(digits));
    }
    return key;
}

int compareKeys(const QString &a, const QString &b)
{
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

QStringList FileIO::naturalSorted(const QStringList &paths)
{
    // Keys are built once per path, not once per comparison.
    std::vector<QString> keys;
    keys.reserve(size_t(paths.size()));
    for (const QString &p : paths)
        keys.push_back(makeKey(p));
    std::vector<int> order(size_t(paths.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int l, int r) {
        return compareKeys(keys[size_t(l)], keys[size_t(r)]) < 0;
    });
    QStringList sorted;
    sorted.reserve(paths.size());
    for (int i : order)
        sorted.append(paths.at(i));
    return sorted;
}

int FileIO::naturalCompare(const QString &a, const QString &b)
{
    return compareKeys(makeKey(a), makeKey(b));
}

bool FileIO::isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

QString FileIO::lastComponent(const QString &path)
{
    int end = path.size();
    while (end > 0) {
        while (end > 0 && isSeparator(path.at(end - 1)))
            --end;
        int start = end;
        while (start > 0 && !isSeparator(path.at(start - 1)))
            --start;
        const QString component = path.mid(start, end - start);
#ifdef Q_OS_WIN
        // A drive ("C:") at the front is not a component.
        if (start == 0 && component.size() == 2 && component.at(1) == QLatin1Char(':'))
            return QString();
#endif
        if (component != QLatin1String("."))
            return component;
        end = start;
    }
    return QString();
}

QString FileIO::extension(const QString &path)
{
    int start = path.size();
    while (start > 0 && !isSeparator(path.at(start - 1)))
        --start;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= start)
        return QString();
    for (int i = start; i < dot; ++i) {
        if (path.at(i) != QLatin1Char('.'))
            return path.mid(dot);
    }
    return QString();
}

QString FileIO::stem(const QString &path)
{
    const QString name = lastComponent(path);
    const QString ext = extension(name);
    return name.left(name.size() - ext.size());
}

QStringList FileIO::walkFilePaths(const QString &folder, int fullpath, int limit) const
{
    const QChar separator = QDir::separator();
    const auto join = [separator](const QString &dir, const QString &name) {
        return dir.endsWith(separator) ? QString(dir + name) : QString(dir + separator + name);
    };
    QStringList produced;
    int count = 0;
    // Folders still to visit; the next one is at the back, so sub-folders are pushed
    // in reverse to be visited in the order they were listed.
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QString dir = pending.takeLast();
        QStringList subFolders;
        // readdir, not QDirIterator: Qt 5 leaves out names its codec cannot decode.
        const QByteArray dirBytes = QFile::encodeName(dir);
        DIR *listing = ::opendir(dirBytes.constData());
        if (!listing)
            continue;
        while (const dirent *entry = ::readdir(listing)) {
            const char *raw = entry->d_name;
            if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            bool isLink = entry->d_type == DT_LNK;
            if (entry->d_type == DT_UNKNOWN || isLink) {
                const QByteArray path = dirBytes + '/' + raw;
                struct stat st;
                if (::lstat(path.constData(), &st) == 0) {
                    isLink = S_ISLNK(st.st_mode);
                    isFolder = S_ISDIR(st.st_mode);
                }
                if (isLink && ::stat(path.constData(), &st) == 0)
                    isFolder = S_ISDIR(st.st_mode);
            }
            const QString name = QFile::decodeName(raw);
            if (isFolder) {
                if (!isLink)
                    subFolders.append(join(dir, name));
                continue;
            }
            if (limit > 0 && ++count > limit) {
                ::closedir(listing);
                return produced;
            }
            produced.append(fullpath == 1 ? join(dir, name) : name);
        }
        ::closedir(listing);
        for (auto i = subFolders.crbegin(); i != subFolders.crend(); ++i)
            pending.append(*i);
    }
    return produced;
}

bool FileIO::isDocumentPath(const QString &path)
{
    if (!documentkinds::kindOfName(path))
        return false;
    return !lastComponent(path).startsWith(QLatin1String("~$"));
}

QStringList FileIO::documentPaths(const QString &folder, LeftOut *leftOut) const
{
    QStringList documents;
    for (const QString &path : walkFilePaths(folder)) {
        if (isDocumentPath(path))
            documents.append(path);
        else if (leftOut)
            leftOut->add(path);
    }
    return natural_sort(documents);
}

void FileIO::LeftOut::add(const QString &path)
{
    if (lastComponent(path).startsWith(QLatin1String("~$")))
        return;
    ++count;
    ++extensions[extension(path).toLower()];
}

QString FileIO::scanSummary(int documents, const LeftOut &leftOut)
{
    QString text = documents == 1 ? QStringLiteral("Added 1 document")
                                  : QStringLiteral("Added %1 documents").arg(documents);
    if (leftOut.count == 0)
        return text;
    text += leftOut.count == 1 ? QStringLiteral("; 1 other file left out: ")
                               : QStringLiteral("; %1 other files left out: ").arg(leftOut.count);
    QStringList extensions = leftOut.extensions.keys();
    std::sort(extensions.begin(), extensions.end(), [&](const QString &a, const QString &b) {
        const int countA = leftOut.extensions.value(a);
        const int countB = leftOut.extensions.value(b);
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
