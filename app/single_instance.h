#pragma once
// Hand-over between processes of one user: a running window listens on a local socket in the
// private runtime folder; a second start with --merge and the file manager's context-menu entries
// send it one JSON request line. A connection must come from this user (checked by the peer's
// user id) and begin with the per-run token, which lives in a file only this user can read;
// anything else is dropped before a byte of the request is parsed. Each delivered request is
// acknowledged, so the sender can tell a lost request from a delivered one.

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
    using MergeCallback = std::function<void(const MergeLaunchRequest &request)>;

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
    // request was handed on.
    bool handleInstanceRequest(const QByteArray &line);

private:
    struct Pending {
        QByteArray buffer;
        bool headerChecked = false;
    };
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);
    void answer(QLocalSocket *socket, bool delivered);
    void finish(QLocalSocket *socket);

    QString m_runtimeDir;
    QString m_filesDir;
    QLocalServer *m_server;
    QByteArray m_token;
    OpenCallback m_onOpen;
    MergeCallback m_onMerge;
    QHash<QLocalSocket *, Pending> m_pending;
};

// Sends the merge request to a running window, its paths made absolute against this process's
// folder first. True only when the window acknowledged it; false when no window runs or the
// request was not delivered.
bool forwardToRunningInstance(const MergeLaunchRequest &request, const QString &runtimeDir = {});
// Sends an open request for two paths, as the file manager entries do; true when acknowledged.
bool sendOpenRequest(const QString &left, const QString &right, const QString &runtimeDir = {});

} // namespace pelidorn
