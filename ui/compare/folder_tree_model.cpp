#include "ui/compare/folder_tree_model.h"

#include "engine/background_job.h"
#include "l10n/app_localizations.h"

#include <QMetaMethod>
#include <QTimer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <vector>

namespace pelidorn {

FolderRowKey rowKey(const FolderRow &row) {
    return {row.left ? row.left->path : QString(), row.right ? row.right->path : QString(), row.depth};
}

DiffStatus rowStatus(const FolderRow &row) {
    if (!row.left)
        return DiffStatus::added;
    if (!row.right)
        return DiffStatus::removed;
    return row.left->status;
}

bool isFolderRow(const FolderRow &row) {
    return row.left ? row.left->isDirectory : (row.right && row.right->isDirectory);
}

bool isRowExpanded(const FolderRow &row) {
    return (row.left && row.left->expanded) || (row.right && row.right->expanded);
}

QString rowName(const FolderRow &row) { return row.left ? row.left->name : (row.right ? row.right->name : QString()); }

namespace {

const FolderEntryPtr &pick(const FolderEntryPtr &l, const FolderEntryPtr &r) { return l ? l : r; }

qint64 sizeOf(const FolderEntryPtr &l, const FolderEntryPtr &r) {
    if (l && l->size)
        return *l->size;
    if (r && r->size)
        return *r->size;
    return 0;
}

qint64 timeOf(const FolderEntryPtr &l, const FolderEntryPtr &r) {
    if (l && l->modified.isValid())
        return l->modified.toMSecsSinceEpoch();
    if (r && r->modified.isValid())
        return r->modified.toMSecsSinceEpoch();
    return 0;
}

struct Candidate {
    FolderEntryPtr left;
    FolderEntryPtr right;
    QString lower;
    bool folder = false;
    qint64 size = 0;
    qint64 time = 0;
};

int compareCandidates(const Candidate &a, const Candidate &b, DirSortColumn column, DirSortDirection direction) {
    if (a.folder != b.folder)
        return a.folder ? -1 : 1;
    int c = 0;
    if (column == DirSortColumn::size && a.size != b.size)
        c = a.size < b.size ? -1 : 1;
    else if (column == DirSortColumn::modified && a.time != b.time)
        c = a.time < b.time ? -1 : 1;
    else
        c = QString::compare(a.lower, b.lower, Qt::CaseSensitive);
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return direction == DirSortDirection::descending ? -c : c;
}

Candidate candidate(const FolderEntryPtr &l, const FolderEntryPtr &r) {
    Candidate c{l, r, pick(l, r)->name.toLower(), l ? l->isDirectory : r->isDirectory, sizeOf(l, r), timeOf(l, r)};
    return c;
}

using LevelNames = std::vector<Candidate>;

} // namespace

struct FolderLevelOrder {
    FolderEntryList left; // the lists as they were ordered (sharing the page's data, not copied)
    FolderEntryList right;
    DirSortColumn column = DirSortColumn::name;
    DirSortDirection direction = DirSortDirection::ascending;
    LevelNames names;

