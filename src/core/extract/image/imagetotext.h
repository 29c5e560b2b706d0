// Scanned pictures saved as image files (PNG, JPEG, TIFF with all its pages, BMP, WebP):
// read by Leptonica and recognised page by page as a scanned PDF page is.
#pragma once

#include "ocr.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct ImageReadOptions
{
    // Off: the file fails, since an image holds no text but what recognition finds.
    OcrMode ocr = OcrMode::Auto;
    QString languages = QStringLiteral("eng");
};

// Whether the first bytes are those of an image this reader takes: PNG, JPEG, TIFF
// (II*\0 or MM\0*), BMP (BM, then a header of a known size at byte 14) or WebP
// (RIFF....WEBP). Give at least 18 bytes.
bool looks_like_image(const QByteArray &head);

// The recognised text of every page in order, as UTF-8: lines as the recogniser reads
// them, pages separated by a form feed, no line feed after the last. *pagesRecognised
// counts the pages read. No value, with the reason in *reason, when OCR is off, the file
// is not an image of a kind read here, is damaged, or is too large: a page over 100
// megapixels, or one whose decoded pixels would pass 150 MB (a colour page over 37
// megapixels), is refused from its header, before any pixel is decoded.
std::optional<QByteArray> convert_image_to_utf8(const QString &path,
                                                const ImageReadOptions &options,
                                                QString *reason = nullptr,
                                                int *pagesRecognised = nullptr);
