/*
 * Neither entry point reads its input: both return no value and fill *reason when the caller
 * supplied one.
 */
#include "helper_PDFtoText.h"

std::optional<QString> convert_pdf_data_to_txt(const QByteArray &, QString *reason)
{
    if (reason)
        *reason = QStringLiteral("PDF reading is not built yet");
    return std::nullopt;
}

std::optional<QString> convert_pdf_to_txt(const QString &, QString *reason)
{
    return convert_pdf_data_to_txt(QByteArray(), reason);
}