    bool fits(const FolderEntryList &l, const FolderEntryList &r, DirSortColumn c, DirSortDirection d) const {
        // Lists that still share their data are equal at once; others are compared entry by entry.
        return column == c && direction == d && left == l && right == r;
    }
};

std::shared_ptr<const FolderLevelOrder> orderFolderLevel(const FolderEntryList &l, const FolderEntryList &r,
                                                         DirSortColumn column, DirSortDirection direction) {
    auto order = std::make_shared<FolderLevelOrder>();
    order->left = l;
    order->right = r;
    order->column = column;
    order->direction = direction;
    // A later duplicate name replaces an earlier one; names are compared exactly.
    QHash<QString, FolderEntryPtr> leftByName;
    QHash<QString, FolderEntryPtr> rightByName;
    leftByName.reserve(l.size());
    rightByName.reserve(r.size());
    for (const auto &e : l)
        leftByName.insert(e->name, e);
    for (const auto &e : r)
        rightByName.insert(e->name, e);
    LevelNames *names = &order->names;
    names->reserve(size_t(leftByName.size() + rightByName.size()));
    QSet<QString> seen;
    seen.reserve(leftByName.size() + rightByName.size());
    for (const auto &e : l)
        if (!seen.contains(e->name)) {
            seen.insert(e->name);
            names->push_back(candidate(leftByName.value(e->name), rightByName.value(e->name)));
        }
    for (const auto &e : r)
        if (!seen.contains(e->name)) {
            seen.insert(e->name);
            names->push_back(candidate(nullptr, rightByName.value(e->name)));
        }
    std::stable_sort(names->begin(), names->end(), [column, direction](const Candidate &a, const Candidate &b) {
        return compareCandidates(a, b, column, direction) < 0;
    });
    return order;
}

namespace {

void orderExpandedInto(std::vector<ReadyLevelOrder> &out, const FolderEntryList &l, const FolderEntryList &r,
                       const FolderEntryList *leftKey, const FolderEntryList *rightKey, DirSortColumn column,
                       DirSortDirection direction) {
    auto order = orderFolderLevel(l, r, column, direction);
    out.push_back({leftKey, rightKey, order});
    for (const Candidate &c : order->names) {
        if (!c.folder || !isRowExpanded(FolderRow{c.left, c.right}))
            continue;
        const FolderEntryList *lc = c.left && c.left->isDirectory ? &c.left->children : nullptr;
        const FolderEntryList *rc = c.right && c.right->isDirectory ? &c.right->children : nullptr;
        static const FolderEntryList none;
        orderExpandedInto(out, lc ? *lc : none, rc ? *rc : none, lc, rc, column, direction);
    }
}

} // namespace

std::vector<ReadyLevelOrder> orderExpandedLevels(const FolderEntryList &left, const FolderEntryList &right,
                                                 const FolderEntryList *leftTop, const FolderEntryList *rightTop,
                                                 DirSortColumn column, DirSortDirection direction) {
    std::vector<ReadyLevelOrder> out;
    orderExpandedInto(out, left, right, leftTop, rightTop, column, direction);
    return out;
}

struct FolderLevelCache {
    struct Level {
        std::shared_ptr<const FolderLevelOrder> order;
        quint64 pass = 0;
    };
    QHash<QPair<const void *, const void *>, Level> levels;
    quint64 pass = 0;
    int rows = 0; // of the last pass, to size the next one

