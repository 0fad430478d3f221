#pragma once
// The one colour set of the interface: a dark and a light instance, picked by the brightness of
// the theme a widget is shown in. Every control and painter takes its colours from here; the
// only fixed colours outside it are the accent constant, white text on accent fills, black for
// dimming and shadows, and the four group colours.

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace pelidorn {

struct AppPalette {
    QColor background;
    QColor surface;
    QColor surfaceHover;
    QColor border;
    QColor textPrimary;
    QColor textSecondary;
    QColor textMuted;
    QColor lineNumberText;
    QColor surfaceSunken;
    QColor accent;
    QColor accentSecondary;
    QColor addedBackground;
    QColor addedStrong;
    QColor addedText;
    QColor removedBackground;
    QColor removedStrong;
    QColor removedText;
    QColor modifiedBackground;
    QColor modifiedStrong;
    QColor modifiedText;
    QColor movedBackground;
    QColor movedStrong;
    QColor movedText;
    QColor scrollbarThumb;
    QColor mergeLeftBackground;
    QColor mergeLeftStrong;
    QColor mergeLeftText;
    QColor mergeRightBackground;
    QColor mergeRightStrong;
    QColor mergeRightText;
    bool isDark = true;

    static const AppPalette &dark();
    static const AppPalette &light();
};

// The brand accent, also used directly where no palette is at hand.
inline constexpr QRgb kAccentRgb = 0xFFF85000;
inline QColor accentColor() { return QColor::fromRgba(kAccentRgb); }
// Text and icons drawn on an accent fill.
inline QColor onAccentColor() { return QColor(Qt::white); }
// The four colours of semantic groups, picked by group number modulo 4.
QColor groupColour(int group);

// The colour as a style sheet value (#AARRGGBB).
QString cssColour(const QColor &colour);

// The colour with its alpha replaced by the opacity (0..1), as "accent at 15 %" is meant.
QColor withOpacity(QColor colour, double opacity);

// The palette of the theme the widget is shown in: dark when the window colour of its toolkit
// palette is dark. A null widget reads the application's palette. Nothing is allocated.
const AppPalette &appPaletteOf(const QWidget *context);
const AppPalette &appPaletteFor(const QPalette &toolkitPalette);

// The toolkit palette that the theme builder derives from an app palette: window and base
// colours, text, highlight, tooltips and disabled shades. Setting it on the application (or a
// widget) switches every control below to that instance.
QPalette toolkitPaletteOf(const AppPalette &palette);

// Sets the application's toolkit palette to the theme's (dark or light), keeping the platform's
// own palette as it was before the program first set one.
void applyThemePalette(bool dark);
// Whether the platform's own palette is dark: the "system" theme. Read from the palette kept by
// applyThemePalette, not the application's, which after the first theme is the program's own.
bool systemPaletteIsDark();

} // namespace pelidorn
