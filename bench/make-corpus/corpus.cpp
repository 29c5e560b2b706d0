// Generators of realistic documents and paths for the benchmarks.
#include "corpus.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <cmath>
#include <initializer_list>

namespace corpus {

// One step of SplitMix64: the state moves on by a fixed odd constant and the result is a mixed
// copy of it. Unsigned 64-bit arithmetic wraps by definition, so a seed gives the same sequence on
// every platform.
std::uint64_t Random::next()
{
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Gives 0 to n - 1. For n of 1 or less it returns 0 without calling next(), so such a call leaves
// the sequence where it was. The modulo favours low values by an amount too small to matter for
// the small n used here.
int Random::below(int n)
{
    return n <= 1 ? 0 : int(next() % std::uint64_t(n));
}

double Random::unit()
{
    // Dropping 11 of 64 bits leaves 53, which a double holds exactly, and the factor is 1 / 2^53.
    // The result is therefore at least 0 and always below 1: the largest is (2^53 - 1) / 2^53.
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

std::uint64_t documentSeed(std::uint64_t seed, int kind, int index)
{
    // Kind goes to bit 40 and above, and the index is multiplied before the XOR, as * binds
    // tighter than ^. The single draw then scatters the combined value, so neighbouring indexes do
    // not lead to similar seeds.
    Random r(seed ^ (std::uint64_t(kind) << 40) ^ std::uint64_t(index) * 0x100000001B3ull);
    return r.next();
}

namespace {

// Common words of business and technical prose; several hold "fi", "fl", "ff" and
// "ffi", which fonts draw as ligatures, as real text does.
// clang-format off
const char *const kWords[] = {
    "the", "of", "and", "to", "in", "a", "is", "that", "for", "on", "with", "as", "by", "this",
    "are", "be", "from", "at", "or", "which", "an", "was", "were", "it", "not", "all", "their",
    "has", "have", "been", "will", "can", "more", "other", "these", "than", "into", "its", "only",
    "also", "after", "such", "between", "each", "both", "under", "report", "project", "system",
    "data", "results", "analysis", "process", "design", "market", "customer", "service", "quality",
    "budget", "cost", "revenue", "growth", "office", "first", "field", "final", "file", "files",
    "effect", "effective", "efficient", "difficult", "flow", "flight", "staff", "official",
    "profile", "fifty", "affect", "offer", "offers", "sufficient", "specific", "significant",
    "traffic", "reflect", "conflict", "inflation", "influence", "afford", "benefit", "benefits",
    "define", "defined", "identify", "classification", "configuration", "workflow", "flexible",
    "financial", "figure", "figures", "fixed", "filter", "floor", "fleet", "fluid", "meeting",
    "committee", "board", "member", "members", "policy", "policies", "review", "approach",
    "method", "methods", "model", "models", "sample", "samples", "measure", "measured", "increase",
    "decrease", "average", "total", "annual", "quarter", "period", "region", "regional",
    "national", "public", "private", "company", "companies", "department", "management", "manager",
    "team", "teams", "support", "supply", "demand", "energy", "water", "network", "software",
    "hardware", "user", "users", "access", "security", "risk", "risks", "impact", "level",
    "levels", "rate", "rates", "value", "values", "table", "section", "chapter", "appendix",
    "summary", "overview", "scope", "objective", "objectives", "requirement", "requirements",
    "standard", "standards", "version", "release", "update", "change", "changes", "issue",
    "issues", "decision", "agreement", "contract", "payment", "invoice", "order", "delivery",
    "schedule", "plan", "planning", "strategy", "strategic", "operational", "technical",
    "economic", "environmental", "social", "research", "development", "training", "education",
    "health", "safety", "performance", "capacity", "resource", "resources", "material",
    "materials", "product", "products", "production", "equipment", "maintenance", "building",
    "construction", "transport", "logistics", "procurement", "evaluation", "assessment",
    "monitoring", "reporting", "compliance", "audit", "estimate", "estimated", "expected",
    "proposed", "required", "available", "current", "previous", "following", "several",
    "important", "relevant", "consistent", "particular", "general", "however", "therefore",
    "moreover", "although", "because", "while", "whereas", "provide", "provides", "include",
    "includes", "describe", "describes", "show", "shows", "indicate", "indicates", "suggest",
    "suggests", "require", "requires", "ensure", "improve", "reduce", "maintain", "achieve",
    "consider", "discuss", "present", "remain", "year", "years", "month", "months", "week", "day",
    "time", "number", "part", "case", "point", "group", "area", "areas", "world", "state",
    "country", "city", "people", "information", "knowledge", "experience", "evidence", "example",
    "examples", "context", "structure", "function", "framework", "component", "components",
    "interface", "document", "documents", "record", "records", "source", "sources", "output",
    "input",
};

// The generators pick from these tables by random draws, so adding, removing or reordering entries
// changes the documents that a given seed produces.
const char *const kNames[] = {
    "Anna", "Maria", "Thomas", "James", "Sofia", "Lukas", "Chen", "Priya", "Ahmed", "Elena",
    "Oliver", "Fatima", "Kenji", "Laura", "Mateo", "Ingrid", "Noah", "Zoe", "Pavel", "Amara",
};
const char *const kSurnames[] = {
    "Smith", "Müller", "García", "Rossi", "Novak", "Nguyen", "Kowalski", "Johansson", "Dubois",
    "Okafor", "Tanaka", "Schmidt", "Brown", "Silva", "Andersen", "Fischer", "Łukasz", "Moreau",
};
const char *const kPlaces[] = {
    "Zürich", "São Paulo", "Kraków", "Lyon", "Manchester", "Oslo", "Toronto", "Nairobi", "Osaka",
    "Málaga", "Rotterdam", "Gdańsk", "Austin", "Melbourne", "Reykjavík", "Porto",
};
// One name holds an ampersand, which has to be escaped on its way into DOCX XML; esc() does that.
const char *const kOrganisations[] = {
    "Northwind Ltd", "Acorn Holdings", "Bluefield Energy", "Harbour & Sons", "Meridian Group",
    "Old Mill Cooperative", "Saltmarsh Logistics", "Firefly Analytics", "Kestrel Works",
};
const char *const kMonths[] = {
    "January", "February", "March", "April", "May", "June", "July", "August", "September",
    "October", "November", "December",
};
// clang-format on

// The pieces of a braced list are evaluated in the order written, the operands of + are
// not: every text that takes more than one draw is joined through these, so the draws
// come in the same order, and the corpus out the same, with every compiler.
QString cat(std::initializer_list<QString> pieces)
{
    QString joined;
    for (const QString &piece : pieces)
        joined += piece;
    return joined;
}

// The same for XML pieces: rsid, paragraphStart and textRun all take draws, so two of them must
// not be operands of one +.
QByteArray catBytes(std::initializer_list<QByteArray> pieces)
{
    QByteArray joined;
    for (const QByteArray &piece : pieces)
        joined += piece;
    return joined;
}

// The literals in the tables are UTF-8, and decoding them as such keeps names like "Łukasz" whole.
// Text with letters beyond ASCII has to come through here or through QStringLiteral.
QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString num(int n)
{
    return QString::number(n);
}

QString word(Random &rng)
{
    return str(rng.pick(kWords));
}

QString number(Random &rng)
{
    // below(7) gives 0 to 6, so the default is one form among seven. The forms look like 2014,
    // 45%, 12.3%, €12,345, 3.4, 17 May and 260.
    switch (rng.below(7)) {
    case 0:
        return QString::number(rng.between(1990, 2030));
    case 1:
        return num(rng.between(1, 100)) + QLatin1Char('%');
    case 2:
        return cat({num(rng.between(1, 99)), str("."), num(rng.below(10)), str("%")});
    case 3:
        // The second group starts at 100, so it has three digits without any padding.
        return cat({str("€"), num(rng.between(1, 999)), str(","), num(rng.between(100, 999))});
    case 4:
        return cat({num(rng.between(1, 12)), str("."), num(rng.between(1, 9))});
    case 5:
        return cat({num(rng.between(1, 31)), str(" "), str(rng.pick(kMonths))});
    default:
        return QString::number(rng.between(2, 500));
    }
}

QString capitalised(const QString &s)
{
    // at(0) needs a character to read, hence the test for an empty string. Only the first
    // character changes; the rest keeps its case.
    return s.isEmpty() ? s : s.at(0).toUpper() + s.mid(1);
}

} // namespace

// Builds n tokens joined by single spaces. A full name, an organisation or a quoted pair counts as
// one token, so a sentence can hold more words than n.
QString sentence(Random &rng)
{
    const int n = rng.between(6, 26);
    QString s;
    for (int i = 0; i < n; ++i) {
        QString w;
        // One draw settles the kind by cumulative limits: of 100 values, 5 give a number, 2 a
        // person, 2 a place, 1 an organisation, 1 a quoted pair, and the other 89 a plain word.
        const int kind = rng.below(100);
        if (kind < 5)
            w = number(rng);
        else if (kind < 7)
            w = cat({str(rng.pick(kNames)), str(" "), str(rng.pick(kSurnames))});
        else if (kind < 9)
            w = str(rng.pick(kPlaces));
        else if (kind < 10)
            w = str(rng.pick(kOrganisations));
        else if (kind < 11)
            w = cat({str("“"), word(rng), str(" "), word(rng), str("”")});
        else
            w = word(rng);
        // A first token that starts with a digit, a euro sign or a quotation mark comes out
        // unchanged, as these have no upper case.
        if (i == 0)
            w = capitalised(w);
        else
            s += QLatin1Char(' ');
        s += w;
        // A comma or dash can follow the fourth token at the earliest and never the last one,
        // which gets the end mark instead. The chance is drawn only at places that qualify, so
        // reordering these conditions would shift all later draws.
        if (i + 1 < n && i > 2 && rng.chance(0.07))
            s += rng.chance(0.8) ? QStringLiteral(",") : QStringLiteral(" –");
    }
    // The second draw is made only when the first one misses; the question mark and the colon
    // share what the full stop leaves.
    s += rng.chance(0.93) ? QLatin1Char('.')
                          : (rng.chance(0.5) ? QLatin1Char('?') : QLatin1Char(':'));
    return s;
}

// Sentences are joined by one space, with none at either end. DocxBody::paragraph relies on this:
// it splits on single spaces and would turn a double one into an empty word.
QString paragraph(Random &rng, int minSentences, int maxSentences)
{
    const int n = rng.between(minSentences, maxSentences);
    QString p;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            p += QLatin1Char(' ');
        p += sentence(rng);
    }
    return p;
}

// The first word is always capitalised, the others only from four letters up, as in "Report of the
// Market".
QString title(Random &rng, int minWords, int maxWords)
{
    const int n = rng.between(minWords, maxWords);
    QString t;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            t += QLatin1Char(' ');
        QString w = word(rng);
        // Title case, but short words stay lower case, as in real headings.
        t += (i == 0 || w.size() > 3) ? capitalised(w) : w;
    }
    return t;
}

int corpusPdfPages(Random &rng)
{
    // Squaring a uniform value: most documents are short, a few run to 50 pages.
    const double u = rng.unit();
    // The factor stays just under 50, so the floor is at most 49 and the result runs from 1 to 50.
    // A draw of 0.5 gives 49.999 * 0.25 = 12.49, so 13 pages: half of the documents have no more
    // than that.
    return 1 + int(std::floor(49.999 * u * u));
}

qint64 corpusDocxXmlBytes(Random &rng)
{
    const double u = rng.unit();
    // The same squaring, from 10,000 bytes to just under 700,000. A draw of 0.5 gives 10,000 +
    // 172,500 = 182,500 bytes.
    return 10'000 + qint64(690'000.0 * u * u);
}

