#include "engine/three_way_merge.h"

#include "engine/line_diff.h"

#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <vector>

namespace pelidorn {

namespace {

const char *const kThreeWayStatusNames[] = {"unchanged", "leftChanged", "rightChanged", "bothSame", "conflict"};
const char *const kAcceptModeNames[] = {"left", "right", "bothLeftFirst", "bothRightFirst"};
const char *const kLineSourceNames[] = {"unchanged", "left", "right"};

const QString kConflictStart = QStringLiteral("<<<<<<< LEFT");
const QString kConflictMiddle = QStringLiteral("=======");
const QString kConflictEnd = QStringLiteral(">>>>>>> RIGHT");

// The base is the left side of every row, so an insertion is a row without a left line.
bool isInsertion(const DiffLine &row) {
    return !row.leftLine.has_value();
}

MergeLine mergeLineFromBoth(const DiffLine &l, const DiffLine &r) {
    MergeLine m;
    m.baseLine = l.leftLine;
    m.leftLine = l.rightLine;
    m.rightLine = r.rightLine;
    m.baseText = l.leftText ? l.leftText : r.leftText;
    m.leftText = l.rightText;
    m.rightText = r.rightText;
    const bool changedLeft = l.status != DiffStatus::same;
    const bool changedRight = r.status != DiffStatus::same;
    if (changedLeft && changedRight)
        m.status = m.leftText == m.rightText ? ThreeWayStatus::bothSame : ThreeWayStatus::conflict;
    else if (changedLeft)
        m.status = ThreeWayStatus::leftChanged;
    else if (changedRight)
        m.status = ThreeWayStatus::rightChanged;
    else
        m.status = ThreeWayStatus::unchanged;
    return m;
}

MergeLine mergeLineFromLeft(const DiffLine &l) {
    MergeLine m;
    m.baseLine = l.leftLine;
    m.leftLine = l.rightLine;
    m.baseText = l.leftText;
    m.leftText = l.rightText;
    m.status = l.status != DiffStatus::same ? ThreeWayStatus::leftChanged : ThreeWayStatus::unchanged;
    return m;
}

MergeLine mergeLineFromRight(const DiffLine &r) {
    MergeLine m;
    m.baseLine = r.leftLine;
    m.rightLine = r.rightLine;
    m.baseText = r.leftText;
    m.rightText = r.rightText;
    m.status = r.status != DiffStatus::same ? ThreeWayStatus::rightChanged : ThreeWayStatus::unchanged;
    return m;
}

QStringList linesByMode(const MergeLine &line, AcceptMode mode) {
    QStringList out;
    auto add = [&out](const std::optional<QString> &t) {
        if (t)
            out.append(*t);
    };
    switch (mode) {
    case AcceptMode::left: add(line.leftText); break;
    case AcceptMode::right: add(line.rightText); break;
    case AcceptMode::bothLeftFirst: add(line.leftText); add(line.rightText); break;
    case AcceptMode::bothRightFirst: add(line.rightText); add(line.leftText); break;
    }
    return out;
}

QStringList textOrEmpty(const std::optional<QString> &t) {
    return t ? QStringList{*t} : QStringList{};
}

// Gaps between anchor lines up to this many lines in total are aligned by the line diff; its
// cost grows with the square of a gap that has little in common.
constexpr int kLargeGapLines = 2000;
// Levels of anchor search inside ever smaller gaps before a gap is taken as replaced whole.
constexpr int kMaxAnchorDepth = 16;

// Aligns large inputs on lines that occur once in both (as patience diffing does), level by
// level inside the gaps between them, and hands only small gaps to the line diff. A big gap
// without such lines becomes removed-then-added rows, so the time stays bounded on any input.
class LargeAligner {
public:
    LargeAligner(const QStringList &base, const QStringList &version, const DiffOptions &options)
        : m_base(base), m_version(version), m_options(options) {
        QHash<QString, int> idMap;
        m_a = lineIds(base, options, idMap);
        m_b = lineIds(version, options, idMap);
    }

