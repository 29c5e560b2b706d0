// vellumark-convert: the conversion engine from a terminal, for scripts, schedulers and
// servers. Gathers the batch (files, folders, a list), gives each document its output,
// runs the pipeline and prints one row per document in input order; reasons, notes and
// the progress display go to standard error.
#include "batchinputs.h"
#include "progressline.h"
#include "resultformat.h"
#include "rowwriter.h"
#include "shard.h"
#include "workthread.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Written by the signal handler and read by main and, through setStopFlag, by the progress line;
// volatile sig_atomic_t is the type the language allows a handler to write.
volatile std::sig_atomic_t g_interrupted = 0;
// Set only while main has a worker to stop; while it is null an interrupt leaves just the flag,
// which main tests before it starts the run.
WorkThread *g_worker = nullptr;

// Handles SIGINT and SIGTERM alike: records the interrupt, gives both signals back their default
// action and asks the worker to stop.
extern "C" void onInterrupt(int)
{
    g_interrupted = 1;
    // A second Ctrl-C ends the process the usual way.
    std::signal(SIGINT, SIG_DFL);
    // Both are reset, so a SIGTERM after a first Ctrl-C also ends the process at once.
    std::signal(SIGTERM, SIG_DFL);
    if (g_worker)
        g_worker->mystop();
}

const char *const programName = "vellumark-convert";

enum class Format { Tsv, Jsonl };

// The rows could not be written: the batch stopped.
constexpr int rowsLostStatus = 3;

// Where each numeric option stops: a larger value is a usage error, never a wrapped one.
constexpr int maxJobs = 1024;
// A week: 7 * 24 * 3600 = 604800, the figure the help of --timeout repeats.
constexpr int maxTimeoutSeconds = 7 * 24 * 3600;
constexpr int maxMemoryLimitMiB = 1024 * 1024;

struct Settings
{
    ConversionOptions options;
    QStringList paths;
    // Null when --files-from was not given; gatherJobs tests for that, not for emptiness.
    QString filesFrom;
    bool nulSeparated = false;
    // Empty means a txt folder beside each source, so parseArguments refuses an empty name given
    // on purpose.
    QString outputDir;
    Format format = Format::Tsv;
    bool quiet = false;
    bool verbose = false;
    bool dryRun = false;
    Shard shard;
};

// Rows go to standard output, everything else to standard error; the progress line is
// taken away before either, so no output ever lands in the middle of it.
class Console
{
public:
    // The progress line is borrowed and may be null, as it is before the run and in a dry run; it
    // must outlive the console.
    explicit Console(ProgressLine *progress = nullptr) : m_progress(progress) {}

    // One whole row, written at once; 0 or the errno of the failed write.
    int row(const QByteArray &line)
    {
        // Rows sent to a file or pipe do not touch the terminal, so the display can stay up.
        if (m_progress && m_stdoutIsTerminal)
            m_progress->erase();
        return writeRecord(STDOUT_FILENO, line + '\n');
    }

    // One line, escaped whole: a reason or a name holding a line feed or a terminal's
    // control sequence cannot forge a line or drive the terminal.
    void message(const QString &text)
    {
        if (m_progress)
            m_progress->erase();
        // The closing line feed is added after escaping; escaped with the text, it would become a
        // backslash and an n and end no line.
        const QByteArray bytes =
            QByteArray(programName) + ": " + escapeTsvField(text).toLocal8Bit() + QByteArray("\n");
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }

    void usageError(const QString &text)
    {
        message(text);
        message(QStringLiteral("try '%1 --help'").arg(QLatin1String(programName)));
    }

private:
    ProgressLine *m_progress;
    // Asked once, at construction, after holdStandardStreams has run, so a descriptor held on
    // /dev/null counts as no terminal.
    bool m_stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
};

