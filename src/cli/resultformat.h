// The lines vellumark-convert prints for each result: today's tab-separated display row,
// or one JSON object per line for programs.
#pragma once

#include "conversionresult.h"
#include "outputfiles.h"

#include <QByteArray>
#include <QString>

// Text as one TSV field or one line on a terminal: tab, line feed, carriage return and
// backslash written as \t, \n, \r and \\, escape as \e, every other control character
// (C0, DEL, C1) as \xHH, and the characters that reorder or break displayed text (the
// bidirectional embeddings, overrides and isolates, the line and paragraph separators)
// as \uHHHH. One line is always one row, and nothing in a name or a reason can move the
// cursor, recolour the terminal or forge a line.
QString escapeTsvField(const QString &text);

// The display row, escaped and tab-separated: the input (rowInput: as given on the command
// line, below its folder argument), the output's name or "-", the status.
QString tsvLine(const ConversionResult &result, const QString &rowInput);

// A JSON string literal, quotes included. Control characters (C0, DEL, C1), the line and
// paragraph separators and the bidirectional controls are written as \uHHHH: the value
// is unchanged for a JSON reader, and the line stays safe to show on a terminal.
QString jsonString(const QString &text);

// One JSON object without a line feed: input, output (null unless there is a text
// file), status ("created", "failed", "skipped"), reason and note (null when none),
// pages (null unless a PDF's count is known), ocrPages and seconds.
QString jsonLine(const ConversionResult &result);

// What a dry run prints for a planned job: the input and output paths, as a TSV line or
// as a JSON object with input and output.
QString plannedTsvLine(const ConversionJob &job);
QString plannedJsonLine(const ConversionJob &job);
