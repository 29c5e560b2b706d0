// What the tests share around a run: a whole run through the real WorkThread, collected
// in the test's thread, and the small file chores every test of files needs.
#pragma once

#include "conversionoptions.h"
#include "conversionresult.h"
#include "outputfiles.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class WorkThread;

namespace testrun {

// Called on the worker's own thread as each result is reported, before the next document
// can start: the place to stop a run at an exact document.
using ResultHook = std::function<void(WorkThread &worker, const ConversionResult &result)>;

struct Run
{
    // One per path reported, in the order reported.
    QVector<ConversionResult> results;
    // The paths of the `processed` notifications, in order.
    QStringList processed;
    // Whether every notification came in the promised order: processed, then results.
    bool inOrder = true;
};

// Runs the paths (or the planned jobs) to the end through a WorkThread and returns what
// it reported. Waits for the run's end, not for a clock.
Run runConversion(const QStringList &paths, const ConversionOptions &options = {},
                  const ResultHook &hook = {});
Run runConversion(const QVector<ConversionJob> &jobs, const ConversionOptions &options,
                  const ResultHook &hook = {});

// The three display strings of every result, in order.
QList<QStringList> rows(const Run &run);

// Creates an empty file and the folders above it; fails the calling test when it cannot.
void touch(const QString &path);

} // namespace testrun