// A path as the progress line shows it: one line, nothing a terminal would act on.
QString shown(const QString &path)
{
    return escapeTsvField(QDir::toNativeSeparators(path));
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Ends the program the way a closed pipe ends a command-line tool: by SIGPIPE, which a
// shell reports as 141, and with nothing said.
int endByBrokenPipe()
{
    // main ignores SIGPIPE during the run, so the default action has to come back before the
    // signal can end the process.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // A mask inherited from the parent may block the signal; raised while blocked, it would only
    // stay pending.
    pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
    std::raise(SIGPIPE);
    // Reached only if the signal did not end the process: 128 + 13 = 141, the status a shell shows
    // for it.
    return 128 + SIGPIPE;
}

// A closed standard stream would hand its number to the next file opened (a list, a text
// being written), and rows or messages would land in that file: each is held open on
// /dev/null instead. True when standard output was the closed one.
bool holdStandardStreams()
{
    bool outputClosed = false;
    // Lowest number first, because open() takes the lowest free one: with 0 and 1 both closed, the
    // first call fills 0 and the next fills 1.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one.
        ::open("/dev/null", O_RDWR);
        // Only standard output is remembered, since losing it loses the rows; main then ends with
        // rowsLostStatus.
        outputClosed = outputClosed || fd == STDOUT_FILENO;
    }
    return outputClosed;
}

// A raw string, so \t and \xHH reach the reader as typed. The exit statuses listed here are those
// main returns and have to change with them.
const char *const helpEpilogue = R"(
Examples:
  Convert a folder tree into a tree of texts elsewhere, as JSON lines:
    vellumark-convert --output-dir texts --format jsonl /media/archive > run.jsonl
  Resume an interrupted batch (the same command, converting only what is missing):
    vellumark-convert --skip-up-to-date --output-dir texts /media/archive
  Convert the files find lists, whatever their names hold:
    find . -name '*.pdf' -newer stamp -print0 | vellumark-convert --null --files-from -
  Share a batch among three machines (each runs one of 1/3, 2/3, 3/3):
    vellumark-convert --shard 2/3 --output-dir /shared/texts /shared/archive

Output:
  With --format tsv, one line per document: the input as given (below its
  folder argument: in/a/b.pdf given as in is a/b.pdf; a file argument as
  written), the output's name (or -) and Created, Failed or Skipped, separated
  by tabs. In a name, a tab, line feed, carriage return, backslash or escape is
  written as \t, \n, \r, \\ or \e, any other control character as \xHH, and a
  character that reorders or breaks displayed text (bidirectional controls,
  line and paragraph separators) as \uHHHH. With --format jsonl, one JSON
  object per line: input (the path the document was read by), output (null on
  failure), status (created, failed or skipped), reason and note (null when
  none), pages (null unless a PDF), ocrPages, seconds, metadata (what the
  document says of itself: title, author, created... as an object, empty when
  it says nothing) and language (the text's main language as an ISO 639-1
  code, null when it cannot be told). Rows come in input
  order, each written whole and at once. Failure reasons, and with tsv the
  notes on created texts (such as pages read by OCR), go to standard error as
  "vellumark-convert: FILE: text", escaped as the rows are.

Exit status:
  0 when every document was created or skipped, 1 when any failed, 2 on a usage
  error, 3 when the rows could not be written (standard output closed, a full
  disk): the batch stops as after Ctrl-C and standard error says why. 130 when
  Ctrl-C or SIGTERM stopped the batch (the documents in hand are finished
  first; the last line on standard error says how many were not reached). When
  standard output is a pipe whose reader has gone (| head), the program ends at
  once and silently, as by SIGPIPE (141 in a shell); the documents in hand are
  not written. A second Ctrl-C ends the program at once. A text appears under
  its name only once it is complete, so none is ever left partial; a program
  killed mid-write may leave a hidden .NAME.vellumark-*.tmp file beside the
  texts, which the next run that writes into that folder removes.
)";

