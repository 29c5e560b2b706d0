// Image files as scanned pages: the words of each format, every page of a TIFF in order,
// and the files refused with a reason (OCR off, damaged, not an image, a declared size
// too large to decode). The pictures are drawn here with QPainter; TIFF and WebP are
// written by Leptonica, since Qt reads and writes neither without extra plugins.
#include "imagetotext.h"
#include "testdocs.h"

#include <QtTest>

#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <leptonica/allheaders.h>
#include <zlib.h>

#include <memory>

namespace {

// The two lists share no word, so pages that are swapped or repeated cannot pass the comparison.
const QStringList firstLines = {"Harbour survey of March", "Invoice number 4821"};
const QStringList secondLines = {"Second sheet follows here", "Payment within thirty days"};

// A white page with the lines in large black type, as a scanner at 200 dpi would give it.
QImage drawPage(const QStringList &lines)
{
    // Ninety pixels a line plus a margin: two lines give a page of 1400 by 300.
    QImage image(1400, 120 + 90 * lines.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    // Qt counts dots per metre: 7874 × 0.0254 m is 200 dots per inch.
    image.setDotsPerMeterX(7874);
    image.setDotsPerMeterY(7874);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Set in pixels, not points, so the height of the letters does not depend on the resolution
    // set above.
    font.setPixelSize(48);
    painter.setFont(font);
    // drawText takes the baseline, so the first line stands on 100 and the second on 190, inside
    // the 300 pixels of a two-line page.
    int y = 100;
    for (const QString &line : lines) {
        painter.drawText(60, y, line);
        y += 90;
    }
    return image;
}

struct PixDeleter
{
    // pixDestroy wants the address of a pointer, which it sets to null; the parameter, a copy,
    // provides one.
    void operator()(PIX *pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// The picture as an 8-bit Leptonica image at 200 dpi.
PixPtr toPix(const QImage &image)
{
    // One byte per pixel, as in the 8-bit PIX below, so a row can be copied as it is.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    PixPtr pix(pixCreate(grey.width(), grey.height(), 8));
    // Rows are copied one at a time because the two images may pad them differently. pixGetData
    // points to 32-bit words and pixGetWpl counts words, so rows of a 1400-pixel page start 350
    // words apart.
    for (int y = 0; y < grey.height(); ++y)
        memcpy(pixGetData(pix.get()) + y * pixGetWpl(pix.get()), grey.constScanLine(y),
               size_t(grey.width()));
    // Leptonica keeps pixels in 32-bit words, most significant byte first.
    pixEndianByteSwap(pix.get());
    pixSetResolution(pix.get(), 200, 200);
    return pix;
}

// Each picture passes to the PIXA: release() gives up the pointer and L_INSERT takes it without a
// copy, so pixaDestroy frees it exactly once. Leptonica returns 0 for success, hence the
// comparison.
bool writeMultipageTiff(const QString &path, const QList<QImage> &pages)
{
    PIXA *pixa = pixaCreate(pages.size());
    for (const QImage &page : pages)
        pixaAddPix(pixa, toPix(page).release(), L_INSERT);
    const bool written = pixaWriteMultipageTiff(QFile::encodeName(path).constData(), pixa) == 0;
    pixaDestroy(&pixa);
    return written;
}

// The temporary PixPtr lives until the whole expression is done, so the picture is still there
// while pixWrite runs.
bool writeWithLeptonica(const QString &path, const QImage &image, int format)
{
    return pixWrite(QFile::encodeName(path).constData(), toPix(image).get(), format) == 0;
}

// Recognised text may differ from the drawn lines in case, punctuation and line breaks without
// being wrong, so only lower-case runs of letters and digits are compared, in order: "Invoice
// number 4821" gives invoice, number, 4821.
QStringList wordsOf(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

// A PNG whose header declares width by height, with a valid checksum, and no pixels.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    // The chunk type comes first in this buffer because a PNG checksum covers type and data, but
    // not the length before them.
    QByteArray ihdr("IHDR");
    // PNG numbers are big-endian: 8000 is written as 00 00 1F 40.
    for (quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr += char((v >> shift) & 0xff);
    // Bit depth 8 and colour type 2, then compression, filter and interlace, all 0. The explicit
    // length is needed since a zero byte would otherwise end the string.
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(ihdr.constData()), ihdr.size());
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The length 0x0d is 13: four bytes of width, four of height and these five, without the type.
    png += QByteArray("\0\0\0\x0d", 4) + ihdr;
    for (int shift = 24; shift >= 0; shift -= 8)
        png += char((crc >> shift) & 0xff);
    // The end chunk follows the header directly. A reader that got past the declared size would
    // find no pixel data at all.
    return png + QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12);
}

// A little-endian TIFF whose one page declares width by height one-bit pixels.
QByteArray tiffDeclaring(quint32 width, quint32 height)
{
    // Byte order, the number 42 ('*') and the offset of the first directory: 8, directly behind
    // this header.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    auto put16 = [&](quint16 v) { tiff += char(v & 0xff), tiff += char(v >> 8); };
    auto put32 = [&](quint32 v) { put16(quint16(v & 0xffff)), put16(quint16(v >> 16)); };
    // Tag, field type (3 is 16-bit, 4 is 32-bit) and value, in ascending order of tag as TIFF
    // asks. The single strip claims one byte at offset 8, so the file stays tiny whatever size it
    // declares.
    const QList<QList<quint32>> entries = {
        {256, 4, width}, {257, 4, height}, {258, 3, 1},      {259, 3, 1},
        {262, 3, 0},     {273, 4, 8},      {278, 4, height}, {279, 4, 1},
    };
    put16(quint16(entries.size()));
    for (const QList<quint32> &e : entries) {
        // Twelve bytes an entry: tag, type, a count of 1, value. A 16-bit value may be written as
        // 32 bits because in little-endian order its two bytes come first.
        put16(quint16(e.at(0)));
        put16(quint16(e.at(1)));
        put32(1);
        put32(e.at(2));
    }
    // Offset 0 for the next directory: there is no second page.
    put32(0);
    return tiff;
}

} // namespace

class TestImage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sniffing_data();
    void sniffing();
    void formatsGiveTheirWords_data();
    void formatsGiveTheirWords();
    void everyTiffPageInOrder();
    void reasons_data();
    void reasons();

private:
    // Shared by the slots and removed with the object. Each format gets its own file name, while
    // the refused files overwrite one another.
    QTemporaryDir m_dir;
};

void TestImage::initTestCase()
{
    // A skip in initTestCase skips every slot of the class, including the sniffing that needs no
    // OCR.
    if (!installed_ocr_languages().contains(QStringLiteral("eng")))
        QSKIP("the English OCR model (tesseract-ocr-eng) is not installed");
    QVERIFY(m_dir.isValid());
}

void TestImage::sniffing_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("image");
    // Lengths are given wherever the bytes hold a zero, which would otherwise cut the sample
    // short.
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << true;
    QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF", 10) << true;
    QTest::newRow("tiff, little-endian") << QByteArray("II*\0\x08\0\0\0", 8) << true;
    QTest::newRow("tiff, big-endian") << QByteArray("MM\0*\0\0\0\x08", 8) << true;
    QTest::newRow("bmp") << QByteArray("BM6\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18) << true;
    // The letters BM alone are not enough, since ordinary text can begin with them; the rest of
    // the header has to fit too.
    QTest::newRow("text that starts with BM") << QByteArray("BMW service report, March") << false;
    QTest::newRow("webp") << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) << true;
    // RIFF is a container for several formats: the four letters after the size tell WebP from
    // sound.
    QTest::newRow("wave, another RIFF") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << false;
    QTest::newRow("pdf") << QByteArray("%PDF-1.7") << false;
    QTest::newRow("png cut in its signature") << QByteArray("\x89PNG") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestImage::sniffing()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, image);
    QCOMPARE(looks_like_image(head), image);
}

