// Text recognition over Tesseract's C API, with one engine per process. The library is
// loaded the first time a page is to be recognised, not when the program starts: it
// brings some thirty libraries of its own (network and cryptography among them), which
// would more than double the start of every document reader, and most documents never
// need it.
#include "ocr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <tesseract/capi.h>

#include <dlfcn.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <mutex>

namespace {

// The functions of the library this file uses, looked up once.
struct Tesseract
{
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPISetVariable) setVariable = nullptr;
    decltype(&TessBaseAPIInit2) init = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPISetSourceResolution) setSourceResolution = nullptr;
    decltype(&TessBaseAPIGetUTF8Text) getUtf8Text = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIGetIterator) getIterator = nullptr;
    decltype(&TessResultIteratorDelete) deleteIterator = nullptr;
    decltype(&TessResultIteratorGetPageIterator) pageIterator = nullptr;
    decltype(&TessResultIteratorNext) next = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) iteratorText = nullptr;
    decltype(&TessResultIteratorConfidence) confidence = nullptr;
    decltype(&TessPageIteratorIsAtBeginningOf) isAtBeginningOf = nullptr;
    decltype(&TessPageIteratorBlockType) blockType = nullptr;
    // Why the library cannot be used; empty when it can.
    QString problem;
};

template <typename F> bool resolve(void *library, const char *name, F *function)
{
    *function = reinterpret_cast<F>(dlsym(library, name));
    return *function != nullptr;
}

// Loaded on first use and never unloaded: its OpenMP threads outlive any one call.
const Tesseract &library()
{
    static const Tesseract loaded = [] {
        Tesseract t;
        void *handle = dlopen(VELLUMARK_TESSERACT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            t.problem = QStringLiteral("the OCR engine cannot be loaded: %1")
                            .arg(QString::fromLocal8Bit(dlerror()));
            return t;
        }
        const bool complete =
            resolve(handle, "TessBaseAPICreate", &t.create) &&
            resolve(handle, "TessBaseAPIDelete", &t.destroy) &&
            resolve(handle, "TessBaseAPISetVariable", &t.setVariable) &&
            resolve(handle, "TessBaseAPIInit2", &t.init) &&
            resolve(handle, "TessBaseAPISetPageSegMode", &t.setPageSegMode) &&
            resolve(handle, "TessBaseAPISetImage", &t.setImage) &&
            resolve(handle, "TessBaseAPISetSourceResolution", &t.setSourceResolution) &&
            resolve(handle, "TessBaseAPIGetUTF8Text", &t.getUtf8Text) &&
            resolve(handle, "TessDeleteText", &t.deleteText) &&
            resolve(handle, "TessBaseAPIClear", &t.clear) &&
            resolve(handle, "TessBaseAPIRecognize", &t.recognize) &&
            resolve(handle, "TessBaseAPIGetIterator", &t.getIterator) &&
            resolve(handle, "TessResultIteratorDelete", &t.deleteIterator) &&
            resolve(handle, "TessResultIteratorGetPageIterator", &t.pageIterator) &&
            resolve(handle, "TessResultIteratorNext", &t.next) &&
            resolve(handle, "TessResultIteratorGetUTF8Text", &t.iteratorText) &&
            resolve(handle, "TessResultIteratorConfidence", &t.confidence) &&
            resolve(handle, "TessPageIteratorIsAtBeginningOf", &t.isAtBeginningOf) &&
            resolve(handle, "TessPageIteratorBlockType", &t.blockType);
        if (!complete)
            t.problem = QStringLiteral("the OCR engine %1 lacks a function it needs")
                            .arg(QLatin1String(VELLUMARK_TESSERACT_LIBRARY));
        return t;
    }();
    return loaded;
}

struct EngineDeleter
{
    void operator()(TessBaseAPI *api) const { library().destroy(api); }
};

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
    std::unique_ptr<TessBaseAPI, EngineDeleter> api;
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
    const Tesseract &t = library();
    if (!t.problem.isEmpty()) {
        if (reason)
            *reason = t.problem;
        return false;
    }
    // Tesseract reads numbers in its model files with the C library: under a locale whose
    // decimal separator is a comma it misreads them, and some versions refuse to start.
    std::setlocale(LC_NUMERIC, "C");
    std::unique_ptr<TessBaseAPI, EngineDeleter> api(t.create());
    // Its diagnostics would otherwise go to standard error, page after page.
    t.setVariable(api.get(), "debug_file", "/dev/null");
    const QByteArray path = QFile::encodeName(ocr_data_path());
    const QByteArray codes = languages.toLatin1();
    if (t.init(api.get(), path.constData(), codes.constData(), tesseract::OEM_DEFAULT) != 0) {
        if (reason)
            *reason = QStringLiteral("the OCR models \"%1\" could not be loaded").arg(languages);
        return false;
    }
    // The library's default reads the page as one block of text; the automatic layout
    // analysis finds the columns and reads them one after the other.
    t.setPageSegMode(api.get(), tesseract::PSM_AUTO);
    e.api = std::move(api);
    e.languages = languages;
    return true;
}

