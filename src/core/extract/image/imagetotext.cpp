// Image files through Leptonica into the OCR engine. Sizes are checked from each page's
// header before its pixels are decoded, so a file that declares a huge picture costs
// nothing; colour pages are brought to 8-bit grey at once, and very large ones halved, so
// that one reader process stays within a few hundred megabytes.
#include "imagetotext.h"

#include <QFile>
#include <QtEndian>

#include <leptonica/allheaders.h>

#include <memory>

namespace {

// An A4 page scanned at 1,100 dpi; above it a page is refused.
constexpr qint64 maxPixels = 100'000'000;
// The decoded picture before it is made grey: a colour page takes four bytes a pixel,
// and three more while the decoder holds its rows, so that colour stops at 37
// megapixels (an A4 page at 600 dpi is 35) to keep a reader under 300 MB.
constexpr qint64 maxDecodedBytes = 150'000'000;
// Above an A4 page at 500 dpi, a grey page is halved before recognition: the recogniser
// keeps several copies of the page, and it reads best near 300 dpi anyway.
constexpr qint64 halveAbovePixels = 24'000'000;
// Resolutions outside this range are taken as missing or wrong.
constexpr int minDpi = 70;
constexpr int maxDpi = 2400;
constexpr int defaultDpi = 300;

struct PixDeleter
{
    void operator()(PIX *pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

template <typename T> std::optional<T> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

// Leptonica reports every problem on standard error; the reason says what matters.
void quietLeptonica()
{
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)quiet;
}

// Why a page of the given header cannot be read here; empty when it can.
QString sizeProblem(int width, int height, int bitsPerSample, int samplesPerPixel)
{
    if (width <= 0 || height <= 0)
        return QStringLiteral("the image has no pixels");
    const qint64 pixels = qint64(width) * height;
    if (pixels > maxPixels)
        return QStringLiteral("the image is %1 by %2 pixels, more than the %3 megapixels read")
            .arg(width)
            .arg(height)
            .arg(maxPixels / 1'000'000);
    // Leptonica decodes colour to 32 bits a pixel, deeper grey to 16, the rest to 8 or fewer.
    const int bits = samplesPerPixel >= 3 ? 32 : bitsPerSample * samplesPerPixel > 8 ? 16 : 8;
    if (pixels * bits / 8 > maxDecodedBytes)
        return QStringLiteral("the image is %1 by %2 colour pixels, more than the %3 "
                              "megapixels read in colour")
            .arg(width)
            .arg(height)
            .arg(maxDecodedBytes / 4 / 1'000'000);
    return QString();
}

int usableDpi(const PIX *pix)
{
    const int dpi = pixGetXRes(pix);
    return dpi >= minDpi && dpi <= maxDpi ? dpi : defaultDpi;
}

// The page's text as the recogniser gives it (lines, each ending with a line feed).
std::optional<QString> recognise(PixPtr page, const QString &languages, QString *reason)
{
    int dpi = usableDpi(page.get());
    // A transparent background would turn black: lay the page on white first.
    if (pixGetDepth(page.get()) == 32 && pixGetSpp(page.get()) == 4) {
        PixPtr flat(pixAlphaBlendUniform(page.get(), 0xffffff00));
        if (!flat)
            return failWith<QString>(reason, QStringLiteral("the image cannot be made grey"));
        page = std::move(flat);
    }
    PixPtr grey(pixConvertTo8(page.get(), 0));
    page.reset();
    if (!grey)
        return failWith<QString>(reason, QStringLiteral("the image cannot be made grey"));
    if (qint64(pixGetWidth(grey.get())) * pixGetHeight(grey.get()) > halveAbovePixels) {
        PixPtr half(pixScaleAreaMap2(grey.get()));
        if (!half)
            return failWith<QString>(reason, QStringLiteral("the image cannot be scaled"));
        grey = std::move(half);
        dpi = std::max(minDpi, dpi / 2);
    }
    // Leptonica keeps pixels in 32-bit words, most significant byte first; the recogniser
    // reads plain rows of bytes.
    pixEndianByteSwap(grey.get());
    return recognise_grey_image(reinterpret_cast<const unsigned char *>(pixGetData(grey.get())),
                                pixGetWidth(grey.get()), pixGetHeight(grey.get()),
                                pixGetWpl(grey.get()) * 4, dpi, languages, reason);
}

const QString damaged = QStringLiteral("the image is damaged or cut short");

// Whether the JPEG's end marker is near its end. Inside the compressed data a 0xff byte
// is always followed by 0 or a restart marker, so the marker cannot appear by chance.
bool endsWithJpegEnd(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(std::max<qint64>(0, file.size() - 4096)))
        return false;
    return file.read(4096).contains("\xff\xd9");
}

// The sizes a BMP's second header may have, one for each of its versions.
bool isBmpInfoSize(quint32 size)
{
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 ||
           size == 108 || size == 124;
}

} // namespace

