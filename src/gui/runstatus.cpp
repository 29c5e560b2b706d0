#include "runstatus.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>

void DocumentsInHand::started(int index, const QString &name)
{
    m_documents.insert(index, {name, 0, 0});
}

void DocumentsInHand::pagesRead(int index, int pagesDone, int pages)
{
    const auto it = m_documents.find(index);
    if (it == m_documents.end() || pages <= 0)
        return;
    it->pagesDone = std::clamp(pagesDone, 0, pages);
    it->pages = pages;
}

void DocumentsInHand::done(int index)
{
    m_documents.remove(index);
}

QString DocumentsInHand::text() const
{
    if (m_documents.isEmpty())
        return QString();
    constexpr int named = 3;
    QStringList names;
    for (auto it = m_documents.cbegin(); it != m_documents.cend() && names.size() < named; ++it) {
        // In one pass: a name may hold "%2" itself.
        names.append(it->pages > 0 ? QStringLiteral("%1, page %2 of %3")
                                         .arg(it->name, QString::number(it->pagesDone),
                                              QString::number(it->pages))
                                   : it->name);
    }
    // Pages are told after a comma, so documents are parted by semicolons once they are.
    const bool paged = std::any_of(m_documents.cbegin(), m_documents.cend(),
                                   [](const Document &d) { return d.pages > 0; });
    QString text = QStringLiteral("Reading ") +
                   names.join(paged ? QStringLiteral("; ") : QStringLiteral(", "));
    if (m_documents.size() > named)
        text += QStringLiteral(" and %1 more").arg(m_documents.size() - named);
    return text;
}

double DocumentsInHand::shareRead() const
{
    double share = 0;
    for (const Document &d : m_documents) {
        if (d.pages > 0)
            share += double(d.pagesDone) / double(d.pages);
    }
    return share;
}

FollowNewestRow::FollowNewestRow(QAbstractItemView *view) : QObject(view), m_view(view)
{
    // Only a move of the bar changes its value; rows added below leave it where it is, so
    // a bar at the end before a row came is at the end still, and one scrolled up stays.
    QScrollBar *bar = view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_following = value >= bar->maximum(); });
}

void FollowNewestRow::reset()
{
    m_following = true;
}

void FollowNewestRow::rowAdded()
{
    if (m_following)
        m_view->scrollToBottom();
}
