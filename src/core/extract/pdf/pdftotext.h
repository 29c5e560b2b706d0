// PDF text extraction in reading order (columns one after the other, a form feed
// after each page).
#pragma once

#include "ocr.h"
#include "outputform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The text of every page, in page order, each page ended by a form feed (U+000C), as
// pdftotext prints it but with the Latin ligatures U+FB00..U+FB06 written as letters.
// No value when the document cannot be read, needs a password or forbids copying its
// text; the reason is then in *reason.
std::optional<QString> convert_pdf_to_txt(const QString &path, QString *reason = nullptr);
// The same for a document held in memory.
std::optional<QString> convert_pdf_data_to_txt(const QByteArray &data, QString *reason = nullptr);

// The resolution a page is recognised at, and its image's size in pixels.
struct OcrRenderSize
{
    int dpi = 0;
    int width = 0;
    int height = 0;
};

// How a page of this size (in points, 1/72 inch) is rendered for recognition: at 300 dpi,
// or lower for a page larger than two letter-size pages, whose image holds no more
// pixels than theirs. No value for a page without area.
std::optional<OcrRenderSize> ocr_render_size(double widthPoints, double heightPoints);

// What a page's laid-out text shows of its structure, for Markdown.
struct PdfPageLayout
{
    // The font size, in points, of each line of the page's text (that of most of its
    // characters; 0 for an empty line): as many as the text has line feeds. Empty when
    // the page's lines could not be matched to its text (or it was recognised).
    std::vector<float> lineSizes;
    // Where each of those lines stands: its baseline, in points from the top of the page
    // (0 for an empty line). Lines of one paragraph stand closer than paragraphs do.
    std::vector<float> lineBaselines;
    // Whether the document's structure tree names headings; then headings holds those of
    // this page in reading order, each its text and level (1..6), and the sizes are no
    // guide to them.
    bool tagged = false;
    std::vector<std::pair<QString, int>> headings;
};

// Which pages to read, and how.
struct PdfExtractOptions
{
    // Pages [firstPage, firstPage + pageLimit); pageLimit 0: to the end.
    int firstPage = 0;
    int pageLimit = 0;
    // Which pages are rendered and recognised, in which languages ("eng+deu"). Pages whose
    // text comes from their text layer are exactly as without recognition.
    OcrMode ocr = OcrMode::Off;
    QString ocrLanguages = QStringLiteral("eng");
    // Told, before each page, how many pages of the range are read and how many the
    // document has; may be empty.
    std::function<void(int pagesDone, int pages)> onProgress;
    // Told of each page (its number from 1, and whether its text was recognised) right
    // before its text; may be empty.
    std::function<void(int page, bool recognised)> beforePage;
    // Told of each page's layout right before beforePage; may be empty. The page is laid
    // out once either way, but walking it and following its marked content cost a little.
    std::function<void(const PdfPageLayout &layout)> onLayout;
};

// What reading a range of pages found.
struct PdfPagesRead
{
    int pages = 0;      // the document's page count
    int pagesRead = 0;  // pages handed to the sink
    int emptyPages = 0; // of those, pages without a letter or digit
    int ocrPages = 0;   // of those, pages whose text came from recognition
    // What the reader could not do on some pages (a page it could not render).
    QStringList notes;
};

// Reads the pages of a document held in memory (data outlives the call) and hands each
// page's text, as convert_pdf_to_txt gives it or as recognised, to onPage in page order. No value
// when the document cannot be read, needs a password or forbids copying; the reason is then in
// *reason; also when a page needs recognition and a model of the chosen languages is
// missing.
std::optional<PdfPagesRead> extract_pdf_pages(const QByteArray &data,
                                              const PdfExtractOptions &options,
                                              const std::function<void(const QString &)> &onPage,
                                              QString *reason = nullptr);

// A document held in memory, opened once and read in several calls, as a long document's
// ranges of pages are read one after another: the pages before a range are looked up
// once, not once per range, and what the reader keeps of its streams stays.
class PdfPages
{
public:
    // data outlives the object. What the reader keeps of the document's streams to read
    // them again, and is recording of them, stays within streamMemoryLimit bytes in all.
    explicit PdfPages(const QByteArray &data, size_t streamMemoryLimit = size_t(64) << 20);
    ~PdfPages();
    PdfPages(const PdfPages &) = delete;
    PdfPages &operator=(const PdfPages &) = delete;

    // As extract_pdf_pages.
    std::optional<PdfPagesRead> read(const PdfExtractOptions &options,
                                     const std::function<void(const QString &)> &onPage,
                                     QString *reason = nullptr);
    // What the document's information dictionary and XMP metadata say of it, its page
    // count and whether it is encrypted; empty when it cannot be read.
    DocumentMetadata metadata();
    // The most bytes of the document's streams held at once so far.
    size_t streamMemoryPeak() const;

private:
    struct Open;
    QByteArray m_data;
    size_t m_streamMemoryLimit;
    std::unique_ptr<Open> m_open;
};
