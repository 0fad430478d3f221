#include "engine/private_dir.h"
#include "engine/system_error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <QDirIterator>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidorn {

namespace {
QString errnoText() { return systemErrorText(errno); }

bool writeAll(int fd, const QByteArray &bytes) {
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *ftw) {
    if (ftw->level == 0)
        return 0; // the folder itself stays
    ::remove(path); // a link is removed, never followed
    return 0;
}

// The folder's place: the per-user runtime folder when the session has one (it is private by
// design and emptied at logout), else "pelidorn/run" in the user's cache folder. Never a name in
// the shared temp folder: another user could create that first and so deny the program every
// private file (or, were the checks ever loosened, read them). Empty when neither is known.
QString privateDirPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/')) {
        struct stat st {};
        if (::lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 0077) == 0)
            return QFile::decodeName(runtime) + QStringLiteral("/pelidorn");
    }
    QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (cache.isEmpty() || !cache.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (home.isEmpty() || !home.startsWith('/'))
            return {};
        cache = home + "/.cache";
    }
    return QFile::decodeName(cache) + QStringLiteral("/pelidorn/run");
}

// A folder on the way to the private one: made 0700 when missing; refused when it is a link, not
// a folder, another user's, or writable by others (they could swap what lies below it).
bool checkParentFolder(const QString &dir, QString *error) {
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = QStringLiteral("cannot create %1: %2").arg(dir, errnoText());
        return false;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid() || (st.st_mode & 0022) != 0) {
        if (error) *error = QStringLiteral("refusing %1: not a folder of this user closed to others").arg(dir);
        return false;
    }
    return true;
}
} // namespace

std::optional<QString> privateRuntimeDir(QString *error) {
    const QString dir = privateDirPath();
    if (dir.isEmpty()) {
        if (error) *error = QStringLiteral("no private folder: neither XDG_RUNTIME_DIR nor HOME is set");
        return std::nullopt;
    }
    if (dir.endsWith(QLatin1String("/pelidorn/run"))) {
        const QString parent = dir.left(dir.size() - 4);
        const QString cache = parent.left(parent.size() - 9);
        // The cache folder itself may be shared with other programs of this user; only its
        // "pelidorn" folder must be ours alone.
        if (::mkdir(QFile::encodeName(cache).constData(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = QStringLiteral("cannot create %1: %2").arg(cache, errnoText());
            return std::nullopt;
        }
        if (!checkParentFolder(parent, error))
            return std::nullopt;
    }
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = QStringLiteral("cannot create %1: %2").arg(dir, errnoText());
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(dir, errnoText());
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        if (error) *error = QStringLiteral("refusing %1: not a folder owned by this user").arg(dir);
        return std::nullopt;
    }
    if ((st.st_mode & 0077) != 0) {
        if (::chmod(native.constData(), 0700) != 0) {
            if (error) *error = QStringLiteral("cannot restrict %1: %2").arg(dir, errnoText());
            return std::nullopt;
        }
        // Others could write here until now, so nothing found inside can be trusted.
        ::nftw(native.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    }
    return dir;
}

std::optional<QByteArray> readPrivateFile(const QString &path, qint64 maxBytes, QString *error) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, errnoText());
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0 ||
        st.st_size > maxBytes) {
        if (error) *error = QStringLiteral("refusing %1: not a private file of this user").arg(path);
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(got);
    return bytes;
}

bool createPrivateFile(const QString &path, const QByteArray &bytes, QString *error) {
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = QStringLiteral("cannot create %1: %2").arg(path, errnoText());
        return false;
    }
    bool ok = writeAll(fd, bytes);
    if (!ok && error) *error = QStringLiteral("cannot write %1: %2").arg(path, errnoText());
    ::close(fd);
    if (!ok) ::unlink(native.constData());
    return ok;
}

bool replacePrivateFile(const QString &path, const QByteArray &bytes, QString *error) {
    QByteArray tmpl = QFile::encodeName(path) + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data()); // mkstemp creates with mode 0600
    if (fd < 0) {
        if (error) *error = QStringLiteral("cannot create a temporary file beside %1: %2").arg(path, errnoText());
        return false;
    }
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (ok && ::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0)
        ok = false;
    if (!ok) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, errnoText());
        ::unlink(tmpl.constData());
    }
    return ok;
}

QString downloadFileName(const QString &name) {
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    QString safe = name;
    safe.replace(QChar(0), QLatin1Char('_'));
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    // A file name holds at most 255 bytes; a long remote name keeps its end (the extension that
    // decides how it is read) within the room the prefix leaves.
    constexpr int kRoom = 180;
    while (QFile::encodeName(safe).size() > kRoom)
        safe.remove(0, std::max<qsizetype>(1, (QFile::encodeName(safe).size() - kRoom) / 4));
    return QStringLiteral("pelidorn_dl%1_%2_%3").arg(::getpid()).arg(us).arg(safe);
}

int sweepStaleDownloads() {
    const auto dir = privateRuntimeDir();
    if (!dir)
        return 0;
    static const QRegularExpression pattern(QStringLiteral("^pelidorn_dl([0-9]{1,9})_"));
    int removed = 0;
    QDirIterator it(*dir, QDir::Files | QDir::System | QDir::Hidden | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        const auto match = pattern.match(it.fileName());
        if (!match.hasMatch())
            continue;
        const pid_t pid = pid_t(match.captured(1).toLongLong());
        if (pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH))
            continue; // its process still runs (or belongs to someone we may not signal)
        if (::unlink(QFile::encodeName(it.filePath()).constData()) == 0)
            ++removed;
    }
    return removed;
}

namespace {
// The signal handler may only use what is safe there, so the watched names live in fixed buffers.
constexpr int kWatchedFiles = 64;
char g_watched[kWatchedFiles][PATH_MAX];
std::atomic<bool> g_watchedUsed[kWatchedFiles];
std::mutex g_watchMutex;

extern "C" void removeWatchedFilesAndDie(int signal) {
    for (int i = 0; i < kWatchedFiles; ++i)
        if (g_watchedUsed[i].load())
            ::unlink(g_watched[i]);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void installTerminationHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = removeWatchedFilesAndDie;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            // A handler someone else installed on purpose stays theirs.
            if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_DFL)
                continue;
            ::sigaction(signal, &action, nullptr);
        }
    });
}
} // namespace

void removeOnTerminationSignal(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    if (native.size() >= PATH_MAX)
        return;
    installTerminationHandlers();
    std::lock_guard lock(g_watchMutex);
    for (int i = 0; i < kWatchedFiles; ++i) {
        if (g_watchedUsed[i].load())
            continue;
        std::memcpy(g_watched[i], native.constData(), size_t(native.size()) + 1);
        g_watchedUsed[i].store(true);
        return;
    }
    // More than the table holds: the sweep at the next start removes the rest.
}

void removeTemporaryFile(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    {
        std::lock_guard lock(g_watchMutex);
        for (int i = 0; i < kWatchedFiles; ++i)
            if (g_watchedUsed[i].load() && std::strcmp(g_watched[i], native.constData()) == 0)
                g_watchedUsed[i].store(false);
    }
    ::unlink(native.constData());
}

} // namespace pelidorn
