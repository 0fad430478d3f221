#pragma once
// The line diff's single algorithms and steps, for its own tests; callers use computeLineDiff
// (engine/line_diff.h).

#include "engine/line_diff.h"

namespace pelidorn {

QList<AnchorPair> filterAnchorPairs(const QList<AnchorPair> &anchors, int leftCount, int rightCount);
// Row i pairs line i of both sides.
DiffRows pairLinesByIndex(const QStringList &left, const QStringList &right, const DiffOptions &options);

EditScript myersDiff(const LineIds &a, const LineIds &b);
EditScript patienceDiff(const LineIds &a, const LineIds &b, int aStart, int aEnd, int bStart, int bEnd);
EditScript histogramDiff(const LineIds &a, const LineIds &b, int aStart, int aEnd, int bStart, int bEnd);

namespace detail {
// myersDiff with a chosen memory budget (in kept ints) for the rows of its search; a small
// budget makes the search recompute more. The script does not depend on the budget.
EditScript myersDiffWithBudget(const LineIds &a, const LineIds &b, size_t budgetInts);
} // namespace detail

} // namespace pelidorn
