// What each text was made from, so that a resumed run can tell a text of this document
// from one of another (a.txt of a.docx, later planned for a.pdf) or from one it cannot
// vouch for. Every folder of texts holds a manifest, `.vellumark-manifest`, to which each
// text put in place appends one line:
//
//   v1 TAB text-name TAB text-size TAB text-mtime TAB document-path TAB document-size
//      TAB document-mtime TAB document-sha256 TAB crc32
//
// Names are the file system's bytes with backslash, tab, line feed and carriage return
// written \\ \t \n \r; the document's path is absolute; times are seconds.nanoseconds
// since the epoch; the CRC-32 (hex) covers the line before its last tab. Lines are only
// ever appended, each in one write: runs on several machines (shards) may write into one
// tree at once, and a line that such writes damage fails its checksum and is ignored,
// which makes its text merely look out of date. The last valid line for a name counts.
// A manifest that has grown to twice its size at its last compaction is rewritten with the
// last line of each name, after a first line "#compacted TAB <size of the lines>".
#pragma once

#include <QByteArray>
#include <QString>

struct stat;

namespace outputmanifest {

constexpr const char *fileName = ".vellumark-manifest";

// Size and modification time of a file (following links); size -1 when it cannot be read.
struct Stamp
{
    qint64 size = -1;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    bool operator==(const Stamp &o) const
    {
        return size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds;
    }
    bool operator!=(const Stamp &o) const { return !(*this == o); }
};
Stamp stampOf(const QString &path);
Stamp stampOf(const struct stat &st);

// SHA-256 (hex) of the file's contents; empty when it cannot be read.
QByteArray contentHash(const QString &path);

// Appends the record of the text textName, just put in place in the folder folderPath open
// as folderFd, made from document (an absolute path) as it was at documentStamp.
void record(int folderFd, const QString &folderPath, const QByteArray &textName,
            const struct stat &text, const QString &document, const Stamp &documentStamp,
            const QByteArray &hash);

} // namespace outputmanifest

// Whether output holds the text of input as it is now: its folder's manifest records that
// output, as it is now, was made from input, with input's size and modification time or,
// when only the time changed, its content. A text without such a record (made by another
// document, changed since, or by a version that kept no manifest) is not up to date. The
// rule of --skip-up-to-date; safe from any thread.
bool isUpToDate(const QString &input, const QString &output);