// Reads the command line into settings; returns an exit code when the program is to end
// here (help, version, usage error), or -1.
int parseArguments(const QStringList &arguments, Settings *settings)
{
    Console console;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts documents into UTF-8 text files, each by default written to a\n"
        "folder named txt beside its source: PDF, DOCX, PPTX, XLSX, OpenDocument\n"
        "(.odt .ods .odp and their flat forms), EPUB, HTML (.html .htm .xhtml),\n"
        "RTF, legacy Office (.doc .xls .ppt, through LibreOffice) and\n"
        "scanned images (.png .jpg .jpeg .tif .tiff .bmp .webp, by OCR). A file's\n"
        "kind is told by its content, whatever its name. A PATH may be a folder: its\n"
        "documents (by extension, in any letter case) are converted, recursively, in\n"
        "natural order. Inputs named twice are converted once."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Show the version and exit."));
    const QCommandLineOption filesFromOption(
        QStringLiteral("files-from"),
        QStringLiteral("Also convert the paths listed in LIST, one per line (- reads standard "
                       "input). A listed folder is scanned like a PATH."),
        QStringLiteral("LIST"));
    const QCommandLineOption nullOption(
        {QStringLiteral("0"), QStringLiteral("null")},
        QStringLiteral("The --files-from list separates paths by NUL bytes, as find -print0 "
                       "writes them."));
    const QCommandLineOption outputDirOption(
        {QStringLiteral("o"), QStringLiteral("output-dir")},
        QStringLiteral("Write the texts below DIR instead of into txt/ beside each source. A "
                       "folder argument's documents keep their path below it (in/a/b.pdf "
                       "given as in -> DIR/a/b.txt); a file argument's text goes straight "
                       "into DIR. Of two inputs that map to one name, the first keeps x.txt "
                       "and a later one gets x.docx.txt."),
        QStringLiteral("DIR"));
    // The default makes parser.value() return tsv when the option is absent, so the checks below
    // need no case for that.
    const QCommandLineOption formatOption(
        QStringLiteral("format"),
        QStringLiteral("Rows as tsv (the default) or jsonl (one JSON object per line; see "
                       "Output below)."),
        QStringLiteral("FORMAT"), QStringLiteral("tsv"));
    const QCommandLineOption toOption(
        QStringLiteral("to"),
        QStringLiteral("Write each text as text (the default: plain UTF-8, .txt), markdown "
                       "(CommonMark with pipe tables, .md) or json (one object per document "
                       "with its metadata and language, .json)."),
        QStringLiteral("FORM"), QStringLiteral("text"));
    const QCommandLineOption skipOption(
        QStringLiteral("skip-up-to-date"),
        QStringLiteral("Leave out every input whose output was made from it as it is now, "
                       "as the manifest beside the texts records (status Skipped, counted as "
                       "success): running an interrupted batch again this way finishes it."));
    const QCommandLineOption shardOption(
        QStringLiteral("shard"),
        QStringLiteral("Convert only shard K of N: the inputs whose path below their folder "
                       "argument (a file argument: its path as written) hashes into it. N "
                       "machines given the same arguments and 1/N ... N/N convert disjoint "
                       "sets that together cover the batch; output names are planned over the "
                       "whole batch."),
        QStringLiteral("K/N"));
    const QCommandLineOption quietOption(
        {QStringLiteral("q"), QStringLiteral("quiet")},
        QStringLiteral("No progress display. (It is shown only when standard error is a "
                       "terminal.)"));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"),
        QStringLiteral("Once the inputs are gathered, say on standard error how many documents "
                       "were added and how many files of other types folder scans left "
                       "out."));
    const QCommandLineOption dryRunOption(
        {QStringLiteral("n"), QStringLiteral("dry-run")},
        QStringLiteral("Convert nothing: print each input of the batch (or of the shard) and "
                       "the output it would get, in the chosen format."));
    const QCommandLineOption jobsOption(
        {QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Read N documents at once, each in a helper process (default: one per "
                       "core; at most 1024)."),
        QStringLiteral("N"));
    // number() reads the value only when the option is given, so the 300 here does not set the
    // timeout: without the option the starting value in ConversionOptions counts, and the help has
    // to agree with that one.
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QStringLiteral("Fail a document whose reading makes no progress for SECONDS "
                       "(default 300; 0: no limit; at most 604800, a week)."),
        QStringLiteral("SECONDS"), QStringLiteral("300"));
    const QCommandLineOption memoryOption(
        QStringLiteral("memory-limit"),
        QStringLiteral("Fail a document whose reading needs more than MIB mebibytes of "
                       "address space (default 4096; 0: no limit; at most 1048576)."),
        QStringLiteral("MIB"), QStringLiteral("4096"));
    const QCommandLineOption ocrOption(
        QStringLiteral("ocr"),
        QStringLiteral("When scanned pages are recognised: auto (the default: PDF pages "
                       "that draw no text, that a picture mostly covers and that show "
                       "lines of letters, and image files), off, or always (every page, for PDFs "
                       "whose text layer is "
                       "garbage)."),
        QStringLiteral("MODE"), QStringLiteral("auto"));
    const QCommandLineOption ocrLanguagesOption(
        QStringLiteral("ocr-languages"),
        QStringLiteral(
            "The languages of the scanned pages, as installed recognition models "
            "joined by + (default eng; for example eng+deu). A model that is not installed fails "
            "the documents that need it, naming its package."),
        QStringLiteral("LANGS"), QStringLiteral("eng"));
    // Only options listed here are known to the parser; one declared above but left out is refused
    // as unknown.
    parser.addOptions({helpOption, versionOption, filesFromOption, nullOption, outputDirOption,
                       formatOption, toOption, skipOption, shardOption, quietOption, verboseOption,
                       dryRunOption, jobsOption, timeoutOption, memoryOption, ocrOption,
                       ocrLanguagesOption});
    // The -- in the usage line lets a path that begins with a dash be given after it.
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("Documents, or folders to scan."),
                                 QStringLiteral("[--] PATH..."));
    // parse() hands an error back, where process() would end the program itself, so a wrong option
    // gets the same two lines and status 2 as the checks below.
    if (!parser.parse(arguments)) {
        console.usageError(parser.errorText());
        return 2;
    }
    // Help and version come before the value checks: --help with --jobs abc still shows the help.
    if (parser.isSet(helpOption)) {
        // The usage line names the program as it is installed, not by the path it ran from.
        QString text = parser.helpText();
        // Qt puts the first argument, the path the program ran by, into the usage line; only its
        // first occurrence is replaced.
        const int name = text.indexOf(arguments.constFirst());
        if (name >= 0)
            text.replace(name, arguments.constFirst().size(), QLatin1String(programName));
        const QByteArray help = text.toLocal8Bit() + helpEpilogue;
        std::fwrite(help.constData(), 1, size_t(help.size()), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("%s %s\n", programName, VELLUMARK_VERSION);
        return 0;
    }

    ConversionOptions &options = settings->options;
    // Returns true and leaves *value alone when the option is absent. The text is parsed as 64
    // bits and compared before narrowing, so 5000000000 is refused, not wrapped into an int. Zero
    // passes; -1 and abc do not.
    const auto number = [&](const QCommandLineOption &option, int maximum, int *value) {
        if (!parser.isSet(option))
            return true;
        bool ok = false;
        const qlonglong given = parser.value(option).toLongLong(&ok);
        if (ok && given >= 0 && given <= maximum) {
            *value = int(given);
            return true;
        }
        // The last of an option's names is the long one: jobs, not j.
        console.usageError(QStringLiteral("--%1 wants a whole number from 0 to %2, not '%3'")
                               .arg(option.names().constLast())
                               .arg(maximum)
                               .arg(parser.value(option)));
        return false;
    };
    if (!number(jobsOption, maxJobs, &options.jobs) ||
        !number(timeoutOption, maxTimeoutSeconds, &options.timeoutSeconds) ||
        !number(memoryOption, maxMemoryLimitMiB, &options.memoryLimitMiB))
        return 2;

    const QString format = parser.value(formatOption);
    if (format == QLatin1String("jsonl")) {
        settings->format = Format::Jsonl;
    } else if (format != QLatin1String("tsv")) {
        console.usageError(QStringLiteral("--format wants tsv or jsonl, not '%1'").arg(format));
        return 2;
    }
    if (!outputform::fromName(parser.value(toOption), &options.form)) {
        console.usageError(QStringLiteral("--to wants text, markdown or json, not '%1'")
                               .arg(parser.value(toOption)));
        return 2;
    }
    // Only JSON shows the language: TSV rows of plain texts need not wait for it.
    options.detectLanguage = settings->format == Format::Jsonl;
    const QString ocr = parser.value(ocrOption);
    // auto assigns nothing and leaves the mode ConversionOptions starts with.
    if (ocr == QLatin1String("off")) {
        options.ocr = OcrMode::Off;
    } else if (ocr == QLatin1String("always")) {
        options.ocr = OcrMode::Always;
    } else if (ocr != QLatin1String("auto")) {
        console.usageError(QStringLiteral("--ocr wants auto, off or always, not '%1'").arg(ocr));
        return 2;
    }
    // Model names only: the value reaches the recogniser's file lookup.
    static const QRegularExpression languages(
        QStringLiteral("^[A-Za-z0-9_-]+(\\+[A-Za-z0-9_-]+)*$"));
    options.ocrLanguages = parser.value(ocrLanguagesOption);
    // eng and eng+deu match; eng+, an empty value and anything with a slash or dot do not.
    if (!languages.match(options.ocrLanguages).hasMatch()) {
        console.usageError(QStringLiteral("--ocr-languages wants model names joined by + (such "
                                          "as eng+deu), not '%1'")
                               .arg(options.ocrLanguages));
        return 2;
    }
    if (parser.isSet(shardOption)) {
        QString reason;
        if (!Shard::parse(parser.value(shardOption), &settings->shard, &reason)) {
            console.usageError(reason);
            return 2;
        }
    }
    options.skipUpToDate = parser.isSet(skipOption);
    settings->outputDir = parser.value(outputDirOption);
    // An empty folder name means no --output-dir to planBatch, so an unset shell variable given
    // here would quietly send the texts beside the sources.
    if (parser.isSet(outputDirOption) && settings->outputDir.isEmpty()) {
        console.usageError(QStringLiteral("--output-dir wants a folder name"));
        return 2;
    }
    settings->filesFrom = parser.value(filesFromOption);
    settings->nulSeparated = parser.isSet(nullOption);
    if (settings->nulSeparated && !parser.isSet(filesFromOption)) {
        console.usageError(QStringLiteral("--null needs --files-from"));
        return 2;
    }
    settings->quiet = parser.isSet(quietOption);
    settings->verbose = parser.isSet(verboseOption);
    settings->dryRun = parser.isSet(dryRunOption);
    settings->paths = parser.positionalArguments();
    if (settings->paths.isEmpty() && !parser.isSet(filesFromOption)) {
        console.usageError(QStringLiteral("no input files"));
        return 2;
    }
    // Any value from 0 up is an exit code, since help and version end the program with 0.
    return -1;
}

