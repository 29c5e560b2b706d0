/*
 * Keeps one PDF open between calls and hands it out again while its path and file identity stay
 * the same. Otherwise the old document is dropped before the new file is opened, so a failed open
 * leaves none kept.
 */
#include "keptpdf.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Size and both times count besides the inode, so that a file rewritten in place is noticed too.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

KeptPdf::KeptPdf() = default;

KeptPdf::~KeptPdf()
{
    forget();
}

PdfPages *KeptPdf::open(const QString &path, QString *error)
{
    struct stat now;
    if (m_pages && path == m_path && ::stat(QFile::encodeName(path).constData(), &now) == 0 &&
        sameFile(now, m_identity))
        return m_pages.get();
    forget();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        *error = file->errorString();
        return nullptr;
    }
    // Taken from the open handle, not the path, so the identity is that of the file read even if
    // the path is replaced meanwhile.
    struct stat opened;
    if (::fstat(file->handle(), &opened) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    const qint64 size = file->size();
    if (size == 0) {
        *error = QStringLiteral("the file is empty");
        return nullptr;
    }
    if (size > INT_MAX) {
        *error = QStringLiteral("the file is larger than 2 GB");
        return nullptr;
    }
    // Poppler reads a file a few hundred bytes at a time; the whole file mapped (or read)
    // at once is much faster. The bytes outlive the document.
    if (uchar *mapped = file->map(0, size))
        m_data = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(size));
    else
        m_data = file->readAll();
    m_file = std::move(file);
    m_path = path;
    m_identity = opened;
    m_pages = std::make_unique<PdfPages>(m_data);
    return m_pages.get();
}

void KeptPdf::forget()
{
    m_pages.reset();
    m_data.clear();
    // Closing the file ends its mapping, so it goes after the bytes that may point into it.
    m_file.reset();
    m_path.clear();
}
