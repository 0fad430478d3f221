#include "ui/compare/folder_page_state.h"

#include "engine/background_job.h"
#include "engine/remote_path.h"
#include "l10n/app_localizations.h"
#include "ui/compare/folder_tree_model.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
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

// The failure a listing future carries, as the header and the page tell it.
RemoteFetchException listingFailure(const std::exception &e) {
    if (const auto *remote = dynamic_cast<const RemoteFetchException *>(&e))
        return *remote;
    if (const auto *store = dynamic_cast<const SecretStoreError *>(&e))
        return RemoteFetchException(RemoteFetchErrorKind::unknown, store->message());
    return RemoteFetchException(RemoteFetchErrorKind::unknown, QString::fromUtf8(e.what()));
}

RemoteFetchState failedState(const RemoteFetchException &e) {
    RemoteFetchState state;
    state.phase = RemoteFetchPhase::error;
    state.errorKind = e.kind();
    state.message = e.message();
    state.httpStatus = e.httpStatus();
    return state;
}

// Every listed folder's status from what lies below it, deepest first, so that a change found
// deep down reaches the top-level counts.
void refreshListedFolders(const FolderEntryList &level) {
    for (const auto &e : level) {
        if (!e->isDirectory || e->children.isEmpty())
            continue;
        refreshListedFolders(e->children);
        refreshFolderNodeStatus(e);
    }
}

RemoteFetchState listedState() {
    RemoteFetchState state;
    state.phase = RemoteFetchPhase::success;
    state.progress = 1.0;
    return state;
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
        announce();
    });
}

void FolderPageState::announce() {
    if (m_listChanges)
        Q_EMIT progressed();
    else
        Q_EMIT rebuilt();
}

FolderTreeChanges FolderPageState::takeTreeChanges() { return std::exchange(m_changes, {}); }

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
    if (isRemotePath(leftPath) || isRemotePath(rightPath))
        return startRemoteComparison();
    cancelRemoteListing();
    remoteRun = false;
    notListed = false;
    leftSource.reset();
    rightSource.reset();
    sideListing[0] = sideListing[1] = RemoteFetchState::idle();
    const quint64 started = ++generation;
    loading = true;
    expandingAll = false;
    m_outstanding = 0;
    m_listChanges = false;
    m_changes = {};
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
                 // From here on the check says what it changed, level by level.
                 m_listChanges = true;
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
        // Each listing is started by an answer of its own, so that a level of a thousand folders
        // does not start a thousand jobs in one go.
        for (const auto &[le, re] : folders) {
            if (!le->isDirectory || !re->isDirectory)
                continue;
            ++m_outstanding;
            deliver([this, le = le, re = re, ancestors, g] { listFolderPair(le, re, ancestors, g); });
        }
        // What this level found reaches every folder above it, innermost first.
        for (auto it = ancestors.crbegin(); it != ancestors.crend(); ++it) {
            refreshFolderNodeStatus(it->first);
            refreshFolderNodeStatus(it->second);
        }
        if (m_listChanges) {
            if (ancestors.isEmpty())
                m_changes.topChecked = true;
            else
                m_changes.checked.append(ancestors.last());
            for (int i = 0; i + 1 < ancestors.size(); ++i)
                m_changes.refreshed.append(ancestors[i]);
        }
        levelDone(g);
    }); });
}

