// Splitting one batch over several machines: every input has a stable key (its path
// relative to the argument it came from), and a shard takes the inputs whose key hashes
// into it. The same arguments give every machine the same split, so N shards are
// disjoint and together cover the whole batch.
#pragma once

#include <QString>

struct Shard
{
    // 1-based, as written on the command line (--shard 2/3).
    int index = 1;
    int count = 1;

    // "K/N" with 1 <= K <= N; false with the reason otherwise.
    static bool parse(const QString &text, Shard *shard, QString *reason);

    bool contains(const QString &key) const;
};

// The first 8 bytes of the SHA-1 of the key's UTF-8 bytes, as a big-endian number: fixed
// by its definition, so it does not change with the Qt version, the machine or the
// process (unlike qHash, which is seeded), and evenly spread in every bit (the low bits
// of a plain FNV-1a hash follow the parity of the bytes, which skews a split in two).
quint64 shardHash(const QString &key);
