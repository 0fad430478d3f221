#include "engine/write_guard.h"

#include "engine/system_error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidorn {

std::atomic<int> WriteGuard::s_counter{0};

void WriteGuard::enter() {
    int expected = 0;
    // compare-and-swap so that two flows started at once cannot both pass the check
    if (!s_counter.compare_exchange_strong(expected, 1))
        throw StateError(QStringLiteral("WriteGuard.run is not reentrant. A save flow is already in progress."));
}

void assertInsideWriteGuard(const QString &path) {
    if (WriteGuard::isActive())
        return;
    throw StateError(QStringLiteral("User-file write to \"") + path +
                     QStringLiteral("\" attempted outside WriteGuard.run(). All writes to user files must go "
                                    "through an explicit save flow."));
}

std::optional<FileIdentity> fileIdentityOf(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, S_ISLNK(st.st_mode), S_ISREG(st.st_mode)};
}

SaveBaseline saveBaselineOf(const QString &path) {
    SaveBaseline baseline;
    baseline.identity = fileIdentityOf(path);
    baseline.followLink = baseline.identity && baseline.identity->link;
    return baseline;
}

TargetChange targetChangeSince(const QString &path, const SaveBaseline &baseline) {
    const std::optional<FileIdentity> now = fileIdentityOf(path);
    // Gone: the save creates it again, and there is no link to follow. A folder or device in
    // its place makes the write itself fail, with its own reason.
    if (!now || (!now->link && !now->regular))
        return TargetChange::none;
    if (baseline.identity && *now == *baseline.identity)
        return TargetChange::none;
    const bool wasLink = baseline.identity && baseline.identity->link;
    return now->link && !wasLink ? TargetChange::becameLink : TargetChange::replaced;
}

WriteTargetChangedError::WriteTargetChangedError(const QString &path, TargetChange change)
    : std::runtime_error((QStringLiteral("\"") + path +
                          (change == TargetChange::becameLink
                               ? QStringLiteral("\" became a link since it was read; it was not written")
                               : QStringLiteral("\" was replaced by another file since it was read; it was not written")))
                             .toStdString()),
      m_path(path), m_change(change) {}

namespace {

[[noreturn]] void failWrite(const QString &path, int error) {
    throw std::runtime_error(QStringLiteral("Could not write \"%1\": %2").arg(path, systemErrorText(error)).toStdString());
}

} // namespace

void replaceFileAtomically(const QString &path, const FileContentWriter &content, bool followLink) {
    QString target = QFileInfo(path).absoluteFilePath();
    if (followLink) {
        const QString resolved = QFileInfo(target).canonicalFilePath();
        if (!resolved.isEmpty())
            target = resolved;
    }
    const QFileInfo info(target);
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.pelidorn_") + info.fileName() +
                                        QStringLiteral(".XXXXXX"));
    const QByteArray native = QFile::encodeName(target);
    mode_t mode = 0666;
    struct stat old {};
    if (::lstat(native.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    // mkstemp creates exclusively with mode 0600, so the temporary file is never a planted link.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        failWrite(path, errno);
    bool cleanedUp = false;
    auto fail = [&](int error) {
        cleanedUp = true;
        ::close(fd);
        ::unlink(temp.constData());
        failWrite(path, error);
    };
    const auto writeAll = [&](const char *data, qint64 size) {
        for (qint64 done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, size_t(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail(n < 0 ? errno : EIO);
            done += n;
        }
    };
    try {
        content(writeAll);
    } catch (...) {
        // A failure of the content's own source (a read, a cancellation) leaves no temporary
        // file behind either; a failed write has cleaned up already.
        if (!cleanedUp) {
            ::close(fd);
            ::unlink(temp.constData());
        }
        throw;
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        failWrite(path, error);
    }
    // rename replaces whatever the name holds (a link included) and never writes through it.
    if (::rename(temp.constData(), native.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        failWrite(path, error);
    }
}

void replaceFileAtomically(const QString &path, const QByteArray &bytes, bool followLink) {
    replaceFileAtomically(
        path, [&bytes](const ContentSink &write) { write(bytes.constData(), bytes.size()); }, followLink);
}

} // namespace pelidorn