void TestImage::formatsGiveTheirWords_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "page.png";
    QTest::newRow("jpeg") << "page.jpg";
    QTest::newRow("bmp") << "page.bmp";
    QTest::newRow("tiff") << "page.tif";
    QTest::newRow("webp") << "page.webp";
}

void TestImage::formatsGiveTheirWords()
{
    QFETCH(QString, name);
    const QString path = m_dir.filePath(name);
    const QImage page = drawPage(firstLines);
    // Qt's own save() picks the format from the extension, which serves PNG, JPEG and BMP; the
    // other two go through Leptonica.
    if (name.endsWith(".tif"))
        QVERIFY(writeWithLeptonica(path, page, IFF_TIFF_ZIP));
    else if (name.endsWith(".webp"))
        QVERIFY(writeWithLeptonica(path, page, IFF_WEBP));
    else
        QVERIFY(page.save(path));

    QString reason;
    // Starts at -1, so a count that was never set cannot be taken for a real one.
    int pages = -1;
    const std::optional<QByteArray> text =
        convert_image_to_utf8(path, ImageReadOptions(), &reason, &pages);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(pages, 1);
    QCOMPARE(wordsOf(QString::fromUtf8(*text)), wordsOf(firstLines.join('\n')));
    QVERIFY(!text->endsWith('\n'));
}

