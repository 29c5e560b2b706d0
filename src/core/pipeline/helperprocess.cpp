#include "helperprocess.h"

#include <QProcess>
#include <QTimer>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace helperprotocol;

namespace {

// Signs in a helper's last words that it died for want of memory: the allocators of the
// libraries print one of these before they abort.
bool diedOfMemory(const QByteArray &errorTail)
{
    return errorTail.contains("Out of memory") || errorTail.contains("bad_alloc") ||
           errorTail.contains("out of memory") || errorTail.contains("memory exhausted");
}

// The helpers' environment. Tesseract runs OpenMP threads of its own, and the pool already
// keeps every core busy with one helper each: one thread per helper, unless the user set
// OMP_THREAD_LIMIT. The OpenMP runtime reads it when it is loaded, before main, so it
// can only come from here.
QProcessEnvironment helperEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("OMP_THREAD_LIMIT")))
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    return environment;
}

// A helper reads its requests on standard input from a socket of the pipeline's own
// rather than through QProcess, which writes only once the event loop runs again: a
// request sent before the last text is synced to disk must leave at once.
class ChildProcess : public QProcess
{
public:
    using QProcess::QProcess;
    int requestEnd = -1;

protected:
    // Runs in the child between fork and exec.
    void setupChildProcess() override
    {
        if (requestEnd >= 0)
            ::dup2(requestEnd, STDIN_FILENO);
    }
};

} // namespace

HelperProcess::HelperProcess(const QString &program, const QStringList &arguments,
                             int memoryLimitMiB, QObject *parent)
    : QObject(parent), m_program(program), m_memoryLimitMiB(memoryLimitMiB)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        ends[0] = ends[1] = -1;
    auto *process = new ChildProcess(this);
    process->requestEnd = ends[1];
    m_requests = ends[0];
    m_process = process;
    m_clock = new QTimer(this);
    m_clock->setSingleShot(true);
    connect(m_clock, &QTimer::timeout, this, [this] { kill(m_clockReason); });
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] {
        m_reader.append(m_process->readAllStandardOutput());
        emit answersArrived();
    });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        m_errorTail += m_process->readAllStandardError();
        if (m_errorTail.size() > 4096)
            m_errorTail = m_errorTail.right(4096);
    });
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                onFinished(code, status == QProcess::CrashExit);
            });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart && !m_ended) {
            m_ended = true;
            emit ended(QStringLiteral("cannot start the document reader %1: %2")
                           .arg(m_program, m_process->errorString()));
        }
    });
    m_process->setProcessEnvironment(helperEnvironment());
    // Ctrl-C at a terminal reaches the helpers too: they ignore it, but only once
    // running. Blocked in this thread while the helper is forked, it waits in the
    // helper until then, while the program's other threads still receive it.
    sigset_t interrupt;
    sigset_t previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
    if (m_requests >= 0)
        m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start(program, arguments);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (ends[1] >= 0)
        ::close(ends[1]);
}

HelperProcess::~HelperProcess()
{
    m_process->disconnect(this);
    m_process->kill();
    // Reaped at once (it cannot ignore the kill), so it is not destroyed running.
    m_process->waitForFinished(1000);
    if (m_requests >= 0)
        ::close(m_requests);
}

void HelperProcess::send(const Request &request)
{
    // A request is a few hundred bytes and a helper has at most one unread: the socket's
    // buffer always takes it whole. A helper that is gone is reported by QProcess.
    if (m_requests >= 0)
        writeAll(m_requests, encode(request));
    else
        m_process->write(encode(request));
}

bool HelperProcess::next(Answer *answer)
{
    QByteArray payload;
    if (m_broken || !m_reader.next(&answer->kind, &payload)) {
        m_broken = m_broken || m_reader.broken();
        return false;
    }
    bool decoded = false;
    switch (answer->kind) {
    case Kind::Text:
        decoded = decodeTextHeader(payload, &answer->task);
        if (decoded)
            answer->text = payload.mid(textHeaderSize);
        break;
    case Kind::Done:
        decoded = decode(payload, &answer->done);
        answer->task = answer->done.task;
        break;
    case Kind::Failed:
        decoded = decode(payload, &answer->failed);
        answer->task = answer->failed.task;
        break;
    case Kind::Progress:
        decoded = decode(payload, &answer->progress);
        answer->task = answer->progress.task;
        break;
    case Kind::Details:
        decoded = decode(payload, &answer->details);
        answer->task = answer->details.task;
        break;
    case Kind::Request:
        break;
    }
    m_broken = !decoded;
    return decoded;
}

void HelperProcess::kill(const QString &reason)
{
    if (m_killReason.isEmpty())
        m_killReason = reason;
    m_process->kill();
}

void HelperProcess::startClock(int milliseconds, const QString &reason)
{
    m_clockReason = reason;
    m_clock->start(milliseconds);
}

void HelperProcess::stopClock()
{
    m_clock->stop();
}

void HelperProcess::onFinished(int code, bool crashed)
{
    m_clock->stop();
    m_errorTail += m_process->readAllStandardError();
    QString reason = m_killReason;
    if (reason.isEmpty() && diedOfMemory(m_errorTail))
        reason = memoryLimitReason(m_memoryLimitMiB);
    if (reason.isEmpty())
        reason = crashed
                     ? QStringLiteral("the reader stopped unexpectedly (signal %1)").arg(code)
                     : QStringLiteral("the reader stopped unexpectedly (exit code %1)").arg(code);
    if (!m_ended) {
        m_ended = true;
        emit ended(reason);
    }
}
