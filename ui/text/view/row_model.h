#pragma once
// The display-row model of the side-by-side view: what each pane, the centre gutter, the
// minimaps and the label overlay show, derived once from a change list. Rows have two heights
// (fold rows and line rows), so the model keeps prefix sums of the heights: y -> row and
// row -> y are a binary search and a lookup, and painting touches only visible rows.
//
// Everything here is plain data without widgets, so it can be built and tested off the UI
// thread.

#include "engine/diff_types.h"
#include "engine/edited_documents.h"

#include <QList>
#include <QtGlobal>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelidorn {

// Height of a fold row in every column of the view.
constexpr int kFoldRowHeight = 24;
// A run of unchanged rows must be at least this long to fold.
constexpr int kMinFoldRun = 7;
// Rows that stay visible at each end of a collapsed region.
constexpr int kFoldKeep = 3;
// Width of the change bar, number gutter and marker column in front of a row's text.
constexpr int kTextLeft = 66;
// Clicks left of this x on a row hit the line number (bookmarks).
constexpr int kNumberAreaEnd = 52;

// font size + 7, rounded half away from zero.
int lineRowHeight(double fontSize);

// Estimated width of one character of the line font; widths are never measured.
inline double charWidthEstimate(double fontSize) { return fontSize * 0.6; }

struct FoldRegion {
    int start = 0; // first row
    int end = 0;   // one past the last row
    bool collapsed = false;
    bool operator==(const FoldRegion &) const = default;
    // Rows a collapse hides: [start + 3, end - 3).
    int hiddenStart() const { return start + kFoldKeep; }
    int hiddenEnd() const { return end - kFoldKeep; }
    int hiddenCount() const { return end - start - 2 * kFoldKeep; }
};

// One entry of a pane list: the line row of a change row, or the fold row of a region.
struct DisplayRow {
    int changeIndex = -1; // line row: index into the change list
    int region = -1;      // fold row: index into the fold regions
    bool isFold() const { return region >= 0; }
    bool operator==(const DisplayRow &) const = default;
};

struct ChangeLabelEntry {
    int headerRow = -1; // the entity header row
    int lineRow = -1;   // the first displayed row of the group
    double top = 0;     // y of that row from the top of the content
};

// What a row is for blocks and folds.
enum class RowKind : std::uint8_t { same, changed, header };
RowKind rowKindOf(const DiffLine &row);

// A change of a change list in place: the rows [first, first + before.size()) were replaced by
// `inserted` rows, and the list's revision became `revision`. `before` holds the replaced rows
// (only those), so whoever derived data from them can take them out again.
struct RowsPatch {
    quint64 revision = 0;
    int first = 0;
    DiffRows before;
    int inserted = 0;
    int delta() const { return inserted - int(before.size()); }
};

// An edit of one side's lines, made elsewhere (another tab, an undo), that the rows of revision
// `rowsRevision` follow: what showed a line before shows it after the edit's shift.
struct FollowedLineEdit {
    quint64 rowsRevision = 0;
    bool isLeft = true;
    LineEdit edit;
};

// Rows of the comparison and what is derived from them alone (no folds).
struct RowModel {
    std::shared_ptr<const DiffRows> rows;

    // Per row: what it is (a compact copy, read by the passes that need no text).
    std::vector<RowKind> rowKind;

    // Per row: the start row of its change block, -1 outside blocks.
    std::vector<int> rowBlock;
    // Start rows of the blocks, ascending.
    std::vector<int> changeStarts;

    int addedCount = 0;
    int removedCount = 0;
    int modifiedCount = 0;
    int movedCount = 0;
    int unchangedCount = 0;
    int totalCount() const { return addedCount + removedCount + modifiedCount + movedCount + unchangedCount; }

    bool hasEntityHeaders = false;
    // The longest text of each side, in UTF-16 units.
    int leftLongest = 0;
    int rightLongest = 0;
    // Some row belongs to a semantic group.
    bool hasGroups = false;

    std::vector<FoldRegion> foldRegions;

    int rowCount() const { return rows ? int(rows->size()) : 0; }
    const DiffLine &row(int i) const { return (*rows)[i]; }
    // The block start of a row, or none.
    std::optional<int> blockOf(int row) const;
    // The end (exclusive) of the block that starts at `start`.
    int blockEnd(int start) const;
    double contentWidth(bool left, double fontSize) const {
        return (left ? leftLongest : rightLongest) * charWidthEstimate(fontSize) + kTextLeft;
    }
};

// Builds blocks, counts, longest texts and fold regions (all expanded).
RowModel buildRowModel(std::shared_ptr<const DiffRows> rows);

// The model of a list that was changed in place by `patch` (model.rows already holds the new
// rows): equal to buildRowModel of the new list, fold regions all expanded, but only the rows
// around the patched ones are looked at again (a change in the longest text or in the entity
// headers may still need one pass over all rows).
void patchRowModel(RowModel &model, const RowsPatch &patch);

// After an edit the view keeps folds: each new region takes the collapsed flag of the first old
// region whose start lies at most 5 rows from its own.
void carryFoldState(std::vector<FoldRegion> &regions, const std::vector<FoldRegion> &previous);

// What the pane lists show, with their geometry.
struct DisplayModel {
    std::vector<DisplayRow> rows;
    // tops[i] is the y of display row i; tops[size] is the content height.
    std::vector<std::int64_t> tops;
    // Per change row: the display row that shows it, or the fold row that hides it; -1 for an
    // entity header.
    std::vector<int> displayOfRow;
    // Per change row: the fold region whose hidden part holds it (collapsed or not), -1 else.
    std::vector<int> foldedRowRegion;
    int lineHeight = 20;
    bool allFoldsCollapsed = true;

    int size() const { return int(rows.size()); }
    std::int64_t contentHeight() const { return tops.empty() ? 0 : tops.back(); }
    int heightOf(int displayIndex) const { return int(tops[displayIndex + 1] - tops[displayIndex]); }
    // The display row under y (clamped into the rows); -1 for an empty model.
    int displayAt(double y) const;
};

DisplayModel buildDisplayModel(const RowModel &model, int lineHeight);

// The label entries of the change-label overlay: the first displayed row of each semantic group
// that has an entity header.
std::vector<ChangeLabelEntry> computeLabelEntries(const RowModel &model, const DisplayModel &display);

} // namespace pelidorn
