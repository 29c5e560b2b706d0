/*
 * Parses K/N and assigns a key to a shard by the remainder of its hash, so machines agree without
 * talking to each other.
 */
#include "shard.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtEndian>

bool Shard::parse(const QString &text, Shard *shard, QString *reason)
{
    // Nine digits at most keep toInt below from overflowing: 999999999 fits in an int.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,9})/([0-9]{1,9})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        *reason = QStringLiteral("--shard wants K/N (such as 2/8), not '%1'").arg(text);
        return false;
    }
    const int index = match.captured(1).toInt();
    const int count = match.captured(2).toInt();
    if (count < 1 || index < 1 || index > count) {
        *reason = QStringLiteral("--shard %1: K must be between 1 and N").arg(text);
        return false;
    }
    shard->index = index;
    shard->count = count;
    return true;
}

bool Shard::contains(const QString &key) const
{
    // The remainder is taken in 64 bits and only then narrowed, so it is never negative. With 3
    // shards, remainder 0 belongs to shard 1 and remainder 2 to shard 3.
    return count <= 1 || int(shardHash(key) % quint64(count)) == index - 1;
}

quint64 shardHash(const QString &key)
{
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1);
    return qFromBigEndian<quint64>(digest.constData());
}
