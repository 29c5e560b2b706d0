#include "outputmanifest.h"

#include "fileio.h"
#include "outputfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QVector>

#include <zlib.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outputmanifest {

namespace {

const QByteArray version = QByteArrayLiteral("v1");
// The first line of a manifest that was compacted, followed by its size then.
const QByteArray compactedMark = QByteArrayLiteral("#compacted\t");

QByteArray escaped(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray unescaped(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        char c = field.at(i);
        if (c == '\\' && i + 1 < field.size()) {
            const char n = field.at(++i);
            c = n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        }
        out += c;
    }
    return out;
}

QByteArray timeField(const Stamp &s)
{
    return QByteArray::number(s.seconds) + '.' +
           QByteArray::number(s.nanoseconds).rightJustified(9, '0');
}

bool parseTime(const QByteArray &field, Stamp *s)
{
    const int dot = field.indexOf('.');
    if (dot < 0)
        return false;
    bool ok1 = false;
    bool ok2 = false;
    s->seconds = field.left(dot).toLongLong(&ok1);
    s->nanoseconds = field.mid(dot + 1).toLongLong(&ok2);
    return ok1 && ok2;
}

quint32 crc(const char *data, int size)
{
    return quint32(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data), uInt(size)));
}

struct Record
{
    Stamp text;
    // The document's path as the file system's bytes, escaped as in the file.
    QByteArray document;
    Stamp documentStamp;
    QByteArray hash;
};

// A manifest as last read, and the stamp of the file it was read from.
struct Loaded
{
    qint64 device = -1;
    qint64 inode = -1;
    Stamp stamp;
    QHash<QByteArray, Record> records;
};

void parse(const QByteArray &bytes, QHash<QByteArray, Record> *records)
{
    int start = 0;
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        if (end < 0)
            break; // a line still being written, or cut short
        const QByteArray line = bytes.mid(start, end - start);
        start = end + 1;
        const int lastTab = line.lastIndexOf('\t');
        if (lastTab < 0)
            continue;
        bool ok = false;
        if (line.mid(lastTab + 1).toUInt(&ok, 16) != crc(line.constData(), lastTab) || !ok)
            continue;
        const QList<QByteArray> f = line.left(lastTab).split('\t');
        if (f.size() != 8 || f.at(0) != version)
            continue;
        Record r;
        bool s1 = false;
        bool s2 = false;
        r.text.size = f.at(2).toLongLong(&s1);
        r.documentStamp.size = f.at(5).toLongLong(&s2);
        if (!s1 || !s2 || !parseTime(f.at(3), &r.text) || !parseTime(f.at(6), &r.documentStamp))
            continue;
        r.document = f.at(4);
        r.hash = f.at(7);
        records->insert(unescaped(f.at(1)), r);
    }
}

QMutex cacheMutex;
QHash<QString, Loaded> cache;

// The record of the text name in folder, reading the manifest again only when it changed.
bool findRecord(const QString &folder, const QByteArray &name, Record *record)
{
    QMutexLocker lock(&cacheMutex);
    const QByteArray path = QFile::encodeName(folder) + '/' + fileName;
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        cache.remove(folder);
        return false;
    }
    // A run looks at the inputs of one folder together: a few folders' records are kept.
    if (cache.size() >= 8 && !cache.contains(folder))
        cache.clear();
    Loaded &loaded = cache[folder];
    const Stamp now = stampOf(st);
    if (loaded.device != qint64(st.st_dev) || loaded.inode != qint64(st.st_ino) ||
        loaded.stamp != now) {
        loaded = Loaded();
        QFile file(QFile::decodeName(path));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        parse(file.readAll(), &loaded.records);
        loaded.device = qint64(st.st_dev);
        loaded.inode = qint64(st.st_ino);
        loaded.stamp = now;
    }
    const auto found = loaded.records.constFind(name);
    if (found == loaded.records.constEnd())
        return false;
    *record = *found;
    return true;
}

