// make-corpus: writes the benchmark corpus, the same for the same seed on any machine.
//
//   make-corpus [--seed S] [--pdf N] [--docx N] [--big-docx MB] [--long-pdf PAGES] OUTDIR
//
// --pdf and --docx write OUTDIR/pdf/doc-NNN.pdf and OUTDIR/docx/doc-NNN.docx with a
// manifest.tsv beside them (pages, or document XML bytes); --big-docx writes
// OUTDIR/big.docx with MB megabytes (10^6 bytes) of document XML; --long-pdf writes
// OUTDIR/long.pdf with PAGES pages.
#include "corpus.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

namespace {

// The flush makes each line appear as its step ends, even when stdout is a pipe or a file and
// would otherwise be held in a buffer.
void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Returns the exit status 1, so main can report an error and stop in a single return statement.
int fail(const QString &why)
{
    std::fprintf(stderr, "make-corpus: %s\n", qPrintable(why));
    return 1;
}

// The join puts a newline between entries and the added one ends the last. Does not create the
// folder, so the caller must have made it first.
bool writeManifest(const QString &path, const QStringList &lines)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Text) &&
           f.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n') > 0;
}

// Pads to three digits but never cuts: 7 gives doc-007 and 1000 gives doc-1000, so names sort in
// numeric order up to 999.
QString numbered(int i)
{
    return QStringLiteral("doc-") + QString::number(i).rightJustified(3, QLatin1Char('0'));
}

} // namespace

