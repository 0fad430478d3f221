/*
 * Builds, signs and sends the HTTP requests that read objects from S3, Google Cloud Storage and
 * Azure Blob, and hands each service out as a client made of callbacks. A callback picks its
 * location and credential out of the request, turns them into a fully encoded and, where the
 * credential calls for it, signed HttpRequest, and passes that to the shared HTTP senders. Signing
 * comes last, because the signature covers the exact address and headers. Failures while building
 * a request surface through the returned future. The service addresses are the state shared
 * between calls, guarded by a mutex.
 */
#include "remote/cloud_storage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QTextCodec>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>

namespace pelidorn {

namespace {
// Guards currentEndpoints. Both accessors copy the whole struct under the lock, so a reader never
// sees a half-replaced set of addresses.
QMutex endpointsMutex;
CloudEndpoints currentEndpoints;

QString env(const char *name) { return qEnvironmentVariable(name); }

// Qt takes the message first and the key second, the reverse of this helper's order. The result is
// raw bytes, so it can be the key of the next HMAC in a chain; callers encode it as hex or Base64
// themselves.
QByteArray hmac(const QByteArray &key, const QByteArray &message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}
QByteArray sha256Hex(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Marked noreturn because callers rely on it: resolveAwsKeys ends with this call instead of a
// return, and azureBlobRequest dereferences its credential pointer right after it.
[[noreturn]] void unauthorized(const QString &message) {
    throw RemoteFetchException(RemoteFetchErrorKind::unauthorized, message);
}

// The host header value: the host, and the port when the address names one.
QString hostHeader(const QUrl &uri) {
    QString host = uri.host(QUrl::FullyEncoded);
    // QUrl gives an IPv6 host without its brackets, so they are put back here; otherwise "::1"
    // with port 9000 would read "::1:9000" instead of "[::1]:9000".
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // port() is -1 when the address names no port, and then nothing is appended, so a default port
    // is left implicit in both the address and the signed host value.
    if (uri.port() != -1)
        host += QLatin1Char(':') + QString::number(uri.port());
    return host;
}

// Percent-encodes each segment of a slash-separated name with the AWS rules (which keep only
// unreserved characters), so the address and the signature see the same bytes.
QString encodeSegments(const QString &path) {
    // The slashes are kept as separators and empty segments survive the split: "a b//c" becomes
    // "a%20b//c". S3 keys may contain doubled slashes, so collapsing them would address another
    // object.
    const QStringList segments = path.split(QLatin1Char('/'));
    QStringList out;
    out.reserve(segments.size());
    for (const QString &s : segments)
        out.append(awsUriEncode(s));
    return out.join(QLatin1Char('/'));
}

// The text must already be percent-encoded. Strict mode does not repair stray characters as the
// tolerant mode would, so a mistake in encoding yields an invalid URL rather than an altered
// address.
QUrl urlFromEncoded(const QString &text) { return QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode); }

} // namespace

// Returns a snapshot: a later setCloudEndpoints affects requests built afterwards, not those
// already built from this copy.
CloudEndpoints cloudEndpoints() {
    QMutexLocker lock(&endpointsMutex);
    return currentEndpoints;
}

void setCloudEndpoints(const CloudEndpoints &endpoints) {
    QMutexLocker lock(&endpointsMutex);
    currentEndpoints = endpoints;
}

// ---- S3 ---------------------------------------------------------------------------------------

QString awsUriEncode(const QString &text) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    // Works on UTF-8 bytes, not characters, so "é" becomes the two escapes "%C3%A9". A slash is
    // escaped too, as "%2F"; use encodeSegments where slashes must stay.
    for (const char ch : text.toUtf8()) {
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and index
        // outside the hex table. Unsigned, it gives hex[12] and hex[3], that is "C3".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += QLatin1Char(char(c));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

namespace {

// Returns nullopt when there is no home directory, no credentials file, or no complete id and
// secret for the profile, so the caller can report missing credentials. A file that exists but
// cannot be opened or decoded throws instead, which keeps that problem distinct from having none
// configured.
std::optional<AwsKeys> keysFromSharedFile(const QString &profile) {
    QString home = env("HOME");
    if (home.isEmpty())
        home = env("USERPROFILE");
    // The last fallback joins drive and path, for instance "C:" and "\Users\me", and applies only
    // when both parts are set.
    if (home.isEmpty() && !env("HOMEDRIVE").isEmpty() && !env("HOMEPATH").isEmpty())
        home = env("HOMEDRIVE") + env("HOMEPATH");
    if (home.isEmpty())
        return std::nullopt;
    QFile file(home + QStringLiteral("/.aws/credentials"));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw RemoteFetchException(RemoteFetchErrorKind::unknown,
                                   QStringLiteral("Cannot read ") + file.fileName() + QStringLiteral(": ") +
                                       file.errorString());
    const QByteArray bytes = file.readAll();
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // Undecodable bytes are refused here because they would otherwise be replaced silently, and a
    // changed secret would only show up later as a rejected signature.
    if (state.invalidChars > 0)
        throw RemoteFetchException(RemoteFetchErrorKind::unknown,
                                   file.fileName() + QStringLiteral(" is not UTF-8 text"));
    // Stays false until the wanted section header is met, so settings above the first header or
    // under other profiles are ignored. If the profile appears twice, values from the later
    // section replace the earlier ones.
    bool active = false;
    std::optional<QString> id, secret, token;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the "\r" left by Windows line endings after the split on "\n".
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The name inside the brackets is trimmed but compared case-sensitively: "[ default ]"
            // selects profile "default", "[Default]" does not.
            active = line.mid(1, line.size() - 2).trimmed() == profile;
            continue;
        }
        // Splits at the first "=" only, so a value that itself contains "=", as Base64-like tokens
        // can, is kept whole.
        const int eq = line.indexOf(QLatin1Char('='));
        if (!active || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("aws_access_key_id"))
            id = value;
        else if (key == QLatin1String("aws_secret_access_key"))
            secret = value;
        else if (key == QLatin1String("aws_session_token"))
            token = value;
    }
    if (!id || !secret)
        return std::nullopt;
    return AwsKeys{*id, *secret, token};
}

} // namespace

