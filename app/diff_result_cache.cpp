#include "app/diff_result_cache.h"

#include "engine/cancel_token.h"

namespace pelidorn {

int DiffResultCache::size() const {
    const QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

QStringList DiffResultCache::order() const {
    const QMutexLocker lock(&m_mutex);
    return m_order;
}

std::optional<DiffRows> DiffResultCache::getCachedDiff(const QString &key) {
    const QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    m_order.removeOne(key);
    m_order.append(key);
    return it.value();
}

void DiffResultCache::putCachedDiff(const QString &key, const DiffRows &rows) {
    if (m_capacity < 1)
        return;
    const QMutexLocker lock(&m_mutex);
    if (m_entries.contains(key)) {
        m_order.removeOne(key);
    } else if (m_entries.size() >= m_capacity && !m_order.isEmpty()) {
        m_entries.remove(m_order.takeFirst());
    }
    m_entries.insert(key, rows);
    m_order.append(key);
}

void DiffResultCache::removeEntriesForPath(const QString &path) {
    const QMutexLocker lock(&m_mutex);
    for (int i = m_order.size() - 1; i >= 0; --i) {
        if (m_order[i].contains(path)) {
            m_entries.remove(m_order[i]);
            m_order.removeAt(i);
        }
    }
}

QString textContentHash(const QStringList &lines) {
    // The hash of the lines joined by line feeds, in UTF-8, taken line by line: no copy of the
    // whole text, and a cancelled job stops between lines.
    quint64 h = 0xcbf29ce484222325ULL;
    bool empty = true;
    auto add = [&h](char c) {
        h = (h ^ quint64(quint8(c))) * 0x100000001b3ULL;
        h &= 0x7fffffffffffffffULL;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if ((i & 0xFFFF) == 0)
            pollCancellation();
        if (i > 0) {
            add('\n');
            empty = false;
        }
        const QByteArray bytes = lines.at(i).toUtf8();
        empty = empty && bytes.isEmpty();
        for (char c : bytes)
            add(c);
    }
    if (empty) {
        // The untouched start value has its sign bit set; as a signed number it is negative.
        const quint64 magnitude = ~h + 1;
        return QLatin1Char('-') + QString::number(magnitude, 16);
    }
    return QString::number(h, 16).rightJustified(15, QLatin1Char('0'));
}

QString diffOptionsCacheKey(const DiffOptions &options) { return optionsCacheKey(options); }

QString diffCacheKey(const QStringList &leftLines, const QStringList &rightLines, const DiffOptions &options,
                     const std::optional<QString> &leftEncoding, const std::optional<QString> &rightEncoding) {
    return diffCacheKeyOfHashes(textContentHash(leftLines), textContentHash(rightLines), options, leftEncoding,
                                rightEncoding);
}

QString diffCacheKeyOfHashes(const QString &leftHash, const QString &rightHash, const DiffOptions &options,
                             const std::optional<QString> &leftEncoding, const std::optional<QString> &rightEncoding) {
    const QString autoText = QStringLiteral("auto");
    return QStringList{leftHash, rightHash, diffOptionsCacheKey(options), leftEncoding.value_or(autoText),
                       rightEncoding.value_or(autoText)}
        .join(QLatin1Char('_'));
}

} // namespace pelidorn
