// The zip layer of the zip-based document kinds: a package opened with QuaZip, its parts
// streamed out inflated a chunk at a time and counted as they come, so that a damaged
// entry, a decompression bomb or an oversized part fails early and no part is ever held
// whole in memory. Nothing here knows what the parts hold.
#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <quazip/quazip.h>
#include <quazip/unzip.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class QIODevice;
class QuaZipFile;

namespace zip {

// Real parts stay far inside these; bombs inflate hundreds of times to gigabytes.
constexpr qint64 kBombFloor = qint64(64) << 20;
constexpr qint64 kBombRatio = 100;
constexpr qint64 kPartCap = qint64(1) << 30; // past this no Qt 5 string could hold its text
// QuaZip refuses longer names; such a name cannot be in the archive anyway.
constexpr int kMaxEntryName = QuaZip::MAX_FILE_NAME_LENGTH;
// Far more entries than any document has; every one is looked at when the package opens.
constexpr int kMaxEntries = 1 << 16;
// The inflated bytes handed over at a time.
constexpr int kChunk = 256 * 1024;
// Parts from this size on are inflated on a second thread while they are consumed.
constexpr qint64 kInflateAheadFrom = qint64(4) << 20;

QString zipErrorText(int code);

// What the parts of one package may inflate to together: the bomb floor, plus the bomb
// ratio times the package's size. One part within its own bounds, read a hundred times
// under a hundred names, would otherwise inflate gigabytes.
struct Budget
{
    qint64 limit = 0;
    qint64 inflated = 0;
};

// Reads the inflated bytes of one part, counting them against the part's bounds and the
// package's budget, and fails once the part looks like a decompression bomb.
class PartStream
{
public:
    PartStream(QuaZipFile *file, const QString &partName, qint64 compressedSize, Budget *budget);

    bool failed() const { return !m_error.isEmpty(); }
    const QString &errorString() const { return m_error; }
    qint64 total() const { return m_total; }

    qint64 read(char *data, qint64 maxSize);
    // Reads what the consumer left unread, so the CRC can be checked over the whole entry.
    void drain();

private:
    qint64 fail(const QString &why);

    QuaZipFile *m_file;
    QString m_partName;
    qint64 m_compressed;
    Budget *m_budget;
    qint64 m_total = 0;
    QString m_error;
};

// Inflates a large part on a second thread while the consumer works on the chunks already
// inflated, so that reading a large document takes about as long as the slower of the two
// rather than both. Nothing is shared but the chunks.
class InflateAhead
{
public:
    explicit InflateAhead(PartStream &stream);
    ~InflateAhead();
    InflateAhead(const InflateAhead &) = delete;
    InflateAhead &operator=(const InflateAhead &) = delete;

    // The next chunk's size (0 at the end, -1 once the stream failed); *data stays valid
    // until the next call.
    qint64 next(const char **data);

private:
    void run();

    PartStream &m_stream;
    std::array<std::vector<char>, 4> m_buffers;
    std::vector<std::vector<char> *> m_free;
    std::deque<std::pair<std::vector<char> *, qint64>> m_full;
    std::vector<char> *m_current = nullptr;
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};

// What a part's bytes are handed to: a parser, say.
class PartSink
{
public:
    virtual ~PartSink() = default;
    // The next inflated bytes, `last` with the final call (size 0). False to take no more:
    // the rest of the entry is still read and checked, so that a damaged entry says so.
    virtual bool feed(const char *data, int size, bool last) = 0;
    // Not empty when the reading must end at once, without the rest of the entry.
    virtual QString abortReason() const = 0;
};

// A zip package read from a seekable device that belongs to the caller. Its entries are
// listed once when it opens: a part is then found by a lookup, and a package whose
// entries share their data is refused, since reading one entry under many names is how
// a small package inflates to gigabytes.
class Package
{
public:
    enum class Status { Read, Missing, Failed };

    explicit Package(QIODevice *device);

    bool open(QString *reason);

    // The entry of a part name in any case, or -1: the same entry for every spelling, so
    // that a part is read once however it is referenced.
    int find(const QString &partName) const;

    // Streams one part through `sink`. A part that is absent gives Missing; a damaged,
    // encrypted or oversized one, or one past the package's budget, gives Failed with the
    // reason. A sink that stops early still gets Read once the whole entry checked out.
    Status read(const QString &partName, PartSink &sink, QString *reason);

    // The recorded inflated size of the part being read, for sizing buffers.
    qint64 partSize() const { return m_partSize; }

private:
    struct Entry
    {
        QString name;
        unz64_file_pos position;
        quint64 compressed;
        qint64 dataStart; // -1 when its local header cannot be read
    };

    bool listEntries(QString *reason);
    Status damaged(const QString &partName, int code, QString *reason) const;

    QIODevice *m_device;
    QuaZip m_zip;
    std::vector<Entry> m_entries;
    QHash<QString, int> m_byName; // case-folded name -> the first entry of that name
    int m_listError = UNZ_OK;     // why the listing stopped early, if it did
    Budget m_budget;
    qint64 m_partSize = 0;
};

} // namespace zip
