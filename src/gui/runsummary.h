// The line the status bar shows when a run ends.
#pragma once

#include <QString>

// "338 created, 2 failed in 41 s" when every file of the run was reported; "Stopped after
// 120 of 340 files" when the run ended before (Stop). Durations of a minute or more read
// "2 min 5 s".
QString runSummary(int created, int failed, int total, qint64 elapsedMs);
