// The line the status bar shows when a run ends.
#pragma once

#include <QString>

// "338 created, 2 failed in 41 s" when every file of the run was reported; "Stopped after
// 120 of 340 files" when the run ended before (Stop). Durations of a minute or more read
// "2 min 5 s".
QString runSummary(int created, int failed, int total, qint64 elapsedMs);

// What a run reported. noText counts created texts that hold no words (they are among the
// created); skipped, the documents whose text was already up to date.
struct RunCounts
{
    int created = 0;
    int noText = 0;
    int skipped = 0;
    int failed = 0;

    int done() const { return created + skipped + failed; }
};

// As above, with "24 created, 2 with no text, 5 skipped, 3 failed in 41 s": the parts for
// texts without words and skipped documents only when there are some.
QString runSummary(const RunCounts &counts, int total, qint64 elapsedMs);