    DiffRows rows() {
        alignRange(0, int(m_a.size()), 0, int(m_b.size()), 0);
        return coalesceModified(m_rows);
    }

private:
    void same(int i, int j) { m_rows.append(DiffLine::same(i + 1, j + 1, m_base[i], m_version[j])); }

    void alignRange(int ls, int le, int rs, int re, int depth) {
        // Common head and tail first: most large merges differ in a few places only.
        while (ls < le && rs < re && m_a[size_t(ls)] == m_b[size_t(rs)])
            same(ls++, rs++);
        int tail = 0;
        while (ls < le - tail && rs < re - tail && m_a[size_t(le - 1 - tail)] == m_b[size_t(re - 1 - tail)])
            ++tail;
        alignMiddle(ls, le - tail, rs, re - tail, depth);
        for (int k = tail; k > 0; --k)
            same(le - k, re - k);
    }

    void alignMiddle(int ls, int le, int rs, int re, int depth) {
        if (ls == le && rs == re)
            return;
        if ((le - ls) + (re - rs) <= kLargeGapLines) {
            m_rows.append(diffLineRange(m_base, m_version, m_options, ls, le, rs, re));
            return;
        }
        const auto anchors = depth < kMaxAnchorDepth ? uniqueAnchors(ls, le, rs, re)
                                                     : std::vector<std::pair<int, int>>{};
        if (anchors.empty()) {
            for (int i = ls; i < le; ++i)
                m_rows.append(DiffLine::removed(i + 1, m_base[i]));
            for (int j = rs; j < re; ++j)
                m_rows.append(DiffLine::added(j + 1, m_version[j]));
            return;
        }
        int i = ls;
        int j = rs;
        for (const auto &[ai, bj] : anchors) {
            alignRange(i, ai, j, bj, depth + 1);
            same(ai, bj);
            i = ai + 1;
            j = bj + 1;
        }
        alignRange(i, le, j, re, depth + 1);
    }

    // Lines occurring exactly once in each range, longest run in the same order on both sides.
    std::vector<std::pair<int, int>> uniqueAnchors(int ls, int le, int rs, int re) const {
        struct Seen {
            int countA = 0;
            int countB = 0;
            int posA = -1;
            int posB = -1;
        };
        QHash<int, Seen> seen;
        for (int i = ls; i < le; ++i) {
            Seen &s = seen[m_a[size_t(i)]];
            ++s.countA;
            s.posA = i;
        }
        for (int j = rs; j < re; ++j) {
            auto it = seen.find(m_b[size_t(j)]);
            if (it != seen.end()) {
                ++it->countB;
                it->posB = j;
            }
        }
        std::vector<int> aPositions;
        std::vector<int> bPositions;
        for (int i = ls; i < le; ++i) {
            const Seen &s = seen[m_a[size_t(i)]];
            if (s.countA == 1 && s.countB == 1) {
                aPositions.push_back(i);
                bPositions.push_back(s.posB);
            }
        }
        return longestIncreasingSubsequence(aPositions, bPositions);
    }