QByteArray encoded(Format format, const QString &line)
{
    // JSON is UTF-8 whatever the locale; TSV rows use the locale's encoding, as the messages do.
    return format == Format::Jsonl ? line.toUtf8() : line.toLocal8Bit();
}

// The two lists run in parallel: rowInputs.at(i) names jobs.at(i), and main looks names up by the
// index the worker's signals carry.
struct Batch
{
    QVector<ConversionJob> jobs;
    // Each job's input as its TSV row shows it (BatchInput::rowName).
    QStringList rowInputs;
};

// The jobs of the batch, or an exit code in *exitCode when the list cannot be read.
Batch gatherJobs(const Settings &settings, int *exitCode)
{
    Console console;
    QStringList paths = settings.paths;
    if (!settings.filesFrom.isNull()) {
        QFile list;
        const bool fromStdin = settings.filesFrom == QLatin1String("-");
        // A dash means standard input. Otherwise the comma expression sets the file name before
        // open() is called.
        const bool opened =
            fromStdin ? list.open(stdin, QIODevice::ReadOnly)
                      : (list.setFileName(settings.filesFrom), list.open(QIODevice::ReadOnly));
        if (!opened) {
            console.message(QStringLiteral("cannot read the list %1: %2")
                                .arg(settings.filesFrom, list.errorString()));
            *exitCode = 2;
            return {};
        }
        // Listed paths follow those on the command line, so their rows do too, and a document
        // named in both keeps its command-line place and spelling.
        paths += readPathList(list, settings.nulSeparated);
    }
    FileIO::LeftOut leftOut;
    const QVector<BatchInput> inputs = collectInputs(
        paths,
        [&console](const QString &folder) {
            // A folder without documents is only reported; it does not change the exit status.
            console.message(folder + QStringLiteral(": no documents in this folder"));
        },
        &leftOut);
    Batch batch;
    batch.jobs = planBatch(inputs, settings.outputDir, settings.shard, &batch.rowInputs,
                           settings.options.form);
    if (settings.verbose) {
        console.message(FileIO::scanSummary(inputs.size(), leftOut));
        if (settings.shard.count > 1)
            console.message(QStringLiteral("shard %1/%2: %3 of these documents")
                                .arg(settings.shard.index)
                                .arg(settings.shard.count)
                                .arg(batch.jobs.size()));
    }
    return batch;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come first: a file opened earlier, by Qt for instance, could take the number of a
    // closed stream.
    const bool outputClosed = holdStandardStreams();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QLatin1String(programName));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELLUMARK_VERSION));

    Settings settings;
    const int parsed = parseArguments(app.arguments(), &settings);
    if (parsed >= 0)
        return parsed;
    // Tested after parsing, so a usage error keeps its status 2, and --help and --version end with
    // 0 even without standard output.
    if (outputClosed) {
        Console().message(QStringLiteral("cannot write the rows: standard output is closed"));
        return rowsLostStatus;
    }

    // Set before the folders are scanned: an interrupt during a long scan finds no worker, leaves
    // the flag, and the run below is not started.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    // A reader gone from the pipe is seen as EPIPE on the next row, so the batch can be
    // ended in order (the helpers started by the pool ignore it anyway).
    std::signal(SIGPIPE, SIG_IGN);
    // A file size limit reached is seen as EFBIG on the write, like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);

    int exitCode = 0;
    const Batch batch = gatherJobs(settings, &exitCode);
    if (exitCode != 0)
        return exitCode;
    const QVector<ConversionJob> &jobs = batch.jobs;

    if (settings.dryRun) {
        Console console;
        const bool json = settings.format == Format::Jsonl;
        for (const ConversionJob &job : jobs) {
            // A dry run writes its rows the same way and gives the same statuses for lost rows as
            // a real run, but stops at the first failed row.
            const int error = console.row(
                encoded(settings.format, json ? plannedJsonLine(job) : plannedTsvLine(job)));
            if (error == EPIPE)
                return endByBrokenPipe();
            if (error != 0) {
                console.message(QStringLiteral("cannot write the rows to standard output: %1")
                                    .arg(errnoText(error)));
                return rowsLostStatus;
            }
        }
        return 0;
    }

    // Shown only when standard error is a terminal and --quiet is not given; the object exists
    // either way, so the calls on it need no test.
    ProgressLine progress(stderr, !settings.quiet && ::isatty(STDERR_FILENO) == 1, jobs.size());
    progress.setStopFlag(&g_interrupted);
    // Shares the progress line, so each message or terminal row takes the display away first.
    Console console(&progress);
    WorkThread worker(jobs, settings.options);
    int failed = 0;
    // Results handled below, their rows written or not; jobs.size() - reported is the number not
    // reached.
    int reported = 0;
    int rowsWritten = 0;
    // The errno of the first row that could not be written.
    int rowsError = 0;
    const auto rowInput = [&batch](int index, const QString &path) {
        // An index outside the list falls back to the path the document is read by.
        return index >= 0 && index < batch.rowInputs.size() ? batch.rowInputs.at(index) : path;
    };
    // With app as the context object these functions run in the main thread, whichever thread
    // emits the signal, so the counters, console and progress line need no lock.
    QObject::connect(&worker, &WorkThread::documentStarted, &app,
                     [&](int index, const QString &path) {
                         progress.documentStarted(index, shown(rowInput(index, path)));
                     });
    QObject::connect(
        &worker, &WorkThread::pagesRead, &app,
        [&](int index, int pagesDone, int pages) { progress.pagesRead(index, pagesDone, pages); });
    // The first failed row sets rowsError, which then blocks every later row; EPIPE also silences
    // the results, while other errors let them be counted and explained.
    QObject::connect(&worker, &WorkThread::results, &app, [&](const ConversionResult &r) {
        // Once nobody reads the rows, results already on their way are not reported either:
        // the program ends as soon as the run has.
        if (rowsError == EPIPE)
            return;
        ++reported;
        // Reasons go to standard error in both formats, though JSON rows carry them too; notes go
        // there only with TSV, whose rows have no place for them.
        if (r.status == ConversionResult::Status::Failed) {
            ++failed;
            console.message(r.inputPath + QStringLiteral(": ") + r.reason);
        } else if (!r.note.isEmpty() && settings.format == Format::Tsv) {
            console.message(r.inputPath + QStringLiteral(": ") + r.note);
        }
        // No row is written after one that failed, so the rows written are the first ones.
        if (rowsError == 0) {
            rowsError = console.row(
                encoded(settings.format, settings.format == Format::Jsonl
                                             ? jsonLine(r)
                                             : tsvLine(r, rowInput(r.index, r.inputPath))));
            if (rowsError == 0) {
                ++rowsWritten;
            } else if (rowsError == EPIPE) {
                // Nobody reads the rows any more: end now, as a pipeline's other tools do.
                worker.abort();
            } else {
                // Said at once, because the documents in hand may take a while; main gives the
                // final count after the run.
                console.message(QStringLiteral("cannot write the rows to standard output: %1; "
                                               "stopping after the documents in hand")
                                    .arg(errnoText(rowsError)));
                // Results of the documents in hand still arrive here and are counted, but their
                // rows are held back.
                worker.mystop();
                progress.setStopping();
            }
        }
        // Reached after a failed row too, so the display goes on counting while the run winds
        // down.
        progress.documentDone(r.index, r.status == ConversionResult::Status::Skipped);
    });
    // Ends app.exec() below. Results the worker thread sent earlier are queued ahead of this and
    // are handled first.
    QObject::connect(&worker, &QThread::finished, &app, &QCoreApplication::quit);
    // Keeps the clock of the progress line going through a long document.
    QTimer tick;
    // Four redraws a second, run by app.exec() like the results.
    tick.setInterval(250);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] { progress.draw(); });

    // Set before the flag is tested: an interrupt that came earlier is caught by the test, a later
    // one reaches the worker through the handler.
    g_worker = &worker;
    if (!g_interrupted) {
        tick.start();
        progress.draw();
        worker.start();
        app.exec();
        // finished is emitted just before the thread ends, and a QThread must not be destroyed
        // while it runs.
        worker.wait();
    }
    // From here on the handler no longer calls the worker, which goes away when main returns.
    g_worker = nullptr;
    // Has to precede the endings below: their messages need a free line, and death by SIGPIPE runs
    // no destructors.
    progress.erase();
    if (rowsError == EPIPE)
        return endByBrokenPipe();
    // Lost rows outrank an interrupt and failed documents. With 10 jobs and the fourth row
    // failing, rowsWritten is 3 and 7 are reported as not written.
    if (rowsError != 0) {
        console.message(QStringLiteral("stopped: the rows of %1 of %2 documents were not written")
                            .arg(jobs.size() - rowsWritten)
                            .arg(jobs.size()));
        return rowsLostStatus;
    }
    if (g_interrupted) {
        // With 100 jobs and 37 results, skipped and failed ones included, 63 were not reached. The
        // count can be 0 when the interrupt came during the last documents.
        const int notReached = jobs.size() - reported;
        console.message(QStringLiteral("interrupted: %1 of %2 documents not reached")
                            .arg(notReached)
                            .arg(jobs.size()));
        // 128 + SIGINT (2), used for SIGTERM as well.
        return 130;
    }
    // Skipped documents count as success; an empty batch also gives 0.
    return failed == 0 ? 0 : 1;
}
