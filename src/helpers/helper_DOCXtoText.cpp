/*
 * Neither entry point reads its input: both return no value and fill *reason when the caller
 * supplied one.
 */
#include "helper_DOCXtoText.h"

std::optional<QString> convert_docx_device_to_txt(QIODevice *, QString *reason)
{
    if (reason)
        *reason = QStringLiteral("DOCX reading is not built yet");
    return std::nullopt;
}

std::optional<QString> convert_docx_to_txt(const QString &, QString *reason)
{
    return convert_docx_device_to_txt(nullptr, reason);
}
