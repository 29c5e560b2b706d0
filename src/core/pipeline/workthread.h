// The conversion worker: the one entrance to a run. It runs the run's pipeline on a
// thread of its own and reports every path in list order with one `processed` (the path)
// and one `results` (the typed result, from which each front makes its own display
// strings); the thread's `finished` follows the last of them.
#pragma once

#include "conversionoptions.h"
#include "conversionresult.h"
#include "outputfiles.h"

#include <QStringList>
#include <QThread>
#include <QVector>

#include <atomic>

class WorkThread : public QThread
{
    Q_OBJECT
public:
    // Each path's text goes to txt/ beside it.
    explicit WorkThread(const QStringList &paths, QObject *parent = nullptr);
    WorkThread(const QStringList &paths, const ConversionOptions &options,
               QObject *parent = nullptr);
    WorkThread(const QVector<ConversionJob> &jobs, const ConversionOptions &options,
               QObject *parent = nullptr);
    // A running thread is never destroyed: ends the run at once and waits for the thread.
    ~WorkThread() override;

    // Asks the run to start no new document; those in hand finish and are reported. Holds
    // whenever it is asked, before the run has begun too. Safe from any thread, and from a
    // signal handler (a lock-free atomic store).
    void mystop();
    // Ends the run at once: the helpers are ended, documents in hand are neither written
    // nor reported. Holds before the run has begun too. From any thread but a signal
    // handler.
    void abort();

    // Writes text and one line feed as UTF-8 to txt/<stem>.txt beside the source, replacing
    // an earlier file only once the new one is complete. Returns the written file's path,
    // or empty text with the reason in *reason.
    static QString save_text_to_file(const QString &sourcePath, const QString &text,
                                     QString *reason = nullptr);

signals:
    // A document of the list (its index and path) is taken in hand.
    void documentStarted(int index, const QString &path);
    // Now and then while a paged document in hand is read: pagesDone of its pages read.
    void pagesRead(int index, int pagesDone, int pages);
    // A path is done; its `results` follows.
    void processed(const QString &path);
    // A path's whole result: the output written, or why it failed, and its note.
    void results(const ConversionResult &result);

protected:
    void run() override;

private:
    const QVector<ConversionJob> m_jobs;
    const ConversionOptions m_options;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_aborted{false};
};
