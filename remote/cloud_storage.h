#pragma once
// Requests of the cloud stores: S3 objects (AWS Signature Version 4 and the AWS key lookup),
// Google Cloud Storage objects and Azure blobs, the S3 bucket listing, and the clients that the
// dispatch uses for the three kinds. The requests go out on a client with the system's trust.

#include "remote/http_client.h"
#include "remote/remote_fetch.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace pelidorn {

// Where the stores are reached. The defaults are the public services; an emulator or a private
// deployment replaces them (the Azure base holds "{account}" where the account name goes).
struct CloudEndpoints {
    QString gcsBaseUrl = QStringLiteral("https://storage.googleapis.com");
    QString azureBlobBaseUrl = QStringLiteral("https://{account}.blob.core.windows.net");
    QString awsPublicDomain = QStringLiteral("amazonaws.com");
};
CloudEndpoints cloudEndpoints();
void setCloudEndpoints(const CloudEndpoints &endpoints);

// ---- S3 ---------------------------------------------------------------------------------------

struct AwsKeys {
    QString accessKeyId;
    QString secretAccessKey;
    std::optional<QString> sessionToken;
};

// Keys of an AWS key credential, or for the default chain from AWS_ACCESS_KEY_ID /
// AWS_SECRET_ACCESS_KEY (/ AWS_SESSION_TOKEN) or the AWS_PROFILE (default "default") section of
// ~/.aws/credentials. Throws RemoteFetchException unauthorized when none are found.
AwsKeys resolveAwsKeys(const RemoteCredential &credential);
// The credential's region; for the default chain AWS_REGION, AWS_DEFAULT_REGION; else us-east-1.
QString s3RegionFor(const RemoteCredential &credential);
QUrl s3ObjectUri(const S3Location &location, const RemoteCredential &credential, const QString &region);
// Unsigned for NoCredential; signed with Signature Version 4 otherwise.
HttpRequest s3Request(const QByteArray &method, const QUrl &uri, const RemoteCredential &credential,
                      const QString &region, const QDateTime &now = QDateTime::currentDateTimeUtc());
QList<QPair<QByteArray, QByteArray>> signAwsV4(const QString &accessKeyId, const QByteArray &method,
                                               const QString &region, const QString &secretAccessKey,
                                               const std::optional<QString> &sessionToken, const QUrl &uri,
                                               const QDateTime &now);
// UTF-8 bytes; letters, digits and - . _ ~ kept, everything else %XX (upper-case).
QString awsUriEncode(const QString &text);

struct S3ListPage {
    QList<RemoteListEntry> entries; // folders first, then files
    std::optional<QString> nextToken;
};
QString s3FolderPrefix(const QString &key);
HttpRequest s3ListRequest(const S3Location &location, const RemoteCredential &credential,
                          const std::optional<QString> &continuationToken,
                          const QDateTime &now = QDateTime::currentDateTimeUtc());
// Reads one ListObjectsV2 answer; entity references are decoded once, by the XML reader. Throws
// RemoteFetchException unknown for XML that does not parse.
S3ListPage parseS3ListPage(const QByteArray &xml, const QString &prefix);

// ---- Google Cloud Storage and Azure Blob ------------------------------------------------------

HttpRequest gcsObjectRequest(const QByteArray &method, const GcsLocation &location, const RemoteCredential &credential);
// Throws unauthorized "Azure Blob requires a storage account name." without an account, and
// unknown for a shared key that is not Base64. Container and blob are percent-encoded in the
// address and in the signed resource alike.
HttpRequest azureBlobRequest(const QByteArray &method, const AzureBlobLocation &location,
                             const RemoteCredential &credential,
                             const QDateTime &now = QDateTime::currentDateTimeUtc());
QString signAzureSharedKey(const QByteArray &method, const QString &account, const QString &sharedKey,
                           const QString &canonicalResourcePath, const QList<QPair<QByteArray, QByteArray>> &headers);
QString rfc1123Date(const QDateTime &dateTime);

// ---- Clients of the dispatch ------------------------------------------------------------------

RemoteProtocolClient s3RemoteClient();
RemoteProtocolClient gcsRemoteClient();
RemoteProtocolClient azureRemoteClient();

} // namespace pelidorn
