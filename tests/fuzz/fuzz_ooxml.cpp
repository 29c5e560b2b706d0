// Fuzz target: the PPTX and XLSX readers on arbitrary bytes, each input read by both, as
// text and as Markdown, from memory through the same QIODevice entry point the file path
// uses.
#include "ooxml/pptxtotext.h"
#include "ooxml/xlsxtotext.h"

#include <QBuffer>
#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Qt's warnings on damaged archives would flood the log and slow the run; fatal messages
// still abort.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

template <typename Reader> void readWith(QByteArray &bytes, Reader reader)
{
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        std::abort();
    QString reason;
    const std::optional<QByteArray> text = reader(&buffer, &reason);
    // Every failure must say why: the worker shows the reason to the user.
    if (!text && reason.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    readWith(bytes, convert_pptx_device_to_utf8);
    readWith(bytes, convert_xlsx_device_to_utf8);
    readWith(bytes, [](QIODevice *device, QString *reason) {
        return convert_pptx_device_to_markdown(device, reason);
    });
    readWith(bytes, [](QIODevice *device, QString *reason) {
        return convert_xlsx_device_to_markdown(device, reason);
    });
    return 0;
}
