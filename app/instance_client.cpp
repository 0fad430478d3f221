// The sending side of the hand-over. It speaks to the window's local socket with the system's
// own calls rather than the toolkit's network module: a second start with --merge runs this
// before anything else, and the console executable that holds it loads no network library.

#include "app/single_instance.h"

#include "engine/private_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelidorn {

using json = nlohmann::ordered_json;

const char mergeUsageLine[] = "pelidorn --merge requires --base, --left, --right, and --output";

namespace {

constexpr int connectTimeoutMs = 2000;
constexpr int acknowledgeTimeoutMs = 10000;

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

// Waits for the socket to become ready for `events`; false on time-out or failure.
bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

// What became of a request: not delivered, delivered, or delivered with the window's outcome.
struct Reply {
    bool delivered = false;
    std::optional<int> exitCode;
};

// Reads up to the next line feed (at most 64 bytes); waits at most timeoutMs (-1: for good).
// Empty when the socket closed, failed or stayed silent.
QByteArray readLine(int fd, QByteArray &buffer, int timeoutMs) {
    while (!buffer.contains('\n') && buffer.size() < 64) {
        if (!waitFor(fd, POLLIN, timeoutMs))
            break;
        char chunk[64];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.append(chunk, qsizetype(n));
    }
    const int end = buffer.indexOf('\n');
    if (end < 0)
        return {};
    const QByteArray line = buffer.left(end + 1);
    buffer.remove(0, end + 1);
    return line;
}

Reply sendRequest(json request, const QString &runtimeDir, bool awaitOutcome = false,
                  const std::function<void()> &delivered = {}) {
    const auto dir = instanceRuntimeDir(runtimeDir);
    if (!dir)
        return {};
    const auto token = readInstanceToken(*dir);
    if (!token)
        return {};
    request["token"] = token->toStdString();
    const QByteArray line =
        QByteArray::fromStdString(request.dump(-1, ' ', false, json::error_handler_t::replace)) + '\n';

    const QByteArray path = QFile::encodeName(*dir + QLatin1Char('/') + socketFileName());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A window whose queue of connections is full makes the connect wait; not longer than this.
    const timeval limit{connectTimeoutMs / 1000, (connectTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return {};
    const QByteArray message = *token + line;
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t n = ::send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        sent += n;
    }
    // The window answers once it has taken the request; silence or a closed socket means lost.
    QByteArray buffer;
    if (readLine(fd, buffer, acknowledgeTimeoutMs) != "ok\n")
        return {};
    Reply reply{true, std::nullopt};
    if (!awaitOutcome)
        return reply;
    if (delivered)
        delivered();
    // Then the outcome of the tab, however long the person takes. Anything but "exit 0" (the
    // window crashed, was killed, or said something else) leaves the caller's file unresolved.
    const QByteArray outcome = readLine(fd, buffer, -1);
    reply.exitCode = outcome == "exit 0\n" ? 0 : 1;
    return reply;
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

QString socketFileName() { return QStringLiteral("pelidorn_instance.sock"); }
QString tokenFileName() { return QStringLiteral("pelidorn_token.txt"); }

std::optional<QByteArray> readInstanceToken(const QString &dir) {
    const auto token = readPrivateFile(dir + QLatin1Char('/') + tokenFileName(), 1024);
    if (!token)
        return std::nullopt;
    const QByteArray trimmed = token->trimmed();
    if (trimmed.size() != SingleInstanceServer::tokenHeaderBytes)
        return std::nullopt;
    return trimmed;
}

std::optional<int> forwardToRunningInstance(const MergeLaunchRequest &request, const QString &runtimeDir,
                                            const std::function<void()> &delivered) {
    // The window runs in another folder; a relative name means one in this process's folder.
    const auto absolute = [](const QString &path) {
        return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    };
    json j = json::object();
    j["action"] = "merge";
    j["base"] = absolute(request.base).toStdString();
    j["left"] = absolute(request.left).toStdString();
    j["right"] = absolute(request.right).toStdString();
    j["output"] = absolute(request.output).toStdString();
    const Reply reply = sendRequest(std::move(j), runtimeDir, true, delivered);
    if (!reply.delivered)
        return std::nullopt;
    return reply.exitCode.value_or(1);
}

bool sendOpenRequest(const QString &left, const QString &right, const QString &runtimeDir) {
    json j = json::object();
    j["action"] = "open";
    j["left"] = left.toStdString();
    j["right"] = right.toStdString();
    return sendRequest(std::move(j), runtimeDir).delivered;
}

} // namespace pelidorn
