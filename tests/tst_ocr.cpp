// Scanned pages: which pages are recognised in each mode, their words, text pages left
// exactly as they were, missing language models, and documents that forbid copying. The
// scans are made here: text drawn by QPdfWriter, rendered by Poppler, and the picture
// alone written into a new PDF. Runs go through the pipeline and its helper processes.
#include "ocr.h"
#include "pdftotext.h"
#include "testdocs.h"
#include "workthread.h"

#include <QtTest>

#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(OcrMode)

namespace {

const QStringList scannedLines = {
    "Quarterly report of the northern harbour",
    "Invoice number 4821 dated March 2019",
    "Please remit payment within thirty days",
};
const QStringList openingLines = {"Opening page written as text"};
const QStringList closingLines = {"Closing page written as text", "with a second line"};

struct PageSpec
{
    QStringList lines;
    bool scanned = false;
};

void drawLines(QPainter &painter, const QStringList &lines)
{
    int y = 100;
    for (const QString &line : lines) {
        painter.drawText(72, y, line);
        y += 30;
    }
}

// The first page of a PDF as a grey picture, as a scanner at dpi would give it.
QImage renderFirstPage(const QString &pdf, int dpi)
{
    const std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file(QFile::encodeName(pdf).toStdString()));
    if (!doc || doc->pages() < 1)
        return QImage();
    const std::unique_ptr<poppler::page> page(doc->create_page(0));
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
    const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    if (!image.is_valid())
        return QImage();
    return QImage(reinterpret_cast<const uchar *>(image.const_data()), image.width(),
                  image.height(), image.bytes_per_row(), QImage::Format_ARGB32)
        .convertToFormat(QImage::Format_Grayscale8);
}

// A PDF of the given pages in 14-point type: text pages drawn as text, scanned pages as a
// 150-dpi picture of the same drawing that covers the page and holds no text.
bool writeDocument(const QString &path, const QVector<PageSpec> &pages)
{
    QVector<QImage> scans(pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        if (!pages.at(i).scanned)
            continue;
        const QString drawn = path + QStringLiteral(".drawn.pdf");
        if (!testdocs::drawPdf(drawn, 14, [&](QPdfWriter &, QPainter &painter) {
                drawLines(painter, pages.at(i).lines);
            }))
            return false;
        scans[i] = renderFirstPage(drawn, 150);
        QFile::remove(drawn);
        if (scans.at(i).isNull())
            return false;
    }
    return testdocs::drawPdf(path, 14, [&](QPdfWriter &writer, QPainter &painter) {
        const QRectF page(QPointF(0, 0), writer.pageLayout().fullRect(QPageLayout::Point).size());
        for (int i = 0; i < pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            if (pages.at(i).scanned)
                painter.drawImage(page, scans.at(i));
            else
                drawLines(painter, pages.at(i).lines);
        }
    });
}

QSet<QString> wordsOf(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    const QStringList words = text.toLower().split(separators, Qt::SkipEmptyParts);
    return QSet<QString>(words.cbegin(), words.cend());
}

QSet<QString> wordsOf(const QStringList &lines)
{
    return wordsOf(lines.join(QLatin1Char('\n')));
}

bool hasLetterOrDigit(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

struct Run
{
    ConversionResult result;
    QString text;
};

// Converts one document through the pipeline; its text is empty unless it was created.
Run convert(const QString &path, const ConversionOptions &options)
{
    WorkThread worker({path}, options);
    QSignalSpy converted(&worker, &WorkThread::results);
    worker.start();
    Run run;
    if (!worker.wait(240000) || converted.count() != 1)
        return run;
    run.result = qvariant_cast<ConversionResult>(converted.at(0).at(0));
    if (run.result.created()) {
        QByteArray bytes = testdocs::readFile(run.result.outputPath);
        // The writer ends the file with one line feed after the text.
        bytes.chop(1);
        run.text = QString::fromUtf8(bytes);
    }
    return run;
}

ConversionOptions withOcr(OcrMode mode, const QString &languages = QStringLiteral("eng"))
{
    ConversionOptions options;
    options.ocr = mode;
    options.ocrLanguages = languages;
    return options;
}

// A picture like a photograph: soft patches of grey with grain, and no text.
QImage noisePicture(int width, int height)
{
    QImage coarse(width / 40, height / 40, QImage::Format_Grayscale8);
    QRandomGenerator random(20240617);
    for (int y = 0; y < coarse.height(); ++y) {
        for (int x = 0; x < coarse.width(); ++x)
            coarse.scanLine(y)[x] = uchar(random.bounded(256));
    }
    QImage picture = coarse.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < picture.height(); ++y) {
        uchar *line = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            line[x] = uchar(qBound(0, line[x] + int(random.bounded(61)) - 30, 255));
    }
    return picture;
}

