// Cloud stores: request building and signing, the bucket listing reader, and fetches, probes and
// listings against s3rver, azurite (HTTPS) and the scripted Cloud Storage fake, all on loopback.

#include "remote/cloud_storage.h"
#include "remote/remote_folder_source.h"
#include "remote/remote_source_service.h"
#include "test_servers.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::test;

namespace {

const QString kAzuriteAccount = "devstoreaccount1";
const QString kAzuriteKey =
    "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

// ---- Requests without a server -------------------------------------------------------------------

TEST(AwsSignature, MatchesThePublishedListObjectsExample) {
    const QUrl uri("https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J");
    const auto headers = signAwsV4("AKIAIOSFODNN7EXAMPLE", "GET", "us-east-1",
                                   "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", std::nullopt, uri,
                                   QDateTime(QDate(2013, 5, 24), QTime(0, 0), Qt::UTC));
    ASSERT_EQ(headers.first().first, QByteArray("Authorization"));
    EXPECT_EQ(headers.first().second,
              QByteArray("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                         "SignedHeaders=host;x-amz-content-sha256;x-amz-date, "
                         "Signature=34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"));
}

TEST(AwsSignature, UriEncodingAndAddresses) {
    EXPECT_EQ(awsUriEncode("a b/é~*"), QString("a%20b%2F%C3%A9~%2A"));
    const S3Location key{"bucket", "dir/a b.txt", {}, {}};
    // Endpoint: path-style, host with its port, each segment encoded once.
    const RemoteCredential onPrem = AwsKeysCredential{"id", "secret", "", std::nullopt, "http://10.0.0.5:9000"};
    const QUrl uri = s3ObjectUri(key, onPrem, s3RegionFor(onPrem));
    EXPECT_EQ(uri.toEncoded(), QByteArray("http://10.0.0.5:9000/bucket/dir/a%20b.txt"));
    const auto request = s3Request("GET", uri, onPrem, "us-east-1");
    EXPECT_EQ(request.header("host"), QByteArray("10.0.0.5:9000"));
    // No endpoint: the bucket's virtual host in the region (us-east-1 without one).
    const RemoteCredential keys = AwsKeysCredential{"id", "secret", "", std::nullopt, std::nullopt};
    EXPECT_EQ(s3ObjectUri(S3Location{"b", "", {}, {}}, keys, s3RegionFor(keys)).toString(),
              QString("https://b.s3.us-east-1.amazonaws.com/"));
    // A public bucket is read unsigned; a credential of another store is refused before sending.
    EXPECT_FALSE(s3Request("GET", uri, NoCredential{}, "us-east-1").header("Authorization"));
    try {
        s3Request("GET", uri, BearerCredential{"t"}, "us-east-1");
        FAIL();
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized);
        EXPECT_EQ(e.message(), QString("S3 requires AWS access keys, a default credential chain, or public access."));
    }
}

TEST(AwsSignature, DefaultChainFromTheSharedCredentialsFile) {
    QTemporaryDir home;
    writeFile(home.path() + "/.aws/credentials",
              "# keys\n[work]\naws_access_key_id = WORK\naws_secret_access_key = W\n"
              "[default]\nAWS_ACCESS_KEY_ID = DEF\n; comment\nAws_Secret_Access_Key=D\n");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("AWS_ACCESS_KEY_ID");
    qunsetenv("AWS_PROFILE");
    qputenv("AWS_REGION", "eu-west-3");
    const RemoteCredential chain = AwsDefaultChainCredential{"", std::nullopt};
    const AwsKeys keys = resolveAwsKeys(chain);
    EXPECT_EQ(keys.accessKeyId, QString("DEF"));
    EXPECT_EQ(keys.secretAccessKey, QString("D"));
    EXPECT_EQ(s3RegionFor(chain), QString("eu-west-3"));
    qputenv("AWS_PROFILE", "none");
    EXPECT_THROW(resolveAwsKeys(chain), RemoteFetchException);
    qunsetenv("AWS_PROFILE");
    qunsetenv("AWS_REGION");
    qputenv("HOME", oldHome);
}