// ---------------------------------------------------------------------------------
// PDF

namespace {

// Lays text out line by line into the columns of a page, starting new columns and
// pages as they fill, and stops once the last page is full.
class PdfFlow
{
public:
    // The painter must already be active on the writer, because the constructor ends by drawing
    // the first page's footer. The fonts, sizes and style draws come before startPage(), which
    // uses them. Writer, painter and generator are held by reference and must outlive this object.
    PdfFlow(QPdfWriter &writer, QPainter &painter, Random &rng, int pages, const QString &docTitle)
        : m_writer(writer), m_painter(painter), m_rng(rng), m_pages(pages), m_title(docTitle)
    {
        // Only the size of the rectangle is kept: the painter's origin is already the corner
        // inside the margins, so text starts at x = 0 and y = 0.
        const QRect area = writer.pageLayout().paintRectPixels(writer.resolution());
        m_width = area.width();
        m_height = area.height();
        m_body = QFont(QStringLiteral("DejaVu Serif"));
        m_body.setPointSizeF(rng.chance(0.5) ? 10.0 : 11.0);
        m_heading = QFont(QStringLiteral("DejaVu Sans"));
        m_heading.setPointSizeF(13.0);
        m_heading.setBold(true);
        m_titleFont = QFont(QStringLiteral("DejaVu Sans"));
        m_titleFont.setPointSizeF(20.0);
        m_titleFont.setBold(true);
        m_small = QFont(QStringLiteral("DejaVu Sans"));
        m_small.setPointSizeF(8.0);
        // Settled once per document: either no page has two columns, or startPage() draws against
        // this share for each page after the first.
        m_twoColumnShare = rng.chance(0.4) ? 0.35 : 0.0;
        m_pageOfTotal = rng.chance(0.5);
        startPage();
    }

