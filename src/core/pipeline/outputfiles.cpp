#include "outputfiles.h"

#include "fileio.h"
#include "filenames.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return false;
}

QString shownPath(const QString &path)
{
    return filenames::displayName(QDir::toNativeSeparators(path));
}

// The cause of a failed call, worded for a row. A full disk and an exhausted quota are the
// usual ones, and the system's own words for them are terse.
QString cause(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("no space left on the device");
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
    default:
        return qt_error_string(error);
    }
}

QString cannotWrite(const QString &target, const QString &why)
{
    return QStringLiteral("cannot write ") + shownPath(target) + QStringLiteral(": ") + why;
}

QString cannotCreateFolder(const QString &folder, int error)
{
    return QStringLiteral("cannot create the folder ") + shownPath(folder) + QStringLiteral(": ") +
           cause(error);
}

QString linkedFolder(const QString &folder)
{
    return QStringLiteral("cannot write into ") + shownPath(folder) +
           QStringLiteral(": it is a symbolic link, and outputs are never written through one");
}

QString linkedFile(const QString &target)
{
    return cannotWrite(target,
                       QStringLiteral("it is a symbolic link, and outputs are never written "
                                      "through one"));
}

// How the file system tells names apart.
QString nameKey(const QString &path)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return QDir::cleanPath(path).toCaseFolded();
#else
    return QDir::cleanPath(path);
#endif
}

int byteLength(const QString &name)
{
    return QFile::encodeName(name).size();
}

// name + suffix within the file system's limit: a name that would pass it is cut (never
// inside a character) and marked with a hash of the whole, so two long names that share
// their beginning still differ.
QString fitName(const QString &name, const QString &suffix)
{
    // A UTF-16 unit takes at most three bytes: most names need no counting.
    if ((name.size() + suffix.size()) * 3 <= outputfiles::maxNameBytes ||
        byteLength(name + suffix) <= outputfiles::maxNameBytes)
        return name + suffix;
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(name + suffix), QCryptographicHash::Sha1)
            .toHex()
            .left(8);
    const QString mark = QLatin1Char('~') + QString::fromLatin1(hash);
    const int room = outputfiles::maxNameBytes - byteLength(mark + suffix);
    QString cut = name;
    while (!cut.isEmpty() && byteLength(cut) > room) {
        cut.chop(1);
        if (!cut.isEmpty() && cut.at(cut.size() - 1).isHighSurrogate())
            cut.chop(1);
    }
    return cut + mark + suffix;
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).path();
}

// Every folder above and including folder, as keys; stops at a root or a relative path's
// first component.
void addFolderAndParents(const QString &folder, QSet<QString> *folders)
{
    QString f = QDir::cleanPath(folder);
    while (!f.isEmpty() && f != QLatin1String(".") && f != QLatin1String("/")) {
        const QString key = nameKey(f);
        if (folders->contains(key))
            return;
        folders->insert(key);
        const QString up = parentOf(f);
        if (up == f)
            return;
        f = up;
    }
}

// The part of folder below top, both clean paths; false when folder is not below top.
bool folderBelow(const QString &folder, const QString &top, QString *below)
{
    below->clear();
    if (folder == top)
        return true;
    if (top == QLatin1String("."))
        return QDir::isRelativePath(folder) && (*below = folder, true);
    const QString prefix = top.endsWith(QLatin1Char('/')) ? top : QString(top + QLatin1Char('/'));
    if (!folder.startsWith(prefix))
        return false;
    *below = folder.mid(prefix.size());
    return true;
}

class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The root itself may be a link and is made when missing, as `mkdir -p` would.
int openRoot(const QString &root, QString *reason)
{
    const QByteArray path = QFile::encodeName(root);
    int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    if (errno != ENOENT) {
        fail(reason, cannotCreateFolder(root, errno));
        return -1;
    }
    for (int i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path.at(i) != '/')
            continue;
        const QByteArray prefix = path.left(i);
        if (::mkdir(prefix.constData(), 0777) != 0 && errno != EEXIST) {
            fail(reason, cannotCreateFolder(root, errno));
            return -1;
        }
    }
    fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(reason, cannotCreateFolder(root, errno));
    return fd;
}

