// The engine as it ran before documents moved into helper processes: every file read
// in this process, one after another, and its text written beside it. scripts/bench
// times it against `vellumark-convert --jobs 1` to show what the helper processes cost.
//
//   inprocess-convert FILE...
#include "documentkinds.h"
#include "outputfiles.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    const QStringList files = QCoreApplication::arguments().mid(1);
    const QVector<ConversionJob> jobs = planOutputs(files);
    for (const ConversionJob &job : jobs) {
        QString reason;
        // Each document by the reader of its kind, as a helper process reads it.
        DocumentProbe probe(job.inputPath);
        const DocumentKind *kind = documentkinds::kindOfDocument(probe);
        QByteArray text;
        ReadRequest request;
        request.path = job.inputPath;
        const bool read =
            kind &&
            kind->read(
                request, [&text](const char *utf8, int size) { text.append(utf8, size); }, &reason);
        if (!read || !saveText(job.outputPath, QString::fromUtf8(text), &reason))
            ++failed;
    }
    std::printf("%d of %d failed\n", failed, int(jobs.size()));
    return failed ? 1 : 0;
}
