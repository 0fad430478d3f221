#include "ui/text/view/minimap_image.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

MinimapColours colours() {
    return {QColor(0x10, 0x10, 0x10), QColor(0x80, 0x80, 0x80), QColor(0xF0, 0xF0, 0xF0), QColor(0x00, 0x00, 0xFF),
            QColor(0xFF, 0x00, 0x00)};
}

struct Fixture {
    std::shared_ptr<DiffRows> rows = std::make_shared<DiffRows>();
    RowModel model;
    std::shared_ptr<DisplayModel> display;

    void build(int lineHeight = 20) {
        model = buildRowModel(rows);
        display = std::make_shared<DisplayModel>(buildDisplayModel(model, lineHeight));
    }
    MinimapRequest request(double height) const {
        MinimapRequest r;
        r.rows = rows;
        r.display = display;
        r.height = height;
        r.colours = colours();
        return r;
    }
};

} // namespace

TEST(MinimapImage, BarsTextAndBookmarks) {
    Fixture f;
    f.rows->append(DiffLine::same(1, 1, QString(200, QChar('W')), QStringLiteral("x")));
    f.rows->append(DiffLine::modified(2, 2, QStringLiteral("ab"), QStringLiteral("ac")));
    DiffLine mv = DiffLine::removed(3, QString());
    mv.status = DiffStatus::moved;
    f.rows->append(mv);
    f.rows->append(DiffLine::same(4, 3, QStringLiteral("\t\u00e9"), QStringLiteral("y")));
    f.build(20); // content 80 px
    MinimapRequest req = f.request(160); // two image rows per content... 2x stretch: 40 px per row
    req.bookmarkLines = {4};
    const QImage img = renderMinimapImage(req);
    ASSERT_EQ(img.size(), QSize(64, 160));
    const QColor bg(0x10, 0x10, 0x10);
    // Row 0: text of 200 characters covers at most 80 cells (x < 64); glyph height 2 px.
    EXPECT_EQ(img.pixelColor(0, 0), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(img.pixelColor(63, 1), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(img.pixelColor(10, 2), bg);
    // Row 1 (modified) is a 40 px bar of the modified colour at 50 %.
    const QColor mod = img.pixelColor(40, 40 + 20);
    EXPECT_NEAR(mod.red(), (0xFF + 0x10) / 2, 2);
    EXPECT_NEAR(mod.blue(), 0x10 / 2, 2);
    // Row 2 (moved) at 35 %, no text (empty).
    const QColor mv2 = img.pixelColor(40, 80 + 20);
    EXPECT_NEAR(mv2.blue(), int(0xFF * 0.35 + 0x10 * 0.65), 2);
    // Row 3 without the atlas: one solid run, the tab included; bookmark mark at 61..63.
    EXPECT_EQ(img.pixelColor(0, 120), QColor(0xF0, 0xF0, 0xF0));
    const QColor mark = img.pixelColor(62, 150);
    EXPECT_NEAR(mark.red(), int(0xF8 * 0.85 + 0x10 * 0.15), 2);
    EXPECT_EQ(img.pixelColor(60, 150), bg);

    // With the atlas a tab draws nothing and a character above 126 a cell at 30 %.
    auto atlas = std::make_shared<MinimapGlyphAtlas>();
    req.atlas = atlas;
    const QImage withAtlas = renderMinimapImage(req);
    EXPECT_EQ(withAtlas.pixelColor(0, 120), bg);
    EXPECT_NEAR(withAtlas.pixelColor(1, 120).red(), int(0xF0 * 0.3 + 0x10 * 0.7), 2);
    req.atlas.reset();

    // The right side has no bookmark there.
    req.left = false;
    req.bookmarkLines.clear();
    EXPECT_EQ(renderMinimapImage(req).pixelColor(62, 150), bg);
}

TEST(MinimapImage, SpansColourTheTextAndTinyRowsKeepOnePixel) {
    Fixture f;
    for (int i = 1; i <= 1000; ++i)
        f.rows->append(i == 500 ? DiffLine::modified(i, i, QStringLiteral("a"), QStringLiteral("b"))
                                : DiffLine::same(i, i, QStringLiteral("ab"), QStringLiteral("ab")));
    f.build(20); // content 20,000 px, shown in 100: 0.1 px per row
    MinimapRequest req = f.request(100);
    // Many rows share a pixel row; every line starts green, the rest pads with the primary colour.
    auto spans = std::make_shared<std::vector<LineSpans>>(1000, LineSpans{SyntaxSpan{1, qRgb(0, 255, 0)}});
    req.spans = spans;
    const QImage img = renderMinimapImage(req);
    ASSERT_EQ(img.height(), 100);
    EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 255, 0));
    EXPECT_EQ(img.pixelColor(1, 0), QColor(0xF0, 0xF0, 0xF0));
    // The lone modified row still gets a full-width pixel row.
    bool found = false;
    for (int y = 0; y < 100; ++y)
        found = found || img.pixelColor(30, y).red() > 0x60;
    EXPECT_TRUE(found);
}