// Opens (making it when missing) the folder name inside parent without following a link.
int openChildFolder(int parent, const QByteArray &name, const QString &shown, QString *reason)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd =
            ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        const int error = errno;
        struct stat st;
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
            fail(reason, linkedFolder(shown));
            return -1;
        }
        if (error != ENOENT) {
            fail(reason, cannotCreateFolder(shown, error));
            return -1;
        }
        if (::mkdirat(parent, name.constData(), 0777) != 0 && errno != EEXIST) {
            fail(reason, cannotCreateFolder(shown, errno));
            return -1;
        }
    }
    fail(reason, cannotCreateFolder(shown, ENOENT));
    return -1;
}

QByteArray hostTag()
{
    static const QByteArray tag = [] {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        return QCryptographicHash::hash(QByteArray(host), QCryptographicHash::Sha1).toHex().left(8);
    }();
    return tag;
}

const QByteArray temporaryMark = QByteArrayLiteral(".vellumark-");
const QByteArray temporaryEnd = QByteArrayLiteral(".tmp");

// .<name>.vellumark-<host>-<pid>-<random>.tmp: hidden, ours by its form, and telling who
// wrote it, so that a later run can tell a dead writer's leftovers from a live one's.
} // namespace

QByteArray outputfiles::temporaryName(const QByteArray &name, qint64 pid)
{
    const QByteArray tail = temporaryMark + hostTag() + '-' + QByteArray::number(pid) + '-' +
                            QByteArray::number(QRandomGenerator::global()->generate(), 36) +
                            temporaryEnd;
    // Cut where a UTF-8 sequence begins, so the hidden name still reads.
    int keep = std::min(name.size(), outputfiles::maxNameBytes - 1 - tail.size());
    while (keep > 0 && keep < name.size() && (uchar(name.at(keep)) & 0xC0) == 0x80)
        --keep;
    return '.' + name.left(keep) + tail;
}

namespace {

QByteArray temporaryName(const QByteArray &name)
{
    return outputfiles::temporaryName(name, qint64(::getpid()));
}

// Removes the temporaries of dead writers in the folder, once per folder and process.
void removeStaleTemporaries(int folder, const QString &path)
{
    static QMutex mutex;
    static QSet<QString> cleaned;
    {
        QMutexLocker lock(&mutex);
        if (cleaned.contains(path))
            return;
        cleaned.insert(path);
    }
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!outputfiles::isOurTemporary(name))
            continue;
        struct stat st;
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (outputfiles::isStaleTemporary(name, now - qint64(st.st_mtime)))
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

namespace outputfiles {

bool writeAll(int fd, const char *data, qint64 size, QString *reason)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(reason, cause(n < 0 ? errno : ENOSPC));
        data += n;
        size -= n;
    }
    return true;
}

bool isOurTemporary(const QByteArray &name)
{
    return name.startsWith('.') && name.endsWith(temporaryEnd) &&
           name.lastIndexOf(temporaryMark) > 0;
}

