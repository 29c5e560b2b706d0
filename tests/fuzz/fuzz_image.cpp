// Fuzz target: the image reader on arbitrary bytes saved as a file. The checks made from
// an image's header, before any pixel is decoded, are the reader's own; the decoding is
// the image library's, and the recognition Tesseract's.
#include "image/imagetotext.h"
#include "ocr.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Tesseract keeps its word lists for the process's life, as the tests' suppressions know.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libtesseract.so\n";
}

// Loading the models takes seconds under the sanitizers: once, before any input is timed.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QString reason;
    prepare_ocr(QStringLiteral("eng"), &reason);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        return 0;
    file.close();
    QString reason;
    int pages = -1;
    const std::optional<QByteArray> text =
        convert_image_to_utf8(path, ImageReadOptions(), &reason, &pages);
    // Every failure must say why: the worker shows the reason to the user.
    if (!text && reason.isEmpty())
        std::abort();
    if (text && pages < 1)
        std::abort();
    return 0;
}
