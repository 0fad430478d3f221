#include "app/single_instance.h"

#include "engine/logging.h"
#include "engine/private_dir.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace pelidorn {

using json = nlohmann::ordered_json;

const char mergeUsageLine[] = "pelidorn --merge requires --base, --left, --right, and --output";

namespace {

constexpr int connectTimeoutMs = 2000;
constexpr int tokenBytes = 32;

std::optional<QString> argumentValue(const QStringList &args, const QString &name) {
    const QString joined = name + QLatin1Char('=');
    for (int i = 0; i < args.size(); ++i) {
        if (args[i].startsWith(joined))
            return args[i].mid(joined.size());
        if (args[i] == name && i + 1 < args.size())
            return args[i + 1];
    }
    return std::nullopt;
}

// Reads a small file of the runtime folder; none when missing, unreadable or too large.
std::optional<QByteArray> readSmallFile(const QString &path, qint64 cap) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(cap + 1);
    if (bytes.size() > cap)
        return std::nullopt;
    return bytes;
}

bool sameBytes(const QByteArray &a, const QByteArray &b) {
    // The whole length is always compared, so timing tells nothing about the token.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool sendRequest(json request, const QString &runtimeDir) {
    const auto dir = instanceRuntimeDir(runtimeDir);
    if (!dir)
        return false;
    const auto portText = readSmallFile(*dir + QLatin1Char('/') + portFileName(), 64);
    const auto token = readSmallFile(*dir + QLatin1Char('/') + tokenFileName(), 1024);
    if (!portText || !token)
        return false;
    bool ok = false;
    const uint port = portText->trimmed().toUInt(&ok, 10);
    if (!ok || port == 0 || port > 65535)
        return false;
    request["token"] = token->trimmed().toStdString();
    const QByteArray line =
        QByteArray::fromStdString(request.dump(-1, ' ', false, json::error_handler_t::replace)) + '\n';

    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    if (socket.write(line) != line.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(connectTimeoutMs))
            return false;
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(connectTimeoutMs);
    return true;
}

} // namespace

std::optional<MergeLaunchRequest> parseMergeArguments(const QStringList &arguments) {
    const auto base = argumentValue(arguments, QStringLiteral("--base"));
    const auto left = argumentValue(arguments, QStringLiteral("--left"));
    const auto right = argumentValue(arguments, QStringLiteral("--right"));
    const auto output = argumentValue(arguments, QStringLiteral("--output"));
    if (!base || !left || !right || !output) {
        std::fprintf(stderr, "%s\n", mergeUsageLine);
        return std::nullopt;
    }
    return MergeLaunchRequest{*base, *left, *right, *output};
}

std::optional<QString> instanceRuntimeDir(const QString &runtimeDir) {
    if (!runtimeDir.isEmpty())
        return runtimeDir;
    return privateRuntimeDir();
}

QString portFileName() { return QStringLiteral("pelidorn_port.txt"); }
QString tokenFileName() { return QStringLiteral("pelidorn_token.txt"); }

SingleInstanceServer::SingleInstanceServer(const QString &runtimeDir, QObject *parent)
    : QObject(parent), m_runtimeDir(runtimeDir), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &SingleInstanceServer::onNewConnection);
}

SingleInstanceServer::~SingleInstanceServer() {
    // Our runtime files go with us, unless a newer window has replaced them with its own.
    if (m_token.isEmpty() || m_filesDir.isEmpty())
        return;
    const QString tokenPath = m_filesDir + QLatin1Char('/') + tokenFileName();
    const QString portPath = m_filesDir + QLatin1Char('/') + portFileName();
    if (readSmallFile(tokenPath, 1024) == m_token) {
        QFile::remove(portPath);
        QFile::remove(tokenPath);
    }
}

quint16 SingleInstanceServer::port() const { return m_server->serverPort(); }

bool SingleInstanceServer::start(OpenCallback onOpen, MergeCallback onMerge, QString *error) {
    m_onOpen = std::move(onOpen);
    m_onMerge = std::move(onMerge);
    QString why;
    const auto dir = m_runtimeDir.isEmpty() ? privateRuntimeDir(&why) : std::optional<QString>(m_runtimeDir);
    if (!dir) {
        if (error) *error = why;
        return false;
    }
    if (!m_server->isListening() && !m_server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        if (error) *error = m_server->errorString();
        return false;
    }
    QByteArray random(tokenBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), tokenBytes / 4);
    m_token = random.toHex();
    // The token goes first, so that a client that sees the new port also finds its token.
    if (!replacePrivateFile(*dir + QLatin1Char('/') + tokenFileName(), m_token, &why) ||
        !replacePrivateFile(*dir + QLatin1Char('/') + portFileName(), QByteArray::number(port()), &why)) {
        if (error) *error = why;
        return false;
    }
    m_filesDir = *dir;
    return true;
}

void SingleInstanceServer::onNewConnection() {
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_buffers.size() >= maxPendingConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // A last line without a line feed counts once the sender has closed.
            if (!m_buffers.contains(socket))
                return;
            onReadyRead(socket);
            if (m_buffers.contains(socket)) {
                const QByteArray rest = m_buffers.value(socket);
                if (!rest.isEmpty())
                    handleInstanceRequest(rest);
                finish(socket);
            }
        });
        QTimer::singleShot(connectionTimeoutMs, socket, [this, socket] {
            if (m_buffers.contains(socket))
                finish(socket);
        });
    }
}

void SingleInstanceServer::onReadyRead(QTcpSocket *socket) {
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    const QByteArray chunk = socket->read(maxRequestBytes + 1 - buffer.size());
    buffer += chunk;
    const int newline = buffer.indexOf('\n');
    if (newline >= 0) {
        const QByteArray line = buffer.left(newline);
        finish(socket);
        // One request per connection: whatever follows the first line is ignored.
        handleInstanceRequest(line);
        return;
    }
    if (buffer.size() > maxRequestBytes)
        finish(socket);
}

void SingleInstanceServer::finish(QTcpSocket *socket) {
    m_buffers.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstanceServer::handleInstanceRequest(const QByteArray &line) {
    if (line.size() > maxRequestBytes || m_token.isEmpty())
        return;
    // The parser rejects malformed UTF-8 as well as malformed JSON.
    const json request = json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return;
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
        return;
    QString action;
    if (!text("action", action))
        return;
    if (action == QLatin1String("open")) {
        QString left, right;
        if (!text("left", left) || !text("right", right))
            return;
        if (!left.isEmpty() && !right.isEmpty() && m_onOpen)
            m_onOpen(left, right);
    } else if (action == QLatin1String("merge")) {
        MergeLaunchRequest r;
        if (!text("base", r.base) || !text("left", r.left) || !text("right", r.right) || !text("output", r.output))
            return;
        if (!r.base.isEmpty() && !r.left.isEmpty() && !r.right.isEmpty() && !r.output.isEmpty() && m_onMerge)
            m_onMerge(r);
    }
}

bool forwardToRunningInstance(const MergeLaunchRequest &request, const QString &runtimeDir) {
    json j = json::object();
    j["action"] = "merge";
    j["base"] = request.base.toStdString();
    j["left"] = request.left.toStdString();
    j["right"] = request.right.toStdString();
    j["output"] = request.output.toStdString();
    return sendRequest(std::move(j), runtimeDir);
}

bool sendOpenRequest(const QString &left, const QString &right, const QString &runtimeDir) {
    json j = json::object();
    j["action"] = "open";
    j["left"] = left.toStdString();
    j["right"] = right.toStdString();
    return sendRequest(std::move(j), runtimeDir);
}

} // namespace pelidorn
