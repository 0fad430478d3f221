#pragma once
// The rows of the two-sided folder tree: the two entry trees flattened into one list (sorted per
// level, folders first), cut down to the statuses the page shows, as a list model for the tree
// view. The entries stay the page's; the model holds rows that point into them and is rebuilt
// when the page says its entries changed, or, while a check runs, follows what the check says it
// changed (the rows of opened folders go in, changed rows are repainted).

#include "engine/folder_compare.h"
#include "ui/compare/folder_page_state.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QVector>

#include <limits>
#include <memory>
#include <vector>

namespace pelidorn {

// A row's identity across rebuilds: the two paths and the depth.
struct FolderRowKey {
    QString left;
    QString right;
    int depth = 0;
    bool operator==(const FolderRowKey &) const = default;
};
inline uint qHash(const FolderRowKey &k, uint seed = 0) {
    return ::qHash(k.left, seed) ^ (::qHash(k.right, seed) * 31u) ^ uint(k.depth);
}
FolderRowKey rowKey(const FolderRow &row);

// Left side missing → added; right side missing → removed; else the left entry's status.
DiffStatus rowStatus(const FolderRow &row);
// A row is a folder when its left entry is one; without a left entry the right one decides.
bool isFolderRow(const FolderRow &row);
bool isRowExpanded(const FolderRow &row);
// The row's name: the left entry's, else the right one's.
QString rowName(const FolderRow &row);

// Folders before files whatever the direction; then by the column (a missing size counts as 0, a
// missing time as the epoch), ties and the name column by the lower-case name.
int compareFolderNames(const FolderEntryPtr &aLeft, const FolderEntryPtr &aRight, const FolderEntryPtr &bLeft,
                       const FolderEntryPtr &bRight, DirSortColumn column, DirSortDirection direction);

// The paired and sorted names of the levels flattened last time, kept so that a level whose lists
// did not change is not paired and sorted again: during a check the rows are built again several
// times a second, and a level of tens of thousands of names takes long enough to stall the screen.
// A level is found by its two lists and used only while both still hold the same entries (the
// entries' names, kinds, sizes and times never change in place).
struct FolderLevelCache;

// One level's names paired across the sides and sorted (what flattening a level starts from),
// with the lists it was made from. Made where the level was listed, so that the screen receives
// a level ready to show (see FolderPageState::takeLevelOrders).
struct FolderLevelOrder;
std::shared_ptr<const FolderLevelOrder> orderFolderLevel(const FolderEntryList &left, const FolderEntryList &right,
                                                         DirSortColumn column, DirSortDirection direction);
// The orders of a level and of every expanded folder pair below it, keyed by the lists (the top
// level by `leftTop` and `rightTop`, the lists it will be shown from).
std::vector<ReadyLevelOrder> orderExpandedLevels(const FolderEntryList &left, const FolderEntryList &right,
                                                 const FolderEntryList *leftTop, const FolderEntryList *rightTop,
                                                 DirSortColumn column, DirSortDirection direction);

// Both trees as rows, each expanded folder followed by its own rows one level deeper.
QVector<FolderRow> flattenFolderPair(FolderEntryList *left, FolderEntryList *right, DirSortColumn column,
                                     DirSortDirection direction, FolderLevelCache *cache = nullptr);
// The same into a list that keeps its buffer, at most `limit` rows of them; returns the count of
// all the rows.
int flattenFolderPairInto(QVector<FolderRow> &rows, FolderEntryList *left, FolderEntryList *right,
                          DirSortColumn column, DirSortDirection direction, FolderLevelCache *cache = nullptr,
                          int limit = std::numeric_limits<int>::max());
// The rows whose status is shown, and the folder rows with such a row below them in the list.
QVector<FolderRow> filterFolderRows(const QVector<FolderRow> &rows, const QSet<DiffStatus> &shown);
void filterFolderRowsInPlace(QVector<FolderRow> &rows, const QSet<DiffStatus> &shown);

// "512B", "1.5KB", "2.0MB", "1.0GB".
QString formatEntrySize(qint64 bytes);
// Local time as YYYY-MM-DD HH:MM; "" for none.
QString formatEntryDate(const QDateTime &time);
// True when the entry or anything listed below it has the status.
bool subtreeHasStatus(const FolderEntryPtr &entry, DiffStatus status);

class FolderTreeModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FolderTreeModel(QObject *parent = nullptr);
    ~FolderTreeModel() override;

