/*
 * Cuts byte arrays into fixed-width rows and compares two of them at equal offsets. Both entry
 * points check the width first, because the row count divides by it. The comparison takes a row's
 * status from which sides have that row, and looks at single bytes only when both exist and
 * differ.
 */
#include "engine/hex_rows.h"

#include <algorithm>
#include <stdexcept>

namespace pelidorn {

namespace {
void checkWidth(int bytesPerRow) {
    if (bytesPerRow < 1)
        throw std::invalid_argument("bytes per row must be at least 1");
}

// Rounds up so that a partial last row counts: 17 bytes at width 8 give 24 / 8 = 3 rows, and 0
// bytes give 7 / 8 = 0.
qint64 rowCount(qint64 size, int bytesPerRow) { return (size + bytesPerRow - 1) / bytesPerRow; }
} // namespace

QList<QByteArray> splitIntoRows(const QByteArray &bytes, int bytesPerRow) {
    checkWidth(bytesPerRow);
    QList<QByteArray> rows;
    rows.reserve(int(rowCount(bytes.size(), bytesPerRow)));
    for (qsizetype at = 0; at < bytes.size(); at += bytesPerRow)
        rows.append(bytes.mid(at, bytesPerRow));
    return rows;
}

QList<HexRowDiff> diffByteRows(const QByteArray &left, const QByteArray &right, int bytesPerRow) {
    checkWidth(bytesPerRow);
    // Rows are cut as they are visited rather than by splitting both lists first: a large file
    // would otherwise be held three times over.
    const qint64 leftRows = rowCount(left.size(), bytesPerRow);
    const qint64 rightRows = rowCount(right.size(), bytesPerRow);
    const qint64 rows = std::max(leftRows, rightRows);
    QList<HexRowDiff> out;
    out.reserve(int(rows));
    for (qint64 i = 0; i < rows; ++i) {
        const qint64 offset = i * bytesPerRow;
        HexRowDiff row;
        if (i < leftRows) {
            row.leftOffset = offset;
            row.leftBytes = left.mid(offset, bytesPerRow);
        }
        if (i < rightRows) {
            row.rightOffset = offset;
            row.rightBytes = right.mid(offset, bytesPerRow);
        }
        // The loop stops at the larger row count, so a missing left row means that the right one
        // exists.
        if (!row.leftBytes) {
            row.status = DiffStatus::added;
        } else if (!row.rightBytes) {
            row.status = DiffStatus::removed;
        } else if (*row.leftBytes == *row.rightBytes) {
            row.status = DiffStatus::same;
        } else {
            const QByteArray &l = *row.leftBytes;
            const QByteArray &r = *row.rightBytes;
            const qsizetype width = std::max(l.size(), r.size());
            QList<bool> flags;
            flags.reserve(int(width));
            // The length checks come before at(), which keeps it in range; rows of 8 and 5 bytes
            // get flags 5 to 7 true.
            for (qsizetype k = 0; k < width; ++k)
                flags.append(!(k < l.size() && k < r.size() && l.at(k) == r.at(k)));
            row.status = DiffStatus::modified;
            row.byteDiffers = std::move(flags);
        }
        out.append(std::move(row));
    }
    return out;
}

} // namespace pelidorn
