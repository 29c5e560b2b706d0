// The input list's addFiles with 100,000 paths, into an empty list and into a list
// that already holds 100,000, on a shown list (offscreen): the time runs until the
// view has laid out and painted the rows, as the user waits for it. The counter
// addFiles_ms is the call alone.
#include "corpus.h"
#include "listwidgetdragdrop.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kPaths = 100'000;

std::unique_ptr<ListWidgetDragDrop> shownList()
{
    auto list = std::make_unique<ListWidgetDragDrop>();
    list->resize(600, 400);
    list->show();
    QApplication::processEvents();
    return list;
}

void addFiles(benchmark::State &state, bool intoFull)
{
    const QStringList paths = corpus::realisticPaths(kPaths, 42);
    const QStringList earlier = intoFull ? corpus::realisticPaths(kPaths, 7) : QStringList();
    double callSeconds = 0;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = shownList();
        if (intoFull) {
            list->addFiles(earlier);
            QApplication::processEvents();
        }
        state.ResumeTiming();
        QElapsedTimer call;
        call.start();
        list->addFiles(paths);
        callSeconds += double(call.nsecsElapsed()) / 1e9;
        QApplication::processEvents();
        state.PauseTiming();
        rows = list->count();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["addFiles_ms"] = 1e3 * callSeconds / double(state.iterations());
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::RegisterBenchmark("ListWidgetDragDrop::addFiles/into_empty", addFiles, false)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("ListWidgetDragDrop::addFiles/into_100000", addFiles, true)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
