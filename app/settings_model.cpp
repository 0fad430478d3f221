/*
 * Connects the settings store with the listeners of the settings. The load queued by the
 * constructor reads each key, puts a default where the store gives none, clamps the numbers, and
 * then emits changed and loaded. A setter updates its field before it emits changed, so a listener
 * already reads the new value through the getters. The step of the tour lives in memory only; just
 * the completed mark is stored.
 */
#include "app/settings_model.h"

#include <QMetaObject>

#include <algorithm>

namespace pelidorn {

namespace k = settings_keys;

// These words are what the store holds, and loadSettings compares against them, so changing one
// makes choices already stored read as system.
QString enumName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    case ThemeMode::system: break;
    }
    return QStringLiteral("system");
}

namespace {
double clampFontSize(double v) { return std::clamp(v, SettingsModel::minFontSize, SettingsModel::maxFontSize); }
int clampInterval(qint64 v) {
    // Clamps in 64 bits before narrowing to int, so a stored 5000000000 becomes 600 instead of
    // wrapping to some other number.
    return int(std::clamp<qint64>(v, SettingsModel::minWatchInterval, SettingsModel::maxWatchInterval));
}
} // namespace

SettingsModel::SettingsModel(SettingsStore &store, QObject *parent) : QObject(parent), m_store(store) {
    // The queued call is bound to this object, so it is dropped if the model is destroyed before
    // the event loop runs.
    QMetaObject::invokeMethod(this, [this] { loadSettings(); }, Qt::QueuedConnection);
}

void SettingsModel::loadSettings() {
    if (m_loaded)
        return;
    const QString theme = m_store.getString(k::themeMode).value_or(QStringLiteral("system"));
    // A stored word that matches no mode leaves the theme at system.
    m_themeMode = ThemeMode::system;
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        if (theme == enumName(mode))
            m_themeMode = mode;

    const QString locale = m_store.getString(k::locale).value_or(QString());
    m_locale = locale.isEmpty() ? std::nullopt : std::optional<QString>(locale);

    m_syntaxHighlighting = m_store.getBool(k::syntaxHighlighting).value_or(true);
    m_showMinimap = m_store.getBool(k::showMinimap).value_or(true);
    m_autoCheckUpdates = m_store.getBool(k::autoCheckUpdates).value_or(true);
    m_skippedUpdateVersion = m_store.getString(k::skippedUpdateVersion);
    m_lastUpdateCheck.reset();
    if (const auto text = m_store.getString(k::lastUpdateCheck))
        m_lastUpdateCheck = parseIsoTime(*text);
    // The default applies to a missing or unreadable value; a readable one outside the limits is
    // moved to the nearest limit, so 25 becomes 20.
    m_fontSize = clampFontSize(m_store.getDouble(k::fontSize).value_or(13.0));
    m_eulaAccepted = m_store.getBool(k::eulaAccepted).value_or(false);
    m_tutorialCompleted = m_store.getBool(k::tutorialCompleted).value_or(false);
    m_externalEditor = m_store.getString(k::externalEditor).value_or(QString());
    m_remoteWatchIntervalSeconds = clampInterval(m_store.getInt(k::remoteWatchIntervalSeconds).value_or(60));

    // Set before the signals, so a slot that calls whenLoaded runs its action at once and one that
    // calls loadSettings returns immediately.
    m_loaded = true;
    Q_EMIT changed();
    Q_EMIT loaded();
}

void SettingsModel::whenLoaded(QObject *context, std::function<void()> action) {
    if (m_loaded) {
        action();
        return;
    }
    // The lambda has to disconnect itself, but its handle exists only once connect has returned,
    // so both share it through a pointer. If context is destroyed first, the connection goes with
    // it and the action does not run.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &SettingsModel::loaded, context, [connection, action] {
        QObject::disconnect(*connection);
        action();
    });
}

void SettingsModel::setThemeMode(ThemeMode mode) {
    // Written also when unchanged: the choice is the user's explicit one.
    m_themeMode = mode;
    Q_EMIT changed();
    m_store.setString(k::themeMode, enumName(mode));
}

void SettingsModel::setLocale(const QString &languageTag) {
    m_locale = languageTag;
    Q_EMIT changed();
    m_store.setString(k::locale, languageTag);
}

void SettingsModel::setSyntaxHighlighting(bool on) {
    if (on == m_syntaxHighlighting)
        return;
    m_syntaxHighlighting = on;
    Q_EMIT changed();
    m_store.setBool(k::syntaxHighlighting, on);
}

void SettingsModel::setShowMinimap(bool on) {
    if (on == m_showMinimap)
        return;
    m_showMinimap = on;
    Q_EMIT changed();
    m_store.setBool(k::showMinimap, on);
}

void SettingsModel::setAutoCheckUpdates(bool on) {
    if (on == m_autoCheckUpdates)
        return;
    m_autoCheckUpdates = on;
    Q_EMIT changed();
    m_store.setBool(k::autoCheckUpdates, on);
}

void SettingsModel::setFontSize(double size) {
    const double v = clampFontSize(size);
    // Compared after clamping: at size 20 a request for 25 changes nothing, so it neither notifies
    // nor writes.
    if (v == m_fontSize)
        return;
    m_fontSize = v;
    Q_EMIT changed();
    m_store.setDouble(k::fontSize, v);
}

void SettingsModel::setExternalEditor(const QString &program) {
    if (program == m_externalEditor)
        return;
    m_externalEditor = program;
    Q_EMIT changed();
    m_store.setString(k::externalEditor, program);
}

void SettingsModel::setRemoteWatchInterval(int seconds) {
    const int v = clampInterval(seconds);
    if (v == m_remoteWatchIntervalSeconds)
        return;
    m_remoteWatchIntervalSeconds = v;
    Q_EMIT changed();
    m_store.setInt(k::remoteWatchIntervalSeconds, v);
}

void SettingsModel::setEulaAccepted() {
    m_eulaAccepted = true;
    Q_EMIT changed();
    m_store.setBool(k::eulaAccepted, true);
}

void SettingsModel::markTutorialCompleted() {
    // The tour closes whatever becomes of the write.
    m_tourStep.reset();
    m_tutorialCompleted = true;
    m_store.setBool(k::tutorialCompleted, true);
    Q_EMIT changed();
}

void SettingsModel::restartTour() {
    // The completed mark is left as it stands while the tour runs again.
    m_tourStep = 0;
    Q_EMIT changed();
}

void SettingsModel::advanceTourStep() {
    if (!m_tourStep)
        return;
    // Steps run from 0 to 4. Advancing from 4 completes the tutorial, which clears the step and
    // emits changed itself, hence the return.
    if (*m_tourStep >= 4) {
        markTutorialCompleted();
        return;
    }
    m_tourStep = *m_tourStep + 1;
    Q_EMIT changed();
}

void SettingsModel::previousTourStep() {
    if (!m_tourStep || *m_tourStep <= 0)
        return;
    m_tourStep = *m_tourStep - 1;
    Q_EMIT changed();
}

void SettingsModel::setSkippedUpdateVersion(const QString &version) {
    m_skippedUpdateVersion = version;
    m_store.setString(k::skippedUpdateVersion, version);
}

void SettingsModel::setLastUpdateCheck(const QDateTime &time) {
    m_lastUpdateCheck = time;
    m_store.setString(k::lastUpdateCheck, isoTimeText(time));
}

} // namespace pelidorn
