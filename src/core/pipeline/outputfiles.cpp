#include "outputfiles.h"

#include "fileio.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

namespace {

bool fail(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return false;
}

// Qt gives no error text when only part of a write went through (a full disk, a file
// size limit).
QString writeError(const QIODevice &out)
{
    const QString why = out.errorString();
    return why.isEmpty() || why == QLatin1String("Unknown error")
               ? QStringLiteral("only part of the text could be written")
               : why;
}

QString cannotWrite(const QString &target, const QString &why)
{
    return QStringLiteral("cannot write ") + QDir::toNativeSeparators(target) +
           QStringLiteral(": ") + why;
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

} // namespace

QString txtFolderBeside(const QString &inputPath)
{
    return QFileInfo(inputPath).path() + QStringLiteral("/txt");
}

QVector<ConversionJob>
planOutputs(const QStringList &inputs,
            const std::function<QString(int index, const QString &input)> &folderFor)
{
    QVector<ConversionJob> jobs;
    jobs.reserve(inputs.size());
    QHash<QString, int> taken;
    taken.reserve(inputs.size());
    for (int i = 0; i < inputs.size(); ++i) {
        const QString &input = inputs.at(i);
        const QString folder = folderFor ? folderFor(i, input) : txtFolderBeside(input);
        const QString base = folder + QLatin1Char('/');
        QString output = base + FileIO::stem(input) + QStringLiteral(".txt");
        if (taken.contains(nameKey(output))) {
            const QString name = FileIO::lastComponent(input);
            output = base + name + QStringLiteral(".txt");
            for (int n = 2; taken.contains(nameKey(output)); ++n)
                output = base + name + QStringLiteral(" (%1).txt").arg(n);
        }
        taken.insert(nameKey(output), i);
        jobs.append({input, output});
    }
    return jobs;
}

std::unique_ptr<QSaveFile> openOutput(const QString &target, QString *reason)
{
    const QString folder = QFileInfo(target).path();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        fail(reason,
             QStringLiteral("cannot create the folder ") + QDir::toNativeSeparators(folder));
        return nullptr;
    }
    auto file = std::make_unique<QSaveFile>(target);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Text)) {
        fail(reason, cannotWrite(target, file->errorString()));
        return nullptr;
    }
    return file;
}

bool writeOutput(QSaveFile &file, const char *data, qint64 size, QString *reason)
{
    if (size > 0 && file.write(data, size) != size)
        return fail(reason, writeError(file));
    return true;
}

bool commitOutput(QSaveFile &file, QString *reason)
{
    if (!writeOutput(file, "\n", 1, reason))
        return false;
    if (!file.commit())
        return fail(reason, cannotWrite(file.fileName(), file.errorString()));
    return true;
}

bool saveText(const QString &target, const QString &text, QString *reason)
{
    const std::unique_ptr<QSaveFile> file = openOutput(target, reason);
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
            return false; // QSaveFile discards the partial file; the earlier one stays
        pos += len;
    }
    return commitOutput(*file, reason);
}
