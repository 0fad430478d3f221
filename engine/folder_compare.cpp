#include "engine/folder_compare.h"

#include "engine/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pelidorn {

namespace {

// Expand-all stops descending here; real trees are far shallower, and a deeper one is almost
// certainly a loop the canonical-path check could not see (e.g. a bind mount).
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

QObject *deliveryContext(QObject *context) {
    return context ? context : QCoreApplication::instance();
}

// Runs `apply` with the future's result in the thread of `context`, unless the context is
// gone by then.
template <typename T, typename Apply>
void whenFinished(QFuture<T> future, QObject *context, Apply apply) {
    auto *watcher = new QFutureWatcher<T>(deliveryContext(context));
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, apply]() mutable {
        watcher->deleteLater();
        apply(watcher->result());
    });
    watcher->setFuture(future);
}

void runLater(QObject *context, std::function<void()> fn) {
    if (!fn)
        return;
    QMetaObject::invokeMethod(deliveryContext(context), std::move(fn), Qt::QueuedConnection);
}

// Buffers of the byte comparison, one pair per worker thread, so that thousands of small
// files do not each allocate and clear their own.
char *compareBuffer(int which) {
    thread_local std::unique_ptr<char[]> buffers[2];
    if (!buffers[which])
        buffers[which].reset(new char[kCompareChunk]);
    return buffers[which].get();
}

#ifdef Q_OS_UNIX

QString errnoText(const QString &path) {
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

// An open regular file; anything else (a pipe, a device, a folder) is refused before a read
// could block or never end.
struct OpenFile {
    int fd = -1;
    qint64 size = 0;
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
    bool open(const QString &path, QString *error) {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *error = errnoText(path);
            return false;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            *error = errnoText(path);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            *error = QStringLiteral("Not a regular file: %1").arg(path);
            return false;
        }
        size = st.st_size;
        return true;
    }
    // Reads up to n bytes, looping over short reads; -1 on an error.
    qint64 read(char *buffer, qint64 n) {
        qint64 total = 0;
        while (total < n) {
            const ssize_t got = ::read(fd, buffer + total, size_t(n - total));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (got == 0)
                break;
            total += got;
        }
        return total;
    }
};

// Byte comparison in chunks, stopping at the first difference; none with *error on a failure.
std::optional<bool> compareFileBytes(const QString &leftPath, const QString &rightPath, QString *error) {
    OpenFile left;
    OpenFile right;
    if (!left.open(leftPath, error) || !right.open(rightPath, error))
        return std::nullopt;
    if (left.size != right.size)
        return false;
    char *a = compareBuffer(0);
    char *b = compareBuffer(1);
    // Up to the length both had when opened; a file that changes meanwhile is the user's race.
    qint64 remaining = left.size;
    while (remaining > 0) {
        const qint64 want = qMin(remaining, kCompareChunk);
        const qint64 na = left.read(a, want);
        const qint64 nb = right.read(b, want);
        if (na < 0 || nb < 0) {
            *error = errnoText(na < 0 ? leftPath : rightPath);
            return std::nullopt;
        }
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
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *error = errnoText(path);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("Not a regular file: %1").arg(path);
        return std::nullopt;
    }
    return qint64(st.st_size);
}

#else

std::optional<bool> compareFileBytes(const QString &leftPath, const QString &rightPath, QString *error) {
    for (const QString &p : {leftPath, rightPath}) {
        if (!QFileInfo(p).isFile()) {
            *error = QStringLiteral("Not a regular file: %1").arg(p);
            return std::nullopt;
        }
    }
    QFile left(leftPath);
    QFile right(rightPath);
    for (QFile *f : {&left, &right}) {
        if (!f->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            *error = QStringLiteral("%1: %2").arg(f->fileName(), f->errorString());
            return std::nullopt;
        }
    }
    if (left.size() != right.size())
        return false;
    char *a = compareBuffer(0);
    char *b = compareBuffer(1);
    qint64 remaining = left.size();
    while (remaining > 0) {
        const qint64 want = qMin(remaining, kCompareChunk);
        const qint64 na = left.read(a, want);
        const qint64 nb = right.read(b, want);
        if (na < 0 || nb < 0) {
            QFile &bad = na < 0 ? left : right;
            *error = QStringLiteral("%1: %2").arg(bad.fileName(), bad.errorString());
            return std::nullopt;
        }
        if (na != want || nb != want || std::memcmp(a, b, size_t(want)) != 0)
            return false;
        remaining -= want;
    }
    return true;
}

