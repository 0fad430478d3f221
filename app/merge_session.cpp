/*
 * Keeps the rows of a merge and steps them back and forth through a history. Each edit is stored
 * as a row index with the chunk's lines before and after it, so undo and redo overwrite that range
 * in place; this holds because the number of rows stays fixed between resets. The unresolved count
 * is worked out again from the rows after each change.
 */
#include "app/merge_session.h"

namespace pelidorn {

void MergeOutputDocument::reset(QVector<MergeLine> rows) {
    m_rows = std::move(rows);
    m_unresolved = countUnresolvedConflicts(m_rows);
    m_undo.clear();
    m_redo.clear();
}

bool MergeOutputDocument::applyChunkChange(int chunk, QVector<MergeLine> changedRows) {
    int first = -1, end = -1;
    const QVector<MergeLine> &rows = m_rows; // the views share the rows: reading must not copy them
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].conflictId == chunk) {
            if (first < 0)
                first = i;
            end = i + 1;
        } else if (first >= 0) {
            break; // a chunk is one run of lines
        }
    }
    // Records address rows by position, so the row count must not change. A chunk on rows 4 to 6
    // gives first = 4 and end = 7, and three lines are kept from each side.
    if (first < 0 || changedRows.size() != m_rows.size())
        return false;
    MergeEditRecord record{first, m_rows.mid(first, end - first), changedRows.mid(first, end - first)};
    m_rows = std::move(changedRows);
    m_unresolved = countUnresolvedConflicts(m_rows);
    m_undo.append(std::move(record));
    // The 201st record pushes out the oldest one.
    if (m_undo.size() > maxRecords)
        m_undo.removeFirst();
    // Undone records hold lines for the state before this edit, so they can no longer be replayed.
    m_redo.clear();
    return true;
}

void MergeOutputDocument::replaceRange(int first, const QVector<MergeLine> &lines) {
    for (int i = 0; i < lines.size(); ++i)
        m_rows[first + i] = lines[i];
    m_unresolved = countUnresolvedConflicts(m_rows);
}

bool MergeOutputDocument::undo() {
    if (m_undo.isEmpty())
        return false;
    MergeEditRecord record = m_undo.takeLast();
    replaceRange(record.first, record.before);
    m_redo.append(std::move(record));
    return true;
}

bool MergeOutputDocument::redo() {
    if (m_redo.isEmpty())
        return false;
    MergeEditRecord record = m_redo.takeLast();
    replaceRange(record.first, record.after);
    m_undo.append(std::move(record));
    return true;
}

bool holdsConflictMarkers(const QStringList &lines) {
    // A closing marker counts only after an opening one.
    bool open = false;
    for (const QString &l : lines) {
        if (l.startsWith(QLatin1String("<<<<<<< ")))
            open = true;
        else if (open && l.startsWith(QLatin1String(">>>>>>> ")))
            return true;
    }
    return false;
}

} // namespace pelidorn
