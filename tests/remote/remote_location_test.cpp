#include "remote/remote_location.h"
#include "remote/remote_source_service.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelidorn;
using Json = nlohmann::ordered_json;

namespace {
template <typename T> T parsedAs(const char *text) {
    const auto loc = parseRemoteLocation(QString::fromUtf8(text));
    EXPECT_TRUE(loc.has_value()) << text;
    if (!loc)
        return T{};
    EXPECT_TRUE(std::holds_alternative<T>(*loc)) << text;
    return std::holds_alternative<T>(*loc) ? std::get<T>(*loc) : T{};
}
} // namespace

TEST(ParseRemoteLocation, TextsThatAreNoLocation) {
    for (const char *text : {"", "   ", "https://", "scp://host/file", "gs:///object", "s3://", "az://",
                             "ftp://", "ftp://@/x", "me@[::1", "me@[::1]x", "C:\\Users\\me\\a.txt",
                             "C:\\work\\me@host:x", "/local/path", "relative.txt", "me@host"})
        EXPECT_FALSE(parseRemoteLocation(QString::fromUtf8(text)).has_value()) << text;
}

TEST(ParseRemoteLocation, Http) {
    const auto l = parsedAs<HttpLocation>("  HTTPS://Example.com/a/b.txt?x=1  ");
    EXPECT_EQ(l.uri.host(), "example.com");
    EXPECT_EQ(l.uri.path(), "/a/b.txt");
    EXPECT_EQ(l.uri.query(), "x=1");
    EXPECT_EQ(credentialKey(l), "https://example.com");
    EXPECT_EQ(credentialKey(parsedAs<HttpLocation>("http://h:8080/x")), "http://h:8080");
}

