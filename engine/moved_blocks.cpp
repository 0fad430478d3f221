#include "engine/moved_blocks.h"

#include "engine/line_diff.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace pelidorn {

// ---------------------------------------------------------------------------------------------
// Similarity

namespace {

// Levenshtein distance of the UTF-16 code units of s and t (insertion, deletion, substitution
// each 1), or limit + 1 as soon as it is certain to exceed `limit`. Only cells within `limit` of
// the diagonal can lie on a path that cheap, and once a whole row exceeds the limit every later
// row does too; within those bounds the values are the plain ones, so a distance up to the limit
// comes out exact. Two rows of the shorter text's length plus one.
int boundedLevenshtein(const QString &s0, const QString &t0, int limit) {
    const QString &s = s0.size() <= t0.size() ? s0 : t0; // the shorter
    const QString &t = s0.size() <= t0.size() ? t0 : s0;
    const int n = s.size(), m = t.size();
    const int over = limit + 1;
    if (m - n > limit)
        return over;
    const QChar *sp = s.constData();
    const QChar *tp = t.constData();
    std::vector<int> prev(size_t(n) + 2, over), cur(size_t(n) + 2, over);
    for (int j = 0; j <= n; ++j)
        prev[size_t(j)] = j <= limit ? j : over;
    for (int i = 1; i <= m; ++i) {
        const int lo = std::max(1, i - limit);
        const int hi = std::min(n, i + limit);
        cur[size_t(lo - 1)] = (lo == 1 && i <= limit) ? i : over;
        int rowMin = cur[size_t(lo - 1)];
        const QChar ti = tp[i - 1];
        for (int j = lo; j <= hi; ++j) {
            int v = prev[size_t(j - 1)] + (ti == sp[j - 1] ? 0 : 1);
            v = std::min(v, prev[size_t(j)] + 1);
            v = std::min(v, cur[size_t(j - 1)] + 1);
            v = std::min(v, over);
            cur[size_t(j)] = v;
            rowMin = std::min(rowMin, v);
        }
        cur[size_t(hi + 1)] = over; // the next row reads one column beyond this band
        if (rowMin > limit)
            return over;
        prev.swap(cur);
    }
    return std::min(prev[size_t(n)], over);
}

double similarityFromDistance(int distance, int longer) { return 1.0 - double(distance) / double(longer); }

} // namespace

double textSimilarity(const QString &a, const QString &b) {
    if (a == b)
        return 1.0;
    if (a.isEmpty() || b.isEmpty())
        return 0.0;
    const int mx = std::max(a.size(), b.size());
    return similarityFromDistance(boundedLevenshtein(a, b, mx), mx);
}

std::optional<double> similarityAbove(const QString &a, const QString &b, double best) {
    if (a == b || a.isEmpty() || b.isEmpty()) {
        const double sim = a == b ? 1.0 : 0.0;
        return sim > best ? std::optional<double>(sim) : std::nullopt;
    }
    const int mx = std::max(a.size(), b.size());
    // The largest distance whose similarity, computed exactly as textSimilarity does, still beats
    // `best`; the similarity falls as the distance grows, so the estimate is only nudged.
    auto beats = [&](int d) { return similarityFromDistance(d, mx) > best; };
    int limit = int(std::clamp((1.0 - best) * double(mx), -1.0, double(mx)));
    while (limit < mx && beats(limit + 1))
        ++limit;
    while (limit >= 0 && !beats(limit))
        --limit;
    if (limit < 0)
        return std::nullopt;
    const int d = boundedLevenshtein(a, b, limit);
    if (d > limit)
        return std::nullopt;
    return similarityFromDistance(d, mx);
}

// ---------------------------------------------------------------------------------------------
// Moved blocks

namespace {

struct Run {
    QList<int> rows; // positions in the row list
    QString text;    // block text: the normalised lines joined with "\n"
};

// Both halves of a moved block keep only their own side's line and text.
void markMovedPair(const Run &removed, const Run &added, int moveId, DiffRows &result) {
    for (int pos : removed.rows) {
        const DiffLine &old = result.at(pos);
        DiffLine row;
        row.leftLine = old.leftLine;
        row.leftText = old.leftText;
        row.status = DiffStatus::moved;
        row.moveId = moveId;
        result[pos] = row;
    }
    for (int pos : added.rows) {
        const DiffLine &old = result.at(pos);
        DiffLine row;
        row.rightLine = old.rightLine;
        row.rightText = old.rightText;
        row.status = DiffStatus::moved;
        row.moveId = moveId;
        result[pos] = row;
    }
}

constexpr qint64 kMaxNearPairs = 200000;
constexpr int kMaxNearText = 3000;
constexpr double kNearThreshold = 0.84;

} // namespace

