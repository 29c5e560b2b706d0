// The two extractors on one large document each: a DOCX with about 100 MB of
// document XML (MB/s of XML, and peak memory against the size of its text) and a PDF
// of 2,000 text pages (pages/s and peak memory).
//
//   bench_extract [--corpus=DIR] [--docx-mb=100] [--pdf-pages=2000] [benchmark options]
//
// The documents are DIR/big.docx and DIR/long.pdf, written by the corpus generator when
// missing (into a temporary folder when no DIR is given).
#include "benchutil.h"
#include "corpus.h"
#include "docxmarkdown.h"
#include "docxtotext.h"
#include "pdftotext.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <quazip/quazip.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

qint64 documentXmlBytes(const QString &docx)
{
    QuaZip zip(docx);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(QStringLiteral("word/document.xml")))
        return 0;
    QuaZipFileInfo64 info;
    return zip.getCurrentFileInfo(&info) ? qint64(info.uncompressedSize) : 0;
}

struct Figures
{
    qint64 textBytes = 0;
    std::int64_t peak = 0;
    bool exact = true;
    int pages = 0;
};

qint64 utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

qint64 utf8Size(const QByteArray &text)
{
    return text.size();
}

int formFeeds(const QString &text)
{
    return int(text.count(QChar(0x0C)));
}

int formFeeds(const QByteArray &text)
{
    return int(text.count('\f'));
}

// Runs one extraction per iteration; the time counts the extraction only.
template <typename Extract> Figures measure(benchmark::State &state, Extract extract)
{
    Figures f;
    for (auto _ : state) {
        state.PauseTiming();
        decltype(extract(nullptr)) text;
        const benchutil::PeakMemory memory;
        state.ResumeTiming();
        QString reason;
        text = extract(&reason);
        state.PauseTiming();
        if (!text) {
            state.SkipWithError(qPrintable(reason));
            state.ResumeTiming();
            break;
        }
        f.peak = std::max(f.peak, memory.growth());
        f.exact = f.exact && memory.exact();
        f.textBytes = utf8Size(*text);
        f.pages = formFeeds(*text);
        text.reset();
        state.ResumeTiming();
    }
    if (!f.exact)
        state.SetLabel("peak_MB may include earlier work: the kernel kept its high-water mark");
    state.counters["text_MB"] = double(f.textBytes) / 1e6;
    state.counters["peak_MB"] = double(f.peak) / 1e6;
    if (f.textBytes > 0)
        state.counters["peak/text"] = double(f.peak) / double(f.textBytes);
    return f;
}

void xmlRate(benchmark::State &state, qint64 xmlBytes)
{
    state.counters["xml_MB"] = double(xmlBytes) / 1e6;
    state.counters["xml_MB/s"] = benchmark::Counter(
        double(xmlBytes) / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The text as a QString, as the program's reader returns it today.
void convertDocx(benchmark::State &state, const QString &path, qint64 xmlBytes)
{
    measure(state, [&path](QString *reason) { return convert_docx_to_txt(path, reason); });
    xmlRate(state, xmlBytes);
}

// The text as UTF-8, as the reader makes it and a file takes it.
void convertDocxUtf8(benchmark::State &state, const QString &path, qint64 xmlBytes)
{
    measure(state, [&path](QString *reason) { return convert_docx_to_utf8(path, reason); });
    xmlRate(state, xmlBytes);
}

// The Markdown, which must cost little more than the text.
void convertDocxMarkdown(benchmark::State &state, const QString &path, qint64 xmlBytes)
{
    measure(state, [&path](QString *reason) { return convert_docx_to_markdown(path, reason); });
    xmlRate(state, xmlBytes);
}

void convertPdf(benchmark::State &state, const QString &path)
{
    const Figures f =
        measure(state, [&path](QString *reason) { return convert_pdf_to_txt(path, reason); });
    state.counters["pages"] = f.pages;
    state.counters["pages/s"] = benchmark::Counter(double(f.pages) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

int number(const QString &text, int fallback)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QString corpusDir = benchutil::takeOption(&argc, argv, "corpus");
    const int docxMB = number(benchutil::takeOption(&argc, argv, "docx-mb"), 100);
    const int pdfPages = number(benchutil::takeOption(&argc, argv, "pdf-pages"), 2000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The generator draws PDFs with Qt's fonts: a GUI application, without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir scratch;
    if (corpusDir.isEmpty())
        corpusDir = scratch.path();
    QDir().mkpath(corpusDir);
    const QString docx = QDir(corpusDir).filePath(QStringLiteral("big.docx"));
    const QString pdf = QDir(corpusDir).filePath(QStringLiteral("long.pdf"));
    // Seed 1 is make-corpus's default: these are the files it writes.
    const std::uint64_t seed = 1;
    QString error;
    if (!QFileInfo::exists(docx)) {
        std::fprintf(stderr, "writing %s (%d MB of document XML)\n", qPrintable(docx), docxMB);
        if (!corpus::writeDocx(docx, corpus::documentSeed(seed, corpus::BigDocxKind, 0),
                               qint64(docxMB) * 1000 * 1000, &error))
            return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    }
    if (!QFileInfo::exists(pdf)) {
        std::fprintf(stderr, "writing %s (%d pages)\n", qPrintable(pdf), pdfPages);
        if (!corpus::writePdf(pdf, corpus::documentSeed(seed, corpus::LongPdfKind, 0), pdfPages,
                              &error))
            return std::fprintf(stderr, "%s\n", qPrintable(error)), 1;
    }

    const qint64 xmlBytes = documentXmlBytes(docx);
    // Wall time, and the CPU time of the whole process: large parts are inflated on a
    // second thread.
    benchmark::RegisterBenchmark("convert_docx_to_txt/big.docx", convertDocx, docx, xmlBytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("convert_docx_to_utf8/big.docx", convertDocxUtf8, docx, xmlBytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("convert_docx_to_markdown/big.docx", convertDocxMarkdown, docx,
                                 xmlBytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("convert_pdf_to_txt/long.pdf", convertPdf, pdf)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