// Keys given explicitly win; the default chain tries the environment, then the shared credentials
// file. Credentials of another kind end in unauthorized, so callers must handle public access
// before calling, as s3Request does.
AwsKeys resolveAwsKeys(const RemoteCredential &credential) {
    if (const auto *c = std::get_if<AwsKeysCredential>(&credential))
        return AwsKeys{c->accessKeyId, c->secretAccessKey, c->sessionToken};
    if (std::holds_alternative<AwsDefaultChainCredential>(credential)) {
        const QString id = env("AWS_ACCESS_KEY_ID");
        const QString secret = env("AWS_SECRET_ACCESS_KEY");
        // The environment counts only when both halves are present. With just one set, the chain
        // moves on to the profile rather than mixing an id and a secret from different sources.
        if (!id.isEmpty() && !secret.isEmpty()) {
            std::optional<QString> token;
            // A variable that is set but empty gives an engaged, empty token; signAwsV4 treats
            // that the same as no token.
            if (qEnvironmentVariableIsSet("AWS_SESSION_TOKEN"))
                token = env("AWS_SESSION_TOKEN");
            return AwsKeys{id, secret, token};
        }
        QString profile = env("AWS_PROFILE");
        if (profile.isEmpty())
            profile = QStringLiteral("default");
        if (auto keys = keysFromSharedFile(profile))
            return *keys;
        unauthorized(QStringLiteral("No AWS credentials found in the environment or ~/.aws/credentials. Set "
                                    "AWS_ACCESS_KEY_ID / AWS_SECRET_ACCESS_KEY or configure a profile."));
    }
    unauthorized(QStringLiteral("S3 requires AWS access keys, a default credential chain, or public access."));
}

// Explicit keys use only their own region, while the default chain falls back to AWS_REGION and
// then AWS_DEFAULT_REGION. Whatever is still empty, including public access, becomes us-east-1, so
// the result is never empty and can go straight into a host name and a signature scope.
QString s3RegionFor(const RemoteCredential &credential) {
    QString region;
    if (const auto *c = std::get_if<AwsKeysCredential>(&credential))
        region = c->region;
    if (const auto *c = std::get_if<AwsDefaultChainCredential>(&credential)) {
        region = c->region;
        if (region.isEmpty())
            region = env("AWS_REGION");
        if (region.isEmpty())
            region = env("AWS_DEFAULT_REGION");
    }
    return region.isEmpty() ? QStringLiteral("us-east-1") : region;
}