DiffRows detectMovedBlocks(const DiffRows &rows, const DiffOptions &options) {
    QList<Run> removedRuns, addedRuns;
    for (int i = 0; i < rows.size();) {
        const DiffStatus status = rows.at(i).status;
        if (status != DiffStatus::removed && status != DiffStatus::added) {
            ++i;
            continue;
        }
        Run run;
        while (i < rows.size() && rows.at(i).status == status)
            run.rows.append(i++);
        (status == DiffStatus::removed ? removedRuns : addedRuns).append(run);
    }
    if (removedRuns.isEmpty() || addedRuns.isEmpty())
        return rows;

    auto blockText = [&](Run &run) {
        QStringList lines;
        lines.reserve(run.rows.size());
        for (int pos : run.rows) {
            const DiffLine &row = rows.at(pos);
            lines.append(normalizeLine(row.leftText ? *row.leftText : row.rightText.value_or(QString()), options));
        }
        run.text = lines.join(QLatin1Char('\n'));
    };
    for (Run &run : removedRuns)
        blockText(run);
    for (Run &run : addedRuns)
        blockText(run);

    QHash<QString, int> firstRemovedByText;
    for (int r = 0; r < removedRuns.size(); ++r)
        if (!firstRemovedByText.contains(removedRuns.at(r).text))
            firstRemovedByText.insert(removedRuns.at(r).text, r);

    DiffRows result = rows;
    std::vector<bool> removedUsed(size_t(removedRuns.size()), false), addedUsed(size_t(addedRuns.size()), false);
    int nextMoveId = 1;
    auto pair = [&](int r, int a) {
        removedUsed[size_t(r)] = true;
        addedUsed[size_t(a)] = true;
        markMovedPair(removedRuns.at(r), addedRuns.at(a), nextMoveId++, result);
    };

    // Exact pass: only the first removed run with the same text is tried.
    for (int a = 0; a < addedRuns.size(); ++a) {
        auto it = firstRemovedByText.constFind(addedRuns.at(a).text);
        if (it != firstRemovedByText.constEnd() && !removedUsed[size_t(it.value())])
            pair(it.value(), a);
    }

    if (qint64(addedRuns.size()) * qint64(removedRuns.size()) > kMaxNearPairs)
        return result;

    // Near pass: the most similar unused removed run above the threshold, the earlier on a tie.
    const double maxLengthRatio = 1.0 - kNearThreshold;
    for (int a = 0; a < addedRuns.size(); ++a) {
        const QString &addedText = addedRuns.at(a).text;
        if (addedUsed[size_t(a)] || addedText.size() > kMaxNearText)
            continue;
        double best = kNearThreshold;
        int chosen = -1;
        for (int r = 0; r < removedRuns.size(); ++r) {
            const QString &removedText = removedRuns.at(r).text;
            if (removedUsed[size_t(r)] || removedText.size() > kMaxNearText)
                continue;
            const int la = addedText.size(), lr = removedText.size();
            const int mx = std::max(la, lr);
            if (mx == 0)
                continue;
            if (double(std::abs(la - lr)) / double(mx) > maxLengthRatio)
                continue;
            if (auto sim = similarityAbove(addedText, removedText, best)) {
                best = *sim;
                chosen = r;
            }
        }
        if (chosen >= 0)
            pair(chosen, a);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Word diff

namespace {
bool isAsciiWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}
} // namespace

QStringList wordTokens(const QString &text) {
    QStringList tokens;
    const int n = text.size();
    for (int i = 0; i < n;) {
        const char16_t c = text.at(i).unicode();
        int end = i + 1;
        if (isAsciiWordChar(c)) {
            while (end < n && isAsciiWordChar(text.at(end).unicode()))
                ++end;
        } else if (QChar::isHighSurrogate(c) && end < n && QChar::isLowSurrogate(text.at(end).unicode())) {
            ++end; // one code point
        }
        tokens.append(text.mid(i, end - i));
        i = end;
    }
    return tokens;
}

QList<MarkedToken> intraLineWordDiff(const QString &left, const QString &right, bool wantLeft) {
    const QStringList a = wordTokens(left);
    const QStringList b = wordTokens(right);
    QList<MarkedToken> result;
    auto allChanged = [&](const QStringList &tokens) {
        for (const QString &t : tokens)
            result.append(MarkedToken{t, true});
        return result;
    };
    if (a.isEmpty() && b.isEmpty())
        return result;
    if (a.isEmpty())
        return wantLeft ? result : allChanged(b);
    if (b.isEmpty())
        return wantLeft ? allChanged(a) : result;

    const int na = a.size(), nb = b.size();
    // The table grows with the product of the token counts; minified or generated lines could
    // make it hundreds of megabytes on the painting thread. Such a pair is shown without word
    // marks: the whole wanted side counts as changed.
    if (qint64(na + 1) * qint64(nb + 1) > kMaxWordDiffCells)
        return allChanged(wantLeft ? a : b);

    // Tokens as ints, so the table fill compares numbers.
    QHash<QString, int> ids;
    std::vector<int> ia(static_cast<size_t>(na)), ib(static_cast<size_t>(nb));
    for (int i = 0; i < na; ++i)
        ia[size_t(i)] = ids.insert(a.at(i), ids.value(a.at(i), ids.size())).value();
    for (int j = 0; j < nb; ++j)
        ib[size_t(j)] = ids.insert(b.at(j), ids.value(b.at(j), ids.size())).value();

    // Entries never exceed the shorter token count, which the cell bound keeps below 2^16.
    const size_t width = size_t(nb) + 1;
    std::vector<uint16_t> table((size_t(na) + 1) * width, 0);
    auto T = [&](int i, int j) -> uint16_t & { return table[size_t(i) * width + size_t(j)]; };
    for (int i = 1; i <= na; ++i)
        for (int j = 1; j <= nb; ++j)
            T(i, j) = ia[size_t(i - 1)] == ib[size_t(j - 1)] ? uint16_t(T(i - 1, j - 1) + 1)
                                                             : std::max(T(i - 1, j), T(i, j - 1));

    int i = na, j = nb;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && ia[size_t(i - 1)] == ib[size_t(j - 1)]) {
            result.append(MarkedToken{wantLeft ? a.at(i - 1) : b.at(j - 1), false});
            --i;
            --j;
        } else if (j == 0 || (i > 0 && T(i, j - 1) < T(i - 1, j))) {
            if (wantLeft)
                result.append(MarkedToken{a.at(i - 1), true});
            --i;
        } else {
            if (!wantLeft)
                result.append(MarkedToken{b.at(j - 1), true});
            --j;
        }
    }
    std::reverse(result.begin(), result.end());
    return result;
}

} // namespace pelidorn
