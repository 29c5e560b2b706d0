// Readers that want a document's bytes whole (HTML, RTF): the file mapped where it can be,
// read otherwise, and refused above a bound, so that no reader reads without end.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

namespace wholefile {

using Convert =
    std::function<std::optional<QByteArray>(const char *data, qint64 size, QString *reason)>;

// convert on the bytes of the file at path; tooLarge is the reason for a file over maxBytes.
std::optional<QByteArray> read(const QString &path, qint64 maxBytes, const QString &tooLarge,
                               const Convert &convert, QString *reason);
// The same for a device, opened here when it is not open; over maxBytes, convert is given
// maxBytes + 1 bytes and refuses them itself.
std::optional<QByteArray> read(QIODevice *device, qint64 maxBytes, const Convert &convert,
                               QString *reason);

} // namespace wholefile