std::optional<qint64> fileLength(const QString &path, QString *error) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = QStringLiteral("Not a regular file: %1").arg(path);
        return std::nullopt;
    }
    return info.size();
}

#endif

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

QString parentCanonicalPath(const FolderEntryList &list) {
    if (list.isEmpty())
        return {};
    return QFileInfo(QFileInfo(list.first()->path).absolutePath()).canonicalFilePath();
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
        const QString lc = l ? QFileInfo(l->path).canonicalFilePath() : QString();
        const QString rc = r ? QFileInfo(r->path).canonicalFilePath() : QString();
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

FileSystemEntityList listDirectory(const QString &path, bool *ok) {
    if (ok)
        *ok = false;
    if (path.isEmpty())
        return {};
    FileSystemEntityList list;
#ifdef Q_OS_UNIX
    // One stat per entry, relative to the open folder: listing is most of a folder comparison.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return {};
    }
    for (;;) {
        errno = 0;
        const dirent *de = ::readdir(dir);
        if (!de) {
            if (errno != 0) {
                ::closedir(dir);
                return {};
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
        e.name = QFile::decodeName(de->d_name);
        e.path = joinPath(path, e.name);
        e.isDirectory = S_ISDIR(st.st_mode);
        e.isFile = S_ISREG(st.st_mode);
        e.size = e.isFile ? qint64(st.st_size) : 0;
        e.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                                    Qt::UTC);
        list.append(std::move(e));
    }
    ::closedir(dir);
#else
    const QFileInfo folder(path);
    if (!folder.isDir() || !folder.isReadable())
        return {};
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
    if (ok)
        *ok = true;
    return sorted;
}

QFuture<FileSystemEntityList> listDirectoryAsync(const QString &path) {
    return QtConcurrent::run([path] { return listDirectory(path); });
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

QFuture<FolderEntryList> buildChildEntries(const QString &path) {
    return QtConcurrent::run([path] { return listDirectoryEntries(path); });
}

QFuture<FolderListing> listFolderPairInBackground(const QString &leftPath, const QString &rightPath) {
    return QtConcurrent::run([leftPath, rightPath] {
        return FolderListing{listDirectoryEntries(leftPath), listDirectoryEntries(rightPath)};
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

void compareEntriesByContent(const FolderEntryList &left, const FolderEntryList &right, QObject *context,
                             std::function<void()> onDone) {
    const auto rightByName = byName(right);
    QList<QPair<FolderEntryPtr, FolderEntryPtr>> queued;
    for (const auto &l : left) {
        const FolderEntryPtr r = rightByName.value(l->name);
        if (!r) {
            l->status = DiffStatus::removed;
        } else if (l->isDirectory && r->isDirectory) {
            setBoth(l, r, shallowFolderStatus(l->path, r->path));
            l->checkPending = false;
            r->checkPending = false;
        } else if (!l->isDirectory && !r->isDirectory) {
            QString error;
            const auto ll = fileLength(l->path, &error);
            const auto rl = ll ? fileLength(r->path, &error) : std::nullopt;
            if (!ll || !rl) {
                logWarning(QStringLiteral("Failed to stat file in dir diff"), error);
                setBoth(l, r, DiffStatus::modified);
            } else if (*ll != *rl) {
                setBoth(l, r, DiffStatus::modified);
            } else {
                queued.append({l, r});
            }
        }
        // A file opposite a folder keeps the status the name pairing gave it.
    }
    const auto leftByName = byName(left);
    for (const auto &r : right)
        if (!leftByName.contains(r->name))
            r->status = DiffStatus::added;

    if (queued.isEmpty()) {
        runLater(context, std::move(onDone));
        return;
    }
    QList<QPair<QString, QString>> paths;
    paths.reserve(queued.size());
    for (const auto &[l, r] : queued)
        paths.append({l->path, r->path});
    const QList<ContentCheckBatch> batches = cutIntoContentCheckBatches(paths);
    auto remaining = std::make_shared<int>(int(batches.size()));
    for (int b = 0; b < batches.size(); ++b) {
        const auto entries = queued.mid(b * kContentCheckBatchSize, kContentCheckBatchSize);
        whenFinished(QtConcurrent::run(runContentCheckBatch, batches[b]), context,
                     [entries, remaining, onDone](const QList<bool> &identical) {
                         for (int i = 0; i < entries.size() && i < identical.size(); ++i)
                             setBoth(entries[i].first, entries[i].second,
                                     identical[i] ? DiffStatus::same : DiffStatus::modified);
                         if (--*remaining == 0 && onDone)
                             onDone();
                     });
    }
}

void compareEntriesByContentSync(const FolderEntryList &left, const FolderEntryList &right) {
    const auto rightByName = byName(right);
    for (const auto &l : left) {
        const FolderEntryPtr r = rightByName.value(l->name);
        if (!r) {
            l->status = DiffStatus::removed;
        } else if (l->isDirectory && r->isDirectory) {
            setBoth(l, r, shallowFolderStatus(l->path, r->path));
            l->checkPending = false;
            r->checkPending = false;
        } else if (!l->isDirectory && !r->isDirectory) {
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
    const auto leftByName = byName(left);
    for (const auto &r : right)
        if (!leftByName.contains(r->name))
            r->status = DiffStatus::added;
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
    return structure ? DiffStatus::removed : DiffStatus::same;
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
        entry->status = DiffStatus::removed;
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
        whenFinished(buildChildEntries(side->path), context, [side, remaining, finish](const FolderEntryList &children) {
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
    if (const QString p = parentCanonicalPath(left); !p.isEmpty())
        leftTrail.insert(p);
    if (const QString p = parentCanonicalPath(right); !p.isEmpty())
        rightTrail.insert(p);
    compareFolderTreesAt(left, right, leftTrail, rightTrail, 0);
}

void resetFolderFlags(const FolderEntryList &list) {
    // An explicit stack: the tree may be as deep as the file system allows.
    QList<FolderEntryPtr> stack(list.begin(), list.end());
    while (!stack.isEmpty()) {
        const FolderEntryPtr e = stack.takeLast();
        if (!e->isDirectory)
            continue;
        e->expanded = false;
        for (const auto &c : e->children)
            stack.append(c);
    }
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

quint64 startFolderComparison(FolderPageState &state, QObject *context) {
    const quint64 generation = ++state.generation;
    state.loading = true;
    FolderPageState *target = &state;
    auto rebuild = [target] {
        if (target->onRebuild)
            target->onRebuild();
    };
    whenFinished(listFolderPairInBackground(state.leftPath, state.rightPath), context,
                 [target, generation, context, rebuild](const FolderListing &listing) {
                     if (target->generation != generation)
                         return;
                     target->left = listing.left;
                     target->right = listing.right;
                     compareEntryListsByName(target->left, target->right);
                     markFolderPairsPending(target->left, target->right);
                     recountFolderStats(target->stats, target->left, target->right);
                     rebuild();
                     compareEntriesByContent(target->left, target->right, context, [target, generation, rebuild] {
                         if (target->generation != generation)
                             return;
                         recountFolderStats(target->stats, target->left, target->right);
                         target->loading = false;
                         rebuild();
                     });
                 });
    return generation;
}

} // namespace pelidorn
