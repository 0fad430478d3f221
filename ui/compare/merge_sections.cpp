/*
 * Turns merge rows and preview items into plain values for the views, with no state of its own.
 * buildMergeSections makes the section list, and the start lines and conflict indexes are derived
 * from that list, so they fit no other. Menu entries are strings, which acceptModeOfMenuValue
 * turns back into modes.
 */
#include "ui/compare/merge_sections.h"

namespace pelidorn {

// Two left lines of chunk 2, a marker of chunk 3 and a left line of chunk 4 give three sections,
// with 2, 1 and 1 items.
QList<MergeSection> buildMergeSections(const QList<MergeOutputItem> &items) {
    QList<MergeSection> out;
    for (const MergeOutputItem &item : items) {
        if (const auto *marker = std::get_if<UnresolvedConflictMarker>(&item)) {
            out.append(MergeSection{MergeBlockType::conflict, marker->chunk, {item}});
            continue;
        }
        const auto &line = std::get<MergeOutputLine>(item);
        const MergeBlockType type = line.source == LineSource::left    ? MergeBlockType::left
                                    : line.source == LineSource::right ? MergeBlockType::right
                                                                       : MergeBlockType::unchanged;
        // The chunk is compared too, so neighbouring left changes of different chunks stay apart.
        // conflictId therefore holds the chunk of ordinary sections as well.
        if (!out.isEmpty() && out.last().type != MergeBlockType::conflict && out.last().type == type &&
            out.last().conflictId == line.chunk)
            out.last().items.append(item);
        else
            out.append(MergeSection{type, line.chunk, {item}});
    }
    return out;
}

// Three unchanged lines, a conflict and two left lines start at 0, 3 and 3.
QList<int> sectionStartLines(const QList<MergeSection> &sections) {
    QList<int> out;
    int line = 0;
    for (const MergeSection &s : sections) {
        out.append(line);
        if (s.type != MergeBlockType::conflict)
            line += int(s.items.size());
    }
    return out;
}

QList<int> conflictSectionIndexes(const QList<MergeSection> &sections) {
    QList<int> out;
    for (int i = 0; i < sections.size(); ++i)
        if (sections[i].type == MergeBlockType::conflict)
            out.append(i);
    return out;
}

// The index must be within the rows; it is not checked.
bool showsConflictToolbar(const QVector<MergeLine> &rows, int index) {
    const MergeLine &line = rows[index];
    if (!line.conflictId)
        return false;
    const bool startsChunk = index == 0 || rows[index - 1].conflictId != line.conflictId;
    // The optional is tested and not its length, so a chunk settled to no lines counts as settled.
    return startsChunk && line.status == ThreeWayStatus::conflict && !line.resolvedLines;
}

QStringList sideCellMenuEntries(MergeCell cell, bool settled) {
    QStringList out;
    switch (cell) {
    case MergeCell::left: out = QStringList{"left", "bothLR"}; break;
    case MergeCell::base: out = QStringList{"left", "right", "bothLR", "bothRL"}; break;
    case MergeCell::right: out = QStringList{"right", "bothRL"}; break;
    }
    if (settled)
        out << QString() << QStringLiteral("clear");
    return out;
}

QStringList outputSectionMenuEntries() { return {"left", "right", "bothLR", QString(), "clear"}; }

// The divider's empty string gives none as well, so a caller must handle "clear" before asking for
// a mode.
std::optional<AcceptMode> acceptModeOfMenuValue(const QString &value) {
    if (value == QLatin1String("left"))
        return AcceptMode::left;
    if (value == QLatin1String("right"))
        return AcceptMode::right;
    if (value == QLatin1String("bothLR"))
        return AcceptMode::bothLeftFirst;
    if (value == QLatin1String("bothRL"))
        return AcceptMode::bothRightFirst;
    return std::nullopt;
}

CellTint sideCellTint(ThreeWayStatus status, MergeCell cell) {
    if (status == ThreeWayStatus::unchanged)
        return CellTint::none;
    if (cell == MergeCell::base)
        return CellTint::modified;
    // For rightChanged the left cell stays plain and the right one is tinted; a conflict tints
    // both.
    const bool leftTouched = status != ThreeWayStatus::rightChanged;
    const bool rightTouched = status != ThreeWayStatus::leftChanged;
    if (cell == MergeCell::left)
        return leftTouched ? CellTint::left : CellTint::none;
    return rightTouched ? CellTint::right : CellTint::none;
}

} // namespace pelidorn
