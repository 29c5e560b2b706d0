// The zip layer: parts streamed out of a package with their inflated bytes counted.
#include "zippackage.h"

#include <QIODevice>

#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace zip {

QString zipErrorText(int code)
{
    switch (code) {
    case UNZ_CRCERROR:
        return QStringLiteral("CRC error");
    case Z_DATA_ERROR:
        return QStringLiteral("invalid compressed data");
    case UNZ_BADZIPFILE:
        return QStringLiteral("bad zip structure");
    default:
        return QStringLiteral("zip error %1").arg(code);
    }
}

namespace {

QString packageBombReason(const QString &partName)
{
    return QStringLiteral("the package looks like a decompression bomb: its parts inflate "
                          "to over %1 times its size (at %2)")
        .arg(kBombRatio)
        .arg(partName);
}

} // namespace

PartStream::PartStream(QuaZipFile *file, const QString &partName, qint64 compressedSize,
                       Budget *budget)
    : m_file(file), m_partName(partName), m_compressed(compressedSize), m_budget(budget)
{
}

qint64 PartStream::read(char *data, qint64 maxSize)
{
    if (failed())
        return -1;
    const qint64 n = m_file->read(data, maxSize);
    if (n < 0)
        return fail(m_partName + QStringLiteral(" is damaged (") +
                    zipErrorText(m_file->getZipError()) + QLatin1Char(')'));
    m_total += n;
    if (m_total > kBombFloor && m_total / kBombRatio > m_compressed)
        return fail(m_partName + QStringLiteral(" looks like a decompression bomb"));
    if (m_total > kPartCap)
        return fail(m_partName + QStringLiteral(" is too large (over 1 GiB inflated)"));
    m_budget->inflated += n;
    if (m_budget->inflated > m_budget->limit)
        return fail(packageBombReason(m_partName));
    return n;
}

void PartStream::drain()
{
    char buffer[4096];
    while (!failed() && read(buffer, qint64(sizeof buffer)) > 0) {
    }
}

qint64 PartStream::fail(const QString &why)
{
    m_error = why;
    return -1;
}

InflateAhead::InflateAhead(PartStream &stream) : m_stream(stream)
{
    for (auto &buffer : m_buffers) {
        buffer.resize(kChunk);
        m_free.push_back(&buffer);
    }
    m_thread = std::thread([this] { run(); });
}

InflateAhead::~InflateAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

qint64 InflateAhead::next(const char **data)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_current) {
        m_free.push_back(m_current);
        m_current = nullptr;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return !m_full.empty(); });
    const auto chunk = m_full.front();
    m_full.pop_front();
    m_current = chunk.first;
    *data = chunk.first->data();
    return chunk.second;
}

void InflateAhead::run()
{
    for (;;) {
        std::vector<char> *buffer = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || !m_free.empty(); });
            if (m_stop)
                return;
            buffer = m_free.back();
            m_free.pop_back();
        }
        const qint64 n = m_stream.read(buffer->data(), kChunk);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_full.emplace_back(buffer, n);
        }
        m_changed.notify_all();
        if (n <= 0)
            return;
    }
}

Package::Package(QIODevice *device) : m_device(device), m_zip(device)
{
    m_zip.setAutoClose(false); // the device belongs to the caller
}

bool Package::open(QString *reason)
{
    if (!m_zip.open(QuaZip::mdUnzip)) {
        *reason = QStringLiteral("not a zip archive, or the archive is damaged");
        return false;
    }
    m_budget.limit = kBombFloor + kBombRatio * qMax<qint64>(m_device->size(), 0);
    return listEntries(reason);
}

bool Package::listEntries(QString *reason)
{
    unzFile unz = m_zip.getUnzFile();
    for (bool more = m_zip.goToFirstFile(); more; more = m_zip.goToNextFile()) {
        if (int(m_entries.size()) == kMaxEntries) {
            *reason = QStringLiteral("the archive holds more than %1 entries").arg(kMaxEntries);
            return false;
        }
        QuaZipFileInfo64 info;
        Entry entry;
        if (!m_zip.getCurrentFileInfo(&info) || unzGetFilePos64(unz, &entry.position) != UNZ_OK)
            break;
        entry.name = info.name;
        entry.compressed = info.compressedSize;
        // Where its data starts, as its local header says: a raw open reads that header
        // and inflates nothing.
        entry.dataStart = -1;
        int method = 0;
        int level = 0;
        QuaZipFile file(&m_zip);
        if (file.open(QIODevice::ReadOnly, &method, &level, true)) {
            entry.dataStart = qint64(unzGetCurrentFileZStreamPos64(unz));
            file.close();
        }
        m_entries.push_back(entry);
    }
    // A damaged directory still gives the entries before the damage, as a lookup by name
    // would; a part after it is reported damaged when it is asked for.
    m_listError = m_zip.getZipError();
    // QuaZip opens only the entry it thinks current: any will do, each read moves to its own.
    if (!m_entries.empty())
        m_zip.goToFirstFile();
    // Names listed twice: the first entry of a name is the one a lookup finds.
    for (int i = int(m_entries.size()) - 1; i >= 0; --i)
        m_byName.insert(m_entries[size_t(i)].name.toCaseFolded(), i);

    std::vector<const Entry *> byData;
    for (const Entry &e : m_entries) {
        if (e.dataStart >= 0)
            byData.push_back(&e);
    }
    std::sort(byData.begin(), byData.end(),
              [](const Entry *a, const Entry *b) { return a->dataStart < b->dataStart; });
    for (size_t i = 1; i < byData.size(); ++i) {
        const Entry &before = *byData[i - 1];
        const Entry &after = *byData[i];
        if (quint64(after.dataStart - before.dataStart) < qMax<quint64>(before.compressed, 1)) {
            *reason = QStringLiteral("the archive is damaged: %1 and %2 share their data")
                          .arg(before.name, after.name);
            return false;
        }
    }
    return true;
}