    // The lists must outlive the model or be replaced by the next call.
    void setInputs(FolderEntryList *left, FolderEntryList *right, const QSet<DiffStatus> &shown, DirSortColumn column,
                   DirSortDirection direction, bool rebuildNow = true);
    // Flattens and filters again; rows whose identities did not change are only repainted. Rows
    // that far outgrow the buffers at hand are built once a larger buffer is ready (rebuildReady).
    void rebuild();
    // Rows still to come: a rebuild, or a check's changes, waiting for a larger buffer.
    bool rebuildPending() const { return m_rebuildPending || !m_deferred.isEmpty(); }
    // Follows what a running check changed in place: the rows of each opened folder are inserted
    // below it and the rows whose statuses changed are repainted, at a cost in proportion to the
    // change, not to the tree. When that cannot be done so (a filter that hides rows, a rebuild
    // waiting for room), the rows are built again. Returns true when rows were only added or
    // repainted (none went away).
    bool applyChanges(const FolderTreeChanges &changes);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Levels ordered elsewhere (in a background job); each is used while its lists are unchanged.
    void adoptLevelOrders(const std::vector<ReadyLevelOrder> &orders);

    const QVector<FolderRow> &rows() const { return m_rows; }
    const FolderRow &rowAt(int i) const { return m_unannouncedRows == 0 ? m_rows[i] : m_rows[storedIndex(i)]; }
    int indexOf(const FolderRowKey &key) const;

private:
    FolderEntryList *m_left = nullptr;
    FolderEntryList *m_right = nullptr;
    QSet<DiffStatus> m_shown;
    DirSortColumn m_column = DirSortColumn::name;
    DirSortDirection m_direction = DirSortDirection::ascending;
    QVector<FolderRow> m_rows;
    // Empty row buffers with room, for the next rebuilds (see rebuild()).
    std::vector<QVector<FolderRow>> m_spares;
    QVector<FolderRow> takeSpare();
    void recycle(QVector<FolderRow> old, int wanted);
    bool m_rebuildPending = false;
    int m_roomJobs = 0; // buffers being emptied or given room in the background
    FolderTreeChanges m_deferred; // changes waiting for a larger buffer or their turn
public:
    static constexpr int kSliceRows = 8192;
    static constexpr int kSmallTree = 4096; // rows a buffer may grow to on this thread
private:

Q_SIGNALS:
    // A rebuild that waited for room can run now (without a listener the model runs it itself).
    void rebuildReady();

private:
    // Built on the first look-up after the rows changed: most rebuilds (during a check, several a
    // second) are never looked up in, and hashing every row's paths costs tens of milliseconds
    // on a large tree.
    mutable QHash<FolderRowKey, int> m_index;
    mutable bool m_indexBuilt = false;
    std::unique_ptr<FolderLevelCache> m_levels;

    // The row of each shown folder, by either of its entries: what a check reports is found
    // without a search. Built on the first look after the rows were built, then kept up to date.
    QHash<const FolderEntry *, int> m_folderRows;
    bool m_folderRowsBuilt = false;
    int folderRowOf(const FolderEntryPtr &left, const FolderEntryPtr &right);
    void rowsReplaced();
    // Rows inserted in several places at once are stored together, then announced to the views
    // one range after the other; until a range is announced, the views see the rows without it.
    // (stored start, count) of the ranges still to announce, in order.
    std::vector<std::pair<int, int>> m_unannounced;
    size_t m_nextAnnounced = 0;
    int m_unannouncedRows = 0;
    int storedIndex(int shown) const;
    void deferForRoom(FolderTreeChanges changes, int rows);
};

} // namespace pelidorn
