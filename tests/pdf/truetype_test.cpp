#include "pdf/pdf_truetype.h"

#include "pdf/printers.h"
#include "pdf/truetype_builder.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

using namespace pelidorn;

using namespace tttest;

namespace {
TrueTypeFont withCmap(const QByteArray &cmap) {
    auto t = basicTables();
    t.insert("cmap", cmap);
    return parseTrueType(sfnt(t));
}

QString error(const QByteArray &bytes) {
    try {
        parseTrueType(bytes);
    } catch (const PdfException &e) {
        return e.toString();
    }
    return {};
}
} // namespace

TEST(PdfTrueType, HeaderAndTables) {
    const TrueTypeFont f = parseTrueType(sfnt(basicTables()));
    EXPECT_EQ(f.unitsPerEm, 2048);
    EXPECT_EQ(f.loca, (std::vector<qint64>{0, 12, 40}));
    EXPECT_FALSE(f.cmap);
    EXPECT_EQ(parseTrueType(sfnt(basicTables(QByteArray("\0\0", 2), 0))).unitsPerEm, 1000);
    EXPECT_EQ(parseTrueType(sfnt(basicTables(QByteArray("\0\1", 2)))).loca, (std::vector<qint64>{0, 12, 40}));
    // Only 00 01 selects long offsets: 00 02 and FF FF read short ones (here: twice the 16-bit halves).
    for (const QByteArray &fmt : {QByteArray("\0\2", 2), QByteArray("\xff\xff", 2)}) {
        auto t = basicTables(QByteArray("\0\1", 2));
        t["head"] = head(2048, fmt);
        EXPECT_EQ(parseTrueType(sfnt(t)).loca, (std::vector<qint64>{0, 0, 0})) << fmt.toHex().constData();
    }
    EXPECT_TRUE(isTrueTypeWithGlyf(sfnt(basicTables())));
    EXPECT_FALSE(isTrueTypeWithGlyf(sfnt(basicTables(), 0x4F54544F)));
    EXPECT_FALSE(isTrueTypeWithGlyf("short"));
}

