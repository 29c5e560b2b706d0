// Fuzz target: the natural order checked against its own contract. The input is up to
// eight tab-separated UTF-8 strings; the comparison must be reflexive, antisymmetric and
// transitive on every triple, and the sort must be the stable sort by that comparison.
#include "fileio.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

int sign(int v)
{
    return (v > 0) - (v < 0);
}

[[noreturn]] void broken(const char *what, const QStringList &strings)
{
    std::fprintf(stderr, "natural order breaks its contract: %s\n", what);
    for (const QString &s : strings)
        std::fprintf(stderr, "  [%s]\n", s.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QStringList strings = input.split(QLatin1Char('\t')).mid(0, 8);
    const auto at = [&strings](size_t i) { return strings.at(int(i)); };
    const size_t n = size_t(strings.size());

    std::vector<std::vector<int>> cmp(n, std::vector<int>(n));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            cmp[i][j] = sign(FileIO::naturalCompare(at(i), at(j)));

    for (size_t i = 0; i < n; ++i) {
        if (cmp[i][i] != 0)
            broken("a string differs from itself", {at(i)});
        for (size_t j = 0; j < n; ++j) {
            if (cmp[i][j] != -cmp[j][i])
                broken("not antisymmetric", {at(i), at(j)});
        }
    }
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            for (size_t k = 0; k < n; ++k) {
                if (cmp[i][j] > 0 || cmp[j][k] > 0)
                    continue;
                // a <= b <= c gives a <= c, strictly when either step is strict.
                const int want = (cmp[i][j] < 0 || cmp[j][k] < 0) ? -1 : 0;
                if (cmp[i][k] != want)
                    broken("not transitive", {at(i), at(j), at(k)});
            }
        }
    }

    // The sort must equal a stable sort of the indices by the comparison.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&cmp](size_t l, size_t r) { return cmp[l][r] < 0; });
    QStringList expected;
    for (size_t i : order)
        expected << at(i);
    if (FileIO::naturalSorted(strings) != expected)
        broken("the sort is not the stable sort by the comparison", strings);
    return 0;
}
