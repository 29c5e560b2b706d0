// One reader process of the pipeline's pool: starts the helper program, sends it requests
// on a socket of its own, cuts what it answers into decoded frames, keeps its time limit,
// and says why it ended.
#pragma once

#include "helperprotocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

class HelperProcess : public QObject
{
    Q_OBJECT
public:
    // One answer of the helper, decoded.
    struct Answer
    {
        helperprotocol::Kind kind = helperprotocol::Kind::Text;
        quint32 task = 0;
        // The UTF-8 of a text frame.
        QByteArray text;
        helperprotocol::Done done;
        helperprotocol::Failed failed;
        helperprotocol::Progress progress;
        helperprotocol::Details details;
    };

    // Starts program with arguments; memoryLimitMiB names the limit in the reason of a
    // helper that died for want of memory.
    HelperProcess(const QString &program, const QStringList &arguments, int memoryLimitMiB,
                  QObject *parent = nullptr);
    // Ends the process at once.
    ~HelperProcess() override;

    void send(const helperprotocol::Request &request);
    // The next answer that has arrived whole; false when there is none yet, or when the
    // helper broke the protocol (see broken).
    bool next(Answer *answer);
    bool broken() const { return m_broken; }

    // Ends the process; ended() reports reason.
    void kill(const QString &reason);
    // The process is ended with reason unless the clock is started again or stopped
    // within milliseconds.
    void startClock(int milliseconds, const QString &reason);
    void stopClock();

signals:
    // Answers may have arrived.
    void answersArrived();
    // The process ended, or never started; reason says why. Emitted once.
    void ended(const QString &reason);

private:
    void onFinished(int code, bool crashed);

    QProcess *m_process = nullptr;
    // The pipeline's end of the helper's standard input.
    int m_requests = -1;
    QTimer *m_clock = nullptr;
    QString m_clockReason;
    helperprotocol::FrameReader m_reader;
    QByteArray m_errorTail;
    QString m_program;
    int m_memoryLimitMiB = 0;
    // Set when the process is ended from here, and why.
    QString m_killReason;
    bool m_broken = false;
    bool m_ended = false;
};
