// Fuzz target: the pipeline's side of the reader protocol. Each input is what a stand-in
// reader (fuzz_protocol_helper) answers, request after request, for a run of three
// documents over two readers. Whatever it says, the run must end with one result per
// document, in order, and this process must stay under its memory bound.
#include "pipeline.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

// Freed memory waits in AddressSanitizer's quarantine, 256 MiB of it by default: tens of
// thousands of runs would fill it and read as the growth this target looks for.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}

namespace {

QTemporaryDir *g_dir = nullptr;
long g_baselineKb = 0;

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "the pipeline breaks its promise: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    g_dir = new QTemporaryDir;
    g_baselineKb = peakRssKb();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString stream = g_dir->filePath(QStringLiteral("stream"));
    QFile file(stream);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        return 0;
    file.close();

    QVector<ConversionJob> jobs;
    for (const char *name : {"a.pdf", "b.docx", "c.pdf"}) {
        const QString input = g_dir->filePath(QLatin1String(name));
        jobs.append({input, g_dir->filePath(QStringLiteral("txt/") + QLatin1String(name) +
                                            QStringLiteral(".txt"))});
    }
    ConversionOptions options;
    options.jobs = 2;
    options.timeoutSeconds = 1;
    options.totalTimeoutSeconds = 3;
    options.splitPages = 5;
    options.heldTextBytes = 1 << 20;
    options.helperProgram = QStringLiteral(FUZZ_PROTOCOL_HELPER);
    options.helperArguments = QStringList{stream};

    QEventLoop loop;
    QList<int> reported;
    {
        Pipeline pipeline(jobs, options);
        QObject::connect(&pipeline, &Pipeline::documentDone, &loop,
                         [&reported](const ConversionResult &r) { reported << r.index; });
        QObject::connect(&pipeline, &Pipeline::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(0, &pipeline, &Pipeline::start);
        loop.exec();
    }
    if (reported != QList<int>({0, 1, 2}))
        broken("not one result per document, in order");
    if (peakRssKb() - g_baselineKb > 300 * 1024)
        broken("its memory grew by more than 300 MiB");
    return 0;
}