void TestImage::everyTiffPageInOrder()
{
    const QString path = m_dir.filePath("two pages.tiff");
    QVERIFY(writeMultipageTiff(path, {drawPage(firstLines), drawPage(secondLines)}));
    QString reason;
    int pages = 0;
    const std::optional<QByteArray> text =
        convert_image_to_utf8(path, ImageReadOptions(), &reason, &pages);
    QVERIFY2(text, qPrintable(reason));
    QCOMPARE(pages, 2);
    // A page break between the pages, as between the pages of a PDF.
    const QList<QByteArray> parts = text->split('\f');
    // Exactly two parts: the form feed stands between the pages and not after the last one.
    QCOMPARE(parts.size(), 2);
    QCOMPARE(wordsOf(QString::fromUtf8(parts.at(0))), wordsOf(firstLines.join('\n')));
    QCOMPARE(wordsOf(QString::fromUtf8(parts.at(1))), wordsOf(secondLines.join('\n')));
}

void TestImage::reasons_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ocr");
    QTest::addColumn<QString>("reason");

    QByteArray png;
    {
        // The inner scope closes the buffer before the bytes are used in a row.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(drawPage(firstLines).save(&buffer, "PNG"));
    }
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(drawPage(firstLines).save(&buffer, "JPEG"));
    }
    // The picture is a good one, so the refusal can only come from the option.
    QTest::newRow("OCR off") << png << false << "is an image: turn OCR on to read it";
    QTest::newRow("png cut in half")
        << png.left(png.size() / 2) << true << "the image is damaged or cut short";
    QTest::newRow("jpeg cut in half")
        << jpeg.left(jpeg.size() / 2) << true << "the image is damaged or cut short";
    // Stray bytes before the end marker only warn: the picture is whole.
    QTest::newRow("jpeg with stray bytes, read")
        << jpeg.left(jpeg.size() - 2) + "\x12\x34\xff\xd9" << true << QString();
    QTest::newRow("png signature, then noise")
        << QByteArray("\x89PNG\r\n\x1a\n", 8) + testdocs::randomBytes(4000, 7) << true
        << "the image is damaged or cut short";
    QTest::newRow("not an image") << QByteArray("plain words, no picture") << true
                                  << "not a PNG, JPEG, TIFF, BMP or WebP image";
    // 100000 × 100000 is 10 gigapixels. It is a colour picture as well, yet the reason names the
    // wider limit of 100 megapixels, not the one for colour.
    QTest::newRow("png declaring 10 gigapixels")
        << pngDeclaring(100000, 100000) << true
        << "the image is 100000 by 100000 pixels, more than the 100 megapixels read";
    // 8000 × 8000 is 64 megapixels: under the general limit of 100, over the 37 allowed in colour.
    QTest::newRow("colour png of 64 megapixels")
        << pngDeclaring(8000, 8000) << true
        << "the image is 8000 by 8000 colour pixels, more than the 37 megapixels read in colour";
    // The limit counts pixels, not bytes, so one bit per pixel does not help. A TIFF can hold
    // several pages, and its reason says which one.
    QTest::newRow("tiff declaring 40 gigapixels")
        << tiffDeclaring(200000, 200000) << true
        << "page 1: the image is 200000 by 200000 pixels, more than the 100 megapixels read";
}

void TestImage::reasons()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ocr);
    QFETCH(QString, reason);
    // The extension names no image format, so the reader has to go by the content.
    const QString path = m_dir.filePath(QStringLiteral("refused.img"));
    QVERIFY(testdocs::writeFile(path, bytes));
    ImageReadOptions options;
    options.ocr = ocr ? OcrMode::Auto : OcrMode::Off;
    QString why;
    int pages = -1;
    const std::optional<QByteArray> text = convert_image_to_utf8(path, options, &why, &pages);
    // An empty reason: the file is read.
    QCOMPARE(bool(text), reason.isEmpty());
    QCOMPARE(why, reason);
    // The count is set on failure too: -1 must have become 0, or 1 for the one row that is read.
    QCOMPARE(pages, reason.isEmpty() ? 1 : 0);
}

// Drawing text with QPainter needs a QGuiApplication, so the variant without a GUI would not do
// here.
QTEST_MAIN(TestImage)
#include "tst_image.moc"
