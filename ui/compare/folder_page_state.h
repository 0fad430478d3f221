#pragma once
// The state of one folder page: the two compared roots, their top-level entries and the counts
// shown above the tree. The background work of a comparison reports to this object (its watchers
// are its children), so a result that arrives after the page and its state are gone is dropped
// by Qt instead of being written anywhere.
//
// Every listing and every read runs in a background job; this object only applies the answers,
// on the UI thread, while their generation is still the current one.

#include "engine/folder_compare.h"
#include "remote/remote_folder_source.h"

#include <QDateTime>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelidorn {

inline uint qHash(DiffStatus s, uint seed = 0) { return ::qHash(int(s), seed); }

enum class DirSortColumn { name, size, modified };
enum class DirSortDirection { ascending, descending };
QString enumName(DirSortColumn v);
QString enumName(DirSortDirection v);

// One level paired and sorted for the screen by a background job (folder_tree_model.h), keyed by
// the two lists it shows (either may be null: a folder on one side only).
struct FolderLevelOrder;
struct ReadyLevelOrder {
    const FolderEntryList *left = nullptr;
    const FolderEntryList *right = nullptr;
    std::shared_ptr<const FolderLevelOrder> order;
};

// What a running check changed in the entries since the rows were last brought up to date, so
// that the rows can follow without being built again (FolderTreeModel::applyChanges).
struct FolderTreeChanges {
    using Pair = QPair<FolderEntryPtr, FolderEntryPtr>;
    // Folder pairs whose children were listed and opened: their rows go in below them.
    QList<Pair> opened;
    // Folder pairs whose children were checked: those rows' statuses changed.
    QList<Pair> checked;
    // Folder pairs whose own statuses were refreshed from below.
    QList<Pair> refreshed;
    bool topChecked = false; // the top level was checked
    bool isEmpty() const { return opened.isEmpty() && checked.isEmpty() && refreshed.isEmpty() && !topChecked; }
};

// What the tree view reports after it copied entries to the other side.
struct FolderCopyRecord {
    bool leftToRight = true;
    FolderRow row;
    QString target;
};

class FolderPageState : public QObject {
    Q_OBJECT
public:
    explicit FolderPageState(QObject *parent = nullptr);

    QString leftPath;
    QString rightPath;
    FolderEntryList left;
    FolderEntryList right;
    FolderStats stats;
    bool loading = false;   // the roots are being listed and checked
    bool listed = false;    // a listing has arrived (an empty one too)
    bool expandingAll = false;
    quint64 generation = 0; // of the newest comparison; older results are dropped
    std::optional<QString> errorText;
    std::optional<QDateTime> tickerStart; // while the roots are listed
    QSet<DiffStatus> shownStatuses{DiffStatus::added, DiffStatus::removed, DiffStatus::modified, DiffStatus::same};
    DirSortColumn sortColumn = DirSortColumn::name;
    DirSortDirection sortDirection = DirSortDirection::ascending;
    bool expandAll = true;
    QString copyProgressPath;

    // Lists both roots in the background, pairs them by name, then checks their contents level by
    // level: every folder present on both sides is listed (in the background) and checked in turn,
    // and the statuses of the folders above a checked level are refreshed from it, so a change deep
    // down reaches the top-level counts. A newer start makes the results of this one be dropped.
    // Returns the new generation.
    quint64 startComparison();

    // ---- Remote folders ----
    // Either side may be a remote folder address (SFTP, FTP(S) or S3); the other may be local. Such
    // a comparison lists one level at a time through the sources, in the background, and tells
    // files apart by name, kind and size only: nothing is downloaded.
    RemoteSourceService *remote = nullptr; // none: remote addresses are not listed
    CredentialPrompt credentialPrompt;     // how a side that needs a login asks (none: nobody)
    bool remoteRun = false;                // the current comparison is a remote one
    // The run ended without a listing: a login was declined, the listing cancelled, or the
    // address names nothing that has folders.
    bool notListed = false;
    std::optional<RemoteFolderSource> leftSource;
    std::optional<RemoteFolderSource> rightSource;
    // Per side (0 left, 1 right), for its header: listing, listed, or failed and why.
    RemoteFetchState sideListing[2];
    // Stops the running remote listings (the header's cancel).
    void cancelRemoteListing();
    bool sideIsRemote(bool leftSide) const;

