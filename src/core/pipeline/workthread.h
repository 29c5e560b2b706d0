// The conversion worker: converts one run's paths, one after another, on a thread of
// its own, and reports every path with one `processed` and one `results` notification.
#pragma once

#include <QStringList>
#include <QThread>
#include <atomic>

class WorkThread : public QThread
{
    Q_OBJECT
public:
    explicit WorkThread(const QStringList &paths, QObject *parent = nullptr);
    // A running thread is never destroyed: waits until the run has ended.
    ~WorkThread() override;

    // Asks the run to end after the file in hand. Safe from any thread, and from a
    // signal handler (a lock-free atomic store).
    void mystop();

    // Writes text and one line feed as UTF-8 to txt/<stem>.txt beside the source, in
    // text mode, replacing an earlier file only once the new one is complete.
    // Returns the written file's path, or empty text with the reason in *reason.
    static QString save_text_to_file(const QString &sourcePath, const QString &text,
                                     QString *reason = nullptr);

    // The three strings of one result row.
    static QStringList resultRow(const QString &inputPath, const QString &outputPath, bool created);

signals:
    void processed(const QString &path);
    void results(const QStringList &row);
    // Why a path failed; emitted just before its `processed`.
    void failed(const QString &path, const QString &reason);

protected:
    void run() override;

private:
    const QStringList files;
    std::atomic<int> stillRunning{0};
};