int Package::find(const QString &partName) const
{
    if (partName.isEmpty() || partName.size() > kMaxEntryName)
        return -1;
    return m_byName.value(partName.toCaseFolded(), -1);
}

Package::Status Package::read(const QString &partName, PartSink &sink, QString *reason)
{
    const int index = find(partName);
    if (index < 0) {
        if (m_listError == UNZ_OK || partName.isEmpty() || partName.size() > kMaxEntryName)
            return Status::Missing;
        return damaged(partName, m_listError, reason);
    }
    if (unzGoToFilePos64(m_zip.getUnzFile(), &m_entries[size_t(index)].position) != UNZ_OK)
        return damaged(partName, UNZ_BADZIPFILE, reason);
    QuaZipFileInfo64 info;
    if (!m_zip.getCurrentFileInfo(&info))
        return damaged(partName, m_zip.getZipError(), reason);
    if (info.flags & 1) {
        *reason = partName + QStringLiteral(" is encrypted");
        return Status::Failed;
    }
    QuaZipFile file(&m_zip);
    if (!file.open(QIODevice::ReadOnly))
        return damaged(partName, file.getZipError(), reason);
    // The recorded compressed size is the archive's claim; the device bounds it.
    const qint64 compressed =
        qint64(qMin<quint64>(info.compressedSize, quint64(qMax<qint64>(m_device->size(), 0))));
    // An archive that declares a bomb fails before a byte is inflated; one whose
    // declared sizes lie is still caught by the count as it is read.
    if (info.uncompressedSize > quint64(kBombFloor) &&
        info.uncompressedSize / quint64(kBombRatio) > quint64(compressed)) {
        *reason = partName + QStringLiteral(" looks like a decompression bomb");
        return Status::Failed;
    }
    if (info.uncompressedSize > quint64(m_budget.limit - m_budget.inflated)) {
        *reason = packageBombReason(partName);
        return Status::Failed;
    }
    m_partSize = qint64(qMin<quint64>(info.uncompressedSize, quint64(kPartCap)));
    PartStream stream(&file, partName, compressed, &m_budget);
    bool stopped = false;
    std::unique_ptr<InflateAhead> ahead;
    if (m_partSize >= kInflateAheadFrom) {
        try {
            ahead = std::make_unique<InflateAhead>(stream);
        } catch (const std::system_error &) {
            // No thread to be had (a tight memory limit): inflate as it is parsed.
        }
    }
    if (ahead) {
        for (;;) {
            const char *data = nullptr;
            const qint64 n = ahead->next(&data);
            if (n < 0)
                break;
            // A sink that stops is told the rest only once the whole entry has been read
            // and its CRC checked; an abort ends the reading at once.
            if (!stopped && !sink.feed(data, int(n), n == 0)) {
                stopped = true;
                if (!sink.abortReason().isEmpty())
                    break;
            }
            if (n == 0)
                break;
        }
        ahead.reset(); // the thread is done with the stream
    } else {
        // A part's size, up to a chunk: most parts are small.
        const qint64 size = qBound<qint64>(4096, m_partSize, kChunk);
        const std::unique_ptr<char[]> buffer(new char[size_t(size)]);
        for (;;) {
            const qint64 n = stream.read(buffer.get(), size);
            if (n < 0)
                break;
            if (!sink.feed(buffer.get(), int(n), n == 0))
                break;
            if (n == 0)
                break;
        }
    }

    if (stream.failed()) {
        *reason = stream.errorString();
        return Status::Failed;
    }
    if (!sink.abortReason().isEmpty()) {
        *reason = partName + QLatin1Char(' ') + sink.abortReason();
        return Status::Failed;
    }
    // The whole entry is read before anything else is judged: a damaged entry says
    // so, rather than passing for malformed XML or for a complete part.
    stream.drain();
    if (stream.failed()) {
        *reason = stream.errorString();
        return Status::Failed;
    }
    file.close();
    if (file.getZipError() != UNZ_OK)
        return damaged(partName, file.getZipError(), reason);
    if (quint64(stream.total()) != info.uncompressedSize) {
        *reason = partName + QStringLiteral(" is damaged (its data ends early)");
        return Status::Failed;
    }
    return Status::Read;
}

Package::Status Package::damaged(const QString &partName, int code, QString *reason) const
{
    *reason = partName + QStringLiteral(" is damaged (") + zipErrorText(code) + QLatin1Char(')');
    return Status::Failed;
}

} // namespace zip
