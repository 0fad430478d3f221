/*
 * Decides the size and position a window starts with and saves them again as the user changes
 * them. The saved values carry a text describing the displays, and the position is used again only
 * while that text still matches. While running, an event filter on the window restarts a short
 * timer on each move or resize, and its timeout writes the values that the next start reads.
 */
#include "ui/shell/window_geometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pelidorn {

namespace k = settings_keys;

QString screenConfigString(const DisplayInfo &d) {
    // Non-finite values are caught first because llround has no defined result for them.
    auto whole = [](double v) { return std::isfinite(v) ? QString::number(std::llround(v)) : QStringLiteral("NaN"); };
    const QString ratio = std::isnan(d.devicePixelRatio) ? QStringLiteral("NaN")
                          : std::isinf(d.devicePixelRatio)
                              ? (d.devicePixelRatio > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"))
                              : QString::number(d.devicePixelRatio, 'f', 1);
    return whole(d.physicalWidth) + QLatin1Char('x') + whole(d.physicalHeight) + QLatin1Char('@') + ratio;
}

QString screenConfigText(const QList<DisplayInfo> &displays) {
    QStringList entries;
    for (const DisplayInfo &d : displays)
        entries << screenConfigString(d);
    return QString::number(displays.size()) + QLatin1Char(':') + entries.join(QLatin1Char(','));
}

DisplayInfo displayInfo(const QScreen *screen) {
    const double ratio = screen->devicePixelRatio();
    const QRect g = screen->geometry();
    // Qt reports geometry in logical pixels: 1280x720 at ratio 1.5 becomes 1920x1080 physical.
    return {g.width() * ratio, g.height() * ratio, ratio};
}

QList<DisplayInfo> currentDisplays() {
    QList<DisplayInfo> displays;
    // Without a GUI application there are no screens to ask; the list stays empty and its text is
    // "0:".
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        for (const QScreen *s : QGuiApplication::screens())
            displays << displayInfo(s);
    return displays;
}

QString currentScreenConfig() { return screenConfigText(currentDisplays()); }

SavedWindowGeometry readSavedWindowGeometry(const SettingsStore &store) {
    return {store.getDouble(k::windowWidth), store.getDouble(k::windowHeight), store.getDouble(k::windowX),
            store.getDouble(k::windowY), store.getString(k::windowScreenConfig)};
}

QSizeF initialWindowSize(const SavedWindowGeometry &saved, const QList<DisplayInfo> &displays) {
    // A saved size is used as it is, without clamping, and only when both halves exist.
    if (saved.width && saved.height)
        return {*saved.width, *saved.height};
    if (displays.isEmpty())
        return {1200, 800};
    const DisplayInfo &d = displays.first();
    const double w = d.physicalWidth / d.devicePixelRatio * 0.9;
    const double h = d.physicalHeight / d.devicePixelRatio * 0.9;
    // A display that reports nonsense gets the largest default rather than a broken window.
    if (!std::isfinite(w) || !std::isfinite(h))
        return {1200, 800};
    // A 1920x1080 display at ratio 1 gives 1728x972, cut to 1200x800. The minimums must not exceed
    // these limits, or clamp is undefined.
    return {std::clamp(w, minWindowWidth, 1200.0), std::clamp(h, minWindowHeight, 800.0)};
}

bool shouldRestorePosition(const SavedWindowGeometry &saved, const QString &currentConfig) {
    // A position saved without a display text counts as matching. A true result guarantees that x
    // and y are set, which the caller relies on when it dereferences them.
    const bool layoutDiffers = saved.screenConfig && *saved.screenConfig != currentConfig;
    return saved.x && saved.y && !layoutDiffers;
}

WindowGeometrySaver::WindowGeometrySaver(QWidget *window, SettingsStore &store, QObject *parent)
    : QObject(parent), m_window(window), m_store(store) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(saveDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &WindowGeometrySaver::saveWindowGeometry);
    if (m_window)
        m_window->installEventFilter(this);
}

// Starting a running timer restarts it, so a long drag ends in one save, after saveDelayMs of
// quiet.
void WindowGeometrySaver::scheduleGeometrySave() { m_timer.start(); }

void WindowGeometrySaver::saveWindowGeometry() {
    if (!m_window)
        return;
    const QSize size = m_window->size();
    // pos() includes the window frame and size() leaves it out, just as move() and resize() expect
    // when the values are restored.
    const QPoint pos = m_window->pos();
    m_store.setDouble(k::windowWidth, size.width());
    m_store.setDouble(k::windowHeight, size.height());
    m_store.setDouble(k::windowX, pos.x());
    m_store.setDouble(k::windowY, pos.y());
    m_store.setString(k::windowScreenConfig, currentScreenConfig());
    Q_EMIT saved();
}

bool WindowGeometrySaver::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        scheduleGeometrySave();
    // The base class returns false, so the window still receives its events.
    return QObject::eventFilter(watched, event);
}

} // namespace pelidorn
