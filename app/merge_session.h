#pragma once
// The output document of one merge tab: the merge rows with the user's settlements, the three
// inputs they were merged from, and the settlements' undo and redo as edit records. It belongs to
// the tab, not to the page that shows it, so a page built again (a theme change) finds the
// settlements and the inputs where it left them.
//
// The inputs are kept apart from the output on purpose: git merges into the left file, so the
// output path can be an input path, and reading that path again would merge the markers.

#include "engine/three_way_merge.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidorn {

// The three inputs of a merge as they were read: each path with its lines.
struct MergeInputs {
    QString basePath, leftPath, rightPath;
    QStringList base, left, right;
    bool operator==(const MergeInputs &) const = default;
};

// One settlement or revert: the lines of one chunk before and after, from row `first` on.
struct MergeEditRecord {
    int first = 0;
    QVector<MergeLine> before;
    QVector<MergeLine> after;
};

class MergeOutputDocument {
public:
    static constexpr int maxRecords = 200;

    const QVector<MergeLine> &rows() const { return m_rows; }
    int unresolvedCount() const { return m_unresolved; }
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }

    // A fresh merge result: the rows are replaced and the history starts empty.
    void reset(QVector<MergeLine> rows);
    // Takes rows that differ from the present ones only in the lines of one chunk and records
    // the change; false (nothing recorded) when the chunk has no lines.
    bool applyChunkChange(int chunk, QVector<MergeLine> changedRows);
    // Steps back (forward) one record; false when there is none.
    bool undo();
    bool redo();

    // The inputs of the present rows; none before the first merge.
    std::optional<MergeInputs> inputs;
    // Where the output goes (the tab's output path); empty when the tab names none.
    QString outputPath;

private:
    void replaceRange(int first, const QVector<MergeLine> &lines);

    QVector<MergeLine> m_rows;
    int m_unresolved = 0;
    QList<MergeEditRecord> m_undo;
    QList<MergeEditRecord> m_redo;
};

// True when the lines hold a conflict block as the merge writes it.
bool holdsConflictMarkers(const QStringList &lines);

} // namespace pelidorn
