// What a batch converts and where each text goes: the paths named on the command line or
// in a list file, folders scanned for documents, duplicates left out, each input given
// its output, and the shard of a batch split over several machines.
#pragma once

#include "fileio.h"
#include "outputfiles.h"
#include "shard.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QIODevice;

struct BatchInput
{
    // The path the document is opened by: a file argument as written, or a folder
    // argument joined with the document's path below it.
    QString path;
    // The document's path below its folder argument ("a/b.pdf"); empty for a file
    // argument.
    QString relative;

    bool inFolder() const { return !relative.isEmpty(); }
    // The input as its row shows it: as given on the command line, below its folder
    // argument (in/a/b.pdf given as in: a/b.pdf), so that rows of many a.pdf can be told
    // apart.
    QString rowName() const { return inFolder() ? relative : path; }
    // What the shard of a document is worked out from: the path below its folder, so
    // that machines (or working folders) that see the tree at other places split it
    // alike; a file argument counts by its path as written.
    QString shardKey() const;
};

// The paths of a list file: one per line, or separated by NUL bytes (as `find -print0`
// writes them). Empty entries are left out; names are decoded as the file system's.
QStringList readPathList(QIODevice &device, bool nulSeparated);

// Every input of the arguments, in order: a folder gives its PDF and DOCX files below it
// (FileIO::documentPaths: any letter case, recursively, natural order), anything else
// stands for itself (a missing file fails in the run, with its reason). A file reached a
// second time, by any spelling of its path, is left out. emptyFolder is told of a folder
// that holds no document; the files folder scans leave out are counted into *leftOut.
QVector<BatchInput> collectInputs(const QStringList &arguments,
                                  const std::function<void(const QString &folder)> &emptyFolder,
                                  FileIO::LeftOut *leftOut = nullptr);

// The jobs of one shard of the batch. Outputs go to txt/ beside each input or, with an
// outputDir, below it: a folder argument's documents keep their path below that folder
// (in/a/b.pdf given as in -> DIR/a/b.txt), a file argument's text goes straight into DIR.
// Names are planned over the whole batch before it is split, so two inputs that would
// share an output get the same distinct names on every machine. rowInputs, when given,
// receives each job's BatchInput::rowName.
QVector<ConversionJob> planBatch(const QVector<BatchInput> &inputs, const QString &outputDir,
                                 const Shard &shard = Shard(), QStringList *rowInputs = nullptr,
                                 OutputForm form = OutputForm::Text);
