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
#include <stdexcept>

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
    bool isLink = false; // the entry itself is a symbolic link (followed for everything else)
    bool isSpecial = false; // leads to a pipe, socket or device
    int specialKind = 0;    // which of them, comparable between entries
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
// The same, telling a folder that cannot be listed (with the system's reason in *error, empty on
// success) from an empty one.
FolderEntryList listDirectoryEntries(const QString &path, QString *error);
QFuture<FolderEntryList> buildChildEntries(const QString &path);
QFuture<FolderListing> listFolderPairInBackground(const QString &leftPath, const QString &rightPath);

// Statuses by name, kind and size only.
void compareEntryListsByName(const FolderEntryList &left, const FolderEntryList &right);

// Pairs the lists by name; then background jobs, all started together, give folder pairs their
// shallow status and check file pairs (lengths, then bytes) in batches, so that the caller's
// thread touches no disk. Answers are applied in the thread of `context` (which must not be
// null); `onDone` runs there when every job has answered. Destroying `context` drops the answers
// still to come (and onDone).
void compareEntriesByContent(const FolderEntryList &left, const FolderEntryList &right, QObject *context,
                             std::function<void()> onDone = {});
// One level of two folders paired by name, ready to be checked: the entries of both sides with
// the statuses the names, kinds and sizes give, the pairs of two folders and of two files, and the
// file pairs' paths cut into check batches. Pairing a large level (tens of thousands of names)
// takes long enough to stall a screen, so it is done where the level was listed.
struct PairedFolderLevel {
    FolderEntryList left;
    FolderEntryList right;
    QList<QPair<FolderEntryPtr, FolderEntryPtr>> folders;
    QList<QPair<FolderEntryPtr, FolderEntryPtr>> files;
    QList<ContentCheckBatch> batches;
};
// Pairs the two lists and sets their statuses by name, kind and size; the folder pairs are marked
// pending. It changes the entries, so it runs on the thread that owns them: a background job on
// entries it has just listed, or the owner's thread.
PairedFolderLevel pairFolderLevel(FolderEntryList left, FolderEntryList right);
// compareEntriesByContent for a level paired already: only the checks are started here.
void checkPairedFolderLevel(const PairedFolderLevel &level, QObject *context, std::function<void()> onDone = {});
// The same on the caller's thread.
void compareEntriesByContentSync(const FolderEntryList &left, const FolderEntryList &right);

// The status a folder pair shows when the names or kinds of what they hold differ, but no file
// is known to differ: one side lacks something the other has.
inline constexpr DiffStatus kFolderStructureDiffers = DiffStatus::removed;

// One level of both folders: modified when two same-named files differ in length, else
// kFolderStructureDiffers when names or kinds differ, else same.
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
// Lists and compares asynchronously; the work is applied in the thread of `context` (which must
// not be null), and `onDone` runs there at the end. The row itself need not outlive the call.
void expandFolderRow(const FolderRow &row, QObject *context, std::function<void()> onDone = {});
void collapseFolderRow(FolderRow &row);

// Expand all: walks every folder pair below the two lists, listing and comparing as it goes.
// Links are followed, but a folder already on the way down (a link cycle) is not entered again.
void compareFolderTrees(const FolderEntryList &left, const FolderEntryList &right);
// Collapse all.
void resetFolderFlags(const FolderEntryList &list);

// A deep copy of the entries (flags, statuses and listed children), sharing nothing with them,
// so that a background job may walk and change it while the originals stay on screen.
FolderEntryList cloneFolderTree(const FolderEntryList &list);

void recountFolderStats(FolderStats &counters, const FolderEntryList &left, const FolderEntryList &right);

// ---- Whole trees at once (the console's folder result) ----------------------------------------

// One entry of a whole-tree comparison. A folder present on both sides is modified when anything
// below it differs.
struct FolderDifference {
    bool isDirectory = false;
    QString path; // relative to the compared folders, components joined by "/"
    DiffStatus status = DiffStatus::same;
    bool operator==(const FolderDifference &) const = default;
};

// A folder that exists but cannot be listed, or nesting beyond any real tree: listing it as empty
// could report two different trees as identical.
class FolderWalkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Walks both folders to the bottom, folders first at every level and then by name in lower case,
// each entry followed by what lies below it. Links are followed; a link back to a folder being
// walked is listed as an empty folder. Two links with the same target are the same entry without
// being followed, two special files of the same kind the same entry without being opened; a file
// that cannot be read is an error. An empty path stands for a missing side, a path that is not a
// folder has no entries; `prefix` goes before every relative path. Throws FolderWalkError.
QList<FolderDifference> compareWholeFolderTrees(const QString &leftFolder, const QString &rightFolder,
                                                const QString &prefix = QString());

void copyEntryToOtherSide(bool leftToRight, FolderRow &row, const QString &targetPath);
FolderEntryList copyChildEntries(const FolderEntryList &children, const QString &parentPath);
void markSubtreeSame(const FolderEntryList &list);

} // namespace pelidorn