// Lines appended by run after run pile up: the first record a process makes in a folder
// rewrites a manifest that has grown to more than twice its live records, keeping the
// last valid line of each name. A line another writer appends meanwhile may be lost with
// the old file; its text then merely looks out of date.
void compactOnce(int folderFd, const QString &folderPath)
{
    static QMutex mutex;
    static QSet<QString> seen;
    {
        QMutexLocker lock(&mutex);
        if (seen.contains(folderPath))
            return;
        seen.insert(folderPath);
    }
    const int fd = ::openat(folderFd, fileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    // The first line of a compacted manifest tells its size then: it is read whole again
    // only once it has doubled, and small ones never.
    const qint64 size = file.size();
    const QByteArray first = file.readLine(64);
    bool known = false;
    const qint64 compactedSize = first.startsWith(compactedMark)
                                     ? first.mid(compactedMark.size()).trimmed().toLongLong(&known)
                                     : 0;
    if (size < (64 << 10) || (known && size <= 2 * compactedSize))
        return;
    file.seek(0);
    const QByteArray bytes = file.readAll();
    file.close();
    QHash<QByteArray, int> last;
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the last line feed: empty, or a line cut short
    QHash<QByteArray, Record> records;
    for (int i = 0; i < lines.size(); ++i) {
        records.clear();
        parse(lines.at(i) + '\n', &records);
        if (!records.isEmpty())
            last.insert(records.constBegin().key(), i);
    }
    QByteArray kept;
    kept.reserve(bytes.size());
    QVector<int> order = QVector<int>::fromList(last.values());
    std::sort(order.begin(), order.end());
    for (int i : order)
        kept += lines.at(i) + '\n';
    kept.prepend(compactedMark + QByteArray::number(kept.size()) + '\n');
    // Named as the outputs' temporaries are, so that a dead writer's is cleaned up alike.
    const QByteArray temporary =
        outputfiles::temporaryName(QByteArray(fileName).mid(1), qint64(::getpid()));
    const int out = ::openat(folderFd, temporary.constData(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0)
        return;
    const bool written = ::write(out, kept.constData(), size_t(kept.size())) == kept.size();
    ::close(out);
    if (!written || ::renameat(folderFd, temporary.constData(), folderFd, fileName) != 0)
        ::unlinkat(folderFd, temporary.constData(), 0);
}

} // namespace

Stamp stampOf(const struct stat &st)
{
    Stamp s;
    s.size = qint64(st.st_size);
    s.seconds = qint64(st.st_mtim.tv_sec);
    s.nanoseconds = qint64(st.st_mtim.tv_nsec);
    return s;
}

Stamp stampOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return Stamp();
    return stampOf(st);
}

QByteArray contentHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return QByteArray();
    return hash.result().toHex();
}

void record(int folderFd, const QString &folderPath, const QByteArray &textName,
            const struct stat &text, const QString &document, const Stamp &documentStamp,
            const QByteArray &hash)
{
    QByteArray line =
        version + '\t' + escaped(textName) + '\t' + QByteArray::number(qint64(text.st_size)) +
        '\t' + timeField(stampOf(text)) + '\t' + escaped(QFile::encodeName(document)) + '\t' +
        QByteArray::number(documentStamp.size) + '\t' + timeField(documentStamp) + '\t' + hash;
    line += '\t' + QByteArray::number(crc(line.constData(), line.size()), 16) + '\n';
    compactOnce(folderFd, folderPath);
    const int fd =
        ::openat(folderFd, fileName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return; // the text stands; without its record it is merely converted again
    // One write, so that lines of writers appending at once do not interleave.
    ssize_t n;
    do {
        n = ::write(fd, line.constData(), size_t(line.size()));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}

} // namespace outputmanifest

bool isUpToDate(const QString &input, const QString &output)
{
    using namespace outputmanifest;
    struct stat text;
    if (::lstat(QFile::encodeName(output).constData(), &text) != 0 || !S_ISREG(text.st_mode))
        return false;
    const QString folder = QFileInfo(output).path();
    const QByteArray name = QFile::encodeName(FileIO::lastComponent(output));
    const QByteArray document =
        escaped(QFile::encodeName(QDir::cleanPath(QFileInfo(input).absoluteFilePath())));
    const Stamp now = stampOf(input);
    if (now.size < 0)
        return false;
    Record r;
    if (!findRecord(folder, name, &r))
        return false;
    // The text is still the one recorded, and it was made from this document.
    if (r.text != stampOf(text) || r.document != document || now.size != r.documentStamp.size)
        return false;
    if (now == r.documentStamp)
        return true;
    // Touched: the same content is still up to date.
    return !r.hash.isEmpty() && contentHash(input) == r.hash && stampOf(input) == now;
}
