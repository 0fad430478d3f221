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

QString textContentHashOf(const TextLines &lines) {
    // The hash of the lines joined by line feeds, in UTF-8, taken unit by unit: no copy of the
    // whole text or of a line, and a cancelled job stops between lines. Clearing the sign bit
    // after every byte gives the value of clearing it once at the end (a product's top bit
    // depends on its factors' top bits only through the top bit), so it is cleared at the end.
    quint64 h = 0xcbf29ce484222325ULL;
    bool empty = true;
    auto add = [&h](unsigned byte) { h = (h ^ quint64(byte)) * 0x100000001b3ULL; };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if ((i & 0xFFFF) == 0)
            pollCancellation();
        if (i > 0) {
            add('\n');
            empty = false;
        }
        const QStringView line = lines.at(i);
        const char16_t *u = line.utf16();
        const qsizetype n = line.size();
        empty = empty && n == 0;
        for (qsizetype k = 0; k < n; ++k) {
            const unsigned c = u[k];
            if (c < 0x80) {
                add(c);
            } else if (c < 0x800) {
                add(0xC0 | (c >> 6));
                add(0x80 | (c & 0x3F));
            } else if (c < 0xD800 || c > 0xDFFF) {
                add(0xE0 | (c >> 12));
                add(0x80 | ((c >> 6) & 0x3F));
                add(0x80 | (c & 0x3F));
            } else if (c < 0xDC00 && k + 1 < n && u[k + 1] >= 0xDC00 && u[k + 1] <= 0xDFFF) {
                const unsigned cp = 0x10000 + ((c - 0xD800) << 10) + (u[++k] - 0xDC00);
                add(0xF0 | (cp >> 18));
                add(0x80 | ((cp >> 12) & 0x3F));
                add(0x80 | ((cp >> 6) & 0x3F));
                add(0x80 | (cp & 0x3F));
            } else {
                add('?'); // a lone surrogate, which UTF-8 cannot carry, is written as "?"
            }
        }
    }
    if (empty) {
        // The untouched start value has its sign bit set; as a signed number it is negative.
        const quint64 magnitude = ~h + 1;
        return QLatin1Char('-') + QString::number(magnitude, 16);
    }
    h &= 0x7fffffffffffffffULL;
    return QString::number(h, 16).rightJustified(15, QLatin1Char('0'));
}

QString textContentHash(const QStringList &lines) { return textContentHashOf(TextLines(lines)); }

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
