/*
 * Turns the raw inotify events of one folder into a single debounced signal about one file. The
 * socket notifier wakes the reader, which drains the descriptor and emits a name per file event;
 * the side watch keeps only its own name and restarts its timer on it. When the timer runs out,
 * the file's present stamp is compared with the one taken at the last own write, and an equal
 * stamp stays silent.
 */
#include "ui/text/side_file_watch.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pelidorn {

FolderChangeWatch::FolderChangeWatch(QObject *parent) : QObject(parent) {}

FolderChangeWatch::~FolderChangeWatch() {
    // The notifier goes before the descriptor is closed, so that it never listens on a closed or
    // reused number.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderChangeWatch::watch(const QString &folder) {
    if (m_fd >= 0)
        return false; // one folder per watch
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return false;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                  IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
    if (m_watch < 0) {
        ::close(m_fd);
        // Back to -1, since the guard at the top would otherwise refuse a later attempt.
        m_fd = -1;
        return false;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderChangeWatch::readEvents);
    return true;
}

void FolderChangeWatch::readEvents() {
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return; // EAGAIN: drained; errors of the stream are not the user's concern
        }
        // Records vary in length: a header, then len bytes of padded name. The next one therefore
        // starts at sizeof(inotify_event) + len.
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event)) + event->len;
            if (event->len == 0 || (event->mask & IN_ISDIR))
                continue;
            Q_EMIT fileChanged(QFile::decodeName(QByteArray(event->name)));
        }
    }
}

std::optional<FileStamp> fileStampOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

SideFileWatch::SideFileWatch(const QString &path, int debounceMs, QObject *parent)
    : QObject(parent), m_path(path), m_folder(this) {
    const QFileInfo info(path);
    m_name = info.fileName();
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        // Without a noted write every change is announced; a vanished file has no stamp and so
        // differs from a noted one.
        if (m_ownWrite && fileStampOf(m_path) == m_ownWrite)
            return;
        Q_EMIT settled();
    });
    connect(&m_folder, &FolderChangeWatch::fileChanged, this, [this](const QString &name) {
        if (name == m_name)
            m_debounce.start();
    });
    if (!m_name.isEmpty())
        m_folder.watch(info.absolutePath());
}

void SideFileWatch::noteOwnWrite() { m_ownWrite = fileStampOf(m_path); }

} // namespace pelidorn
