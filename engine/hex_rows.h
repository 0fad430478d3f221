#pragma once
// Byte-row comparison of two binary files: both are cut into rows of the same width and row i is
// set against row i, with no search for inserted or removed bytes. The hex view draws these rows
// and the console comparison prints them.

#include "engine/diff_types.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace pelidorn {

// One compared row; a plain record, copied out of the background worker.
struct HexRowDiff {
    std::optional<qint64> leftOffset;  // row index x bytes per row; none without a left row
    std::optional<qint64> rightOffset;
    std::optional<QByteArray> leftBytes; // the row as it is (the last row may be shorter)
    std::optional<QByteArray> rightBytes;
    DiffStatus status = DiffStatus::same; // same, added, removed or modified
    // Only for modified rows: one flag per column up to the longer row, true where the rows differ
    // or only one row has a byte.
    std::optional<QList<bool>> byteDiffers;

    bool operator==(const HexRowDiff &) const = default;
};

// The consecutive slices of the given width; the last one is shorter when the length is not a
// multiple; no rows for an empty list. Throws std::invalid_argument for a width below 1.
QList<QByteArray> splitIntoRows(const QByteArray &bytes, int bytesPerRow);

// One row per index up to the larger row count. Throws std::invalid_argument for a width below 1.
QList<HexRowDiff> diffByteRows(const QByteArray &left, const QByteArray &right, int bytesPerRow = 8);

} // namespace pelidorn
