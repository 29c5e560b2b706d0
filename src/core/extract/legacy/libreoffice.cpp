// Two ways to have LibreOffice convert a file. One start per file costs about two seconds
// of processor time, mostly LibreOffice setting itself up. Kept running, one LibreOffice
// converts each further file for about a tenth of that: a second LibreOffice started on
// the same profile finds it through the profile's pipe, hands it the request, waits for
// it to finish and ends. The kept one stays because it holds a small document open;
// without one it would end after its first conversion.
#include "libreoffice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>

namespace {

// LibreOffice's exit code asking its launcher to start it again: it does so once, after
// setting up a new profile.
constexpr int restartExitCode = 81;
// A kept LibreOffice is started afresh after this many files, so that what it leaks or
// keeps stays bounded.
constexpr int conversionsPerKeptOffice = 200;
constexpr int keptOfficeStartMs = 60000;

// LibreOffice in a process group of its own, killed when this process ends, holding none
// of this process's files but its standard ones.
class OfficeProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        struct rlimit files = {};
        const int last = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536
                             ? int(files.rlim_cur)
                             : 65536;
        for (int fd = 3; fd < last; ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC))
                ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
};

// Kills the process and whatever it started.
void killGroup(QProcess &process)
{
    if (process.state() != QProcess::NotRunning && process.processId() > 0)
        ::kill(-pid_t(process.processId()), SIGKILL);
    process.waitForFinished(10000);
}

QString seconds(int ms)
{
    return QString::number((ms + 999) / 1000);
}

// The first line LibreOffice printed that says what went wrong.
QString errorLine(const QByteArray &output)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("Error"))
            return QString::fromLocal8Bit(line.trimmed()).left(200);
    }
    return QString();
}

struct Office
{
    std::mutex mutex;
    std::unique_ptr<QTemporaryDir> profile;
    // Set once a LibreOffice has started on the profile and set it up.
    bool profileReady = false;
    std::unique_ptr<OfficeProcess> kept;
    std::unique_ptr<QTemporaryDir> keptFolder;
    QStringList keptPipes;
    int keptConversions = 0;
    // The kept LibreOffice could not be started or did not stay: one per file from then on.
    bool keepingFails = false;

    ~Office() { stopKept(); }

    void stopKept()
    {
        if (kept)
            killGroup(*kept);
        kept.reset();
        keptFolder.reset();
        // A killed LibreOffice leaves its pipe behind.
        for (const QString &pipe : qAsConst(keptPipes))
            QFile::remove(pipe);
        keptPipes.clear();
    }

