/*
 * Query and line texts are folded to equal-length lower case and then compared exactly, so a match
 * position in the folded text is already a column of the original. searchSide pushes hits by
 * ascending row and start, and hitsOfRow relies on that order for its two binary searches.
 */
#include "ui/text/view/text_search.h"

#include <algorithm>

namespace pelidorn {

QString foldCaseKeepingLength(const QString &text) {
    QString out = text;
    QChar *d = out.data();
    const int n = int(out.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = d[i];
        if (c.unicode() < 0x80) {
            if (c.unicode() >= 'A' && c.unicode() <= 'Z')
                d[i] = QChar(ushort(c.unicode() + 32));
            continue;
        }
        // A valid pair is folded as one code point, and both halves are consumed together.
        if (c.isHighSurrogate() && i + 1 < n && d[i + 1].isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, d[i + 1]);
            const char32_t low = QChar::toLower(cp);
            if (QChar::requiresSurrogates(low)) {
                d[i] = QChar(QChar::highSurrogate(low));
                d[i + 1] = QChar(QChar::lowSurrogate(low));
            }
            ++i;
            continue;
        }
        if (c.isSurrogate())
            continue; // an unpaired half stays as it is
        const char32_t low = QChar::toLower(char32_t(c.unicode()));
        if (!QChar::requiresSurrogates(low))
            d[i] = QChar(ushort(low));
    }
    return out;
}

std::vector<SearchHit> searchSide(const DiffRows &rows, const QString &query, bool left) {
    std::vector<SearchHit> hits;
    if (query.isEmpty())
        return hits;
    const QString q = foldCaseKeepingLength(query);
    const int qn = int(q.size());
    for (int r = 0; r < int(rows.size()); ++r) {
        const std::optional<QString> &t = left ? rows[r].leftText : rows[r].rightText;
        // A side without text, or one shorter than the query, cannot match, which saves folding
        // it.
        if (!t || t->size() < qn)
            continue;
        const QString folded = foldCaseKeepingLength(*t);
        // Resuming one unit after each start keeps overlaps: "aa" in "aaa" gives columns 0-2 and
        // 1-3.
        for (qsizetype at = folded.indexOf(q, 0, Qt::CaseSensitive); at >= 0;
             at = folded.indexOf(q, at + 1, Qt::CaseSensitive))
            hits.push_back(SearchHit{r, int(at), int(at) + qn});
    }
    return hits;
}

std::pair<int, int> hitsOfRow(const std::vector<SearchHit> &hits, int row) {
    auto lo = std::lower_bound(hits.begin(), hits.end(), row,
                               [](const SearchHit &h, int r) { return h.row < r; });
    // With hits on rows 1, 3, 3 and 5, row 3 gives {1, 3} and row 4 the empty range {3, 3}.
    auto hi = std::upper_bound(lo, hits.end(), row, [](int r, const SearchHit &h) { return r < h.row; });
    return {int(lo - hits.begin()), int(hi - hits.begin())};
}

} // namespace pelidorn
