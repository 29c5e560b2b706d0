// The conversion pipeline: converts a run's jobs with a pool of helper processes, one
// document (or one page range of a large PDF) per helper at a time, and reports one
// result per job in input order. A helper that crashes, overruns its time or its memory
// fails only the document in hand; another takes its place. Documents are opened only in
// the helpers; the texts pass through here into their output files.
#pragma once

#include "conversionoptions.h"
#include "conversionresult.h"
#include "documentoutput.h"
#include "helperprotocol.h"
#include "outputfiles.h"

#include <QHash>
#include <QObject>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class HelperProcess;
class QThreadPool;

class Pipeline : public QObject
{
    Q_OBJECT
public:
    Pipeline(const QVector<ConversionJob> &jobs, const ConversionOptions &options,
             QObject *parent = nullptr);
    // Ends the helpers at once; outputs not yet complete are discarded.
    ~Pipeline() override;

    // Asked before each new document starts: false lets the documents in hand finish and
    // starts no more.
    std::function<bool()> mayStartMore;
    // Runs before a document's later range goes to a helper; tests change the file here.
    std::function<void(int index, int range)> beforeRange;

    void start();

    // The helper program a run uses when the options name none.
    static QString defaultHelperProgram();

signals:
    // A document goes to a helper (or is settled without one).
    void documentStarted(int index, const QString &inputPath);
    // How many of a document's pages are read, while it is read: now and then for a
    // paged document that takes a while.
    void pagesRead(int index, int pagesDone, int pages);
    // One per job, in input order.
    void documentDone(const ConversionResult &result);
    // After the last result: every job was reported, or the run stopped.
    void finished();

private:
    struct Range
    {
        int firstPage = 0;
        int pageLimit = 0;
    };
    struct Document
    {
        bool done = false;
        ConversionResult result;
        // The page ranges handed out, in page order; the output has one range for each.
        std::vector<Range> ranges;
        // Pages read so far of each range, as its helper told.
        std::vector<int> rangePagesDone;
        int pagesDoneShown = 0;
        DocumentOutput output;
        // What the first range told of the file it read (its identity, in the Done).
        helperprotocol::Done identity;
        // Its output is being committed; nothing else touches it meanwhile.
        bool committing = false;
        int emptyPages = 0;
        // The language each range's text was told to be in, with the bytes it was told
        // from (one entry per language, so at most one per range), and what the document
        // says of itself (from its first range).
        QHash<QString, qint64> languageBytes;
        DocumentMetadata metadata;
        // Whether any text read so far holds a letter or a digit.
        bool hasWords = false;
        qint64 startedAt = 0;
    };
    struct Task
    {
        int document = -1;
        int range = 0;
    };
    struct Helper;

    void pump();
    bool startNextDocument();
    bool precheck(Document &doc);
    void dispatch(Helper &helper, const Task &task);
    void startClock(Helper &helper);
    void onAnswers(Helper &helper);
    bool answerFits(const Task &task, const helperprotocol::Done &done) const;
    bool onProgress(const Task &task, const helperprotocol::Progress &progress);
    void showPages(Document &doc, int pages);
    static bool detailsFit(const Task &task, const helperprotocol::Details &details);
    void onDetails(const Task &task, const helperprotocol::Details &details);
    static void addNote(QString &note, const QString &more);
    void onHelperEnded(Helper &helper, const QString &reason);
    void onText(Helper &helper, const QByteArray &text);
    // Whether the range completed its document.
    bool onRangeDone(const Task &task, const helperprotocol::Done &done);
    Range firstRange() const;
    void prefetch(Helper &helper);
    void settlePrefetch();
    void onCommitted(int index, bool committed, const QString &reason);
    void finishDocument(int index, bool committed, const QString &reason);
    void failDocument(int index, const QString &reason);
    void completeDocument(int index);
    void addRange(Document &doc, const Range &range);
    void report();
    bool idle() const;
    Helper *freeHelper();
    void retire(Helper &helper);

    ConversionOptions m_options;
    QString m_program;
    QStringList m_arguments;
    int m_jobs = 1;
    std::vector<Document> m_documents;
    std::vector<std::unique_ptr<Helper>> m_helpers;
    // Ranges of documents in hand wait here and go before any new document.
    std::deque<Task> m_ranges;
    int m_nextDocument = 0;
    int m_reportCursor = 0;
    quint32 m_nextTask = 1;
    // A helper that was handed the next document before it counts as started.
    Helper *m_prefetch = nullptr;
    // Commits outputs while the helpers read on.
    std::unique_ptr<QThreadPool> m_committer;
    // Documents whose output is being committed.
    int m_committing = 0;
    // Bytes of text held in memory for ranges ahead of their documents' write cursors.
    qint64 m_heldText = 0;
    bool m_stopped = false;
    bool m_finished = false;
};
