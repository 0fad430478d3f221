#pragma once
// Hand-over between processes of one user: a running window listens on a local socket in the
// private runtime folder; a second start with --merge and the file manager's context-menu entries
// send it one JSON request line. A connection must come from this user (checked by the peer's
// user id) and begin with the per-run token, which lives in a file only this user can read;
// anything else is dropped before a byte of the request is parsed. Each delivered request is
// acknowledged, so the sender can tell a lost request from a delivered one. A merge request's
// connection then stays open until its tab has an outcome: the window writes the exit code the
// sender is to end with, and a connection that closes without one (the window crashed) means 1,
// so a caller such as git's merge tool never takes an unsettled file for a resolved one.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace pelidorn {

// The four paths of a --merge start.
struct MergeLaunchRequest {
    QString base;
    QString left;
    QString right;
    QString output;
    bool operator==(const MergeLaunchRequest &) const = default;
};

// Reads --base, --left, --right and --output, each as "--name=value" or "--name value"; the first
// argument that yields a value wins. When one is missing, writes the usage line to standard
// error and gives none.
std::optional<MergeLaunchRequest> parseMergeArguments(const QStringList &arguments);
extern const char mergeUsageLine[];

// The files in the runtime folder (empty: this user's private folder; none when it is unusable).
std::optional<QString> instanceRuntimeDir(const QString &runtimeDir = {});
QString socketFileName(); // "pelidorn_instance.sock"
QString tokenFileName();  // "pelidorn_token.txt"
// The running window's token from the folder's token file; none when it is missing, not private
// to this user, or not a token.
std::optional<QByteArray> readInstanceToken(const QString &dir);

// Serialises the start of two windows at once: held while a start looks for a running window and,
// finding none, starts its own server. None when the lock cannot be had within the time-out.
std::unique_ptr<QLockFile> lockInstanceStart(const QString &runtimeDir = {}, int timeoutMs = 10000);

class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    using OpenCallback = std::function<void(const QString &left, const QString &right)>;
    // Reports the outcome of a handed-over merge to its sender: 0 when every conflict was settled
    // and the output saved, 1 otherwise. Only the first call counts; calls after the sender or
    // the server went away do nothing.
    using MergeOutcome = std::function<void(int exitCode)>;
    using MergeCallback = std::function<void(const MergeLaunchRequest &request, MergeOutcome outcome)>;

    // A request line longer than this is not a request; the connection is dropped.
    static constexpr int maxRequestBytes = 64 * 1024;
    // Connections still sending when this many are open are refused. The token header must
    // arrive within headerTimeoutMs and the whole request within connectionTimeoutMs.
    static constexpr int maxPendingConnections = 16;
    static constexpr int headerTimeoutMs = 2000;
    static constexpr int connectionTimeoutMs = 10000;
    // The token is sent first as this many hexadecimal characters.
    static constexpr int tokenHeaderBytes = 64;

    explicit SingleInstanceServer(const QString &runtimeDir = {}, QObject *parent = nullptr);
    ~SingleInstanceServer() override;

    // Writes a fresh token file, then listens on the socket of the runtime folder (a socket left by
    // a crashed window is replaced). False (with the reason) when another window listens there
    // already, or the socket or the token file cannot be made.
    bool start(OpenCallback onOpen, MergeCallback onMerge, QString *error = nullptr);
    QString socketPath() const;

    // Handles one received line: a JSON object with the right "token" and an "open" or "merge"
    // action with all its paths non-empty. Anything else is dropped silently. True when the
    // request was handed on. A merge's outcome goes to `socket` (none: it goes nowhere).
    bool handleInstanceRequest(const QByteArray &line, QLocalSocket *socket = nullptr);

private:
    struct Pending {
        QByteArray buffer;
        bool headerChecked = false;
    };
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);
    void answer(QLocalSocket *socket, bool delivered, bool awaitOutcome);
    void finish(QLocalSocket *socket);
    void sendOutcome(QLocalSocket *socket, int exitCode);
    void writeOutcome(QLocalSocket *socket, int exitCode);

    QString m_runtimeDir;
    QString m_filesDir;
    QLocalServer *m_server;
    QByteArray m_token;
    OpenCallback m_onOpen;
    MergeCallback m_onMerge;
    QHash<QLocalSocket *, Pending> m_pending;
    // Merge connections waiting for their tab's outcome: whether "ok" went out, and an outcome
    // that came before it.
    struct Awaiting {
        bool acknowledged = false;
        std::optional<int> exitCode;
    };
    QHash<QLocalSocket *, Awaiting> m_awaiting;
};

// Sends the merge request to a running window, its paths made absolute against this process's
// folder first, and waits (without a time limit: a person is resolving) for the outcome of its
// tab. None when no window runs or the request was not delivered; else the exit code the window
// reported, 1 when the connection ended without one. `delivered` runs once the window has
// acknowledged the request, before the wait.
std::optional<int> forwardToRunningInstance(const MergeLaunchRequest &request, const QString &runtimeDir = {},
                                            const std::function<void()> &delivered = {});
// Sends an open request for two paths, as the file manager entries do; true when acknowledged.
bool sendOpenRequest(const QString &left, const QString &right, const QString &runtimeDir = {});

} // namespace pelidorn
