// PDF text extraction with Poppler's text device, as pdftotext uses it, in its reading
// order: columns one after the other, a form feed after each page. Poppler's core
// classes are used rather than its C++ binding so that the document's streams can be
// read faster (see pdfdocument.cpp); pages to recognise are rendered through the binding.
#include "pdftotext.h"

#include "jpegpreview.h"
#include "pagetext.h"
#include "pdfdocument.h"
#include "textlines.h"

#include <QFile>
#include <QXmlStreamReader>

#include <Error.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <Page.h>
#include <XRef.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

void discardDiagnostic(const std::string &, void *) {}

void discardError(ErrorCategory, Goffset, const char *) {}

// Poppler's process-wide state, made once and kept for the process's life: its C++
// binding, used to render pages for recognition, would otherwise drop it with its last
// document. Poppler writes its diagnostics on damaged files to standard error unless
// told otherwise. A function-local static makes this safe when two threads get here
// first at the same time.
void setUpPoppler()
{
    static const GlobalParamsIniter initer(discardError);
    static const bool silenced = [] {
        poppler::set_debug_error_function(discardDiagnostic, nullptr);
        return true;
    }();
    Q_UNUSED(silenced)
}

template <typename T> std::optional<T> failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

std::optional<QString> fail(QString *reason, const QString &why)
{
    return failWith<QString>(reason, why);
}

