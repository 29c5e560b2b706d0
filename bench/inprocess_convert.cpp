// The engine as it ran before documents moved into helper processes: every file read
// in this process, one after another, and its text written beside it. scripts/bench
// times it against `vellumark-convert --jobs 1` to show what the helper processes cost.
//
//   inprocess-convert FILE...
#include "docxtotext.h"
#include "fileio.h"
#include "outputfiles.h"
#include "pdftotext.h"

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
        const QString ext = FileIO::extension(job.inputPath).toLower();
        std::optional<QString> text;
        if (ext == QLatin1String(".pdf"))
            text = convert_pdf_to_txt(job.inputPath, &reason);
        else if (ext == QLatin1String(".docx"))
            text = convert_docx_to_txt(job.inputPath, &reason);
        if (!text || !saveText(job.outputPath, *text, &reason))
            ++failed;
    }
    std::printf("%d of %d failed\n", failed, int(jobs.size()));
    return failed ? 1 : 0;
}
