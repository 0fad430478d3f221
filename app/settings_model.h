#pragma once
// The user's settings in memory: loaded once from the settings store with their defaults and
// limits, and written through to the store by every setter.

#include "app/settings_store.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace pelidorn {

enum class ThemeMode { system, light, dark };
QString enumName(ThemeMode mode);

class SettingsModel : public QObject {
    Q_OBJECT
public:
    static constexpr double minFontSize = 10.0;
    static constexpr double maxFontSize = 20.0;
    static constexpr int minWatchInterval = 5;
    static constexpr int maxWatchInterval = 600;

    // Holds the defaults until the load has run; the load is queued on the event loop, so the
    // first frame is built with them. loadSettings may also be called directly.
    explicit SettingsModel(SettingsStore &store, QObject *parent = nullptr);

    // Reads the store once and notifies once; later calls do nothing.
    void loadSettings();
    bool isLoaded() const { return m_loaded; }
    // Runs the action now when the settings are loaded, else once they are.
    void whenLoaded(QObject *context, std::function<void()> action);

    ThemeMode themeMode() const { return m_themeMode; }
    bool syntaxHighlighting() const { return m_syntaxHighlighting; }
    bool eulaAccepted() const { return m_eulaAccepted; }
    bool tutorialCompleted() const { return m_tutorialCompleted; }
    std::optional<int> tourStep() const { return m_tourStep; }
    bool showMinimap() const { return m_showMinimap; }
    bool autoCheckUpdates() const { return m_autoCheckUpdates; }
    std::optional<QString> skippedUpdateVersion() const { return m_skippedUpdateVersion; }
    std::optional<QDateTime> lastUpdateCheck() const { return m_lastUpdateCheck; }
    double fontSize() const { return m_fontSize; }
    QString externalEditor() const { return m_externalEditor; }
    int remoteWatchIntervalSeconds() const { return m_remoteWatchIntervalSeconds; }
    // A language tag such as "de" or "pt-BR"; none follows the system language.
    std::optional<QString> locale() const { return m_locale; }

    void setThemeMode(ThemeMode mode);
    void setLocale(const QString &languageTag);
    void setSyntaxHighlighting(bool on);
    void setShowMinimap(bool on);
    void setAutoCheckUpdates(bool on);
    void setFontSize(double size);
    void setExternalEditor(const QString &program);
    void setRemoteWatchInterval(int seconds);
    void setEulaAccepted();
    void markTutorialCompleted();
    void restartTour();
    // The tour's steps: one up (ending the tour after the last), and one down (not below 0).
    void advanceTourStep();
    void previousTourStep();
    // These two are bookkeeping of the update check: written, but nobody is notified.
    void setSkippedUpdateVersion(const QString &version);
    void setLastUpdateCheck(const QDateTime &time);

Q_SIGNALS:
    void changed();
    void loaded();

private:
    SettingsStore &m_store;
    ThemeMode m_themeMode = ThemeMode::system;
    bool m_syntaxHighlighting = true;
    bool m_eulaAccepted = false;
    bool m_tutorialCompleted = false;
    std::optional<int> m_tourStep;
    bool m_showMinimap = true;
    bool m_autoCheckUpdates = true;
    std::optional<QString> m_skippedUpdateVersion;
    std::optional<QDateTime> m_lastUpdateCheck;
    double m_fontSize = 13.0;
    QString m_externalEditor;
    int m_remoteWatchIntervalSeconds = 60;
    std::optional<QString> m_locale;
    bool m_loaded = false;
};

} // namespace pelidorn