    // Turns true when text needs another page after the last one. From then on flow() draws
    // nothing, and the loops in writePdf end.
    bool done() const { return m_done; }

    // The last two arguments of flow() are a factor on the line distance and the gap left below
    // the text, in line spacings of the font.
    void title(const QString &text) { flow(text, m_titleFont, 1.2, 0.8); }
    void line(const QString &text) { flow(text, m_body, 1.0, 0.2); }

    void heading(const QString &text)
    {
        // A heading never stands alone at the foot of a column.
        const qreal need = lineHeight(m_heading) * 1.6 + lineHeight(m_body) * 3;
        if (!m_done && m_y + need > m_bottom)
            nextColumn();
        // The extra gap above is for headings in mid-column only. After nextColumn() m_y equals
        // m_top, so a heading at the head of a column gets none.
        if (!m_done && m_y > m_top)
            m_y += lineHeight(m_body) * 0.6;
        flow(text, m_heading, 1.1, 0.4);
    }

    void paragraph(const QString &text) { flow(text, m_body, 1.0, 0.6); }

private:
    qreal lineHeight(const QFont &font) const
    {
        // Metrics are taken for the writer, so heights come out in its pixels and not in those of
        // a screen. flow() uses the same 1.12 for its line distance; the two must change together,
        // or heading() misjudges the room that is left.
        return QFontMetricsF(font, &m_writer).lineSpacing() * 1.12;
    }

    void startPage()
    {
        // All pages are used up: the state of the last page stays as it is and only m_done
        // changes. With a page count of 0 this already holds on the call from the constructor.
        if (m_page == m_pages) {
            m_done = true;
            return;
        }
        // The writer has its first page open when painting begins; newPage() there would leave a
        // blank page in front.
        if (m_page > 0)
            m_writer.newPage();
        ++m_page;
        const qreal headerSpace = lineHeight(m_small) * 2.5;
        m_top = m_page > 1 ? headerSpace : 0;
        m_bottom = m_height - headerSpace;
        // The last page ends part way down, as most documents do.
        if (m_page == m_pages)
            m_bottom = m_top + (m_bottom - m_top) * (0.25 + 0.75 * m_rng.unit());
        m_painter.setFont(m_small);
        const QFontMetricsF fm(m_small, &m_writer);
        if (m_page > 1) {
            m_painter.drawText(QPointF(0, fm.ascent()), m_title);
            m_painter.drawLine(QPointF(0, fm.lineSpacing() * 1.3),
                               QPointF(m_width, fm.lineSpacing() * 1.3));
        }
        const QString folio = m_pageOfTotal
                                  ? QStringLiteral("Page %1 of %2").arg(m_page).arg(m_pages)
                                  : QString::number(m_page);
        // drawText places the baseline, so the descent is taken off to keep the folio's lower
        // strokes inside the page.
        m_painter.drawText(
            QPointF((m_width - fm.horizontalAdvance(folio)) / 2, m_height - fm.descent()), folio);
        m_columns.clear();
        // The first page, which carries the title, keeps one column and spends no draw here. On a
        // two-column page each column takes 47.5% of the width, and the second starts at 52.5%.
        if (m_page > 1 && m_rng.chance(m_twoColumnShare)) {
            const qreal gutter = m_width * 0.05;
            const qreal w = (m_width - gutter) / 2;
            m_columns = {{0, w}, {w + gutter, w}};
        } else {
            m_columns = {{0, m_width}};
        }
        m_column = 0;
        m_y = m_top;
    }

    // Moves to the next column of the page, or to a new page after the last column. Once the last
    // page is full, startPage() returns before it resets m_column, which then stays one past the
    // end: test m_done before reading m_columns.at(m_column).
    void nextColumn()
    {
        if (++m_column < m_columns.size())
            m_y = m_top;
        else
            startPage();
    }

