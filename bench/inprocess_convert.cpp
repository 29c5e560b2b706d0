// The engine as it ran before documents moved into helper processes: every file read
// in this process, one after another, and its text written beside it. scripts/bench
// times it against `vellumark-convert --jobs 1` to show what the helper processes cost;
// bench/headings.sh times a reader's Markdown against its text with it.
//
//   inprocess-convert [--to text|markdown|json] FILE...
#include "documentkinds.h"
#include "outputfiles.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    QStringList files = QCoreApplication::arguments().mid(1);
    // The form, for the kinds that write it themselves; the others give plain text.
    OutputForm form = OutputForm::Text;
    if (files.size() >= 2 && files.first() == QLatin1String("--to")) {
        if (files.at(1) == QLatin1String("markdown"))
            form = OutputForm::Markdown;
        else if (files.at(1) == QLatin1String("json"))
            form = OutputForm::Json;
        files = files.mid(2);
    }
    const QVector<ConversionJob> jobs = planOutputs(files);
    for (const ConversionJob &job : jobs) {
        QString reason;
        // Each document by the reader of its kind, as a helper process reads it.
        DocumentProbe probe(job.inputPath);
        const DocumentKind *kind = documentkinds::kindOfDocument(probe);
        QByteArray text;
        ReadRequest request;
        request.path = job.inputPath;
        if (kind && (kind->writesForms & (1u << unsigned(form))))
            request.form = form;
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
