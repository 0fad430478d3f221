/*
 * Rebuilds the target side from the rows in one pass. Rows outside the copied range give back the
 * target's own text, while rows inside it go through the copy rule of the builder. A row that
 * gives nothing leaves no line behind, which is how a copy deletes lines. The rows themselves are
 * not changed.
 */
#include "ui/text/view/copy_lines.h"

namespace pelidorn {

namespace {

const std::optional<QString> &textOf(const DiffLine &r, bool left) { return left ? r.leftText : r.rightText; }

bool hasLine(const DiffLine &r, bool left) {
    return left ? (r.leftLine.has_value() || r.leftText.has_value())
                : (r.rightLine.has_value() || r.rightText.has_value());
}

// What one row inside a copied block or line contributes to the target.
void appendCopied(QStringList &out, const DiffLine &r, bool fromLeft) {
    // The target is the side opposite the source; an unchanged row keeps the target's text, which
    // may still differ from the source's.
    const bool target = !fromLeft;
    switch (r.status) {
    case DiffStatus::same:
        if (const auto &t = textOf(r, target))
            out << *t;
        break;
    case DiffStatus::modified:
        if (const auto &t = textOf(r, fromLeft))
            out << *t;
        break;
    case DiffStatus::removed:
        // A left-only line: copied from the left it arrives, copied from the right it goes.
        if (fromLeft && r.leftText)
            out << *r.leftText;
        break;
    case DiffStatus::added:
        if (!fromLeft && r.rightText)
            out << *r.rightText;
        break;
    case DiffStatus::moved:
        if (const auto &t = textOf(r, fromLeft))
            out << *t;
        break;
    }
}

void appendTarget(QStringList &out, const DiffLine &r, bool fromLeft) {
    if (const auto &t = textOf(r, !fromLeft))
        out << *t;
}

} // namespace

QStringList sideLinesOf(const DiffRows &rows, bool left) {
    QStringList out;
    out.reserve(rows.size());
    for (const DiffLine &r : rows) {
        if (r.isEntityHeader || !hasLine(r, left))
            continue;
        out << textOf(r, left).value_or(QString());
    }
    return out;
}

// With the statuses same, modified, removed, same and blockStart 1, end becomes 3 and rows 1 and 2
// are copied. When blockStart is itself an unchanged row, the range is empty and the target comes
// back as it was. blockStart must not be negative, since it indexes the rows directly.
QStringList blockCopyLines(bool fromLeft, const DiffRows &rows, int blockStart) {
    const int n = int(rows.size());
    int end = blockStart;
    while (end < n && rows[end].status != DiffStatus::same)
        ++end;
    QStringList out;
    for (int i = 0; i < n; ++i) {
        if (i >= blockStart && i < end)
            appendCopied(out, rows[i], fromLeft);
        else
            appendTarget(out, rows[i], fromLeft);
    }
    return out;
}

QStringList lineCopyLines(bool fromLeft, const DiffRows &rows, int row) {
    QStringList out;
    for (int i = 0; i < int(rows.size()); ++i) {
        if (i == row)
            appendCopied(out, rows[i], fromLeft);
        else
            appendTarget(out, rows[i], fromLeft);
    }
    return out;
}

QStringList selectionCopyLines(bool fromLeft, const DiffRows &rows, int startRow, int endRow,
                               const std::optional<QStringList> &sourceLines) {
    // A selection dragged upwards arrives with its ends reversed.
    if (startRow > endRow)
        std::swap(startRow, endRow);
    QStringList out;
    for (int i = 0; i < int(rows.size()); ++i) {
        const DiffLine &r = rows[i];
        if (i < startRow || i > endRow) {
            appendTarget(out, r, fromLeft);
            continue;
        }
        const std::optional<int> &line = fromLeft ? r.leftLine : r.rightLine;
        const std::optional<QString> &text = textOf(r, fromLeft);
        if (!text && !line)
            continue;
        if (sourceLines && line && *line >= 1 && *line <= sourceLines->size())
            out << sourceLines->at(*line - 1);
        else if (text)
            out << *text;
    }
    return out;
}

} // namespace pelidorn
