#include "textlines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

struct Box
{
    int x0, y0, x1, y1; // inclusive
    int pixels;
    int height() const { return y1 - y0 + 1; }
    int width() const { return x1 - x0 + 1; }
};

// More marks than this are noise, not a page: counting stops there.
constexpr size_t maxMarks = 400000;
// How many letters right of one are tried as its neighbour: a page of small print in many
// columns has a few hundred in reach.
constexpr size_t maxCandidates = 512;

// The grey level that parts ink from paper best (Otsu's threshold).
int inkThreshold(const unsigned char *pixels, int width, int height, int bytesPerLine)
{
    std::array<int64_t, 256> histogram{};
    for (int y = 0; y < height; ++y) {
        const unsigned char *row = pixels + size_t(y) * size_t(bytesPerLine);
        for (int x = 0; x < width; ++x)
            ++histogram[row[x]];
    }
    const double total = double(width) * height;
    double sum = 0;
    for (int i = 0; i < 256; ++i)
        sum += double(i) * double(histogram[size_t(i)]);
    double below = 0, belowSum = 0, best = -1;
    int threshold = 128;
    for (int t = 0; t < 255; ++t) {
        below += double(histogram[size_t(t)]);
        belowSum += double(t) * double(histogram[size_t(t)]);
        if (below == 0 || below == total)
            continue;
        const double above = total - below;
        const double meanBelow = belowSum / below;
        const double meanAbove = (sum - belowSum) / above;
        const double between = below * above * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return threshold;
}

int findRoot(std::vector<int> &parent, int i)
{
    while (parent[size_t(i)] != i) {
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

void unite(std::vector<int> &parent, int a, int b)
{
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    if (a != b)
        parent[size_t(std::max(a, b))] = std::min(a, b);
}

// The dark marks of the image (pixels at or below threshold, joined with their eight
// neighbours), from runs of each row: no label image is kept.
std::vector<Box> marks(const unsigned char *pixels, int width, int height, int bytesPerLine,
                       int threshold)
{
    struct Run
    {
        int x0, x1, label;
    };
    std::vector<Run> previous, current;
    std::vector<int> parent;
    std::vector<Box> boxes;
    for (int y = 0; y < height; ++y) {
        const unsigned char *row = pixels + size_t(y) * size_t(bytesPerLine);
        current.clear();
        size_t p = 0;
        for (int x = 0; x < width;) {
            if (row[x] > threshold) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && row[x] <= threshold)
                ++x;
            const int end = x - 1;
            int label = -1;
            // Runs of the row above that touch this one, corners included.
            while (p < previous.size() && previous[p].x1 < start - 1)
                ++p;
            for (size_t q = p; q < previous.size() && previous[q].x0 <= end + 1; ++q) {
                if (label < 0)
                    label = findRoot(parent, previous[q].label);
                else
                    unite(parent, label, previous[q].label);
            }
            if (label < 0) {
                if (boxes.size() >= maxMarks)
                    return {};
                label = int(boxes.size());
                parent.push_back(label);
                boxes.push_back(Box{start, y, end, y, 0});
            }
            Box &b = boxes[size_t(label)];
            b.x0 = std::min(b.x0, start);
            b.x1 = std::max(b.x1, end);
            b.y1 = y;
            b.pixels += end - start + 1;
            current.push_back(Run{start, end, label});
        }
        previous.swap(current);
    }
    // Every label's box joins its root's.
    for (size_t i = 0; i < boxes.size(); ++i) {
        const size_t root = size_t(findRoot(parent, int(i)));
        if (root == i)
            continue;
        Box &r = boxes[root];
        const Box &b = boxes[i];
        r.x0 = std::min(r.x0, b.x0);
        r.y0 = std::min(r.y0, b.y0);
        r.x1 = std::max(r.x1, b.x1);
        r.y1 = std::max(r.y1, b.y1);
        r.pixels += b.pixels;
        boxes[i].pixels = -1;
    }
    boxes.erase(
        std::remove_if(boxes.begin(), boxes.end(), [](const Box &b) { return b.pixels < 0; }),
        boxes.end());
    return boxes;
}

} // namespace

TextLineCount count_text_lines(const unsigned char *pixels, int width, int height, int bytesPerLine,
                               int dpi)
{
    TextLineCount count;
    if (!pixels || width <= 0 || height <= 0 || bytesPerLine < width || dpi <= 0)
        return count;
    const int threshold = inkThreshold(pixels, width, height, bytesPerLine);
    const std::vector<Box> all = marks(pixels, width, height, bytesPerLine, threshold);

    // Letters from about 5 to 40 points, a few of them run together at most.
    const int minHeight = std::max(3, int(std::lround(0.035 * dpi)));
    const int maxHeight = std::max(minHeight + 1, int(std::lround(0.6 * dpi)));
    std::vector<Box> letters;
    for (const Box &b : all) {
        const int w = b.width();
        const int h = b.height();
        if (h < minHeight || h > maxHeight || w > 5 * h)
            continue;
        const double fill = double(b.pixels) / (double(w) * h);
        // A solid block or a thin frame is no letter; a narrow bar ("l", "I") is.
        if (fill < 0.08 || (fill > 0.9 && 3 * w > h))
            continue;
        letters.push_back(b);
    }
    count.letters = int(letters.size());
    if (letters.size() < 4)
        return count;
    std::sort(letters.begin(), letters.end(),
              [](const Box &a, const Box &b) { return a.x0 < b.x0; });

    // Each letter is joined to the nearest letter right of it on the same line: of like
    // height, overlapping it vertically, sharing its foot or its top.
    std::vector<int> parent(letters.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (size_t i = 0; i < letters.size(); ++i) {
        const Box &a = letters[i];
        const int reach = a.x1 + a.height();
        int best = -1;
        int bestGap = 0;
        const size_t last = std::min(letters.size(), i + 1 + maxCandidates);
        for (size_t j = i + 1; j < last && letters[j].x0 <= reach; ++j) {
            const Box &b = letters[j];
            const int ha = a.height();
            const int hb = b.height();
            const int high = std::max(ha, hb);
            const int low = std::min(ha, hb);
            if (b.x0 <= a.x0 || 10 * high > 22 * low)
                continue;
            const int gap = b.x0 - a.x1 - 1;
            if (gap > high || 10 * gap < -3 * low)
                continue;
            const int overlap = std::min(a.y1, b.y1) - std::max(a.y0, b.y0) + 1;
            if (2 * overlap < low)
                continue;
            if (4 * std::abs(a.y1 - b.y1) > high && 4 * std::abs(a.y0 - b.y0) > high)
                continue;
            if (best < 0 || gap < bestGap) {
                best = int(j);
                bestGap = gap;
            }
        }
        if (best >= 0)
            unite(parent, int(i), best);
    }
    std::vector<int> size(letters.size(), 0);
    for (size_t i = 0; i < letters.size(); ++i)
        ++size[size_t(findRoot(parent, int(i)))];
    for (size_t i = 0; i < letters.size(); ++i) {
        if (size[i] >= 4) {
            ++count.lines;
            count.inLines += size[i];
            count.longest = std::max(count.longest, size[i]);
        }
    }
    return count;
}

// A few lines of text, or one line as long as a title.
bool shows_text_lines(const TextLineCount &count)
{
    return (count.lines >= 3 && count.inLines >= 30) || count.longest >= 8;
}
