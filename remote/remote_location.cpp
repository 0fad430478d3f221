#include "remote/remote_location.h"

#include "engine/json_read.h"

#include <QRegularExpression>

namespace pelidorn {

using Json = nlohmann::ordered_json;

namespace {

const QRegularExpression &schemePattern() {
    static const QRegularExpression re(QStringLiteral("^(https?|scp|s3|az|gs|ftps?)://"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// user@host:path, the form scp and ssh accept; the user part may hold no slash or backslash, so
// a Windows path such as C:\work\me@host:x is not taken for it.
const QRegularExpression &scpStylePattern() {
    static const QRegularExpression re(QStringLiteral("^[^@\\s/\\\\]+@(\\[[0-9A-Fa-f:]+\\]|[^:/\\\\\\s]+):"));
    return re;
}

std::optional<int> parsePort(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok ? std::optional<int>(port) : std::nullopt;
}

struct HostPortPath {
    QString host;
    std::optional<int> port;
    QString path;
};

HostPortPath splitHostPortPath(const QString &text) {
    HostPortPath out;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return out;
        out.host = text.mid(1, close - 1);
        const QString after = text.mid(close + 1);
        if (after.startsWith(QLatin1Char(':'))) {
            const int slash = after.indexOf(QLatin1Char('/'));
            out.port = parsePort(slash < 0 ? after.mid(1) : after.mid(1, slash - 1));
            out.path = slash < 0 ? QString() : after.mid(slash);
        } else {
            out.path = after;
        }
        return out;
    }
    const int slash = text.indexOf(QLatin1Char('/'));
    const QString authority = slash < 0 ? text : text.left(slash);
    out.path = slash < 0 ? QString() : text.mid(slash);
    const int colon = authority.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        out.host = authority.left(colon);
        out.port = parsePort(authority.mid(colon + 1));
    } else {
        out.host = authority;
    }
    return out;
}

QString withLeadingSlash(const QString &path) {
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

std::optional<RemoteLocation> parseBucketForm(const QString &scheme, const QString &rest, const QString &source) {
    if (rest.isEmpty())
        return std::nullopt;
    const int slash = rest.indexOf(QLatin1Char('/'));
    const QString bucket = slash < 0 ? rest : rest.left(slash);
    const QString key = slash < 0 ? QString() : rest.mid(slash + 1);
    if (bucket.isEmpty())
        return std::nullopt;
    if (scheme == QLatin1String("s3"))
        return S3Location{bucket, key, QString(), source};
    if (scheme == QLatin1String("az"))
        return AzureBlobLocation{QString(), bucket, key};
    return GcsLocation{bucket, key};
}

std::optional<RemoteLocation> parseScpStyle(const QString &text) {
    const int at = text.indexOf(QLatin1Char('@'));
    const QString user = text.left(at);
    const QString rest = text.mid(at + 1);
    QString host;
    QString path;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(QLatin1Char(':')))
            return std::nullopt;
        path = after.mid(1);
    } else {
        const int colon = rest.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return std::nullopt;
        host = rest.left(colon);
        path = rest.mid(colon + 1);
    }
    if (host.isEmpty())
        return std::nullopt;
    if (path.isEmpty())
        path = QStringLiteral("/");
    return SshLocation{user, host, path, 22, text};
}

} // namespace

std::optional<RemoteLocation> parseRemoteLocation(const QString &pathText) {
    const QString text = pathText.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const auto scheme = schemePattern().match(text);
    if (scheme.hasMatch()) {
        const QString name = scheme.captured(1).toLower();
        const QString rest = text.mid(scheme.capturedLength(0));
        if (name == QLatin1String("http") || name == QLatin1String("https")) {
            const QUrl uri(text, QUrl::StrictMode);
            if (!uri.isValid() || uri.host().isEmpty())
                return std::nullopt;
            return HttpLocation{uri};
        }
        if (name == QLatin1String("scp")) {
            const int at = rest.indexOf(QLatin1Char('@'));
            if (at < 0)
                return std::nullopt;
            const HostPortPath hpp = splitHostPortPath(rest.mid(at + 1));
            if (hpp.host.isEmpty())
                return std::nullopt;
            return SshLocation{rest.left(at), hpp.host, withLeadingSlash(hpp.path), hpp.port.value_or(22), text};
        }
        if (name == QLatin1String("s3") || name == QLatin1String("az") || name == QLatin1String("gs"))
            return parseBucketForm(name, rest, text);
        // ftp and ftps. A user name and password joined by ":" stay one user text.
        const bool secure = name == QLatin1String("ftps");
        const int at = rest.indexOf(QLatin1Char('@'));
        QString user = at < 0 ? QString() : rest.left(at);
        const HostPortPath hpp = splitHostPortPath(at < 0 ? rest : rest.mid(at + 1));
        if (hpp.host.isEmpty())
            return std::nullopt;
        if (user.isEmpty())
            user = QStringLiteral("anonymous");
        return FtpLocation{user, hpp.host, withLeadingSlash(hpp.path), hpp.port.value_or(secure ? 990 : 21), secure,
                           text};
    }
    if (scpStylePattern().match(text).hasMatch())
        return parseScpStyle(text);
    return std::nullopt;
}

PathWithoutPassword splitPathPassword(const QString &pathText) {
    static const QRegularExpression re(QStringLiteral("^(\\s*ftps?://)([^@/]*?):([^@/]*)@"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto match = re.match(pathText);
    if (!match.hasMatch())
        return {pathText, std::nullopt, std::nullopt};
    PathWithoutPassword out;
    out.user = match.captured(2);
    out.password = QUrl::fromPercentEncoding(match.captured(3).toUtf8());
    out.path = match.captured(1) + (out.user->isEmpty() ? QString() : *out.user + QLatin1Char('@')) +
               pathText.mid(match.capturedEnd());
    return out;
}

QString credentialKey(const RemoteLocation &location) {
    struct Visitor {
        QString operator()(const HttpLocation &l) const {
            QString key = l.uri.scheme() + QStringLiteral("://") + l.uri.host();
            if (l.uri.port() != -1)
                key += QLatin1Char(':') + QString::number(l.uri.port());
            return key;
        }
        QString operator()(const SshLocation &l) const {
            QString key = l.user + QLatin1Char('@') + l.host;
            if (l.port != 22)
                key += QLatin1Char(':') + QString::number(l.port);
            return key;
        }
        QString operator()(const S3Location &l) const { return QStringLiteral("s3://") + l.bucket; }
        QString operator()(const AzureBlobLocation &l) const { return QStringLiteral("az://") + l.container; }
        QString operator()(const GcsLocation &l) const { return QStringLiteral("gs://") + l.bucket; }
        QString operator()(const FtpLocation &l) const {
            QString key = l.user + QLatin1Char('@') + l.host;
            if (l.port != (l.secure ? 990 : 21))
                key += QLatin1Char(':') + QString::number(l.port);
            return key;
        }
    };
    return std::visit(Visitor{}, location);
}

// ---- Credential JSON --------------------------------------------------------------------------

namespace {

Json text(const QString &s) { return s.toStdString(); }
Json optionalText(const std::optional<QString> &s) { return s ? Json(s->toStdString()) : Json(nullptr); }

// A required field must be a text.
std::optional<QString> requiredText(const Json &json, const char *key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// An optional field is a text, null or absent; anything else makes the entry unreadable.
bool optionalText(const Json &json, const char *key, std::optional<QString> &out) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        out.reset();
        return true;
    }
    if (!it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

} // namespace

std::optional<Json> credentialToJson(const RemoteCredential &credential) {
    struct Visitor {
        std::optional<Json> operator()(const NoCredential &) const { return std::nullopt; }
        std::optional<Json> operator()(const AwsDefaultChainCredential &) const { return std::nullopt; }
        std::optional<Json> operator()(const RawHeadersCredential &) const { return std::nullopt; }
        std::optional<Json> operator()(const RepoTokenCredential &) const { return std::nullopt; }
        std::optional<Json> operator()(const FtpCredential &c) const {
            return Json{{"t", "ftp"}, {"username", text(c.username)}, {"password", text(c.password)}};
        }
        std::optional<Json> operator()(const GcsTokenCredential &c) const {
            return Json{{"t", "gcs"}, {"bearerToken", text(c.bearerToken)}};
        }
        std::optional<Json> operator()(const AzureCredential &c) const {
            return Json{{"t", "azure"},
                        {"account", text(c.account)},
                        {"sharedKey", optionalText(c.sharedKey)},
                        {"sasToken", optionalText(c.sasToken)}};
        }
        std::optional<Json> operator()(const AwsKeysCredential &c) const {
            return Json{{"t", "awsKeys"},
                        {"accessKeyId", text(c.accessKeyId)},
                        {"secretAccessKey", text(c.secretAccessKey)},
                        {"region", text(c.region)},
                        {"sessionToken", optionalText(c.sessionToken)},
                        {"endpoint", optionalText(c.endpoint)}};
        }
        std::optional<Json> operator()(const SshKeyCredential &c) const {
            return Json{{"t", "sshKey"}, {"keyPath", text(c.keyPath)}, {"passphrase", optionalText(c.passphrase)}};
        }
        std::optional<Json> operator()(const SshPasswordCredential &c) const {
            return Json{{"t", "sshPassword"}, {"password", text(c.password)}};
        }
        std::optional<Json> operator()(const ApiKeyCredential &c) const {
            return Json{{"t", "apiKey"}, {"headerName", text(c.headerName)}, {"value", text(c.value)}};
        }
        std::optional<Json> operator()(const BasicCredential &c) const {
            return Json{{"t", "basic"}, {"username", text(c.username)}, {"password", text(c.password)}};
        }
        std::optional<Json> operator()(const BearerCredential &c) const {
            return Json{{"t", "bearer"}, {"token", text(c.token)}};
        }
    };
    return std::visit(Visitor{}, credential);
}

std::optional<RemoteCredential> credentialFromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    const auto kind = requiredText(json, "t");
    if (!kind)
        return std::nullopt;
    const QString t = *kind;
    if (t == QLatin1String("ftp")) {
        const auto u = requiredText(json, "username"), p = requiredText(json, "password");
        if (!u || !p) return std::nullopt;
        return FtpCredential{*u, *p};
    }
    if (t == QLatin1String("gcs")) {
        const auto token = requiredText(json, "bearerToken");
        if (!token) return std::nullopt;
        return GcsTokenCredential{*token};
    }
    if (t == QLatin1String("azure")) {
        const auto account = requiredText(json, "account");
        AzureCredential c;
        if (!account || !optionalText(json, "sharedKey", c.sharedKey) || !optionalText(json, "sasToken", c.sasToken))
            return std::nullopt;
        c.account = *account;
        return c;
    }
    if (t == QLatin1String("awsKeys")) {
        const auto id = requiredText(json, "accessKeyId"), secret = requiredText(json, "secretAccessKey"),
                   region = requiredText(json, "region");
        AwsKeysCredential c;
        if (!id || !secret || !region || !optionalText(json, "sessionToken", c.sessionToken) ||
            !optionalText(json, "endpoint", c.endpoint))
            return std::nullopt;
        c.accessKeyId = *id;
        c.secretAccessKey = *secret;
        c.region = *region;
        return c;
    }
    if (t == QLatin1String("sshKey")) {
        const auto path = requiredText(json, "keyPath");
        SshKeyCredential c;
        if (!path || !optionalText(json, "passphrase", c.passphrase))
            return std::nullopt;
        c.keyPath = *path;
        return c;
    }
    if (t == QLatin1String("sshPassword")) {
        const auto p = requiredText(json, "password");
        if (!p) return std::nullopt;
        return SshPasswordCredential{*p};
    }
    if (t == QLatin1String("apiKey")) {
        const auto name = requiredText(json, "headerName"), value = requiredText(json, "value");
        if (!name || !value) return std::nullopt;
        return ApiKeyCredential{*name, *value};
    }
    if (t == QLatin1String("basic")) {
        const auto u = requiredText(json, "username"), p = requiredText(json, "password");
        if (!u || !p) return std::nullopt;
        return BasicCredential{*u, *p};
    }
    if (t == QLatin1String("bearer")) {
        const auto token = requiredText(json, "token");
        if (!token) return std::nullopt;
        return BearerCredential{*token};
    }
    if (t == QLatin1String("rawHeaders")) {
        const auto it = json.find("headers");
        if (it == json.end() || !it->is_object())
            return std::nullopt;
        RawHeadersCredential c;
        for (auto h = it->begin(); h != it->end(); ++h)
            c.headers.insert(QString::fromStdString(h.key()),
                             QString::fromStdString(h->is_string() ? h->get<std::string>() : h->dump()));
        return c;
    }
    if (t == QLatin1String("repoToken")) {
        if (!requiredText(json, "token")) return std::nullopt;
        return RepoTokenCredential{};
    }
    return std::nullopt;
}

std::optional<RemoteCredential> credentialFromJsonText(const QString &jsonText) {
    const auto json = parseBoundedJson(jsonText.toUtf8());
    if (!json)
        return std::nullopt;
    return credentialFromJson(*json);
}

// ---- TLS trust JSON ---------------------------------------------------------------------------

QString enumName(TlsTrustMode mode) {
    switch (mode) {
    case TlsTrustMode::systemDefault: return QStringLiteral("systemDefault");
    case TlsTrustMode::pinSha256: return QStringLiteral("pinSha256");
    case TlsTrustMode::customCa: return QStringLiteral("customCa");
    case TlsTrustMode::allowSelfSigned: return QStringLiteral("allowSelfSigned");
    }
    return QStringLiteral("systemDefault");
}

Json tlsTrustEntryToJson(const TlsTrustEntry &entry) {
    return Json{{"host", text(entry.host)},
                {"mode", text(enumName(entry.mode))},
                {"sha256", optionalText(entry.sha256)},
                {"caPemPath", optionalText(entry.caPemPath)}};
}

std::optional<TlsTrustEntry> tlsTrustEntryFromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    const auto host = requiredText(json, "host");
    if (!host || host->isEmpty())
        return std::nullopt;
    TlsTrustEntry entry;
    entry.host = *host;
    if (const auto mode = requiredText(json, "mode")) {
        for (TlsTrustMode m : {TlsTrustMode::systemDefault, TlsTrustMode::pinSha256, TlsTrustMode::customCa,
                               TlsTrustMode::allowSelfSigned})
            if (enumName(m) == *mode)
                entry.mode = m;
    }
    entry.sha256 = requiredText(json, "sha256");
    entry.caPemPath = requiredText(json, "caPemPath");
    return entry;
}

std::optional<TlsTrustEntry> tlsTrustEntryFromJsonText(const QString &jsonText) {
    const Json json = Json::parse(jsonText.toStdString(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return tlsTrustEntryFromJson(json);
}

} // namespace pelidorn
