// vellumark-convert: the conversion engine from a terminal, for scripts and servers.
// Prints one tab-separated result row per file as it arrives; reasons go to stderr.
#include "workthread.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>

namespace {

WorkThread *g_worker = nullptr;

extern "C" void onInterrupt(int)
{
    // A second Ctrl-C ends the process the usual way.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (g_worker)
        g_worker->mystop();
}

void printLine(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("vellumark-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELLUMARK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts PDF and DOCX files into UTF-8 text files, each written to a folder\n"
        "named txt beside its source. Prints one line per file: input name, output\n"
        "name (or -) and status (Created or Failed), separated by tabs."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption jobsOption(
        {QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Read N documents at once, each in a helper process (default: one per "
                       "core)."),
        QStringLiteral("N"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QStringLiteral("Fail a document still being read after SECONDS (default 300; 0: no "
                       "limit)."),
        QStringLiteral("SECONDS"), QStringLiteral("300"));
    const QCommandLineOption memoryOption(
        QStringLiteral("memory-limit"),
        QStringLiteral("Fail a document whose reading needs more than MIB mebibytes of "
                       "address space (default 4096; 0: no limit)."),
        QStringLiteral("MIB"), QStringLiteral("4096"));
    parser.addOptions({jobsOption, timeoutOption, memoryOption});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("PDF or DOCX files to convert."),
                                 QStringLiteral("[--] FILE..."));
    if (!parser.parse(app.arguments())) {
        printLine(stderr, QStringLiteral("vellumark-convert: ") + parser.errorText());
        printLine(stderr, QStringLiteral("Try 'vellumark-convert --help'."));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    ConversionOptions options;
    const auto number = [&](const QCommandLineOption &option, int *value) {
        if (!parser.isSet(option))
            return true;
        bool ok = false;
        *value = parser.value(option).toInt(&ok);
        if (ok && *value >= 0)
            return true;
        printLine(stderr, QStringLiteral("vellumark-convert: --%1 wants a whole number, not '%2'")
                              .arg(option.names().constLast(), parser.value(option)));
        printLine(stderr, QStringLiteral("Try 'vellumark-convert --help'."));
        return false;
    };
    if (!number(jobsOption, &options.jobs) || !number(timeoutOption, &options.timeoutSeconds) ||
        !number(memoryOption, &options.memoryLimitMiB))
        return 2;
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        printLine(stderr, QStringLiteral("vellumark-convert: no input files"));
        printLine(stderr, QStringLiteral("Try 'vellumark-convert --help'."));
        return 2;
    }

    WorkThread worker(files, options);
    int failed = 0;
    QObject::connect(&worker, &WorkThread::converted, &app, [&failed](const ConversionResult &r) {
        if (r.status == ConversionResult::Status::Failed) {
            ++failed;
            printLine(stderr, QStringLiteral("vellumark-convert: ") +
                                  QDir::toNativeSeparators(r.inputPath) + QStringLiteral(": ") +
                                  r.reason);
        }
        printLine(stdout, resultRow(r).join(QLatin1Char('\t')));
    });
    QObject::connect(&worker, &QThread::finished, &app, &QCoreApplication::quit);

    g_worker = &worker;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    worker.start();
    app.exec();
    worker.wait();
    g_worker = nullptr;
    return failed == 0 ? 0 : 1;
}
