#include "engine/three_way_merge.h"

#include "engine/line_diff.h"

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

// The rows of base against one version: the line diff aligns inputs of any size.
DiffRows diffAgainstBase(const QStringList &base, const QStringList &version, const DiffOptions &options) {
    return computeLineDiff(base, version, options);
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
