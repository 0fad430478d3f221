#pragma once
// The window's saved size and position, and the text that describes the display layout: a saved
// position is used again only on the same layout, and the geometry is saved once the user has
// stopped resizing or moving for a moment.

#include "app/settings_store.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <optional>

class QScreen;
class QWidget;

namespace pelidorn {

struct DisplayInfo {
    double physicalWidth = 0;
    double physicalHeight = 0;
    double devicePixelRatio = 1;
};

// "2560x1440@1.5": physical size to the nearest integer and the ratio with one decimal.
QString screenConfigString(const DisplayInfo &display);
// The number of displays, ":" and their entries joined by ",", e.g. "2:1920x1080@1.0,2560x1440@1.5".
QString screenConfigText(const QList<DisplayInfo> &displays);
DisplayInfo displayInfo(const QScreen *screen);
QList<DisplayInfo> currentDisplays();
QString currentScreenConfig();

struct SavedWindowGeometry {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<QString> screenConfig;
};
SavedWindowGeometry readSavedWindowGeometry(const SettingsStore &store);

inline constexpr double minWindowWidth = 820;
inline constexpr double minWindowHeight = 400;
// The saved size when both numbers are saved; else 90 % of the first display in logical pixels,
// clamped to 820..1200 by 400..800; 1200 by 800 without a display.
QSizeF initialWindowSize(const SavedWindowGeometry &saved, const QList<DisplayInfo> &displays);
// Both coordinates saved, and no saved layout text or the same one as now.
bool shouldRestorePosition(const SavedWindowGeometry &saved, const QString &currentConfig);

// Saves the window's size, position and the display layout 500 ms after the last resize or move.
class WindowGeometrySaver : public QObject {
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 500;

    // Watches the window's resize and move events.
    WindowGeometrySaver(QWidget *window, SettingsStore &store, QObject *parent = nullptr);

    void scheduleGeometrySave();
    bool isSavePending() const { return m_timer.isActive(); }
    // Writes windowWidth, windowHeight, windowX, windowY and windowScreenConfig; failures are
    // left silent, the previous values then stay.
    void saveWindowGeometry();

Q_SIGNALS:
    void saved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    SettingsStore &m_store;
    QTimer m_timer;
};

} // namespace pelidorn
