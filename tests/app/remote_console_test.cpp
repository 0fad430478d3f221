// The console comparison of remote sides against the real loopback servers: the executable for
// what needs no trust of the test CA (plain HTTP with a header credential, an untrusted
// certificate, S3 on its http endpoint), and the same command line in-process, where the test CA
// is trusted, for HTTPS, Azure (azurite over HTTPS) and the Cloud Storage fake.

#include "app/headless.h"
#include "remote/cloud_storage.h"
#include "remote/test_servers.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::test;

namespace {

struct Servers {
    NginxServers nginx;
    std::unique_ptr<ServerProcess> s3, azurite, gcs;
    QString local;
};
Servers *servers = nullptr;

const QString kAzuriteKey =
    "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

struct CliRun {
    int code = -1;
    QString out, err;
};

class ConsoleRemoteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servers = new Servers;
        const QString www = servers->nginx.docroot;
        writeFile(www + "/private/a.txt", "one\nTWO\nthree\n");
        servers->local = servers->nginx.work.path() + "/b.txt";
        writeFile(servers->local, "one\ntwo\nthree\n");
        servers->nginx.start();
        const QString certs = servers->nginx.certs();
        trustTestCa(certs + "/ca.pem");
        const QString npm = scriptsDir() + "/npm_servers.sh";
        const QString work = servers->nginx.work.path();
        servers->s3 = std::make_unique<ServerProcess>("bash", QStringList{npm, "s3rver", work + "/s3"});
        servers->azurite = std::make_unique<ServerProcess>(
            "bash", QStringList{npm, "azurite", work + "/azurite", certs + "/trusted.pem", certs + "/trusted.key"});
        writeFile(work + "/gcs/bkt/a.txt", "one\nTWO\nthree\n");
        servers->gcs = std::make_unique<ServerProcess>(
            "python3", QStringList{scriptsDir() + "/http_variants.py", work + "/gcs", "--gcs", "--bearer", "tok",
                                   "--tls", certs + "/trusted.pem", certs + "/trusted.key"});
        for (auto *p : {servers->s3.get(), servers->azurite.get()})
            if (p->ok())
                NginxServers::waitForPort(p->port());
        writeFile(work + "/remote.txt", "one\nTWO\nthree\n");
        if (servers->s3->ok())
            put({"s3", "http://127.0.0.1:" + QString::number(servers->s3->port()), "S3RVER", "S3RVER", "docs",
                 "a.txt=" + work + "/remote.txt"});
        if (servers->azurite->ok())
            put({"azure", "https://127.0.0.1:" + QString::number(servers->azurite->port()), "devstoreaccount1",
                 kAzuriteKey, certs + "/ca.pem", "box", "a.txt=" + work + "/remote.txt"});
        CloudEndpoints endpoints;
        endpoints.gcsBaseUrl = "https://127.0.0.1:" + QString::number(servers->gcs->port());
        endpoints.azureBlobBaseUrl = "https://127.0.0.1:" + QString::number(servers->azurite->port()) + "/{account}";
        setCloudEndpoints(endpoints);
    }
    static void TearDownTestSuite() {
        delete servers;
        servers = nullptr;
    }
    static void put(const QStringList &args) {
        QProcess p;
        p.start("python3", QStringList{scriptsDir() + "/cloud_put.py"} + args);
        p.waitForFinished(300000);
    }

    static CliRun executable(const QStringList &args) {
        QProcess p;
        p.start(PELIDORN_BINARY, QStringList{"--headless", "compare"} + args);
        EXPECT_TRUE(p.waitForFinished(180000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    static CliRun inProcess(const QStringList &args) {
        CliRun run;
        HeadlessEnvironment env;
        env.out = [&](const QByteArray &b) {
            run.out += QString::fromUtf8(b);
            return true;
        };
        env.err = [&](const QByteArray &b) {
            run.err += QString::fromUtf8(b);
            return true;
        };
        env.fetch = dispatchFetch;
        run.code = runHeadlessCli(QStringList{"--headless", "compare"} + args, env);
        return run;
    }
    static void expectDiff(const CliRun &run, const char *what) {
        EXPECT_EQ(run.code, 1) << what << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("-TWO")) << what << ": " << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("+two")) << what;
    }
};

TEST_F(ConsoleRemoteTest, HttpsWithHeaderCredential) {
    ASSERT_TRUE(servers->nginx.process->ok()) << servers->nginx.process->error().toStdString();
    const auto &ng = servers->nginx;
    const QStringList auth{"--auth-header", "Authorization: Bearer t", "--exit-code"};
    expectDiff(executable(QStringList{ng.url(ng.plain, "/private/a.txt", false), servers->local} + auth), "http");
    expectDiff(inProcess(QStringList{ng.url(ng.trusted, "/private/a.txt"), servers->local} + auth), "https");

    const CliRun untrusted = executable(QStringList{ng.url(ng.selfSigned, "/private/a.txt"), servers->local} + auth);
    EXPECT_EQ(untrusted.code, 2);
    EXPECT_TRUE(untrusted.err.startsWith("Error: failed to fetch " + ng.url(ng.selfSigned, "/private/a.txt")))
        << untrusted.err.toStdString();
    EXPECT_TRUE(untrusted.out.isEmpty());

    const CliRun refused = executable({ng.url(ng.plain, "/private/a.txt", false), servers->local, "--exit-code"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(refused.err.contains("Authentication failed")) << refused.err.toStdString();
}

TEST_F(ConsoleRemoteTest, CloudObjects) {
    ASSERT_TRUE(servers->s3->ok()) << servers->s3->error().toStdString();
    ASSERT_TRUE(servers->azurite->ok()) << servers->azurite->error().toStdString();
    ASSERT_TRUE(servers->gcs->ok()) << servers->gcs->error().toStdString();
    // The secret comes from the environment: it is not in the process arguments.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELIDORN_AWS_SECRET_KEY", "S3RVER");
    p.setProcessEnvironment(env);
    p.start(PELIDORN_BINARY,
            {"--headless", "compare", "s3://docs/a.txt", servers->local, "--exit-code", "--aws-endpoint",
             "http://127.0.0.1:" + QString::number(servers->s3->port()), "--aws-access-key", "S3RVER"});
    ASSERT_TRUE(p.waitForFinished(180000));
    expectDiff({p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())},
               "s3");

    expectDiff(inProcess({"az://box/a.txt", servers->local, "--exit-code", "--azure-account", "devstoreaccount1",
                          "--azure-key", kAzuriteKey}),
               "azure");
    expectDiff(inProcess({"gs://bkt/a.txt", servers->local, "--exit-code", "--gcs-token", "tok"}), "gcs");
    const CliRun wrongToken = inProcess({"gs://bkt/a.txt", servers->local, "--exit-code", "--gcs-token", "nope"});
    EXPECT_EQ(wrongToken.code, 2);
    EXPECT_EQ(wrongToken.err, QString("Error: failed to fetch gs://bkt/a.txt: Authentication failed\n"));
    EXPECT_FALSE(wrongToken.err.contains("nope"));
}

} // namespace
