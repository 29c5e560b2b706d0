// Path handling that runs while the user waits: the natural order of a large list
// and the recursive folder walk.
#include "corpus.h"
#include "fileio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kPaths = 100'000;

void naturalOrder(benchmark::State &state)
{
    const QStringList paths = corpus::realisticPaths(int(state.range(0)), 42);
    for (auto _ : state) {
        QStringList sorted = FileIO::naturalSorted(paths);
        benchmark::DoNotOptimize(sorted);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Medians of several repetitions: the first one also pays for growing the heap.
BENCHMARK(naturalOrder)
    ->Name("FileIO::naturalSorted")
    ->Arg(kPaths)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same, for a list that is already in order but for a last run appended to it, as
// after a second drop: the common case once a list is built.
void naturalOrderMostlySorted(benchmark::State &state)
{
    QStringList paths = FileIO::naturalSorted(corpus::realisticPaths(int(state.range(0)), 42));
    paths += corpus::realisticPaths(100, 43);
    for (auto _ : state) {
        QStringList sorted = FileIO::naturalSorted(paths);
        benchmark::DoNotOptimize(sorted);
    }
    state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(naturalOrderMostlySorted)
    ->Name("FileIO::naturalSorted/sorted+100")
    ->Arg(kPaths)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 1,000 folders three levels deep, 100 files each; made once, removed at exit.
const QTemporaryDir &fileTree()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>();
        const QDir root(d->path());
        for (int a = 0; a < 10; ++a) {
            for (int b = 0; b < 10; ++b) {
                for (int c = 0; c < 10; ++c) {
                    const QString folder =
                        QStringLiteral("Projects %1/Client-%2/Q%3 reports").arg(a).arg(b).arg(c);
                    root.mkpath(folder);
                    for (int f = 0; f < 100; ++f) {
                        QFile file(root.filePath(
                            folder + QStringLiteral("/Report %1 v%2.pdf").arg(f).arg(c)));
                        file.open(QIODevice::WriteOnly);
                    }
                }
            }
        }
        return d;
    }();
    return *dir;
}

void walk(benchmark::State &state)
{
    const QString root = fileTree().path();
    int found = 0;
    for (auto _ : state) {
        const QStringList files = FileIO().walkFilePaths(root);
        found = files.size();
        benchmark::DoNotOptimize(files);
    }
    if (found != kPaths)
        state.SkipWithError("the walk did not find every file");
    state.SetItemsProcessed(state.iterations() * found);
}
BENCHMARK(walk)
    ->Name("FileIO::walkFilePaths")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