namespace {
std::optional<QString> endpointOf(const RemoteCredential &credential) {
    std::optional<QString> endpoint;
    if (const auto *c = std::get_if<AwsKeysCredential>(&credential))
        endpoint = c->endpoint;
    if (const auto *c = std::get_if<AwsDefaultChainCredential>(&credential))
        endpoint = c->endpoint;
    // An empty endpoint means none, so s3Address falls back to the public host rather than
    // building an address without a host.
    if (endpoint && endpoint->isEmpty())
        endpoint.reset();
    return endpoint;
}

// The address of a bucket with an encoded path below it (path-style on an endpoint, else the
// bucket's virtual host in the region).
QUrl s3Address(const QString &bucket, const QString &encodedKeyPath, const RemoteCredential &credential,
               const QString &region) {
    if (const auto endpoint = endpointOf(credential)) {
        QUrl base(*endpoint);
        QString text = base.scheme() + QStringLiteral("://") + hostHeader(base) + QLatin1Char('/') +
                       awsUriEncode(bucket) + QLatin1Char('/') + encodedKeyPath;
        return urlFromEncoded(text);
    }
    // The bucket is part of the host name here, so it is inserted without percent-encoding, and
    // the region in the host must be the one later used for signing.
    return urlFromEncoded(QStringLiteral("https://") + bucket + QStringLiteral(".s3.") + region + QLatin1Char('.') +
                          cloudEndpoints().awsPublicDomain + QLatin1Char('/') + encodedKeyPath);
}
} // namespace

QUrl s3ObjectUri(const S3Location &location, const RemoteCredential &credential, const QString &region) {
    return s3Address(location.bucket, encodeSegments(location.key), credential, region);
}

