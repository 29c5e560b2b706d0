// File names as the file system gives them: bytes, usually UTF-8 but not always (a name
// made under a Latin-1 locale, or copied from an old archive). Qt 5 decodes names with the
// locale's codec and loses bytes it cannot decode, so every program of the system uses one
// that cannot lose any: UTF-8, with each byte of an invalid sequence kept as the lone
// surrogate U+DC80 + byte and written back as that byte. QFile, QDir and the arguments
// then carry any name exactly. Such a name shows a replacement character where it is
// displayed (displayName).
#pragma once

#include <QString>

namespace filenames {

// Makes the codec the locale's. Qt programs get it when their QCoreApplication is built;
// a program without one (the document reader) calls this first.
void installCodec();

// Whether the name holds a byte that is not part of valid UTF-8.
bool hasRawBytes(const QString &name);

// The name for display: each byte that is not valid UTF-8 shown as U+FFFD.
QString displayName(const QString &name);

// The byte a lone surrogate U+DC80..U+DCFF stands for, or -1.
inline int rawByte(const QString &name, int i)
{
    const ushort u = name.at(i).unicode();
    if (u < 0xDC80 || u > 0xDCFF)
        return -1;
    if (i > 0 && name.at(i - 1).isHighSurrogate())
        return -1;
    return u - 0xDC00;
}

} // namespace filenames
