/*
 * Hands a document's bytes to a conversion callback as one block and returns what the callback
 * returns. The path overload checks the size, tries to map the file, and otherwise passes the
 * opened file to the device overload. The mapping or buffer lives only until the call ends, so a
 * result must not point into it.
 */
#include "wholefile.h"

#include <QFile>

namespace wholefile {

namespace {

std::optional<QByteArray> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> read(QIODevice *device, qint64 maxBytes, const Convert &convert,
                               QString *reason)
{
    if (!device)
        return failWith(reason, QStringLiteral("no document to read"));
    // A device that was already open is read from its current position and left open.
    const bool openedHere = !device->isOpen();
    if (openedHere && !device->open(QIODevice::ReadOnly))
        return failWith(reason, device->errorString());
    // The extra byte lets convert tell an input over the bound from one that just fits.
    const QByteArray bytes = device->read(maxBytes + 1);
    if (openedHere)
        device->close();
    return convert(bytes.constData(), bytes.size(), reason);
}

std::optional<QByteArray> read(const QString &path, qint64 maxBytes, const QString &tooLarge,
                               const Convert &convert, QString *reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    if (file.size() > maxBytes)
        return failWith(reason, tooLarge);
    // An empty file is not mapped; it goes to the device overload, which gives convert zero bytes.
    if (file.size() > 0)
        if (const uchar *mapped = file.map(0, file.size()))
            return convert(reinterpret_cast<const char *>(mapped), file.size(), reason);
    return read(&file, maxBytes, convert, reason);
}

} // namespace wholefile