    // Breaks text into lines that fit the column, by the widths of its words. Room is
    // made before a line is filled, so each line is measured for the column it goes to.
    void flow(const QString &text, const QFont &font, qreal spacing, qreal after)
    {
        const QFontMetricsF fm(font, &m_writer);
        // The distance from one line to the next, used both for the room test and for moving m_y,
        // so a line that passed the test ends above m_bottom.
        const qreal step = fm.lineSpacing() * spacing * 1.12;
        const qreal space = fm.horizontalAdvance(QLatin1Char(' '));
        // Moves on at most once per line and reports whether there is still a page to draw on.
        // Drawing or measuring against a column is allowed only after it returned true.
        const auto makeRoom = [&] {
            if (!m_done && m_y + step > m_bottom)
                nextColumn();
            return !m_done;
        };
        if (!makeRoom())
            return;
        m_painter.setFont(font);
        QString current;
        qreal width = 0;
        const auto drawLine = [&] {
            m_painter.drawText(QPointF(m_columns.at(m_column).first, m_y + fm.ascent()), current);
            m_y += step;
            current.clear();
            width = 0;
        };
        for (const QString &w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const qreal ww = fm.horizontalAdvance(w);
            // Word widths are added up one at a time, so 2% of the column is kept free for what a
            // line drawn as a whole may add. In a column of 1,000 pixels a line of 900, a space of
            // 10 and a word of 80 make 990, over 980, and the line breaks. A word wider than the
            // column still gets a line of its own, as an empty line never breaks.
            if (!current.isEmpty() && width + space + ww > m_columns.at(m_column).second * 0.98) {
                drawLine();
                // When the last page is full, the rest of the text is dropped in mid-paragraph;
                // this is how the document ends at its page count.
                if (!makeRoom())
                    return;
                // A new page drew its header and footer in another font.
                m_painter.setFont(font);
            }
            if (!current.isEmpty()) {
                current += QLatin1Char(' ');
                width += space;
            }
            current += w;
            width += ww;
        }
        if (!current.isEmpty())
            drawLine();
        // The gap may carry m_y past the bottom; the next text then finds no room and moves on.
        m_y += fm.lineSpacing() * after;
    }

    QPdfWriter &m_writer;
    QPainter &m_painter;
    Random &m_rng;
    const int m_pages;
    const QString m_title;
    QFont m_body, m_heading, m_titleFont, m_small;
    // Positions in the writer's pixels, measured downwards from the top margin. m_top and m_bottom
    // bound the text of the current page, and m_y is the top of the next line, not its baseline:
    // drawing adds the ascent.
    qreal m_width = 0, m_height = 0, m_top = 0, m_bottom = 0, m_y = 0;
    double m_twoColumnShare = 0;
    bool m_pageOfTotal = false;
    // The page being filled, counted from 1; it is 0 only until the constructor calls startPage().
    int m_page = 0;
    QList<QPair<qreal, qreal>> m_columns; // left edge and width of each column
    int m_column = 0;
    bool m_done = false;
};

} // namespace

