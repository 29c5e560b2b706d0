// Fuzz target: the PDF extractor on arbitrary bytes held in memory.
#include "pdftotext.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QString reason;
    const std::optional<QString> text = convert_pdf_data_to_txt(bytes, &reason);
    // Every failure must say why: the worker shows the reason to the user.
    if (!text && reason.isEmpty())
        std::abort();
    return 0;
}
