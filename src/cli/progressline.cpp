#include "progressline.h"

#include <QByteArray>

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>

QString progressText(int done, int total, double rate, const QString &file, int width)
{
    QString line = QStringLiteral("%1/%2 docs").arg(done).arg(total);
    if (rate > 0) {
        const qint64 left = qint64(std::ceil((total - done) / rate));
        line += QStringLiteral("  %1/s  %2:%3 left")
                    .arg(rate, 0, 'f', rate < 10 ? 1 : 0)
                    .arg(left / 60)
                    .arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    if (!file.isEmpty()) {
        const int room = width - line.size() - 2;
        if (room >= file.size())
            line += QStringLiteral("  ") + file;
        else if (room > 1)
            line += QStringLiteral("  \u2026") + file.right(room - 1);
    }
    return line.left(width);
}

int terminalColumns(int fd)
{
    struct winsize size = {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

ProgressLine::ProgressLine(FILE *stream, bool enabled, int total)
    : m_stream(stream), m_enabled(enabled), m_total(total)
{
}

void ProgressLine::documentStarted(const QString &path)
{
    m_file = path;
    if (m_enabled && m_sinceDrawn.isValid() && m_sinceDrawn.elapsed() < 100)
        return;
    draw();
}

void ProgressLine::documentDone(bool skipped)
{
    ++m_done;
    if (!skipped && ++m_converted == 1)
        m_sinceFirstConversion.start();
    if (m_enabled && m_sinceDrawn.isValid() && m_sinceDrawn.elapsed() < 100)
        return;
    draw();
}

void ProgressLine::draw()
{
    if (!m_enabled)
        return;
    // Writing into the last column makes some terminals wrap at once.
    const int width = terminalColumns(fileno(m_stream)) - 1;
    double rate = 0;
    if (m_converted > 1 && m_sinceFirstConversion.elapsed() > 0)
        rate = (m_converted - 1) * 1000.0 / double(m_sinceFirstConversion.elapsed());
    const QString text = progressText(m_done, m_total, rate, m_file, width);
    // Spaces wipe out what is left of a longer earlier line; no terminal control codes
    // needed.
    QByteArray bytes = '\r' + text.toLocal8Bit();
    if (text.size() < m_drawnWidth)
        bytes += QByteArray(m_drawnWidth - text.size(), ' ') + '\r' + text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream);
    std::fflush(m_stream);
    m_drawnWidth = text.size();
    m_sinceDrawn.start();
}

void ProgressLine::erase()
{
    if (!m_enabled || m_drawnWidth == 0)
        return;
    const QByteArray bytes = '\r' + QByteArray(m_drawnWidth, ' ') + '\r';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream);
    std::fflush(m_stream);
    m_drawnWidth = 0;
}