// Computes the Signature Version 4 headers for a request without a body. The caller must send the
// same method, address and header values that are passed in, since the server rebuilds the
// canonical text from what it receives and compares signatures.
QList<QPair<QByteArray, QByteArray>> signAwsV4(const QString &accessKeyId, const QByteArray &method,
                                               const QString &region, const QString &secretAccessKey,
                                               const std::optional<QString> &sessionToken, const QUrl &uri,
                                               const QDateTime &now) {
    // The time is converted to UTC first, because the literal "Z" claims it. The date stamp is cut
    // from the same string, so the two cannot fall on different days around midnight.
    const QString amzDate = now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString dateStamp = amzDate.left(8);
    // The hash of an empty body, used both inside the canonical request and as a header. A request
    // with a payload would need that payload's hash in both places.
    const QByteArray payloadHash = sha256Hex(QByteArray());

    // Signature Version 4 requires the header names in sorted order, and std::map iterates that
    // way. The keys must be lower case for the order and the signed text to be right.
    std::map<QString, QString> signedValues;
    signedValues[QStringLiteral("host")] = hostHeader(uri);
    signedValues[QStringLiteral("x-amz-date")] = amzDate;
    signedValues[QStringLiteral("x-amz-content-sha256")] = QString::fromLatin1(payloadHash);
    if (sessionToken && !sessionToken->isEmpty())
        signedValues[QStringLiteral("x-amz-security-token")] = *sessionToken;
    QString canonicalHeaders, signedHeaders;
    for (const auto &[name, value] : signedValues) {
        canonicalHeaders += name + QLatin1Char(':') + value + QLatin1Char('\n');
        if (!signedHeaders.isEmpty())
            signedHeaders += QLatin1Char(';');
        signedHeaders += name;
    }

    // Each segment of the decoded path is encoded exactly once.
    QString path = uri.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    // Working from the decoded path avoids double encoding: a sent "%20" is decoded to a space and
    // encoded back to "%20", whereas encoding the sent form would give "%2520".
    const QString canonicalUri = encodeSegments(path);

    QString canonicalQuery;
    if (uri.hasQuery()) {
        // Sorting by encoded name is part of the canonical form, so "list-type=2&delimiter=%2F" is
        // signed as "delimiter=%2F&list-type=2" while the address keeps its own order.
        std::map<QString, QString> params; // by encoded name; the last value of a repeated name
        const auto items = QUrlQuery(uri).queryItems(QUrl::FullyDecoded);
        for (const auto &item : items)
            params[awsUriEncode(item.first)] = awsUriEncode(item.second);
        QStringList pairs;
        for (const auto &[name, value] : params)
            pairs.append(name + QLatin1Char('=') + value);
        canonicalQuery = pairs.join(QLatin1Char('&'));
    }

    // canonicalHeaders already ends in a newline, so the one added after it produces the blank
    // line that the format expects between the headers and the list of their names.
    const QString canonicalRequest = QString::fromLatin1(method) + QLatin1Char('\n') + canonicalUri +
                                     QLatin1Char('\n') + canonicalQuery + QLatin1Char('\n') + canonicalHeaders +
                                     QLatin1Char('\n') + signedHeaders + QLatin1Char('\n') +
                                     QString::fromLatin1(payloadHash);
    // Ties the signature to one day, region and service, for example
    // "20240101/us-east-1/s3/aws4_request". The key derivation below must use the same parts in
    // the same order.
    const QString scope = dateStamp + QLatin1Char('/') + region + QStringLiteral("/s3/aws4_request");
    const QString stringToSign = QStringLiteral("AWS4-HMAC-SHA256\n") + amzDate + QLatin1Char('\n') + scope +
                                 QLatin1Char('\n') + QString::fromLatin1(sha256Hex(canonicalRequest.toUtf8()));
    // Each step feeds its raw digest to the next as the key; only the final signature is turned
    // into hex. Converting an intermediate digest to text would change every later one.
    const QByteArray kDate = hmac((QStringLiteral("AWS4") + secretAccessKey).toUtf8(), dateStamp.toUtf8());
    const QByteArray kRegion = hmac(kDate, region.toUtf8());
    const QByteArray kService = hmac(kRegion, "s3");
    const QByteArray kSigning = hmac(kService, "aws4_request");
    const QByteArray signature = hmac(kSigning, stringToSign.toUtf8()).toHex();

    QList<QPair<QByteArray, QByteArray>> out;
    out.append({"Authorization", (QStringLiteral("AWS4-HMAC-SHA256 Credential=") + accessKeyId + QLatin1Char('/') +
                                  scope + QStringLiteral(", SignedHeaders=") + signedHeaders +
                                  QStringLiteral(", Signature="))
                                         .toUtf8() +
                                     signature});
    out.append({"x-amz-date", amzDate.toUtf8()});
    out.append({"x-amz-content-sha256", payloadHash});
    // Sent from the same value that was signed, so the port and IPv6 brackets agree with the
    // canonical request.
    out.append({"host", signedValues[QStringLiteral("host")].toUtf8()});
    if (sessionToken && !sessionToken->isEmpty())
        out.append({"x-amz-security-token", sessionToken->toUtf8()});
    return out;
}

// Public access returns an unsigned request without looking for keys. Otherwise the address must
// be final by now: changing its path or query afterwards invalidates the signature.
HttpRequest s3Request(const QByteArray &method, const QUrl &uri, const RemoteCredential &credential,
                      const QString &region, const QDateTime &now) {
    HttpRequest request;
    request.method = method;
    request.url = uri;
    if (std::holds_alternative<NoCredential>(credential))
        return request;
    const AwsKeys keys = resolveAwsKeys(credential);
    for (const auto &h : signAwsV4(keys.accessKeyId, method, region, keys.secretAccessKey, keys.sessionToken, uri, now))
        request.setHeader(h.first, h.second);
    return request;
}

// Makes a key usable as a folder prefix: "a" becomes "a/", so that a listing does not also match
// "ab.txt". The empty key stays empty and stands for the bucket's root.
QString s3FolderPrefix(const QString &key) {
    if (key.isEmpty() || key.endsWith(QLatin1Char('/')))
        return key;
    return key + QLatin1Char('/');
}