void FolderPageState::listFolderPair(const FolderEntryPtr &le, const FolderEntryPtr &re, const QList<Pair> &ancestors,
                                     quint64 g) {
    if (generation != g)
        return;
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
                 if (m_listChanges)
                     m_changes.opened.append({le, re});
                 QList<Pair> below = ancestors;
                 below.append({le, re});
                 checkLevel(fresh ? *listed.level : pairFolderLevel(le->children, re->children), below, g);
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
    expandingAll = false;
    if (remoteRun) {
        refreshListedFolders(left);
        refreshListedFolders(right);
        for (int side : {0, 1})
            if (sideIsRemote(side == 0) && sideListing[side].phase == RemoteFetchPhase::fetching)
                sideListing[side] = listedState();
    }
    recount();
    announce();
    m_listChanges = false;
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
    if (remoteRun) {
        expandRemotePair(r.left, r.right, [this](bool) {
            refreshListedFolders(left);
            refreshListedFolders(right);
            recount();
            Q_EMIT rebuilt();
        });
        Q_EMIT rebuilt(); // the busy marks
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
        if (remoteRun && expandingAll) {
            // The walk stops where it is.
            ++generation;
            cancelRemoteListing();
            expandingAll = false;
            loading = false;
            for (int side : {0, 1})
                if (sideIsRemote(side == 0) && sideListing[side].phase == RemoteFetchPhase::fetching)
                    sideListing[side] = listedState();
        }
        resetFolderFlags(left);
        resetFolderFlags(right);
        expandAll = false;
        Q_EMIT rebuilt();
        return;
    }
    if (remoteRun) {
        // Level by level through the sources, in the background, on the entries shown; a newer
        // comparison (or Collapse all) stops the walk at its next level.
        if (!listed)
            return;
        const quint64 g = ++generation;
        m_outstanding = 1;
        m_listChanges = false;
        loading = true;
        expandingAll = true;
        expandAll = true;
        // The sides' headers show the walk running, with their cancel.
        for (int side : {0, 1})
            if (sideIsRemote(side == 0))
                sideListing[side] = RemoteFetchState::fetching(0);
        Q_EMIT rebuilt();
        expandRemoteBelow(left, right, g);
        levelDone(g);
        return;
    }
    // The whole walk runs in the background on entries of its own, listed afresh from the roots
    // there (copying the shown tree would take this thread hundreds of milliseconds on a large
    // one); the entries on screen stay untouched until it is done, and a newer comparison (or a
    // change on disk made through the tree) drops it.
    const quint64 g = ++generation;
    m_outstanding = 0;
    m_listChanges = false;
    m_rebuildTimer.stop();
    loading = true;
    expandingAll = true;
    expandAll = true;
    m_levelOrders.clear();
    Q_EMIT rebuilt();
    // The walk's own lists become the shown ones: their orders are made for where they will be.
    const FolderEntryList *leftKey = &left;
    const FolderEntryList *rightKey = &right;
    const DirSortColumn column = sortColumn;
    const DirSortDirection direction = sortDirection;
    const QString lp = leftPath;
    const QString rp = rightPath;
    struct Walked {
        FolderEntryList left;
        FolderEntryList right;
        std::vector<ReadyLevelOrder> orders;
    };
    using Result = std::optional<Walked>;
    whenJobFinished(this, QtConcurrent::run([lp, rp, leftKey, rightKey, column, direction] {
                 return runJob(QStringLiteral("expand all"), currentJobToken(),
                     [&]() -> Result {
                         QString error;
                         Walked w;
                         w.left = listDirectoryEntries(lp, &error);
                         if (error.isEmpty())
                             w.right = listDirectoryEntries(rp, &error);
                         if (!error.isEmpty())
                             return std::nullopt; // what is shown stays
                         compareEntriesByContentSync(w.left, w.right);
                         compareFolderTrees(w.left, w.right);
                         w.orders = orderExpandedLevels(w.left, w.right, leftKey, rightKey, column, direction);
                         return w;
                     })
                     .valueOr(Result{});
             }), [this, g](const Result &walked) {
                 if (generation != g)
                     return;
                 loading = false;
                 expandingAll = false;
                 if (walked) {
                     left = walked->left;
                     right = walked->right;
                     m_levelOrders = walked->orders;
                 }
                 recount();
                 Q_EMIT rebuilt();
             });
}