bool runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class TestOcr : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scannedPageGivesItsWords();
    void mixedDocumentKeepsTextPages();
    void modes_data();
    void modes();
    void onlyScansAreRecognised();
    void pictureWithoutTextGivesNothing();
    void scanStoredSidewaysIsRead();
    void largePagesAreRenderedSmaller_data();
    void largePagesAreRenderedSmaller();
    void missingModelFailsWhatNeedsIt_data();
    void missingModelFailsWhatNeedsIt();
    void lockedDocumentsAreNotRecognised_data();
    void lockedDocumentsAreNotRecognised();

private:
    QTemporaryDir m_dir;
    QString m_scanned; // one scanned page
    QString m_text;    // one text page
    QString m_mixed;   // text, scanned, text
};

void TestOcr::initTestCase()
{
    qRegisterMetaType<ConversionResult>();
    if (!installed_ocr_languages().contains(QStringLiteral("eng")))
        QSKIP("the English OCR model (tesseract-ocr-eng) is not installed");
    QVERIFY(m_dir.isValid());
    m_scanned = m_dir.filePath("scanned.pdf");
    m_text = m_dir.filePath("text.pdf");
    m_mixed = m_dir.filePath("mixed.pdf");
    QVERIFY(writeDocument(m_scanned, {{scannedLines, true}}));
    QVERIFY(writeDocument(m_text, {{scannedLines, false}}));
    QVERIFY(writeDocument(m_mixed,
                          {{openingLines, false}, {scannedLines, true}, {closingLines, false}}));
    // The scanned page really has no text layer.
    const std::optional<QString> layer = convert_pdf_to_txt(m_scanned);
    QVERIFY(layer);
    QVERIFY(!hasLetterOrDigit(*layer));
}

void TestOcr::scannedPageGivesItsWords()
{
    const Run run = convert(m_scanned, withOcr(OcrMode::Auto));
    QVERIFY2(run.result.created(), qPrintable(run.result.reason));
    QCOMPARE(wordsOf(run.text), wordsOf(scannedLines));
    QVERIFY(run.text.endsWith(QStringLiteral("\n\f")));
    QCOMPARE(run.text.count(QLatin1Char('\f')), 1);
    QCOMPARE(run.result.ocrPages, 1);
    QCOMPARE(run.result.note, QStringLiteral("1 page of 1 read by OCR"));
}

void TestOcr::mixedDocumentKeepsTextPages()
{
    const std::optional<QString> layer = convert_pdf_to_txt(m_mixed);
    QVERIFY(layer);
    const QStringList layerPages = layer->split(QLatin1Char('\f'));
    QCOMPARE(layerPages.size(), 4);

    // One page per range over two helpers: the pages are recognised apart and joined.
    ConversionOptions options = withOcr(OcrMode::Auto);
    options.jobs = 2;
    options.splitPages = 1;
    const Run run = convert(m_mixed, options);
    QVERIFY2(run.result.created(), qPrintable(run.result.reason));
    const QStringList pages = run.text.split(QLatin1Char('\f'));
    QCOMPARE(pages.size(), 4);
    QCOMPARE(pages.at(0), layerPages.at(0));
    QCOMPARE(wordsOf(pages.at(1)), wordsOf(scannedLines));
    QCOMPARE(pages.at(2), layerPages.at(2));
    QCOMPARE(pages.at(3), QString());
    QCOMPARE(run.result.ocrPages, 1);
    QCOMPARE(run.result.note, QStringLiteral("1 page of 3 read by OCR"));
}

void TestOcr::modes_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<OcrMode>("mode");
    QTest::addColumn<int>("ocrPages");
    QTest::addColumn<bool>("words"); // false: the page comes out without text

    QTest::newRow("off leaves a scanned page empty") << "scanned" << OcrMode::Off << 0 << false;
    QTest::newRow("auto keeps a text page's layer") << "text" << OcrMode::Auto << 0 << true;
    QTest::newRow("always recognises a text page") << "text" << OcrMode::Always << 1 << true;
    QTest::newRow("always recognises a scanned page") << "scanned" << OcrMode::Always << 1 << true;
}

