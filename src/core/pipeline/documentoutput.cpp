/*
 * Merges page ranges that arrive interleaved into one output file. write() sends text of the range
 * at the cursor to the file and hands other text to hold(), which keeps it in memory or in a
 * temporary file; completeRange() moves the cursor on and has writeHeld() empty each range it
 * reaches. The file is opened at the first write, prologue first, and commit() adds the epilogue.
 * A range must be added before it is written to, since its index goes unchecked.
 */
#include "documentoutput.h"

#include <QDir>
#include <QTemporaryFile>

#include <utility>

// Defined here, where QTemporaryFile is a complete type, as destroying the unique_ptr in each
// range needs.
DocumentOutput::DocumentOutput(const ConversionJob &job) : m_job(job) {}
DocumentOutput::~DocumentOutput() = default;
DocumentOutput::DocumentOutput(DocumentOutput &&) noexcept = default;
DocumentOutput &DocumentOutput::operator=(DocumentOutput &&) noexcept = default;
DocumentOutput::Range::Range() = default;
DocumentOutput::Range::~Range() = default;
DocumentOutput::Range::Range(Range &&) noexcept = default;
DocumentOutput::Range &DocumentOutput::Range::operator=(Range &&) noexcept = default;

void DocumentOutput::addRange()
{
    m_ranges.emplace_back();
}

bool DocumentOutput::openFile(QString *reason)
{
    m_file = openOutput(m_job, reason);
    if (!m_file)
        return false;
    return m_prologue.isEmpty() ||
           writeOutput(*m_file, m_prologue.constData(), m_prologue.size(), reason);
}

bool DocumentOutput::writeFile(const char *data, qint64 size, QString *reason)
{
    if (!m_file && !openFile(reason))
        return false;
    return writeOutput(*m_file, data, size, reason);
}

bool DocumentOutput::write(int range, const char *data, qint64 size, QString *reason)
{
    if (range == m_writeCursor)
        return writeFile(data, size, reason);
    return hold(m_ranges[size_t(range)], data, size, reason);
}

bool DocumentOutput::hold(Range &range, const char *data, qint64 size, QString *reason)
{
    const qint64 held = m_held ? *m_held : 0;
    // Without a shared counter everything stays in memory. With a limit of 100 and 80 bytes held,
    // 20 more fit and 21 spill.
    if (!range.spilled && (!m_held || held + size <= m_heldLimit)) {
        range.pending.append(data, int(size));
        if (m_held)
            *m_held += size;
        return true;
    }
    // Once a range spills, the rest of its text follows into the same file, in order.
    if (!range.spilled) {
        auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                     QStringLiteral("/vellumark-held-XXXXXX"));
        if (!file->open()) {
            *reason =
                QStringLiteral("cannot hold the text for its turn: %1").arg(file->errorString());
            return false;
        }
        range.spilled = std::move(file);
    }
    if (range.spilled->write(data, size) != size) {
        *reason = QStringLiteral("cannot hold the text for its turn: %1")
                      .arg(range.spilled->errorString());
        return false;
    }
    return true;
}

bool DocumentOutput::writeHeld(Range &range, QString *reason)
{
    // The text leaves the range and the shared count before it is written, so after a failed write
    // release() cannot subtract it a second time.
    const QByteArray pending = std::exchange(range.pending, QByteArray());
    if (m_held)
        *m_held -= pending.size();
    // Memory goes first: a range's pending text all arrived before its spilled text.
    if (!writeFile(pending.constData(), pending.size(), reason))
        return false;
    if (!range.spilled)
        return true;
    // Owned locally, so the temporary file goes on every return.
    const std::unique_ptr<QTemporaryFile> spilled = std::move(range.spilled);
    if (!spilled->seek(0)) {
        *reason = QStringLiteral("cannot read the held text: %1").arg(spilled->errorString());
        return false;
    }
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = spilled->read(chunk.data(), chunk.size());
        if (n < 0) {
            *reason = QStringLiteral("cannot read the held text: %1").arg(spilled->errorString());
            return false;
        }
        if (n == 0)
            return true;
        if (!writeFile(chunk.constData(), n, reason))
            return false;
    }
}

void DocumentOutput::release(Range &range)
{
    if (m_held)
        *m_held -= range.pending.size();
    range.pending.clear();
    range.spilled.reset();
}

bool DocumentOutput::completeRange(int range, QString *reason)
{
    m_ranges[size_t(range)].complete = true;
    // Say range 1 of three completes first: the cursor stays at 0. When 0 completes, the held text
    // of 1 is written, the cursor passes it, and what 2 holds so far is written too; later text of
    // 2 goes straight to the file.
    while (m_writeCursor < rangeCount() && m_ranges[size_t(m_writeCursor)].complete) {
        ++m_writeCursor;
        if (m_writeCursor < rangeCount() && !writeHeld(m_ranges[size_t(m_writeCursor)], reason))
            return false;
    }
    return true;
}

bool DocumentOutput::commit(QString *reason)
{
    if (!m_file && !openFile(reason))
        return false;
    if (!m_epilogue.isEmpty() &&
        !writeOutput(*m_file, m_epilogue.constData(), m_epilogue.size(), reason)) {
        m_file.reset();
        return false;
    }
    const bool committed = commitOutput(*m_file, reason);
    m_file.reset();
    return committed;
}

void DocumentOutput::discard()
{
    m_file.reset();
    for (Range &range : m_ranges)
        release(range);
    m_ranges.clear();
}
