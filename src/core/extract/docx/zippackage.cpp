// The zip layer: parts streamed out of a package with their inflated bytes counted.
#include "zippackage.h"

#include <QIODevice>

#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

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

PartStream::PartStream(QuaZipFile *file, const QString &partName, qint64 compressedSize)
    : m_file(file), m_partName(partName), m_compressed(compressedSize)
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
    return true;
}

Package::Status Package::read(const QString &partName, PartSink &sink, QString *reason)
{
    if (partName.isEmpty() || partName.size() > kMaxEntryName)
        return Status::Missing;
    if (!m_zip.setCurrentFile(partName, QuaZip::csInsensitive)) {
        if (m_zip.getZipError() == UNZ_OK)
            return Status::Missing;
        return damaged(partName, m_zip.getZipError(), reason);
    }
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
    m_partSize = qint64(qMin<quint64>(info.uncompressedSize, quint64(kPartCap)));
    PartStream stream(&file, partName, compressed);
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

Package::Status Package::damaged(const QString &partName, int code, QString *reason)
{
    *reason = partName + QStringLiteral(" is damaged (") + zipErrorText(code) + QLatin1Char(')');
    return Status::Failed;
}

} // namespace zip
