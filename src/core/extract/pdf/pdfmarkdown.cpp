#include "pdfmarkdown.h"

#include "formwriter.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace {

// A line is set clearly larger than the body text from this ratio on.
constexpr double headingRatio = 1.15;
// A heading is short: at most this many words, in at most this many lines.
constexpr int headingWords = 12;
constexpr int headingLines = 3;
// Lines of one paragraph stand at most this many times their size apart, baseline to
// baseline; a heading's spacing sets it further from the next one.
constexpr double paragraphLeading = 1.4;
// The lines a tagged heading's text may be spread over.
constexpr int taggedLines = 4;

// Lines of one heading, and its level.
struct Span
{
    int first = 0;
    int count = 0;
    int level = 1;
};

// A size in half points, as sizes are compared.
int sizeKey(float size)
{
    return int(std::lround(double(size) * 2));
}

// The text without its white space: a heading's text as its marked content gives it has
// the spaces its maker drew, the laid-out line those the layout put between words.
QString withoutSpace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

// The lines of a page's text, each knowing its place in it: QString::splitRef gives an
// empty line no place.
QVector<QStringRef> splitLines(const QString &text)
{
    QVector<QStringRef> lines;
    int from = 0;
    for (int end; (end = text.indexOf(QLatin1Char('\n'), from)) >= 0; from = end + 1)
        lines.append(QStringRef(&text, from, end - from));
    lines.append(QStringRef(&text, from, text.size() - from));
    return lines;
}

int wordCount(const QString &line)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : line) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

bool hasLetter(const QString &line)
{
    return std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.isLetter(); });
}

// Whether large lines read as a heading rather than a passage set large: short, not
// broken off in mid-sentence, not a whole sentence of many words.
bool readsAsHeading(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !hasLetter(trimmed))
        return false;
    const int words = wordCount(trimmed);
    if (words > headingWords)
        return false;
    const QChar last = trimmed.back();
    if (last == QLatin1Char(',') || last == QLatin1Char(';') || last == QLatin1Char('-'))
        return false;
    return !(last == QLatin1Char('.') && words > headingWords / 2);
}

// The page's Markdown: its comment, its lines outside spans as paragraphs, each span a
// heading of its lines joined.
QByteArray pageMarkdown(int number, const QString &text, const QVector<QStringRef> &lines,
                        std::vector<Span> spans)
{
    QByteArray out = "<!-- page " + QByteArray::number(number) + " -->\n\n";
    if (spans.empty())
        return out + markdowntext::paragraphs(text.toUtf8());
    std::sort(spans.begin(), spans.end(),
              [](const Span &a, const Span &b) { return a.first < b.first; });
    int line = 0;
    const auto paragraphsUpTo = [&](int end) {
        if (end <= line)
            return;
        const int from = lines[line].position();
        const int to = lines[end - 1].position() + lines[end - 1].size();
        out += markdowntext::paragraphs(text.mid(from, to - from).toUtf8());
        line = end;
    };
    for (const Span &span : spans) {
        paragraphsUpTo(span.first);
        QStringList parts;
        for (int i = span.first; i < span.first + span.count; ++i)
            parts << lines[i].toString();
        out += QByteArray(span.level, '#') + ' ' +
               markdowntext::headingText(parts.join(QLatin1Char(' ')).simplified().toUtf8()) +
               "\n\n";
        line = span.first + span.count;
    }
    paragraphsUpTo(lines.size());
    return out;
}

// The lines that hold each tagged heading's text, found in reading order from the last
// one found; a heading whose text no line shows is left out.
std::vector<Span> taggedSpans(const QVector<QStringRef> &lines,
                              const std::vector<std::pair<QString, int>> &headings)
{
    std::vector<Span> spans;
    if (headings.empty())
        return spans;
    std::vector<bool> used(size_t(lines.size()), false);
    int cursor = 0;
    // How many lines from first on spell wanted (white space aside), 0 if they do not.
    // Compared in place: most lines differ from the first character on.
    const auto spells = [&](const QString &wanted, int first) {
        int w = 0;
        for (int k = 0; k < taggedLines && first + k < lines.size(); ++k) {
            const QStringRef &line = lines[first + k];
            if (used[size_t(first + k)])
                return 0;
            bool any = false;
            for (const QChar c : line) {
                if (c.isSpace())
                    continue;
                if (w == wanted.size() || c != wanted[w])
                    return 0;
                ++w;
                any = true;
            }
            if (!any)
                return 0;
            if (w == wanted.size())
                return k + 1;
        }
        return 0;
    };
    const auto find = [&](const QString &wanted, int from, int to) -> Span {
        for (int i = from; i < to; ++i) {
            if (const int count = spells(wanted, i))
                return {i, count, 1};
        }
        return {};
    };
    for (const auto &[text, level] : headings) {
        const QString wanted = withoutSpace(text);
        if (wanted.isEmpty())
            continue;
        Span span = find(wanted, cursor, lines.size());
        if (span.count == 0)
            span = find(wanted, 0, cursor);
        if (span.count == 0)
            continue;
        span.level = std::clamp(level, 1, 6);
        for (int i = span.first; i < span.first + span.count; ++i)
            used[size_t(i)] = true;
        cursor = span.first + span.count;
        spans.push_back(span);
    }
    return spans;
}

} // namespace

