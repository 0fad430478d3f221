#pragma once
// The three-way merge: a base text and a left and a right version of it become one list of
// aligned MergeLine values. Each version is compared with the base on its own; a change of one
// side that overlaps or touches a change of the other is a conflict unless both made the same
// change, and all lines of such a region are marked. Changed lines are grouped into numbered
// chunks; the merge page
// resolves chunks, counts what is still open, shows a preview of the output and keeps the
// merged text (with conflict markers for what is unresolved) as the edited lines of the output
// file.

#include "engine/diff_types.h"

#include <QList>
#include <QVector>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace pelidorn {

enum class ThreeWayStatus { unchanged, leftChanged, rightChanged, bothSame, conflict };
// How a chunk is resolved: one side's lines, or both in the given order.
enum class AcceptMode { left, right, bothLeftFirst, bothRightFirst };
// Where a preview line comes from.
enum class LineSource { unchanged, left, right };

QString enumName(ThreeWayStatus v);
QString enumName(AcceptMode v);
QString enumName(LineSource v);
QString enumText(ThreeWayStatus v); // "ThreeWayStatus.conflict"
QString enumText(AcceptMode v);     // "AcceptMode.bothLeftFirst"

struct MergeRequest {
    QStringList baseLines;
    QStringList leftLines;
    QStringList rightLines;
    DiffOptions options; // carried for the page; the merge always uses its own fixed options
};

struct MergeLine {
    std::optional<int> baseLine;  // 1-based
    std::optional<int> leftLine;  // 1-based
    std::optional<int> rightLine; // 1-based
    std::optional<QString> baseText;
    std::optional<QString> leftText;
    std::optional<QString> rightText;
    ThreeWayStatus status = ThreeWayStatus::unchanged;
    std::optional<QStringList> resolvedLines; // none while unresolved
    std::optional<AcceptMode> resolution;     // the choice that produced resolvedLines
    std::optional<int> conflictId;            // chunk number, set on every line that is not unchanged

    bool operator==(const MergeLine &) const = default;
};

// A copy with resolvedLines replaced and, when given, resolution replaced.
MergeLine withResolution(const MergeLine &line, const std::optional<QStringList> &resolvedLines,
                         const std::optional<AcceptMode> &resolution = std::nullopt);

struct MergeResult {
    QVector<MergeLine> lines;
};

// Colours travel as plain 0xAARRGGBB values; the page takes them from its palette.
using ArgbColour = quint32;

struct MergeOutputLine {
    QString text;
    std::optional<ArgbColour> colour;
    LineSource source = LineSource::unchanged;
    std::optional<int> chunk;
    bool operator==(const MergeOutputLine &) const = default;
};
// Stands for an unresolved chunk in the preview.
struct UnresolvedConflictMarker {
    int chunk = 0;
    bool operator==(const UnresolvedConflictMarker &) const = default;
};
using MergeOutputItem = std::variant<MergeOutputLine, UnresolvedConflictMarker>;

MergeResult runThreeWayMergeJob(const MergeRequest &request);
MergeResult threeWayMerge(const QStringList &base, const QStringList &left, const QStringList &right);
// Both row lists have the base as their left side.
QVector<MergeLine> alignThreeWay(const DiffRows &toLeft, const DiffRows &toRight);

// One-sided and identical changes take the obvious side; conflicts stay open. Settles in place:
// lines handed over (moved) are not copied.
QVector<MergeLine> withDefaultResolutions(QVector<MergeLine> lines);

// The lines with every line of the chunk resolved by the mode, or with its resolution cleared.
// "Both" modes take a conflict's left lines whole and then its right lines (or the other way
// round); a line both sides changed alike is taken once.
QVector<MergeLine> withChunkResolved(const QVector<MergeLine> &lines, int chunk, AcceptMode mode);
QVector<MergeLine> withChunkCleared(const QVector<MergeLine> &lines, int chunk);
int countUnresolvedConflicts(const QVector<MergeLine> &lines);
// Resolved lines, else the base; an unresolved conflict is one marker block with all its left
// lines and all its right lines.
QStringList writeMergedText(const QVector<MergeLine> &lines);
QList<MergeOutputItem> buildMergePreview(const QVector<MergeLine> &lines, ArgbColour leftColour, ArgbColour rightColour);

} // namespace pelidorn
