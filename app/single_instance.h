#pragma once
// Hand-over between processes of one user: a running window listens on a loopback port; a second
// start with --merge and the file manager's context-menu entries send it one JSON request line.
// The port and a per-run token live in files only this user can read in the private runtime
// folder; a request without the right token is dropped, since any local user can reach a
// loopback port.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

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
QString portFileName();  // "pelidorn_port.txt"
QString tokenFileName(); // "pelidorn_token.txt"

class SingleInstanceServer : public QObject {
    Q_OBJECT
public:
    using OpenCallback = std::function<void(const QString &left, const QString &right)>;
    using MergeCallback = std::function<void(const MergeLaunchRequest &request)>;

    // A request line longer than this is not a request; the connection is dropped.
    static constexpr int maxRequestBytes = 64 * 1024;
    // Connections still sending when this many are open are refused, and each gets this long.
    static constexpr int maxPendingConnections = 16;
    static constexpr int connectionTimeoutMs = 10000;

    explicit SingleInstanceServer(const QString &runtimeDir = {}, QObject *parent = nullptr);
    ~SingleInstanceServer() override;

    // Listens on 127.0.0.1 at a port the system chooses, then writes the token file and the port
    // file. False (with the reason) when it cannot listen or write them.
    bool start(OpenCallback onOpen, MergeCallback onMerge, QString *error = nullptr);
    quint16 port() const;

    // Handles one received line: a JSON object with the right "token" and an "open" or "merge"
    // action with all its paths non-empty. Anything else is dropped silently.
    void handleInstanceRequest(const QByteArray &line);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void finish(QTcpSocket *socket);

    QString m_runtimeDir;
    QString m_filesDir;
    QTcpServer *m_server;
    QByteArray m_token;
    OpenCallback m_onOpen;
    MergeCallback m_onMerge;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Sends the merge request to a running window. True when the line was written; false when no
// window runs (no port file, no token file, refused connection, 2 s connect time-out).
bool forwardToRunningInstance(const MergeLaunchRequest &request, const QString &runtimeDir = {});
// Sends an open request for two paths, as the file manager entries do.
bool sendOpenRequest(const QString &left, const QString &right, const QString &runtimeDir = {});

} // namespace pelidorn
