// Fuzz target: the RTF reader on arbitrary bytes, as text and as Markdown.
#include "rtftotext.h"

#include <QTextCodec>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString reason;
    const std::optional<QByteArray> text =
        convert_rtf_bytes_to_utf8(reinterpret_cast<const char *>(data), qint64(size), &reason);
    // Every failure must say why: the worker shows the reason to the user.
    if (!text && reason.isEmpty())
        std::abort();
    // The text is valid UTF-8 without NULs whatever the input (a byte-order mark is kept
    // as a character here, not dropped as a header).
    if (text) {
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QString decoded =
            QTextCodec::codecForMib(106)->toUnicode(text->constData(), text->size(), &state);
        if (text->contains('\0') || state.invalidChars > 0 || decoded.toUtf8() != *text)
            std::abort();
    }
    // Markdown reads the same bytes with more state (tables, notes, links): it fails where
    // the text fails and never loses the reason.
    reason.clear();
    const std::optional<QByteArray> markdown =
        convert_rtf_bytes_to_markdown(reinterpret_cast<const char *>(data), qint64(size), &reason);
    if (!markdown && reason.isEmpty())
        std::abort();
    return 0;
}
