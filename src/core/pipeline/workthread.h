// The conversion worker: runs one run's pipeline on a thread of its own and reports
// every path with one `processed` and one `results` notification, in list order.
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

    // Asks the run to start no new document; those in hand finish and are reported. Safe
    // from any thread, and from a signal handler (a lock-free atomic store).
    void mystop();
    // Ends the run at once: the helpers are ended, documents in hand are neither written
    // nor reported. From any thread but a signal handler.
    void abort();

    // Writes text and one line feed as UTF-8 to txt/<stem>.txt beside the source, replacing
    // an earlier file only once the new one is complete. Returns the written file's path,
    // or empty text with the reason in *reason.
    static QString save_text_to_file(const QString &sourcePath, const QString &text,
                                     QString *reason = nullptr);

    // The three strings of one result row.
    static QStringList resultRow(const QString &inputPath, const QString &outputPath, bool created);

signals:
    // A document of the list (its index and path) is taken in hand.
    void documentStarted(int index, const QString &path);
    void processed(const QString &path);
    void results(const QStringList &row);
    // Why a path failed; emitted just before its `processed`.
    void failed(const QString &path, const QString &reason);
    // What a created text lacks or where it came from (pages without text, pages read by
    // OCR); emitted just before its `processed`.
    void noted(const QString &path, const QString &note);
    // The whole result of a path, just before its `processed`.
    void converted(const ConversionResult &result);

protected:
    void run() override;

private:
    const QVector<ConversionJob> m_jobs;
    const ConversionOptions m_options;
    std::atomic<bool> m_stop{false};
};
