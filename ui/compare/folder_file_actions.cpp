#include "ui/compare/folder_file_actions.h"

#include "engine/system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace pelidorn {

namespace {

QByteArray local(const QString &path) { return QFile::encodeName(path); }

QString parentOf(const QString &path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? (slash == 0 ? QStringLiteral("/") : QString()) : path.left(slash);
}

QString join(const QString &folder, const QString &name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool existsNoFollow(const QString &path) {
    struct stat st {};
    return ::lstat(local(path).constData(), &st) == 0;
}

} // namespace

QString renameRefusal(const QString &name) {
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("\"%1\" is not a name").arg(name);
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return QStringLiteral("a name cannot contain \"/\"");
    return {};
}

QString renameEntryOnDisk(const QString &path, const QString &newName) {
    if (const QString refusal = renameRefusal(newName); !refusal.isEmpty())
        return refusal;
    const QString target = join(parentOf(path), newName);
    // renameat2 with RENAME_NOREPLACE makes the test and the move one step; a file system without
    // it gets the test followed by the move.
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, local(path).constData(), AT_FDCWD, local(target).constData(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST)
        return QStringLiteral("%1 already exists").arg(target);
    if (errno != EINVAL && errno != ENOSYS)
        return systemErrorText(errno);
#endif
    if (existsNoFollow(target))
        return QStringLiteral("%1 already exists").arg(target);
    if (::rename(local(path).constData(), local(target).constData()) != 0)
        return systemErrorText(errno);
    return {};
}

QString deleteEntryOnDisk(const QString &path, bool isFolder) {
    struct stat st {};
    if (::lstat(local(path).constData(), &st) != 0)
        return systemErrorText(errno);
    if (isFolder && S_ISDIR(st.st_mode)) {
        QDir dir(path);
        if (!dir.removeRecursively())
            return QStringLiteral("could not remove everything in %1").arg(path);
        return {};
    }
    if (::unlink(local(path).constData()) != 0)
        return systemErrorText(errno);
    return {};
}

QString copyTargetPath(const FolderRow &row, bool leftToRight, const QString &leftRoot, const QString &rightRoot) {
    const FolderEntryPtr dest = leftToRight ? row.right : row.left;
    if (dest)
        return dest->path;
    const FolderEntryPtr source = leftToRight ? row.left : row.right;
    const QString name = source ? source->name : QString();
    const QString destRoot = leftToRight ? rightRoot : leftRoot;
    const QString sourceRoot = leftToRight ? leftRoot : rightRoot;
    const FolderEntryPtr destParent = leftToRight ? row.rightParent : row.leftParent;
    const FolderEntryPtr sourceParent = leftToRight ? row.leftParent : row.rightParent;
    if (!sourceParent && !destParent)
        return join(destRoot, name);
    if (destParent)
        return join(destParent->path, name);
    // The folder above is missing on the other side too: mirror the source's place below the root.
    QString rel = sourceParent->path;
    if (rel.startsWith(sourceRoot))
        rel = rel.mid(sourceRoot.size());
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    return join(rel.isEmpty() ? destRoot : join(destRoot, rel), name);
}

namespace {
void collectFolder(QList<FileCopyJob> &jobs, const FolderEntryPtr &source, const QString &target,
                   const FolderEntryPtr &dest) {
    QHash<QString, FolderEntryPtr> destByName;
    if (dest)
        for (const auto &c : dest->children)
            destByName.insert(c->name, c);
    for (const auto &child : source->children) {
        if (child->status == DiffStatus::same)
            continue;
        const FolderEntryPtr d = destByName.value(child->name);
        const QString childTarget = d ? d->path : join(target, child->name);
        if (child->isDirectory)
            collectFolder(jobs, child, childTarget, d);
        else
            jobs.append({child->path, childTarget});
    }
}
} // namespace

void collectCopyJobs(QList<FileCopyJob> &jobs, const FolderRow &row, bool leftToRight, const QString &target) {
    const FolderEntryPtr source = leftToRight ? row.left : row.right;
    if (!source)
        return;
    if (source->isDirectory)
        collectFolder(jobs, source, target, leftToRight ? row.right : row.left);
    else
        jobs.append({source->path, target});
}

QString copyFileOnDisk(const FileCopyJob &job, bool overwrite) {
    const QString parent = parentOf(job.target);
    if (!parent.isEmpty() && !QDir().mkpath(parent))
        return QStringLiteral("cannot create folder %1").arg(parent);
    const int in = ::open(local(job.source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return job.source + QStringLiteral(": ") + systemErrorText(errno);
    struct stat st {};
    ::fstat(in, &st);
    // A temporary sibling, made exclusively, on the target's file system.
    QString tmp;
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        tmp = join(parent, QStringLiteral(".pelidorn_copy_%1_%2").arg(::getpid()).arg(QRandomGenerator::global()->generate() ^ uint(attempt)));
        out = ::open(local(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return job.target + QStringLiteral(": ") + systemErrorText(code);
    }
    QString error;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = job.source + QStringLiteral(": ") + systemErrorText(errno);
            break;
        }
        if (n == 0)
            break;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = job.target + QStringLiteral(": ") + systemErrorText(errno);
                break;
            }
            done += w;
        }
        if (!error.isEmpty())
            break;
    }
    ::close(in);
    if (error.isEmpty()) {
        ::fchmod(out, st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        if (::fsync(out) != 0)
            error = job.target + QStringLiteral(": ") + systemErrorText(errno);
    }
    if (::close(out) != 0 && error.isEmpty())
        error = job.target + QStringLiteral(": ") + systemErrorText(errno);
    if (error.isEmpty()) {
        int rc = 0;
#ifdef RENAME_NOREPLACE
        if (!overwrite)
            rc = ::renameat2(AT_FDCWD, local(tmp).constData(), AT_FDCWD, local(job.target).constData(),
                             RENAME_NOREPLACE);
        else
#endif
        {
            if (!overwrite && existsNoFollow(job.target)) {
                rc = -1;
                errno = EEXIST;
            } else {
                rc = ::rename(local(tmp).constData(), local(job.target).constData());
            }
        }
        if (rc != 0)
            error = (errno == EEXIST ? QStringLiteral("%1 already exists").arg(job.target)
                                     : job.target + QStringLiteral(": ") + systemErrorText(errno));
    }
    if (!error.isEmpty())
        ::unlink(local(tmp).constData());
    return error;
}

} // namespace pelidorn
