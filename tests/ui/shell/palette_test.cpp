#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// Every field of the palette in declaration order, so that tables cover all thirty.
QVector<QColor> fields(const AppPalette &p) {
    return {p.background, p.surface, p.surfaceHover, p.border, p.textPrimary, p.textSecondary, p.textMuted,
            p.lineNumberText, p.surfaceSunken, p.accent, p.accentSecondary, p.addedBackground, p.addedStrong,
            p.addedText, p.removedBackground, p.removedStrong, p.removedText, p.modifiedBackground,
            p.modifiedStrong, p.modifiedText, p.movedBackground, p.movedStrong, p.movedText, p.scrollbarThumb,
            p.mergeLeftBackground, p.mergeLeftStrong, p.mergeLeftText, p.mergeRightBackground,
            p.mergeRightStrong, p.mergeRightText};
}

} // namespace

TEST(AppPaletteTest, HoldsTheThirtyColoursOfBothThemes) {
    const QVector<QRgb> dark = {
        0xFF16171E, 0xFF1D1E27, 0xFF22232D, 0xFF2E2F3C, 0xFFE8E9F0, 0xFF8D8F9E, 0xFF484A5A, 0xFF484A5A,
        0xFF13141A, 0xFFF85000, 0xFF22D3EE, 0x2A22C55E, 0xFF16A34A, 0xFF4ADE80, 0x2AEF4444, 0xFFDC2626,
        0xFFF87171, 0x2AF59E0B, 0xFFD97706, 0xFFFBBF24, 0x1A64748B, 0xFF64748B, 0xFF94A3B8, 0xFF6B6C7E,
        0x332D1B69, 0xFFA78BFA, 0xFFC4B5FD, 0x33064E3B, 0xFF34D399, 0xFF6EE7B7};
    const QVector<QRgb> light = {
        0xFFEDEEF1, 0xFFFFFFFF, 0xFFF8F8FA, 0xFFD1D1D8, 0xFF2C2D3A, 0xFF6C6E7E, 0xFFA0A3B1, 0xFFA0A3B1,
        0xFFE4E5E9, 0xFFF85000, 0xFF22D3EE, 0xFFDCFCE7, 0xFF15803D, 0xFF15803D, 0xFFFEE2E2, 0xFFB91C1C,
        0xFFB91C1C, 0xFFFEF3C7, 0xFFB45309, 0xFFB45309, 0xFFE2E8F0, 0xFF475569, 0xFF334155, 0xFF888899,
        0xFFEDE9FE, 0xFF7C3AED, 0xFF5B21B6, 0xFFD1FAE5, 0xFF059669, 0xFF065F46};
    const auto d = fields(AppPalette::dark());
    const auto l = fields(AppPalette::light());
    ASSERT_EQ(d.size(), 30);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(d[i].rgba(), dark[i]) << "dark field " << i + 1;
        EXPECT_EQ(l[i].rgba(), light[i]) << "light field " << i + 1;
    }
    EXPECT_TRUE(AppPalette::dark().isDark);
    EXPECT_FALSE(AppPalette::light().isDark);
    EXPECT_EQ(accentColor(), AppPalette::light().accent);
    EXPECT_EQ(groupColour(0).rgba(), 0xFF4A90D9u);
    EXPECT_EQ(groupColour(5).rgba(), 0xFF27AE60u);
    EXPECT_EQ(groupColour(-1).rgba(), 0xFFE05C5Cu); // a negative group still picks one of four
    EXPECT_EQ(withOpacity(accentColor(), 0.15).alpha(), 38);
}

TEST(AppPaletteTest, WidgetsReadTheInstanceOfTheirThemeAndFollowASwitch) {
    QWidget outer;
    QWidget inner(&outer);
    outer.setPalette(toolkitPaletteOf(AppPalette::dark()));
    EXPECT_EQ(&appPaletteOf(&inner), &AppPalette::dark());
    // Switching the theme is setting the other toolkit palette; nothing is cached in between.
    outer.setPalette(toolkitPaletteOf(AppPalette::light()));
    EXPECT_EQ(&appPaletteOf(&inner), &AppPalette::light());
    EXPECT_EQ(&appPaletteOf(&outer), &AppPalette::light());

    const QPalette q = toolkitPaletteOf(AppPalette::dark());
    EXPECT_EQ(q.color(QPalette::Window), AppPalette::dark().background);
    EXPECT_EQ(q.color(QPalette::Highlight), AppPalette::dark().accent);
    EXPECT_EQ(q.color(QPalette::Disabled, QPalette::ButtonText), AppPalette::dark().textMuted);
}