// Words Tesseract is less sure of than this (0 to 100) are left out of readable text:
// on scans of printed text nearly every word scores over 80, while what it makes of
// drawings, photographs and noise mostly scores under 60.
constexpr float minWordConfidence = 60;

bool hasLetterOrDigit(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

QString iteratorText(const Tesseract &t, TessResultIterator *it, TessPageIteratorLevel level)
{
    char *utf8 = t.iteratorText(it, level);
    if (!utf8)
        return QString();
    QString text = QString::fromUtf8(utf8).trimmed();
    t.deleteText(utf8);
    return text;
}

// The recognised words Tesseract is sure of, laid out as its own text output lays them
// out (words of a line as its line text joins them, a blank line after each paragraph), skipping
// the regions it takes for pictures and rules. Empty when most words are unsure or hold
// no letter or digit: what it read is then a picture's texture, not text.
QString readableText(const Tesseract &t, TessBaseAPI *api)
{
    if (t.recognize(api, nullptr) != 0)
        return QString();
    TessResultIterator *it = t.getIterator(api);
    if (!it)
        return QString();
    const TessPageIterator *page = t.pageIterator(it);
    QString text;
    QString line;
    bool paragraphStarted = false;
    // The current line as Tesseract's text gives it, and how far its words were found.
    QString lineText;
    int linePos = 0;
    bool spaceBefore = false;
    int words = 0;
    int readable = 0;
    const auto endLine = [&] {
        if (line.isEmpty())
            return;
        if (paragraphStarted && !text.isEmpty())
            text += QLatin1Char('\n');
        paragraphStarted = false;
        text += line + QLatin1Char('\n');
        line.clear();
    };
    do {
        switch (t.blockType(page)) {
        case tesseract::PT_FLOWING_IMAGE:
        case tesseract::PT_HEADING_IMAGE:
        case tesseract::PT_PULLOUT_IMAGE:
        case tesseract::PT_HORZ_LINE:
        case tesseract::PT_VERT_LINE:
            continue;
        default:
            break;
        }
        if (t.isAtBeginningOf(page, tesseract::RIL_TEXTLINE)) {
            endLine();
            lineText = iteratorText(t, it, tesseract::RIL_TEXTLINE);
            linePos = 0;
            spaceBefore = false;
        }
        if (t.isAtBeginningOf(page, tesseract::RIL_PARA))
            paragraphStarted = true;
        const QString word = iteratorText(t, it, tesseract::RIL_WORD);
        if (word.isEmpty())
            continue;
        // Whether the line's text has a space before the word: a model may split words
        // into parts that its text joins (Korean syllables, where the model's settings
        // keep the spaces of the page).
        const int at = lineText.indexOf(word, linePos);
        spaceBefore = spaceBefore || at < 0 || at > linePos;
        if (at >= 0)
            linePos = at + word.size();
        ++words;
        if (t.confidence(it, tesseract::RIL_WORD) < minWordConfidence)
            continue;
        if (hasLetterOrDigit(word))
            ++readable;
        if (!line.isEmpty() && spaceBefore)
            line += QLatin1Char(' ');
        line += word;
        spaceBefore = false;
    } while (t.next(it, tesseract::RIL_WORD));
    endLine();
    t.deleteIterator(it);
    return 2 * readable > words ? text : QString();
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
                                            QString *reason, OcrKeep keep)
{
    Engine &e = engine();
    const std::lock_guard<std::mutex> lock(e.mutex);
    if (!load(e, languages, reason))
        return std::nullopt;
    const Tesseract &t = library();
    // The resolution is left for Tesseract to estimate from the size of the letters, as
    // its own program does with a page picture that does not say it: told 300 dpi, it
    // splits Korean lines and loses their first syllables, and Latin text reads the same
    // either way.
    Q_UNUSED(dpi)
    t.setImage(e.api.get(), pixels, width, height, 1, bytesPerLine);
    if (keep == OcrKeep::Readable) {
        QString text = readableText(t, e.api.get());
        t.clear(e.api.get());
        return text;
    }
    char *utf8 = t.getUtf8Text(e.api.get());
    // Frees the page's analysis now rather than at the next page.
    t.clear(e.api.get());
    if (!utf8)
        return failWith<QString>(reason, QStringLiteral("the page could not be recognised"));
    QString text = QString::fromUtf8(utf8);
    t.deleteText(utf8);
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