// Writes a document of the given number of pages; error must not be null, as it is set on failure.
// Text and layout draw from one generator, and each page start may take draws too. Fonts of other
// widths therefore move the page breaks and with them change the text that follows.
bool writePdf(const QString &path, std::uint64_t seed, int pages, QString *error)
{
    Random rng(seed);
    const QString docTitle = title(rng, 3, 8);
    QPdfWriter writer(path);
    // Resolution and layout are set before painting, since PdfFlow reads its width and height from
    // them in pixels. A4 less the side margins is 170 mm, about 2,008 pixels at 300 dpi.
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter));
    writer.setTitle(docTitle);
    writer.setCreator(QStringLiteral("make-corpus"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    PdfFlow flow(writer, painter, rng, pages, docTitle);
    flow.title(docTitle);
    flow.line(cat({str(rng.pick(kNames)), str(" "), str(rng.pick(kSurnames)), str(", "),
                   str(rng.pick(kOrganisations))}));
    flow.line(cat({num(rng.between(1, 28)), str(" "), str(rng.pick(kMonths)), str(" "),
                   num(rng.between(2005, 2024))}));
    flow.heading(QStringLiteral("Abstract"));
    flow.paragraph(paragraph(rng, 3, 6));
    const bool numbered = rng.chance(0.7);
    // The page count alone ends the document: sections go on until the flow is full. The inner
    // loops test done() as well, so they stop making text once nothing more can be drawn.
    for (int section = 1; !flow.done(); ++section) {
        // A plain + is enough here, because title() is the only operand that takes draws.
        flow.heading(numbered ? QString::number(section) + QLatin1Char(' ') + title(rng, 2, 6)
                              : title(rng, 2, 6));
        const int subsections = rng.chance(0.5) ? rng.between(2, 4) : 1;
        for (int sub = 1; sub <= subsections && !flow.done(); ++sub) {
            // A section with a single part gets no second heading; its paragraphs follow the
            // section heading directly.
            if (subsections > 1)
                flow.heading(numbered
                                 ? QStringLiteral("%1.%2 ").arg(section).arg(sub) + title(rng, 2, 6)
                                 : title(rng, 2, 6));
            const int paragraphs = rng.between(2, 7);
            for (int i = 0; i < paragraphs && !flow.done(); ++i)
                flow.paragraph(paragraph(rng, 2, 7));
        }
    }
    if (!painter.end()) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// DOCX

namespace {

// Shared by the root elements of the document, styles, header, footer and footnotes. mc:Ignorable
// names the w14 prefix, so the declarations of both mc and w14 have to stay beside it.
const QByteArray kNamespaces =
    "xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
    "xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\" "
    "mc:Ignorable=\"w14\"";

const QByteArray kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

QByteArray esc(const QString &s)
{
    // toHtmlEscaped replaces &, <, > and the double quote by entities that XML predefines as well,
    // so the result is valid in element text: "Harbour & Sons" becomes "Harbour &amp; Sons".
    return s.toHtmlEscaped().toUtf8();
}

// Word marks every paragraph and run with revision ids; they are a good part of the
// bulk of real document XML.
QByteArray rsid(Random &rng)
{
    // The sum runs from 0x100000 to 0xFFFFFE, so it has six hex digits, and padding makes eight:
    // "00100000" is the lowest id.
    return QByteArray::number(0x00100000 + rng.below(0x00EFFFFF), 16)
        .toUpper()
        .rightJustified(8, '0');
}

// Makes one complete run from plain text: escaping happens here, so callers must not escape first.
// extraProps goes in front of the common run properties. Each call takes one draw, for the
// revision id.
QByteArray textRun(Random &rng, const QString &text, const QByteArray &extraProps = {})
{
    QByteArray r = "<w:r w:rsidRPr=\"" + rsid(rng) + "\"><w:rPr>" + extraProps +
                   "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Calibri\"/>"
                   "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"en-GB\"/></w:rPr>";
    // Without this attribute a reader may drop the space at the end of a run, and the words of two
    // neighbouring runs would join.
    const bool preserve = text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    r += preserve ? "<w:t xml:space=\"preserve\">" : "<w:t>";
    r += esc(text) + "</w:t></w:r>";
    return r;
}

// Leaves the paragraph open, so the caller has to add the closing tag. The first id is drawn in a
// statement of its own, which fixes its place before the second one.
QByteArray paragraphStart(Random &rng, const QByteArray &props)
{
    const QByteArray id = rsid(rng);
    return "<w:p w:rsidR=\"" + id + "\" w:rsidRDefault=\"" + id + "\" w:rsidP=\"" + rsid(rng) +
           "\"><w:pPr>" + props + "</w:pPr>";
}

// Collects the document XML in a buffer and passes it on in blocks of about 1 MB, so a large
// document is never held whole. It also numbers bookmarks, revisions and footnotes. Footnote texts
// are kept until the body is done, because they belong to another entry of the archive and only
// one entry can be written at a time.
class DocxBody
{
public:
    DocxBody(QIODevice &out, Random &rng) : m_out(out), m_rng(rng) {}

    // Counts the buffered bytes too, so the size tests in writeDocx see each paragraph at once and
    // not just after a flush.
    qint64 written() const { return m_written + m_buffer.size(); }
    const QList<QString> &footnotes() const { return m_footnotes; }

    void add(const QByteArray &xml)
    {
        m_buffer += xml;
        // The result of flush() can be ignored here: m_ok keeps a failure until the last flush
        // reports it.
        if (m_buffer.size() > (1 << 20))
            flush();
    }

    // Once a write fails, every later call returns false. The bytes count as written even then, so
    // the loops in writeDocx still reach their target and end.
    bool flush()
    {
        if (!m_buffer.isEmpty() && m_out.write(m_buffer) != m_buffer.size())
            m_ok = false;
        m_written += m_buffer.size();
        m_buffer.clear();
        return m_ok;
    }

    void heading(int level, const QString &text)
    {
        // One number serves as bookmark id and makes the name unique: the first heading gets id 1
        // and the name _Toc40000001. The level has to be one that styles() defines, 1 to 3.
        const int mark = ++m_bookmark;
        const QByteArray id = QByteArray::number(mark);
        add(catBytes({paragraphStart(m_rng, "<w:pStyle w:val=\"Heading" +
                                                QByteArray::number(level) + "\"/>"),
                      "<w:bookmarkStart w:id=\"" + id + "\" w:name=\"_Toc" +
                          QByteArray::number(40000000 + mark) + "\"/>",
                      textRun(m_rng, text), "<w:bookmarkEnd w:id=\"" + id + "\"/></w:p>"}));
    }

    void paragraph(const QString &text)
    {
        // The draw for justified text sits in an argument, so it is made before the two ids that
        // paragraphStart draws.
        QByteArray p = paragraphStart(
            m_rng, "<w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/>" +
                       QByteArray(m_rng.chance(0.5) ? "<w:jc w:val=\"both\"/>" : ""));
        // A few runs per paragraph, split between words, some bold or italic.
        const QStringList words = text.split(QLatin1Char(' '));
        int from = 0;
        while (from < words.size()) {
            // Each run takes the words from "from" up to, but not including, "to". With 40 words
            // and draws of 25 and 20, the first run takes words 0 to 24, and the second is cut at
            // 40 and takes the other 15.
            const int to = std::min(int(words.size()), from + m_rng.between(3, 30));
            QString piece = words.mid(from, to - from).join(QLatin1Char(' '));
            // The space between two runs belongs to the end of the earlier one; the last run has
            // none.
            if (to < words.size())
                piece += QLatin1Char(' ');
            // Of 20 values, 0 is a tracked change, 1 a link, 2 a spelling mark, 3 and 4 bold, 5
            // and 6 italic, and the rest plain. The first two need a run after them: on the last
            // run, 0 and 1 fall through to the final branch and come out bold.
            const int style = m_rng.below(20);
            if (style == 0 && to < words.size()) {
                // A tracked insertion and deletion, as left by a reviewer.
                const QByteArray insId = QByteArray::number(++m_revision);
                const QByteArray delId = QByteArray::number(++m_revision);
                // Both pieces take draws, so they are made in separate statements before the long
                // + that joins them.
                const QByteArray inserted = textRun(m_rng, piece);
                // This word is not part of the paragraph's text but comes on top of it, in
                // w:delText. An extractor that skips deletions gives back the text as it was
                // passed in.
                const QByteArray deleted = esc(word(m_rng));
                p += "<w:ins w:id=\"" + insId +
                     "\" w:author=\"Reviewer\" w:date=\"2023-05-04T10:00:00Z\">" + inserted +
                     "</w:ins><w:del w:id=\"" + delId +
                     "\" w:author=\"Reviewer\" w:date=\"2023-05-04T10:00:00Z\"><w:r><w:delText "
                     "xml:space=\"preserve\">" +
                     deleted + " </w:delText></w:r></w:del>";
            } else if (style == 1 && to < words.size()) {
                // rId20 is the external link declared in documentRels(); the two must agree.
                p += "<w:hyperlink r:id=\"rId20\" w:history=\"1\">" +
                     textRun(m_rng, piece, "<w:rStyle w:val=\"Hyperlink\"/>") + "</w:hyperlink>";
            } else if (style == 2) {
                p += "<w:proofErr w:type=\"spellStart\"/>" + textRun(m_rng, piece) +
                     "<w:proofErr w:type=\"spellEnd\"/>";
            } else {
                p += textRun(m_rng, piece, style < 5 ? "<w:b/>" : (style < 7 ? "<w:i/>" : ""));
            }
            from = to;
        }
        if (m_rng.chance(0.06)) {
            // The note is stored before its reference is written, so the new size of the list is
            // its id: the first note gets 1. footnotesXml numbers the notes by the same rule.
            m_footnotes.append(sentence(m_rng));
            p += "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference "
                 "w:id=\"" +
                 QByteArray::number(m_footnotes.size()) + "\"/></w:r>";
        }
        add(p + "</w:p>");
    }

    void table()
    {
        const int cols = m_rng.between(2, 6);
        const int rows = m_rng.between(3, 16);
        // Widths are in twentieths of a point and divided as integers: four columns get 2,250
        // each.
        const QByteArray width = QByteArray::number(9000 / cols);
        QByteArray t = "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" "
                       "w:type=\"auto\"/><w:tblLook w:val=\"04A0\" w:firstRow=\"1\" "
                       "w:lastRow=\"0\" w:firstColumn=\"1\" w:lastColumn=\"0\" w:noHBand=\"0\" "
                       "w:noVBand=\"1\"/></w:tblPr><w:tblGrid>";
        for (int c = 0; c < cols; ++c)
            t += "<w:gridCol w:w=\"" + width + "\"/>";
        t += "</w:tblGrid>";
        for (int r = 0; r < rows; ++r) {
            t += "<w:tr w:rsidR=\"" + rsid(m_rng) + "\">";
            for (int c = 0; c < cols; ++c) {
                // The top row holds short titles, the first column below it two words, and the
                // remaining cells numbers.
                QString cell;
                if (r == 0)
                    cell = title(m_rng, 1, 3);
                else if (c == 0)
                    cell = cat({capitalised(word(m_rng)), str(" "), word(m_rng)});
                else
                    cell = number(m_rng);
                const QByteArray shading =
                    r == 0 ? "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"D9E2F3\"/>" : "";
                // A table cell must contain at least one paragraph. The braces put the ids of that
                // paragraph before the id of its run.
                t += catBytes({"<w:tc><w:tcPr><w:tcW w:w=\"" + width + "\" w:type=\"dxa\"/>" +
                                   shading + "</w:tcPr>",
                               paragraphStart(m_rng, "<w:spacing w:after=\"0\"/>"),
                               textRun(m_rng, cell, r == 0 ? "<w:b/>" : ""), "</w:p></w:tc>"});
            }
            t += "</w:tr>";
        }
        // The table is added in one piece, so it can carry the document past the size asked for.
        add(t + "</w:tbl>");
    }

private:
    QIODevice &m_out;
    Random &m_rng;
    QByteArray m_buffer;
    qint64 m_written = 0;
    bool m_ok = true;
    QList<QString> m_footnotes;
    int m_bookmark = 0;
    // The last revision id given out. Insertions and deletions share the count, so no two of them
    // have the same id.
    int m_revision = 0;
};

// Archive entries would otherwise carry the time of writing, and two runs with one seed would give
// different files. corePropsXml states the same moment as text.
QDateTime fixedTime()
{
    return QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
}

bool writeEntry(QuaZip &zip, const QString &name, const QByteArray &bytes)
{
    QuaZipFile file(&zip);
    QuaZipNewInfo info(name);
    info.dateTime = fixedTime();
    if (!file.open(QIODevice::WriteOnly, info))
        return false;
    const bool ok = file.write(bytes) == bytes.size();
    // Closing finishes the compressed data and can fail itself, so the archive's error is read
    // after it.
    file.close();
    return ok && file.getZipError() == 0;
}

// Parts other than the plain .xml and .rels defaults are listed by name. A part added to writeDocx
// needs an entry here, and usually a relationship too, or readers will not know what it is.
QByteArray contentTypes()
{
    return kXmlDecl +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/word/document.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "<Override PartName=\"/word/styles.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
           "<Override PartName=\"/word/header1.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>"
           "<Override PartName=\"/word/footer1.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>"
           "<Override PartName=\"/word/footnotes.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>"
           "<Override PartName=\"/docProps/core.xml\" "
           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
           "</Types>";
}

// Readers start here: the officeDocument relationship leads them to word/document.xml. Targets are
// relative to the root of the package.
QByteArray packageRels()
{
    return kXmlDecl +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
           "core-properties\" Target=\"docProps/core.xml\"/>"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
           "officeDocument\" Target=\"word/document.xml\"/>"
           "</Relationships>";
}

// Targets are relative to the word folder. The body refers to rId8, rId9 and rId20 by id, so these
// must match the section properties and the hyperlinks; styles and footnotes are found by their
// type.
QByteArray documentRels()
{
    return kXmlDecl +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
           "Target=\"styles.xml\"/>"
           "<Relationship Id=\"rId8\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header\" "
           "Target=\"header1.xml\"/>"
           "<Relationship Id=\"rId9\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer\" "
           "Target=\"footer1.xml\"/>"
           "<Relationship Id=\"rId10\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes\" "
           "Target=\"footnotes.xml\"/>"
           "<Relationship Id=\"rId20\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
           "Target=\"https://www.example.org/report\" TargetMode=\"External\"/>"
           "</Relationships>";
}

QByteArray styles()
{
    QByteArray s =
        kXmlDecl + "<w:styles " + kNamespaces +
        ">"
        "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/>"
        "<w:sz w:val=\"22\"/><w:lang w:val=\"en-GB\"/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
        "w:val=\"Normal\"/></w:style>";
    // Outline levels count from 0, so "Heading1" gets 0. Sizes are in half points: level 1 gives
    // 36 - 4 = 32, which is 16 pt, and level 3 gives 24, which is 12 pt.
    for (int level = 1; level <= 3; ++level) {
        const QByteArray n = QByteArray::number(level);
        s += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + n +
             "\"><w:name w:val=\"heading " + n +
             "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:pPr><w:outlineLvl "
             "w:val=\"" +
             QByteArray::number(level - 1) + "\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"" +
             QByteArray::number(36 - 4 * level) + "\"/></w:rPr></w:style>";
    }
    s +=
        "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:rPr><w:sz "
        "w:val=\"56\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Header\"><w:name w:val=\"header\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Footer\"><w:name w:val=\"footer\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"FootnoteText\"><w:name w:val=\"footnote "
        "text\"/></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"FootnoteReference\"><w:name w:val=\"footnote "
        "reference\"/><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name "
        "w:val=\"Hyperlink\"/><w:rPr><w:color w:val=\"0563C1\"/><w:u "
        "w:val=\"single\"/></w:rPr></w:style>"
        "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/></w:style>"
        "</w:styles>";
    return s;
}

QByteArray corePropsXml(const QString &docTitle, const QString &author)
{
    return kXmlDecl +
           "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>" +
           esc(docTitle) + "</dc:title><dc:creator>" + esc(author) +
           "</dc:creator><dcterms:created "
           "xsi:type=\"dcterms:W3CDTF\">2024-03-01T12:00:00Z</dcterms:created>"
           "</cp:coreProperties>";
}

// Written after the body, so its draws come after all of the body's and do not affect the document
// XML.
QByteArray headerXml(Random &rng, const QString &docTitle)
{
    return catBytes({kXmlDecl + "<w:hdr " + kNamespaces + ">",
                     paragraphStart(rng, "<w:pStyle w:val=\"Header\"/>"), textRun(rng, docTitle),
                     "</w:p></w:hdr>"});
}

QByteArray footerXml(Random &rng, const QString &organisation)
{
    // The page number is a complex field: its code is left out, its result kept.
    return catBytes({kXmlDecl + "<w:ftr " + kNamespaces + ">",
                     paragraphStart(rng, "<w:pStyle w:val=\"Footer\"/><w:jc w:val=\"center\"/>"),
                     textRun(rng, organisation + QStringLiteral(" – page ")),
                     "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                     "xml:space=\"preserve\"> PAGE "
                     "</w:instrText></w:r><w:r><w:fldChar "
                     "w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r>"
                     "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p></w:ftr>"});
}

// The two separators take the ids -1 and 0, which leaves 1 and up for real notes. Without any
// notes the part is still valid, and it has to exist because the content types and relationships
// name it.
QByteArray footnotesXml(Random &rng, const QList<QString> &notes)
{
    QByteArray f = kXmlDecl + "<w:footnotes " + kNamespaces +
                   ">"
                   "<w:footnote w:type=\"separator\" "
                   "w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
                   "<w:footnote w:type=\"continuationSeparator\" "
                   "w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>";
    for (int i = 0; i < notes.size(); ++i) {
        // Entry 0 of the list becomes id 1, as the references in the body expect. The space in
        // front of the text sets it off from the note's mark.
        f += catBytes(
            {"<w:footnote w:id=\"" + QByteArray::number(i + 1) + "\">",
             paragraphStart(rng, "<w:pStyle w:val=\"FootnoteText\"/>"),
             "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteRef/></w:r>",
             textRun(rng, QLatin1Char(' ') + notes.at(i)), "</w:p></w:footnote>"});
    }
    return f + "</w:footnotes>";
}

} // namespace

// Writes a DOCX whose uncompressed document XML comes to about xmlBytes. The fixed parts go first,
// then the body as a stream, then the header, footer and footnotes, as the notes are known only
// once the body is complete. error must not be null; written may be.
bool writeDocx(const QString &path, std::uint64_t seed, qint64 xmlBytes, QString *error,
               qint64 *written)
{
    Random rng(seed);
    const QString docTitle = title(rng, 3, 8);
    const QString author = cat({str(rng.pick(kNames)), str(" "), str(rng.pick(kSurnames))});
    const QString organisation = str(rng.pick(kOrganisations));
    const auto failed = [&] {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    };

    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return failed();
    if (!writeEntry(zip, QStringLiteral("[Content_Types].xml"), contentTypes()) ||
        !writeEntry(zip, QStringLiteral("_rels/.rels"), packageRels()) ||
        !writeEntry(zip, QStringLiteral("docProps/core.xml"), corePropsXml(docTitle, author)) ||
        !writeEntry(zip, QStringLiteral("word/_rels/document.xml.rels"), documentRels()) ||
        !writeEntry(zip, QStringLiteral("word/styles.xml"), styles()))
        return failed();

    // This entry stays open while the body is generated, and no other may be opened in the archive
    // until it is closed.
    QuaZipFile document(&zip);
    QuaZipNewInfo info(QStringLiteral("word/document.xml"));
    info.dateTime = fixedTime();
    if (!document.open(QIODevice::WriteOnly, info))
        return failed();
    DocxBody body(document, rng);
    body.add(kXmlDecl + "<w:document " + kNamespaces + "><w:body>");
    body.add(catBytes(
        {paragraphStart(rng, "<w:pStyle w:val=\"Title\"/>"), textRun(rng, docTitle), "</w:p>"}));
    body.paragraph(author + QStringLiteral(", ") + organisation);
    const bool numbered = rng.chance(0.6);
    // Room for the closing section properties.
    const qint64 target = xmlBytes - 600;
    // The size is tested before each section, subsection and paragraph, so the result passes the
    // target by at most about one paragraph and table. If the title and author line already reach
    // the target, there are no sections.
    for (int section = 1; body.written() < target; ++section) {
        body.heading(1, numbered ? QString::number(section) + QLatin1Char(' ') + title(rng, 2, 6)
                                 : title(rng, 2, 6));
        const int subsections = rng.chance(0.5) ? rng.between(2, 4) : 1;
        for (int sub = 1; sub <= subsections && body.written() < target; ++sub) {
            if (subsections > 1)
                body.heading(2, numbered ? QStringLiteral("%1.%2 ").arg(section).arg(sub) +
                                               title(rng, 2, 6)
                                         : title(rng, 2, 6));
            const int paragraphs = rng.between(2, 8);
            for (int i = 0; i < paragraphs && body.written() < target; ++i) {
                body.paragraph(paragraph(rng, 1, 6));
                if (rng.chance(0.04))
                    body.table();
            }
        }
    }
    // rId8 and rId9 tie in the header and footer, whose parts are written further down.
    body.add("<w:sectPr w:rsidR=\"" + rsid(rng) +
             "\"><w:headerReference w:type=\"default\" r:id=\"rId8\"/><w:footerReference "
             "w:type=\"default\" r:id=\"rId9\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar "
             "w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" "
             "w:footer=\"708\" w:gutter=\"0\"/><w:cols w:space=\"708\"/><w:docGrid "
             "w:linePitch=\"360\"/></w:sectPr></w:body></w:document>");
    // This also reports a failure of any earlier block.
    if (!body.flush())
        return failed();
    document.close();
    if (document.getZipError() != 0)
        return failed();
    // Read after the last flush and with the closing tags included, so it is the exact size of
    // word/document.xml.
    if (written)
        *written = body.written();

    // || runs from left to right, so the three parts take their draws in this order.
    if (!writeEntry(zip, QStringLiteral("word/header1.xml"), headerXml(rng, docTitle)) ||
        !writeEntry(zip, QStringLiteral("word/footer1.xml"), footerXml(rng, organisation)) ||
        !writeEntry(zip, QStringLiteral("word/footnotes.xml"), footnotesXml(rng, body.footnotes())))
        return failed();
    // Closing writes the archive's directory, without which the file cannot be opened; its error
    // therefore decides as well.
    zip.close();
    if (zip.getZipError() != 0)
        return failed();
    return true;
}

// ---------------------------------------------------------------------------------
// Paths

namespace {

// clang-format off
const char *const kRoots[] = {
    "/home/anna/Documents", "/home/tom/Downloads", "/home/priya/Desktop", "/srv/share/Finance",
    "/srv/share/Legal", "/srv/share/HR", "/mnt/archive", "/media/usb0/Backup 2",
    "/home/kenji/Dropbox/Work",
};
const char *const kFolders[] = {
    "Projects", "Reports", "Invoices", "Scans", "Meeting Notes", "Contracts", "drafts", "old",
    "Archive", "Clients", "Suppliers", "Minutes", "Board", "Templates", "exports", "Research",
    "papers", "Theses", "Manuals", "Standards", "HR", "Payroll", "Tax", "Misc",
};
const char *const kStems[] = {
    "report", "Report", "invoice", "Invoice", "minutes", "Minutes", "contract", "Scan", "scan",
    "IMG", "Statement", "statement", "letter", "Letter", "notes", "Notes", "draft", "Chapter",
    "chapter", "appendix", "Summary", "thesis", "manual", "Offer", "CV",
};
// An extension that is listed several times comes up more often: .pdf has three of the eleven
// places and .docx two. The upper-case forms are entries of their own.
const char *const kExtensions[] = {
    ".pdf", ".pdf", ".pdf", ".docx", ".docx", ".PDF", ".DOCX", ".txt", ".odt", ".jpg", ".xlsx",
};
// clang-format on

QString folderName(Random &rng)
{
    const QString base = str(rng.pick(kFolders));
    // Values 4 and 5 both take the default, so a third of the folders keep the plain name. The
    // base is drawn before the switch even for the quarter form, such as "Q3 2019", which does not
    // use it.
    switch (rng.below(6)) {
    case 0:
        return base + QLatin1Char(' ') + num(rng.between(2005, 2024));
    case 1:
        return base + QLatin1Char('-') + num(rng.between(1, 40));
    case 2:
        return cat({str("Q"), num(rng.between(1, 4)), str(" "), num(rng.between(2015, 2024))});
    case 3:
        return base.toLower();
    default:
        return base;
    }
}

QString padded(int n, int width)
{
    // 7 with a width of 4 gives "0007". A number longer than the width is kept whole.
    return num(n).rightJustified(width, QLatin1Char('0'));
}

QString fileStem(Random &rng)
{
    const QString base = str(rng.pick(kStems));
    // The forms look like "invoice_0042", "Report 2019-03-07", "draft v2.10", "Scan 12 (3)",
    // "notes-budget-14" and "Market report 512"; 6 and 7 give the default, such as "IMG37". Most
    // numbers are not padded, so natural order and plain text order differ: "v2.10" comes after
    // "v2.9" only in the former.
    switch (rng.below(8)) {
    case 0:
        return base + QLatin1Char('_') + padded(rng.between(0, 9999), 4);
    case 1:
        // The day stops at 28, so the date exists in every month.
        return cat({base, str(" "), num(rng.between(2005, 2024)), str("-"),
                    padded(rng.between(1, 12), 2), str("-"), padded(rng.between(1, 28), 2)});
    case 2:
        return cat({base, str(" v"), num(rng.between(1, 12)), str("."), num(rng.between(0, 20))});
    case 3:
        return cat({base, str(" "), num(rng.between(1, 300)), str(" ("), num(rng.between(1, 5)),
                    str(")")});
    case 4:
        return cat({base, str("-"), word(rng), str("-"), num(rng.between(1, 60))});
    case 5:
        return cat(
            {capitalised(word(rng)), str(" "), word(rng), str(" "), num(rng.between(1, 2000))});
    default:
        return base + num(rng.between(1, 500));
    }
}

} // namespace

// Returns exactly count paths, or none if count is 0 or less. Nothing is written to disk, and
// nothing removes duplicates, so a path may occur more than once.
QStringList realisticPaths(int count, std::uint64_t seed)
{
    Random rng(seed);
    QStringList paths;
    paths.reserve(count);
    // Paths come in runs from the same folder, as a drop or a folder scan delivers them.
    while (paths.size() < count) {
        QString folder = str(rng.pick(kRoots));
        const int depth = rng.between(1, 5);
        for (int d = 0; d < depth; ++d)
            folder += QLatin1Char('/') + folderName(rng);
        const int files = rng.between(1, 120);
        // The second test cuts the last run short: with 30 paths still wanted and a run of 120
        // files, 30 are added.
        for (int i = 0; i < files && paths.size() < count; ++i)
            paths.append(cat({folder, str("/"), fileStem(rng), str(rng.pick(kExtensions))}));
    }
    return paths;
}

} // namespace corpus
