/*
 * Orders paths so that numbers inside them compare by value, takes names, stems and extensions out
 * of paths, and lists the files under a folder. Sorting and pairwise comparison share one key
 * builder and one key comparison, so they agree on the order. The path functions work on the
 * string alone; only the folder walk reads the disk. No state is kept between calls.
 */
#include "helper_FileIO.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// A natural-order key: pieces alternate text, digits, text, ..., text. Text pieces are
// lower-cased; digit pieces keep their digits without leading zeros, so any length
// compares by value (shorter is smaller, then digit by digit).
using NaturalKey = std::vector<QString>;

// QChar::isDigit would also accept digits of other scripts; here those stay in the text pieces.
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A text piece, empty if need be, goes before each digit run and after the last, so digits always
// sit at odd indexes: "a007b" gives "a", "7", "b" and "7" gives "", "7", "".
NaturalKey makeKey(const QString &s)
{
    NaturalKey key;
    const int n = s.size();
    int i = 0;
    int textStart = 0;
    while (i < n) {
        if (!isAsciiDigit(s.at(i))) {
            ++i;
            continue;
        }
        key.push_back(s.mid(textStart, i - textStart).toLower());
        int runStart = i;
        while (i < n && isAsciiDigit(s.at(i)))
            ++i;
        int firstSignificant = runStart;
        // Stops at the last digit, so a run of zeros still leaves one to test below.
        while (firstSignificant < i - 1 && s.at(firstSignificant) == QLatin1Char('0'))
            ++firstSignificant;
        if (firstSignificant == i - 1 && s.at(firstSignificant) == QLatin1Char('0'))
            key.push_back(QString()); // all zeros: the value 0
        else
            key.push_back(s.mid(firstSignificant, i - firstSignificant));
        textStart = i;
    }
    key.push_back(s.mid(textStart).toLower());
    return key;
}

int compareKeys(const NaturalKey &a, const NaturalKey &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const QString &x = a[i];
        const QString &y = b[i];
        // Without leading zeros the longer number is the larger, so 9 comes before 10; the empty
        // piece for 0 comes before both.
        if (i % 2 == 1 && x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        const int c = QString::compare(x, y, Qt::CaseSensitive);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // With all shared pieces equal the shorter key goes first: "a" before "a1".
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

QStringList FileIO::naturalSorted(const QStringList &paths)
{
    // Keys are built once per path, not once per comparison.
    std::vector<NaturalKey> keys;
    keys.reserve(size_t(paths.size()));
    for (const QString &p : paths)
        keys.push_back(makeKey(p));
    std::vector<int> order(size_t(paths.size()));
    std::iota(order.begin(), order.end(), 0);
    // Names with equal keys, such as "a1" and "A01", keep their input order because the sort is
    // stable.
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
    // Trailing separators and "." components are dropped from the end: "a/b/./" first yields ".",
    // then "b". A path of separators alone gives an empty string.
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
    // Covers a name without a dot, where the last dot may belong to a folder, and a name whose
    // only dot leads it, like ".profile".
    if (dot <= start)
        return QString();
    // Something other than a dot must precede the last one: "..txt" has no extension, while
    // "a.tar.gz" has ".gz".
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

// Lists a folder's own files before descending into its sub-folders, depth first, in the order the
// iterator gives. Only a fullpath of 1 yields joined paths; a limit of zero or less means no
// limit.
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
        QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isDir()) {
                // Linked folders are neither entered nor listed, so a link back to a parent cannot
                // make the walk endless.
                if (!info.isSymLink())
                    subFolders.append(join(dir, info.fileName()));
                continue;
            }
            // With a limit of 2, the third file found ends the whole walk and two are returned.
            if (limit > 0 && ++count > limit)
                return produced;
            produced.append(fullpath == 1 ? join(dir, info.fileName()) : info.fileName());
        }
        for (auto i = subFolders.crbegin(); i != subFolders.crend(); ++i)
            pending.append(*i);
    }
    return produced;
}
