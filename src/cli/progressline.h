// The one-line progress display on a terminal's standard error: documents done of the
// total, the rate, the time left and the documents in hand, redrawn in place and erased
// before anything else is printed and at the end.
#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>

// The line's text, at most width characters: "12/40 docs  3.1/s  0:09 left  a/b.pdf, c.pdf".
// rate is in documents per second (0: not known yet, and no time left is shown); once
// stopping, the line says so in the rate's place. files are the documents in hand, in
// input order: shown as given while they fit, then by their names alone, then as many as
// fit and how many more ("a.pdf, b.pdf +3"); a single long path loses its beginning.
QString progressText(int done, int total, double rate, const QStringList &files, bool stopping,
                     int width);

// Documents per second, smoothed: an exponential moving average of the time between two
// documents done, so that one slow document or a burst of quick ones moves the estimate a
// little, while a lasting change of pace (small files first, then large ones) shows within
// a few dozen documents. Until there are enough intervals it is their plain mean.
class RateEstimate
{
public:
    void addInterval(double seconds);
    // 0 until an interval is known.
    double rate() const;

private:
    double m_interval = 0;
    int m_intervals = 0;
};

class ProgressLine
{
public:
    // Draws on stream (standard error) when enabled; otherwise every call does nothing.
    ProgressLine(FILE *stream, bool enabled, int total);

    bool enabled() const { return m_enabled; }

    // name: the document as shown (one line, escaped).
    void documentStarted(int index, const QString &name);
    // A long document in hand told how many of its pages are read.
    void pagesRead(int index, int pagesDone, int pages);
    // A document is reported; skipped ones do not count towards the rate.
    void documentDone(int index, bool skipped);
    // The batch takes no new document (Ctrl-C, or the rows cannot be written): the line
    // says so from now on.
    void setStopping();
    // A flag a signal handler sets on Ctrl-C: once set, the line says it is stopping.
    void setStopFlag(const volatile std::sig_atomic_t *flag) { m_stopFlag = flag; }
    // Redraws the line (a clock tick keeps the time current during a long document).
    void draw();
    // Removes the line, so that the next output starts at the line's beginning; the
    // next draw() brings it back.
    void erase();

private:
    void drawSoon();

    FILE *m_stream;
    bool m_enabled;
    int m_total;
    int m_done = 0;
    bool m_stopping = false;
    const volatile std::sig_atomic_t *m_stopFlag = nullptr;
    QMap<int, QString> m_inHand;
    // "(page 120 of 397)" of the documents in hand that told it.
    QMap<int, QString> m_pages;
    RateEstimate m_rate;
    QElapsedTimer m_sinceLastConversion;
    QElapsedTimer m_sinceDrawn;
    int m_drawnWidth = 0;
};

// The terminal's width in columns, or 80 when it does not say.
int terminalColumns(int fd);
