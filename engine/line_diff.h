#pragma once
// The line diff: compares two lists of lines under DiffOptions and returns the rows every
// comparison view shows. Lines are normalised for the ignore options, turned into int ids and
// aligned by Myers, patience or histogram; anchors split the work into ranges; a removed line
// directly followed by an added line becomes one modified row; moved blocks are found last.
// Everything here is pure computation on the caller's thread.

#include "engine/diff_types.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <utility>
#include <vector>

namespace pelidorn {

// One step of an edit script; indices are 0-based within the compared id lists, -1 when absent.
struct EditOp {
    enum Kind { removed = -1, equal = 0, added = 1 };
    int leftIndex = -1;
    int rightIndex = -1;
    Kind kind = equal;

    bool operator==(const EditOp &) const = default;
    static EditOp makeEqual(int i, int j) { return EditOp{i, j, equal}; }
    static EditOp makeRemoved(int i) { return EditOp{i, -1, removed}; }
    static EditOp makeAdded(int j) { return EditOp{-1, j, added}; }
};
using EditScript = std::vector<EditOp>;
using LineIds = std::vector<int>;

// The entry for every caller; never fails on any input.
DiffRows computeLineDiff(const QStringList &left, const QStringList &right,
                         const DiffOptions &options = defaultDiffOptions());
// Same as computeLineDiff.
DiffRows diffLines(const QStringList &left, const QStringList &right, const DiffOptions &options = defaultDiffOptions());

// The text a line is compared by: ignore patterns, line endings, whitespace and case applied.
QString normalizeLine(const QString &line, const DiffOptions &options);
// U+0000 "__IGNORED__" U+0000: every line matched by an ignore pattern normalises to it.
QString ignoredLineMarker();

// One expression per non-blank line of the text; invalid ones are logged and skipped.
QList<QRegularExpression> compileIgnorePatterns(const QString &patternText);
// Ids of the normalised lines, handed out from the map in order of first appearance.
LineIds lineIds(const QStringList &lines, const DiffOptions &options, QHash<QString, int> &idMap);

QList<AnchorPair> filterAnchorPairs(const QList<AnchorPair> &anchors, int leftCount, int rightCount);
// Rows of the half-open ranges, numbered as lines of the whole lists; not coalesced.
DiffRows diffLineRange(const QStringList &left, const QStringList &right, const DiffOptions &options, int leftStart,
                       int leftEnd, int rightStart, int rightEnd);
DiffLine shiftChangeLines(const DiffLine &row, int leftOffset, int rightOffset);
// The path without anchors.
DiffRows dispatchLineDiff(const QStringList &left, const QStringList &right, const DiffOptions &options);
// Row i pairs line i of both sides; used above the size limit where alignment would be too slow.
DiffRows pairLinesByIndex(const QStringList &left, const QStringList &right, const DiffOptions &options);

EditScript myersDiff(const LineIds &a, const LineIds &b);
EditScript myersOnRange(const LineIds &a, const LineIds &b, int aStart, int aEnd, int bStart, int bEnd);
EditScript patienceDiff(const LineIds &a, const LineIds &b, int aStart, int aEnd, int bStart, int bEnd);
EditScript histogramDiff(const LineIds &a, const LineIds &b, int aStart, int aEnd, int bStart, int bEnd);
// Longest subsequence of the pairs strictly increasing in b position (patience sorting).
std::vector<std::pair<int, int>> longestIncreasingSubsequence(const std::vector<int> &aPositions,
                                                              const std::vector<int> &bPositions);

DiffRows coalesceModified(const DiffRows &rows);

namespace detail {
// myersDiff with a chosen memory budget (in kept ints) for the rows of its search; a small
// budget makes the search recompute more. The script does not depend on the budget.
EditScript myersDiffWithBudget(const LineIds &a, const LineIds &b, size_t budgetInts);
} // namespace detail

// More lines than this in total are paired by index instead of aligned.
constexpr int kMaxAlignedLines = 50000;

} // namespace pelidorn
