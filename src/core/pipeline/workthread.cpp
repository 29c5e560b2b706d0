#include "workthread.h"

#include "docxtotext.h"
#include "fileio.h"
#include "pdftotext.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <exception>
#include <new>

namespace {

std::optional<QString> extractText(const QString &path, QString *reason)
{
    const QString ext = FileIO::extension(path).toLower();
    // Opening a FIFO or a device would block the run, and a folder is no document.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *reason = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    // No exception may leave the worker's thread: a document that makes a library
    // throw is a failed file like any other.
    try {
        if (ext == QLatin1String(".pdf"))
            return convert_pdf_to_txt(path, reason);
        if (ext == QLatin1String(".docx"))
            return convert_docx_to_txt(path, reason);
        *reason = QStringLiteral("not a PDF or DOCX file");
    } catch (const std::bad_alloc &) {
        *reason = QStringLiteral("out of memory");
    } catch (const std::exception &e) {
        *reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        *reason = QStringLiteral("unexpected error");
    }
    return std::nullopt;
}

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

// Writes the text as UTF-8 in slices, so a large document never needs a second,
// encoded copy of its whole text in memory.
bool writeUtf8(QIODevice &out, const QString &text, QString *reason)
{
    constexpr int slice = 1 << 20;
    int pos = 0;
    while (pos < text.size()) {
        int len = std::min(slice, text.size() - pos);
        // Never split a surrogate pair between two slices.
        if (pos + len < text.size() && text.at(pos + len - 1).isHighSurrogate())
            --len;
        const QByteArray bytes = text.midRef(pos, len).toUtf8();
        if (out.write(bytes) != bytes.size())
            return fail(reason, writeError(out));
        pos += len;
    }
    if (out.write("\n", 1) != 1)
        return fail(reason, writeError(out));
    return true;
}

} // namespace

WorkThread::WorkThread(const QStringList &paths, QObject *parent) : QThread(parent), files(paths) {}

WorkThread::~WorkThread()
{
    wait();
}

void WorkThread::mystop()
{
    stillRunning.store(0);
}

QStringList WorkThread::resultRow(const QString &inputPath, const QString &outputPath, bool created)
{
    if (!created)
        return {FileIO::lastComponent(inputPath), QStringLiteral("-"), QStringLiteral("Failed")};
    return {FileIO::lastComponent(inputPath), FileIO::lastComponent(outputPath),
            QStringLiteral("Created")};
}

QString WorkThread::save_text_to_file(const QString &sourcePath, const QString &text,
                                      QString *reason)
{
    const QString folder = QFileInfo(sourcePath).path();
    const QString txtFolder = folder + QStringLiteral("/txt");
    if (!QFileInfo::exists(txtFolder) && !QDir(folder).mkdir(QStringLiteral("txt"))) {
        fail(reason,
             QStringLiteral("cannot create the folder ") + QDir::toNativeSeparators(txtFolder));
        return QString();
    }
    const QString target =
        txtFolder + QLatin1Char('/') + FileIO::stem(sourcePath) + QStringLiteral(".txt");
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        fail(reason, QStringLiteral("cannot write ") + QDir::toNativeSeparators(target) +
                         QStringLiteral(": ") + file.errorString());
        return QString();
    }
    if (!writeUtf8(file, text, reason))
        return QString(); // QSaveFile discards the partial file; the earlier one stays
    if (!file.commit()) {
        fail(reason, QStringLiteral("cannot write ") + QDir::toNativeSeparators(target) +
                         QStringLiteral(": ") + file.errorString());
        return QString();
    }
    return target;
}

void WorkThread::run()
{
    stillRunning.store(1);
    for (const QString &path : files) {
        // An interruption request (the window quitting) is never lost, even one that came
        // before this loop began; a plain stop request then is overwritten above.
        if (stillRunning.load() == 0 || isInterruptionRequested())
            break;
        QString reason;
        QString output;
        if (const std::optional<QString> text = extractText(path, &reason))
            output = save_text_to_file(path, *text, &reason);
        if (output.isEmpty())
            emit failed(path, reason);
        emit processed(path);
        emit results(resultRow(path, output, !output.isEmpty()));
    }
}
