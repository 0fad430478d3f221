#include "engine/folder_compare.h"
#include "engine/local_names.h"
#include "engine/system_error.h"

#include "engine/background_job.h"
#include "engine/logging.h"
#include "engine/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelidorn {

namespace {

// Tree walks go no deeper: expand-all stops descending here, the whole-tree walk fails. Real trees
// are far shallower, and a deeper one is almost certainly a loop the folder identity check could
// not see.
constexpr int kMaxTreeDepth = 256;
constexpr qint64 kCompareChunk = 64 * 1024;

QString joinPath(const QString &parent, const QString &name) {
    if (parent.endsWith(QLatin1Char('/')))
        return parent + name;
    return parent + QLatin1Char('/') + name;
}

QHash<QString, FolderEntryPtr> byName(const FolderEntryList &list) {
    QHash<QString, FolderEntryPtr> map;
    map.reserve(list.size());
    for (const auto &e : list)
        map.insert(e->name, e);
    return map;
}

void runLater(QObject *context, std::function<void()> fn) {
    Q_ASSERT(context);
    if (!fn)
        return;
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

// Buffers of the byte comparison, one pair per worker thread, so that thousands of small
// files do not each allocate and clear their own.
char *compareBuffer(int which) {
    thread_local std::unique_ptr<char[]> buffers[2];
    if (!buffers[which])
        buffers[which].reset(new char[kCompareChunk]);
    return buffers[which].get();
}

// Byte comparison in chunks, stopping at the first difference; none with *error on a failure.
std::optional<bool> compareFileBytes(const QString &leftPath, const QString &rightPath, QString *error) {
    RegularFile left;
    RegularFile right;
    if (!left.open(leftPath, error) || !right.open(rightPath, error))
        return std::nullopt;
    if (left.size() != right.size())
        return false;
    char *a = compareBuffer(0);
    char *b = compareBuffer(1);
    // Up to the length both had when opened; a file that changes meanwhile is the user's race.
    qint64 remaining = left.size();
    while (remaining > 0) {
        const qint64 want = qMin(remaining, kCompareChunk);
        const qint64 na = left.read(a, want, error);
        if (na < 0)
            return std::nullopt;
        const qint64 nb = right.read(b, want, error);
        if (nb < 0)
            return std::nullopt;
        // A file that shrank since it was opened is not identical to one that did not.
        if (na != want || nb != want)
            return false;
        if (std::memcmp(a, b, size_t(want)) != 0)
            return false;
        remaining -= want;
    }
    return true;
}

std::optional<qint64> fileLength(const QString &path, QString *error) {
    struct stat st {};
    if (::stat(localPath(path).constData(), &st) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, systemErrorText(errno));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("Not a regular file: %1").arg(path);
        return std::nullopt;
    }
    return qint64(st.st_size);
}

void setBoth(const FolderEntryPtr &a, const FolderEntryPtr &b, DiffStatus status) {
    a->status = status;
    b->status = status;
}

void markOneSided(const FolderEntryList &children, DiffStatus status) {
    for (const auto &c : children)
        c->status = status;
}

// A folder row's side: the entry when it is a folder (a file opposite a folder has no children
// to show).
FolderEntryPtr folderSide(const FolderEntryPtr &e) {
    return e && e->isDirectory ? e : nullptr;
}

bool isFolderRow(const FolderRow &row) {
    return row.left ? row.left->isDirectory : (row.right && row.right->isDirectory);
}

// The statuses of one listed level of a folder pair, or of a folder present on one side.
void compareChildrenSync(const FolderEntryPtr &l, const FolderEntryPtr &r) {
    if (l && r)
        compareEntriesByContentSync(l->children, r->children);
    else if (l)
        markOneSided(l->children, DiffStatus::removed);
    else if (r)
        markOneSided(r->children, DiffStatus::added);
}

void refreshPair(const FolderEntryPtr &l, const FolderEntryPtr &r) {
    refreshFolderNodeStatus(l);
    refreshFolderNodeStatus(r);
}

// What makes a folder the same folder however it is reached (through links or not); empty for a
// path that is not a folder. Both tree walks keep these of the folders on their way down, so that
// a link back up is never entered again.
QString folderIdentity(const QString &path) {
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(localPath(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
#else
    const QFileInfo info(path);
    return info.isDir() ? info.canonicalFilePath() : QString();
#endif
}

QString parentFolderIdentity(const FolderEntryList &list) {
    if (list.isEmpty())
        return {};
    return folderIdentity(QFileInfo(list.first()->path).absolutePath());
}

void compareFolderTreesAt(const FolderEntryList &left, const FolderEntryList &right, QSet<QString> &leftTrail,
                          QSet<QString> &rightTrail, int depth) {
    if (depth > kMaxTreeDepth)
        return;
    const auto leftByName = byName(left);
    const auto rightByName = byName(right);
    QList<QPair<FolderEntryPtr, FolderEntryPtr>> pairs;
    for (const auto &l : left)
        pairs.append({l, rightByName.value(l->name)});
    for (const auto &r : right)
        if (!leftByName.contains(r->name))
            pairs.append({nullptr, r});

    for (const auto &[L, R] : pairs) {
        const bool folder = L ? L->isDirectory : R->isDirectory;
        if (!folder)
            continue;
        const FolderEntryPtr l = folderSide(L);
        const FolderEntryPtr r = folderSide(R);
        // A folder already on the way down is a link back up: entering it would never end.
        const QString lc = l ? folderIdentity(l->path) : QString();
        const QString rc = r ? folderIdentity(r->path) : QString();
        if ((l && (lc.isEmpty() || leftTrail.contains(lc))) || (r && (rc.isEmpty() || rightTrail.contains(rc))))
            continue;
        for (const auto &side : {l, r}) {
            if (!side)
                continue;
            if (side->children.isEmpty())
                side->children = listDirectoryEntries(side->path);
            side->expanded = true;
        }
        compareChildrenSync(l, r);
        refreshPair(l, r);
        if (l)
            leftTrail.insert(lc);
        if (r)
            rightTrail.insert(rc);
        compareFolderTreesAt(l ? l->children : FolderEntryList{}, r ? r->children : FolderEntryList{}, leftTrail,
                             rightTrail, depth + 1);
        if (l)
            leftTrail.remove(lc);
        if (r)
            rightTrail.remove(rc);
        // What the walk found below reaches this pair's status only now.
        refreshPair(l, r);
    }
}

} // namespace

bool compareListingEntities(const FileSystemEntity &a, const FileSystemEntity &b) {
    if (a.isDirectory != b.isDirectory)
        return a.isDirectory;
    const int c = QString::compare(a.name.toLower(), b.name.toLower(), Qt::CaseSensitive);
    if (c != 0)
        return c < 0;
    // Names that differ only in case still get one fixed order.
    return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
}

namespace {

// One level of a folder in listing order; on a failure none, with the reason in *error.
FileSystemEntityList listDirectoryOrError(const QString &path, QString *error) {
    error->clear();
    if (path.isEmpty()) {
        *error = QStringLiteral("no folder given");
        return {};
    }
    FileSystemEntityList list;
#ifdef Q_OS_UNIX
    auto failed = [error] {
        *error = systemErrorText(errno);
        return FileSystemEntityList{};
    };
    // One stat per entry, relative to the open folder: listing is most of a folder comparison.
    const int fd = ::open(localPath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed();
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return failed();
    }
    for (;;) {
        errno = 0;
        const dirent *de = ::readdir(dir);
        if (!de) {
            if (errno != 0) {
                const int code = errno;
                ::closedir(dir);
                errno = code;
                return failed();
            }
            break;
        }
        if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0)
            continue;
        struct stat st {};
        // Follow links; a dangling one is reported as the link itself.
        if (::fstatat(fd, de->d_name, &st, 0) != 0 && ::fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        FileSystemEntity e;
        e.name = fromLocalBytes(de->d_name);
        e.path = joinPath(path, e.name);
        e.isDirectory = S_ISDIR(st.st_mode);
        e.isFile = S_ISREG(st.st_mode);
        e.isLink = S_ISLNK(st.st_mode) || de->d_type == DT_LNK;
        if (de->d_type == DT_UNKNOWN && !e.isLink) {
            struct stat own {};
            e.isLink = ::fstatat(fd, de->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
        }
        e.isSpecial = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
        e.specialKind = e.isSpecial ? int(st.st_mode & S_IFMT) : 0;
        e.size = e.isFile ? qint64(st.st_size) : 0;
        e.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                                    Qt::UTC);
        list.append(std::move(e));
    }
    ::closedir(dir);
#else
    const QFileInfo folder(path);
    if (!folder.isDir() || !folder.isReadable()) {
        *error = QStringLiteral("not a readable folder");
        return {};
    }
    for (const QFileInfo &info :
         QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort)) {
        FileSystemEntity e;
        e.name = info.fileName();
        e.path = joinPath(path, e.name);
        e.isDirectory = info.isDir();
        e.isFile = info.isFile();
        e.size = e.isFile ? info.size() : 0;
        e.modified = info.lastModified().toUTC();
        list.append(std::move(e));
    }
#endif
    // Sort on precomputed keys: the lower-case names would otherwise be rebuilt per comparison.
    struct Keyed {
        bool dir;
        QString lower;
        int index;
    };
    std::vector<Keyed> keys;
    keys.reserve(size_t(list.size()));
    for (int i = 0; i < list.size(); ++i)
        keys.push_back({list[i].isDirectory, list[i].name.toLower(), i});
    std::sort(keys.begin(), keys.end(), [&list](const Keyed &a, const Keyed &b) {
        if (a.dir != b.dir)
            return a.dir;
        if (const int c = QString::compare(a.lower, b.lower, Qt::CaseSensitive); c != 0)
            return c < 0;
        return QString::compare(list[a.index].name, list[b.index].name, Qt::CaseSensitive) < 0;
    });
    FileSystemEntityList sorted;
    sorted.reserve(list.size());
    for (const auto &k : keys)
        sorted.append(std::move(list[k.index]));
    return sorted;
}

} // namespace

FileSystemEntityList listDirectory(const QString &path, bool *ok) {
    QString error;
    FileSystemEntityList list = listDirectoryOrError(path, &error);
    if (ok)
        *ok = error.isEmpty();
    return list;
}

QFuture<FileSystemEntityList> listDirectoryAsync(const QString &path) {
    return QtConcurrent::run([path] {
        return runJob(QStringLiteral("folder listing"), currentJobToken(), [&] { return listDirectory(path); })
            .valueOr(FileSystemEntityList{});
    });
}

FolderEntryPtr entryFromEntity(const FileSystemEntity &entity) {
    FolderEntry e;
    // The file system's own name: on this platform "\" is an ordinary character of a name.
    e.name = entity.name;
    e.path = entity.path;
    e.isDirectory = entity.isDirectory;
    if (entity.isFile)
        e.size = entity.size;
    e.modified = entity.modified;
    return FolderEntry::make(std::move(e));
}

FolderEntryList listDirectoryEntries(const QString &path) {
    FolderEntryList entries;
    const FileSystemEntityList list = listDirectory(path);
    entries.reserve(list.size());
    for (const auto &info : list)
        entries.append(entryFromEntity(info));
    return entries;
}

FolderEntryList listDirectoryEntries(const QString &path, QString *error) {
    FolderEntryList entries;
    const FileSystemEntityList list = listDirectoryOrError(path, error);
    entries.reserve(list.size());
    for (const auto &info : list)
        entries.append(entryFromEntity(info));
    return entries;
}

QFuture<FolderEntryList> buildChildEntries(const QString &path) {
    return QtConcurrent::run([path] {
        return runJob(QStringLiteral("folder listing"), currentJobToken(), [&] { return listDirectoryEntries(path); })
            .valueOr(FolderEntryList{});
    });
}

QFuture<FolderListing> listFolderPairInBackground(const QString &leftPath, const QString &rightPath) {
    return QtConcurrent::run([leftPath, rightPath] {
        return runJob(QStringLiteral("folder listing"), currentJobToken(),
            [&] { return FolderListing{listDirectoryEntries(leftPath), listDirectoryEntries(rightPath)}; })
            .valueOr(FolderListing{});
    });
}

void compareEntryListsByName(const FolderEntryList &left, const FolderEntryList &right) {
    const auto rightByName = byName(right);
    for (const auto &l : left) {
        const FolderEntryPtr r = rightByName.value(l->name);
        if (!r) {
            l->status = DiffStatus::removed;
        } else if (l->isDirectory && r->isDirectory) {
            setBoth(l, r, DiffStatus::same);
        } else if (!l->isDirectory && !r->isDirectory) {
            const bool differ = !l->size || !r->size || *l->size != *r->size;
            setBoth(l, r, differ ? DiffStatus::modified : DiffStatus::same);
        } else {
            setBoth(l, r, DiffStatus::modified);
        }
    }
    const auto leftByName = byName(left);
    for (const auto &r : right)
        if (!leftByName.contains(r->name))
            r->status = DiffStatus::added;
}

namespace {

using EntryPairs = QList<QPair<FolderEntryPtr, FolderEntryPtr>>;

// One level paired by name: one-sided entries get their status here; the pairs of two folders
// and of two files are handed back to be checked. A file opposite a folder keeps the status the
// name pairing gave it.
struct LevelPairs {
    EntryPairs folders;
    EntryPairs files;
};

LevelPairs pairLevelByName(const FolderEntryList &left, const FolderEntryList &right) {
    LevelPairs pairs;
    const auto rightByName = byName(right);
    for (const auto &l : left) {
        const FolderEntryPtr r = rightByName.value(l->name);
        if (!r)
            l->status = DiffStatus::removed;
        else if (l->isDirectory && r->isDirectory)
            pairs.folders.append({l, r});
        else if (!l->isDirectory && !r->isDirectory)
            pairs.files.append({l, r});
    }
    const auto leftByName = byName(left);
    for (const auto &r : right)
        if (!leftByName.contains(r->name))
            r->status = DiffStatus::added;
    return pairs;
}

template <typename T> QList<T> repeated(const T &value, qsizetype count) {
    QList<T> list;
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        list.append(value);
    return list;
}

void setFolderPairStatus(const QPair<FolderEntryPtr, FolderEntryPtr> &pair, DiffStatus status) {
    setBoth(pair.first, pair.second, status);
    pair.first->checkPending = false;
    pair.second->checkPending = false;
}

// A background job's answer for the file pairs of one batch: lengths first (a failure to read
// them is logged), then the bytes of equal-length files.
QList<bool> checkFilePairs(const ContentCheckBatch &batch) {
    QList<bool> answers;
    answers.reserve(batch.pairs.size());
    for (const auto &[leftPath, rightPath] : batch.pairs) {
        pollCancellation();
        QString error;
        const auto ll = fileLength(leftPath, &error);
        const auto rl = ll ? fileLength(rightPath, &error) : std::nullopt;
        if (!ll || !rl) {
            logWarning(QStringLiteral("Failed to stat file in dir diff"), error);
            answers.append(false);
        } else {
            answers.append(*ll == *rl && readBytesForIdenticalCheck(leftPath, rightPath));
        }
    }
    return answers;
}

} // namespace

namespace {

// The answers of one level's file batches, filled by the workers and applied on the thread of
// the context that asked.
struct BatchInbox : std::enable_shared_from_this<BatchInbox> {
    QMutex mutex;
    QObject *context = nullptr; // none once it is destroyed
    bool deliveryQueued = false;
    QList<QPair<int, QList<bool>>> ready; // batch number, its answers
    EntryPairs files;                     // every file pair of the level, in batch order
    std::function<void()> answered;       // once per batch applied
    QMetaObject::Connection guard;
    int answeredBatches = 0;

