/*
 * Builds the dark and light colour sets once each and decides which of them applies to a widget.
 * The choice travels through the toolkit: applyThemePalette() writes a set into the application's
 * QPalette, and appPaletteOf() later reads the window colour back from a widget and picks the set
 * by its lightness. The platform's own palette is captured before the first replacement, so the
 * system theme can still be told afterwards.
 */
#include "ui/shell/controls/app_palette.h"

#include <QApplication>
#include <QWidget>

namespace pelidorn {

namespace {

// Keeps the alpha byte, which the QColor constructor taking a QRgb ignores; the translucent tints
// of the dark set depend on it.
QColor argb(QRgb v) { return QColor::fromRgba(v); }

// Both builders have to fill every colour, since a QColor left unset is invalid.
AppPalette makeDark() {
    AppPalette p;
    p.background = argb(0xFF16171E);
    p.surface = argb(0xFF1D1E27);
    p.surfaceHover = argb(0xFF22232D);
    p.border = argb(0xFF2E2F3C);
    p.textPrimary = argb(0xFFE8E9F0);
    p.textSecondary = argb(0xFF8D8F9E);
    p.textMuted = argb(0xFF484A5A);
    p.lineNumberText = argb(0xFF484A5A);
    p.surfaceSunken = argb(0xFF13141A);
    // Equal to kAccentRgb, which accentColor() returns; palette readers and direct users match
    // only while the two values agree.
    p.accent = argb(0xFFF85000);
    p.accentSecondary = argb(0xFF22D3EE);
    // The dark row tints are translucent and blend with what lies beneath: 0x2A is 42 of 255,
    // about 16 %. Moved rows use about 10 % and merge sides 20 %.
    p.addedBackground = argb(0x2A22C55E);
    p.addedStrong = argb(0xFF16A34A);
    p.addedText = argb(0xFF4ADE80);
    p.removedBackground = argb(0x2AEF4444);
    p.removedStrong = argb(0xFFDC2626);
    p.removedText = argb(0xFFF87171);
    p.modifiedBackground = argb(0x2AF59E0B);
    p.modifiedStrong = argb(0xFFD97706);
    p.modifiedText = argb(0xFFFBBF24);
    p.movedBackground = argb(0x1A64748B);
    p.movedStrong = argb(0xFF64748B);
    p.movedText = argb(0xFF94A3B8);
    p.scrollbarThumb = argb(0xFF6B6C7E);
    p.mergeLeftBackground = argb(0x332D1B69);
    p.mergeLeftStrong = argb(0xFFA78BFA);
    p.mergeLeftText = argb(0xFFC4B5FD);
    p.mergeRightBackground = argb(0x33064E3B);
    p.mergeRightStrong = argb(0xFF34D399);
    p.mergeRightText = argb(0xFF6EE7B7);
    p.isDark = true;
    return p;
}

AppPalette makeLight() {
    AppPalette p;
    p.background = argb(0xFFEDEEF1);
    p.surface = argb(0xFFFFFFFF);
    p.surfaceHover = argb(0xFFF8F8FA);
    p.border = argb(0xFFD1D1D8);
    p.textPrimary = argb(0xFF2C2D3A);
    p.textSecondary = argb(0xFF6C6E7E);
    p.textMuted = argb(0xFFA0A3B1);
    p.lineNumberText = argb(0xFFA0A3B1);
    p.surfaceSunken = argb(0xFFE4E5E9);
    p.accent = argb(0xFFF85000);
    p.accentSecondary = argb(0xFF22D3EE);
    // Unlike in the dark set, the row backgrounds here are opaque and cover what was painted
    // before them.
    p.addedBackground = argb(0xFFDCFCE7);
    p.addedStrong = argb(0xFF15803D);
    p.addedText = argb(0xFF15803D);
    p.removedBackground = argb(0xFFFEE2E2);
    p.removedStrong = argb(0xFFB91C1C);
    p.removedText = argb(0xFFB91C1C);
    p.modifiedBackground = argb(0xFFFEF3C7);
    p.modifiedStrong = argb(0xFFB45309);
    p.modifiedText = argb(0xFFB45309);
    p.movedBackground = argb(0xFFE2E8F0);
    p.movedStrong = argb(0xFF475569);
    p.movedText = argb(0xFF334155);
    p.scrollbarThumb = argb(0xFF888899);
    p.mergeLeftBackground = argb(0xFFEDE9FE);
    p.mergeLeftStrong = argb(0xFF7C3AED);
    p.mergeLeftText = argb(0xFF5B21B6);
    p.mergeRightBackground = argb(0xFFD1FAE5);
    p.mergeRightStrong = argb(0xFF059669);
    p.mergeRightText = argb(0xFF065F46);
    p.isDark = false;
    return p;
}

} // namespace

const AppPalette &AppPalette::dark() {
    static const AppPalette instance = makeDark();
    return instance;
}

const AppPalette &AppPalette::light() {
    static const AppPalette instance = makeLight();
    return instance;
}

QColor groupColour(int group) {
    static const QRgb colours[4] = {0xFF4A90D9, 0xFF27AE60, 0xFF9B59B6, 0xFFE05C5C};
    // The second modulo keeps the index in 0..3 for negative groups too: -1 % 4 is -1 in C++, then
    // 3 after adding 4. Group 5 gives 1, then 5, then 1 again.
    const int i = ((group % 4) + 4) % 4;
    return QColor::fromRgba(colours[i]);
}

QColor withOpacity(QColor colour, double opacity) {
    // Bounded first because setAlphaF expects a value from 0 to 1; any alpha the colour already
    // had is replaced, not multiplied.
    colour.setAlphaF(qBound(0.0, opacity, 1.0));
    return colour;
}

const AppPalette &appPaletteFor(const QPalette &toolkitPalette) {
    // The window colour is the palette's background; its lightness tells the theme's brightness.
    return toolkitPalette.color(QPalette::Window).lightness() < 128 ? AppPalette::dark() : AppPalette::light();
}

QString cssColour(const QColor &colour) { return colour.name(QColor::HexArgb); }

const AppPalette &appPaletteOf(const QWidget *context) {
    // A style sheet with "background: transparent" leaves a see-through window brush (or none,
    // whose colour reads as black) in the widget's palette, which says nothing about the theme:
    // the nearest widget below it that paints a real background tells.
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        const QBrush window = w->palette().brush(QPalette::Window);
        // Both tests are needed: an absent brush can still report opaque black, which would pass
        // for a dark theme, and a translucent one shows its parent's colour. A transparent label
        // on a light panel is skipped and the panel decides.
        if (window.style() != Qt::NoBrush && window.color().alpha() == 255)
            return appPaletteFor(w->palette());
    }
    // Reached for a null widget, or when no ancestor has an opaque window brush.
    return appPaletteFor(QApplication::palette());
}