PdfMarkdown::PdfMarkdown(Sink sink) : m_sink(std::move(sink)) {}

void PdfMarkdown::addPage(int number, const QString &text, const PdfPageLayout &layout)
{
    // Tagged pages go at once, unless pages before them wait.
    if (layout.tagged && m_held.empty()) {
        const QVector<QStringRef> lines = splitLines(text);
        const QByteArray out =
            pageMarkdown(number, text, lines, taggedSpans(lines, layout.headings));
        m_sink(out.constData(), out.size());
        return;
    }
    m_held.push_back({number, text, layout});
}

void PdfMarkdown::finish()
{
    writeSized();
    m_held.clear();
}

void PdfMarkdown::writeSized()
{
    // The body size is the one most characters have.
    std::map<int, qint64> characters;
    std::vector<QVector<QStringRef>> lines;
    lines.reserve(m_held.size());
    for (const Page &page : m_held) {
        lines.push_back(splitLines(page.text));
        const std::vector<float> &sizes = page.layout.lineSizes;
        // The text's line feeds end the sized lines; the text after the last is empty.
        if (page.layout.tagged || sizes.size() + 1 != size_t(lines.back().size()))
            continue;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const QStringRef &line = lines.back()[int(i)];
            characters[sizeKey(sizes[i])] +=
                std::count_if(line.cbegin(), line.cend(), [](QChar c) { return !c.isSpace(); });
        }
    }
    characters.erase(0);
    const auto body = std::max_element(characters.cbegin(), characters.cend(),
                                       [](auto &a, auto &b) { return a.second < b.second; });
    // Runs of lines of one large size that read as headings, by page; their sizes.
    std::vector<std::vector<Span>> spans(m_held.size());
    std::set<int> headingSizes;
    for (size_t p = 0; p < m_held.size() && body != characters.cend(); ++p) {
        const Page &page = m_held[p];
        const std::vector<float> &sizes = page.layout.lineSizes;
        if (page.layout.tagged || sizes.size() + 1 != size_t(lines[p].size()))
            continue;
        const QVector<QStringRef> &pageLines = lines[p];
        for (int i = 0; i < int(sizes.size());) {
            const int key = sizeKey(sizes[size_t(i)]);
            if (key < body->first * headingRatio || pageLines[i].trimmed().isEmpty()) {
                ++i;
                continue;
            }
            // A heading set over several lines goes on in the lines of its size that stand
            // as close as a paragraph's.
            const std::vector<float> &baselines = page.layout.lineBaselines;
            const auto continues = [&](int next) {
                if (sizeKey(sizes[size_t(next)]) != key || pageLines[next].trimmed().isEmpty())
                    return false;
                if (baselines.size() != sizes.size())
                    return true;
                const double gap = double(baselines[size_t(next)] - baselines[size_t(next - 1)]);
                return gap > 0 && gap <= paragraphLeading * double(sizes[size_t(next)]);
            };
            int end = i + 1;
            while (end < int(sizes.size()) && continues(end))
                ++end;
            QString joined;
            for (int k = i; k < end; ++k)
                joined += pageLines[k] + QLatin1Char(' ');
            if (end - i <= headingLines && readsAsHeading(joined)) {
                // The level is the size for now: it is ranked once all sizes are known.
                spans[p].push_back({i, end - i, key});
                headingSizes.insert(key);
            }
            i = end;
        }
    }
    // Distinct heading sizes, largest first, are levels 1 to 6; smaller ones are 6 too.
    std::map<int, int> levels;
    int rank = 0;
    for (auto size = headingSizes.crbegin(); size != headingSizes.crend(); ++size)
        levels[*size] = std::min(++rank, 6);
    for (size_t p = 0; p < m_held.size(); ++p) {
        for (Span &span : spans[p])
            span.level = levels[span.level];
        const Page &page = m_held[p];
        std::vector<Span> pageSpans =
            page.layout.tagged ? taggedSpans(lines[p], page.layout.headings) : std::move(spans[p]);
        const QByteArray out = pageMarkdown(page.number, page.text, lines[p], pageSpans);
        m_sink(out.constData(), out.size());
    }
}