void TestOcr::modes()
{
    QFETCH(QString, document);
    QFETCH(OcrMode, mode);
    QFETCH(int, ocrPages);
    QFETCH(bool, words);
    const Run run = convert(m_dir.filePath(document + ".pdf"), withOcr(mode));
    QVERIFY2(run.result.created(), qPrintable(run.result.reason));
    QCOMPARE(run.result.ocrPages, ocrPages);
    if (words) {
        QCOMPARE(wordsOf(run.text), wordsOf(scannedLines));
    } else {
        QVERIFY(!hasLetterOrDigit(run.text));
        QCOMPARE(run.result.note, QStringLiteral("1 page of 1 without text; no text found"));
    }
    if (ocrPages == 0 && words)
        QCOMPARE(run.text, convert_pdf_to_txt(m_text).value_or(QString()));
}

// A born-digital document's pages draw vectors, pictures and text; only the page that a
// picture covers and that draws no text is a scan. Every other page is as without OCR,
// even one whose text has no letter.
void TestOcr::onlyScansAreRecognised()
{
    const QString drawn = m_dir.filePath("scan-source.pdf");
    QVERIFY(testdocs::drawPdf(
        drawn, 14, [](QPdfWriter &, QPainter &painter) { drawLines(painter, scannedLines); }));
    const QImage scan = renderFirstPage(drawn, 150);
    QVERIFY(!scan.isNull());
    QImage figure(300, 200, QImage::Format_RGB32);
    figure.fill(Qt::darkCyan);
    QPainter(&figure).fillRect(40, 40, 120, 90, Qt::yellow);

    const QString path = m_dir.filePath("born-digital.pdf");
    QVERIFY(testdocs::drawPdf(path, 14, [&](QPdfWriter &writer, QPainter &painter) {
        const QRectF page(QPointF(0, 0), writer.pageLayout().fullRect(QPageLayout::Point).size());
        // A chart of bars and a line, in vectors only.
        painter.drawLine(QPointF(72, 700), QPointF(520, 700));
        painter.drawLine(QPointF(72, 700), QPointF(72, 200));
        for (int i = 0; i < 8; ++i)
            painter.fillRect(QRectF(90 + 52 * i, 700 - 50 * (i % 5 + 1), 36, 50 * (i % 5 + 1)),
                             QColor::fromHsv(40 * i, 200, 200));
        QPolygonF trend;
        for (int i = 0; i < 8; ++i)
            trend << QPointF(108 + 52 * i, 650 - 40 * i);
        painter.drawPolyline(trend);
        // Figures that fill most of the page, each with a short label.
        writer.newPage();
        const double half = page.height() / 2;
        painter.drawImage(QRectF(0, 0, page.width(), half - 40), figure);
        painter.drawImage(QRectF(0, half, page.width(), half - 60), figure);
        painter.drawText(QPointF(72, half - 20), QStringLiteral("Fig. 1"));
        painter.drawText(QPointF(72, page.height() - 40), QStringLiteral("Fig. 2"));
        // A layer of marks only.
        writer.newPage();
        painter.drawText(QPointF(200, 300), QStringLiteral("% - - %"));
        writer.newPage();
        painter.drawImage(page, scan);
    }));
    const std::optional<QString> layer = convert_pdf_to_txt(path);
    QVERIFY(layer);
    const QStringList layerPages = layer->split(QLatin1Char('\f'));
    QCOMPARE(layerPages.size(), 5);
    QVERIFY2(layerPages.at(1).contains(QStringLiteral("Fig. 2")), qPrintable(layerPages.at(1)));
    // The writer places the spaces rather than drawing them.
    QCOMPARE(layerPages.at(2).trimmed().remove(QLatin1Char(' ')), QStringLiteral("%--%"));

    const Run run = convert(path, withOcr(OcrMode::Auto));
    QVERIFY2(run.result.created(), qPrintable(run.result.reason));
    QCOMPARE(run.result.ocrPages, 1);
    const QStringList pages = run.text.split(QLatin1Char('\f'));
    QCOMPARE(pages.size(), 5);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(pages.at(i), layerPages.at(i));
    QCOMPARE(wordsOf(pages.at(3)), wordsOf(scannedLines));
}

