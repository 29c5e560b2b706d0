// A document's text on its way to its output file. A long PDF is read in page ranges by
// several helpers at once: the text of the range at the write cursor goes straight into
// the file, the text of a range ahead of it waits until the ranges before it are written,
// so the file is byte for byte what one reader would write. Then the file is committed.
// Text waiting for its turn is held in memory up to a bound shared by the run's
// documents, and past it in a temporary file: one range that stalls does not make the
// program hold every range after it.
#pragma once

#include "outputfiles.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QTemporaryFile;

class DocumentOutput
{
public:
    using File = std::unique_ptr<OutputFile>;

    explicit DocumentOutput(const ConversionJob &job = ConversionJob());
    ~DocumentOutput();
    DocumentOutput(DocumentOutput &&) noexcept;
    DocumentOutput &operator=(DocumentOutput &&) noexcept;

    // Text held in memory ahead of the write cursor counts against *held (shared by the
    // run's documents), which it may raise up to limit; the rest goes to temporary files.
    void holdTextIn(qint64 *held, qint64 limit)
    {
        m_held = held;
        m_heldLimit = limit;
    }
    // Bytes that go before the text and after it, in the file only.
    void setPrologue(const QByteArray &bytes) { m_prologue = bytes; }
    void setEpilogue(const QByteArray &bytes) { m_epilogue = bytes; }
    // Adds a range after the others; its index is the count before.
    void addRange();
    int rangeCount() const { return int(m_ranges.size()); }
    // The text of a range, in the order it was read. False with the reason when the file
    // cannot be made or written.
    bool write(int range, const char *data, qint64 size, QString *reason);
    // The range has all its text: the ranges after it whose turn comes are written. False
    // with the reason on a write failure.
    bool completeRange(int range, QString *reason);
    // Every range is complete (and written).
    bool complete() const { return m_writeCursor == rangeCount(); }

    // Puts the whole text in place, opening the file first when no text came (a document
    // without text still gets its file). May run on another thread; nothing else touches
    // the output meanwhile.
    bool commit(QString *reason);
    // Drops what was written: the earlier file of that name stays as it was.
    void discard();

private:
    struct Range
    {
        Range();
        ~Range();
        Range(Range &&) noexcept;
        Range &operator=(Range &&) noexcept;
        bool complete = false;
        // Text that arrived before the ranges ahead of it were written: in memory, then,
        // past the bound, in a file.
        QByteArray pending;
        std::unique_ptr<QTemporaryFile> spilled;
    };
    bool openFile(QString *reason);
    bool writeFile(const char *data, qint64 size, QString *reason);
    bool hold(Range &range, const char *data, qint64 size, QString *reason);
    bool writeHeld(Range &range, QString *reason);
    void release(Range &range);

    ConversionJob m_job;
    File m_file;
    std::vector<Range> m_ranges;
    int m_writeCursor = 0;
    qint64 *m_held = nullptr;
    qint64 m_heldLimit = 0;
    QByteArray m_prologue;
    QByteArray m_epilogue;
};
