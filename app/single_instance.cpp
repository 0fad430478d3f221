#include "app/single_instance.h"

#include "engine/logging.h"
#include "engine/private_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace pelidorn {

using json = nlohmann::ordered_json;

namespace {

constexpr int connectTimeoutMs = 2000;
constexpr int tokenBytes = 32;

bool sameBytes(const QByteArray &a, const QByteArray &b) {
    // The whole length is always compared, so timing tells nothing about the token.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The uid of the process at the other end of a local socket; none when the system cannot say.
std::optional<uid_t> peerUserId(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

std::unique_ptr<QLockFile> lockInstanceStart(const QString &runtimeDir, int timeoutMs) {
    const auto dir = instanceRuntimeDir(runtimeDir);
    if (!dir)
        return nullptr;
    auto lock = std::make_unique<QLockFile>(*dir + QStringLiteral("/pelidorn_instance.lock"));
    // A lock left by a crashed start is taken over once its process is gone.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(timeoutMs))
        return nullptr;
    return lock;
}

SingleInstanceServer::SingleInstanceServer(const QString &runtimeDir, QObject *parent)
    : QObject(parent), m_runtimeDir(runtimeDir), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceServer::onNewConnection);
}

SingleInstanceServer::~SingleInstanceServer() {
    // Our runtime files go with us, unless a newer window has replaced them with its own.
    if (m_token.isEmpty() || m_filesDir.isEmpty())
        return;
    m_server->close(); // removes the socket file
    if (readInstanceToken(m_filesDir) == m_token)
        QFile::remove(m_filesDir + QLatin1Char('/') + tokenFileName());
}

QString SingleInstanceServer::socketPath() const { return m_server->fullServerName(); }

bool SingleInstanceServer::start(OpenCallback onOpen, MergeCallback onMerge, QString *error) {
    m_onOpen = std::move(onOpen);
    m_onMerge = std::move(onMerge);
    if (m_server->isListening())
        return true;
    QString why;
    const auto dir = m_runtimeDir.isEmpty() ? privateRuntimeDir(&why) : std::optional<QString>(m_runtimeDir);
    if (!dir) {
        if (error) *error = why;
        return false;
    }
    const QString socketPath = *dir + QLatin1Char('/') + socketFileName();
    {
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(connectTimeoutMs)) {
            if (error) *error = QStringLiteral("another window already listens at %1").arg(socketPath);
            return false;
        }
    }
    // Nobody answers: whatever is left there is the socket of a window that crashed.
    QLocalServer::removeServer(socketPath);
    QByteArray random(tokenBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), tokenBytes / 4);
    m_token = random.toHex();
    // The token goes first, so that a client that reaches the socket also finds its token.
    if (!replacePrivateFile(*dir + QLatin1Char('/') + tokenFileName(), m_token, &why)) {
        if (error) *error = why;
        return false;
    }
    if (!m_server->listen(socketPath)) {
        if (error) *error = m_server->errorString();
        return false;
    }
    m_filesDir = *dir;
    return true;
}

void SingleInstanceServer::onNewConnection() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Only this user's processes may talk to the window, whatever the socket file allows.
        if (m_pending.size() >= maxPendingConnections || peerUserId(socket->socketDescriptor()) != ::getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_pending.insert(socket, Pending{});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // A last line without a line feed counts once the sender has closed.
            if (!m_pending.contains(socket))
                return;
            onReadyRead(socket);
            if (m_pending.contains(socket)) {
                const Pending rest = m_pending.value(socket);
                if (rest.headerChecked && !rest.buffer.isEmpty())
                    handleInstanceRequest(rest.buffer);
                finish(socket);
            }
        });
        QTimer::singleShot(headerTimeoutMs, socket, [this, socket] {
            if (m_pending.contains(socket) && !m_pending.value(socket).headerChecked)
                finish(socket);
        });
        QTimer::singleShot(connectionTimeoutMs, socket, [this, socket] {
            if (m_pending.contains(socket))
                finish(socket);
        });
    }
}

