// What the window shows while a run goes: the documents in hand, named in the status bar,
// and a results table that keeps its newest row in sight unless the user scrolled away.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class QAbstractItemView;

// The documents taken in hand and not yet reported, in list order.
class DocumentsInHand
{
public:
    void started(int index, const QString &name);
    void pagesRead(int index, int pagesDone, int pages);
    void done(int index);
    void clear() { m_documents.clear(); }
    // "Reading a.pdf, b.docx"; the first three and "and N more" beyond; a document that
    // told its pages with them ("Reading a.pdf, page 120 of 397"); empty when none.
    QString text() const;
    // How much of the documents in hand is read, in documents: 0.5 for half the pages of
    // one.
    double shareRead() const;

private:
    struct Document
    {
        QString name;
        int pagesDone = 0;
        int pages = 0;
    };
    QMap<int, Document> m_documents;
};

// Scrolls a view to its last row as rows come, while its scroll bar stands at the end.
// A user who scrolls up stops the following; scrolling back to the end resumes it.
class FollowNewestRow : public QObject
{
    Q_OBJECT
public:
    explicit FollowNewestRow(QAbstractItemView *view);

    // A new run follows again.
    void reset();
    // Call after appending a row.
    void rowAdded();
    bool following() const { return m_following; }

private:
    QAbstractItemView *m_view;
    bool m_following = true;
};
