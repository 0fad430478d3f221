#pragma once
// Telling a page that another program changed one of its files. The kernel reports changes of the
// file's folder (inotify); the page hears of a change of its exact path only, once the writes
// have settled, and never of its own saves.

#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <optional>

class QSocketNotifier;

namespace pelidorn {

// One folder, not recursive: reports the names of files created, written, closed after writing or
// moved into it. Deletions and moves out are not reported.
class FolderChangeWatch : public QObject {
    Q_OBJECT
public:
    explicit FolderChangeWatch(QObject *parent = nullptr);
    ~FolderChangeWatch() override;
    // False when the folder cannot be watched (missing, not a folder, no inotify left).
    bool watch(const QString &folder);
    bool isWatching() const { return m_watch >= 0; }

Q_SIGNALS:
    void fileChanged(const QString &name);

private:
    void readEvents();

    int m_fd = -1;
    int m_watch = -1;
    QSocketNotifier *m_notifier = nullptr;
};

// The identity of a file's present content as the file system tells it; two saves of the same
// bytes within one clock tick look alike, which is why the inode is part of it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp &) const = default;
};
std::optional<FileStamp> fileStampOf(const QString &path);

// The watch of one side: events of exactly this path (names compare case-sensitively, as the file
// system does) restart a timer; when it runs out, settled() unless the file is still the one the
// page itself last wrote.
class SideFileWatch : public QObject {
    Q_OBJECT
public:
    SideFileWatch(const QString &path, int debounceMs, QObject *parent = nullptr);
    bool isWatching() const { return m_folder.isWatching(); }
    bool isPending() const { return m_debounce.isActive(); }
    QString path() const { return m_path; }
    // After the page wrote the file: the file as it is now is the page's own.
    void noteOwnWrite();

Q_SIGNALS:
    void settled();

private:
    QString m_path;
    QString m_name;
    FolderChangeWatch m_folder;
    QTimer m_debounce;
    std::optional<FileStamp> m_ownWrite;
};

} // namespace pelidorn