TEST(MinimapImage, FoldRowsAndEmptyInputs) {
    Fixture f;
    for (int i = 1; i <= 10; ++i)
        f.rows->append(DiffLine::same(i, i, QString(), QString()));
    f.model = buildRowModel(f.rows);
    f.model.foldRegions[0].collapsed = true; // hides rows 3..6: 6 line rows and a fold row
    f.display = std::make_shared<DisplayModel>(buildDisplayModel(f.model, 16));
    ASSERT_EQ(f.display->contentHeight(), 6 * 16 + 24);
    const QImage img = renderMinimapImage(f.request(120));
    EXPECT_NEAR(img.pixelColor(10, 48 + 12).red(), int(0x80 * 0.3 + 0x10 * 0.7), 2);
    EXPECT_TRUE(renderMinimapImage(f.request(0)).isNull());
    Fixture empty;
    empty.build();
    EXPECT_TRUE(renderMinimapImage(empty.request(100)).isNull());
}

TEST(MinimapImage, AtlasShadesGlyphHalves) {
    Fixture f;
    f.rows->append(DiffLine::same(1, 1, QStringLiteral("_'"), QString()));
    f.build(20);
    auto atlas = std::make_shared<MinimapGlyphAtlas>();
    atlas->densities['_' - 32] = {0.0f, 1.0f};
    atlas->densities['\'' - 32] = {0.5f, 0.0f};
    MinimapRequest req = f.request(40); // row 40 px high: glyph 2 px, halves of 1 px
    req.atlas = atlas;
    const QImage img = renderMinimapImage(req);
    EXPECT_EQ(img.pixelColor(0, 0), QColor(0x10, 0x10, 0x10));
    EXPECT_EQ(img.pixelColor(0, 1), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_NEAR(img.pixelColor(1, 0).red(), (0xF0 + 0x10) / 2, 2);
    EXPECT_EQ(img.pixelColor(1, 1), QColor(0x10, 0x10, 0x10));
}

TEST(MinimapGlyphAtlas, BuiltOnceAndSharedWithInk) {
    auto a = loadMinimapGlyphAtlas();
    auto b = loadMinimapGlyphAtlas();
    a.waitForFinished();
    b.waitForFinished();
    ASSERT_TRUE(a.result());
    EXPECT_EQ(a.result().get(), b.result().get());
    const auto &d = a.result()->densities;
    EXPECT_EQ(d[0].first, 0.0f); // space
    EXPECT_GT(d['M' - 32].first + d['M' - 32].second, 0.05f);
    EXPECT_GT(d['_' - 32].second, d['_' - 32].first); // underscore inks the lower half
}

TEST(MinimapBox, InsideTheStripAndScrollMapping) {
    // Whole side fits: the box covers the strip.
    EXPECT_EQ(minimapViewportBox(500, 0, 800, 400), QRectF(0, 0, 64, 400));
    // Long file: proportional box.
    EXPECT_EQ(minimapViewportBox(10000, 5000, 1000, 500), QRectF(0, 250, 64, 50));
    // Tiny viewport at the very end: at least 4 px and still inside.
    const QRectF end = minimapViewportBox(100000, 99990, 10, 500);
    EXPECT_DOUBLE_EQ(end.height(), 4);
    EXPECT_LE(end.bottom(), 500);
    EXPECT_TRUE(minimapViewportBox(100, 0, 0, 400).isEmpty());
    EXPECT_DOUBLE_EQ(minimapScrollFor(0, 10000, 1000, 500, 9000), 0);
    EXPECT_DOUBLE_EQ(minimapScrollFor(500, 10000, 1000, 500, 9000), 9000);
    EXPECT_DOUBLE_EQ(minimapScrollFor(250, 10000, 1000, 500, 9000), 4500);
}

TEST(MinimapImage, RowsChangedInPlaceRedrawExactlyAsAWholePicture) {
    // Many rows per pixel row (squeezed), about one (1:1) and several pixel rows per row
    // (stretched), with and without the atlas: a row changed in place is drawn into the old
    // picture and must give the picture of the new rows bit for bit.
    struct Case {
        int rowCount;
        double height;
        bool atlas;
    };
    const Case cases[] = {{3000, 300, true}, {3000, 300, false}, {300, 6000, true}, {40, 700, false}};
    auto atlas = std::make_shared<MinimapGlyphAtlas>();
    for (size_t i = 0; i < atlas->densities.size(); ++i)
        atlas->densities[i] = {float(i % 7) / 6, float(i % 5) / 4};
    for (const Case &c : cases) {
        Fixture f;
        for (int i = 0; i < c.rowCount; ++i) {
            const QString text = QStringLiteral("line %1 ").arg(i).repeated(1 + i % 4);
            f.rows->append(i % 9 == 4 ? DiffLine::modified(i + 1, i + 1, text, text + QStringLiteral("!"))
                                      : DiffLine::same(i + 1, i + 1, text, text));
        }
        f.build(20);
        MinimapRequest req = f.request(c.height);
        if (c.atlas)
            req.atlas = atlas;
        QImage picture = renderMinimapImage(req);
        for (const int row : {0, c.rowCount / 2, c.rowCount - 1}) {
            // The same display rows: one same row becomes modified text of another length.
            (*f.rows)[row] = DiffLine::modified(row + 1, row + 1, QStringLiteral("changed ~~~~~~~~~~"),
                                                QStringLiteral("\u00e9 other text"));
            ASSERT_TRUE(redrawMinimapRows(picture, req, row, row + 1));
            EXPECT_EQ(picture, renderMinimapImage(req)) << c.rowCount << " rows, row " << row;
        }
    }
}