HttpRequest s3ListRequest(const S3Location &location, const RemoteCredential &credential,
                          const std::optional<QString> &continuationToken, const QDateTime &now) {
    QString region;
    if (const auto *c = std::get_if<AwsKeysCredential>(&credential))
        region = c->region;
    if (const auto *c = std::get_if<AwsDefaultChainCredential>(&credential))
        region = c->region;
    if (region.isEmpty())
        region = QStringLiteral("us-east-1");
    // The "/" delimiter makes S3 group deeper keys under CommonPrefixes, so one request lists a
    // single folder level instead of the whole tree below it.
    QStringList query{QStringLiteral("list-type=2"), QStringLiteral("delimiter=%2F")};
    const QString prefix = s3FolderPrefix(location.key);
    if (!prefix.isEmpty())
        query.append(QStringLiteral("prefix=") + awsUriEncode(prefix));
    // The token is opaque and may contain "+", "/" or "=", so it is encoded; sent raw, those
    // characters could be read differently by the server.
    if (continuationToken)
        query.append(QStringLiteral("continuation-token=") + awsUriEncode(*continuationToken));
    QUrl uri = s3Address(location.bucket, QString(), credential, region);
    uri.setQuery(query.join(QLatin1Char('&')), QUrl::StrictMode);
    return s3Request("GET", uri, credential, region, now);
}

// Turns one answer into names relative to prefix, which must be the prefix the listing was
// requested with. For prefix "a/", the common prefix "a/b/" becomes folder "b" and the key
// "a/c.txt" becomes file "c.txt".
S3ListPage parseS3ListPage(const QByteArray &xml, const QString &prefix) {
    QXmlStreamReader reader(xml);
    QList<RemoteListEntry> folders, files;
    bool truncated = false;
    std::optional<QString> nextToken;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const auto name = reader.name();
        // The root must not reach the skip at the end of the chain, which would jump over the
        // entire listing.
        if (name == QLatin1String("ListBucketResult")) {
            continue; // descend into it
        }
        if (name == QLatin1String("IsTruncated")) {
            truncated = reader.readElementText().trimmed() == QLatin1String("true");
        } else if (name == QLatin1String("NextContinuationToken")) {
            nextToken = reader.readElementText();
        } else if (name == QLatin1String("CommonPrefixes")) {
            QString value;
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("Prefix"))
                    value = reader.readElementText();
                else
                    reader.skipCurrentElement();
            }
            value = value.trimmed();
            if (value.startsWith(prefix))
                value = value.mid(prefix.size());
            if (value.endsWith(QLatin1Char('/')))
                value.chop(1);
            if (!value.isEmpty())
                folders.append(RemoteListEntry{value, true, std::nullopt, std::nullopt});
        } else if (name == QLatin1String("Contents")) {
            QString key;
            std::optional<qint64> size;
            std::optional<QDateTime> modified;
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("Key")) {
                    key = reader.readElementText();
                } else if (reader.name() == QLatin1String("Size")) {
                    // A size that does not parse is left unset rather than reported as 0, and an
                    // unreadable date is likewise left unset.
                    bool ok = false;
                    const qint64 v = reader.readElementText().toLongLong(&ok);
                    if (ok)
                        size = v;
                } else if (reader.name() == QLatin1String("LastModified")) {
                    const QDateTime t = QDateTime::fromString(reader.readElementText().trimmed(), Qt::ISODateWithMs);
                    if (t.isValid())
                        modified = t.toUTC();
                } else {
                    reader.skipCurrentElement();
                }
            }
            // A key equal to the prefix is the placeholder object of the listed folder itself and
            // would otherwise appear as an entry with an empty name.
            if (key.isEmpty() || key == prefix)
                continue;
            if (key.startsWith(prefix))
                key = key.mid(prefix.size());
            if (key.endsWith(QLatin1Char('/')))
                key.chop(1);
            if (!key.isEmpty())
                files.append(RemoteListEntry{key, false, size, modified});
        } else {
            // Skips whole subtrees, so elements nested in parts this parser does not use cannot be
            // mistaken for top-level ones.
            reader.skipCurrentElement();
        }
    }
    // A parse error also makes atEnd() true, so a broken or cut-off document leaves the loop
    // normally. This check turns it into a failure instead of a short listing that looks complete.
    if (reader.hasError())
        throw RemoteFetchException(RemoteFetchErrorKind::unknown,
                                   QStringLiteral("Cannot read the bucket listing: ") + reader.errorString());
    S3ListPage page;
    page.entries = folders + files;
    // The token is passed on only when the answer says it is truncated, because listS3Page takes
    // its presence as the signal to request another page.
    if (truncated)
        page.nextToken = nextToken;
    return page;
}