    const QStringList &m_base;
    const QStringList &m_version;
    const DiffOptions &m_options;
    LineIds m_a;
    LineIds m_b;
    DiffRows m_rows;
};

// The rows of base against one version. Above the line diff's size limit it would pair lines
// by index, which turns one inserted line into a conflict on every line after it; the merge
// needs a real alignment at any size, so it aligns large inputs itself.
DiffRows diffAgainstBase(const QStringList &base, const QStringList &version, const DiffOptions &options) {
    if (qint64(base.size()) + version.size() <= kMaxAlignedLines)
        return computeLineDiff(base, version, options);
    return LargeAligner(base, version, options).rows();
}

// The lines with every line of the chunk changed.
QList<MergeLine> withChunkChanged(QList<MergeLine> lines, int chunk, const std::function<MergeLine(const MergeLine &)> &change) {
    for (auto &line : lines)
        if (line.conflictId == chunk)
            line = change(line);
    return lines;
}

} // namespace

QString enumName(ThreeWayStatus v) {
    return QString::fromLatin1(kThreeWayStatusNames[int(v)]);
}
QString enumName(AcceptMode v) {
    return QString::fromLatin1(kAcceptModeNames[int(v)]);
}
QString enumName(LineSource v) {
    return QString::fromLatin1(kLineSourceNames[int(v)]);
}
QString enumText(ThreeWayStatus v) {
    return QStringLiteral("ThreeWayStatus.") + enumName(v);
}
QString enumText(AcceptMode v) {
    return QStringLiteral("AcceptMode.") + enumName(v);
}

MergeLine withResolution(const MergeLine &line, const std::optional<QStringList> &resolvedLines,
                         const std::optional<AcceptMode> &resolution) {
    MergeLine copy = line;
    copy.resolvedLines = resolvedLines;
    if (resolution)
        copy.resolution = resolution;
    return copy;
}

MergeResult runThreeWayMergeJob(const MergeRequest &request) {
    return threeWayMerge(request.baseLines, request.leftLines, request.rightLines);
}

MergeResult threeWayMerge(const QStringList &base, const QStringList &left, const QStringList &right) {
    const DiffOptions options = defaultDiffOptions().withDetectMoves(false);
    const DiffRows toLeft = diffAgainstBase(base, left, options);
    const DiffRows toRight = diffAgainstBase(base, right, options);
    return MergeResult{alignThreeWay(toLeft, toRight)};
}

QList<MergeLine> alignThreeWay(const DiffRows &toLeft, const DiffRows &toRight) {
    QList<MergeLine> lines;
    lines.reserve(qMax(toLeft.size(), toRight.size()));
    qsizetype i = 0;
    qsizetype j = 0;
    int chunk = 0;
    while (i < toLeft.size() || j < toRight.size()) {
        const DiffLine *l = i < toLeft.size() ? &toLeft[i] : nullptr;
        const DiffLine *r = j < toRight.size() ? &toRight[j] : nullptr;
        MergeLine line;
        if (l && r && ((isInsertion(*l) && isInsertion(*r)) || (!isInsertion(*l) && l->leftLine == r->leftLine))) {
            line = mergeLineFromBoth(*l, *r);
            ++i;
            ++j;
        } else if (l && (!r || isInsertion(*l) || (!isInsertion(*r) && *l->leftLine <= *r->leftLine))) {
            line = mergeLineFromLeft(*l);
            ++i;
        } else {
            line = mergeLineFromRight(*r);
            ++j;
        }
        if (line.status != ThreeWayStatus::unchanged)
            line.conflictId = chunk;
        else if (!lines.isEmpty() && lines.last().conflictId)
            ++chunk;
        lines.append(std::move(line));
    }
    return lines;
}

QList<MergeLine> withDefaultResolutions(const QList<MergeLine> &lines) {
    QList<MergeLine> out;
    out.reserve(lines.size());
    for (const auto &line : lines) {
        switch (line.status) {
        case ThreeWayStatus::bothSame:
            out.append(withResolution(line, textOrEmpty(line.leftText), AcceptMode::bothLeftFirst));
            break;
        case ThreeWayStatus::leftChanged:
            out.append(withResolution(line, textOrEmpty(line.leftText), AcceptMode::left));
            break;
        case ThreeWayStatus::rightChanged:
            out.append(withResolution(line, textOrEmpty(line.rightText), AcceptMode::right));
            break;
        default:
            out.append(line);
            break;
        }
    }
    return out;
}

QList<MergeLine> withChunkResolved(const QList<MergeLine> &lines, int chunk, AcceptMode mode) {
    return withChunkChanged(lines, chunk,
                            [mode](const MergeLine &line) { return withResolution(line, linesByMode(line, mode), mode); });
}

QList<MergeLine> withChunkCleared(const QList<MergeLine> &lines, int chunk) {
    return withChunkChanged(lines, chunk, [](const MergeLine &line) { return withResolution(line, std::nullopt); });
}

int countUnresolvedConflicts(const QList<MergeLine> &lines) {
    QSet<int> open;
    for (const auto &line : lines)
        if (line.status == ThreeWayStatus::conflict && !line.resolvedLines && line.conflictId)
            open.insert(*line.conflictId);
    return int(open.size());
}

QStringList writeMergedText(const QList<MergeLine> &lines) {
    QStringList out;
    out.reserve(lines.size());
    for (const auto &line : lines) {
        switch (line.status) {
        case ThreeWayStatus::unchanged:
            if (line.baseText)
                out.append(*line.baseText);
            break;
        case ThreeWayStatus::leftChanged:
        case ThreeWayStatus::rightChanged:
        case ThreeWayStatus::bothSame:
            if (line.resolvedLines)
                out.append(*line.resolvedLines);
            else if (line.baseText)
                out.append(*line.baseText);
            break;
        case ThreeWayStatus::conflict:
            if (line.resolvedLines) {
                out.append(*line.resolvedLines);
            } else {
                out.append(kConflictStart);
                if (line.leftText)
                    out.append(*line.leftText);
                out.append(kConflictMiddle);
                if (line.rightText)
                    out.append(*line.rightText);
                out.append(kConflictEnd);
            }
            break;
        }
    }
    return out;
}

QList<MergeOutputItem> buildMergePreview(const QList<MergeLine> &lines, ArgbColour leftColour, ArgbColour rightColour) {
    QList<MergeOutputItem> items;
    items.reserve(lines.size());
    QSet<int> markedChunks;
    auto unchangedLine = [&items](const MergeLine &line) {
        if (line.baseText)
            items.append(MergeOutputLine{*line.baseText, std::nullopt, LineSource::unchanged, std::nullopt});
    };
    for (const auto &line : lines) {
        switch (line.status) {
        case ThreeWayStatus::unchanged:
            unchangedLine(line);
            break;
        case ThreeWayStatus::leftChanged:
        case ThreeWayStatus::bothSame:
        case ThreeWayStatus::rightChanged: {
            if (!line.resolvedLines) {
                unchangedLine(line);
                break;
            }
            const bool right = line.status == ThreeWayStatus::rightChanged;
            for (const auto &text : *line.resolvedLines)
                items.append(MergeOutputLine{text, right ? rightColour : leftColour,
                                             right ? LineSource::right : LineSource::left, line.conflictId});
            break;
        }
        case ThreeWayStatus::conflict: {
            if (!line.resolvedLines) {
                const int chunk = line.conflictId.value_or(-1);
                if (!markedChunks.contains(chunk)) {
                    markedChunks.insert(chunk);
                    items.append(UnresolvedConflictMarker{chunk});
                }
                break;
            }
            // Which side each resolved line came from, position by position.
            std::vector<LineSource> sources;
            const int n = int(line.resolvedLines->size());
            if (line.resolution) {
                switch (*line.resolution) {
                case AcceptMode::left: sources.assign(size_t(n), LineSource::left); break;
                case AcceptMode::right: sources.assign(size_t(n), LineSource::right); break;
                case AcceptMode::bothLeftFirst:
                    if (line.leftText)
                        sources.push_back(LineSource::left);
                    if (line.rightText)
                        sources.push_back(LineSource::right);
                    break;
                case AcceptMode::bothRightFirst:
                    if (line.rightText)
                        sources.push_back(LineSource::right);
                    if (line.leftText)
                        sources.push_back(LineSource::left);
                    break;
                }
            }
            for (int k = 0; k < n; ++k) {
                const LineSource source = size_t(k) < sources.size() ? sources[size_t(k)] : LineSource::unchanged;
                std::optional<ArgbColour> colour;
                if (source == LineSource::left)
                    colour = leftColour;
                else if (source == LineSource::right)
                    colour = rightColour;
                items.append(MergeOutputLine{(*line.resolvedLines)[k], colour, source, line.conflictId});
            }
            break;
        }
        }
    }
    return items;
}

} // namespace pelidorn
