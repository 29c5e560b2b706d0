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
    void done(int index);
    void clear() { m_names.clear(); }
    // "Reading a.pdf, b.docx"; the first three and "and N more" beyond; empty when none.
    QString text() const;

private:
    QMap<int, QString> m_names;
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
