// Generators of realistic documents and paths for the benchmarks. Everything is drawn
// from a seed by a generator defined here, so the same seed gives the same text and
// shape on any machine and with any standard library.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace corpus {

// splitmix64: tiny, fully specified, and good enough for test data. The standard
// distributions are not used because their output differs between libraries.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();
    // A value in [0, n).
    int below(int n);
    // A value in [lo, hi].
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    double unit();
    bool chance(double p) { return unit() < p; }
    template <typename T, int N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

private:
    std::uint64_t m_state;
};

// The kinds of document, each drawn from seeds of its own.
enum Kind { PdfKind = 1, DocxKind = 2, BigDocxKind = 3, LongPdfKind = 4 };

// The seed of one document: it depends on the run's seed, the kind of document and its
// number only, so document 7 is the same whether 10 or 200 are written.
std::uint64_t documentSeed(std::uint64_t seed, int kind, int index);

// Prose built from a fixed vocabulary, with numbers, proper names and a few words
// outside ASCII, as in real reports.
QString sentence(Random &rng);
QString paragraph(Random &rng, int minSentences, int maxSentences);
QString title(Random &rng, int minWords, int maxWords);

// The page count of one corpus PDF: 1 to 50, short documents more often than long ones.
int corpusPdfPages(Random &rng);
// The document XML size aimed at for one corpus DOCX: about 10 KB to 700 KB.
qint64 corpusDocxXmlBytes(Random &rng);

// A PDF of exactly `pages` A4 pages drawn by QPdfWriter: a title page, numbered
// headings, paragraphs flowing over lines, columns and pages, some two-column pages,
// running headers and page numbers. Needs a QGuiApplication and fonts-dejavu-core.
bool writePdf(const QString &path, std::uint64_t seed, int pages, QString *error);

// A DOCX whose word/document.xml grows to about xmlBytes: headings, paragraphs of
// several formatted runs, tables, hyperlinks, tracked changes, footnote references,
// a header and a footer with a page field, and the footnotes part. The document XML is
// streamed into the zip, so any size can be written in little memory. The document
// XML's actual size is returned in *written.
bool writeDocx(const QString &path, std::uint64_t seed, qint64 xmlBytes, QString *error,
               qint64 *written = nullptr);

// Paths of the shape users collect: home, share and archive folders, nested project
// folders, names with dates, versions and counters, mixed case, several extensions.
QStringList realisticPaths(int count, std::uint64_t seed);

} // namespace corpus