namespace {
const QPalette &platformPalette() {
    // Captured on the first call only, so that call has to come before the program sets a palette
    // of its own.
    static const QPalette palette = QGuiApplication::palette();
    return palette;
}
} // namespace

void applyThemePalette(bool dark) {
    // Called for its side effect: it fixes the platform palette before the next line overwrites
    // it. Without this, a first call to systemPaletteIsDark() after theming would capture the
    // program's theme instead.
    platformPalette();
    QApplication::setPalette(toolkitPaletteOf(dark ? AppPalette::dark() : AppPalette::light()));
}

bool systemPaletteIsDark() { return platformPalette().color(QPalette::Window).lightness() < 128; }

QPalette toolkitPaletteOf(const AppPalette &p) {
    QPalette q;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // This is the colour appPaletteFor() reads back, so it has to fall on the right side of
        // 128. The dark background 0x16171E has lightness (30 + 22) / 2 = 26, the light one
        // 0xEDEEF1 has 239.
        q.setColor(group, QPalette::Window, p.background);
        q.setColor(group, QPalette::WindowText, p.textPrimary);
        q.setColor(group, QPalette::Base, p.background);
        q.setColor(group, QPalette::AlternateBase, p.surfaceSunken);
        q.setColor(group, QPalette::Text, p.textPrimary);
        q.setColor(group, QPalette::Button, p.surface);
        q.setColor(group, QPalette::ButtonText, p.textPrimary);
        q.setColor(group, QPalette::BrightText, onAccentColor());
        q.setColor(group, QPalette::Highlight, p.accent);
        q.setColor(group, QPalette::HighlightedText, onAccentColor());
        q.setColor(group, QPalette::ToolTipBase, p.surface);
        q.setColor(group, QPalette::ToolTipText, p.textPrimary);
        q.setColor(group, QPalette::PlaceholderText, p.textMuted);
        q.setColor(group, QPalette::Link, p.accent);
        q.setColor(group, QPalette::Light, p.surfaceHover);
        q.setColor(group, QPalette::Midlight, p.surfaceHover);
        q.setColor(group, QPalette::Mid, p.border);
        q.setColor(group, QPalette::Dark, p.surfaceSunken);
        q.setColor(group, QPalette::Shadow, withOpacity(Qt::black, 0.15));
    }
    // Has to follow the loop, which also fills the disabled group and would put the primary text
    // colour back.
    q.setColor(QPalette::Disabled, QPalette::WindowText, p.textMuted);
    q.setColor(QPalette::Disabled, QPalette::Text, p.textMuted);
    q.setColor(QPalette::Disabled, QPalette::ButtonText, p.textMuted);
    return q;
}

} // namespace pelidorn