bool looks_like_image(const QByteArray &head)
{
    return head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xff\xd8\xff") ||
           head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||
           (head.startsWith("BM") && head.size() >= 18 &&
            isBmpInfoSize(qFromLittleEndian<quint32>(head.constData() + 14))) ||
           (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP");
}

std::optional<QByteArray> convert_image_to_utf8(const QString &path,
                                                const ImageReadOptions &options, QString *reason,
                                                int *pagesRecognised)
{
    if (pagesRecognised)
        *pagesRecognised = 0;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return failWith<QByteArray>(reason, file.errorString());
        if (!looks_like_image(file.read(32)))
            return failWith<QByteArray>(reason,
                                        QStringLiteral("not a PNG, JPEG, TIFF, BMP or WebP image"));
    }
    if (options.ocr == OcrMode::Off)
        return failWith<QByteArray>(reason, QStringLiteral("is an image: turn OCR on to read it"));
    // A missing model fails the file before any picture is decoded.
    if (!prepare_ocr(options.languages, reason))
        return std::nullopt;
    quietLeptonica();

    const QByteArray name = QFile::encodeName(path);
    int format = IFF_UNKNOWN;
    if (findFileFormat(name.constData(), &format) != 0)
        return failWith<QByteArray>(reason, damaged);

    // Each page is decoded, made grey and recognised before the next is decoded.
    QByteArray text;
    int pages = 0;
    auto addPage = [&](PixPtr page) -> bool {
        const std::optional<QString> read = recognise(std::move(page), options.languages, reason);
        if (!read)
            return false;
        if (pages > 0) {
            // The earlier page's last line feed makes way for the page break.
            if (text.endsWith('\n'))
                text.chop(1);
            text += '\f';
        }
        text += read->toUtf8();
        ++pages;
        return true;
    };

    if (L_FORMAT_IS_TIFF(format)) {
        int count = 0;
        FILE *stream = fopenReadStream(name.constData());
        const bool counted = stream && tiffGetCount(stream, &count) == 0;
        if (stream)
            fclose(stream);
        if (!counted || count < 1)
            return failWith<QByteArray>(reason, damaged);
        for (int n = 0; n < count; ++n) {
            int w = 0, h = 0, bps = 0, spp = 0, res = 0, cmap = 0, pageFormat = 0;
            if (readHeaderTiff(name.constData(), n, &w, &h, &bps, &spp, &res, &cmap, &pageFormat) !=
                0)
                return failWith<QByteArray>(reason, damaged);
            const QString problem = sizeProblem(w, h, bps, spp);
            if (!problem.isEmpty())
                return failWith<QByteArray>(reason,
                                            QStringLiteral("page %1: %2").arg(n + 1).arg(problem));
            PixPtr page(pixReadTiff(name.constData(), n));
            if (!page)
                return failWith<QByteArray>(reason, damaged);
            if (!addPage(std::move(page)))
                return std::nullopt;
        }
    } else if (format == IFF_PNG || format == IFF_JFIF_JPEG || format == IFF_BMP ||
               format == IFF_WEBP) {
        int w = 0, h = 0, bps = 0, spp = 0, cmap = 0, headerFormat = 0;
        if (pixReadHeader(name.constData(), &headerFormat, &w, &h, &bps, &spp, &cmap) != 0)
            return failWith<QByteArray>(reason, damaged);
        PixPtr page;
        if (format == IFF_JFIF_JPEG) {
            // Only the brightness is decoded: a quarter of the memory of colour.
            const QString problem = sizeProblem(w, h, 8, 1);
            if (!problem.isEmpty())
                return failWith<QByteArray>(reason, problem);
            int warnings = 0;
            page.reset(pixReadJpeg(name.constData(), 0, 1, &warnings, L_JPEG_READ_LUMINANCE));
            // A file cut short decodes with a warning, the rest of the page grey filler;
            // scanners also write harmless stray bytes that warn, in files that end well.
            if (page && warnings > 0 && !endsWithJpegEnd(path))
                page.reset();
        } else {
            const QString problem = sizeProblem(w, h, bps, spp);
            if (!problem.isEmpty())
                return failWith<QByteArray>(reason, problem);
            page.reset(pixRead(name.constData()));
        }
        if (!page)
            return failWith<QByteArray>(reason, damaged);
        if (!addPage(std::move(page)))
            return std::nullopt;
    } else {
        return failWith<QByteArray>(reason,
                                    QStringLiteral("not a PNG, JPEG, TIFF, BMP or WebP image"));
    }

    if (text.endsWith('\n'))
        text.chop(1);
    if (pagesRecognised)
        *pagesRecognised = pages;
    return text;
}