// ---- Google Cloud Storage and Azure Blob ------------------------------------------------------

HttpRequest gcsObjectRequest(const QByteArray &method, const GcsLocation &location, const RemoteCredential &credential) {
    // The object name as a URI component: only letters, digits and - _ . ! ~ * ' ( ) stay.
    const QByteArray object = QUrl::toPercentEncoding(location.object, "!~*'()");
    HttpRequest request;
    request.method = method;
    // The object is one path segment in this API, so its slashes are escaped: "a/b.txt" is sent as
    // "a%2Fb.txt". The alt=media parameter asks for the object's content instead of its JSON
    // metadata.
    request.url = urlFromEncoded(cloudEndpoints().gcsBaseUrl + QStringLiteral("/storage/v1/b/") + location.bucket +
                                 QStringLiteral("/o/") + QString::fromLatin1(object) + QStringLiteral("?alt=media"));
    if (const auto *c = std::get_if<GcsTokenCredential>(&credential); c && !c->bearerToken.isEmpty())
        request.setHeader("Authorization", "Bearer " + c->bearerToken.toUtf8());
    return request;
}

// Uses fixed English names because the HTTP date format does not follow the user's locale.
// Midnight on 1 January 2024 UTC gives "Mon, 01 Jan 2024 00:00:00 GMT". The date must be valid, as
// the weekday and month, both counted from 1, index the tables.
QString rfc1123Date(const QDateTime &dateTime) {
    static const char *days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime t = dateTime.toUTC();
    return QString::asprintf("%s, %02d %s %d %02d:%02d:%02d GMT", days[t.date().dayOfWeek() - 1], t.date().day(),
                             months[t.date().month() - 1], t.date().year(), t.time().hour(), t.time().minute(),
                             t.time().second());
}