TEST(CloudRequests, CloudStorageAndAzureAddresses) {
    EXPECT_EQ(gcsObjectRequest("GET", GcsLocation{"b", "dir/file.txt"}, NoCredential{}).url.toEncoded(),
              QByteArray("https://storage.googleapis.com/storage/v1/b/b/o/dir%2Ffile.txt?alt=media"));
    EXPECT_EQ(gcsObjectRequest("GET", GcsLocation{"bucket", ""}, NoCredential{}).url.toEncoded(),
              QByteArray("https://storage.googleapis.com/storage/v1/b/bucket/o/?alt=media"));
    EXPECT_EQ(gcsObjectRequest("GET", GcsLocation{"b", "x"}, GcsTokenCredential{"tok"}).header("Authorization"),
              QByteArray("Bearer tok"));

    const AzureBlobLocation blob{"", "c", "a b%#?.txt"};
    for (const QString &sas : {QString("?sv=1&sig=x"), QString("sv=1&sig=x")})
        EXPECT_EQ(azureBlobRequest("GET", blob, AzureCredential{"acct", std::nullopt, sas}).url.toEncoded(),
                  QByteArray("https://acct.blob.core.windows.net/c/a%20b%25%23%3F.txt?sv=1&sig=x"));
    const auto anonymous = azureBlobRequest("GET", blob, AzureCredential{"acct", std::nullopt, std::nullopt});
    EXPECT_FALSE(anonymous.header("Authorization"));
    try {
        azureBlobRequest("GET", blob, AzureCredential{"", QString("a2V5"), std::nullopt});
        FAIL();
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.message(), QString("Azure Blob requires a storage account name."));
    }
    EXPECT_EQ(rfc1123Date(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC)),
              QString("Tue, 05 Mar 2024 07:08:09 GMT"));
}

TEST(S3Listing, ReadsOnePage) {
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
  <Name>b</Name><Prefix>dir/</Prefix><IsTruncated>true</IsTruncated>
  <NextContinuationToken>tok&amp;1</NextContinuationToken>
  <Contents><Key>dir/</Key><Size>0</Size></Contents>
  <Contents><Key>dir/a &amp;lt; b.txt</Key><Size>12</Size><LastModified>2024-01-02T03:04:05.000Z</LastModified></Contents>
  <Contents><Key>dir/x&amp;y&lt;z</Key><Size>nope</Size></Contents>
  <Contents><Key>dir/marker/</Key></Contents>
  <CommonPrefixes><Prefix>dir/sub/</Prefix></CommonPrefixes>
</ListBucketResult>)";
    const S3ListPage page = parseS3ListPage(xml, "dir/");
    ASSERT_EQ(page.entries.size(), 4);
    EXPECT_EQ(page.entries[0], (RemoteListEntry{"sub", true, std::nullopt, std::nullopt}));
    // "&amp;lt;" is the literal text "&lt;" in the key: decoded once, it stays "&lt;".
    EXPECT_EQ(page.entries[1].name, QString("a &lt; b.txt"));
    EXPECT_EQ(page.entries[1].size, 12);
    EXPECT_EQ(page.entries[1].modified, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(page.entries[2], (RemoteListEntry{"x&y<z", false, std::nullopt, std::nullopt}));
    EXPECT_EQ(page.entries[3].name, QString("marker"));
    EXPECT_EQ(page.nextToken, QString("tok&1"));
    EXPECT_THROW(parseS3ListPage("<ListBucketResult><Contents>", ""), RemoteFetchException);
}

// ---- Against the emulators ---------------------------------------------------------------------

struct CloudServers {
    QTemporaryDir work;
    QString certs;
    std::unique_ptr<ServerProcess> s3, azurite, gcs;
};
CloudServers *cloud = nullptr;

class CloudServersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cloud = new CloudServers;
        cloud->certs = cloud->work.path() + "/certs";
        QProcess::execute("bash", {scriptsDir() + "/make_certs.sh", cloud->certs});
        trustTestCa(cloud->certs + "/ca.pem");
        const QString npm = scriptsDir() + "/npm_servers.sh";
        cloud->s3 = std::make_unique<ServerProcess>("bash", QStringList{npm, "s3rver", cloud->work.path() + "/s3"});
        cloud->azurite = std::make_unique<ServerProcess>(
            "bash", QStringList{npm, "azurite", cloud->work.path() + "/azurite", cloud->certs + "/trusted.pem",
                                cloud->certs + "/trusted.key"});
        const QString gcsRoot = cloud->work.path() + "/gcs";
        writeFile(gcsRoot + "/bkt/dir/file.txt", "cloud one\ncloud two\n");
        cloud->gcs = std::make_unique<ServerProcess>(
            "python3", QStringList{scriptsDir() + "/http_variants.py", gcsRoot, "--gcs", "--bearer", "tok", "--tls",
                                   cloud->certs + "/trusted.pem", cloud->certs + "/trusted.key"});
        if (cloud->s3->ok())
            NginxServers::waitForPort(cloud->s3->port());
        if (cloud->azurite->ok())
            NginxServers::waitForPort(cloud->azurite->port());
        CloudEndpoints endpoints;
        endpoints.gcsBaseUrl = "https://127.0.0.1:" + QString::number(cloud->gcs->port());
        endpoints.azureBlobBaseUrl = "https://127.0.0.1:" + QString::number(cloud->azurite->port()) + "/{account}";
        setCloudEndpoints(endpoints);
    }
    static void TearDownTestSuite() {
        delete cloud;
        cloud = nullptr;
    }
    static QString s3Endpoint() { return "http://127.0.0.1:" + QString::number(cloud->s3->port()); }
    static RemoteCredential s3Keys() { return AwsKeysCredential{"S3RVER", "S3RVER", "", std::nullopt, s3Endpoint()}; }
    static void put(const QStringList &args) {
        QProcess p;
        p.start("python3", QStringList{scriptsDir() + "/cloud_put.py"} + args);
        ASSERT_TRUE(p.waitForFinished(300000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    static QString file(const QString &name, const QByteArray &bytes) {
        const QString path = cloud->work.path() + "/files/" + name;
        writeFile(path, bytes);
        return path;
    }
};

TEST_F(CloudServersTest, S3FetchStatAndRefusedKeys) {
    ASSERT_TRUE(cloud->s3->ok()) << cloud->s3->error().toStdString();
    put({"s3", s3Endpoint(), "S3RVER", "S3RVER", "docs", "a b/one.txt=" + file("one.txt", "s3 one\n")});
    RemoteFetchRequest request{S3Location{"docs", "a b/one.txt", {}, {}}};
    request.credential = s3Keys();
    const auto result = await(dispatchFetch(request));
    EXPECT_EQ(result.bytes, QByteArray("s3 one\n"));
    const auto stat = await(dispatchStat(request));
    EXPECT_EQ(stat.etag, result.etag);
    EXPECT_EQ(stat.size, 7);

    // The emulator checks the access key (not the signature, which the published example covers).
    request.credential = AwsKeysCredential{"NOBODY", "S3RVER", "", std::nullopt, s3Endpoint()};
    try {
        await(dispatchFetch(request));
        FAIL();
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized) << e.toString().toStdString();
    }
    request.credential = s3Keys();
    request.location = S3Location{"docs", "missing.txt", {}, {}};
    try {
        await(dispatchFetch(request));
        FAIL();
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::notFound) << e.toString().toStdString();
    }
}