bool isStaleTemporary(const QByteArray &name, qint64 secondsSinceModified)
{
    if (!isOurTemporary(name))
        return false;
    // A writer that has not written for a day is gone, wherever it ran.
    if (secondsSinceModified > 24 * 3600)
        return true;
    const int from = name.lastIndexOf(temporaryMark) + temporaryMark.size();
    const QList<QByteArray> parts =
        name.mid(from, name.size() - from - temporaryEnd.size()).split('-');
    if (parts.size() != 3 || parts.at(0) != hostTag())
        return false;
    bool ok = false;
    const qint64 pid = parts.at(1).toLongLong(&ok);
    if (!ok || pid <= 0 || pid == qint64(::getpid()))
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace outputfiles

QString inputProblem(const QString &input)
{
    struct stat st;
    if (::stat(QFile::encodeName(input).constData(), &st) != 0)
        return qt_error_string(errno);
    return S_ISREG(st.st_mode) ? QString() : QStringLiteral("not a regular file");
}

QString txtFolderBeside(const QString &inputPath)
{
    return QFileInfo(inputPath).path() + QStringLiteral("/txt");
}

QVector<ConversionJob>
planOutputs(const QStringList &inputs,
            const std::function<OutputPlace(int index, const QString &input)> &placeFor,
            OutputForm form)
{
    const QString extension = outputform::extension(form);
    QVector<OutputPlace> places;
    places.reserve(inputs.size());
    // A text never takes the name of a folder that some output needs, whatever the order.
    QSet<QString> taken;
    taken.reserve(inputs.size());
    QSet<QString> folders;
    for (int i = 0; i < inputs.size(); ++i) {
        places.append(placeFor ? placeFor(i, inputs.at(i))
                               : OutputPlace{txtFolderBeside(inputs.at(i)), QString()});
        const QString &folder = places.constLast().folder;
        // Inputs of one folder come together: their folder is looked at once.
        if (i > 0 && folder == places.at(i - 1).folder)
            continue;
        if (!folders.contains(nameKey(folder)))
            addFolderAndParents(folder, &folders);
    }
    taken.unite(folders);
    QVector<ConversionJob> jobs;
    jobs.reserve(inputs.size());
    for (int i = 0; i < inputs.size(); ++i) {
        const QString &input = inputs.at(i);
        const OutputPlace &place = places.at(i);
        const QString base = place.folder + QLatin1Char('/');
        QString output = base + fitName(FileIO::stem(input), extension);
        if (taken.contains(nameKey(output))) {
            const QString name = FileIO::lastComponent(input);
            output = base + fitName(name, extension);
            for (int n = 2; taken.contains(nameKey(output)); ++n)
                output = base + fitName(name, QStringLiteral(" (%1)").arg(n) + extension);
        }
        taken.insert(nameKey(output));
        jobs.append({input, output, place.root});
    }
    return jobs;
}

OutputFile::~OutputFile()
{
    cancelWriting();
}

void OutputFile::cancelWriting()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_folder >= 0) {
        if (!m_anonymous && !m_tempName.isEmpty())
            ::unlinkat(m_folder, m_tempName.constData(), 0);
        ::close(m_folder);
        m_folder = -1;
    }
}

bool OutputFile::write(const char *data, qint64 size, QString *reason)
{
    if (m_fd < 0)
        return fail(reason, cannotWrite(m_target, QStringLiteral("the file is closed")));
    QString why;
    if (!outputfiles::writeAll(m_fd, data, size, &why)) {
        m_failed = true;
        return fail(reason, cannotWrite(m_target, why));
    }
    return true;
}