TEST(ParseRemoteLocation, Ssh) {
    const struct {
        const char *text;
        const char *user, *host, *path;
        int port;
        const char *key;
    } cases[] = {
        {"scp://me@host:2222/srv/a.txt", "me", "host", "/srv/a.txt", 2222, "me@host:2222"},
        {"scp://me@host", "me", "host", "/", 22, "me@host"},
        {"scp://me@host:abc/x", "me", "host", "/x", 22, "me@host"},
        {"scp://@host/x", "", "host", "/x", 22, "@host"},
        {"scp://me@[fe80::1]:2200/x", "me", "fe80::1", "/x", 2200, "me@fe80::1:2200"},
        {"me@host:notes.txt", "me", "host", "notes.txt", 22, "me@host"},
        {"me@host:", "me", "host", "/", 22, "me@host"},
        {"me@[::1]:a.txt", "me", "::1", "a.txt", 22, "me@::1"},
    };
    for (const auto &c : cases) {
        const auto l = parsedAs<SshLocation>(c.text);
        EXPECT_EQ(l.user, QString::fromUtf8(c.user)) << c.text;
        EXPECT_EQ(l.host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(l.path, QString::fromUtf8(c.path)) << c.text;
        EXPECT_EQ(l.port, c.port) << c.text;
        EXPECT_EQ(l.source, QString::fromUtf8(c.text)) << c.text;
        EXPECT_EQ(credentialKey(l), QString::fromUtf8(c.key)) << c.text;
    }
}

TEST(ParseRemoteLocation, Ftp) {
    const struct {
        const char *text;
        const char *user, *host, *path;
        int port;
        bool secure;
        const char *key;
    } cases[] = {
        {"ftp://host", "anonymous", "host", "/", 21, false, "anonymous@host"},
        {"ftps://host", "anonymous", "host", "/", 990, true, "anonymous@host"},
        {"ftp://u:p@host/x", "u:p", "host", "/x", 21, false, "u:p@host"},
        {"FTPS://bob@h:2121/d/f.bin", "bob", "h", "/d/f.bin", 2121, true, "bob@h:2121"},
        {"ftp://h:990/x", "anonymous", "h", "/x", 990, false, "anonymous@h:990"},
    };
    for (const auto &c : cases) {
        const auto l = parsedAs<FtpLocation>(c.text);
        EXPECT_EQ(l.user, QString::fromUtf8(c.user)) << c.text;
        EXPECT_EQ(l.host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(l.path, QString::fromUtf8(c.path)) << c.text;
        EXPECT_EQ(l.port, c.port) << c.text;
        EXPECT_EQ(l.secure, c.secure) << c.text;
        EXPECT_EQ(credentialKey(l), QString::fromUtf8(c.key)) << c.text;
    }
}

TEST(ParseRemoteLocation, Buckets) {
    const auto s3 = parsedAs<S3Location>("s3://bucket");
    EXPECT_EQ(s3.bucket, "bucket");
    EXPECT_EQ(s3.key, "");
    EXPECT_EQ(s3.region, "");
    EXPECT_EQ(credentialKey(s3), "s3://bucket");
    EXPECT_EQ(parsedAs<S3Location>("s3://b/dir/k.txt").key, "dir/k.txt");

    const auto az = parsedAs<AzureBlobLocation>("az://c/dir/b.txt");
    EXPECT_EQ(az.container, "c");
    EXPECT_EQ(az.blob, "dir/b.txt");
    EXPECT_EQ(az.account, "");
    EXPECT_EQ(credentialKey(az), "az://c");

    const auto gs = parsedAs<GcsLocation>("gs://b/o/p");
    EXPECT_EQ(gs.bucket, "b");
    EXPECT_EQ(gs.object, "o/p");
    EXPECT_EQ(credentialKey(gs), "gs://b");
}

TEST(CredentialJson, EveryStoredKindRoundTripsWithItsKeysInOrder) {
    const struct {
        RemoteCredential credential;
        const char *json;
    } cases[] = {
        {FtpCredential{"u", "p"}, R"({"t":"ftp","username":"u","password":"p"})"},
        {GcsTokenCredential{"tok"}, R"({"t":"gcs","bearerToken":"tok"})"},
        {AzureCredential{"acc", std::nullopt, QString("sas")},
         R"({"t":"azure","account":"acc","sharedKey":null,"sasToken":"sas"})"},
        {AwsKeysCredential{"id", "secret", "eu-west-1", std::nullopt, QString("http://minio:9000")},
         R"({"t":"awsKeys","accessKeyId":"id","secretAccessKey":"secret","region":"eu-west-1","sessionToken":null,"endpoint":"http://minio:9000"})"},
        {SshKeyCredential{"/k", std::nullopt}, R"({"t":"sshKey","keyPath":"/k","passphrase":null})"},
        {SshPasswordCredential{"pw"}, R"({"t":"sshPassword","password":"pw"})"},
        {ApiKeyCredential{"X-Key", "v"}, R"({"t":"apiKey","headerName":"X-Key","value":"v"})"},
        {BasicCredential{"u", "p"}, R"({"t":"basic","username":"u","password":"p"})"},
        {BearerCredential{"b"}, R"({"t":"bearer","token":"b"})"},
    };
    for (const auto &c : cases) {
        const auto json = credentialToJson(c.credential);
        ASSERT_TRUE(json.has_value()) << c.json;
        EXPECT_EQ(json->dump(), c.json);
        EXPECT_EQ(credentialFromJsonText(QString::fromStdString(json->dump())), c.credential) << c.json;
    }
}

TEST(CredentialJson, KindsThatAreNeverStored) {
    EXPECT_FALSE(credentialToJson(NoCredential{}).has_value());
    EXPECT_FALSE(credentialToJson(AwsDefaultChainCredential{"r", std::nullopt}).has_value());
    EXPECT_FALSE(credentialToJson(RawHeadersCredential{}).has_value());
    EXPECT_FALSE(credentialToJson(RepoTokenCredential{}).has_value());
}

TEST(CredentialJson, ReaderAcceptsReadOnlyKindsAndRejectsBadEntries) {
    const auto raw = credentialFromJsonText(R"({"t":"rawHeaders","headers":{"A":"1","B":2}})");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(std::get<RawHeadersCredential>(*raw).headers,
              (QMap<QString, QString>{{"A", "1"}, {"B", "2"}}));
    EXPECT_EQ(credentialFromJsonText(R"({"t":"repoToken","token":"x"})"),
              std::optional<RemoteCredential>(RepoTokenCredential{}));
    // An optional field may be missing or null.
    EXPECT_EQ(credentialFromJsonText(R"({"t":"sshKey","keyPath":"/k"})"),
              std::optional<RemoteCredential>(SshKeyCredential{"/k", std::nullopt}));

    for (const char *bad : {R"({"t":"nope"})", R"({"username":"u","password":"p"})",
                            R"({"t":"ftp","username":"u"})", R"({"t":"ftp","username":1,"password":"p"})",
                            R"({"t":"azure","account":"a","sharedKey":5})", R"({"t":"rawHeaders","headers":[]})",
                            R"({"t":"repoToken"})", "not json", "[1]"})
        EXPECT_FALSE(credentialFromJsonText(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(TlsTrustJson, WriteAndRead) {
    const TlsTrustEntry pinned{"host.example", TlsTrustMode::pinSha256, QString("ab12"), std::nullopt};
    EXPECT_EQ(tlsTrustEntryToJson(pinned).dump(),
              R"({"host":"host.example","mode":"pinSha256","sha256":"ab12","caPemPath":null})");
    EXPECT_EQ(tlsTrustEntryFromJson(tlsTrustEntryToJson(pinned)), pinned);

    const auto unknownMode = tlsTrustEntryFromJsonText(R"({"host":"h","mode":"trustEverything"})");
    ASSERT_TRUE(unknownMode.has_value());
    EXPECT_EQ(unknownMode->mode, TlsTrustMode::systemDefault);
    EXPECT_EQ(tlsTrustEntryFromJsonText(R"({"host":"h"})")->mode, TlsTrustMode::systemDefault);
    for (const char *bad : {R"({"mode":"customCa"})", R"({"host":""})", R"({"host":3})", "{"})
        EXPECT_FALSE(tlsTrustEntryFromJsonText(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(RemoteSourceService, SessionCredentialWinsAndListsAreSorted) {
    RemoteSourceService service;
    EXPECT_TRUE(service.tlsTrustEntries().isEmpty());
    EXPECT_TRUE(service.storedCredentialHosts().isEmpty());
    EXPECT_FALSE(service.credentialFor("me@host").has_value());

    QSignalSpy spy(&service, &RemoteSourceService::changed);
    service.setDeviceCredential("me@host", SshPasswordCredential{"device"});
    service.setDeviceCredential("a@b", SshPasswordCredential{"x"});
    EXPECT_EQ(service.credentialFor("me@host"), std::optional<RemoteCredential>(SshPasswordCredential{"device"}));
    service.setSessionCredential("me@host", SshPasswordCredential{"session"});
    EXPECT_EQ(service.credentialFor("me@host"), std::optional<RemoteCredential>(SshPasswordCredential{"session"}));
    EXPECT_EQ(service.storedCredentialHosts(), (QStringList{"a@b", "me@host"}));

    service.setTlsTrust({"zeta", TlsTrustMode::allowSelfSigned, std::nullopt, std::nullopt});
    service.setTlsTrust({"Alpha", TlsTrustMode::customCa, std::nullopt, QString("/ca.pem")});
    service.setTlsTrust({"beta", TlsTrustMode::pinSha256, QString("ff"), std::nullopt});
    const auto entries = service.tlsTrustEntries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].host, "Alpha"); // code-unit order: capitals first
    EXPECT_EQ(entries[1].host, "beta");
    EXPECT_EQ(entries[2].host, "zeta");
    EXPECT_EQ(spy.count(), 6);
}
