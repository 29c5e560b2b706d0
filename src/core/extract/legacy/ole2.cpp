// Reads no more of a compound file than its header, the allocation table sectors that
// chain its directory, and the directory itself, each within a bound: a damaged or
// hostile file gives Unknown, never a long read.
#include "ole2.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtEndian>

#include <vector>

namespace {

const QByteArray signature("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);
// Sector numbers from here up are markers (end of chain, free, table sectors).
constexpr quint32 firstMarker = 0xfffffffa;
constexpr quint32 noEntry = 0xffffffff;
constexpr int headerSize = 512;
// The header lists the first 109 allocation table sectors: enough to chain a directory
// anywhere in the first 7 MB of a file of 512-byte sectors, 448 MB of 4096-byte ones.
constexpr int headerTableSectors = 109;
// 2,048 directory entries of 512-byte sectors: Office files hold a few dozen.
constexpr int maxDirectorySectors = 512;
constexpr int entrySize = 128;

quint32 le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

class CompoundFile
{
public:
    explicit CompoundFile(QIODevice *file) : m_file(file) {}

    bool readHeader()
    {
        if (!m_file->seek(0))
            return false;
        m_header = m_file->read(headerSize);
        if (m_header.size() != headerSize || !m_header.startsWith(signature))
            return false;
        const quint16 shift = qFromLittleEndian<quint16>(m_header.constData() + 0x1e);
        if (shift != 9 && shift != 12)
            return false;
        m_sectorSize = 1 << shift;
        return true;
    }

    // The directory's bytes, following its chain from the header.
    QByteArray directory()
    {
        QByteArray entries;
        quint32 sector = le32(m_header, 0x30);
        for (int n = 0; n < maxDirectorySectors && sector < firstMarker; ++n) {
            QByteArray bytes;
            if (!read(sector, &bytes))
                return QByteArray();
            entries += bytes;
            if (!next(sector, &sector))
                return QByteArray();
        }
        return entries;
    }

private:
    bool read(quint32 sector, QByteArray *bytes)
    {
        const qint64 offset = (qint64(sector) + 1) * m_sectorSize;
        if (!m_file->seek(offset))
            return false;
        *bytes = m_file->read(m_sectorSize);
        return bytes->size() == m_sectorSize;
    }

    bool next(quint32 sector, quint32 *following)
    {
        const quint32 perSector = quint32(m_sectorSize / 4);
        const quint32 index = sector / perSector;
        if (index >= quint32(headerTableSectors))
            return false;
        auto cached = m_table.constFind(index);
        if (cached == m_table.constEnd()) {
            const quint32 tableSector = le32(m_header, 0x4c + int(index) * 4);
            QByteArray bytes;
            if (tableSector >= firstMarker || !read(tableSector, &bytes))
                return false;
            cached = m_table.insert(index, bytes);
        }
        *following = le32(*cached, int(sector % perSector) * 4);
        return true;
    }

    QIODevice *m_file;
    QByteArray m_header;
    int m_sectorSize = 512;
    QHash<quint32, QByteArray> m_table;
};

// The names of the streams at the root: the root entry's children, a tree of siblings.
QSet<QString> rootStreams(const QByteArray &directory)
{
    QSet<QString> names;
    const int count = directory.size() / entrySize;
    if (count < 1 || directory.at(0x42) != 5)
        return names;
    std::vector<bool> seen(size_t(count), false);
    std::vector<quint32> pending{le32(directory, 0x4c)};
    while (!pending.empty()) {
        const quint32 id = pending.back();
        pending.pop_back();
        if (id == noEntry || id >= quint32(count) || seen[id])
            continue;
        seen[id] = true;
        const int at = int(id) * entrySize;
        const quint16 nameBytes = qFromLittleEndian<quint16>(directory.constData() + at + 0x40);
        if (directory.at(at + 0x42) == 2 && nameBytes >= 2 && nameBytes <= 64)
            names.insert(QString::fromUtf16(
                reinterpret_cast<const char16_t *>(directory.constData() + at), nameBytes / 2 - 1));
        pending.push_back(le32(directory, at + 0x44));
        pending.push_back(le32(directory, at + 0x48));
    }
    return names;
}

} // namespace

bool looks_like_ole2(const QByteArray &head)
{
    return head.startsWith(signature);
}

LegacyOfficeKind legacy_office_kind_of(QIODevice *file)
{
    CompoundFile compound(file);
    if (!compound.readHeader())
        return LegacyOfficeKind::Unknown;
    const QSet<QString> names = rootStreams(compound.directory());
    if (names.contains(QStringLiteral("WordDocument")))
        return LegacyOfficeKind::Word;
    if (names.contains(QStringLiteral("Workbook")) || names.contains(QStringLiteral("Book")))
        return LegacyOfficeKind::Excel;
    if (names.contains(QStringLiteral("PowerPoint Document")))
        return LegacyOfficeKind::PowerPoint;
    return LegacyOfficeKind::Unknown;
}

LegacyOfficeKind legacy_office_kind_of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LegacyOfficeKind::Unknown;
    return legacy_office_kind_of(&file);
}

LegacyOfficeKind legacy_office_kind_by_name(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("doc") || ext == QLatin1String("dot"))
        return LegacyOfficeKind::Word;
    if (ext == QLatin1String("xls") || ext == QLatin1String("xlt"))
        return LegacyOfficeKind::Excel;
    if (ext == QLatin1String("ppt") || ext == QLatin1String("pps") || ext == QLatin1String("pot"))
        return LegacyOfficeKind::PowerPoint;
    return LegacyOfficeKind::Unknown;
}
