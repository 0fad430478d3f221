#pragma once
// The update check: reads a small release manifest and offers a newer version, automatically at
// most once a day and on demand from the settings page.

#include "app/settings_model.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>

namespace pelidorn {

inline constexpr char runningVersion[] = "1.1.2";

// The first three parts of a version of plain dotted numbers ("1.2.3", "1.2.3.4"); none otherwise.
std::optional<std::array<int, 3>> parseVersion(const QString &text);
// True when the version is newer than the running one (or the given one), part by part.
bool isNewerVersion(const QString &version, const QString &current = QLatin1String(runningVersion));

struct ReleaseInfo {
    QString version;
    QString changelogUrl;
    QString downloadUrl;
    std::optional<QString> changelogText;
    bool operator==(const ReleaseInfo &) const = default;
};

// A newer release from the manifest's JSON body, or none (not newer, malformed, wrong types).
// The download address is "downloads"/"linux"; other platforms' downloads are not offered.
std::optional<ReleaseInfo> parseReleaseManifest(const QByteArray &body, const QString &current = QLatin1String(runningVersion));

// The manifest address this program was built with.
QUrl defaultManifestUrl();
// Only an https address is opened as the download of a release.
bool isSafeDownloadUrl(const QString &url);

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    static constexpr int timeoutMs = 5000;
    static constexpr qint64 maxBodyBytes = 1024 * 1024;
    static constexpr qint64 checkIntervalMs = 24LL * 60 * 60 * 1000;

    explicit UpdateChecker(QUrl manifestUrl = defaultManifestUrl(), QObject *parent = nullptr);

    // The clock of the once-a-day rule; tests set their own.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    using ReleaseResult = std::function<void(const std::optional<ReleaseInfo> &)>;
    using TextResult = std::function<void(const std::optional<QString> &)>;

    // Every failure (network, time-out, status other than 200, JSON) gives none. Each request has
    // timeoutMs in all and at most maxBodyBytes of body; the change log is read over https only.
    void fetchReleaseManifest(ReleaseResult done);
    void fetchChangelogText(const QString &address, TextResult done);

    // The check after start: once the settings are loaded, skipped when turned off or when the
    // last one was less than a day ago (a stamp in the future counts as due); records the time whatever the answer, and shows a newer
    // release (with its change log) unless the user skipped that version.
    void autoCheckForUpdates(SettingsModel &settings, std::function<void(const ReleaseInfo &)> showRelease);
    // The check of the settings page; ignored (false) while one runs. Gives the newer release
    // with its change log, or none for "up to date". The skipped version is not consulted.
    // When `failed` is given, a manifest that could not be fetched goes there instead of to
    // `done`, so that a failed check is never shown as "up to date".
    bool checkForUpdatesNow(ReleaseResult done, std::function<void()> failed = {});
    bool isChecking() const { return m_checking; }

private:
    void get(const QUrl &url, std::function<void(const std::optional<QByteArray> &)> done);

    QUrl m_manifestUrl;
    QNetworkAccessManager m_network;
    std::function<QDateTime()> m_now;
    bool m_checking = false;
};

// Opens the release's download address with the default application when it is https.
bool openReleaseDownload(const ReleaseInfo &release);

} // namespace pelidorn
