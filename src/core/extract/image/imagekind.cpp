/*
 * Offers scanned images as a DocumentKind: matches judges a file by its first bytes, and read runs
 * recognition over it with the request's OCR mode and languages. The sink gets the text only after
 * the whole file has been converted, so a TIFF that fails on its third page passes nothing on.
 */
#include "imagekind.h"

#include "imagetotext.h"

namespace {

bool matches(DocumentProbe &probe)
{
    return looks_like_image(probe.head());
}

std::optional<ReadSummary> read(const ReadRequest &request, const TextSink &sink, QString *reason)
{
    ImageReadOptions options;
    options.ocr = request.ocr;
    options.languages = request.ocrLanguages;
    // Set by convert_image_to_utf8 to its count of pages, one for a file that is not a TIFF.
    int recognised = 0;
    const std::optional<QByteArray> text =
        convert_image_to_utf8(request.path, options, reason, &recognised);
    if (!text)
        return std::nullopt;
    documentkinds::passOn(*text, sink);
    // Not a paginated kind to the pipeline (it is never read in page ranges): the count of
    // pages goes into the note.
    ReadSummary summary;
    summary.notes << (recognised == 1 ? QStringLiteral("1 page recognised")
                                      : QStringLiteral("%1 pages recognised").arg(recognised));
    return summary;
}

} // namespace

const DocumentKind &imageKind()
{
    // Built at the first call; later calls return the same object.
    static const DocumentKind kind = {
        QStringLiteral("Image"),
        {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
         QStringLiteral(".tif"), QStringLiteral(".tiff"), QStringLiteral(".bmp"),
         QStringLiteral(".webp")},
        QStringLiteral("Scanned Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.webp *.PNG *.JPG "
                       "*.JPEG *.TIF *.TIFF *.BMP *.WEBP)"),
        matches,
        read,
        nullptr,
    };
    return kind;
}
