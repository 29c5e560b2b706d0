// How a run converts: how many documents at once, the limits each document is held to,
// and when scanned pages are recognised.
#pragma once

#include "ocr.h"
#include "outputform.h"

#include <QString>
#include <QStringList>

struct ConversionOptions
{
    // Documents read at once, each in a helper process; 0: one per core.
    int jobs = 0;
    // A document (or a page range of a large PDF) that goes this long without sending text
    // fails.
    int timeoutSeconds = 300;
    // A document still being read this long after it started fails, however steadily its
    // reader sends text; 0: no limit. Only a reader gone wrong comes near it.
    int totalTimeoutSeconds = 6 * 3600;
    // Address space of one helper process, in MiB; 0: no limit.
    int memoryLimitMiB = 4096;
    OcrMode ocr = OcrMode::Auto;
    QString ocrLanguages = QStringLiteral("eng");
    // The form of the outputs, which their extension follows.
    OutputForm form = OutputForm::Text;
    // Whether each text's language is told (a JSON output needs it; a run whose results
    // nobody reads it in can save the time).
    bool detectLanguage = true;
    // An input whose output exists and is newer than the input is skipped.
    bool skipUpToDate = false;
    // PDFs longer than this are read in ranges of this many pages over idle helpers when
    // more than one job runs.
    int splitPages = 40;
    // Text of page ranges ahead of the one being written is held in memory up to this
    // many bytes over the whole run, and past it in temporary files.
    qint64 heldTextBytes = 32 << 20;
    // The helper program and its leading arguments; empty: vellumark-extract beside the
    // running program (or in the build tree).
    QString helperProgram;
    QStringList helperArguments;

    int effectiveJobs() const;
};
