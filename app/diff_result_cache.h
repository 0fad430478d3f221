#pragma once
// Least-recently-used memory of line-diff results, so that switching an option back, reloading
// unchanged files or reopening a pair computes nothing. Keys name the content of both sides (by
// hash), the options and the forced encodings, never the paths. One cache serves the comparison
// jobs of every page at once, so each call holds its lock.

#include "engine/diff_types.h"
#include "engine/text_lines.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <optional>

namespace pelidorn {

class DiffResultCache {
public:
    // A capacity below 1 keeps nothing: every lookup misses.
    explicit DiffResultCache(int capacity = 50) : m_capacity(capacity) {}

    DiffResultCache(const DiffResultCache &) = delete;
    DiffResultCache &operator=(const DiffResultCache &) = delete;

    int capacity() const { return m_capacity; }
    int size() const;

    // A hit becomes the most recently used entry.
    std::optional<DiffRows> getCachedDiff(const QString &key);
    // Stores the rows as the most recently used entry, evicting the least recently used one
    // when the cache is full and the key is new.
    void putCachedDiff(const QString &key, const DiffRows &rows);
    // Drops every entry whose key text contains the path.
    void removeEntriesForPath(const QString &path);

    // Keys from least to most recently used.
    QStringList order() const;

private:
    mutable QMutex m_mutex;
    const int m_capacity;
    QHash<QString, DiffRows> m_entries;
    QStringList m_order;
};

// 64-bit FNV-1a over the UTF-8 of the lines joined with "\n", sign bit cleared after each byte,
// in lower-case hex padded to 15 digits. No bytes at all give the start value, which is negative
// as a signed number and is written with a minus sign.
// (A lone surrogate, which UTF-8 cannot carry, counts as "?", as QString::toUtf8 writes it.)
QString textContentHash(const QStringList &lines);
// The same for lines where they are.
QString textContentHashOf(const TextLines &lines);
QString diffOptionsCacheKey(const DiffOptions &options);
// The five key parts joined by "_"; an absent forced encoding is "auto".
QString diffCacheKey(const QStringList &leftLines, const QStringList &rightLines, const DiffOptions &options,
                     const std::optional<QString> &leftEncoding, const std::optional<QString> &rightEncoding);
// The same key from the two content hashes (each side hashed where it was read).
QString diffCacheKeyOfHashes(const QString &leftHash, const QString &rightHash, const DiffOptions &options,
                             const std::optional<QString> &leftEncoding, const std::optional<QString> &rightEncoding);

} // namespace pelidorn
