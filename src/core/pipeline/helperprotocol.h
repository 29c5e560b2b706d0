// The messages between the pipeline and its helper processes: length-prefixed frames
// over the helper's standard input and output. A request names one document (or a page
// range of one); the answer is its text in slices, then how it ended.
#pragma once

#include "outputform.h"

#include <QByteArray>
#include <QString>

namespace helperprotocol {

enum class Kind : quint8 {
    Request = 1,
    Text = 2,
    Done = 3,
    Failed = 4,
    Progress = 5,
    Details = 6,
};

struct Request
{
    quint32 task = 0;
    QString path;
    // Pages [firstPage, firstPage + pageLimit) of a PDF; pageLimit 0: to the end.
    qint32 firstPage = 0;
    qint32 pageLimit = 0;
    quint8 ocrMode = 0;
    QString ocrLanguages;
    // The file the document's first range was read from (device, inode, size and
    // modification time in ns), for its later ranges; size -1: none yet.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    // The form wanted (OutputForm's number), and whether the text's language is told.
    quint8 form = 0;
    bool language = true;
};

struct Done
{
    quint32 task = 0;
    // The PDF's page count (-1 for other documents) and how many of them this task read.
    qint32 pages = -1;
    qint32 pagesRead = 0;
    qint32 ocrPages = 0;
    qint32 emptyPages = 0;
    QString note;
    // The file read, as in Request; size -1 when not told.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
};

// How far a long task has come: pagesDone of the task's pages are read, of the document's
// pages. Sent now and then while a paged document is read, so a run can be watched.
struct Progress
{
    quint32 task = 0;
    qint32 pagesDone = 0;
    qint32 pages = 0;
};

// What a reader found besides the text, sent right before its Done: the language of the
// text it read and, for the first range of a document, what the document says of itself.
struct Details
{
    quint32 task = 0;
    // ISO 639-1; empty when not told.
    QString language;
    // How many bytes of text the language was told from.
    qint32 languageBytes = 0;
    DocumentMetadata metadata;
};

struct Failed
{
    quint32 task = 0;
    QString reason;
};

// Frames are a 32-bit little-endian length (of kind and payload), the kind, the payload.
QByteArray encode(const Request &request);
QByteArray encodeText(quint32 task, const char *utf8, int size);
QByteArray encode(const Done &done);
QByteArray encode(const Failed &failed);
QByteArray encode(const Progress &progress);
QByteArray encode(const Details &details);

bool decode(const QByteArray &payload, Request *request);
bool decode(const QByteArray &payload, Done *done);
bool decode(const QByteArray &payload, Failed *failed);
bool decode(const QByteArray &payload, Progress *progress);
// Refuses more metadata entries than a reader may send (documentmetadata::maxEntries).
bool decode(const QByteArray &payload, Details *details);
// A text frame's task and where its UTF-8 bytes start in the payload.
bool decodeTextHeader(const QByteArray &payload, quint32 *task);
constexpr int textHeaderSize = 4;

// Collects bytes as they arrive and hands out whole frames: the pipeline appends what a
// helper wrote, a helper reads its requests from a descriptor.
class FrameReader
{
public:
    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // Appends what one read of fd gives (blocking); false at its end or on an error.
    bool readFrom(int fd);
    // The next whole frame, if one has arrived; false otherwise. A frame whose length is
    // impossible marks the stream as broken.
    bool next(Kind *kind, QByteArray *payload);
    bool broken() const { return m_broken; }

private:
    QByteArray m_buffer;
    int m_pos = 0;
    bool m_broken = false;
};

// Frames larger than this are refused: a helper sends its text in slices of at most
// textSliceSize, and nothing else comes near it.
constexpr quint32 maxFrameSize = 4u << 20;
constexpr int textSliceSize = 1 << 20;

// Writes all of data to fd, a socket or a pipe, again after an interruption; false when
// the other end is gone (no SIGPIPE on a socket) or on an error.
bool writeAll(int fd, const char *data, size_t size);
inline bool writeAll(int fd, const QByteArray &bytes)
{
    return writeAll(fd, bytes.constData(), size_t(bytes.size()));
}

// The reason of a document whose reader ran out of the memory it is allowed, said alike
// by the helper that caught it and by the pipeline that saw the helper die of it.
QString memoryLimitReason(int limitMiB);

} // namespace helperprotocol
