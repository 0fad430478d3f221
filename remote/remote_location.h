#pragma once
// Remote sides: a side's path text may name a file on a web server, an SSH or FTP host or in a
// cloud bucket. The path text stays the side's identity everywhere; the parsed location is made
// again from it whenever it is needed. This file also holds the credential kinds that open those
// locations, the per-host TLS trust choice, and their stored JSON forms.
//
// Credentials carry secrets: never log, show or write them in the clear (credentialToJson is only
// for the secure store).

#include <QMap>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>
#include <variant>

namespace pelidorn {

// ---- Locations --------------------------------------------------------------------------------

struct HttpLocation {
    QUrl uri;
    bool operator==(const HttpLocation &) const = default;
};

struct SshLocation {
    QString user;
    QString host; // an IPv6 literal without its brackets
    QString path; // absolute for scp:// paths; as written (possibly relative) for user@host:path
    int port = 22;
    QString source; // the trimmed path text
    bool operator==(const SshLocation &) const = default;
};

struct S3Location {
    QString bucket;
    QString key;    // may be empty
    QString region; // always empty after parsing; the request finds the bucket's region
    QString source;
    bool operator==(const S3Location &) const = default;
};

struct AzureBlobLocation {
    QString account; // always empty after parsing: the account comes from the credential
    QString container;
    QString blob; // may be empty
    bool operator==(const AzureBlobLocation &) const = default;
};

struct GcsLocation {
    QString bucket;
    QString object; // may be empty
    bool operator==(const GcsLocation &) const = default;
};

struct FtpLocation {
    QString user; // "anonymous" when the path names none
    QString host;
    QString path; // starts with "/"
    int port = 21;
    bool secure = false; // ftps
    QString source;
    bool operator==(const FtpLocation &) const = default;
};

using RemoteLocation =
    std::variant<HttpLocation, SshLocation, S3Location, AzureBlobLocation, GcsLocation, FtpLocation>;

// None when the text is not a recognised remote path (also for some texts that isRemotePath
// accepts, such as scp://host/file without a user).
std::optional<RemoteLocation> parseRemoteLocation(const QString &pathText);

// A password written into an ftp:// or ftps:// address ("ftp://user:secret@host/x") must not stay
// in the path text, which is shown, logged and stored: the path without it, and the user and
// password for the session's credential. Other texts come back unchanged with no password.
struct PathWithoutPassword {
    QString path;
    std::optional<QString> user;
    std::optional<QString> password;
};
PathWithoutPassword splitPathPassword(const QString &pathText);

// The text under which credentials for a location are looked up, remembered and shown, e.g.
// "https://host:8443", "me@host:2222", "s3://bucket", "az://container", "gs://bucket", "u@host".
QString credentialKey(const RemoteLocation &location);

// ---- Credentials ------------------------------------------------------------------------------

struct NoCredential {
    bool operator==(const NoCredential &) const = default;
};
struct BearerCredential {
    QString token;
    bool operator==(const BearerCredential &) const = default;
};
struct BasicCredential {
    QString username;
    QString password;
    bool operator==(const BasicCredential &) const = default;
};
struct ApiKeyCredential {
    QString headerName;
    QString value;
    bool operator==(const ApiKeyCredential &) const = default;
};
// Built from the console's header options; read from storage but never written.
struct RawHeadersCredential {
    QMap<QString, QString> headers;
    bool operator==(const RawHeadersCredential &) const = default;
};
struct SshPasswordCredential {
    QString password;
    bool operator==(const SshPasswordCredential &) const = default;
};
struct SshKeyCredential {
    QString keyPath;
    std::optional<QString> passphrase;
    bool operator==(const SshKeyCredential &) const = default;
};
struct AwsKeysCredential {
    QString accessKeyId;
    QString secretAccessKey;
    QString region;
    std::optional<QString> sessionToken;
    std::optional<QString> endpoint;
    bool operator==(const AwsKeysCredential &) const = default;
};
// Keys are found at request time (environment, shared credentials file); never stored.
struct AwsDefaultChainCredential {
    QString region;
    std::optional<QString> endpoint;
    bool operator==(const AwsDefaultChainCredential &) const = default;
};
struct AzureCredential {
    QString account;
    std::optional<QString> sharedKey;
    std::optional<QString> sasToken;
    bool operator==(const AzureCredential &) const = default;
};
struct GcsTokenCredential {
    QString bearerToken;
    bool operator==(const GcsTokenCredential &) const = default;
};
struct FtpCredential {
    QString username;
    QString password;
    bool operator==(const FtpCredential &) const = default;
};
// Read from storage for compatibility; opens nothing.
struct RepoTokenCredential {
    bool operator==(const RepoTokenCredential &) const = default;
};

using RemoteCredential =
    std::variant<NoCredential, BearerCredential, BasicCredential, ApiKeyCredential, RawHeadersCredential,
                 SshPasswordCredential, SshKeyCredential, AwsKeysCredential, AwsDefaultChainCredential,
                 AzureCredential, GcsTokenCredential, FtpCredential, RepoTokenCredential>;

// Where a credential the user entered is kept: not at all, for this run, or on this device.
enum class RememberScope { none, session, device };

// The stored form: {"t": kind, then the kind's fields, every key written, absent optionals as
// null}. None for the kinds that are never stored (no credential, the AWS default chain, raw
// headers, repository token).
std::optional<nlohmann::ordered_json> credentialToJson(const RemoteCredential &credential);

// Reads a stored credential; none for an unknown "t" or a field of the wrong type. Also accepts
// "rawHeaders" and "repoToken".
std::optional<RemoteCredential> credentialFromJson(const nlohmann::ordered_json &json);
std::optional<RemoteCredential> credentialFromJsonText(const QString &text);

// ---- TLS trust --------------------------------------------------------------------------------

enum class TlsTrustMode { systemDefault, pinSha256, customCa, allowSelfSigned };
QString enumName(TlsTrustMode mode);

struct TlsTrustEntry {
    QString host; // never empty
    TlsTrustMode mode = TlsTrustMode::systemDefault;
    std::optional<QString> sha256;    // pinned certificate digest
    std::optional<QString> caPemPath; // PEM file of trusted authorities
    bool operator==(const TlsTrustEntry &) const = default;
};

// {"host", "mode", "sha256", "caPemPath"}.
nlohmann::ordered_json tlsTrustEntryToJson(const TlsTrustEntry &entry);
// None when "host" is missing, not a text or empty; a missing or unknown "mode" reads as
// systemDefault.
std::optional<TlsTrustEntry> tlsTrustEntryFromJson(const nlohmann::ordered_json &json);
std::optional<TlsTrustEntry> tlsTrustEntryFromJsonText(const QString &text);

} // namespace pelidorn
