#pragma once
// The key-value store that keeps every setting between runs. QSettings in INI form sits behind
// it; since an INI file keeps no value types, every read converts and checks the text it finds
// and gives none when the key is missing or its value is not of the asked type.

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace pelidorn {

namespace settings_keys {
inline constexpr char themeMode[] = "themeMode";
inline constexpr char locale[] = "locale";
inline constexpr char syntaxHighlighting[] = "syntaxHighlighting";
inline constexpr char showMinimap[] = "showMinimap";
inline constexpr char autoCheckUpdates[] = "autoCheckUpdates";
inline constexpr char skippedUpdateVersion[] = "skippedUpdateVersion";
inline constexpr char lastUpdateCheck[] = "lastUpdateCheck";
inline constexpr char fontSize[] = "fontSize";
inline constexpr char eulaAccepted[] = "eulaAccepted";
inline constexpr char tutorialCompleted[] = "tutorialCompleted";
inline constexpr char externalEditor[] = "externalEditor";
inline constexpr char remoteWatchIntervalSeconds[] = "remoteWatchIntervalSeconds";
inline constexpr char pathHistory[] = "pathHistory";
inline constexpr char recentComparisons[] = "recentComparisons";
inline constexpr char diffProfiles[] = "diffProfiles";
inline constexpr char defaultProfileId[] = "defaultProfileId";
inline constexpr char diffCacheSize[] = "diffCacheSize";
inline constexpr char windowWidth[] = "windowWidth";
inline constexpr char windowHeight[] = "windowHeight";
inline constexpr char windowX[] = "windowX";
inline constexpr char windowY[] = "windowY";
inline constexpr char windowScreenConfig[] = "windowScreenConfig";
} // namespace settings_keys

class SettingsStore {
public:
    // A store kept in the given INI file (made on the first write).
    explicit SettingsStore(const QString &filePath);

    // The store of this user: "pelidorn/settings.ini" under the user's configuration folder.
    // The first call opens it; later calls give the same instance.
    static SettingsStore &shared();
    static QString defaultFilePath();

    QString filePath() const;
    bool contains(const QString &key) const;

    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;

    // Each write is flushed to disk before it returns; false when the store could not keep it.
    bool setString(const QString &key, const QString &value);
    bool setInt(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setBool(const QString &key, bool value);

private:
    bool write(const QString &key, const QVariant &value);
    std::optional<QString> rawText(const QString &key) const;

    std::unique_ptr<QSettings> m_settings;
    bool m_ownerOnly = false; // the file and its folder were made the user's alone
};

// The stored form of a time: ISO-8601 with milliseconds. A text that is not a date gives none.
QString isoTimeText(const QDateTime &time);
std::optional<QDateTime> parseIsoTime(const QString &text);

} // namespace pelidorn
