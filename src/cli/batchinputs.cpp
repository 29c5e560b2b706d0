/*
 * Turns command-line arguments and list entries into conversion jobs. Paths read from a list join
 * the arguments, folders among them are expanded into documents without repeats, and the planning
 * step gives each input an output place and then picks out one shard. Inputs, jobs and row names
 * are matched by position, so planning covers the whole batch before the selection.
 */
#include "batchinputs.h"

#include "fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

QString BatchInput::shardKey() const
{
    // Cleaning the path puts ./a.pdf and a.pdf into the same shard.
    return inFolder() ? relative : QDir::cleanPath(path);
}

QStringList readPathList(QIODevice &device, bool nulSeparated)
{
    const QByteArray bytes = device.readAll();
    const char separator = nulSeparated ? '\0' : '\n';
    QStringList paths;
    int start = 0;
    while (start < bytes.size()) {
        int end = bytes.indexOf(separator, start);
        // The last entry may lack its separator.
        if (end < 0)
            end = bytes.size();
        if (end > start)
            paths.append(QFile::decodeName(bytes.mid(start, end - start)));
        start = end + 1;
    }
    return paths;
}

QVector<BatchInput> collectInputs(const QStringList &arguments,
                                  const std::function<void(const QString &folder)> &emptyFolder,
                                  FileIO::LeftOut *leftOut)
{
    const FileIO fileIO;
    const QString here = QDir::currentPath() + QLatin1Char('/');
    QVector<BatchInput> inputs;
    inputs.reserve(arguments.size());
    QSet<QString> seen;
    seen.reserve(arguments.size());
    const auto add = [&](const QString &path, const QString &relative) {
        // The path is cleaned as text, without following links: x/../a.pdf and a.pdf count as one,
        // a link and its target as two.
        const QString absolute =
            QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QString(here + path));
        if (seen.contains(absolute))
            return;
        seen.insert(absolute);
        inputs.append({path, relative});
    };
    for (const QString &argument : arguments) {
        if (!QFileInfo(argument).isDir()) {
            add(argument, QString());
            continue;
        }
        const QStringList documents = fileIO.documentPaths(argument, leftOut);
        if (documents.isEmpty() && emptyFolder)
            emptyFolder(argument);
        // The scan joins the folder as written and the names below it.
        const int prefix = argument.size() + (FileIO::isSeparator(argument.back()) ? 0 : 1);
        // The prefix is 3 for a folder given as "in" or as "in/", so in/a/b.pdf leaves a/b.pdf.
        for (const QString &document : documents)
            add(document, document.mid(prefix));
    }
    return inputs;
}

QVector<ConversionJob> planBatch(const QVector<BatchInput> &inputs, const QString &outputDir,
                                 const Shard &shard, QStringList *rowInputs, OutputForm form)
{
    QStringList paths;
    paths.reserve(inputs.size());
    for (const BatchInput &input : inputs)
        paths.append(input.path);
    const QString top = QDir::cleanPath(outputDir);
    // The root folder already ends in a slash and must not get a second one.
    const QString base = top.endsWith(QLatin1Char('/')) ? top : QString(top + QLatin1Char('/'));
    QVector<ConversionJob> jobs = planOutputs(
        paths,
        [&](int index, const QString &path) {
            if (outputDir.isEmpty())
                return OutputPlace{txtFolderBeside(path), QString()};
            // The folder the user named may be a link; nothing below it is followed.
            const QString &relative = inputs.at(index).relative;
            // a/b.pdf gives the folder a below the output folder; b.pdf has no slash and goes
            // straight into it.
            const int slash = relative.lastIndexOf(QLatin1Char('/'));
            return OutputPlace{slash < 0 ? top : QString(base + relative.left(slash)), top};
        },
        form);
    if (shard.count <= 1) {
        if (rowInputs) {
            for (const BatchInput &input : inputs)
                rowInputs->append(input.rowName());
        }
        return jobs;
    }
    QVector<ConversionJob> selected;
    // The loop relies on jobs.at(i) belonging to inputs.at(i): the input's shard picks the job.
    for (int i = 0; i < jobs.size(); ++i) {
        if (shard.contains(inputs.at(i).shardKey())) {
            selected.append(jobs.at(i));
            if (rowInputs)
                rowInputs->append(inputs.at(i).rowName());
        }
    }
    return selected;
}