    int batchCount() const { return int((files.size() + kContentCheckBatchSize - 1) / kContentCheckBatchSize); }
    void post(int batch, QList<bool> identical); // any thread
    void deliver();                              // the context's thread
};

} // namespace

namespace {

QList<ContentCheckBatch> batchesOf(const EntryPairs &files) {
    QList<QPair<QString, QString>> filePaths;
    filePaths.reserve(files.size());
    for (const auto &[l, r] : files)
        filePaths.append({l->path, r->path});
    return cutIntoContentCheckBatches(filePaths);
}

void checkLevelPairs(const LevelPairs &pairs, const QList<ContentCheckBatch> &batches, QObject *context,
                     std::function<void()> onDone);

} // namespace

PairedFolderLevel pairFolderLevel(FolderEntryList left, FolderEntryList right) {
    compareEntryListsByName(left, right);
    markFolderPairsPending(left, right);
    LevelPairs pairs = pairLevelByName(left, right);
    PairedFolderLevel level{std::move(left), std::move(right), std::move(pairs.folders), std::move(pairs.files), {}};
    level.batches = batchesOf(level.files);
    return level;
}

void checkPairedFolderLevel(const PairedFolderLevel &level, QObject *context, std::function<void()> onDone) {
    checkLevelPairs(LevelPairs{level.folders, level.files}, level.batches, context, std::move(onDone));
}

void compareEntriesByContent(const FolderEntryList &left, const FolderEntryList &right, QObject *context,
                             std::function<void()> onDone) {
    const LevelPairs pairs = pairLevelByName(left, right);
    checkLevelPairs(pairs, batchesOf(pairs.files), context, std::move(onDone));
}

namespace {

void checkLevelPairs(const LevelPairs &pairs, const QList<ContentCheckBatch> &batches, QObject *context,
                     std::function<void()> onDone) {
    if (pairs.folders.isEmpty() && pairs.files.isEmpty()) {
        runLater(context, std::move(onDone));
        return;
    }
    auto remaining = std::make_shared<int>(int(batches.size()) + (pairs.folders.isEmpty() ? 0 : 1));
    auto answered = [remaining, onDone] {
        if (--*remaining == 0 && onDone)
            onDone();
    };

    if (!pairs.folders.isEmpty()) {
        QList<QPair<QString, QString>> folderPaths;
        folderPaths.reserve(pairs.folders.size());
        for (const auto &[l, r] : pairs.folders)
            folderPaths.append({l->path, r->path});
        const EntryPairs folders = pairs.folders;
        // A failed check leaves the pairs modified: never identical without having been read.
        const QList<DiffStatus> failed = repeated(DiffStatus::modified, folderPaths.size());
        whenJobFinished(context, QtConcurrent::run([folderPaths, failed] {
                         return runJob(QStringLiteral("folder check"), currentJobToken(),
                             [&] {
                                 QList<DiffStatus> statuses;
                                 statuses.reserve(folderPaths.size());
                                 for (const auto &[l, r] : folderPaths)
                                     statuses.append(shallowFolderStatus(l, r));
                                 return statuses;
                             })
                             .valueOr(failed);
                     }), [folders, answered](const QList<DiffStatus> &statuses) {
                         for (int i = 0; i < folders.size() && i < statuses.size(); ++i)
                             setFolderPairStatus(folders[i], statuses[i]);
                         answered();
                     });
    }
    if (batches.isEmpty())
        return;
    // The checks of a page that closed stop at their next file.
    const JobCancelToken cancel = cancelledWithOwner(context);
    // A large folder has a thousand batches. Their answers are gathered in one inbox and applied
    // together: one delivery on the context's thread for whatever has arrived since the last
    // one, instead of one event per batch flooding that thread.
    auto inbox = std::make_shared<BatchInbox>();
    inbox->context = context;
    inbox->files = pairs.files;
    inbox->answered = answered;
    inbox->guard = QObject::connect(context, &QObject::destroyed, [inbox] {
        const QMutexLocker lock(&inbox->mutex);
        inbox->context = nullptr;
    });
    // Handing a thousand jobs to the pool wakes its threads a thousand times: a worker does that,
    // not the thread that shows the page.
    QtConcurrent::run([inbox, batches, cancel] {
        for (int b = 0; b < batches.size(); ++b) {
            const ContentCheckBatch batch = batches[b];
            QtConcurrent::run([inbox, batch, b, cancel] {
                JobOutcome<QList<bool>> out =
                    runJob<QList<bool>>(QStringLiteral("file check"), cancel, [&batch] { return checkFilePairs(batch); });
                inbox->post(b, out.value.value_or(repeated(false, batch.pairs.size())));
            });
        }
    });
}

} // namespace

void BatchInbox::post(int batch, QList<bool> identical) {
    const QMutexLocker lock(&mutex);
    ready.append({batch, std::move(identical)});
    // The context is alive while this lock is held: its destruction waits for the lock first,
    // and a delivery posted before it is dropped with it.
    if (deliveryQueued || !context)
        return;
    deliveryQueued = true;
    QMetaObject::invokeMethod(context, [self = shared_from_this()] { self->deliver(); }, Qt::QueuedConnection);
}

void BatchInbox::deliver() {
    QList<QPair<int, QList<bool>>> taken;
    {
        const QMutexLocker lock(&mutex);
        taken.swap(ready);
        deliveryQueued = false;
    }
    for (const auto &[batch, identical] : std::as_const(taken)) {
        const qsizetype first = qsizetype(batch) * kContentCheckBatchSize;
        for (qsizetype i = 0; i < identical.size() && first + i < files.size(); ++i)
            setBoth(files[first + i].first, files[first + i].second,
                    identical[i] ? DiffStatus::same : DiffStatus::modified);
        answered();
    }
    answeredBatches += int(taken.size());
    if (answeredBatches == batchCount())
        QObject::disconnect(guard);
}

void compareEntriesByContentSync(const FolderEntryList &left, const FolderEntryList &right) {
    const LevelPairs pairs = pairLevelByName(left, right);
    for (const auto &pair : pairs.folders)
        setFolderPairStatus(pair, shallowFolderStatus(pair.first->path, pair.second->path));
    for (const auto &[l, r] : pairs.files) {
        // Opening both files gives their lengths; the bytes are read only when those agree.
        QString error;
        const std::optional<bool> identical = compareFileBytes(l->path, r->path, &error);
        if (!identical) {
            logWarning(QStringLiteral("Failed to read file bytes in dir diff"), error);
            setBoth(l, r, DiffStatus::modified);
        } else {
            setBoth(l, r, *identical ? DiffStatus::same : DiffStatus::modified);
        }
    }
}

DiffStatus shallowFolderStatus(const QString &leftPath, const QString &rightPath) {
    bool leftOk = false;
    bool rightOk = false;
    const FileSystemEntityList left = listDirectory(leftPath, &leftOk);
    const FileSystemEntityList right = listDirectory(rightPath, &rightOk);
    // A folder that cannot be read lists as empty; two of them must not pass for identical.
    if (!leftOk || !rightOk) {
        logWarning(QStringLiteral("Failed to determine shallow dir status"),
                   QStringLiteral("Cannot list folder: %1").arg(leftOk ? rightPath : leftPath));
        return DiffStatus::modified;
    }
    QHash<QString, const FileSystemEntity *> rightByName;
    rightByName.reserve(right.size());
    for (const auto &e : right)
        rightByName.insert(e.name, &e);
    bool structure = left.size() != right.size();
    bool content = false;
    for (const auto &l : left) {
        const FileSystemEntity *r = rightByName.value(l.name);
        if (!r) {
            structure = true;
            continue;
        }
        if (l.isFile != r->isFile)
            structure = true;
        else if (l.isFile && l.size != r->size)
            content = true;
    }
    if (content)
        return DiffStatus::modified;
    return structure ? kFolderStructureDiffers : DiffStatus::same;
}

QList<ContentCheckBatch> cutIntoContentCheckBatches(const QList<QPair<QString, QString>> &pairs) {
    QList<ContentCheckBatch> batches;
    for (int start = 0; start < pairs.size(); start += kContentCheckBatchSize)
        batches.append(ContentCheckBatch{pairs.mid(start, kContentCheckBatchSize)});
    return batches;
}

QList<bool> runContentCheckBatch(const ContentCheckBatch &batch) {
    QList<bool> answers;
    answers.reserve(batch.pairs.size());
    for (const auto &[l, r] : batch.pairs)
        answers.append(readBytesForIdenticalCheck(l, r));
    return answers;
}

bool readBytesForIdenticalCheck(const QString &leftPath, const QString &rightPath) {
    QString error;
    const auto identical = compareFileBytes(leftPath, rightPath, &error);
    if (!identical) {
        logWarning(QStringLiteral("Failed to read file bytes for identical check"), error);
        return false;
    }
    return *identical;
}

void markFolderPairsPending(const FolderEntryList &left, const FolderEntryList &right) {
    const auto rightByName = byName(right);
    for (const auto &l : left) {
        if (!l->isDirectory)
            continue;
        const FolderEntryPtr r = rightByName.value(l->name);
        if (r && r->isDirectory) {
            l->checkPending = true;
            r->checkPending = true;
        }
    }
}

void refreshFolderNodeStatus(const FolderEntryPtr &entry) {
    if (!entry || !entry->isDirectory || entry->children.isEmpty())
        return;
    bool anyModified = false;
    bool anyOneSided = false;
    bool oneSidedDeeper = false;
    for (const auto &c : entry->children) {
        anyModified = anyModified || c->status == DiffStatus::modified;
        anyOneSided = anyOneSided || c->status == DiffStatus::added || c->status == DiffStatus::removed;
        oneSidedDeeper = oneSidedDeeper || (c->isDirectory && c->hasOneSidedBelow);
    }
    entry->hasOneSidedBelow = anyOneSided || oneSidedDeeper;
    if (anyModified)
        entry->status = DiffStatus::modified;
    else if (anyOneSided && entry->status == DiffStatus::same)
        entry->status = kFolderStructureDiffers;
}

void refreshRowStatuses(FolderRow &row) {
    if (!isFolderRow(row))
        return;
    const FolderEntryPtr l = folderSide(row.left);
    const FolderEntryPtr r = folderSide(row.right);
    for (const auto &side : {l, r}) {
        if (!side || side->expanded)
            continue;
        side->expanded = true;
        if (side->children.isEmpty())
            side->children = listDirectoryEntries(side->path);
    }
    compareChildrenSync(l, r);
    refreshPair(l, r);
    refreshPair(row.leftParent, row.rightParent);
}

void expandFolderRow(const FolderRow &row, QObject *context, std::function<void()> onDone) {
    if (!isFolderRow(row)) {
        runLater(context, std::move(onDone));
        return;
    }
    const FolderEntryPtr l = folderSide(row.left);
    const FolderEntryPtr r = folderSide(row.right);
    const FolderEntryPtr lp = row.leftParent;
    const FolderEntryPtr rp = row.rightParent;

    auto finish = [l, r, lp, rp, context, onDone]() {
        auto refresh = [l, r, lp, rp, onDone]() {
            refreshPair(l, r);
            refreshPair(lp, rp);
            if (onDone)
                onDone();
        };
        if (l && r) {
            compareEntriesByContent(l->children, r->children, context, refresh);
        } else {
            compareChildrenSync(l, r);
            refresh();
        }
    };

    FolderEntryList toList;
    for (const auto &side : {l, r}) {
        if (!side || side->expanded)
            continue;
        side->expanded = true;
        if (side->children.isEmpty())
            toList.append(side);
    }
    if (toList.isEmpty()) {
        runLater(context, finish);
        return;
    }
    auto remaining = std::make_shared<int>(int(toList.size()));
    for (const auto &side : toList) {
        whenJobFinished(context, buildChildEntries(side->path),
                        [side, remaining, finish](const FolderEntryList &children) {
            // Another walk may have listed the folder meanwhile; its nodes are the ones shown.
            if (side->children.isEmpty())
                side->children = children;
            if (--*remaining == 0)
                finish();
        });
    }
}

void collapseFolderRow(FolderRow &row) {
    if (row.left)
        row.left->expanded = false;
    if (row.right)
        row.right->expanded = false;
}

void compareFolderTrees(const FolderEntryList &left, const FolderEntryList &right) {
    QSet<QString> leftTrail;
    QSet<QString> rightTrail;
    if (const QString p = parentFolderIdentity(left); !p.isEmpty())
        leftTrail.insert(p);
    if (const QString p = parentFolderIdentity(right); !p.isEmpty())
        rightTrail.insert(p);
    compareFolderTreesAt(left, right, leftTrail, rightTrail, 0);
}

void resetFolderFlags(const FolderEntryList &list) {
    // An explicit stack: the tree may be as deep as the file system allows. Only folders go on
    // it, as plain pointers (the entries are held by the lists): a tree of hundreds of thousands
    // of files is collapsed without touching a count of references.
    std::vector<FolderEntry *> stack;
    for (const auto &e : list)
        if (e->isDirectory)
            stack.push_back(e.get());
    while (!stack.empty()) {
        FolderEntry *e = stack.back();
        stack.pop_back();
        e->expanded = false;
        for (const auto &c : e->children)
            if (c->isDirectory)
                stack.push_back(c.get());
    }
}

FolderEntryList cloneFolderTree(const FolderEntryList &list) {
    FolderEntryList copies;
    copies.reserve(list.size());
    for (const auto &c : list) {
        FolderEntry e = *c;
        e.children = cloneFolderTree(c->children);
        copies.append(FolderEntry::make(std::move(e)));
    }
    return copies;
}

void recountFolderStats(FolderStats &counters, const FolderEntryList &left, const FolderEntryList &right) {
    counters = FolderStats{};
    for (const auto &e : left) {
        switch (e->status) {
        case DiffStatus::same: ++counters.same; break;
        case DiffStatus::removed: ++counters.removed; break;
        case DiffStatus::modified: ++counters.modified; break;
        default: break;
        }
    }
    for (const auto &e : right)
        if (e->status == DiffStatus::added)
            ++counters.added;
}

FolderEntryList copyChildEntries(const FolderEntryList &children, const QString &parentPath) {
    FolderEntryList copies;
    copies.reserve(children.size());
    for (const auto &c : children) {
        FolderEntry e;
        e.name = c->name;
        e.path = joinPath(parentPath, c->name);
        e.isDirectory = c->isDirectory;
        e.status = DiffStatus::same;
        e.expanded = c->expanded;
        e.size = c->size;
        e.modified = c->modified;
        e.children = copyChildEntries(c->children, e.path);
        copies.append(FolderEntry::make(std::move(e)));
    }
    return copies;
}

void markSubtreeSame(const FolderEntryList &list) {
    QList<FolderEntryPtr> stack(list.begin(), list.end());
    while (!stack.isEmpty()) {
        const FolderEntryPtr e = stack.takeLast();
        e->status = DiffStatus::same;
        // Both sides now hold the same subtree: nothing below is one-sided any more.
        e->hasOneSidedBelow = false;
        for (const auto &c : e->children)
            stack.append(c);
    }
}

void copyEntryToOtherSide(bool leftToRight, FolderRow &row, const QString &targetPath) {
    const FolderEntryPtr source = leftToRight ? row.left : row.right;
    if (!source)
        return;
    FolderEntryPtr target = leftToRight ? row.right : row.left;
    if (!target) {
        FolderEntry e;
        e.name = source->name;
        e.path = targetPath;
        e.isDirectory = source->isDirectory;
        e.status = DiffStatus::same;
        e.expanded = source->expanded;
        e.size = source->size;
        e.modified = QDateTime::currentDateTime();
        if (source->isDirectory)
            e.children = copyChildEntries(source->children, targetPath);
        target = FolderEntry::make(std::move(e));
        source->status = DiffStatus::same;
        // The copy holds everything the source holds, so nothing below it is one-sided now.
        source->hasOneSidedBelow = false;
        markSubtreeSame(source->children);
        FolderEntryList *siblings = leftToRight ? row.rightSiblings : row.leftSiblings;
        if (siblings)
            siblings->append(target);
        (leftToRight ? row.right : row.left) = target;
    } else {
        source->status = DiffStatus::same;
        target->status = DiffStatus::same;
        if (source->isDirectory || target->isDirectory) {
            source->hasOneSidedBelow = false;
            target->hasOneSidedBelow = false;
            markSubtreeSame(source->children);
            markSubtreeSame(target->children);
        }
    }
    refreshPair(row.leftParent, row.rightParent);
}

// ---- Whole trees at once -----------------------------------------------------------------------

namespace {

struct WholeTreeWalk {
    QSet<QString> leftTrail;
    QSet<QString> rightTrail;
    QList<FolderDifference> out;
};

// The entries of one side, and the folder put on that side's trail (empty when nothing was put
// there). A path that is not a folder, or a folder already on the way down, has no entries.
FileSystemEntityList listForWholeTree(const QString &folder, QSet<QString> &trail, QString &pushed) {
    pushed.clear();
    if (folder.isEmpty())
        return {};
    const QString id = folderIdentity(folder);
    if (id.isEmpty() || trail.contains(id))
        return {};
    QString error;
    FileSystemEntityList list = listDirectoryOrError(folder, &error);
    if (!error.isEmpty())
        throw FolderWalkError(QStringLiteral("cannot list folder %1: %2").arg(folder, error).toStdString());
    trail.insert(id);
    pushed = id;
    return list;
}

// Removes a folder from its trail when the level that put it there is left, however it is left.
struct TrailGuard {
    QSet<QString> &trail;
    const QString &id;
    ~TrailGuard() {
        if (!id.isEmpty())
            trail.remove(id);
    }
};

std::optional<QByteArray> linkTarget(const QString &path) {
#ifdef Q_OS_UNIX
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(localPath(path).constData(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size())
        return std::nullopt;
    target.truncate(int(n));
    return target;
#else
    const QString target = QFileInfo(path).symLinkTarget();
    return target.isEmpty() ? std::nullopt : std::optional<QByteArray>(target.toUtf8());
#endif
}

// Whether two entries that are not folders hold the same. A copy made with links and special files
// kept as they are must compare as the same tree, and reading a file must never be skipped or
// turned into an answer when it fails.
bool sameWholeTreeEntry(const FileSystemEntity &l, const FileSystemEntity &r) {
    // Links with the same target are the same entry, wherever (and whether) they lead.
    if (l.isLink && r.isLink) {
        const auto lt = linkTarget(l.path);
        const auto rt = linkTarget(r.path);
        if (lt && rt && *lt == *rt)
            return true;
    }
    if (l.isFile && r.isFile) {
        if (l.size != r.size)
            return false;
        QString error;
        const std::optional<bool> identical = compareFileBytes(l.path, r.path, &error);
        if (!identical)
            throw FolderWalkError(QStringLiteral("cannot read file %1").arg(error).toStdString());
        return *identical;
    }
    // Pipes, sockets and devices are never opened: the same kind on both sides is the same entry.
    if (l.isSpecial && r.isSpecial)
        return l.specialKind == r.specialKind;
    // Different kinds, or links that lead nowhere (or round in a loop) to different places.
    return false;
}

void compareWholeLevel(WholeTreeWalk &walk, const QString &leftFolder, const QString &rightFolder,
                       const QString &prefix, int depth) {
    if (depth > kMaxTreeDepth)
        throw FolderWalkError(
            QStringLiteral("folders nested deeper than %1 levels at %2").arg(kMaxTreeDepth).arg(prefix).toStdString());
    QString leftPushed, rightPushed;
    const TrailGuard leftGuard{walk.leftTrail, leftPushed};
    const TrailGuard rightGuard{walk.rightTrail, rightPushed};
    const FileSystemEntityList left = listForWholeTree(leftFolder, walk.leftTrail, leftPushed);
    const FileSystemEntityList right = listForWholeTree(rightFolder, walk.rightTrail, rightPushed);

    struct Pair {
        QString name;
        QString lower;
        const FileSystemEntity *left = nullptr;
        const FileSystemEntity *right = nullptr;
        bool isDirectory() const { return left ? left->isDirectory : right->isDirectory; }
    };
    QHash<QString, int> index;
    QList<Pair> pairs;
    pairs.reserve(left.size() + right.size());
    for (const FileSystemEntity &e : left) {
        index.insert(e.name, int(pairs.size()));
        pairs.append({e.name, e.name.toLower(), &e, nullptr});
    }
    for (const FileSystemEntity &e : right) {
        const auto it = index.constFind(e.name);
        if (it != index.constEnd())
            pairs[*it].right = &e;
        else
            pairs.append({e.name, e.name.toLower(), nullptr, &e});
    }
    // Folders first (the left side's kind decides when both have the name), then by name in lower
    // case; names equal in lower case keep a fixed order by their exact text.
    std::sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) {
        if (a.isDirectory() != b.isDirectory())
            return a.isDirectory();
        if (a.lower != b.lower)
            return a.lower < b.lower;
        return a.name < b.name;
    });

