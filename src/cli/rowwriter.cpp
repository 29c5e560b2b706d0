/*
 * Repeats write(2) until the record is out, and takes a partial record back out of a regular file.
 */
#include "rowwriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int writeRecord(int fd, const QByteArray &record)
{
    const char *data = record.constData();
    const qsizetype size = record.size();
    qsizetype written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size_t(size - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Saved before the calls below can overwrite errno; a write of 0 bytes sets none, so it
        // counts as EIO.
        const int error = n < 0 ? errno : EIO;
        struct stat status = {};
        if (written > 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            // With 30 bytes written and the offset at 530, the file is cut to 500; ftruncate
            // leaves the offset alone, hence the second lseek.
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            if (end >= written && ::ftruncate(fd, end - written) == 0)
                ::lseek(fd, end - written, SEEK_SET);
        }
        return error;
    }
    return 0;
}
