#pragma once
// The line lists behind copying between the two sides of the view. Each builder walks every
// change row in order and returns the written (target) side's complete new line list; the source
// side is never written.

#include "engine/diff_types.h"

#include <QStringList>

#include <optional>

namespace pelidorn {

// The editable line list of one side as the rows give it: entity headers skipped, a row with a
// line on that side gives its text ("" when the text is missing).
QStringList sideLinesOf(const DiffRows &rows, bool left);

// Copies the change block starting at `blockStart` (it runs to the next unchanged row) from the
// left (fromLeft) or the right side into the other side.
QStringList blockCopyLines(bool fromLeft, const DiffRows &rows, int blockStart);

// The same rule for the one row `row`.
QStringList lineCopyLines(bool fromLeft, const DiffRows &rows, int row);

// Rows startRow..endRow (inclusive, whole lines) give the source side's line, taken from
// `sourceLines` (the view's current list of that side) when it holds the row's line number, else
// the row's source text; a row without a source line there gives nothing.
QStringList selectionCopyLines(bool fromLeft, const DiffRows &rows, int startRow, int endRow,
                               const std::optional<QStringList> &sourceLines);

} // namespace pelidorn
