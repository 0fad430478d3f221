#include "ui/compare/folder_page_state.h"

#include "engine/background_job.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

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
    FolderEntryList left;
    FolderEntryList right;
    QString error;
};

struct ListedPair {
    FolderEntryList left;
    FolderEntryList right;
};

bool isFolderRow(const FolderRow &row) {
    return row.left ? row.left->isDirectory : (row.right && row.right->isDirectory);
}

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
    applyWhenDone(QtConcurrent::run([l, r] {
                 return runJobWithFallback(
                     QStringLiteral("folder listing"),
                     [&] {
                         ListedRoots roots;
                         QString error;
                         roots.left = listDirectoryEntries(l, &error);
                         if (!error.isEmpty()) {
                             roots.error = l + QStringLiteral(": ") + error;
                             return roots;
                         }
                         roots.right = listDirectoryEntries(r, &error);
                         if (!error.isEmpty())
                             roots.error = r + QStringLiteral(": ") + error;
                         return roots;
                     },
                     ListedRoots{{}, {}, QStringLiteral("listing failed")});
             }),
             this, [this, started](const ListedRoots &roots) {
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
                 left = roots.left;
                 right = roots.right;
                 listed = true;
                 errorText.reset();
                 expandAll = true;
                 compareEntryListsByName(left, right);
                 markFolderPairsPending(left, right);
                 recount();
                 Q_EMIT rebuilt();
                 checkLevel(left, right, {}, started);
             });
    return started;
}

void FolderPageState::checkLevel(const FolderEntryList &l, const FolderEntryList &r, QList<Pair> ancestors,
                                 quint64 g) {
    ++m_outstanding;
    compareEntriesByContent(l, r, this, [this, l, r, ancestors, g] { deliver([this, l, r, ancestors, g] {
        if (generation != g)
            return;
        // The folder pairs of this level: listed in the background, then checked in turn.
        QHash<QString, FolderEntryPtr> rightByName;
        for (const auto &e : r)
            rightByName.insert(e->name, e);
        for (const auto &le : l) {
            const FolderEntryPtr re = rightByName.value(le->name);
            if (!le->isDirectory || !re || !re->isDirectory)
                continue;
            ++m_outstanding;
            const QString lp = le->path;
            const QString rp = re->path;
            const bool needLeft = le->children.isEmpty();
            const bool needRight = re->children.isEmpty();
            applyWhenDone(QtConcurrent::run([lp, rp, needLeft, needRight] {
                         return runJobWithFallback(
                             QStringLiteral("folder listing"),
                             [&] {
                                 return ListedPair{needLeft ? listDirectoryEntries(lp) : FolderEntryList{},
                                                   needRight ? listDirectoryEntries(rp) : FolderEntryList{}};
                             },
                             ListedPair{});
                     }),
                     this, [this, le, re, ancestors, g](const ListedPair &listed) { deliver([this, le, re, ancestors, g, listed] {
                         if (generation != g)
                             return;
                         if (le->children.isEmpty())
                             le->children = listed.left;
                         if (re->children.isEmpty())
                             re->children = listed.right;
                         le->expanded = true;
                         re->expanded = true;
                         le->checkPending = false;
                         re->checkPending = false;
                         markFolderPairsPending(le->children, re->children);
                         QList<Pair> below = ancestors;
                         below.append({le, re});
                         checkLevel(le->children, re->children, below, g);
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
    Q_EMIT rebuilt();
    applyWhenDone(QtConcurrent::run([l, r] {
                 return runJobWithFallback(
                     QStringLiteral("expand all"),
                     [&] {
                         compareEntriesByContentSync(l, r);
                         compareFolderTrees(l, r);
                         QList<FolderEntryPtr> stack = l + r;
                         while (!stack.isEmpty()) {
                             const FolderEntryPtr e = stack.takeLast();
                             e->checkPending = false;
                             stack.append(e->children);
                         }
                         return true;
                     },
                     false);
             }),
             this, [this, l, r, g](bool ok) {
                 if (generation != g)
                     return;
                 loading = false;
                 expandingAll = false;
                 if (ok) {
                     left = l;
                     right = r;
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
    left.clear();
    right.clear();
}

} // namespace pelidorn