void FolderPageState::applyCopied(const QList<FolderCopyRecord> &records) {
    if (expandingAll) {
        // The walk works on entries listed before this change: its answer would undo it.
        ++generation;
        m_listChanges = false;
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
    m_listChanges = false;
    m_changes = {};
    cancelRemoteListing();
    m_rebuildTimer.stop();
    m_answerTimer.stop();
    m_answers.clear();
    m_levelOrders.clear();
    left.clear();
    right.clear();
}

// ---- Remote folders ----

bool FolderPageState::sideIsRemote(bool leftSide) const { return isRemotePath(leftSide ? leftPath : rightPath); }

std::shared_ptr<CancelToken> FolderPageState::remoteToken() {
    auto token = std::make_shared<CancelToken>();
    m_remoteTokens.push_back(token);
    return token;
}

void FolderPageState::cancelRemoteListing() {
    for (const auto &token : std::exchange(m_remoteTokens, {}))
        cancelFetch(*token);
}

quint64 FolderPageState::startRemoteComparison() {
    cancelRemoteListing();
    const quint64 g = ++generation;
    remoteRun = true;
    notListed = false;
    loading = true;
    expandingAll = false;
    m_outstanding = 0;
    m_listChanges = false;
    m_changes = {};
    m_rebuildTimer.stop();
    m_levelOrders.clear();
    tickerStart.reset(); // no elapsed time: a login may be asked for on the way
    errorText.reset();
    leftSource.reset();
    rightSource.reset();
    for (int side : {0, 1})
        sideListing[side] = sideIsRemote(side == 0) ? RemoteFetchState::fetching(0) : RemoteFetchState::idle();
    Q_EMIT rebuilt();
    // One side after the other, so that two logins are never asked for at once.
    openRemoteSide(true, g, [this, g] { openRemoteSide(false, g, [this, g] { listRemoteRoots(g); }); });
    return g;
}

void FolderPageState::openRemoteSide(bool leftSide, quint64 g, std::function<void()> next) {
    if (!sideIsRemote(leftSide)) {
        next();
        return;
    }
    const int side = leftSide ? 0 : 1;
    if (!remote) {
        remoteSideFailed(side, QString(), std::nullopt, g);
        return;
    }
    // A password written into the address is taken out of it and kept as this run's credential;
    // the address the source keeps and names its entries with carries none.
    const PathWithoutPassword split = splitPathPassword(leftSide ? leftPath : rightPath);
    if (split.password) {
        if (const auto location = parseRemoteLocation(split.path))
            remote->setSessionCredential(credentialKey(*location),
                                         FtpCredential{split.user.value_or(QString()), *split.password});
    }
    whenFinished(this, openRemoteFolderSource(*remote, split.path, credentialPrompt),
                 [this, leftSide, side, g, next](QFuture<std::optional<RemoteFolderSource>> f) {
                     if (generation != g)
                         return;
                     std::optional<RemoteFolderSource> source;
                     try {
                         source = f.result();
                     } catch (const std::exception &e) {
                         remoteSideFailed(side, QString(), listingFailure(e), g);
                         return;
                     }
                     if (!source) {
                         // Declined, or an address without folders: nothing to say but that.
                         remoteSideFailed(side, QString(), std::nullopt, g);
                         return;
                     }
                     (leftSide ? leftSource : rightSource) = source;
                     next();
                 });
}

QFuture<FolderEntryList> FolderPageState::listSideFolder(bool leftSide, const QString &path) {
    const std::optional<RemoteFolderSource> &source = leftSide ? leftSource : rightSource;
    if (source)
        return source->list(path, remoteToken());
    return QtConcurrent::run([path] {
        QString error;
        FolderEntryList entries = listDirectoryEntries(path, &error);
        if (!error.isEmpty())
            throw RemoteFetchException(RemoteFetchErrorKind::unknown, path + QStringLiteral(": ") + error);
        return entries;
    });
}

void FolderPageState::listRemoteRoots(quint64 g) {
    // The left side first, then the right: a refused login is asked for again, and two
    // questions never stand open at once.
    auto lists = std::make_shared<std::array<FolderEntryList, 2>>();
    auto listSide = std::make_shared<std::function<void(int)>>();
    *listSide = [this, g, lists, listSide](int side) {
        if (side == 2) {
            compareEntryListsByName((*lists)[0], (*lists)[1]);
            left = (*lists)[0];
            right = (*lists)[1];
            listed = true;
            loading = false;
            expandAll = false;
            errorText.reset();
            for (int s : {0, 1})
                if (sideIsRemote(s == 0))
                    sideListing[s] = listedState();
            recount();
            Q_EMIT rebuilt();
            return;
        }
        const bool leftSide = side == 0;
        auto failed = [this, g, side, listSide](const std::exception &e) {
            *listSide = nullptr;
            remoteSideFailed(side, listingFailure(e).message(), listingFailure(e), g);
        };
        std::optional<RemoteFolderSource> &source = leftSide ? leftSource : rightSource;
        if (!source || !remote) {
            whenFinished(this, listSideFolder(leftSide, leftSide ? leftPath : rightPath),
                         [this, g, side, lists, listSide, failed](QFuture<FolderEntryList> f) {
                             if (generation != g) {
                                 *listSide = nullptr; // (it holds itself)
                                 return;
                             }
                             try {
                                 (*lists)[side] = f.result();
                             } catch (const std::exception &e) {
                                 failed(e);
                                 return;
                             }
                             (*listSide)(side + 1);
                             if (side == 1)
                                 *listSide = nullptr;
                         });
            return;
        }
        // The right side reached with the login the left side was just given takes that answer.
        if (!leftSide && leftSource && credentialKey(leftSource->location) == credentialKey(source->location)) {
            source->credential = leftSource->credential;
            source->prompted = leftSource->prompted;
        }
        whenFinished(this, listRemoteRoot(*remote, *source, credentialPrompt, remoteToken()),
                     [this, g, side, lists, listSide, failed](QFuture<RemoteFolderListing> f) {
                         if (generation != g) {
                             *listSide = nullptr;
                             return;
                         }
                         try {
                             const RemoteFolderListing listing = f.result();
                             // A newer answer to the login is the one later levels use.
                             (side == 0 ? leftSource : rightSource) = listing.source;
                             (*lists)[side] = listing.entries;
                         } catch (const std::exception &e) {
                             failed(e);
                             return;
                         }
                         (*listSide)(side + 1);
                         if (side == 1)
                             *listSide = nullptr;
                     });
    };
    (*listSide)(0);
}

void FolderPageState::remoteSideFailed(int side, const QString &text, std::optional<RemoteFetchException> error,
                                       quint64 g) {
    if (generation != g)
        return;
    loading = false;
    expandingAll = false;
    const bool cancelled = !error || error->kind() == RemoteFetchErrorKind::cancelled;
    for (int s : {0, 1})
        if (sideIsRemote(s == 0) && sideListing[s].phase == RemoteFetchPhase::fetching)
            sideListing[s] = RemoteFetchState::idle();
    if (cancelled) {
        // Nothing went wrong: the user stopped it. What was listed before stays.
        notListed = !listed;
    } else {
        if (sideIsRemote(side == 0))
            sideListing[side] = failedState(*error);
        errorText = text;
    }
    Q_EMIT rebuilt();
}

void FolderPageState::expandRemotePair(const FolderEntryPtr &l, const FolderEntryPtr &r,
                                       std::function<void(bool ok)> done, std::optional<quint64> walk) {
    // A side that is a file (opposite a folder) has nothing below it.
    const FolderEntryPtr lf = l && l->isDirectory ? l : nullptr;
    const FolderEntryPtr rf = r && r->isDirectory ? r : nullptr;
    struct Pending {
        FolderEntryList lists[2];
        int waiting = 1;
        std::optional<RemoteFetchException> error;
    };
    auto pending = std::make_shared<Pending>();
    auto finish = [this, l, r, lf, rf, pending, done, walk] {
        if (--pending->waiting > 0)
            return;
        for (const auto &e : {l, r})
            if (e)
                e->checkPending = false;
        // A walk that was stopped (Collapse all, a new comparison) opens nothing more.
        if (walk && generation != *walk)
            return;
        if (pending->error) {
            // A listing the user stopped is no failure to tell about.
            if (pending->error->kind() != RemoteFetchErrorKind::cancelled)
                Q_EMIT failed(appLocalizationsOf().errorLoadingDirectories(pending->error->message()));
            done(false);
            return;
        }
        if (lf && lf->children.isEmpty())
            lf->children = pending->lists[0];
        if (rf && rf->children.isEmpty())
            rf->children = pending->lists[1];
        for (const auto &e : {lf, rf})
            if (e)
                e->expanded = true;
        if (lf && rf) {
            compareEntryListsByName(lf->children, rf->children);
        } else {
            for (const auto &c : lf ? lf->children : FolderEntryList{})
                c->status = DiffStatus::removed;
            for (const auto &c : rf ? rf->children : FolderEntryList{})
                c->status = DiffStatus::added;
        }
        refreshFolderNodeStatus(lf);
        refreshFolderNodeStatus(rf);
        done(true);
    };
    for (int side : {0, 1}) {
        const FolderEntryPtr e = side == 0 ? lf : rf;
        if (!e || !e->children.isEmpty())
            continue;
        e->checkPending = true;
        ++pending->waiting;
        whenFinished(this, listSideFolder(side == 0, e->path), [side, pending, finish](QFuture<FolderEntryList> f) {
            try {
                pending->lists[side] = f.result();
            } catch (const std::exception &ex) {
                if (!pending->error)
                    pending->error = listingFailure(ex);
            }
            finish();
        });
    }
    finish();
}

void FolderPageState::expandRemoteBelow(const FolderEntryList &leftLevel, const FolderEntryList &rightLevel, quint64 g) {
    QHash<QString, FolderEntryPtr> rightByName;
    for (const auto &e : rightLevel)
        rightByName.insert(e->name, e);
    QList<Pair> pairs;
    QSet<QString> seen;
    for (const auto &l : leftLevel) {
        seen.insert(l->name);
        const FolderEntryPtr r = rightByName.value(l->name);
        if (l->isDirectory || (r && r->isDirectory))
            pairs.append({l, r});
    }
    for (const auto &r : rightLevel)
        if (!seen.contains(r->name) && r->isDirectory)
            pairs.append({nullptr, r});
    for (const auto &[l, r] : pairs) {
        ++m_outstanding;
        expandRemotePair(
            l, r,
            [this, l, r, g](bool ok) {
                if (ok) {
                    const FolderEntryList none;
                    expandRemoteBelow(l && l->isDirectory ? l->children : none,
                                      r && r->isDirectory ? r->children : none, g);
                }
                levelDone(g);
            },
            g);
    }
}

} // namespace pelidorn