TEST(PdfTrueType, Errors) {
    auto without = [](const char *t) {
        auto tables = basicTables();
        tables.remove(t);
        return sfnt(tables);
    };
    const struct {
        QByteArray bytes;
        const char *text;
    } cases[] = {
        {"tiny", "PdfFormatException: TrueType: font too short."},
        {sfnt(basicTables(), 0x4F54544F), "PdfUnsupportedFeatureException: OpenType/CFF (OTTO) outlines are not supported by the TrueType parser."},
        {sfnt(basicTables(), 0x74746366), "PdfUnsupportedFeatureException: TrueType collections (ttcf) are not supported."},
        {sfnt(basicTables(), 0x12345678), "PdfFormatException: TrueType: unrecognised sfnt version."},
        {without("head"), "PdfFormatException: TrueType: missing /head table."},
        {without("maxp"), "PdfFormatException: TrueType: missing /maxp table."},
        {without("hhea"), "PdfFormatException: TrueType: missing /hhea table."},
        {without("hmtx"), "PdfFormatException: TrueType: missing /hmtx table."},
        {without("glyf"), "PdfFormatException: TrueType: missing /glyf table."},
        {without("loca"), "PdfFormatException: TrueType: missing /loca table."},
        // Damaged files: reads outside the bytes are format errors of the engine, not range errors.
        {sfnt(basicTables()).left(60), "PdfFormatException: TrueType: read outside the font data."},
        {sfnt(basicTables()).left(12) + QByteArray(4, 'x'), "PdfFormatException: TrueType: read outside the font data."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error(c.bytes), c.text);
    // A head offset far beyond the file (records are sorted by tag: glyf, then head).
    QByteArray bad = sfnt(basicTables());
    bad.replace(12 + 16 + 8, 4, be32(0xFFFFFFF0));
    EXPECT_EQ(error(bad), "PdfFormatException: TrueType: read outside the font data.");
}

TEST(PdfTrueType, CmapChoice) {
    const QByteArray sub = format0(65, 7);
    const struct {
        QList<QPair<int, int>> records;
        bool found;
    } cases[] = {{{{1, 0}, {3, 0}, {3, 1}}, true}, {{{0, 3}, {3, 0}}, true}, {{{1, 0}}, true}, {{}, false}};
    for (const auto &c : cases) {
        QList<QByteArray> subs;
        for (int i = 0; i < c.records.size(); ++i)
            subs << sub;
        const TrueTypeFont f = withCmap(cmapTable(c.records, subs));
        EXPECT_EQ(f.cmap.has_value(), c.found);
    }
    // (3,0) beats (1,0), which is read only where it is all there is (the embedded subsets of LibreOffice).
    EXPECT_EQ(cmapLookup(withCmap(cmapTable({{1, 0}, {3, 0}}, {format0(65, 1), format0(65, 2)})), 65), 2);
    // (3,1) beats (3,0) and (1,0): the (3,1) subtable maps 65 to 9.
    EXPECT_EQ(cmapLookup(withCmap(cmapTable({{1, 0}, {3, 0}, {3, 1}}, {format0(65, 1), format0(65, 2), format0(65, 9)})), 65), 9);
    // Two (3,1) records: the first listed wins.
    EXPECT_EQ(cmapLookup(withCmap(cmapTable({{3, 1}, {3, 1}}, {format0(65, 3), format0(65, 4)})), 65), 3);
    // (0,3) beats (3,0).
    EXPECT_EQ(cmapLookup(withCmap(cmapTable({{3, 0}, {0, 3}}, {format0(65, 5), format0(65, 6)})), 65), 6);
    // An unsupported format gives no cmap.
    EXPECT_FALSE(withCmap(cmapTable({{3, 1}}, {be16(6) + QByteArray(20, '\0')})).cmap);
}

TEST(PdfTrueType, CmapFormats) {
    const TrueTypeFont f0 = withCmap(cmapTable({{3, 1}}, {format0(65, 7)}));
    EXPECT_EQ(cmapLookup(f0, 65), 7);
    EXPECT_FALSE(cmapLookup(f0, 66));
    EXPECT_FALSE(cmapLookup(f0, 300));
    EXPECT_FALSE(cmapLookup(f0, -1));

    // Segments: 0x41-0x43 by delta 3; 0x61-0x62 through the glyph array; the final 0xFFFF segment
    // with delta 1 maps 65535 to glyph 0.
    const TrueTypeFont f4 = withCmap(cmapTable({{3, 1}}, {format4({{0x41, 0x43, 3, 0}, {0x61, 0x62, 10, 4}, {0xFFFF, 0xFFFF, 1, 0}},
                                                                   {0, 20})}));
    const struct {
        qint64 code;
        std::optional<int> glyph;
    } cases4[] = {{0x41, 0x44}, {0x43, 0x46}, {0x44, std::nullopt}, {0x61, std::nullopt}, {0x62, 30},
                  {0xFFFF, 0}, {0x10000, std::nullopt}, {0x20, std::nullopt}};
    for (const auto &c : cases4)
        EXPECT_EQ(cmapLookup(f4, c.code), c.glyph) << c.code;
    // A glyph address beyond the file gives none.
    const TrueTypeFont far = withCmap(cmapTable({{3, 1}}, {format4({{0x41, 0x41, 0, 0x7000}})}));
    EXPECT_FALSE(cmapLookup(far, 0x41));

    const TrueTypeFont f12 = withCmap(cmapTable({{3, 10}}, {format12({{0x10, 0x1F, 100}, {0x30, 0x3F, 200}, {0x20, 0x2F, 300}})}));
    const struct {
        qint64 code;
        std::optional<int> glyph;
    } cases12[] = {{0x10, 100}, {0x1F, 115}, {0x25, std::nullopt}, {0x31, 201}, {0x50, std::nullopt}};
    for (const auto &c : cases12)
        EXPECT_EQ(cmapLookup(f12, c.code), c.glyph) << c.code;
    // A group count beyond the data: lookups stop at the end instead of reading past it.
    QByteArray truncated = format12({{0x10, 0x1F, 100}});
    truncated.replace(12, 4, be32(1000000));
    EXPECT_FALSE(cmapLookup(withCmap(cmapTable({{3, 10}}, {truncated})), 0x50));
}

TEST(PdfTrueType, InstalledLiberationFont) {
    QFile f(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"));
    if (!f.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "fonts-liberation2 is not installed";
    const TrueTypeFont font = parseTrueType(f.readAll());
    EXPECT_EQ(font.unitsPerEm, 2048);
    EXPECT_GT(font.loca.size(), 1000u);
    ASSERT_TRUE(font.cmap);
    // The letters map to distinct, non-zero glyphs in the order of the alphabet.
    std::optional<int> previous;
    for (char c = 'A'; c <= 'Z'; ++c) {
        const auto g = cmapLookup(font, c);
        ASSERT_TRUE(g) << c;
        if (previous) {
            EXPECT_GT(*g, *previous) << c;
        }
        previous = g;
    }
    EXPECT_FALSE(cmapLookup(font, 0xE000));
}
