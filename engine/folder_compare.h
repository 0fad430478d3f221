#pragma once
// The folder comparison engine: two folders become two trees of FolderEntry nodes whose statuses
// say what differs. Folders are listed one level at a time, on demand; entries are paired by
// name, checked quickly by kind and size, and files of equal length are compared byte by byte
// in background jobs.
//
// The nodes are shared, mutable and changed in place on the thread that owns them (the UI
// thread); background jobs only ever see copied paths and return copied answers or freshly
// made nodes. Paths are joined with "/".

#include "engine/diff_types.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelidorn {

struct FolderEntry;
using FolderEntryPtr = std::shared_ptr<FolderEntry>;
using FolderEntryList = QList<FolderEntryPtr>;

struct FolderEntry {
    QString name;  // base name
    QString path;  // full path
    bool isDirectory = false;
    DiffStatus status = DiffStatus::same;
    bool expanded = false;     // the children are listed, compared and shown
    FolderEntryList children;  // listed on demand
    std::optional<qint64> size; // files only
    QDateTime modified;        // for display; no status depends on it
    bool hasOneSidedBelow = false;
    bool checkPending = false; // the background check of this folder pair is still to come

    static FolderEntryPtr make(FolderEntry entry) { return std::make_shared<FolderEntry>(std::move(entry)); }
};

// One display row: a left and a right entry at a depth, with the lists and folders that hold
// them. The sibling lists are owned by the parent entries (or, at the top, by the page) and
// must outlive the row; a copied entry is appended to them.
struct FolderRow {
    FolderEntryPtr left;
    FolderEntryPtr right;
    int depth = 0;
    FolderEntryList *leftSiblings = nullptr;
    FolderEntryList *rightSiblings = nullptr;
    FolderEntryPtr leftParent;  // none at the top
    FolderEntryPtr rightParent; // none at the top
};

// At most kContentCheckBatchSize pairs (left file, right file); the answer is one identical
// flag per pair, in order.
struct ContentCheckBatch {
    QList<QPair<QString, QString>> pairs;
};
inline constexpr int kContentCheckBatchSize = 20;

struct FolderListing {
    FolderEntryList left;
    FolderEntryList right;
};

struct FolderStats {
    int added = 0;
    int removed = 0;
    int modified = 0;
    int same = 0;
    bool operator==(const FolderStats &) const = default;
};

// One thing found in a folder, as the file system reports it; links are followed (a link
// whose target is missing is reported as itself, neither folder nor file).
struct FileSystemEntity {
    QString name;
    QString path;
    bool isDirectory = false;
    bool isFile = false; // a regular file
    qint64 size = 0;
    QDateTime modified;  // UTC
};
using FileSystemEntityList = QList<FileSystemEntity>;

// Listing order: folders first, then by base name in lower case, compared by UTF-16 code units.
bool compareListingEntities(const FileSystemEntity &a, const FileSystemEntity &b);

// One level of a folder in listing order. A missing folder or any failure gives an empty list
// (and *ok false when asked).
FileSystemEntityList listDirectory(const QString &path, bool *ok = nullptr);
QFuture<FileSystemEntityList> listDirectoryAsync(const QString &path);

FolderEntryPtr entryFromEntity(const FileSystemEntity &entity);
FolderEntryList listDirectoryEntries(const QString &path);
QFuture<FolderEntryList> buildChildEntries(const QString &path);
QFuture<FolderListing> listFolderPairInBackground(const QString &leftPath, const QString &rightPath);

// Statuses by name, kind and size only.
void compareEntryListsByName(const FolderEntryList &left, const FolderEntryList &right);

// Pairs the lists, gives folder pairs their shallow status at once and checks equal-sized file
// pairs in batches, every batch in its own background job, all started together. Answers are
// applied in the thread of `context`; `onDone` runs there when every batch has answered.
// Destroying `context` drops the answers still to come (and onDone).
void compareEntriesByContent(const FolderEntryList &left, const FolderEntryList &right, QObject *context,
                             std::function<void()> onDone = {});
// The same on the caller's thread.
void compareEntriesByContentSync(const FolderEntryList &left, const FolderEntryList &right);

// One level of both folders: modified when two same-named files differ in length, else
// removed when names or kinds differ, else same.
DiffStatus shallowFolderStatus(const QString &leftPath, const QString &rightPath);

// Cuts queued pairs, in order, into batches of at most kContentCheckBatchSize.
QList<ContentCheckBatch> cutIntoContentCheckBatches(const QList<QPair<QString, QString>> &pairs);
QList<bool> runContentCheckBatch(const ContentCheckBatch &batch);
// Compares the two files in chunks and stops at the first difference; a read failure is
// logged and answers false.
bool readBytesForIdenticalCheck(const QString &leftPath, const QString &rightPath);

void markFolderPairsPending(const FolderEntryList &left, const FolderEntryList &right);
void refreshFolderNodeStatus(const FolderEntryPtr &entry);

void refreshRowStatuses(FolderRow &row);
// Lists and compares asynchronously; the work is applied in the thread of `context`, and
// `onDone` runs there at the end. The row itself need not outlive the call.
void expandFolderRow(const FolderRow &row, QObject *context, std::function<void()> onDone = {});
void collapseFolderRow(FolderRow &row);

// Expand all: walks every folder pair below the two lists, listing and comparing as it goes.
// Links are followed, but a folder already on the way down (a link cycle) is not entered again.
void compareFolderTrees(const FolderEntryList &left, const FolderEntryList &right);
// Collapse all.
void resetFolderFlags(const FolderEntryList &list);

void recountFolderStats(FolderStats &counters, const FolderEntryList &left, const FolderEntryList &right);

// The state of one folder page: the two compared roots, their top-level entries and the counts
// shown above the tree.
struct FolderPageState {
    QString leftPath;
    QString rightPath;
    FolderEntryList left;
    FolderEntryList right;
    FolderStats stats;
    bool loading = false;            // the roots are being listed and checked
    quint64 generation = 0;          // of the newest comparison; older results are dropped
    std::function<void()> onRebuild; // the page redraws
};

// Lists both roots in the background, pairs them by name, then checks their contents; the page
// is rebuilt when the listing arrives and again when every check has answered. Results arrive in
// the thread of `context`, which must outlive the state or be destroyed with it. A newer start
// makes the results of this one be dropped.
quint64 startFolderComparison(FolderPageState &state, QObject *context);

void copyEntryToOtherSide(bool leftToRight, FolderRow &row, const QString &targetPath);
FolderEntryList copyChildEntries(const FolderEntryList &children, const QString &parentPath);
void markSubtreeSame(const FolderEntryList &list);

} // namespace pelidorn
