/*
 * Checks the lookups that turn a glyph name into text, a character code into a glyph name, and a
 * standard font and glyph into a width. Tables of cases state the expected results, including
 * names and codes that must give nothing. The lookups depend on each other, so one test also walks
 * the encodings and requires each name found there to have text in the glyph list.
 */
#include "pdf/pdf_glyph_tables.h"

#include "pdf/printers.h"

#include <gtest/gtest.h>

using namespace pelidorn;

TEST(PdfGlyphNames, NameToUnicode) {
    // What follows a dot is dropped, and underscores separate parts whose texts are joined. After
    // uni come groups of four hex digits, so uni00410042 is AB while the three digits of uni004
    // give nothing. After u, two or seven digits are refused, as is 110000, just past the last
    // code point. A part without a meaning adds nothing: g1_uni0042 is B.
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"quoteright", QString(QChar(0x2019))},
        {"quotesingle", "'"},
        {"grave", "`"},
        {"minus", QString(QChar(0x2212))},
        {"apple", QString(QChar(0xF8FF))},
        {"Euro", QString(QChar(0x20AC))},
        {"space", " "},
        {"hyphen", "-"},
        {"fi", QString(QChar(0xFB01))},
        {"f_f_i", "ffi"},
        {"f_f.liga", "ff"},
        {"a.sc", "a"},
        {"uni0041.sc", "A"},
        {"uni00410042", "AB"},
        {"uniD83DDE00", QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"uni004", ""},
        {"uni0041X", ""},
        {"uniXYZW", ""},
        {"Uni0041", ""},
        {"u1F600", QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"u0041", "A"},
        {"u110000", ""},
        {"u12", ""},
        {"u1234567", ""},
        {".notdef", ""},
        {"g123", ""},
        {"cid00041", ""},
        {"", ""},
        {"_", ""},
        {"x_uni0042", "xB"},
        {"g1_uni0042", "B"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(glyphNameToUnicode(c.name), c.text) << c.name;
}

TEST(PdfGlyphNames, Encodings) {
    // Adds 1 for each code that has a name. The totals catch a row lost from or added to a table,
    // which the single codes checked below could miss.
    auto count = [](PdfBuiltinEncoding e) {
        int n = 0;
        for (int code = 0; code < 256; ++code)
            n += builtinEncodingName(e, code).has_value();
        return n;
    };
    EXPECT_EQ(count(PdfBuiltinEncoding::standard), 149);
    EXPECT_EQ(count(PdfBuiltinEncoding::winAnsi), 218);
    EXPECT_EQ(count(PdfBuiltinEncoding::macRoman), 223);
    EXPECT_EQ(builtinEncodingName(PdfBuiltinEncoding::standard, 39), "quoteright");
    EXPECT_EQ(builtinEncodingName(PdfBuiltinEncoding::standard, 96), "quoteleft");
    EXPECT_EQ(builtinEncodingName(PdfBuiltinEncoding::winAnsi, 39), "quotesingle");
    EXPECT_EQ(builtinEncodingName(PdfBuiltinEncoding::winAnsi, 160), "space");
    EXPECT_EQ(builtinEncodingName(PdfBuiltinEncoding::winAnsi, 173), "hyphen");
    EXPECT_EQ(builtinEncodingName(PdfBuiltinEncoding::winAnsi, 128), "Euro");
    // These codes must stay without a name rather than yield a substitute.
    for (int hole : {127, 129, 141, 143, 144, 157})
        EXPECT_FALSE(builtinEncodingName(PdfBuiltinEncoding::winAnsi, hole)) << hole;
    EXPECT_EQ(builtinEncodingName(PdfBuiltinEncoding::macRoman, 240), "apple");
    EXPECT_EQ(builtinEncodingName(PdfBuiltinEncoding::macRoman, 219), "currency");
    EXPECT_EQ(builtinEncodingName(PdfBuiltinEncoding::macRoman, 202), "space");
    EXPECT_EQ(builtinEncodingName(PdfBuiltinEncoding::macRoman, 173), "notequal");
    EXPECT_FALSE(builtinEncodingName(PdfBuiltinEncoding::macRoman, 127));
    // Codes outside 0 to 255 are answered with no name, so callers may pass them; 0 and 31 are in
    // range but unassigned.
    for (int code : {-1, 0, 31, 256})
        EXPECT_FALSE(builtinEncodingName(PdfBuiltinEncoding::standard, code)) << code;
    // Every name of the three encodings is in the glyph list.
    for (auto e : {PdfBuiltinEncoding::standard, PdfBuiltinEncoding::winAnsi, PdfBuiltinEncoding::macRoman}) {
        for (int code = 0; code < 256; ++code) {
            if (auto name = builtinEncodingName(e, code)) {
                EXPECT_TRUE(glyphListText(*name)) << std::string(*name);
            }
        }
    }
}