void SingleInstanceServer::onReadyRead(QLocalSocket *socket) {
    if (!m_pending.contains(socket))
        return;
    Pending &pending = m_pending[socket];
    if (!pending.headerChecked) {
        pending.buffer += socket->read(tokenHeaderBytes - pending.buffer.size());
        if (pending.buffer.size() < tokenHeaderBytes)
            return;
        // Nothing of the request is read, let alone parsed, before the token is right.
        if (m_token.isEmpty() || !sameBytes(pending.buffer, m_token)) {
            finish(socket);
            return;
        }
        pending.headerChecked = true;
        pending.buffer.clear();
    }
    pending.buffer += socket->read(maxRequestBytes + 1 - pending.buffer.size());
    const int newline = pending.buffer.indexOf('\n');
    if (newline >= 0) {
        // One request per connection: whatever follows the first line is ignored.
        const QByteArray line = pending.buffer.left(newline);
        answer(socket, handleInstanceRequest(line, socket), true);
        return;
    }
    if (pending.buffer.size() > maxRequestBytes)
        finish(socket);
}

void SingleInstanceServer::answer(QLocalSocket *socket, bool delivered, bool awaitOutcome) {
    m_pending.remove(socket);
    socket->disconnect(this);
    socket->write(delivered ? "ok\n" : "refused\n");
    socket->flush();
    if (delivered && awaitOutcome && m_awaiting.contains(socket) && socket->state() == QLocalSocket::ConnectedState) {
        Awaiting &awaiting = m_awaiting[socket];
        awaiting.acknowledged = true;
        if (awaiting.exitCode) {
            writeOutcome(socket, *awaiting.exitCode);
            return;
        }
        // The sender went away (git's merge tool was interrupted): nobody is left to tell.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_awaiting.remove(socket);
            socket->deleteLater();
        });
        return;
    }
    m_awaiting.remove(socket);
    socket->disconnectFromServer();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}

void SingleInstanceServer::sendOutcome(QLocalSocket *socket, int exitCode) {
    const auto it = m_awaiting.find(socket);
    if (it == m_awaiting.end() || it->exitCode)
        return;
    if (!it->acknowledged) {
        it->exitCode = exitCode; // written right after the acknowledgement
        return;
    }
    writeOutcome(socket, exitCode);
}

void SingleInstanceServer::writeOutcome(QLocalSocket *socket, int exitCode) {
    m_awaiting.remove(socket);
    socket->disconnect(this);
    socket->write("exit " + QByteArray::number(exitCode) + '\n');
    // This also runs while the window shuts down, when no event loop writes for us.
    socket->flush();
    if (socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(1000);
    socket->disconnectFromServer();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}

void SingleInstanceServer::finish(QLocalSocket *socket) {
    m_pending.remove(socket);
    m_awaiting.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

bool SingleInstanceServer::handleInstanceRequest(const QByteArray &line, QLocalSocket *socket) {
    if (line.size() > maxRequestBytes || m_token.isEmpty())
        return false;
    // The parser rejects malformed UTF-8 as well as malformed JSON.
    const json request = json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return false;
    auto text = [&request](const char *key, QString &out) {
        const auto it = request.find(key);
        if (it == request.end()) {
            out.clear();
            return true;
        }
        if (!it->is_string())
            return false;
        out = QString::fromStdString(it->get<std::string>());
        return true;
    };
    const auto token = request.find("token");
    if (token == request.end() || !token->is_string() ||
        !sameBytes(QByteArray::fromStdString(token->get<std::string>()), m_token))
        return false;
    QString action;
    if (!text("action", action))
        return false;
    if (action == QLatin1String("open")) {
        QString left, right;
        if (!text("left", left) || !text("right", right))
            return false;
        if (left.isEmpty() || right.isEmpty() || !m_onOpen)
            return false;
        m_onOpen(left, right);
        return true;
    } else if (action == QLatin1String("merge")) {
        MergeLaunchRequest r;
        if (!text("base", r.base) || !text("left", r.left) || !text("right", r.right) || !text("output", r.output))
            return false;
        if (r.base.isEmpty() || r.left.isEmpty() || r.right.isEmpty() || r.output.isEmpty() || !m_onMerge)
            return false;
        if (socket)
            m_awaiting.insert(socket, Awaiting{});
        QPointer<SingleInstanceServer> self(this);
        QPointer<QLocalSocket> to(socket);
        m_onMerge(r, [self, to](int exitCode) {
            if (self && to)
                self->sendOutcome(to, exitCode);
        });
        return true;
    }
    return false;
}

} // namespace pelidorn