bool hasLetterOrDigit(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Pages are recognised at 300 dpi, the resolution Tesseract's models are made for, unless
// the image would pass the pixels of two letter-size pages at that resolution: a poster
// is read at the resolution its size allows. Recognition takes some 11 bytes a pixel (a
// letter page about 100 MB, a 100-megapixel poster over 500 MB), so one page stays near
// 200 MB.
constexpr int ocrDpi = 300;
constexpr double maxOcrPixels = 2 * (8.5 * ocrDpi) * (11.0 * ocrDpi);
// Whether a page shows anything at all is seen at this resolution.
constexpr int previewDpi = 24;

// A page that a picture covers for at least this share of its area is taken for a scan.
constexpr double scanCoverage = 0.5;

std::optional<OcrRenderSize> renderSize(double width, double height, int maxDpi)
{
    width = std::abs(width);
    height = std::abs(height);
    if (!(width > 0 && height > 0) || !std::isfinite(width * height))
        return std::nullopt;
    const auto pixels = [&](int dpi) {
        return std::ceil(width * dpi / 72.0) * std::ceil(height * dpi / 72.0);
    };
    int dpi = int(std::min<double>(maxDpi, 72.0 * std::sqrt(maxOcrPixels / (width * height))));
    // Poppler rounds the image size up.
    while (dpi > 0 && pixels(dpi) > maxOcrPixels)
        --dpi;
    if (dpi <= 0)
        return std::nullopt;
    return OcrRenderSize{dpi, int(std::ceil(width * dpi / 72.0)),
                         int(std::ceil(height * dpi / 72.0))};
}

struct RenderedPage
{
    poppler::image image;
    int dpi = 0;
};

// The page in 8-bit grey, white paper, rotated as it is shown; no value when it cannot
// be rendered.
std::optional<RenderedPage> renderForOcr(const poppler::page &page, int maxDpi = ocrDpi)
{
    if (!poppler::page_renderer::can_render())
        return std::nullopt;
    const poppler::rectf box = page.page_rect();
    const std::optional<OcrRenderSize> size = renderSize(box.width(), box.height(), maxDpi);
    if (!size)
        return std::nullopt;
    const int dpi = size->dpi;
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
    RenderedPage rendered;
    rendered.image = renderer.render_page(&page, dpi, dpi);
    rendered.dpi = dpi;
    const poppler::image &image = rendered.image;
    if (!image.is_valid() || image.format() != poppler::image::format_gray8 || image.width() <= 0 ||
        image.height() <= 0 || image.bytes_per_row() < image.width())
        return std::nullopt;
    return rendered;
}

// Whether anything but paper shows on the rendered page.
bool drawsSomething(const poppler::image &image)
{
    const auto *row = reinterpret_cast<const unsigned char *>(image.const_data());
    for (int y = 0; y < image.height(); ++y, row += image.bytes_per_row()) {
        if (std::any_of(row, row + image.width(), [](unsigned char c) { return c != 255; }))
            return true;
    }
    return false;
}

QString pageList(const QList<int> &pages)
{
    QStringList numbers;
    for (int page : pages)
        numbers << QString::number(page);
    return (pages.size() == 1 ? QStringLiteral("page ") : QStringLiteral("pages ")) +
           numbers.join(QStringLiteral(", "));
}

// The largest picture a page draws, and where it is a JPEG image of the file, what a
// quick look at it needs: its object, its size in pixels and as drawn (in points).
struct Picture
{
    double area = 0;
    Ref jpeg = Ref::INVALID();
    int width = 0;
    int height = 0;
    double pointsWide = 0;
    double pointsHigh = 0;
};

// What a page draws, as far as the choice to recognise it goes: whether any glyph is
// drawn by a text operator (visible or not, letter or not: a text layer), and how much of
// the page pictures cover. Nothing is rendered and no picture is decoded.
class PageMarks : public OutputDev
{
public:
    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool interpretType3Chars() override { return false; }
    bool needCharCount() override { return false; }

    void startPage(int, GfxState *state, XRef *) override
    {
        m_width = state ? state->getPageWidth() : 0;
        m_height = state ? state->getPageHeight() : 0;
        m_covered.fill(false);
    }
    void drawChar(GfxState *, double, double, double, double, double, double, CharCode, int,
                  const Unicode *, int) override
    {
        m_drawsText = true;
    }
    void drawImageMask(GfxState *state, Object *ref, Stream *str, int width, int height,
                       bool invert, bool interpolate, bool inlineImg) override
    {
        cover(state);
        // Skips an inline picture's data, which follows in the content stream.
        OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
    }
    void drawImage(GfxState *state, Object *ref, Stream *str, int width, int height,
                   GfxImageColorMap *colorMap, bool interpolate, const int *maskColors,
                   bool inlineImg) override
    {
        const double area = cover(state);
        // The largest picture is the one a look at the page may take instead of the page.
        if (area > m_largest.area) {
            m_largest = Picture();
            m_largest.area = area;
            if (!inlineImg && ref && ref->isRef() && str && str->getKind() == strDCT) {
                m_largest.jpeg = ref->getRef();
                m_largest.width = width;
                m_largest.height = height;
                double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
                state->transform(0, 0, &x0, &y0);
                state->transform(1, 0, &x1, &y1);
                state->transform(0, 1, &x2, &y2);
                m_largest.pointsWide = std::hypot(x1 - x0, y1 - y0);
                m_largest.pointsHigh = std::hypot(x2 - x0, y2 - y0);
            }
        }
        OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                             inlineImg);
    }
    void drawMaskedImage(GfxState *state, Object *, Stream *, int, int, GfxImageColorMap *, bool,
                         Stream *, int, int, bool, bool) override
    {
        cover(state);
    }
    void drawSoftMaskedImage(GfxState *state, Object *, Stream *, int, int, GfxImageColorMap *,
                             bool, Stream *, int, int, GfxImageColorMap *, bool) override
    {
        cover(state);
    }

    bool drawsText() const { return m_drawsText; }
    const Picture &largestPicture() const { return m_largest; }
    // The share of the page that pictures cover, in cells of a grid laid over it.
    double pictureCoverage() const
    {
        return double(std::count(m_covered.cbegin(), m_covered.cend(), true)) / m_covered.size();
    }

private:
    static constexpr int grid = 64;

    // A picture fills the unit square of its transformation, cut by the clip; the
    // cells whose centres it holds are covered. Returns the area it shows.
    double cover(GfxState *state)
    {
        if (!state || !(m_width > 0 && m_height > 0))
            return 0;
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        bool first = true;
        for (const auto &corner : {std::pair(0.0, 0.0), {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
            double x = 0, y = 0;
            state->transform(corner.first, corner.second, &x, &y);
            xMin = first ? x : std::min(xMin, x);
            xMax = first ? x : std::max(xMax, x);
            yMin = first ? y : std::min(yMin, y);
            yMax = first ? y : std::max(yMax, y);
            first = false;
        }
        double clipXMin = 0, clipYMin = 0, clipXMax = 0, clipYMax = 0;
        state->getClipBBox(&clipXMin, &clipYMin, &clipXMax, &clipYMax);
        xMin = std::max(xMin, clipXMin);
        yMin = std::max(yMin, clipYMin);
        xMax = std::min(xMax, clipXMax);
        yMax = std::min(yMax, clipYMax);
        for (int row = 0; row < grid; ++row) {
            const double y = (row + 0.5) * m_height / grid;
            if (y < yMin || y > yMax)
                continue;
            for (int column = 0; column < grid; ++column) {
                const double x = (column + 0.5) * m_width / grid;
                if (x >= xMin && x <= xMax)
                    m_covered[size_t(row * grid + column)] = true;
            }
        }
        return std::max(0.0, xMax - xMin) * std::max(0.0, yMax - yMin);
    }

    double m_width = 0;
    double m_height = 0;
    bool m_drawsText = false;
    Picture m_largest;
    std::array<bool, grid * grid> m_covered{};
};

// Whether a page without text is a scan (or a photograph of a page): it draws no glyph,
// and a picture covers most of it. Vector drawings, charts and pages of figures are not.
// *largest is the largest picture it draws.
bool looksScanned(PDFDoc &doc, int pageNumber, Picture *largest)
{
    PageMarks marks;
    doc.displayPage(&marks, pageNumber, 72, 72, 0, false, true, false);
    *largest = marks.largestPicture();
    return !marks.drawsText() && marks.pictureCoverage() >= scanCoverage;
}

// A look at a page needs no more than this resolution to see letters.
constexpr int lookDpi = 100;
// JPEG data read for a look, at most.
constexpr int maxLookBytes = 64 * 1024 * 1024;

// Whether the page's JPEG picture shows lines of text, told from the picture decoded
// small, upright or turned a quarter; no value when the picture cannot be looked at so
// (the page is then rendered for the look).
std::optional<bool> jpegShowsText(PDFDoc &doc, const Picture &picture)
{
    if (picture.jpeg == Ref::INVALID() || picture.width <= 0 || picture.height <= 0 ||
        !(picture.pointsWide > 0 && picture.pointsHigh > 0))
        return std::nullopt;
    Object image = doc.getXRef()->fetch(picture.jpeg);
    if (!image.isStream() || image.getStream()->getKind() != strDCT)
        return std::nullopt;
    Stream *data = image.getStream()->getNextStream();
    if (!data)
        return std::nullopt;
    std::vector<unsigned char> bytes;
    data->reset();
    unsigned char buffer[65536];
    for (int got; (got = data->doGetChars(int(sizeof buffer), buffer)) > 0;) {
        if (bytes.size() + size_t(got) > size_t(maxLookBytes))
            return std::nullopt;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    data->close();
    // The largest reduction that keeps the letters of the look's resolution.
    const double dpi =
        72.0 * std::min(picture.width / picture.pointsWide, picture.height / picture.pointsHigh);
    int reduction = 8;
    while (reduction > 1 && dpi / reduction < lookDpi * 0.9)
        reduction /= 2;
    const std::optional<GreyPicture> look =
        decode_jpeg_grey(bytes.data(), bytes.size(), reduction, maxOcrPixels * 16);
    if (!look)
        return std::nullopt;
    const int lookAt = int(std::lround(dpi / reduction));
    if (shows_text_lines(
            count_text_lines(look->pixels.data(), look->width, look->height, look->width, lookAt)))
        return true;
    const GreyPicture turned = transposed(*look);
    return shows_text_lines(
        count_text_lines(turned.pixels.data(), turned.width, turned.height, turned.width, lookAt));
}

} // namespace

struct PdfPages::Open
{
    // Outlives the document's streams.
    PdfStreamMemory streamMemory;
    std::unique_ptr<PDFDoc> doc;
    // Pages are rendered for recognition through Poppler's C++ binding, which opens the
    // document a second time, only when a page needs it.
    std::unique_ptr<poppler::document> renderable;
    // Its structure tree, once a page's layout is asked for.
    std::unique_ptr<StructureTree> structure;
};

PdfPages::PdfPages(const QByteArray &data, size_t streamMemoryLimit)
    : m_data(data), m_streamMemoryLimit(streamMemoryLimit)
{
}

PdfPages::~PdfPages() = default;

size_t PdfPages::streamMemoryPeak() const
{
    return m_open ? m_open->streamMemory.peak : 0;
}

std::optional<PdfPagesRead> PdfPages::read(const PdfExtractOptions &options,
                                           const std::function<void(const QString &)> &onPage,
                                           QString *reason)
{
    setUpPoppler();
    if (m_data.isEmpty())
        return failWith<PdfPagesRead>(reason, QStringLiteral("the file is empty"));
    if (!m_open) {
        m_open = std::make_unique<Open>();
        m_open->streamMemory.limit = m_streamMemoryLimit;
        m_open->doc = open_pdf_document(m_data, m_open->streamMemory);
    }
    PDFDoc *doc = m_open->doc.get();
    // A locked document is asked nothing else: some of its calls crash.
    if (!doc->isOk() && doc->getErrorCode() == errEncrypted)
        return failWith<PdfPagesRead>(reason, QStringLiteral("the document needs a password"));
    if (!doc->isOk())
        return failWith<PdfPagesRead>(reason, QStringLiteral("not a PDF file, or damaged"));
    // Poppler reports the permission but does not enforce it.
    if (!doc->okToCopy())
        return failWith<PdfPagesRead>(reason,
                                      QStringLiteral("the document forbids copying its text"));
    std::unique_ptr<poppler::document> &renderable = m_open->renderable;
    const QByteArray &data = m_data;
    const auto renderPage = [&](int index) -> std::unique_ptr<poppler::page> {
        if (!renderable)
            renderable.reset(poppler::document::load_from_raw_data(data.constData(), data.size()));
        return std::unique_ptr<poppler::page>(renderable ? renderable->create_page(index)
                                                         : nullptr);
    };

    PdfPagesRead read;
    QList<int> unrendered;
    QList<int> unrecognised;
    QList<int> unreadable;
    read.pages = doc->getNumPages();
    const int first = std::clamp(options.firstPage, 0, read.pages);
    const int end =
        options.pageLimit > 0 ? std::min(read.pages, first + options.pageLimit) : read.pages;
    int recognisedPage = -1;
    // What a look at each JPEG picture told: whether it shows text.
    std::map<std::pair<int, int>, bool> looks;
    for (int i = first; i < end; ++i) {
        if (options.onProgress)
            options.onProgress(i - first, read.pages);
        ++read.pagesRead;
        if (!doc->getPage(i + 1)) {
            ++read.emptyPages;
            continue;
        }
        PdfPageLayout layout;
        if (options.onLayout && !m_open->structure)
            m_open->structure = std::make_unique<StructureTree>(*doc);
        QString text = options.onLayout ? laidOutPageText(*doc, i + 1, *m_open->structure, &layout)
                                        : pageText(*doc, i + 1);
        expandLigatures(text);
        // In auto mode a page with any text drawn keeps it exactly: a layer of marks
        // without a letter is still the page's text.
        Picture picture;
        bool recognise = options.ocr == OcrMode::Always ||
                         (options.ocr == OcrMode::Auto && text.trimmed().isEmpty() &&
                          looksScanned(*doc, i + 1, &picture));
        std::unique_ptr<poppler::page> page;
        // In auto mode a look at the page tells whether it shows lines of text at all: a
        // photograph or a drawing is not worth the recognition. The page's JPEG is looked
        // at when it has one (rendering the page costs a decoding of it in full), else the
        // page rendered small.
        bool looked = false;
        if (recognise && options.ocr == OcrMode::Auto) {
            // A picture drawn on many pages is looked at once.
            const std::pair<int, int> key(picture.jpeg.num, picture.jpeg.gen);
            const auto seen = picture.jpeg == Ref::INVALID() ? looks.end() : looks.find(key);
            std::optional<bool> showsText =
                seen != looks.end() ? seen->second : jpegShowsText(*doc, picture);
            if (showsText && picture.jpeg != Ref::INVALID())
                looks[key] = *showsText;
            looked = showsText.has_value();
            if (!looked) {
                page = renderPage(i);
                const std::optional<RenderedPage> look =
                    page ? renderForOcr(*page, lookDpi) : std::nullopt;
                if (look) {
                    looked = true;
                    const poppler::image &image = look->image;
                    if (!drawsSomething(image))
                        recognise = false;
                    else
                        showsText = shows_text_lines(count_text_lines(
                            reinterpret_cast<const unsigned char *>(image.const_data()),
                            image.width(), image.height(), image.bytes_per_row(), look->dpi));
                }
            }
            if (showsText == false) {
                recognise = false;
                unreadable << i + 1;
            }
        }
        // A page without text is often blank: a thumbnail tells so for a fraction of the
        // cost of rendering it for recognition (anything drawn leaves a grey pixel in it).
        const auto blank = [&] {
            page = renderPage(i);
            const std::optional<RenderedPage> preview =
                page ? renderForOcr(*page, previewDpi) : std::nullopt;
            return preview && !drawsSomething(preview->image);
        };
        if (recognise && (looked || !blank())) {
            if (!page)
                page = renderPage(i);
            const std::optional<RenderedPage> rendered = page ? renderForOcr(*page) : std::nullopt;
            if (!rendered) {
                unrendered << i + 1;
            } else if (drawsSomething(rendered->image)) {
                // A missing model fails the document, not just this page: every page
                // that needs recognition would lack its text.
                QString why;
                if (!prepare_ocr(options.ocrLanguages, &why))
                    return failWith<PdfPagesRead>(reason, why);
                const poppler::image &image = rendered->image;
                // Only the words read surely, unless every mark is asked for.
                const std::optional<QString> recognised = recognise_grey_image(
                    reinterpret_cast<const unsigned char *>(image.const_data()), image.width(),
                    image.height(), image.bytes_per_row(), rendered->dpi, options.ocrLanguages,
                    &why, options.ocr == OcrMode::Always ? OcrKeep::Everything : OcrKeep::Readable);
                if (recognised && recognised->isEmpty() && options.ocr == OcrMode::Auto) {
                    unreadable << i + 1;
                } else if (recognised) {
                    text = *recognised + QLatin1Char('\f');
                    expandLigatures(text);
                    // Recognised lines have no sizes, nor the text the tags name.
                    layout.lineSizes.clear();
                    layout.lineBaselines.clear();
                    layout.headings.clear();
                    ++read.ocrPages;
                    recognisedPage = i;
                } else {
                    unrecognised << i + 1;
                }
            }
        }
        if (!hasLetterOrDigit(text))
            ++read.emptyPages;
        if (options.onLayout)
            options.onLayout(layout);
        if (options.beforePage)
            options.beforePage(i + 1, recognisedPage == i);
        onPage(text);
    }
    if (!unrendered.isEmpty())
        read.notes << pageList(unrendered) + QStringLiteral(" could not be rendered for OCR");
    if (!unrecognised.isEmpty())
        read.notes << pageList(unrecognised) + QStringLiteral(" could not be recognised");
    if (!unreadable.isEmpty())
        read.notes << pageList(unreadable) +
                          (unreadable.size() == 1
                               ? QStringLiteral(": a picture without readable text")
                               : QStringLiteral(": pictures without readable text"));
    return read;
}

namespace {

QString utf8Of(const poppler::ustring &text)
{
    const poppler::byte_array bytes = text.to_utf8();
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

// The XMP packet's values for what the information dictionary does not say: the first
// alternative of dc:title and dc:description, the authors of dc:creator.
DocumentMetadata xmpMetadata(const QString &xmp)
{
    DocumentMetadata found;
    QXmlStreamReader reader(xmp);
    QString field;
    QStringList authors;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = reader.name().toString();
        const QString ns = reader.namespaceUri().toString();
        if (name == QLatin1String("li") && !field.isEmpty()) {
            const QString value = reader.readElementText(QXmlStreamReader::SkipChildElements);
            if (field == QLatin1String("author"))
                authors << value.simplified();
            else
                documentmetadata::add(&found, field, value);
            continue;
        }
        field.clear();
        if (ns == QLatin1String("http://purl.org/dc/elements/1.1/")) {
            if (name == QLatin1String("title"))
                field = QStringLiteral("title");
            else if (name == QLatin1String("creator"))
                field = QStringLiteral("author");
            else if (name == QLatin1String("description"))
                field = QStringLiteral("subject");
        } else if (name == QLatin1String("Keywords")) {
            documentmetadata::add(&found, QStringLiteral("keywords"), reader.readElementText());
        } else if (name == QLatin1String("CreatorTool")) {
            documentmetadata::add(&found, QStringLiteral("creator"), reader.readElementText());
        } else if (name == QLatin1String("Producer")) {
            documentmetadata::add(&found, QStringLiteral("producer"), reader.readElementText());
        } else if (name == QLatin1String("CreateDate")) {
            documentmetadata::add(&found, QStringLiteral("created"),
                                  documentmetadata::isoDate(reader.readElementText()));
        } else if (name == QLatin1String("ModifyDate")) {
            documentmetadata::add(&found, QStringLiteral("modified"),
                                  documentmetadata::isoDate(reader.readElementText()));
        }
    }
    authors.removeAll(QString());
    documentmetadata::add(&found, QStringLiteral("author"), authors.join(QStringLiteral("; ")));
    return found;
}

} // namespace

DocumentMetadata PdfPages::metadata()
{
    DocumentMetadata metadata;
    if (!m_open || !m_open->doc || !m_open->doc->isOk())
        return metadata;
    std::unique_ptr<poppler::document> &renderable = m_open->renderable;
    if (!renderable)
        renderable.reset(poppler::document::load_from_raw_data(m_data.constData(), m_data.size()));
    if (!renderable || renderable->is_locked())
        return metadata;
    static const std::pair<const char *, const char *> keys[] = {
        {"Title", "title"},       {"Author", "author"},   {"Subject", "subject"},
        {"Keywords", "keywords"}, {"Creator", "creator"}, {"Producer", "producer"},
    };
    for (const auto &[info, key] : keys)
        documentmetadata::add(&metadata, QLatin1String(key), utf8Of(renderable->info_key(info)));
    documentmetadata::add(&metadata, QStringLiteral("created"),
                          documentmetadata::isoDate(utf8Of(renderable->info_key("CreationDate"))));
    documentmetadata::add(&metadata, QStringLiteral("modified"),
                          documentmetadata::isoDate(utf8Of(renderable->info_key("ModDate"))));
    // XMP fills in what the dictionary leaves out; the dictionary's own values stay.
    const QString xmp = utf8Of(renderable->metadata());
    if (!xmp.isEmpty()) {
        for (const auto &entry : xmpMetadata(xmp))
            documentmetadata::add(&metadata, entry.first, entry.second);
    }
    documentmetadata::add(&metadata, QStringLiteral("pages"),
                          QString::number(m_open->doc->getNumPages()));
    documentmetadata::add(&metadata, QStringLiteral("encrypted"),
                          m_open->doc->isEncrypted() ? QStringLiteral("true")
                                                     : QStringLiteral("false"));
    return metadata;
}

namespace {

std::optional<QString> extract(const QByteArray &data, QString *reason)
{
    QString text;
    const auto read = PdfPages(data).read(
        PdfExtractOptions(), [&text](const QString &page) { text += page; }, reason);
    if (!read)
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> convert_pdf_data_to_txt(const QByteArray &data, QString *reason)
{
    return extract(data, reason);
}

std::optional<QString> convert_pdf_to_txt(const QString &path, QString *reason)
{
    // A missing, unreadable or empty file is told from a damaged one here: Poppler
    // would say which only to its log.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(reason, file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(reason, file.errorString());
    return extract(data, reason);
}

std::optional<OcrRenderSize> ocr_render_size(double widthPoints, double heightPoints)
{
    return renderSize(widthPoints, heightPoints, ocrDpi);
}

std::optional<PdfPagesRead> extract_pdf_pages(const QByteArray &data,
                                              const PdfExtractOptions &options,
                                              const std::function<void(const QString &)> &onPage,
                                              QString *reason)
{
    return PdfPages(data).read(options, onPage, reason);
}
