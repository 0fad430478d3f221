#pragma once
// The fonts of the window. File content and positions are shown in "Courier New", served by
// Liberation Mono (metric-compatible); the interface text uses Liberation Sans with Noto CJK for
// Chinese and Japanese; icons come from the Material Icons font compiled into the library.
// Liberation and Noto CJK are taken from the system's font configuration, where their packages
// register them; a face it does not list is loaded from its package file instead.

#include <QFont>
#include <QString>

namespace pelidorn {

struct AppFontStatus {
    QString iconFamily;  // empty when the icon font could not be loaded
    QString monoFamily;  // the family that serves "Courier New"
    QString uiFamily;
    bool monoAvailable = false; // Liberation Mono is listed by the system or was loaded from its file
    bool cjkAvailable = false;  // Noto Sans CJK likewise
};

// Starts reading the system's font configuration and font caches on a worker thread. The
// window calls it before setting up the toolkit, which takes about as long; the first call of
// ensureAppFonts waits for it. Without it the configuration is read when fonts are first used.
void startReadingFontConfiguration();

// Loads the fonts once (later calls return the first result). Needs a QGuiApplication.
const AppFontStatus &ensureAppFonts();

// A CSS-like weight (100..900, 400 regular, 700 bold) as a Qt weight.
int qtFontWeight(int cssWeight);

// The font of file content, line numbers, markers, counts and path fields.
QFont monoFont(qreal pixelSize, int cssWeight = 400);
// The font of interface text (labels, buttons, titles).
QFont uiFont(qreal pixelSize, int cssWeight = 400);
// The Material Icons font at the size; draw glyphs from iconGlyph (app_icons.h) with it.
QFont iconFont(qreal pixelSize);

} // namespace pelidorn
