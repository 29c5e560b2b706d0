// The one-line progress display on a terminal's standard error: documents done of the
// total, the rate, the time left and the document in hand, redrawn in place and erased
// before anything else is printed and at the end.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

// The line's text, at most width characters: "12/40 docs  3.1/s  0:09 left  a/b.pdf".
// rate is in documents per second (0: not known yet, and no time left is shown); the
// file name loses its beginning first when the line is too long.
QString progressText(int done, int total, double rate, const QString &file, int width);

class ProgressLine
{
public:
    // Draws on stream (standard error) when enabled; otherwise every call does nothing.
    ProgressLine(FILE *stream, bool enabled, int total);

    bool enabled() const { return m_enabled; }

    void documentStarted(const QString &path);
    // A document is reported; skipped ones do not count towards the rate.
    void documentDone(bool skipped);
    // Redraws the line (a clock tick keeps the time current during a long document).
    void draw();
    // Removes the line, so that the next output starts at the line's beginning; the
    // next draw() brings it back.
    void erase();

private:
    FILE *m_stream;
    bool m_enabled;
    int m_total;
    int m_done = 0;
    int m_converted = 0;
    QString m_file;
    QElapsedTimer m_sinceFirstConversion;
    QElapsedTimer m_sinceDrawn;
    int m_drawnWidth = 0;
};

// The terminal's width in columns, or 80 when it does not say.
int terminalColumns(int fd);
