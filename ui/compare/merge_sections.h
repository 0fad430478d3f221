#pragma once
// The shapes the merge views are built from, as plain values: the output's sections, where a
// chunk carries its toolbar, the entries of the settlement menus and the tints of the side cells.

#include "engine/three_way_merge.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidorn {

// The kind of one output section.
enum class MergeBlockType { unchanged, left, right, conflict };

struct MergeSection {
    MergeBlockType type = MergeBlockType::unchanged;
    std::optional<int> conflictId;
    QList<MergeOutputItem> items;
    bool operator==(const MergeSection &) const = default;
};

// Groups the preview: a marker is a section of its own; a line joins the last section when that
// is no conflict section and has its type and chunk, else it starts one.
QList<MergeSection> buildMergeSections(const QList<MergeOutputItem> &items);
// The output line number before each section (markers are not output lines).
QList<int> sectionStartLines(const QList<MergeSection> &sections);
// The indexes of the conflict sections, in order.
QList<int> conflictSectionIndexes(const QList<MergeSection> &sections);

// The toolbar stands above the first line of a chunk when that line is an unsettled conflict.
bool showsConflictToolbar(const QVector<MergeLine> &rows, int index);

// Entries of a settlement menu: "left", "right", "bothLR", "bothRL", "clear", and "" for a divider.
enum class MergeCell { left, base, right };
QStringList sideCellMenuEntries(MergeCell cell, bool settled);
QStringList outputSectionMenuEntries();
// The mode of a menu value; none for "clear" and unknown values.
std::optional<AcceptMode> acceptModeOfMenuValue(const QString &value);

// Which tint a side cell takes by the line's status: none, the side's tint or the modified tint.
enum class CellTint { none, left, right, modified };
CellTint sideCellTint(ThreeWayStatus status, MergeCell cell);

} // namespace pelidorn
