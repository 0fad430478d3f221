#pragma once
// Two refinements of a line comparison: moved blocks (removed lines that reappear, exactly or
// nearly, as added lines elsewhere become two halves of one moved block) and the word-level
// marks of a modified row.

#include "engine/diff_types.h"
#include "engine/text_lines.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pelidorn {

// A row of a line comparison before the texts of its lines are attached: the 0-based line of
// each side (-1: none), its status and its move id (0: none). A large comparison works on these
// until its last step, which makes the rows (rowsOfPlans, engine/line_diff.h).
struct RowPlan {
    int left = -1;
    int right = -1;
    DiffStatus status = DiffStatus::same;
    int moveId = 0;
    bool operator==(const RowPlan &) const = default;
};
using RowPlans = std::vector<RowPlan>;

// The same rows in the same order, with paired removed and added runs turned into moved rows
// that share a move id (counted from 1 in every call).
DiffRows detectMovedBlocks(const DiffRows &rows, const DiffOptions &options);
// The same, reusing the given list (its rows are not copied when it is not shared).
DiffRows detectMovedBlocks(DiffRows &&rows, const DiffOptions &options);

// detectMovedBlocks on planned rows over the lines they name (move ids counted from 1).
void detectMovedPlans(RowPlans &plans, const TextLines &left, const TextLines &right, const DiffOptions &options);

// A run of removed or added rows as the moved-block search sees it: rows [begin, end) of one
// status; the length of its block text (the normalised lines joined with "\n", in UTF-16 units);
// a hash of that text (equal texts hash alike within one search); and the text itself where the
// near pass may measure it (length <= kMaxNearBlockText), else empty.
struct MoveRun {
    int begin = 0;
    int end = 0;
    qsizetype length = 0;
    uint64_t hash = 0;
    QString text;
};
constexpr int kMaxNearBlockText = 3000;

// The removed and added runs that detectMovedBlocks pairs, as (removed index, added index) in
// the order of their move ids. sameText tells whether two runs of equal length have the same
// block text.
std::vector<std::pair<int, int>> pairMovedRuns(const std::vector<MoveRun> &removed, const std::vector<MoveRun> &added,
                                               const std::function<bool(const MoveRun &, const MoveRun &)> &sameText);

// 1 for equal texts, 0 when one is empty, else 1 - levenshtein / longer length (UTF-16 units).
double textSimilarity(const QString &a, const QString &b);
// The similarity of a and b when it is strictly greater than `best`, else none. Gives the same
// decision and value as textSimilarity(a, b) > best, but stops the distance as soon as it is
// too large for that, so that very different texts cost little.
std::optional<double> similarityAbove(const QString &a, const QString &b, double best);

struct MarkedToken {
    QString token;
    bool changed = false;
    bool operator==(const MarkedToken &) const = default;
};

// Runs of ASCII word characters (letters, digits, underscore), and every other code point as a
// token of its own; joined they give the text back.
QStringList wordTokens(const QString &text);

// The tokens of the left text (wantLeft) or the right text, marked changed where they are not
// part of the longest common token sequence of the two texts.
QList<MarkedToken> intraLineWordDiff(const QString &left, const QString &right, bool wantLeft);

// Above this many table cells the part of a line pair between its common first and last tokens
// is not diffed word by word: every token of that part is marked changed.
constexpr qint64 kMaxWordDiffCells = qint64(4) << 20;

} // namespace pelidorn