    QList<FolderDifference> &out = walk.out;
    for (const Pair &p : pairs) {
        const QString rel = prefix.isEmpty() ? p.name : prefix + QLatin1Char('/') + p.name;
        const FileSystemEntity *l = p.left;
        const FileSystemEntity *r = p.right;
        if (!l) {
            out.append({r->isDirectory, rel, DiffStatus::added});
            if (r->isDirectory)
                compareWholeLevel(walk, QString(), r->path, rel, depth + 1);
        } else if (!r) {
            out.append({l->isDirectory, rel, DiffStatus::removed});
            if (l->isDirectory)
                compareWholeLevel(walk, l->path, QString(), rel, depth + 1);
        } else if (l->isDirectory && r->isDirectory) {
            const qsizetype at = out.size();
            out.append({true, rel, DiffStatus::same});
            compareWholeLevel(walk, l->path, r->path, rel, depth + 1);
            const bool changed = std::any_of(out.begin() + at + 1, out.end(),
                                             [](const FolderDifference &e) { return e.status != DiffStatus::same; });
            if (changed)
                out[at].status = DiffStatus::modified;
        } else if (l->isDirectory != r->isDirectory) {
            out.append({false, rel, DiffStatus::modified});
        } else {
            out.append({false, rel, sameWholeTreeEntry(*l, *r) ? DiffStatus::same : DiffStatus::modified});
        }
    }
}

} // namespace

QList<FolderDifference> compareWholeFolderTrees(const QString &leftFolder, const QString &rightFolder,
                                                const QString &prefix) {
    WholeTreeWalk walk;
    compareWholeLevel(walk, leftFolder, rightFolder, prefix, 0);
    return std::move(walk.out);
}

} // namespace pelidorn