    QString profileUrl()
    {
        if (!profile || !profile->isValid()) {
            profile = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                      QStringLiteral("/vellumark-office-XXXXXX"));
            profileReady = false;
        }
        // LibreOffice names the profile's pipe after this text: no symbolic link in it.
        return QUrl::fromLocalFile(QFileInfo(profile->path()).canonicalFilePath())
            .toString(QUrl::FullyEncoded);
    }

    // Where the kept LibreOffice listens: its profile's pipe, named by LibreOffice's
    // runtime after a digest of the profile's address, each byte in hexadecimal without
    // its leading zero.
    QStringList pipePaths(const QString &url) const
    {
        const QByteArray utf16(reinterpret_cast<const char *>(url.utf16()), url.size() * 2);
        QString name = QStringLiteral("OSL_PIPE_%1_SingleOfficeIPC_").arg(::getuid());
        for (const char byte : QCryptographicHash::hash(utf16, QCryptographicHash::Md5))
            name += QString::number(quint8(byte), 16);
        return {QStringLiteral("/tmp/") + name, QStringLiteral("/var/tmp/") + name};
    }

    QStringList common(const QString &url) const
    {
        return {QStringLiteral("-env:UserInstallation=") + url,
                QStringLiteral("--headless"),
                QStringLiteral("--norestore"),
                QStringLiteral("--nologo"),
                QStringLiteral("--nodefault"),
                QStringLiteral("--nolockcheck")};
    }

    // Runs one LibreOffice to its end: its exit code, or none with the reason.
    std::optional<int> runOnce(const QString &program, const QStringList &arguments, int timeoutMs,
                               QByteArray *output, QString *reason)
    {
        OfficeProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        if (!process.waitForStarted(30000)) {
            *reason =
                QStringLiteral("LibreOffice cannot be started: %1").arg(process.errorString());
            killGroup(process);
            return std::nullopt;
        }
        if (!process.waitForFinished(timeoutMs)) {
            killGroup(process);
            *reason = QStringLiteral("LibreOffice took longer than %1 s").arg(seconds(timeoutMs));
            return std::nullopt;
        }
        *output = process.readAll().right(64 * 1024);
        if (process.exitStatus() != QProcess::NormalExit) {
            *reason = QStringLiteral("LibreOffice stopped while reading it");
            return std::nullopt;
        }
        return process.exitCode();
    }

    bool keptRunning() const
    {
        return kept && kept->state() == QProcess::Running && !kept->waitForFinished(0);
    }

    // Starts the kept LibreOffice unless it runs; false when it cannot be.
    bool startKept(const QString &program)
    {
        if (keptRunning() && keptConversions < conversionsPerKeptOffice)
            return true;
        stopKept();
        keptConversions = 0;
        keptFolder = std::make_unique<QTemporaryDir>();
        const QString holder = keptFolder->filePath(QStringLiteral("kept.txt"));
        QFile file(holder);
        if (!keptFolder->isValid() || !file.open(QIODevice::WriteOnly) || file.write("\n") != 1)
            return false;
        file.close();
        const QString url = profileUrl();
        const QStringList pipes = pipePaths(url);
        // A pipe left by a LibreOffice that was killed would take the first request.
        for (const QString &pipe : pipes)
            QFile::remove(pipe);
        keptPipes = pipes;
        kept = std::make_unique<OfficeProcess>();
        kept->setProgram(program);
        kept->setArguments(common(url) << holder);
        kept->setStandardInputFile(QProcess::nullDevice());
        kept->setStandardOutputFile(QProcess::nullDevice());
        kept->setStandardErrorFile(QProcess::nullDevice());
        kept->start();
        if (!kept->waitForStarted(30000)) {
            stopKept();
            return false;
        }
        // Ready once its pipe is there: a second LibreOffice started earlier would not
        // find it, and would become a kept one itself.
        for (int waited = 0; waited < keptOfficeStartMs; waited += 25) {
            for (const QString &pipe : pipes) {
                if (QFileInfo(pipe).exists())
                    return true;
            }
            if (kept->waitForFinished(25))
                break;
        }
        stopKept();
        return false;
    }

    bool convert(const QString &program, const QStringList &conversion, const QString &expected,
                 int timeoutMs, bool keepRunning, QString *reason)
    {
        const QString url = profileUrl();
        if (!profile->isValid()) {
            *reason = QStringLiteral("no temporary folder for LibreOffice's profile");
            return false;
        }
        const bool throughKept = keepRunning && profileReady && !keepingFails && startKept(program);
        if (keepRunning && profileReady && !throughKept)
            keepingFails = true;
        QByteArray output;
        std::optional<int> code;
        // A new profile makes LibreOffice ask for a restart once.
        for (int start = 0; start < 3; ++start) {
            code = runOnce(program, common(url) << conversion, timeoutMs, &output, reason);
            if (!code || *code != restartExitCode)
                break;
        }
        if (throughKept) {
            ++keptConversions;
            // On a time-out the kept LibreOffice is stuck on the file: it goes too.
            if (!code || !keptRunning()) {
                stopKept();
                if (code)
                    *reason = QStringLiteral("LibreOffice stopped while reading it");
            }
        }
        if (!code)
            return false;
        profileReady = true;
        if (!QFileInfo::exists(expected)) {
            const QString line = errorLine(output);
            *reason = line.isEmpty()
                          ? QStringLiteral("LibreOffice could not read it")
                          : QStringLiteral("LibreOffice could not read it (%1)").arg(line);
            return false;
        }
        return true;
    }
};

Office &office()
{
    static Office o;
    return o;
}

} // namespace

QString libreoffice_program(const QString &setting)
{
    const QString found =
        setting.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("soffice")) : setting;
    const QFileInfo info(found);
    if (found.isEmpty() || !info.isFile() || !info.isExecutable())
        return QString();
    // The launcher script starts soffice.bin through a second launcher, which would stay
    // behind, or leave soffice.bin behind, if this process were killed.
    const QFileInfo binary(QFileInfo(info.canonicalFilePath()).dir(),
                           QStringLiteral("soffice.bin"));
    if (binary.isFile() && binary.isExecutable())
        return binary.filePath();
    return info.filePath();
}

bool libreoffice_reads(const QString &program, LegacyOfficeKind kind)
{
    const QFileInfo info(program);
    if (info.fileName() != QLatin1String("soffice.bin"))
        return true;
    // The library of each part, as Debian's packages install it beside soffice.bin.
    const char *part = kind == LegacyOfficeKind::Word    ? "libswlo.so"
                       : kind == LegacyOfficeKind::Excel ? "libsclo.so"
                                                         : "libsdlo.so";
    return QFileInfo(info.dir(), QLatin1String(part)).isFile();
}

bool run_libreoffice(const QString &program, const QString &input, const QString &filter,
                     const QString &outputFolder, int timeoutMs, bool keepRunning,
                     const QString &expectedOutput, QString *reason)
{
    Office &o = office();
    const std::lock_guard<std::mutex> lock(o.mutex);
    QString why;
    const bool done = o.convert(
        program,
        {QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), outputFolder, input},
        expectedOutput, timeoutMs, keepRunning, &why);
    if (!done && reason)
        *reason = why;
    return done;
}
