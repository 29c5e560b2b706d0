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
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        printLine(stderr, QStringLiteral("vellumark-convert: no input files"));
        printLine(stderr, QStringLiteral("Try 'vellumark-convert --help'."));
        return 2;
    }

    WorkThread worker(files);
    int created = 0;
    QObject::connect(
        &worker, &WorkThread::failed, &app, [](const QString &path, const QString &reason) {
            printLine(stderr, QStringLiteral("vellumark-convert: ") +
                                  QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason);
        });
    QObject::connect(&worker, &WorkThread::results, &app, [&created](const QStringList &row) {
        if (row.value(2) == QLatin1String("Created"))
            ++created;
        printLine(stdout, row.join(QLatin1Char('\t')));
    });
    QObject::connect(&worker, &QThread::finished, &app, &QCoreApplication::quit);

    g_worker = &worker;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    worker.start();
    app.exec();
    worker.wait();
    g_worker = nullptr;
    return created == files.size() ? 0 : 1;
}