QString signAzureSharedKey(const QByteArray &method, const QString &account, const QString &sharedKey,
                           const QString &canonicalResourcePath, const QList<QPair<QByteArray, QByteArray>> &headers) {
    // Collects the x-ms- headers under lower-case names in sorted order, as the Shared Key scheme
    // requires; other headers are left out, and a repeated name keeps its last value.
    std::map<QString, QString> msHeaders;
    for (const auto &h : headers) {
        const QString name = QString::fromLatin1(h.first).toLower();
        if (name.startsWith(QLatin1String("x-ms-")))
            msHeaders[name] = QString::fromUtf8(h.second).trimmed();
    }
    QStringList canonical;
    for (const auto &[name, value] : msHeaders)
        canonical.append(name + QLatin1Char(':') + value);
    QStringList parts{QString::fromLatin1(method)};
    // These empty lines stand for the standard headers, such as Content-Length and Range, that the
    // scheme places between the method and the x-ms- lines. Sending one of them with a value would
    // require filling in its line here.
    for (int i = 0; i < 11; ++i)
        parts.append(QString());
    parts.append(canonical.join(QLatin1Char('\n')));
    parts.append(QLatin1Char('/') + account + canonicalResourcePath);
    const QString stringToSign = parts.join(QLatin1Char('\n'));
    const auto key = QByteArray::fromBase64Encoding(sharedKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error to an empty key, so it needs its own test. The account
    // key is used in its decoded form, not as Base64 text.
    if (!key || sharedKey.isEmpty())
        throw RemoteFetchException(RemoteFetchErrorKind::unknown,
                                   QStringLiteral("The Azure shared key is not valid Base64."));
    return QStringLiteral("SharedKey ") + account + QLatin1Char(':') +
           QString::fromLatin1(hmac(*key, stringToSign.toUtf8()).toBase64());
}

// A shared access signature takes precedence over a shared key, and with neither the request goes
// out anonymously. The account name is needed in all three cases, because it is part of the
// address.
HttpRequest azureBlobRequest(const QByteArray &method, const AzureBlobLocation &location,
                             const RemoteCredential &credential, const QDateTime &now) {
    const auto *c = std::get_if<AzureCredential>(&credential);
    if (!c || c->account.isEmpty())
        unauthorized(QStringLiteral("Azure Blob requires a storage account name."));
    QString base = cloudEndpoints().azureBlobBaseUrl;
    base.replace(QStringLiteral("{account}"), c->account);
    const QUrl baseUrl(base);
    // Names with spaces, "%", "#" or "?" must reach the same blob: every segment is encoded, and
    // the signature covers the path exactly as it is sent.
    const QString encodedPath = baseUrl.path(QUrl::FullyEncoded) + QLatin1Char('/') + awsUriEncode(location.container) +
                                QLatin1Char('/') + encodeSegments(location.blob);
    const QString origin = baseUrl.scheme() + QStringLiteral("://") + hostHeader(baseUrl);
    HttpRequest request;
    request.method = method;
    // The token already carries its own signature and encoding, so it is appended as it stands,
    // without its optional leading "?", and no headers are added.
    if (c->sasToken && !c->sasToken->isEmpty()) {
        QString token = *c->sasToken;
        if (token.startsWith(QLatin1Char('?')))
            token.remove(0, 1);
        request.url = urlFromEncoded(origin + encodedPath + QLatin1Char('?') + token);
        return request;
    }
    request.url = urlFromEncoded(origin + encodedPath);
    if (c->sharedKey) {
        // Both x-ms- headers must be set before signing, since signAzureSharedKey reads them from
        // request.headers; one added later would be sent but not covered by the signature.
        request.setHeader("x-ms-date", rfc1123Date(now).toLatin1());
        request.setHeader("x-ms-version", "2021-08-06");
        request.setHeader("Authorization",
                          signAzureSharedKey(method, c->account, *c->sharedKey, encodedPath, request.headers).toUtf8());
    }
    return request;
}

// ---- Clients ----------------------------------------------------------------------------------

namespace {

// Runs build at once on the calling thread, so the clients' lambdas may capture the request by
// reference. A RemoteFetchException from it becomes a failed future, so callers handle missing
// credentials and network errors in one place.
template <typename Build> QFuture<RemoteFetchResult> fetchWith(const RemoteFetchRequest &request, Build build) {
    HttpRequest http;
    try {
        http = build();
    } catch (const RemoteFetchException &e) {
        return failedFuture<RemoteFetchResult>(e);
    }
    return sendHttpFetch(http, std::nullopt, request);
}

// Continues a future on the calling thread's event loop.
template <typename T, typename F> void whenDone(const QFuture<T> &future, F then) {
    // Nobody else owns the watcher; it deletes itself once finished. The calling thread needs a
    // running event loop, or the continuation never runs.
    auto *watcher = new QFutureWatcher<T>;
    // Connected before setFuture so that a future which is already finished is not missed.
    // deleteLater waits for the event loop, so the watcher is still alive when its future is
    // handed to the continuation.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, then]() mutable {
        watcher->deleteLater();
        then(watcher->future());
    });
    watcher->setFuture(future);
}

template <typename Build> QFuture<RemoteStat> statWith(const RemoteFetchRequest &request, Build build) {
    HttpRequest http;
    try {
        http = build();
    } catch (const RemoteFetchException &e) {
        return failedFuture<RemoteStat>(e);
    }
    // Copies of a QFutureInterface share one state, so the copy in the callback completes the
    // future returned below.
    QFutureInterface<RemoteStat> promise;
    promise.reportStarted();
    whenDone(sendStatRequest(http, std::nullopt, request, false),
             [promise](QFuture<std::optional<RemoteStat>> f) mutable {
                 try {
                     // result() rethrows a failure of the request. An answer without a stat is
                     // reported as a default RemoteStat, not as an error.
                     promise.reportResult(f.result().value_or(RemoteStat{}));
                 } catch (const RemoteFetchException &e) {
                     promise.reportException(e);
                 }
                 promise.reportFinished();
             });
    return promise.future();
}

