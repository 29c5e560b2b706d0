#include "runstatus.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStringList>

void DocumentsInHand::started(int index, const QString &name)
{
    m_names.insert(index, name);
}

void DocumentsInHand::done(int index)
{
    m_names.remove(index);
}

QString DocumentsInHand::text() const
{
    if (m_names.isEmpty())
        return QString();
    constexpr int named = 3;
    QStringList names;
    for (auto it = m_names.cbegin(); it != m_names.cend() && names.size() < named; ++it)
        names.append(it.value());
    QString text = QStringLiteral("Reading ") + names.join(QStringLiteral(", "));
    if (m_names.size() > named)
        text += QStringLiteral(" and %1 more").arg(m_names.size() - named);
    return text;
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
