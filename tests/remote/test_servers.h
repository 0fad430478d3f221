#pragma once
// Starts the loopback servers of scripts/test_servers for one test and stops them afterwards.
// Each helper prints "port N" (or "ports A B ...") on its first line and stays in the foreground.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFuture>
#include <QFutureWatcher>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pelidorn::test {

inline QString scriptsDir() {
    return QStringLiteral(PELIDORN_FIXTURES "/../../scripts/test_servers");
}

// Spins the event loop until the condition holds or the time runs out (generous: the machine
// may be busy).
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The future's value, or its failure rethrown, after running the event loop until it finished.
template <typename T> T await(QFuture<T> future, int timeoutMs = 120000) {
    waitUntil([&] { return future.isFinished(); }, timeoutMs);
    if (!future.isFinished())
        throw std::runtime_error("future did not finish in time");
    return future.result();
}

class ServerProcess {
public:
    ServerProcess(const QString &program, const QStringList &arguments, int timeoutMs = 900000) {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        QByteArray out;
        waitUntil(
            [&] {
                out += m_process.readAllStandardOutput();
                return out.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        const QByteArray line = out.left(out.indexOf('\n')).trimmed();
        for (const QByteArray &part : line.split(' ').mid(1))
            m_ports.append(part.toInt());
        if (m_ports.isEmpty())
            m_error = QString::fromUtf8(line + "\n" + m_process.readAllStandardError());
    }
    ~ServerProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(10000);
            }
        }
    }
    bool ok() const { return !m_ports.isEmpty(); }
    int port(int i = 0) const { return m_ports.value(i); }
    const QString &error() const { return m_error; }

private:
    QProcess m_process;
    QList<int> m_ports;
    QString m_error;
};

inline void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Trusts the test CA in this process only.
inline void trustTestCa(const QString &caPem) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(caPem));
    QSslConfiguration::setDefaultConfiguration(config);
}

// nginx with the four certificates and a plain port, serving docroot.
struct NginxServers {
    QTemporaryDir work;
    QString docroot;
    std::unique_ptr<ServerProcess> process;
    int trusted = 0, selfSigned = 0, wrongHost = 0, expired = 0, plain = 0;

    NginxServers() {
        docroot = work.path() + QStringLiteral("/www");
        QDir().mkpath(docroot);
    }
    void start() {
        process = std::make_unique<ServerProcess>(
            QStringLiteral("bash"), QStringList{scriptsDir() + QStringLiteral("/nginx.sh"),
                                                work.path() + QStringLiteral("/nginx"), docroot});
        trusted = process->port(0), selfSigned = process->port(1), wrongHost = process->port(2);
        expired = process->port(3), plain = process->port(4);
        // Listening may follow the printed line by a moment.
        waitForPort(plain);
    }
    QString certs() const { return work.path() + QStringLiteral("/nginx/certs"); }
    QString url(int port, const QString &path, bool tls = true) const {
        return (tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
               QString::number(port) + path;
    }
    static void waitForPort(int port);
};

} // namespace pelidorn::test

#include <QTcpSocket>

inline void pelidorn::test::NginxServers::waitForPort(int port) {
    waitUntil(
        [port] {
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            return s.waitForConnected(200);
        },
        60000);
}
