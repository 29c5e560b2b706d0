// The lines vellumark-convert prints for each result: today's tab-separated display row,
// or one JSON object per line for programs.
#pragma once

#include "conversionresult.h"
#include "outputfiles.h"

#include <QByteArray>
#include <QString>

// A name as one TSV field: tab, line feed, carriage return and backslash written as
// \t, \n, \r and \\, so one line is always one row.
QString escapeTsvField(const QString &text);

// The display row (input name, output name or "-", status), escaped, tab-separated.
QString tsvLine(const ConversionResult &result);

// A JSON string literal, quotes included.
QString jsonString(const QString &text);

// One JSON object without a line feed: input, output (null unless there is a text
// file), status ("created", "failed", "skipped"), reason and note (null when none),
// pages (null unless a PDF's count is known), ocrPages and seconds.
QString jsonLine(const ConversionResult &result);

// What a dry run prints for a planned job: the input and output paths, as a TSV line or
// as a JSON object with input and output.
QString plannedTsvLine(const ConversionJob &job);
QString plannedJsonLine(const ConversionJob &job);
