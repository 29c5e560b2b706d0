// Fuzz target: the DOCX reader on arbitrary bytes, read from memory through the same
// QIODevice entry point the worker's file path uses, as text and as Markdown.
#include "docxmarkdown.h"
#include "docxtotext.h"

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
    const std::optional<QString> text = convert_docx_device_to_txt(&buffer, &reason);
    // Every failure must say why: the worker shows the reason to the user.
    if (!text && reason.isEmpty())
        std::abort();
    QString markdownReason;
    if (!convert_docx_device_to_markdown(&buffer, &markdownReason) && markdownReason.isEmpty())
        std::abort();
    return 0;
}
