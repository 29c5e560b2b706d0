// Text recognition over Tesseract's C++ API, with one engine per process.
#include "ocr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <tesseract/baseapi.h>

#include <clocale>
#include <memory>
#include <mutex>

namespace {

const QLatin1String modelSuffix(".traineddata");

bool isModelName(const QString &code)
{
    // Model names only: a code is joined into a path under the models' folder.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return name.match(code).hasMatch();
}

QStringList codesOf(const QString &languages)
{
    return languages.split(QLatin1Char('+'), Qt::SkipEmptyParts);
}

// The process's one engine and the languages it was loaded with.
struct Engine
{
    std::mutex mutex;
    std::unique_ptr<tesseract::TessBaseAPI> api;
    QString languages;
};

Engine &engine()
{
    static Engine e;
    return e;
}

template <typename T> std::optional<T> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

// Loads the models unless they are the ones already loaded. Caller holds the mutex.
bool load(Engine &e, const QString &languages, QString *reason)
{
    if (e.api && e.languages == languages)
        return true;
    e.api.reset();
    e.languages.clear();
    const QString problem = ocr_languages_problem(languages);
    if (!problem.isEmpty()) {
        if (reason)
            *reason = problem;
        return false;
    }
    // Tesseract reads numbers in its model files with the C library: under a locale whose
    // decimal separator is a comma it misreads them, and some versions refuse to start.
    std::setlocale(LC_NUMERIC, "C");
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Its diagnostics would otherwise go to standard error, page after page.
    api->SetVariable("debug_file", "/dev/null");
    const QByteArray path = QFile::encodeName(ocr_data_path());
    const QByteArray codes = languages.toLatin1();
    if (api->Init(path.constData(), codes.constData(), tesseract::OEM_DEFAULT) != 0) {
        if (reason)
            *reason = QStringLiteral("the OCR models \"%1\" could not be loaded").arg(languages);
        return false;
    }
    // The library's default reads the page as one block of text; the automatic layout
    // analysis finds the columns and reads them one after the other.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    e.api = std::move(api);
    e.languages = languages;
    return true;
}

} // namespace

QString ocr_data_path()
{
    const QByteArray prefix = qgetenv("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) {
        const QString folder = QFile::decodeName(prefix);
        if (QFileInfo(folder).isDir())
            return QDir::cleanPath(folder);
    }
    // Where the distributions put the models of Tesseract 5 (and of 4, which reads the
    // same files).
    static const char *const folders[] = {
        "/usr/share/tesseract-ocr/5/tessdata",
        "/usr/share/tesseract-ocr/4.00/tessdata",
        "/usr/share/tessdata",
        "/usr/local/share/tessdata",
    };
    for (const char *folder : folders) {
        if (QFileInfo(QLatin1String(folder)).isDir())
            return QLatin1String(folder);
    }
    return QString();
}

QStringList installed_ocr_languages()
{
    const QString path = ocr_data_path();
    if (path.isEmpty())
        return {};
    QStringList codes;
    const QStringList files = QDir(path).entryList({QLatin1Char('*') + modelSuffix},
                                                   QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &file : files) {
        const QString code = file.chopped(modelSuffix.size());
        // Page orientation and equations: models Tesseract uses by itself, no languages.
        if (code != QLatin1String("osd") && code != QLatin1String("equ") && isModelName(code))
            codes << code;
    }
    return codes;
}

QString ocr_model_package(const QString &code)
{
    // Debian names the packages after the model in lower case, with hyphens.
    return QStringLiteral("tesseract-ocr-") +
           code.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString ocr_languages_problem(const QString &languages)
{
    const QStringList codes = codesOf(languages);
    if (codes.isEmpty())
        return QStringLiteral("no OCR language is chosen");
    const QString path = ocr_data_path();
    for (const QString &code : codes) {
        if (!isModelName(code))
            return QStringLiteral("\"%1\" is not the name of an OCR language").arg(code);
        if (path.isEmpty() || !QFileInfo(path + QLatin1Char('/') + code + modelSuffix).isFile())
            return QStringLiteral("the OCR model for \"%1\" is not installed (Debian package %2)")
                .arg(code, ocr_model_package(code));
    }
    return QString();
}

bool prepare_ocr(const QString &languages, QString *reason)
{
    Engine &e = engine();
    const std::lock_guard<std::mutex> lock(e.mutex);
    return load(e, languages, reason);
}

std::optional<QString> recognise_grey_image(const unsigned char *pixels, int width, int height,
                                            int bytesPerLine, int dpi, const QString &languages,
                                            QString *reason)
{
    Engine &e = engine();
    const std::lock_guard<std::mutex> lock(e.mutex);
    if (!load(e, languages, reason))
        return std::nullopt;
    e.api->SetImage(pixels, width, height, 1, bytesPerLine);
    e.api->SetSourceResolution(dpi);
    const std::unique_ptr<char[]> utf8(e.api->GetUTF8Text());
    // Frees the page's analysis now rather than at the next page.
    e.api->Clear();
    if (!utf8)
        return failWith<QString>(reason, QStringLiteral("the page could not be recognised"));
    QString text = QString::fromUtf8(utf8.get());
    // Tesseract ends its text with blank lines; one line feed ends the last line, as in a
    // text layer.
    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    return text;
}
