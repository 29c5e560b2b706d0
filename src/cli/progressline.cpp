/*
 * Keeps a progress line repainted on one terminal row. The event methods update the counters and
 * the maps of documents in hand, then call drawSoon(), which drops redraws that come too quickly.
 * draw() has progressText() fit that state to the terminal's width and writes it after a carriage
 * return. m_drawnWidth links draw() and erase(): it tells how many characters on screen may need
 * blanking.
 */
#include "progressline.h"

#include "fileio.h"

#include <QByteArray>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

// Weight of the newest interval once the average is warm: about the last twenty
// documents count.
constexpr double smoothing = 0.05;

QString filesText(const QStringList &files, int room)
{
    const QString separator = QStringLiteral(", ");
    if (files.isEmpty() || room <= 1)
        return QString();
    const QString asGiven = files.join(separator);
    if (asGiven.size() <= room)
        return asGiven;
    if (files.size() == 1)
        return QStringLiteral("\u2026") + files.constFirst().right(room - 1);
    QStringList names;
    for (const QString &file : files)
        names << FileIO::lastComponent(file);
    for (int shown = names.size(); shown >= 1; --shown) {
        QString text = names.mid(0, shown).join(separator);
        if (shown < names.size())
            text += QStringLiteral(" +%1").arg(names.size() - shown);
        if (text.size() <= room)
            return text;
    }
    // Reached with two names or more, when even the first with its count is too long: the count
    // stays whole and the name loses its beginning.
    const QString more = QStringLiteral(" +%1").arg(names.size() - 1);
    const int nameRoom = room - more.size();
    if (nameRoom <= 1)
        return QString();
    return QStringLiteral("\u2026") + names.constFirst().right(nameRoom - 1) + more;
}

} // namespace

QString progressText(int done, int total, double rate, const QStringList &files, bool stopping,
                     int width)
{
    QString line = QStringLiteral("%1/%2 docs").arg(done).arg(total);
    if (stopping) {
        line += QStringLiteral("  stopping after the documents in hand\u2026");
    } else if (rate > 0) {
        // Rounded up, so 0:00 does not show while documents remain: 90 of them at 0.8 a second
        // take 112.5, thus 113 seconds, shown as 1:53.
        const qint64 left = qint64(std::ceil((total - done) / rate));
        line += QStringLiteral("  %1/s  %2:%3 left")
                    .arg(rate, 0, 'f', rate < 10 ? 1 : 0)
                    .arg(left / 60)
                    .arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    const QString names = filesText(files, width - line.size() - 2);
    if (!names.isEmpty())
        line += QStringLiteral("  ") + names;
    return line.left(width);
}

void RateEstimate::addInterval(double seconds)
{
    ++m_intervals;
    // The first interval has weight 1 and replaces the initial 0, the second 1/2, down to 1/20,
    // where smoothing takes over. Intervals of 2 and 4 seconds give 2, then 3.
    const double weight = std::max(smoothing, 1.0 / m_intervals);
    m_interval += weight * (std::max(seconds, 0.0) - m_interval);
}

double RateEstimate::rate() const
{
    if (m_intervals == 0)
        return 0;
    // A burst of documents done at once: no rate faster than one a millisecond.
    return 1.0 / std::max(m_interval, 0.001);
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

void ProgressLine::documentStarted(int index, const QString &name)
{
    m_inHand.insert(index, name);
    drawSoon();
}

void ProgressLine::pagesRead(int index, int pagesDone, int pages)
{
    // A report arriving after documentDone() would otherwise leave an entry in m_pages that
    // nothing removes.
    if (!m_inHand.contains(index))
        return;
    m_pages.insert(index, QStringLiteral(" (page %1 of %2)").arg(pagesDone).arg(pages));
    drawSoon();
}

void ProgressLine::documentDone(int index, bool skipped)
{
    ++m_done;
    m_inHand.remove(index);
    m_pages.remove(index);
    // The first conversion only starts the clock, so a rate exists from the second on. A skipped
    // document leaves the clock running, and its time falls into the next conversion's interval.
    if (!skipped) {
        if (m_sinceLastConversion.isValid())
            m_rate.addInterval(double(m_sinceLastConversion.nsecsElapsed()) / 1e9);
        m_sinceLastConversion.start();
    }
    drawSoon();
}

void ProgressLine::setStopping()
{
    m_stopping = true;
    draw();
}

// A dropped redraw is not made up later: its state is already stored and appears with the next
// draw().
void ProgressLine::drawSoon()
{
    // A fast batch reports hundreds of documents a second: redraw at most ten times.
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
    const bool stopping = m_stopping || (m_stopFlag && *m_stopFlag);
    QStringList inHand;
    for (auto it = m_inHand.cbegin(); it != m_inHand.cend(); ++it)
        inHand << it.value() + m_pages.value(it.key());
    const QString text = progressText(m_done, m_total, m_rate.rate(), inHand, stopping, width);
    // Spaces wipe out what is left of a longer earlier line; no terminal control codes
    // needed.
    QByteArray bytes = '\r' + text.toLocal8Bit();
    // When 24 characters follow 30, six spaces blank the rest, and the text is written again so
    // that the cursor ends right behind it.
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
