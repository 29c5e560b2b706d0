// Fuzz target: the compound file directory reader that tells legacy Word, Excel and
// PowerPoint files apart. Any bytes must give a kind, within its bounds, without a
// memory error.
#include "legacy/ole2.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    (void)looks_like_ole2(bytes);
    (void)legacy_office_kind_of(&buffer);
    return 0;
}