int main(int argc, char *argv[])
{
    // Fonts need a GUI application, but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The constructor picks the platform plugin from QT_QPA_PLATFORM, so the variable has to be
    // set before this line. A value already in the environment is kept.
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes the benchmark corpus."));
    parser.addHelpOption();
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed (default 1)."),
                                        QStringLiteral("S"), QStringLiteral("1"));
    // For this and the other outputs the default of 0 skips the matching block below.
    const QCommandLineOption pdfOption(QStringLiteral("pdf"),
                                       QStringLiteral("PDFs of 1 to 50 pages."),
                                       QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption docxOption(QStringLiteral("docx"), QStringLiteral("DOCX files."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption bigOption(
        QStringLiteral("big-docx"), QStringLiteral("One DOCX with MB megabytes of document XML."),
        QStringLiteral("MB"), QStringLiteral("0"));
    const QCommandLineOption longOption(QStringLiteral("long-pdf"),
                                        QStringLiteral("One PDF of PAGES pages."),
                                        QStringLiteral("PAGES"), QStringLiteral("0"));
    parser.addOptions({seedOption, pdfOption, docxOption, bigOption, longOption});
    parser.addPositionalArgument(QStringLiteral("OUTDIR"), QStringLiteral("Where to write."));
    // On --help or an unknown option this prints a message and ends the process itself, so the
    // code below sees only options that were declared.
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("give one output folder (see --help)"));

    bool ok = true;
    // Reads one count and folds its validity into ok, so one bad value is remembered whatever
    // follows. For example, -3 parses but fails n >= 0 and clears ok.
    const auto count = [&](const QCommandLineOption &o) {
        bool good = false;
        const qint64 n = parser.value(o).toLongLong(&good);
        ok = ok && good && n >= 0;
        return n;
    };
    // This call overwrites ok instead of combining with it, so it must stay ahead of the count()
    // calls. Placed after them, a good seed would wipe out an earlier bad count.
    const quint64 seed = parser.value(seedOption).toULongLong(&ok);
    const int pdfs = int(count(pdfOption));
    const int docxs = int(count(docxOption));
    const qint64 bigMB = count(bigOption);
    const int longPages = int(count(longOption));
    // One check covers all five values, before a folder or file is created.
    if (!ok)
        return fail(QStringLiteral("counts and the seed must be whole numbers"));

    const QDir out(parser.positionalArguments().constFirst());
    QString error;
    if (pdfs > 0) {
        // mkpath also creates OUTDIR and its parents, and succeeds if the folder already exists.
        if (!out.mkpath(QStringLiteral("pdf")))
            return fail(QStringLiteral("cannot create ") + out.filePath(QStringLiteral("pdf")));
        QStringList manifest;
        int total = 0;
        for (int i = 1; i <= pdfs; ++i) {
            const std::uint64_t docSeed = corpus::documentSeed(seed, corpus::PdfKind, i);
            corpus::Random rng(docSeed);
            // The page count is drawn first and the seed for writePdf second, from the same
            // generator. Swapping the two draws, or adding one before them, would change the
            // documents produced for a given seed.
            const int pages = corpus::corpusPdfPages(rng);
            const QString name = numbered(i) + QStringLiteral(".pdf");
            if (!corpus::writePdf(out.filePath(QStringLiteral("pdf/") + name), rng.next(), pages,
                                  &error))
                return fail(error);
            manifest << name + QLatin1Char('\t') + QString::number(pages);
            total += pages;
        }
        // Reached only when the whole loop succeeded. A failed document ends the run earlier,
        // leaving the finished PDFs without a new manifest.
        if (!writeManifest(out.filePath(QStringLiteral("pdf/manifest.tsv")), manifest))
            return fail(QStringLiteral("cannot write the PDF manifest"));
        say(QStringLiteral("%1 PDFs, %2 pages").arg(pdfs).arg(total));
    }
    if (docxs > 0) {
        if (!out.mkpath(QStringLiteral("docx")))
            return fail(QStringLiteral("cannot create ") + out.filePath(QStringLiteral("docx")));
        QStringList manifest;
        qint64 total = 0;
        for (int i = 1; i <= docxs; ++i) {
            const std::uint64_t docSeed = corpus::documentSeed(seed, corpus::DocxKind, i);
            corpus::Random rng(docSeed);
            // Only a target: writeDocx comes close to it, so the manifest and the total use the
            // size it reports in written.
            const qint64 target = corpus::corpusDocxXmlBytes(rng);
            const QString name = numbered(i) + QStringLiteral(".docx");
            qint64 written = 0;
            if (!corpus::writeDocx(out.filePath(QStringLiteral("docx/") + name), rng.next(), target,
                                   &error, &written))
                return fail(error);
            manifest << name + QLatin1Char('\t') + QString::number(written);
            total += written;
        }
        if (!writeManifest(out.filePath(QStringLiteral("docx/manifest.tsv")), manifest))
            return fail(QStringLiteral("cannot write the DOCX manifest"));
        say(QStringLiteral("%1 DOCX files, %2 bytes of document XML").arg(docxs).arg(total));
    }
    if (bigMB > 0) {
        // Creates OUTDIR itself, since the blocks above may have been skipped.
        if (!out.mkpath(QStringLiteral(".")))
            return fail(QStringLiteral("cannot create ") + out.path());
        qint64 written = 0;
        // The size comes from the command line, so nothing is drawn here and the document seed is
        // passed on directly. bigMB is 64-bit, so 3000 gives 3000000000 bytes without overflowing
        // an int.
        if (!corpus::writeDocx(out.filePath(QStringLiteral("big.docx")),
                               corpus::documentSeed(seed, corpus::BigDocxKind, 0),
                               bigMB * 1000 * 1000, &error, &written))
            return fail(error);
        say(QStringLiteral("big.docx, %1 bytes of document XML").arg(written));
    }
    if (longPages > 0) {
        if (!out.mkpath(QStringLiteral(".")))
            return fail(QStringLiteral("cannot create ") + out.path());
        // The separate kind keeps this seed independent of the --pdf run, so long.pdf is the same
        // whatever other outputs are asked for.
        if (!corpus::writePdf(out.filePath(QStringLiteral("long.pdf")),
                              corpus::documentSeed(seed, corpus::LongPdfKind, 0), longPages,
                              &error))
            return fail(error);
        say(QStringLiteral("long.pdf, %1 pages").arg(longPages));
    }
    // With every count at 0 the run also ends here, having written nothing and not created OUTDIR.
    return 0;
}
