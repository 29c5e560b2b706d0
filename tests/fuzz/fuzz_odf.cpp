// Fuzz target: the OpenDocument reader on arbitrary bytes, packages and flat files alike,
// as text and as Markdown, read from memory through the same QIODevice entry point the worker's
// file path uses.
#include "odf/odftotext.h"

#include <QBuffer>
#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Qt's warnings on damaged archives (seeks past the end of the buffer) would flood the
// log and slow the run; fatal messages still abort.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        std::abort();
    QString reason;
    const std::optional<QByteArray> text = convert_odf_device_to_utf8(&buffer, &reason);
    // Every failure must say why: the worker shows the reason to the user.
    if (!text && reason.isEmpty())
        std::abort();
    // The Markdown walk, read again from the start, must fail alike when it fails.
    buffer.seek(0);
    QString markdownReason;
    if (!convert_odf_device_to_markdown(&buffer, &markdownReason) && markdownReason.isEmpty())
        std::abort();
    return 0;
}