    // Expands (listing and checking in the background) or collapses one folder row.
    void toggleRow(const FolderRow &row);
    // Collapses everything, or lists and checks the whole tree in a background job on entries of
    // its own (listed afresh from the roots) and shows them when it is done.
    void toggleExpandAll();
    // Patches the entries after the tree view copied them to the other side.
    void applyCopied(const QList<FolderCopyRecord> &records);
    // The page is closing: every later answer is dropped.
    void dispose();

    // The counts, after statuses changed.
    void recount();

    // The levels the background jobs have paired and sorted for the screen since the last call;
    // whoever builds the rows takes them (each is only used while its lists are unchanged).
    std::vector<ReadyLevelOrder> takeLevelOrders();
    // What the running check changed since the last call (see progressed()).
    FolderTreeChanges takeTreeChanges();

Q_SIGNALS:
    // The entries, statuses or counts changed: the page redraws.
    void rebuilt();
    // A running check went on: what it changed is listed by takeTreeChanges(), and only that
    // needs redrawing (with the counts and the busy state). Every rebuilt() covers what was
    // listed before it.
    void progressed();
    // A row expansion failed (text for a notice).
    void failed(const QString &text);

private:
    using Pair = QPair<FolderEntryPtr, FolderEntryPtr>;
    quint64 startRemoteComparison();
    void openRemoteSide(bool leftSide, quint64 g, std::function<void()> next);
    void listRemoteRoots(quint64 g);
    void remoteSideFailed(int side, const QString &text, std::optional<RemoteFetchException> error, quint64 g);
    // Lists one side's folder: through its source, or a local folder in a background job.
    QFuture<FolderEntryList> listSideFolder(bool leftSide, const QString &path);
    // Lists the children a folder pair lacks and compares them by name and size; then `done`.
    // `walk`: the Expand all run it belongs to; once that run is over, nothing is applied.
    void expandRemotePair(const FolderEntryPtr &l, const FolderEntryPtr &r, std::function<void(bool ok)> done,
                          std::optional<quint64> walk = std::nullopt);
    void expandRemoteBelow(const FolderEntryList &left, const FolderEntryList &right, quint64 g);
    // A cancel token for one listing; the header's cancel stops every one handed out.
    std::shared_ptr<CancelToken> remoteToken();
    std::vector<std::shared_ptr<CancelToken>> m_remoteTokens;
    void checkLevel(const PairedFolderLevel &level, QList<Pair> ancestors, quint64 g);
    // Lists the children of a folder pair of a checked level in the background, then checks them.
    void listFolderPair(const FolderEntryPtr &le, const FolderEntryPtr &re, const QList<Pair> &ancestors, quint64 g);
    void levelDone(quint64 g);
    void scheduleRebuild();
    // The answers of the background work arrive by the thousand on a large tree. Each is queued
    // here and applied in slices of at most answerSliceMs, so that painting, input and timers get
    // their turn between slices instead of waiting for the whole flood.
    void deliver(std::function<void()> answer);
    void applyAnswers();

    int m_outstanding = 0; // levels of the running check still to answer
    // The running check lists its changes (only a local comparison's check does; every other
    // change says rebuilt()).
    bool m_listChanges = false;
    FolderTreeChanges m_changes;
    void announce(); // rebuilt() or, while changes are listed, progressed()
    std::vector<ReadyLevelOrder> m_levelOrders;
    QTimer m_rebuildTimer;
    std::deque<std::function<void()>> m_answers;
    QTimer m_answerTimer;

public:
    static constexpr int answerSliceMs = 8;
};

} // namespace pelidorn
