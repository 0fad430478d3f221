#pragma once
// Column arithmetic of the view's caret. Columns count UTF-16 units, as the lines are held; a
// caret never stands between the two halves of a surrogate pair, so every step here moves over a
// whole pair and deleting or selecting never leaves a lone half behind.

#include <QString>

namespace pelidorn {

// The column clamped to 0 .. length (a trailing CR, the line's break, not counted) and moved back
// off the middle of a surrogate pair.
int clampCaretColumn(const QString &line, int column);
// One character back / on from a (clamped) column; a surrogate pair counts as one.
int previousCaretColumn(const QString &line, int column);
int nextCaretColumn(const QString &line, int column);

// Word jumps over the tokens "\w+|\W": runs of ASCII word characters, every other character
// (a surrogate pair included) alone.
// 0 at column 0; else the start of the last token that starts before the column (0 when none).
int wordStartBefore(const QString &line, int column);
// The line's length at or past it; else the end of the first token that ends after the column.
int wordEndAfter(const QString &line, int column);

} // namespace pelidorn