TEST_F(CloudServersTest, S3ListingOverThreePagesAndAnEscapedKey) {
    ASSERT_TRUE(cloud->s3->ok()) << cloud->s3->error().toStdString();
    QStringList items;
    for (int i = 0; i < 2100; ++i)
        items.append(QString("big/k%1=").arg(i, 4, 10, QChar('0')));
    items.append("big/sub/inner.txt=");
    items.append("big/a&lt;b.txt=" + file("lt.txt", "escaped\n"));
    put(QStringList{"s3", s3Endpoint(), "S3RVER", "S3RVER", "listing"} + items);

    RemoteSourceService service;
    service.setSessionCredential("s3://listing", s3Keys());
    const auto source = await(openRemoteFolderSource(service, "s3://listing/big", noCredentialPrompt()));
    ASSERT_TRUE(source.has_value());
    const FolderEntryList entries = await(source->list("s3://listing/big"));
    ASSERT_EQ(entries.size(), 2102);
    // Keys come in key order over the pages; the folder "sub/" sorts after every "k" key, so it
    // leads the third page.
    EXPECT_EQ(entries[0]->name, QString("a&lt;b.txt"));
    EXPECT_EQ(entries[1]->name, QString("k0000"));
    EXPECT_EQ(entries[2000]->name, QString("sub"));
    EXPECT_TRUE(entries[2000]->isDirectory);
    EXPECT_EQ(entries[2000]->path, QString("s3://listing/big/sub/"));
    EXPECT_EQ(entries[2001]->name, QString("k1999"));
    const auto lt = std::find_if(entries.begin(), entries.end(), [](const auto &e) { return e->name == "a&lt;b.txt"; });
    ASSERT_NE(lt, entries.end());
    EXPECT_EQ((*lt)->path, QString("s3://listing/big/a&lt;b.txt"));
    // The listed path fetches the object it names.
    await(service.fetchRemote((*lt)->path, noCredentialPrompt()));
    EXPECT_EQ(service.fetchStateOf((*lt)->path).phase, RemoteFetchPhase::success)
        << service.fetchStateOf((*lt)->path).message.value_or("").toStdString();
}

TEST_F(CloudServersTest, AzureBlobWithAwkwardName) {
    ASSERT_TRUE(cloud->azurite->ok()) << cloud->azurite->error().toStdString();
    const QString endpoint = "https://127.0.0.1:" + QString::number(cloud->azurite->port());
    put({"azure", endpoint, kAzuriteAccount, kAzuriteKey, cloud->certs + "/ca.pem", "box",
         "a b%#?.txt=" + file("az.txt", "azure body\n"), "a b=" + file("other.txt", "another blob\n")});
    RemoteFetchRequest request{AzureBlobLocation{"", "box", "a b%#?.txt"}};
    request.credential = AzureCredential{kAzuriteAccount, kAzuriteKey, std::nullopt};
    const auto result = await(dispatchFetch(request));
    EXPECT_EQ(result.bytes, QByteArray("azure body\n"));
    EXPECT_EQ(await(dispatchStat(request)).size, 11);

    request.credential = AzureCredential{kAzuriteAccount, QString(kAzuriteKey).replace(0, 4, "AAAA"), std::nullopt};
    try {
        await(dispatchFetch(request));
        FAIL();
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized) << e.toString().toStdString();
    }
}

TEST_F(CloudServersTest, CloudStorageObjectWithToken) {
    ASSERT_TRUE(cloud->gcs->ok()) << cloud->gcs->error().toStdString();
    RemoteFetchRequest request{GcsLocation{"bkt", "dir/file.txt"}};
    request.credential = GcsTokenCredential{"tok"};
    EXPECT_EQ(await(dispatchFetch(request)).bytes, QByteArray("cloud one\ncloud two\n"));
    EXPECT_EQ(await(dispatchStat(request)).size, 20);
    request.credential = GcsTokenCredential{"other"};
    try {
        await(dispatchFetch(request));
        FAIL();
    } catch (const RemoteFetchException &e) {
        EXPECT_EQ(e.kind(), RemoteFetchErrorKind::unauthorized);
        EXPECT_EQ(e.httpStatus(), 401);
    }
}

} // namespace
