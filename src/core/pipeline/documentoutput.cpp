#include "documentoutput.h"

// The type of the file that openOutput gives, complete.
#include <QSaveFile>

#include <utility>

DocumentOutput::DocumentOutput(const QString &path) : m_path(path) {}
DocumentOutput::~DocumentOutput() = default;
DocumentOutput::DocumentOutput(DocumentOutput &&) noexcept = default;
DocumentOutput &DocumentOutput::operator=(DocumentOutput &&) noexcept = default;

bool DocumentOutput::writeFile(const char *data, qint64 size, QString *reason)
{
    if (!m_file) {
        m_file = openOutput(m_path, reason);
        if (!m_file)
            return false;
    }
    return writeOutput(*m_file, data, size, reason);
}

bool DocumentOutput::write(int range, const char *data, qint64 size, QString *reason)
{
    if (range == m_writeCursor)
        return writeFile(data, size, reason);
    m_ranges[size_t(range)].pending.append(data, int(size));
    return true;
}

bool DocumentOutput::completeRange(int range, QString *reason)
{
    m_ranges[size_t(range)].complete = true;
    while (m_writeCursor < rangeCount() && m_ranges[size_t(m_writeCursor)].complete) {
        ++m_writeCursor;
        if (m_writeCursor < rangeCount()) {
            const QByteArray pending =
                std::exchange(m_ranges[size_t(m_writeCursor)].pending, QByteArray());
            if (!writeFile(pending.constData(), pending.size(), reason))
                return false;
        }
    }
    return true;
}

bool DocumentOutput::commit(QString *reason)
{
    if (!m_file) {
        m_file = openOutput(m_path, reason);
        if (!m_file)
            return false;
    }
    m_ranges.clear();
    const bool committed = commitOutput(*m_file, reason);
    m_file.reset();
    return committed;
}

void DocumentOutput::discard()
{
    m_file.reset();
    m_ranges.clear();
}
