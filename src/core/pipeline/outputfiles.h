// Where a run's texts go and how they are written: each input gets its own output path
// before the run starts, and every text is written through QSaveFile, so an output is
// either whole or not there (a failed write keeps the earlier file of that name).
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QSaveFile;

struct ConversionJob
{
    QString inputPath;
    QString outputPath;
};

// The folder `txt` beside the input.
QString txtFolderBeside(const QString &inputPath);

// One job per input, in order: <folder>/<stem>.txt, where folderFor names the folder
// (by default txtFolderBeside). Two inputs of a run never share an output: when the
// name is taken by an earlier input, a later one keeps its extension in the name
// (a.docx -> a.docx.txt), and failing that gets a number (a.docx (2).txt). The same
// list always gives the same names.
QVector<ConversionJob>
planOutputs(const QStringList &inputs,
            const std::function<QString(int index, const QString &input)> &folderFor = {});

// Opens target for writing through QSaveFile, creating its folder first. Null with the
// reason in *reason when the folder or the file cannot be made.
std::unique_ptr<QSaveFile> openOutput(const QString &target, QString *reason);

// Writes bytes; false with the reason when only part of them went through.
bool writeOutput(QSaveFile &file, const char *data, qint64 size, QString *reason);

// Ends the text with its one line feed and puts the file in place.
bool commitOutput(QSaveFile &file, QString *reason);

// The whole of text and one line feed as UTF-8 into target, encoded in slices so a large
// text never needs a second, encoded copy in memory.
bool saveText(const QString &target, const QString &text, QString *reason);