// Pages through ListObjectsV2 until the answer carries no continuation token.
void listS3Page(RemoteFetchRequest request, S3Location location, std::optional<QString> token,
                QList<RemoteListEntry> collected, QFutureInterface<QList<RemoteListEntry>> promise) {
    HttpRequest http;
    try {
        http = s3ListRequest(location, request.credential, token);
    } catch (const RemoteFetchException &e) {
        promise.reportException(e);
        promise.reportFinished();
        return;
    }
    // Everything is captured by value because this function has returned by the time the answer
    // arrives; mutable lets the callback extend its own copy of the collected entries.
    whenDone(sendHttpFetch(http, std::nullopt, request), [=](QFuture<RemoteFetchResult> f) mutable {
        try {
            const RemoteFetchResult result = f.result();
            const S3ListPage page = parseS3ListPage(result.bytes, s3FolderPrefix(location.key));
            collected += page.entries;
            if (page.nextToken) {
                // The next page takes over the promise, so this callback returns without finishing
                // it; reporting it finished here would end the listing early. The request is built
                // and signed anew because the token is part of the signed query.
                listS3Page(request, location, page.nextToken, collected, promise);
                return;
            }
            promise.reportResult(collected);
        } catch (const RemoteFetchException &e) {
            // A failure on a later page fails the whole listing; entries gathered from earlier
            // pages are not reported.
            promise.reportException(e);
        }
        promise.reportFinished();
    });
}

} // namespace

// The callbacks expect request.location to hold an S3Location. Fetch and stat look up the region
// once and use it for both the host and the signature, which have to agree.
RemoteProtocolClient s3RemoteClient() {
    RemoteProtocolClient client;
    client.fetch = [](const RemoteFetchRequest &request) {
        return fetchWith(request, [&] {
            const auto &location = std::get<S3Location>(request.location);
            const QString region = s3RegionFor(request.credential);
            return s3Request("GET", s3ObjectUri(location, request.credential, region), request.credential, region);
        });
    };
    client.stat = [](const RemoteFetchRequest &request) {
        return statWith(request, [&] {
            const auto &location = std::get<S3Location>(request.location);
            const QString region = s3RegionFor(request.credential);
            return s3Request("HEAD", s3ObjectUri(location, request.credential, region), request.credential, region);
        });
    };
    client.list = [](const RemoteFetchRequest &request) {
        QFutureInterface<QList<RemoteListEntry>> promise;
        promise.reportStarted();
        listS3Page(request, std::get<S3Location>(request.location), std::nullopt, {}, promise);
        return promise.future();
    };
    client.childPath = [](const RemoteLocation &folder, const RemoteListEntry &entry) {
        const auto &location = std::get<S3Location>(folder);
        QString path = QStringLiteral("s3://") + location.bucket + QLatin1Char('/') + location.key;
        if (!location.key.isEmpty() && !location.key.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += entry.name;
        if (entry.isDirectory)
            path += QLatin1Char('/');
        return path;
    };
    return client;
}

// Sets only fetch and stat, which differ just in the method, so both share one way of building the
// address and the bearer header. Listing and child paths are not assigned.
RemoteProtocolClient gcsRemoteClient() {
    RemoteProtocolClient client;
    client.fetch = [](const RemoteFetchRequest &request) {
        return fetchWith(request, [&] {
            return gcsObjectRequest("GET", std::get<GcsLocation>(request.location), request.credential);
        });
    };
    client.stat = [](const RemoteFetchRequest &request) {
        return statWith(request, [&] {
            return gcsObjectRequest("HEAD", std::get<GcsLocation>(request.location), request.credential);
        });
    };
    return client;
}

// As with Google Cloud Storage, only fetch and stat are assigned. The method is passed into the
// builder rather than changed afterwards, because a shared key signature covers it and one made
// for GET would not fit HEAD.
RemoteProtocolClient azureRemoteClient() {
    RemoteProtocolClient client;
    client.fetch = [](const RemoteFetchRequest &request) {
        return fetchWith(request, [&] {
            return azureBlobRequest("GET", std::get<AzureBlobLocation>(request.location), request.credential);
        });
    };
    client.stat = [](const RemoteFetchRequest &request) {
        return statWith(request, [&] {
            return azureBlobRequest("HEAD", std::get<AzureBlobLocation>(request.location), request.credential);
        });
    };
    return client;
}

} // namespace pelidorn