// A picture that covers the page but holds no text: Tesseract's guesses at its texture
// are not text, and the page says so, each page that shows it.
void TestOcr::pictureWithoutTextGivesNothing()
{
    const QString path = m_dir.filePath("photograph.pdf");
    const QImage photograph = noisePicture(1240, 1754);
    QVERIFY(testdocs::drawPdf(path, 14, [&](QPdfWriter &writer, QPainter &painter) {
        const QRectF page(QPointF(0, 0), writer.pageLayout().fullRect(QPageLayout::Point).size());
        painter.drawText(QPointF(72, 72), QStringLiteral("A page of text before it"));
        writer.newPage();
        painter.drawImage(page, photograph);
        writer.newPage();
        painter.drawText(QPointF(72, 72), QStringLiteral("A page of text between"));
        writer.newPage();
        painter.drawImage(page, photograph);
    }));
    const Run run = convert(path, withOcr(OcrMode::Auto));
    QVERIFY2(run.result.created(), qPrintable(run.result.reason));
    const QStringList pages = run.text.split(QLatin1Char('\f'));
    QCOMPARE(pages.size(), 5);
    QCOMPARE(pages.at(1), QString());
    QCOMPARE(pages.at(3), QString());
    QCOMPARE(run.result.ocrPages, 0);
    // Pages read in separate ranges are named apart.
    for (const char *page : {"2", "4"}) {
        const QRegularExpression named(QStringLiteral("\\b%1(, \\d+)?: (a picture|pictures) "
                                                      "without readable text")
                                           .arg(QLatin1String(page)));
        QVERIFY2(run.result.note.contains(named), qPrintable(run.result.note));
    }
}

// A scanner may store its picture turned a quarter and have the page turn it back: the
// page shows lines of text, and they are read.
void TestOcr::scanStoredSidewaysIsRead()
{
    const QString drawn = m_dir.filePath("sideways-source.pdf");
    QVERIFY(testdocs::drawPdf(
        drawn, 14, [](QPdfWriter &, QPainter &painter) { drawLines(painter, scannedLines); }));
    QImage scan = renderFirstPage(drawn, 150);
    QVERIFY(!scan.isNull());
    // Grain, as a scanner's, makes the writer store the picture as a JPEG.
    QRandomGenerator random(7);
    for (int y = 0; y < scan.height(); ++y) {
        uchar *line = scan.scanLine(y);
        for (int x = 0; x < scan.width(); ++x)
            line[x] = uchar(qBound(0, line[x] + int(random.bounded(17)) - 8, 255));
    }
    const QImage stored = scan.transformed(QTransform().rotate(-90));
    const QString path = m_dir.filePath("sideways.pdf");
    QVERIFY(testdocs::drawPdf(path, 14, [&](QPdfWriter &writer, QPainter &painter) {
        const QSizeF page = writer.pageLayout().fullRect(QPageLayout::Point).size();
        painter.translate(page.width(), 0);
        painter.rotate(90);
        painter.drawImage(QRectF(0, 0, page.height(), page.width()), stored);
    }));
    QVERIFY(testdocs::readFile(path).contains("/DCTDecode"));
    const Run run = convert(path, withOcr(OcrMode::Auto));
    QVERIFY2(run.result.created(), qPrintable(run.result.reason));
    QCOMPARE(run.result.ocrPages, 1);
    QCOMPARE(wordsOf(run.text), wordsOf(scannedLines));
}

void TestOcr::largePagesAreRenderedSmaller_data()
{
    QTest::addColumn<QSizeF>("points");
    QTest::addColumn<int>("dpi"); // 0: lower than 300, the pixels bounded

    QTest::newRow("letter") << QSizeF(612, 792) << 300;
    QTest::newRow("A4") << QSizeF(595, 842) << 300;
    QTest::newRow("A4 landscape") << QSizeF(842, 595) << 300;
    QTest::newRow("legal, within the bound") << QSizeF(612, 1008) << 300;
    QTest::newRow("poster") << QSizeF(2268, 4032) << 0;
    QTest::newRow("long strip") << QSizeF(200, 14400) << 0;
    QTest::newRow("huge") << QSizeF(14400, 14400) << 0;
}

// A page is rendered at 300 dpi unless that would pass the pixels of two letter pages
// at 300 dpi; a larger page gets a lower resolution, never a larger image.
void TestOcr::largePagesAreRenderedSmaller()
{
    QFETCH(QSizeF, points);
    QFETCH(int, dpi);
    const std::optional<OcrRenderSize> size = ocr_render_size(points.width(), points.height());
    QVERIFY(size);
    const double letterPixels = 2550.0 * 3300.0;
    QVERIFY(double(size->width) * size->height <= 2 * letterPixels);
    QCOMPARE(size->width, int(std::ceil(points.width() * size->dpi / 72)));
    QCOMPARE(size->height, int(std::ceil(points.height() * size->dpi / 72)));
    if (dpi > 0) {
        QCOMPARE(size->dpi, dpi);
    } else {
        QVERIFY(size->dpi < 300);
        // Not smaller than it needs to be.
        QVERIFY(double(size->width) * size->height > 1.5 * letterPixels);
    }
    QVERIFY(!ocr_render_size(0, 792));
}

