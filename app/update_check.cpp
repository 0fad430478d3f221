#include "app/update_check.h"

#include "app/external_programs.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

#include <nlohmann/json.hpp>

namespace pelidorn {

using json = nlohmann::ordered_json;

std::optional<std::array<int, 3>> parseVersion(const QString &text) {
    // Plain dotted numbers only: a sign, a suffix or an empty part make no version.
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+){2,}$"));
    if (!dotted.match(text).hasMatch())
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char('.'));
    std::array<int, 3> numbers{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[size_t(i)] = parts[i].toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
    }
    return numbers;
}

bool isNewerVersion(const QString &version, const QString &current) {
    const auto a = parseVersion(version);
    const auto b = parseVersion(current);
    if (!a || !b)
        return false;
    for (size_t i = 0; i < 3; ++i)
        if ((*a)[i] != (*b)[i])
            return (*a)[i] > (*b)[i];
    return false;
}

std::optional<ReleaseInfo> parseReleaseManifest(const QByteArray &body, const QString &current) {
    const json j = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    auto text = [](const json &obj, const char *key, QString &out) {
        const auto it = obj.find(key);
        if (it == obj.end())
            return true;
        if (!it->is_string())
            return false;
        out = QString::fromStdString(it->get<std::string>());
        return true;
    };
    ReleaseInfo info;
    if (!text(j, "version", info.version) || !isNewerVersion(info.version, current))
        return std::nullopt;
    if (!text(j, "changelogUrl", info.changelogUrl))
        return std::nullopt;
    const auto downloads = j.find("downloads");
    if (downloads != j.end()) {
        if (!downloads->is_object())
            return std::nullopt;
        // Only this platform's download is offered; another platform's installer is of no use here.
        if (!text(*downloads, "linux", info.downloadUrl))
            return std::nullopt;
    }
    return info;
}

QUrl defaultManifestUrl() { return QUrl(QStringLiteral(PELIDORN_RELEASE_MANIFEST_URL)); }

bool isSafeDownloadUrl(const QString &url) {
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

UpdateChecker::UpdateChecker(QUrl manifestUrl, QObject *parent)
    : QObject(parent), m_manifestUrl(std::move(manifestUrl)), m_now([] { return QDateTime::currentDateTime(); }) {}

void UpdateChecker::get(const QUrl &url, std::function<void(const std::optional<QByteArray> &)> done) {
    // Only web addresses are fetched, whatever a manifest names.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        done(std::nullopt);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    // Asked for uncompressed bytes, so that the cap counts what is parsed: a small compressed
    // answer could otherwise inflate far past it before the cap applies.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = m_network.get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLarge] {
        *body += reply->read(maxBodyBytes + 1 - body->size());
        if (body->size() > maxBodyBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    // The transfer time-out only counts silence; a server that drips a byte now and then would
    // hold the check forever, so the whole request has the same limit.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(timeoutMs);
    connect(reply, &QNetworkReply::finished, this, [reply, done, body, tooLarge] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*tooLarge || reply->error() != QNetworkReply::NoError || status != 200) {
            done(std::nullopt);
            return;
        }
        *body += reply->read(maxBodyBytes + 1 - body->size());
        if (body->size() > maxBodyBytes) {
            done(std::nullopt);
            return;
        }
        done(*body);
    });
}

void UpdateChecker::fetchReleaseManifest(ReleaseResult done) {
    get(m_manifestUrl, [done](const std::optional<QByteArray> &body) {
        done(body ? parseReleaseManifest(*body) : std::nullopt);
    });
}

void UpdateChecker::fetchChangelogText(const QString &address, TextResult done) {
    // The manifest may name any address; its change log is read over https only.
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || url.scheme() != QLatin1String("https")) {
        done(std::nullopt);
        return;
    }
    get(url, [done](const std::optional<QByteArray> &body) {
        done(body ? std::optional<QString>(QString::fromUtf8(*body)) : std::nullopt);
    });
}

void UpdateChecker::autoCheckForUpdates(SettingsModel &settings, std::function<void(const ReleaseInfo &)> showRelease) {
    QPointer<SettingsModel> model(&settings);
    settings.whenLoaded(this, [this, model, showRelease] {
        if (!model || !model->autoCheckUpdates())
            return;
        const QDateTime now = m_now();
        // A last check stamped in the future (a clock that was wrong) would otherwise stop every
        // check until that time; it counts as due.
        if (const auto last = model->lastUpdateCheck()) {
            const qint64 age = last->msecsTo(now);
            if (age >= 0 && age < checkIntervalMs)
                return;
        }
        fetchReleaseManifest([this, model, showRelease](const std::optional<ReleaseInfo> &release) {
            if (!model)
                return;
            // A failed check also waits a day before the next one.
            model->setLastUpdateCheck(m_now());
            if (!release || model->skippedUpdateVersion() == release->version)
                return;
            fetchChangelogText(release->changelogUrl, [release, showRelease](const std::optional<QString> &text) {
                ReleaseInfo info = *release;
                info.changelogText = text;
                showRelease(info);
            });
        });
    });
}

bool UpdateChecker::checkForUpdatesNow(ReleaseResult done, std::function<void()> failed) {
    if (m_checking)
        return false;
    m_checking = true;
    get(m_manifestUrl, [this, done, failed](const std::optional<QByteArray> &body) {
        if (!body && failed) {
            m_checking = false;
            failed();
            return;
        }
        const std::optional<ReleaseInfo> release = body ? parseReleaseManifest(*body) : std::nullopt;
        if (!release) {
            m_checking = false;
            done(std::nullopt);
            return;
        }
        fetchChangelogText(release->changelogUrl, [this, release, done](const std::optional<QString> &text) {
            ReleaseInfo info = *release;
            info.changelogText = text;
            m_checking = false;
            done(info);
        });
    });
    return true;
}

bool openReleaseDownload(const ReleaseInfo &release) {
    if (!isSafeDownloadUrl(release.downloadUrl))
        return false;
    return openWithSystemDefault(release.downloadUrl);
}

} // namespace pelidorn