TEST(AppPaletteTest, AStyleSheetsTransparentBackgroundDoesNotHideTheTheme) {
    for (const AppPalette *theme : {&AppPalette::light(), &AppPalette::dark()}) {
        QWidget outer;
        outer.setPalette(toolkitPaletteOf(*theme));
        QWidget content(&outer);
        content.setStyleSheet(QStringLiteral("background: transparent;"));
        QWidget row(&content);
        outer.show();
        EXPECT_EQ(&appPaletteOf(&row), theme);
        EXPECT_EQ(&appPaletteOf(&content), theme);
    }
}

TEST(AppPaletteTest, TranslucentDarkStatusBackgroundStillShowsTheSurface) {
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    const AppPalette &p = AppPalette::dark();
    image.fill(p.surface);
    QPainter painter(&image);
    painter.fillRect(image.rect(), p.addedBackground);
    painter.end();
    const QColor mixed = image.pixelColor(1, 1);
    // About 16 % of the green over the dark surface: green rises, the surface's red stays near.
    EXPECT_GT(mixed.green(), p.surface.green() + 10);
    EXPECT_LT(mixed.green(), 0x60);
    EXPECT_NEAR(mixed.red(), p.surface.red(), 6);
}

TEST(AppFontsTest, IconAndTextFacesAreAvailable) {
    const AppFontStatus &fonts = ensureAppFonts();
    EXPECT_FALSE(fonts.iconFamily.isEmpty());
    EXPECT_TRUE(fonts.monoAvailable);
    EXPECT_TRUE(fonts.cjkAvailable);
    EXPECT_EQ(QFontInfo(monoFont(13)).family().toStdString(), "Liberation Mono");
    EXPECT_TRUE(QFontInfo(monoFont(13)).fixedPitch());
    EXPECT_EQ(QFontInfo(uiFont(12)).family().toStdString(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(iconFont(14)).family(), fonts.iconFamily);
    // A text that asks for "Courier New" gets Liberation Mono.
    QFont courier(QStringLiteral("Courier New"));
    courier.setPixelSize(13);
    EXPECT_EQ(QFontInfo(courier).family().toStdString(), "Liberation Mono");
    // A bold weight of the mono face is a real face, not a smeared regular.
    EXPECT_TRUE(QFontInfo(monoFont(13, 700)).bold());
    // Japanese and Chinese text in either face is drawn with Noto CJK.
    for (const QFont &font : {uiFont(12), monoFont(13), uiFont(12, 700)}) {
        QTextLayout layout(QStringLiteral("比較する 文件"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList used;
        for (const QGlyphRun &run : layout.glyphRuns())
            used << run.rawFont().familyName();
        EXPECT_TRUE(used.filter(QStringLiteral("Noto Sans CJK")).size() > 0) << used.join(',').toStdString();
    }
}

TEST(AppFontsTest, CssWeightsMapToQtWeights) {
    struct Case { int css; int qt; };
    const Case cases[] = {{100, QFont::Thin}, {300, QFont::Light}, {400, QFont::Normal}, {500, QFont::Medium},
                          {600, QFont::DemiBold}, {700, QFont::Bold}, {800, QFont::ExtraBold}, {900, QFont::Black}};
    for (const Case &c : cases)
        EXPECT_EQ(qtFontWeight(c.css), c.qt) << c.css;
}

TEST(AppIconsTest, EveryTableEntryHasAGlyphInTheShippedFont) {
    const QRawFont raw = QRawFont::fromFont(iconFont(24));
    ASSERT_TRUE(raw.isValid());
    QSet<char32_t> seen;
    for (const IconEntry &e : iconTable()) {
        EXPECT_FALSE(seen.contains(e.codePoint)) << std::hex << quint32(e.codePoint);
        seen.insert(e.codePoint);
        EXPECT_TRUE(raw.supportsCharacter(QChar(e.glyph))) << e.name;
        EXPECT_EQ(iconGlyph(e.codePoint), QChar(e.glyph));
    }
    // A code point beyond one UTF-16 unit is found through the table too.
    EXPECT_EQ(iconGlyph(icons::archive), QChar(char16_t(0xEB2C)));
    // Outside the table, the font's own numbering passes through; an unknown wide one shows help.
    EXPECT_EQ(iconGlyph(0xE8B6), QChar(char16_t(0xE8B6)));
    EXPECT_EQ(iconGlyph(0x10FFFF), QChar(char16_t(0xE8FD)));
}

TEST(AppIconsTest, PaintsTheIconInItsColourAndMirrorsOnRequest) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    auto render = [&](bool mirrored) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintIcon(p, QRectF(0, 0, 32, 32), icons::arrowBack, 24, accentColor(), mirrored);
        p.end();
        int left = 0, right = 0, accentish = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 128)
                    continue;
                (x < 16 ? left : right) += 1;
                if (c.red() > 200 && c.green() > 60 && c.green() < 100 && c.blue() < 30)
                    ++accentish;
            }
        return std::tuple{left, right, accentish};
    };
    const auto [l1, r1, a1] = render(false);
    const auto [l2, r2, a2] = render(true);
    EXPECT_GT(a1, 20);
    EXPECT_GT(a2, 20);
    // The arrow's head points left: more ink on the left; mirrored, more on the right.
    EXPECT_NE(l1 > r1, l2 > r2);
}