void TestOcr::missingModelFailsWhatNeedsIt_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<OcrMode>("mode");
    QTest::addColumn<QString>("languages");
    QTest::addColumn<QString>("failure"); // empty: the text is created

    QTest::newRow("scanned page, model missing")
        << "scanned" << OcrMode::Auto << "eng+deu"
        << "the OCR model for \"deu\" is not installed (Debian package tesseract-ocr-deu)";
    QTest::newRow("mixed document, model missing")
        << "mixed" << OcrMode::Auto << "deu"
        << "the OCR model for \"deu\" is not installed (Debian package tesseract-ocr-deu)";
    QTest::newRow("model name with underscore")
        << "scanned" << OcrMode::Auto << "chi_sim"
        << "the OCR model for \"chi_sim\" is not installed (Debian package tesseract-ocr-chi-sim)";
    QTest::newRow("path in place of a model") << "scanned" << OcrMode::Auto << "../eng"
                                              << "\"../eng\" is not the name of an OCR language";
    QTest::newRow("no language") << "scanned" << OcrMode::Auto << "+"
                                 << "no OCR language is chosen";
    QTest::newRow("text page needs no model") << "text" << OcrMode::Auto << "deu" << QString();
    QTest::newRow("off needs no model") << "scanned" << OcrMode::Off << "deu" << QString();
    QTest::newRow("always needs it for a text page")
        << "text" << OcrMode::Always << "deu"
        << "the OCR model for \"deu\" is not installed (Debian package tesseract-ocr-deu)";
}

void TestOcr::missingModelFailsWhatNeedsIt()
{
    QFETCH(QString, document);
    QFETCH(OcrMode, mode);
    QFETCH(QString, languages);
    QFETCH(QString, failure);
    // A models folder holding English and the orientation model only, whatever else this
    // machine has installed; the helpers inherit it.
    QTemporaryDir models;
    const QString installed = ocr_data_path();
    for (const char *model : {"eng.traineddata", "osd.traineddata"})
        QFile::link(installed + "/" + model, models.filePath(model));
    const QByteArray previous = qgetenv("TESSDATA_PREFIX");
    qputenv("TESSDATA_PREFIX", QFile::encodeName(models.path()));
    const auto restore = qScopeGuard([&] {
        if (previous.isNull())
            qunsetenv("TESSDATA_PREFIX");
        else
            qputenv("TESSDATA_PREFIX", previous);
    });
    QCOMPARE(installed_ocr_languages(), QStringList{"eng"});

    QTemporaryDir dir;
    const QString input = dir.filePath(document + ".pdf");
    QVERIFY(QFile::copy(m_dir.filePath(document + ".pdf"), input));
    const Run run = convert(input, withOcr(mode, languages));
    if (failure.isEmpty()) {
        QVERIFY2(run.result.created(), qPrintable(run.result.reason));
    } else {
        QVERIFY(!run.result.created());
        QCOMPARE(run.result.reason, failure);
        // The pages read before the failure are not left behind.
        QVERIFY(!QFileInfo::exists(dir.filePath("txt/" + document + ".txt")));
    }
}

void TestOcr::lockedDocumentsAreNotRecognised_data()
{
    QTest::addColumn<QStringList>("qpdfArgs");
    QTest::addColumn<OcrMode>("mode");
    QTest::addColumn<QString>("failure");

    const QStringList forbidCopy = {"--encrypt", "", "owner", "256", "--extract=n", "--"};
    const QStringList password = {"--encrypt", "secret", "owner", "256", "--"};
    QTest::newRow("copying forbidden, auto")
        << forbidCopy << OcrMode::Auto << "the document forbids copying its text";
    QTest::newRow("copying forbidden, always")
        << forbidCopy << OcrMode::Always << "the document forbids copying its text";
    QTest::newRow("user password, auto")
        << password << OcrMode::Auto << "the document needs a password";
}

void TestOcr::lockedDocumentsAreNotRecognised()
{
    QFETCH(QStringList, qpdfArgs);
    QFETCH(OcrMode, mode);
    QFETCH(QString, failure);
    if (QStandardPaths::findExecutable("qpdf").isEmpty())
        QSKIP("qpdf is not installed");
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked.pdf");
    QVERIFY(runTool("qpdf", qpdfArgs + QStringList{m_scanned, locked}));
    const Run run = convert(locked, withOcr(mode));
    QVERIFY(!run.result.created());
    QCOMPARE(run.result.reason, failure);
    QCOMPARE(run.result.ocrPages, 0);
}

QTEST_MAIN(TestOcr)
#include "tst_ocr.moc"