    static QPair<const void *, const void *> key(const FolderEntryList *left, const FolderEntryList *right) {
        return qMakePair(static_cast<const void *>(left), static_cast<const void *>(right));
    }
    std::shared_ptr<const FolderLevelOrder> orderOf(const FolderEntryList *left, const FolderEntryList *right,
                                                    const FolderEntryList &l, const FolderEntryList &r,
                                                    DirSortColumn column, DirSortDirection direction) {
        Level &level = levels[key(left, right)];
        level.pass = pass;
        if (!level.order || !level.order->fits(l, r, column, direction))
            level.order = orderFolderLevel(l, r, column, direction);
        return level.order;
    }
    // Forgets the levels the last pass did not reach (collapsed or gone); returns them, for
    // whoever lets go of them.
    std::vector<std::shared_ptr<const FolderLevelOrder>> sweep() {
        std::vector<std::shared_ptr<const FolderLevelOrder>> gone;
        for (auto it = levels.begin(); it != levels.end();) {
            if (it->pass == pass) {
                ++it;
            } else {
                gone.push_back(std::move(it->order));
                it = levels.erase(it);
            }
        }
        return gone;
    }
};

namespace {

// The rows up to the limit, and the count of them all.
struct FlattenSink {
    QVector<FolderRow> &rows;
    int limit = std::numeric_limits<int>::max();
    int total = 0;
};

void flattenInto(FlattenSink &out, FolderEntryList *left, FolderEntryList *right, int depth,
                 const FolderEntryPtr &leftParent, const FolderEntryPtr &rightParent, DirSortColumn column,
                 DirSortDirection direction, FolderLevelCache *cache) {
    static const FolderEntryList none;
    const FolderEntryList &l = left ? *left : none;
    const FolderEntryList &r = right ? *right : none;
    const std::shared_ptr<const FolderLevelOrder> order =
        cache ? cache->orderOf(left, right, l, r, column, direction) : orderFolderLevel(l, r, column, direction);
    for (const Candidate &c : order->names) {
        ++out.total;
        if (out.rows.size() < out.limit)
            out.rows.append(FolderRow{c.left, c.right, depth, left, right, leftParent, rightParent});
        if (c.folder && ((c.left && c.left->expanded) || (c.right && c.right->expanded))) {
            FolderEntryList *lc = c.left && c.left->isDirectory ? &c.left->children : nullptr;
            FolderEntryList *rc = c.right && c.right->isDirectory ? &c.right->children : nullptr;
            flattenInto(out, lc, rc, depth + 1, c.left, c.right, column, direction, cache);
        }
    }
}

} // namespace

int compareFolderNames(const FolderEntryPtr &aLeft, const FolderEntryPtr &aRight, const FolderEntryPtr &bLeft,
                       const FolderEntryPtr &bRight, DirSortColumn column, DirSortDirection direction) {
    return compareCandidates(candidate(aLeft, aRight), candidate(bLeft, bRight), column, direction);
}

int flattenFolderPairInto(QVector<FolderRow> &rows, FolderEntryList *left, FolderEntryList *right,
                          DirSortColumn column, DirSortDirection direction, FolderLevelCache *cache, int limit) {
    rows.clear(); // keeps the buffer
    if (cache) {
        ++cache->pass;
        rows.reserve(std::min(cache->rows + 64, limit));
    }
    FlattenSink sink{rows, limit};
    flattenInto(sink, left, right, 0, nullptr, nullptr, column, direction, cache);
    if (cache) {
        auto gone = std::make_shared<std::vector<std::shared_ptr<const FolderLevelOrder>>>(cache->sweep());
        cache->rows = sink.total;
        // Letting go of every level of a collapsed tree (the names of hundreds of thousands of
        // entries, and the last hold on entries no longer shown) is left to a background worker.
        if (gone->size() > 16)
            QThreadPool::globalInstance()->start([gone] { gone->clear(); });
    }
    return sink.total;
}

QVector<FolderRow> flattenFolderPair(FolderEntryList *left, FolderEntryList *right, DirSortColumn column,
                                     DirSortDirection direction, FolderLevelCache *cache) {
    QVector<FolderRow> rows;
    flattenFolderPairInto(rows, left, right, column, direction, cache);
    return rows;
}

QVector<FolderRow> filterFolderRows(const QVector<FolderRow> &rows, const QSet<DiffStatus> &shown) {
    QVector<FolderRow> out = rows;
    filterFolderRowsInPlace(out, shown);
    return out;
}

void filterFolderRowsInPlace(QVector<FolderRow> &rows, const QSet<DiffStatus> &shown) {
    const int n = int(rows.size());
    std::vector<char> keep(size_t(n), 0);
    // The folders open on the way down. A shown row marks every open folder above it up to the
    // first one already marked, whose own ancestors were marked with it: one pass over the rows.
    std::vector<int> open;
    for (int i = 0; i < n; ++i) {
        const FolderRow &row = rows[i];
        while (!open.empty() && rows[open.back()].depth >= row.depth)
            open.pop_back();
        if (shown.contains(rowStatus(row))) {
            keep[size_t(i)] = 1;
            for (auto it = open.rbegin(); it != open.rend() && keep[size_t(*it)] == 0; ++it)
                keep[size_t(*it)] = 2;
        }
        if (isFolderRow(row))
            open.push_back(i);
    }
    if (std::all_of(keep.begin(), keep.end(), [](char k) { return k != 0; }))
        return;
    FolderRow *data = rows.data();
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (keep[size_t(i)]) {
            if (kept != i)
                data[kept] = std::move(data[i]);
            ++kept;
        }
    rows.resize(kept);
}

QString formatEntrySize(qint64 n) {
    if (n < 1024)
        return QString::number(n) + QStringLiteral("B");
    if (n < 1048576)
        return QString::number(double(n) / 1024.0, 'f', 1) + QStringLiteral("KB");
    if (n >= 1073741824)
        return QString::number(double(n) / 1073741824.0, 'f', 1) + QStringLiteral("GB");
    return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral("MB");
}

QString formatEntryDate(const QDateTime &time) {
    if (!time.isValid())
        return QString();
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool subtreeHasStatus(const FolderEntryPtr &entry, DiffStatus status) {
    if (!entry)
        return false;
    // Painted for a closed folder, whose subtree may hold hundreds of thousands of entries: plain
    // pointers (the entries are held by their lists), and only folders go on the stack.
    std::vector<const FolderEntry *> stack{entry.get()};
    while (!stack.empty()) {
        const FolderEntry *e = stack.back();
        stack.pop_back();
        if (e->status == status)
            return true;
        for (const auto &c : e->children) {
            if (c->status == status)
                return true;
            if (c->isDirectory && !c->children.isEmpty())
                stack.push_back(c.get());
        }
    }
    return false;
}

FolderTreeModel::FolderTreeModel(QObject *parent)
    : QAbstractListModel(parent), m_levels(std::make_unique<FolderLevelCache>()) {}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::setInputs(FolderEntryList *left, FolderEntryList *right, const QSet<DiffStatus> &shown,
                                DirSortColumn column, DirSortDirection direction, bool rebuildNow) {
    m_left = left;
    m_right = right;
    m_shown = shown;
    m_column = column;
    m_direction = direction;
    if (rebuildNow)
        rebuild();
}

namespace {

// One worker of its own for the row buffers, so that they are handled while the pool is busy with
// a check.
QThreadPool &roomPool() {
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

} // namespace

void FolderTreeModel::rebuild() {
    m_deferred = {}; // the rows are built from all of it
    // The new rows go into a buffer kept from an earlier rebuild, and the one they replace is
    // emptied in the background for a later one: no row buffer is allocated anew on this thread
    // while the tree keeps its size. Fresh memory of that size (megabytes for 50,000 rows) is
    // mapped page by page on first touch, and with the check's jobs allocating beside it, that
    // costs the screen more than building the rows.
    QVector<FolderRow> rows = takeSpare();
    // Rows that outgrow the buffer by more than a couple of thousand are not given room here: a buffer
    // with room is made in the background and the rows are built when it is ready (the shown
    // rows stay until then: they hold their entries).
    constexpr int kGrowHere = 2048;
    const int limit = int(std::min<qint64>(qint64(rows.capacity()) + kGrowHere, std::numeric_limits<int>::max()));
    const int total = flattenFolderPairInto(rows, m_left, m_right, m_column, m_direction, m_levels.get(), limit);
    if (total > rows.size()) {
        m_rebuildPending = true;
        recycle(std::move(rows), total);
        return;
    }
    m_rebuildPending = false;
    filterFolderRowsInPlace(rows, m_shown);
    bool sameShape = rows.size() == m_rows.size();
    for (int i = 0; sameShape && i < rows.size(); ++i)
        sameShape = rows[i].left == m_rows[i].left && rows[i].right == m_rows[i].right && rows[i].depth == m_rows[i].depth;
    if (sameShape) {
        m_rows.swap(rows);
        recycle(std::move(rows), 0);
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows.swap(rows);
    rowsReplaced();
    endResetModel();
    recycle(std::move(rows), 0);
}

void FolderTreeModel::rowsReplaced() {
    m_index.clear();
    m_indexBuilt = false;
    m_folderRows.clear();
    m_folderRowsBuilt = false;
}

int FolderTreeModel::folderRowOf(const FolderEntryPtr &left, const FolderEntryPtr &right) {
    if (!m_folderRowsBuilt) {
        for (int i = 0; i < m_rows.size(); ++i) {
            const FolderRow &row = m_rows[i];
            if (!isFolderRow(row))
                continue;
            for (const FolderEntryPtr &e : {row.left, row.right})
                if (e)
                    m_folderRows.insert(e.get(), i);
        }
        m_folderRowsBuilt = true;
    }
    const FolderEntry *key = left ? left.get() : right.get();
    if (!key)
        return -1;
    const int i = m_folderRows.value(key, -1);
    // Only the very pair: an entry met again on another row (its pair changed) is not that row.
    if (i < 0 || i >= m_rows.size() || m_rows[i].left != left || m_rows[i].right != right)
        return -1;
    return i;
}

int FolderTreeModel::storedIndex(int shown) const {
    int stored = shown;
    for (size_t k = m_nextAnnounced; k < m_unannounced.size() && stored >= m_unannounced[k].first; ++k)
        stored += m_unannounced[k].second;
    return stored;
}

bool FolderTreeModel::applyChanges(const FolderTreeChanges &reported) {
    // With every status shown, a status change never shows or hides a row, and an opened
    // folder's rows are all its subtree's rows: both are followed here. Otherwise (or while the
    // rows wait for a larger buffer) everything is built again.
    const bool everyStatusShown = m_shown.contains(DiffStatus::same) && m_shown.contains(DiffStatus::added) &&
                                  m_shown.contains(DiffStatus::removed) && m_shown.contains(DiffStatus::modified);
    if (m_rebuildPending || !everyStatusShown) {
        rebuild();
        return false;
    }
    // With what waited for room before.
    FolderTreeChanges changes = std::exchange(m_deferred, {});
    changes.opened += reported.opened;
    changes.checked += reported.checked;
    changes.refreshed += reported.refreshed;
    changes.topChecked = changes.topChecked || reported.topChecked;
    if (changes.isEmpty())
        return true;

    // The rows of each opened folder, flattened as a full build would place them below it.
    struct Insert {
        int at = 0; // before this row of the stored rows
        QVector<FolderRow> rows;
    };
    std::vector<Insert> inserts;
    // Room first: when the rows of the opened folders (their children; deeper levels are opened
    // later, one by one) would outgrow the buffer and no larger one is at hand, nothing is
    // flattened yet.
    {
        int children = 0;
        for (const auto &[l, r] : changes.opened)
            children += int((l ? l->children.size() : 0) + (r ? r->children.size() : 0));
        const int wanted = int(m_rows.size()) + std::min(children, kSliceRows + 4096);
        if (m_rows.capacity() < wanted && wanted > kSmallTree &&
            !std::any_of(m_spares.begin(), m_spares.end(), [wanted](const auto &b) { return b.capacity() >= wanted; })) {
            deferForRoom(std::move(changes), wanted);
            return true;
        }
    }
    // A check opens folders by the hundred between two looks: their rows go in by slices of
    // about kSliceRows, each slice in a turn of the event loop of its own.
    int sliced = 0;
    for (int o = 0; o < changes.opened.size(); ++o) {
        if (sliced >= kSliceRows) {
            m_deferred.opened = changes.opened.mid(o);
            QTimer::singleShot(0, this, [this] {
                if (!m_deferred.isEmpty() && !m_rebuildPending)
                    applyChanges({});
            });
            break;
        }
        const auto &[l, r] = changes.opened[o];
        const int p = folderRowOf(l, r);
        if (p < 0)
            continue; // not shown: below a collapsed folder, or gone
        const FolderRow &row = m_rows[p];
        // Not open, or its rows are there already (a full build came first).
        if (!isRowExpanded(row) || (p + 1 < m_rows.size() && m_rows[p + 1].depth > row.depth))
            continue;
        Insert insert{p + 1, {}};
        FlattenSink sink{insert.rows};
        FolderEntryList *lc = row.left && row.left->isDirectory ? &row.left->children : nullptr;
        FolderEntryList *rc = row.right && row.right->isDirectory ? &row.right->children : nullptr;
        flattenInto(sink, lc, rc, row.depth + 1, row.left, row.right, m_column, m_direction, m_levels.get());
        const int flattened = int(insert.rows.size());
        filterFolderRowsInPlace(insert.rows, m_shown);
        if (insert.rows.size() != flattened) {
            // A status the filter does not know: the full build decides.
            rebuild();
            return false;
        }
        sliced += flattened;
        if (!insert.rows.isEmpty())
            inserts.push_back(std::move(insert));
    }

    if (!inserts.empty()) {
        std::sort(inserts.begin(), inserts.end(), [](const Insert &a, const Insert &b) { return a.at < b.at; });
        const int before = int(m_rows.size());
        int added = 0;
        for (const auto &ins : inserts)
            added += int(ins.rows.size());
        // All inserted at once: the rows behind each place move once, from the back.
        if (m_rows.capacity() < before + added) {
            // A buffer with room made in the background (see recycle()) takes the rows; only
            // without one does the buffer grow here.
            QVector<FolderRow> larger = takeSpare();
            if (larger.capacity() >= before + added) {
                for (FolderRow &row : m_rows)
                    larger.append(std::move(row));
                m_rows.swap(larger);
                recycle(std::move(larger), before + added);
            } else if (before + added <= kSmallTree) {
                // A small tree grows here at once.
                if (larger.capacity() > 0)
                    m_spares.push_back(std::move(larger));
                m_rows.reserve(before + added + (before + added) / 2);
            } else {
                // (More than the first look counted: folders opened inside opened ones.)
                if (larger.capacity() > 0)
                    m_spares.push_back(std::move(larger));
                deferForRoom(std::move(changes), before + added); // (a later slice's folders too)
                return true;
            }
        }
        m_rows.resize(before + added);
        FolderRow *rows = m_rows.data();
        int to = before + added;
        int from = before;
        for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) {
            while (from > it->at)
                rows[--to] = std::move(rows[--from]);
            for (int k = int(it->rows.size()); k-- > 0;)
                rows[--to] = std::move(it->rows[k]);
        }
        // Where each range now starts, and the folder rows moved along.
        std::vector<int> shiftAt;   // stored start before the inserts
        std::vector<int> shiftBy;   // rows inserted up to and including that place
        m_unannounced.clear();
        int sum = 0;
        for (const auto &ins : inserts) {
            m_unannounced.push_back({ins.at + sum, int(ins.rows.size())});
            sum += int(ins.rows.size());
            shiftAt.push_back(ins.at);
            shiftBy.push_back(sum);
        }
        for (auto it = m_folderRows.begin(); it != m_folderRows.end(); ++it) {
            const auto k = std::upper_bound(shiftAt.begin(), shiftAt.end(), it.value()) - shiftAt.begin();
            if (k > 0)
                it.value() += shiftBy[size_t(k - 1)];
        }
        for (const auto &[start, count] : m_unannounced)
            for (int i = start; i < start + count; ++i)
                if (isFolderRow(rows[i]))
                    for (const FolderEntryPtr &e : {rows[i].left, rows[i].right})
                        if (e)
                            m_folderRows.insert(e.get(), i);
        m_index.clear();
        m_indexBuilt = false;
        m_nextAnnounced = 0;
        m_unannouncedRows = added;
        for (const auto &[start, count] : m_unannounced) {
            beginInsertRows(QModelIndex(), start, start + count - 1);
            ++m_nextAnnounced;
            m_unannouncedRows -= count;
            endInsertRows();
        }
        m_unannounced.clear();
        m_nextAnnounced = 0;
        // The tree goes on growing while the check opens folders: the next larger buffer is made
        // in the background before it is needed.
        const int rowsNow = int(m_rows.size());
        const int ahead = rowsNow + rowsNow / 2;
        const bool roomAhead = m_rows.capacity() >= ahead ||
                               std::any_of(m_spares.begin(), m_spares.end(), [ahead](const QVector<FolderRow> &b) {
                                   return b.capacity() >= ahead;
                               });
        if (!roomAhead && m_roomJobs == 0)
            recycle({}, ahead);
    }

    // Repaint what changed: each checked level's folder with the rows below it, each refreshed
    // folder, each opened folder (its mark and busy sign).
    const int count = int(m_rows.size());
    if (changes.topChecked && count > 0) {
        Q_EMIT dataChanged(index(0), index(count - 1));
        return true;
    }
    for (const auto &[l, r] : changes.checked) {
        const int p = folderRowOf(l, r);
        if (p < 0)
            continue;
        int end = p;
        while (end + 1 < count && m_rows[end + 1].depth > m_rows[p].depth)
            ++end;
        Q_EMIT dataChanged(index(p), index(end));
    }
    // (A folder high up is refreshed by every level below it: once is enough.)
    QSet<const FolderEntry *> repainted;
    for (const QList<FolderTreeChanges::Pair> *pairs : {&changes.refreshed, &changes.opened})
        for (const auto &[l, r] : *pairs) {
            const FolderEntry *key = l ? l.get() : r.get();
            if (repainted.contains(key))
                continue;
            repainted.insert(key);
            if (const int p = folderRowOf(l, r); p >= 0)
                Q_EMIT dataChanged(index(p), index(p));
        }
    return true;
}

void FolderTreeModel::deferForRoom(FolderTreeChanges changes, int rows) {
    // Growing a buffer of this size here would stall the screen (every page of fresh memory is
    // mapped on first touch): the changes wait until a larger buffer is ready, made in the
    // background, and the rows go in then.
    m_deferred = std::move(changes);
    if (m_roomJobs == 0)
        recycle({}, rows + rows / 2);
}

QVector<FolderRow> FolderTreeModel::takeSpare() {
    if (m_spares.empty())
        return {};
    auto largest = std::max_element(m_spares.begin(), m_spares.end(),
                                    [](const auto &a, const auto &b) { return a.capacity() < b.capacity(); });
    QVector<FolderRow> rows = std::move(*largest);
    m_spares.erase(largest);
    return rows;
}

void FolderTreeModel::recycle(QVector<FolderRow> old, int wanted) {
    // Dropping 50,000 rows (and, once the tree was replaced, every entry they were the last to
    // hold) costs this thread tens of milliseconds, so the background job does it. The same job
    // gives the buffer room to grow: while a check opens level after level the rows grow, and a
    // buffer that grew here would be touched page by page for the first time on this thread.
    // Two spare buffers: one may still be on its way back when the next rebuild comes.
    const int rows = std::max(int(m_rows.size()), wanted);
    const int room = rows + rows / 2 + 1024;
    auto buffer = std::make_shared<QVector<FolderRow>>(std::move(old));
    using Buffer = std::shared_ptr<QVector<FolderRow>>;
    ++m_roomJobs;
    whenJobFinished(this, QtConcurrent::run(&roomPool(), [buffer, room] {
                        buffer->clear();
                        if (buffer->capacity() < room) {
                            buffer->resize(room); // writes every page of it
                            buffer->clear();
                        }
                        return buffer;
                    }),
                    [this](const Buffer &buffer) {
                        --m_roomJobs;
                        m_spares.push_back(std::move(*buffer));
                        if (m_spares.size() > 2) {
                            // The smallest goes (freeing it costs little).
                            m_spares.erase(std::min_element(m_spares.begin(), m_spares.end(), [](const auto &a, const auto &b) {
                                return a.capacity() < b.capacity();
                            }));
                        }
                        if (!m_deferred.isEmpty() && !m_rebuildPending)
                            applyChanges({});
                        if (m_rebuildPending) {
                            // Whoever shows the rows builds them (keeping its place and selection).
                            if (isSignalConnected(QMetaMethod::fromSignal(&FolderTreeModel::rebuildReady)))
                                Q_EMIT rebuildReady();
                            else
                                rebuild();
                        }
                    });
}

void FolderTreeModel::adoptLevelOrders(const std::vector<ReadyLevelOrder> &orders) {
    for (const auto &o : orders)
        if (o.order)
            m_levels->levels.insert(FolderLevelCache::key(o.left, o.right), {o.order, m_levels->pass});
}

int FolderTreeModel::indexOf(const FolderRowKey &key) const {
    if (!m_indexBuilt) {
        m_index.reserve(m_rows.size());
        for (int i = 0; i < m_rows.size(); ++i)
            m_index.insert(rowKey(m_rows[i]), i);
        m_indexBuilt = true;
    }
    return m_index.value(key, -1);
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size()) - m_unannouncedRows;
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FolderRow &row = rowAt(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        // What a screen reader says for the row: its name and what differs.
        static const char *const statuses[] = {"same", "only right", "only left", "changed", "moved"};
        return rowName(row) + QStringLiteral(" — ") + QLatin1String(statuses[int(rowStatus(row))]);
    }
    if (role == Qt::AccessibleDescriptionRole) {
        // The copy arrows between the sides, painted in the row: what they offer.
        if (rowStatus(row) == DiffStatus::same)
            return QString();
        const AppLocalizations &t = appLocalizationsOf();
        QStringList offers;
        if (row.right)
            offers << t.copyToLeft();
        if (row.left)
            offers << t.copyToRight();
        return offers.join(QStringLiteral(", "));
    }
    return {};
}

} // namespace pelidorn
