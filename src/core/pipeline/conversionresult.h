// What one run reports for one input: typed, so that every front (the window's rows,
// the command line's lines) makes its own display strings from the same facts.
#pragma once

#include "outputform.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

struct ConversionResult
{
    enum class Status {
        Created,
        Failed,
        // Left out because its output is already up to date (counts as success).
        Skipped,
    };

    // The input's place in the run's list.
    int index = -1;
    QString inputPath;
    // The text file written (or, when skipped, the one already there); empty on failure.
    QString outputPath;
    Status status = Status::Failed;
    // Why the input failed; empty otherwise.
    QString reason;
    // What a created text lacks or where it came from (pages without text, pages read by
    // OCR); empty when there is nothing to say.
    QString note;
    // Page count of a PDF; -1 for other documents or when unknown.
    int pages = -1;
    // Pages whose text came from recognition.
    int ocrPages = 0;
    // A created text that holds no words (every page empty, nothing recognised): a success
    // the user should still see.
    bool noText = false;
    double seconds = 0;
    // What the document says of itself (see DocumentMetadata), and its text's main
    // language as an ISO 639-1 code (empty when not told).
    DocumentMetadata metadata;
    QString language;

    bool created() const { return status == Status::Created; }
};
Q_DECLARE_METATYPE(ConversionResult)

// The result row's three display strings: input name, output name or "-", and
// "Created" or "Failed".
QStringList resultRow(const QString &inputPath, const QString &outputPath, bool created);
QStringList resultRow(const ConversionResult &result);