bool OutputFile::commit(QString *reason)
{
    if (m_fd < 0 || m_failed)
        return fail(reason, cannotWrite(m_target, QStringLiteral("the file is closed")));
    const auto failWith = [&](int error) {
        const QString why = cannotWrite(m_target, cause(error));
        cancelWriting();
        return fail(reason, why);
    };
    if (::fdatasync(m_fd) != 0)
        return failWith(errno);
    if (m_anonymous) {
        // The file gets a name of its own first: renaming it over the target is the one
        // step that replaces the earlier text.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        for (int attempt = 0;; ++attempt) {
            m_tempName = temporaryName(m_name);
            if (::linkat(AT_FDCWD, self.constData(), m_folder, m_tempName.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                break;
            if (errno != EEXIST || attempt > 8) {
                m_tempName.clear();
                return failWith(errno);
            }
        }
        m_anonymous = false;
    }
    // A link put in place since the file was opened is refused too; one put there after
    // this check is replaced by the rename, never followed.
    struct stat st;
    if (::fstatat(m_folder, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        cancelWriting();
        return fail(reason, linkedFile(m_target));
    }
    if (::renameat(m_folder, m_tempName.constData(), m_folder, m_name.constData()) != 0)
        return failWith(errno);
    m_tempName.clear();
    if (!m_source.isEmpty())
        recordSource();
    ::close(m_fd);
    m_fd = -1;
    ::close(m_folder);
    m_folder = -1;
    return true;
}

// Only a document that stood still from the start of its text to now is recorded: one
// that changed meanwhile may not be what the text was made from.
void OutputFile::recordSource()
{
    using namespace outputmanifest;
    struct stat text;
    if (::fstat(m_fd, &text) != 0 || m_sourceStamp.size < 0 || stampOf(m_source) != m_sourceStamp)
        return;
    const QByteArray hash = contentHash(m_source);
    if (hash.isEmpty() || stampOf(m_source) != m_sourceStamp)
        return;
    record(m_folder, QDir::cleanPath(parentOf(m_target)), m_name, text, m_source, m_sourceStamp,
           hash);
}

std::unique_ptr<OutputFile> openOutput(const ConversionJob &job, QString *reason)
{
    std::unique_ptr<OutputFile> file = openOutput(job.outputPath, job.outputRoot, reason);
    if (file && !job.inputPath.isEmpty()) {
        file->m_source = QDir::cleanPath(QFileInfo(job.inputPath).absoluteFilePath());
        file->m_sourceStamp = outputmanifest::stampOf(file->m_source);
    }
    return file;
}

std::unique_ptr<OutputFile> openOutput(const QString &target, const QString &root, QString *reason)
{
    const QString folder = QDir::cleanPath(parentOf(target));
    QString top = root.isEmpty() ? QString() : QDir::cleanPath(root);
    QString below;
    if (top.isEmpty() || !folderBelow(folder, top, &below)) {
        top = parentOf(folder);
        folderBelow(folder, top, &below);
    }
    Descriptor current(openRoot(top, reason));
    if (current.get() < 0)
        return nullptr;
    QString reached = top == QLatin1String(".") ? QString() : top;
    for (const QString &component : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!reached.isEmpty() && !reached.endsWith(QLatin1Char('/')))
            reached += QLatin1Char('/');
        reached += component;
        const int next =
            openChildFolder(current.get(), QFile::encodeName(component), reached, reason);
        if (next < 0)
            return nullptr;
        current.reset(next);
    }
    removeStaleTemporaries(current.get(), folder);

    std::unique_ptr<OutputFile> file(new OutputFile);
    file->m_target = target;
    file->m_name = QFile::encodeName(FileIO::lastComponent(target));
    struct stat st;
    mode_t keepMode = 0;
    bool hasMode = false;
    if (::fstatat(current.get(), file->m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            fail(reason, linkedFile(target));
            return nullptr;
        }
        if (S_ISDIR(st.st_mode)) {
            fail(reason, cannotWrite(target, QStringLiteral("a folder has that name")));
            return nullptr;
        }
        // The new text keeps the permissions of the one it replaces.
        keepMode = st.st_mode & 07777;
        hasMode = S_ISREG(st.st_mode);
    }
    int fd = ::openat(current.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        file->m_anonymous = true;
    } else {
        // File systems without unnamed files (FUSE, NFS) get a named, hidden one.
        for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
            file->m_tempName = temporaryName(file->m_name);
            fd = ::openat(current.get(), file->m_tempName.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            file->m_tempName.clear();
            fail(reason, cannotWrite(target, cause(errno)));
            return nullptr;
        }
    }
    if (hasMode)
        ::fchmod(fd, keepMode);
    file->m_fd = fd;
    file->m_folder = current.release();
    return file;
}

bool writeOutput(OutputFile &file, const char *data, qint64 size, QString *reason)
{
    return size <= 0 || file.write(data, size, reason);
}

bool commitOutput(OutputFile &file, QString *reason)
{
    return writeOutput(file, "\n", 1, reason) && file.commit(reason);
}

bool saveText(const QString &target, const QString &text, QString *reason)
{
    const std::unique_ptr<OutputFile> file = openOutput(target, reason);
    if (!file)
        return false;
    constexpr int slice = 1 << 20;
    for (int pos = 0; pos < text.size();) {
        int len = std::min(slice, text.size() - pos);
        // Never split a surrogate pair between two slices.
        if (pos + len < text.size() && text.at(pos + len - 1).isHighSurrogate())
            --len;
        const QByteArray bytes = text.midRef(pos, len).toUtf8();
        if (!writeOutput(*file, bytes.constData(), bytes.size(), reason))
            return false; // the temporary goes; the earlier file stays
        pos += len;
    }
    return commitOutput(*file, reason);
}
