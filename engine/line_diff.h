#pragma once
// The line diff: compares two lists of lines under DiffOptions and returns the rows every
// comparison view shows. Lines are normalised for the ignore options, turned into int ids and
// aligned by Myers, patience or histogram; anchors split the work into ranges; a removed line
// directly followed by an added line becomes one modified row; moved blocks are found last.
// Everything here is pure computation on the caller's thread.

#include "engine/diff_types.h"
#include "engine/line_id_table.h"
#include "engine/line_normalization.h"
#include "engine/moved_blocks.h"
#include "engine/text_lines.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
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
    static EditOp makeEqual(int leftIndex, int rightIndex) { return EditOp{leftIndex, rightIndex, equal}; }
    static EditOp makeRemoved(int leftIndex) { return EditOp{leftIndex, -1, removed}; }
    static EditOp makeAdded(int rightIndex) { return EditOp{-1, rightIndex, added}; }
};
using EditScript = std::vector<EditOp>;
using LineIds = std::vector<int>;

// The entry for every caller; never fails on any input.
DiffRows computeLineDiff(const QStringList &left, const QStringList &right,
                         const DiffOptions &options = defaultDiffOptions());

// computeLineDiff with a line algorithm (the semantic one aligns as Myers here) on lines where
// they are, as planned rows: coalesced, moved blocks marked when the options ask for them. The
// rows (rowsOfPlans) need strings of the lines only at the end.
RowPlans lineDiffPlans(const TextLines &left, const TextLines &right, const DiffOptions &options);
// The rows the plans stand for, their texts the strings of the lines they name (shared, not copied).
DiffRows rowsOfPlans(const RowPlans &plans, const QStringList &left, const QStringList &right);
// The same appended to `rows` (which hold the rows made so far when a cancellation ends it).
void appendRowsOfPlans(const RowPlans &plans, const QStringList &left, const QStringList &right, DiffRows &rows);

// The rows of a text comparison, the same for the window and the console: the semantic diff when
// it is chosen, a language is set and the pair is within kMaxAlignedLines; else, or when it gives
// no rows, the line diff with `semanticFallback` standing in for the semantic algorithm (the text
// page chooses histogram, every other caller Myers).
DiffRows compareTextLines(const QStringList &left, const QStringList &right, const DiffOptions &options,
                          DiffAlgorithm semanticFallback = DiffAlgorithm::myers);

// The semantic diff's rows when it is chosen and a language is set; none when it is not, or when
// it gives none (a failure escaping it is logged).
std::optional<DiffRows> semanticRows(const QStringList &left, const QStringList &right, const DiffOptions &options);

// The map from normalised line text to id that serves both sides of one comparison. It refers to
// the lines it was given where a line is its own normalised text (always, without ignore
// options): those lines must outlive it. Normalised texts that differ from their line are kept
// in a few large blocks of its own.
class LineIdMap {
public:
    // Ids of the lines' normalised texts, handed out in order of first appearance.
    LineIds idsOf(const QStringList &lines, const DiffOptions &options);
    // The same for the lines [begin, end) where they are (they must outlive the map).
    LineIds idsOf(const TextLines &lines, qsizetype begin, qsizetype end, const DiffOptions &options);
    size_t size() const { return m_table.size(); }

private:
    const char16_t *keep(const QString &text);

    struct Block {
        std::unique_ptr<char16_t[]> units;
        size_t used;
    };
    LineIdTable<char16_t> m_table;
    std::vector<Block> m_blocks;
    size_t m_blockLeft = 0; // units free in the last block
};

// Ids of the normalised lines, handed out from the map in order of first appearance.
LineIds lineIds(const QStringList &lines, const DiffOptions &options, LineIdMap &idMap);

// Rows of the half-open ranges, numbered as lines of the whole lists; not coalesced.
DiffRows diffLineRange(const QStringList &left, const QStringList &right, const DiffOptions &options, int leftStart,
                       int leftEnd, int rightStart, int rightEnd);
// Longest subsequence of the pairs strictly increasing in b position (patience sorting).
std::vector<std::pair<int, int>> longestIncreasingSubsequence(const std::vector<int> &aPositions,
                                                              const std::vector<int> &bPositions);

DiffRows coalesceModified(const DiffRows &rows);

// The edit script of two id lists (ids as lineIds hands them out) by the algorithm, as
// computeLineDiff aligns them before its rows are made: up to kMaxAlignedLines lines in total
// in one run, larger inputs on anchor lines first. The semantic algorithm aligns as myers here.
EditScript lineScript(const LineIds &a, const LineIds &b, DiffAlgorithm algorithm);
// For inputs above kMaxAlignedLines only: lineScript's steps between the common head and tail,
// which the caller has taken off (it aligns them first, as lines equal at both ends), for the
// ids of the lines in between, numbered from 0.
EditScript largeMiddleScript(const LineIds &a, const LineIds &b, DiffAlgorithm algorithm);

// More lines than this in total are aligned on anchor lines first, the gaps by the algorithm.
constexpr int kMaxAlignedLines = 50000;

} // namespace pelidorn
