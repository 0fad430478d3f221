// Fetching a 50 MiB file over FTPS (explicit TLS) from vsftpd on loopback: Pelidorn's client against curl on the same server and file.
// Needs root (vsftpd logs a system user in). Run: build/bench/ftp_fetch_bench

#include "remote/ftp_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelidorn;

namespace {

// Holds everything the two benchmarks fetch from: the 50 MiB file, a fresh certificate and the
// running server process. The constructor blocks until the server announces its port; port stays 0
// if it never does, and the benchmarks then skip.
struct Server {
    QTemporaryDir dir;
    QString root, cert, key;
    QProcess process;
    int port = 0;

    Server() {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        root = dir.path() + "/root";
        QDir().mkpath(root);
        ::chmod(QFile::encodeName(root).constData(), 0755);
        QFile big(root + "/big.bin");
        big.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        // The shifted term changes every 128 bytes, so the data does not simply repeat every 256:
        // byte 0 is 0, while byte 256 is (33536 ^ 2) cut to eight bits, which is 2.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 7));
        for (int i = 0; i < 50; ++i)
            big.write(block);
        big.close();
        ::chmod(QFile::encodeName(big.fileName()).constData(), 0644);
        cert = dir.path() + "/cert.pem";
        key = dir.path() + "/key.pem";
        QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                                      "-out", cert});
        ::chmod(QFile::encodeName(key).constData(), 0644);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("/usr/bin/python3", {QStringLiteral(PELIDORN_SOURCE_DIR "/scripts/ftp_test_server.py"), "vsftpd",
                                           "--root", root, "--user", "pelidorn-ftp", "--password", "pw", "--cert", cert,
                                           "--key", key, "--work", dir.path()});
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        // Gives up after 30 seconds, or sooner if the process exits.
        while (clock.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(200);
            out += process.readAll();
            const int at = out.indexOf("READY ");
            // A read can end in the middle of the line, so the port is taken only once its newline
            // has arrived: "READY 2121\n" gives at = 0, newline at 10, and 10 - 0 - 6 = 4 digits.
            if (at >= 0 && out.indexOf('\n', at) > at) {
                port = out.mid(at + 6, out.indexOf('\n', at) - at - 6).trimmed().toInt();
                break;
            }
        }
    }
    ~Server() {
        process.kill();
        process.waitForFinished(5000);
    }
};

// The first call starts the server, and both benchmarks then share it.
Server *server() {
    static Server *s = new Server; // lives for the whole run
    return s;
}

void BM_PelidornFtpsFetch(benchmark::State &state) {
    // The user check comes first, so without root the server is never started.
    if (::geteuid() != 0 || server()->port == 0) {
        state.SkipWithError("needs root and vsftpd");
        return;
    }
    const FtpLocation location{"pelidorn-ftp", "127.0.0.1", "/big.bin", server()->port, true, QString()};
    const FtpTransport transport{StepLimits{}, QSslCertificate::fromPath(server()->cert)};
    RemoteFetchRequest request;
    request.location = location;
    for (auto _ : state) {
        const auto result = fetchFtpFile(location, FtpCredential{"pelidorn-ftp", "pw"}, request, transport);
        if (result.bytes.size() != 50 << 20)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(result.bytes.constData());
    }
}
// Real time is used so that the figures compare with curl, whose work happens in a child process.
BENCHMARK(BM_PelidornFtpsFetch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

void BM_CurlFtpsFetch(benchmark::State &state) {
    if (::geteuid() != 0 || server()->port == 0) {
        state.SkipWithError("needs root and vsftpd");
        return;
    }
    // The ftp scheme together with --ssl-reqd makes curl use explicit TLS, as the other benchmark
    // does.
    const QString url = QString("ftp://pelidorn-ftp:pw@127.0.0.1:%1/big.bin").arg(server()->port);
    for (auto _ : state) {
        // Each iteration also pays for starting a curl process.
        const int rc = QProcess::execute("curl", {"-s", "--ssl-reqd", "--cacert", server()->cert, "-o", "/dev/null", url});
        if (rc != 0)
            state.SkipWithError("curl failed");
    }
}
BENCHMARK(BM_CurlFtpsFetch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    // QProcess and Qt's networking need the application object, so it exists before any benchmark
    // runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
