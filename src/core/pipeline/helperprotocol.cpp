/*
 * Turns messages into frames and frames back into messages, and moves the bytes over descriptors.
 * Going out, an encode overload serializes its fields with QDataStream, frame() puts length and
 * kind in front, and writeAll sends the result. Coming in, bytes gather in a FrameReader, next()
 * cuts off one frame at a time, and its kind tells the caller which decode to use. Text frames
 * skip QDataStream and carry raw UTF-8 behind a task number.
 */
#include "helperprotocol.h"

#include <QDataStream>
#include <QtEndian>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace helperprotocol {

namespace {

// The length counts the kind byte too: a payload of 3 bytes gives length 4 and a frame of 8 bytes.
// Even an empty payload has length 1, which is why FrameReader::next can refuse 0.
QByteArray frame(Kind kind, const QByteArray &payload)
{
    QByteArray out;
    out.resize(5 + payload.size());
    qToLittleEndian<quint32>(quint32(payload.size() + 1), out.data());
    out[4] = char(kind);
    std::copy(payload.cbegin(), payload.cend(), out.begin() + 5);
    return out;
}

template <typename Write> QByteArray serialize(Write write)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    // Must be the same version as in deserialize, since it fixes how the fields are laid out.
    stream.setVersion(QDataStream::Qt_5_15);
    write(stream);
    return payload;
}

// False when the payload ends too early or read itself sets a bad status. Bytes left over are not
// noticed, and fields read before the failure stay changed, so a caller must drop the message on
// false.
template <typename Read> bool deserialize(const QByteArray &payload, Read read)
{
    QDataStream stream(payload);
    stream.setVersion(QDataStream::Qt_5_15);
    read(stream);
    return stream.status() == QDataStream::Ok;
}

} // namespace

// The stream holds no field names: the order and types here must match those in decode for
// Request, and likewise for the other pairs.
QByteArray encode(const Request &r)
{
    return frame(Kind::Request, serialize([&](QDataStream &s) {
                     s << r.task << r.path << r.firstPage << r.pageLimit << r.ocrMode
                       << r.ocrLanguages << r.device << r.inode << r.size << r.modifiedNs << r.form
                       << r.language;
                 }));
}

QByteArray encodeText(quint32 task, const char *utf8, int size)
{
    QByteArray payload(textHeaderSize + size, Qt::Uninitialized);
    qToLittleEndian<quint32>(task, payload.data());
    std::copy(utf8, utf8 + size, payload.data() + textHeaderSize);
    return frame(Kind::Text, payload);
}

QByteArray encode(const Done &d)
{
    return frame(Kind::Done, serialize([&](QDataStream &s) {
                     s << d.task << d.pages << d.pagesRead << d.ocrPages << d.emptyPages << d.note
                       << d.device << d.inode << d.size << d.modifiedNs;
                 }));
}

QByteArray encode(const Failed &f)
{
    return frame(Kind::Failed, serialize([&](QDataStream &s) { s << f.task << f.reason; }));
}

QByteArray encode(const Progress &p)
{
    return frame(Kind::Progress,
                 serialize([&](QDataStream &s) { s << p.task << p.pagesDone << p.pages; }));
}

QByteArray encode(const Details &d)
{
    return frame(Kind::Details, serialize([&](QDataStream &s) {
                     s << d.task << d.language << d.languageBytes << quint32(d.metadata.size());
                     for (const auto &entry : d.metadata)
                         s << entry.first << entry.second;
                 }));
}

bool decode(const QByteArray &payload, Details *d)
{
    return deserialize(payload, [&](QDataStream &s) {
        quint32 count = 0;
        s >> d->task >> d->language >> d->languageBytes >> count;
        // Counted here rather than by QDataStream's reading of a list, which would reserve
        // whatever count a helper claims.
        if (count > quint32(documentmetadata::maxEntries)) {
            // The status is what deserialize returns as false; the old metadata is still in place
            // here, but task and language are already overwritten.
            s.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        d->metadata.clear();
        for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
            QString key;
            QString value;
            s >> key >> value;
            d->metadata.append({key, value});
        }
    });
}

bool decode(const QByteArray &payload, Request *r)
{
    return deserialize(payload, [&](QDataStream &s) {
        s >> r->task >> r->path >> r->firstPage >> r->pageLimit >> r->ocrMode >> r->ocrLanguages >>
            r->device >> r->inode >> r->size >> r->modifiedNs >> r->form >> r->language;
    });
}

bool decode(const QByteArray &payload, Done *d)
{
    return deserialize(payload, [&](QDataStream &s) {
        s >> d->task >> d->pages >> d->pagesRead >> d->ocrPages >> d->emptyPages >> d->note >>
            d->device >> d->inode >> d->size >> d->modifiedNs;
    });
}

bool decode(const QByteArray &payload, Failed *f)
{
    return deserialize(payload, [&](QDataStream &s) { s >> f->task >> f->reason; });
}

bool decode(const QByteArray &payload, Progress *p)
{
    return deserialize(payload, [&](QDataStream &s) { s >> p->task >> p->pagesDone >> p->pages; });
}

bool decodeTextHeader(const QByteArray &payload, quint32 *task)
{
    if (payload.size() < textHeaderSize)
        return false;
    *task = qFromLittleEndian<quint32>(payload.constData());
    return true;
}

// End of stream and error both give false, and frames already buffered can still be taken with
// next().
bool FrameReader::readFrom(int fd)
{
    char chunk[64 << 10];
    ssize_t n;
    do
        n = ::read(fd, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    m_buffer.append(chunk, int(n));
    return true;
}

bool FrameReader::next(Kind *kind, QByteArray *payload)
{
    if (m_broken || m_buffer.size() - m_pos < 4)
        return false;
    const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData() + m_pos);
    // A full text slice makes a length of 1048576 + 4 + 1 = 1048581, well under the 4194304
    // allowed. Once broken, the reader stays so, because the start of the next frame can't be
    // found.
    if (length == 0 || length > maxFrameSize) {
        m_broken = true;
        return false;
    }
    // m_pos has not moved yet, so the same header is read again when more bytes have come.
    if (quint32(m_buffer.size() - m_pos - 4) < length)
        return false;
    *kind = Kind(quint8(m_buffer.at(m_pos + 4)));
    *payload = m_buffer.mid(m_pos + 5, int(length) - 1);
    m_pos += 4 + int(length);
    // Drop what has been consumed once it is most of the buffer, so the buffer never
    // grows without bound and is not moved on every frame.
    if (m_pos > (1 << 20) || m_pos == m_buffer.size()) {
        // The payload was copied out by mid(), so the buffer may shift under it.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    return true;
}

bool writeAll(int fd, const char *data, size_t size)
{
    bool socket = true;
    while (size > 0) {
        const ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
        if (n < 0 && errno == ENOTSOCK && socket) {
            // The failed send took no bytes, so the same data goes out again through write.
            socket = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

QString memoryLimitReason(int limitMiB)
{
    return limitMiB > 0 ? QStringLiteral("needs more memory than the limit of %1 MiB").arg(limitMiB)
                        : QStringLiteral("out of memory");
}

} // namespace helperprotocol