TEST(PdfGlyphNames, StandardWidths) {
    // The order matters: widths[i] in each row below belongs to fonts[i].
    const char *fonts[] = {"Helvetica", "Helvetica-Bold", "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"};
    const struct {
        const char *glyph;
        int widths[6];
    } rows[] = {
        {"space", {278, 278, 250, 250, 250, 250}},  {"quotesingle", {191, 238, 180, 278, 214, 278}},
        {"at", {1015, 975, 921, 930, 920, 832}},    {"A", {667, 722, 722, 722, 611, 667}},
        {"a", {556, 556, 444, 500, 500, 500}},      {"W", {944, 944, 944, 1000, 833, 889}},
        {"minus", {584, 584, 564, 570, 675, 606}},  {"Euro", {556, 556, 500, 500, 500, 500}},
    };
    for (const auto &r : rows)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(standardFontWidth(fonts[i], r.glyph), r.widths[i]) << fonts[i] << " " << r.glyph;
    EXPECT_EQ(standardFontWidth("Courier-Bold", "W"), 600);
    // No width is reported for Agrave, or for a glyph of Symbol, and the result is empty rather
    // than 0, which could pass for a real width.
    EXPECT_FALSE(standardFontWidth("Helvetica", "Agrave"));
    EXPECT_FALSE(standardFontWidth("Symbol", "a"));
}

TEST(PdfGlyphNames, AccentBaseLetters) {
    // An empty base means the name is not reduced to another letter. The two dotted letters
    // differ: Idotaccent gives I, but idotaccent gives nothing.
    const struct {
        const char *name;
        std::optional<std::string_view> base;
    } cases[] = {{"Agrave", "A"},       {"Dcroat", "D"},       {"Kcommaaccent", "K"}, {"agrave", "a"},
                 {"dcroat", "d"},       {"dotlessi", "i"},     {"Idotaccent", "I"},   {"idotaccent", std::nullopt},
                 {"A", std::nullopt},   {"zcaron", "z"}};
    for (const auto &c : cases)
        EXPECT_EQ(accentBaseLetter(c.name), c.base) << c.name;
}

// Names beyond the short list come from the full Adobe Glyph List; Type 3 fonts' made-up names give their code.
TEST(PdfGlyphNames, FullGlyphListAndNumericNames) {
    // Omega gives U+2126, the ohm sign, and not the Greek letter. The name a65 has no text here,
    // though the numeric lookup below reads it as A.
    const struct {
        const char *name;
        QString text;
    } names[] = {
        {"afii10017", QStringLiteral("\u0410")}, {"afii10066", QStringLiteral("\u0431")},
        {"ff", QStringLiteral("\uFB00")},        {"ffi", QStringLiteral("\uFB03")},
        {"ffl", QStringLiteral("\uFB04")},       {"arrowright", QStringLiteral("\u2192")},
        {"Omega", QStringLiteral("\u2126")},     {"uni0041.sc", QStringLiteral("A")},
        {"u1F600", QString::fromUcs4(U"\U0001F600")}, {"f_f_i", QStringLiteral("ffi")},
        {"a65", QString()},
    };
    for (const auto &n : names)
        EXPECT_EQ(glyphNameToUnicode(n.name), n.text) << n.name;
    // The number after a single letter is taken as a decimal character code: g97 is a, and G233 is
    // U+00E9. The control code 27 gives nothing, nor do several letters, a missing letter or a
    // missing number.
    const struct {
        const char *name;
        QString text;
    } numeric[] = {{"a65", "A"}, {"g97", "a"}, {"G233", QStringLiteral("\u00E9")}, {"c27", QString()},
                   {"abc65", QString()}, {"a1234", QString()}, {"65", QString()}, {"a", QString()}};
    for (const auto &n : numeric)
        EXPECT_EQ(numericGlyphNameText(n.name), n.text) << n.name;
}