TEST(AppFontsTest, ChineseAndJapaneseTextRendersThroughNotoCjk) {
    ensureAppFonts();
    EXPECT_TRUE(QFontDatabase().families().contains(QStringLiteral("Noto Sans CJK JP")));
    // Interface and file-content fonts both fall back to Noto CJK for these characters: the text
    // draws ink, not empty boxes or nothing.
    for (const QFont &font : {uiFont(16), monoFont(16)}) {
        QImage image(120, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("比較する文字"));
        p.end();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += image.pixelColor(x, y).lightness() < 128;
        EXPECT_GT(ink, 150) << font.family().toStdString();
        // Six full-width characters at 16 px are about 96 px wide.
        EXPECT_NEAR(QFontMetricsF(font).horizontalAdvance(QString::fromUtf8("比較する文字")), 96, 8);
    }
}

// Chinese and Japanese names (the language list) come from the CJK fallback face; at the normal
// weight that must be its regular face, not its bold one.
TEST(AppFontsTest, ChineseAndJapaneseTakeTheFaceOfTheAskedWeight) {
    if (!ensureAppFonts().cjkAvailable)
        GTEST_SKIP() << "no CJK face";
    for (const QString text : {QStringLiteral("中文（简体）"), QStringLiteral("日本語")}) {
        for (const int weight : {400, 700}) {
            QTextLayout layout(text, uiFont(12, weight));
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            ASSERT_FALSE(runs.isEmpty());
            for (const QGlyphRun &run : runs) {
                const QRawFont raw = run.rawFont();
                EXPECT_EQ(raw.weight() >= QFont::DemiBold, weight >= 600)
                    << text.toStdString() << " " << weight << ": " << raw.familyName().toStdString() << " "
                    << raw.styleName().toStdString() << " " << raw.weight();
            }
        }
    }
}

// The "system" theme follows the platform's own palette, also after the program has set a theme
// of its own: the application palette is the program's then, dark after a dark theme whatever
// the platform's.
TEST(AppPaletteTest, TheSystemThemeReadsThePlatformsPaletteNotTheProgramsOwn) {
    const bool platformDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    for (const bool dark : {!platformDark, platformDark, !platformDark}) {
        applyThemePalette(dark);
        EXPECT_EQ(appPaletteFor(QApplication::palette()).background, (dark ? AppPalette::dark() : AppPalette::light()).background);
        EXPECT_EQ(systemPaletteIsDark(), platformDark) << "after the " << (dark ? "dark" : "light") << " theme";
    }
}
