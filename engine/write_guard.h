#pragma once
// Every write to a file that belongs to the user runs inside one explicit save flow. The guard
// refuses a write outside a flow and a second flow while one is running.

#include <QString>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace pelidorn {

// A call made in the wrong program state (a write outside a save flow, a nested save flow).
class StateError : public std::logic_error {
public:
    explicit StateError(const QString &message) : std::logic_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

class WriteGuard {
public:
    // Runs one save flow and returns the action's result; an exception thrown by the action
    // passes through unchanged. Throws StateError at once when a flow is already running.
    template <typename Action>
    static auto run(Action &&action) -> decltype(action()) {
        enter();
        struct Leave {
            ~Leave() { WriteGuard::leave(); }
        } leave;
        return std::forward<Action>(action)();
    }

    static bool isActive() { return s_counter.load() > 0; }
    static int depth() { return s_counter.load(); }

private:
    static void enter();
    static void leave() { --s_counter; }
    static std::atomic<int> s_counter;
};

// Returns when a save flow is running; throws StateError naming the path otherwise.
void assertInsideWriteGuard(const QString &path);

// What a path itself is on the file system (a link is not followed): its device and inode, and
// whether it is a link. None when nothing is there.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool link = false;
    bool regular = false; // a plain file (not a folder, device or link)
    bool operator==(const FileIdentity &) const = default;
};
std::optional<FileIdentity> fileIdentityOf(const QString &path);

// The file that edits were made over, taken when they began. A save writes through it only while
// the path is still that file: a path that became a link, or another file, may have been swapped
// by someone else to redirect the write (into ~/.profile, say).
struct SaveBaseline {
    std::optional<FileIdentity> identity; // none: there was no file yet
    bool followLink = false;              // the path was a link when the edits began
    bool operator==(const SaveBaseline &) const = default;
};
SaveBaseline saveBaselineOf(const QString &path);

enum class TargetChange { none, becameLink, replaced };
TargetChange targetChangeSince(const QString &path, const SaveBaseline &baseline);

// A save refused because its path is no longer the file the edits were made over.
class WriteTargetChangedError : public std::runtime_error {
public:
    WriteTargetChangedError(const QString &path, TargetChange change);
    QString path() const { return m_path; }
    TargetChange change() const { return m_change; }

private:
    QString m_path;
    TargetChange m_change;
};

// Writes the bytes to a new temporary file beside the target (created exclusively, not through a
// link) and renames it over the target, keeping the old file's permission bits. A link at the path
// is replaced, never written through, unless followLink: then the file it leads to is replaced.
// Throws std::runtime_error with the reason; a failure leaves the old file as it was.
void replaceFileAtomically(const QString &path, const QByteArray &bytes, bool followLink);

// The same for content handed over piece by piece: a large file made of its old bytes and a few
// changed ones is written without holding it whole in memory. An exception thrown by the content
// (a failed read of its source) removes the temporary file and passes through; the target stays.
using ContentSink = std::function<void(const char *data, qint64 size)>;
using FileContentWriter = std::function<void(const ContentSink &write)>;
void replaceFileAtomically(const QString &path, const FileContentWriter &content, bool followLink);

} // namespace pelidorn
