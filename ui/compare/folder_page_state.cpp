#include "ui/compare/folder_page_state.h"

#include "engine/background_job.h"
#include "ui/compare/folder_tree_model.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

namespace pelidorn {

QString enumName(DirSortColumn v) {
    static const char *const names[] = {"name", "size", "modified"};
    return QStringLiteral("DirSortColumn.") + QLatin1String(names[int(v)]);
}

QString enumName(DirSortDirection v) {
    return QStringLiteral("DirSortDirection.") +
           (v == DirSortDirection::ascending ? QStringLiteral("ascending") : QStringLiteral("descending"));
}

namespace {

struct ListedRoots {
    PairedFolderLevel level;
    std::shared_ptr<const FolderLevelOrder> order;
    QString error;
};

// A level listed in a background job. When both sides were listed there, the job has paired them
// as well (the entries are its own until it answers); a side listed earlier belongs to the page,
// and the page pairs that level itself.
struct ListedPair {
    FolderEntryList left;
    FolderEntryList right;
    std::optional<PairedFolderLevel> level;
    std::shared_ptr<const FolderLevelOrder> order;
};

} // namespace

FolderPageState::FolderPageState(QObject *parent) : QObject(parent) {
    // A timer, not a queued call: the next slice waits behind whatever else is due.
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(0);
    connect(&m_answerTimer, &QTimer::timeout, this, &FolderPageState::applyAnswers);
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(120);
    connect(&m_rebuildTimer, &QTimer::timeout, this, [this] {
        recount();
        Q_EMIT rebuilt();
    });
}

void FolderPageState::recount() { recountFolderStats(stats, left, right); }

void FolderPageState::deliver(std::function<void()> answer) {
    m_answers.push_back(std::move(answer));
    if (!m_answerTimer.isActive())
        m_answerTimer.start();
}

void FolderPageState::applyAnswers() {
    QElapsedTimer slice;
    slice.start();
    while (!m_answers.empty() && slice.elapsed() < answerSliceMs) {
        const std::function<void()> answer = std::move(m_answers.front());
        m_answers.pop_front();
        answer();
    }
    if (!m_answers.empty())
        m_answerTimer.start();
}

void FolderPageState::scheduleRebuild() {
    if (!m_rebuildTimer.isActive())
        m_rebuildTimer.start();
}

quint64 FolderPageState::startComparison() {
    const quint64 started = ++generation;
    loading = true;
    expandingAll = false;
    m_outstanding = 0;
    tickerStart = QDateTime::currentDateTime();
    const QString l = leftPath;
    const QString r = rightPath;
    m_levelOrders.clear();
    const DirSortColumn column = sortColumn;
    const DirSortDirection direction = sortDirection;
    whenJobFinished(this, QtConcurrent::run([l, r, column, direction] {
                 return runJob(QStringLiteral("folder listing"), currentJobToken(),
                     [&] {
                         ListedRoots roots;
                         QString error;
                         FolderEntryList left = listDirectoryEntries(l, &error);
                         if (!error.isEmpty()) {
                             roots.error = l + QStringLiteral(": ") + error;
                             return roots;
                         }
                         FolderEntryList right = listDirectoryEntries(r, &error);
                         if (!error.isEmpty()) {
                             roots.error = r + QStringLiteral(": ") + error;
                             return roots;
                         }
                         roots.level = pairFolderLevel(std::move(left), std::move(right));
                         roots.order = orderFolderLevel(roots.level.left, roots.level.right, column, direction);
                         return roots;
                     })
                     .valueOr(ListedRoots{{}, {}, QStringLiteral("listing failed")});
             }), [this, started](const ListedRoots &roots) {
                 if (generation != started)
                     return;
                 tickerStart.reset();
                 if (!roots.error.isEmpty()) {
                     // The lists and counts of the previous run stay.
                     loading = false;
                     errorText = roots.error;
                     Q_EMIT rebuilt();
                     return;
                 }
                 left = roots.level.left;
                 right = roots.level.right;
                 m_levelOrders.push_back({&left, &right, roots.order});
                 listed = true;
                 errorText.reset();
                 expandAll = true;
                 recount();
                 Q_EMIT rebuilt();
                 checkLevel(roots.level, {}, started);
             });
    return started;
}

void FolderPageState::checkLevel(const PairedFolderLevel &level, QList<Pair> ancestors, quint64 g) {
    ++m_outstanding;
    const QList<Pair> folders = level.folders;
    checkPairedFolderLevel(level, this, [this, folders, ancestors, g] { deliver([this, folders, ancestors, g] {
        if (generation != g)
            return;
        // The folder pairs of this level: listed and paired in the background, then checked in turn.
        for (const auto &[le, re] : folders) {
            if (!le->isDirectory || !re->isDirectory)
                continue;
            ++m_outstanding;
            const QString lp = le->path;
            const QString rp = re->path;
            const bool needLeft = le->children.isEmpty();
            const bool needRight = re->children.isEmpty();
            const DirSortColumn column = sortColumn;
            const DirSortDirection direction = sortDirection;
            whenJobFinished(this, QtConcurrent::run([lp, rp, needLeft, needRight, column, direction] {
                         return runJob(QStringLiteral("folder listing"), currentJobToken(),
                             [&] {
                                 ListedPair listed{needLeft ? listDirectoryEntries(lp) : FolderEntryList{},
                                                   needRight ? listDirectoryEntries(rp) : FolderEntryList{},
                                                   std::nullopt, nullptr};
                                 if (needLeft && needRight) {
                                     listed.level = pairFolderLevel(listed.left, listed.right);
                                     listed.order = orderFolderLevel(listed.left, listed.right, column, direction);
                                 }
                                 return listed;
                             })
                             .valueOr(ListedPair{});
                     }),
                     [this, le, re, ancestors, g](const ListedPair &listed) { deliver([this, le, re, ancestors, g, listed] {
                         if (generation != g)
                             return;
                         // Another walk (a row opened meanwhile) may have listed a side: its nodes
                         // are the ones shown, and the level is paired again here.
                         const bool fresh = listed.level && le->children.isEmpty() && re->children.isEmpty();
                         if (le->children.isEmpty())
                             le->children = listed.left;
                         if (re->children.isEmpty())
                             re->children = listed.right;
                         if (fresh)
                             m_levelOrders.push_back({&le->children, &re->children, listed.order});
                         le->expanded = true;
                         re->expanded = true;
                         le->checkPending = false;
                         re->checkPending = false;
                         QList<Pair> below = ancestors;
                         below.append({le, re});
                         checkLevel(fresh ? *listed.level : pairFolderLevel(le->children, re->children), below, g);
                         levelDone(g);
                     }); });
        }
        // What this level found reaches every folder above it, innermost first.
        for (auto it = ancestors.crbegin(); it != ancestors.crend(); ++it) {
            refreshFolderNodeStatus(it->first);
            refreshFolderNodeStatus(it->second);
        }
        levelDone(g);
    }); });
}

std::vector<ReadyLevelOrder> FolderPageState::takeLevelOrders() { return std::exchange(m_levelOrders, {}); }

void FolderPageState::levelDone(quint64 g) {
    if (generation != g)
        return;
    if (--m_outstanding > 0) {
        scheduleRebuild();
        return;
    }
    m_rebuildTimer.stop();
    loading = false;
    recount();
    Q_EMIT rebuilt();
}

void FolderPageState::toggleRow(const FolderRow &row) {
    if (!isFolderRow(row))
        return;
    FolderRow r = row;
    if ((r.left && r.left->expanded) || (r.right && r.right->expanded)) {
        collapseFolderRow(r);
        expandAll = false;
        Q_EMIT rebuilt();
        return;
    }
    for (const auto &e : {r.left, r.right})
        if (e)
            e->checkPending = true;
    Q_EMIT rebuilt();
    expandFolderRow(r, this, [this, r] {
        for (const auto &e : {r.left, r.right})
            if (e)
                e->checkPending = false;
        recount();
        Q_EMIT rebuilt();
    });
}

void FolderPageState::toggleExpandAll() {
    if (expandAll) {
        resetFolderFlags(left);
        resetFolderFlags(right);
        expandAll = false;
        Q_EMIT rebuilt();
        return;
    }
    // The whole walk runs on a copy; the entries on screen stay untouched until it is done, and a
    // newer comparison (or a change on disk made through the tree) drops it.
    const quint64 g = ++generation;
    m_outstanding = 0;
    m_rebuildTimer.stop();
    loading = true;
    expandingAll = true;
    expandAll = true;
    const FolderEntryList l = cloneFolderTree(left);
    const FolderEntryList r = cloneFolderTree(right);
    m_levelOrders.clear();
    Q_EMIT rebuilt();
    // The walk's own lists become the shown ones: their orders are made for where they will be.
    const FolderEntryList *leftKey = &left;
    const FolderEntryList *rightKey = &right;
    const DirSortColumn column = sortColumn;
    const DirSortDirection direction = sortDirection;
    using Orders = std::optional<std::vector<ReadyLevelOrder>>;
    whenJobFinished(this, QtConcurrent::run([l, r, leftKey, rightKey, column, direction] {
                 return runJob(QStringLiteral("expand all"), currentJobToken(),
                     [&]() -> Orders {
                         compareEntriesByContentSync(l, r);
                         compareFolderTrees(l, r);
                         QList<FolderEntryPtr> stack = l + r;
                         while (!stack.isEmpty()) {
                             const FolderEntryPtr e = stack.takeLast();
                             e->checkPending = false;
                             stack.append(e->children);
                         }
                         return orderExpandedLevels(l, r, leftKey, rightKey, column, direction);
                     })
                     .valueOr(Orders{});
             }), [this, l, r, g](const Orders &orders) {
                 if (generation != g)
                     return;
                 loading = false;
                 expandingAll = false;
                 if (orders) {
                     left = l;
                     right = r;
                     m_levelOrders = *orders;
                 }
                 recount();
                 Q_EMIT rebuilt();
             });
}

void FolderPageState::applyCopied(const QList<FolderCopyRecord> &records) {
    if (expandingAll) {
        // The walk works on a copy taken before this change: its answer would undo it.
        ++generation;
        expandingAll = false;
        loading = false;
        expandAll = false;
    }
    for (const auto &rec : records) {
        FolderRow row = rec.row;
        copyEntryToOtherSide(rec.leftToRight, row, rec.target);
    }
    recount();
    Q_EMIT rebuilt();
}

void FolderPageState::dispose() {
    generation = quint64(-1);
    m_rebuildTimer.stop();
    m_answerTimer.stop();
    m_answers.clear();
    m_levelOrders.clear();
    left.clear();
    right.clear();
}

} // namespace pelidorn
