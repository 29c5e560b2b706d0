// Where a run's texts go and how they are written: each input gets its own output path
// before the run starts, and every text is written to a hidden temporary file in its
// folder and renamed into place once complete, so an output is either whole or not there
// (a failed write keeps the earlier file of that name). Nothing is written through a
// symbolic link: the folders below the output's root and the output itself are opened
// without following links.
#pragma once

#include "outputform.h"
#include "outputmanifest.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

struct ConversionJob
{
    QString inputPath;
    QString outputPath;
    // The folder below which no symbolic link is followed: every folder between it and
    // the output, and the output itself, must be real. The folder itself may be a link
    // (a folder the user named). Empty: the folder above the output's folder (the
    // input's own folder when the text goes to txt/ beside it).
    QString outputRoot = QString();
};

// The folder `txt` beside the input.
QString txtFolderBeside(const QString &inputPath);

// Where a job's text goes: the folder, and the root below which no link is followed
// (empty: see ConversionJob::outputRoot).
struct OutputPlace
{
    QString folder;
    QString root;
};

// One job per input, in order: <folder>/<stem>.txt (the form's extension: .md, .json),
// where placeFor names the folder (by
// default txtFolderBeside). Two inputs of a run never share an output, and no text takes
// the name of a folder another output needs: when the name is taken, a later input keeps
// its extension in the name (a.docx -> a.docx.txt), and failing that gets a number
// (a.docx (2).txt). Such a form that would pass the file system's limit of 255 bytes is
// shortened and ends in a hash of the full name. The same list always gives the same
// names.
QVector<ConversionJob>
planOutputs(const QStringList &inputs,
            const std::function<OutputPlace(int index, const QString &input)> &placeFor = {},
            OutputForm form = OutputForm::Text);

// A text being written: a temporary file beside its target, renamed over it on commit.
// Destroyed without a commit, the temporary goes and the target is left as it was.
class OutputFile
{
public:
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    QString fileName() const { return m_target; }
    // Writes bytes; false with the reason when they could not all be written.
    bool write(const char *data, qint64 size, QString *reason);
    // Syncs the file and renames it into place.
    bool commit(QString *reason);
    // Drops the temporary; the target stays as it was.
    void cancelWriting();

private:
    friend std::unique_ptr<OutputFile> openOutput(const QString &, const QString &, QString *);
    friend std::unique_ptr<OutputFile> openOutput(const ConversionJob &, QString *);
    OutputFile() = default;
    void recordSource();

    // The document, when the text's origin is recorded in its folder's manifest, and its
    // size and time when the text was begun.
    QString m_source;
    outputmanifest::Stamp m_sourceStamp;

    QString m_target;
    QByteArray m_name;
    QByteArray m_tempName;
    int m_folder = -1;
    int m_fd = -1;
    // Created with O_TMPFILE: it has no name until commit.
    bool m_anonymous = false;
    bool m_failed = false;
};

// Opens target for writing, creating its folders below root first (see
// ConversionJob::outputRoot). Null with the reason in *reason when a folder or the file
// cannot be made, or when one of them is a symbolic link. The first output opened in a
// folder removes the temporary files that dead writers left there.
std::unique_ptr<OutputFile> openOutput(const QString &target, const QString &root, QString *reason);
inline std::unique_ptr<OutputFile> openOutput(const QString &target, QString *reason)
{
    return openOutput(target, QString(), reason);
}
// The same for a job's text, whose origin goes to the manifest once it is committed (see
// outputmanifest.h).
std::unique_ptr<OutputFile> openOutput(const ConversionJob &job, QString *reason);

// Writes bytes; false with the reason when only part of them went through.
bool writeOutput(OutputFile &file, const char *data, qint64 size, QString *reason);

// Ends the text with its one line feed and puts the file in place.
bool commitOutput(OutputFile &file, QString *reason);

// The whole of text and one line feed as UTF-8 into target, encoded in slices so a large
// text never needs a second, encoded copy in memory.
bool saveText(const QString &target, const QString &text, QString *reason);

// Why input cannot be read as a document before any reader opens it: it is missing or
// unreachable (the system's words, such as "No such file or directory"), or it is not a
// regular file (a FIFO or a device would block a reader). Empty when it can be read.
QString inputProblem(const QString &input);

namespace outputfiles {

// Writes all of data to fd; false with the reason when the file system refused part of it
// ("no space left on the device" for a full one).
bool writeAll(int fd, const char *data, qint64 size, QString *reason);

// Whether name (the bytes of a folder entry) is a temporary file of this program's, and
// whether its writer is gone: it ran on this machine and its process no longer runs, or
// it has not been touched for a day.
bool isOurTemporary(const QByteArray &name);
bool isStaleTemporary(const QByteArray &name, qint64 secondsSinceModified);
// The name of a temporary file for the output name, written by the process pid.
QByteArray temporaryName(const QByteArray &name, qint64 pid);

// The file system's limit on one name, in bytes.
constexpr int maxNameBytes = 255;

} // namespace outputfiles
