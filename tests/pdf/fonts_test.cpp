#include "pdf/pdf_text.h"
#include "pdf/pdf_predefined_cmap.h"

#include "pdf/builder.h"
#include "pdf/truetype_builder.h"
#include "pdf/type1_builder.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace pelidorn;
using pdftest::PdfBuilder;

namespace {

// A document whose object 5 is the font dictionary given (objects 6.. are the extra bodies, streams when they
// start with "stream:"), and whose two pages both name it as /F1, the second also an inline copy as /F2.
struct FontDocument {
    PdfDocument doc;
    PdfObject font;
};

FontDocument documentWith(const QByteArray &fontDict, const QList<QByteArray> &extra = {}) {
    PdfBuilder b;
    b.catalog("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> >>");
    b.obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R /F2 " + fontDict +
                 " >> >> >>");
    b.obj(5, fontDict);
    QList<qint64> numbers{1, 2, 3, 4, 5};
    for (int i = 0; i < extra.size(); ++i) {
        if (extra[i].startsWith("stream:")) {
            const QByteArray body = extra[i].mid(7);
            const int split = body.indexOf('|');
            b.stream(6 + i, body.left(split), QByteArray::fromHex(body.mid(split + 1)));
        } else {
            b.obj(6 + i, extra[i]);
        }
        numbers << 6 + i;
    }
    b.xrefTable(numbers, "/Root 1 0 R");
    FontDocument d{openPdfDocument(b.data), {}};
    d.font = d.doc.store().resolveObject(PdfObject::reference(5, 0));
    return d;
}

std::shared_ptr<PdfFont> fontOf(const QByteArray &fontDict, const QList<QByteArray> &extra = {}) {
    FontDocument d = documentWith(fontDict, extra);
    return PdfFontCache::createFont(d.font.dict(), d.doc.store());
}

QString failureOf(const QByteArray &fontDict) {
    try {
        fontOf(fontDict);
    } catch (const PdfException &e) {
        return e.toString();
    }
    return QStringLiteral("no error");
}

} // namespace

TEST(PdfFonts, SimpleFontEncodings) {
    struct Case {
        const char *name;
        QByteArray encoding;
        std::vector<std::pair<int, const char *>> expected; // code -> glyph name ("" for none)
    } cases[] = {
        {"Differences without a base", "<< /Differences [65 /Alpha /Beta 200 /x] >>",
         {{65, "Alpha"}, {66, "Beta"}, {67, "C"}, {200, "x"}, {199, "dotaccent"}}},
        {"a name first goes to code 0", "<< /Differences [/zero 254 /a /b /c 1 /d] >>",
         {{0, "zero"}, {254, "a"}, {255, "b"}, {1, "d"}, {2, ""}}},
        {"PDFDocEncoding reads as WinAnsi", "/PDFDocEncoding", {{0x80, "Euro"}, {0x41, "A"}}},
        {"an unknown name reads as Standard", "/Nonsense", {{0x80, ""}, {0x27, "quoteright"}}},
        {"MacRoman base", "<< /BaseEncoding /MacRomanEncoding >>", {{0x80, "Adieresis"}}},
    };
    for (const Case &c : cases) {
        const auto font = std::dynamic_pointer_cast<PdfSimpleFont>(
            fontOf("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding " + c.encoding + " >>"));
        ASSERT_TRUE(font) << c.name;
        for (const auto &[code, name] : c.expected)
            EXPECT_EQ(font->glyphName(code), QByteArray(name)) << c.name << " code " << code;
    }
}

TEST(PdfFonts, SimpleFontWidths) {
    struct Case {
        const char *name;
        QByteArray dict;
        int code;
        double width;
    } cases[] = {
        {"in range", "/BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [100 200]", 66, 200},
        {"outside the range: missing width, never the standard one",
         "/BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [100 200] /FontDescriptor << /MissingWidth 42 >>", 67,
         42},
        {"outside the range without MissingWidth", "/BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [100 200]",
         32, 0},
        {"a non-number in Widths", "/BaseFont /Helvetica /FirstChar 65 /LastChar 65 /Widths [/x]", 65, 0},
        {"Widths shorter than the range", "/FirstChar 65 /LastChar 70 /Widths [100]", 66, 0},
        {"standard widths", "/BaseFont /Helvetica", 'A', 667},
        {"an accented letter borrows its base letter's width",
         "/BaseFont /Helvetica /Encoding << /Differences [65 /Aacute] >>", 65, 667},
        {"no glyph name: missing width", "/BaseFont /Helvetica /FontDescriptor << /MissingWidth 7 >>", 1, 7},
        {"subset prefix of capitals is dropped", "/BaseFont /ABCDEF+Helvetica-Bold", 'A', 722},
        {"lower-case prefix keeps the name", "/BaseFont /abcdef+Helvetica", 'A', 0},
        {"Arial aliases Helvetica", "/BaseFont /ArialMT", 'A', 667},
        {"a comma style gets no table", "/BaseFont /Arial,Bold", 'A', 0},
        {"Courier is 600 for every code", "/BaseFont /CourierNewPSMT", 1, 600},
    };
    for (const Case &c : cases) {
        const auto font =
            std::dynamic_pointer_cast<PdfSimpleFont>(fontOf("<< /Type /Font /Subtype /TrueType " + c.dict + " >>"));
        ASSERT_TRUE(font) << c.name;
        EXPECT_EQ(font->width(c.code), c.width) << c.name;
    }
}

TEST(PdfFonts, SubstituteFonts) {
    struct Case {
        const char *name;
        qint64 flags;
        int key;
    } cases[] = {
        {"Arial,Bold", 0, 2},         {"CourierNewPSMT", 0, 8},         {"Garamond", kSerifFlag, 4},
        {"microsoftsansserif", 0, 4}, {"Helvetica-BoldOblique", 0, 3},  {"ABCDEF+Times-Italic", 0, 5},
        {"Plain", kFixedPitchFlag | kItalicFlag | kForceBoldFlag, 11}, {"Plain", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(substituteKeyFor(c.name, c.flags), c.key) << c.name;
    EXPECT_EQ(enumName(SubstituteFamily::mono), "SubstituteFamily.mono");
    EXPECT_EQ(stripSubsetPrefix("  ABCDEF+Name "), "Name");
    EXPECT_EQ(stripSubsetPrefix("ABCDE1+Name"), "ABCDE1+Name");

    // The twelve Liberation fonts are compiled in from the installed package.
    QFile installed(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"));
    if (!installed.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "fonts-liberation2 was not installed at build time";
    for (int key = 0; key < 12; ++key)
        EXPECT_FALSE(substituteFontBytes(key).isEmpty()) << key;
    EXPECT_EQ(substituteFontBytes(0), installed.readAll());
    EXPECT_TRUE(substituteFontBytes(12).isEmpty());

    // A font without a program draws with its substitute: glyph ids from its cmap, outlines from it.
    const auto helvetica = std::dynamic_pointer_cast<PdfSimpleFont>(fontOf("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"));
    ASSERT_TRUE(helvetica);
    const FontProgramPtr program = helvetica->outlineProgram();
    ASSERT_TRUE(program);
    EXPECT_EQ(program, substituteFontFor("Helvetica-Bold", 0));
    EXPECT_NE(program, substituteFontFor("Helvetica", 0));
    const auto gid = cmapLookup(std::get<TrueTypeFont>(*program), 'A');
    ASSERT_TRUE(gid);
    EXPECT_EQ(helvetica->glyphId('A'), *gid);
    EXPECT_FALSE(glyphOutline(*program, *gid).isEmpty());
    EXPECT_EQ(helvetica->glyphId(1), 0); // no name, no text
    EXPECT_FALSE(helvetica->hasEmbeddedProgram());
}

// Glyph ids of an embedded TrueType program: the text's code point, else the symbolic 0xF000 + code, else the code.
TEST(PdfFonts, EmbeddedTrueTypeGlyphIds) {
    using namespace tttest;
    auto tables = basicTables();
    tables.insert("cmap", cmapTable({{3, 0}}, {format4({{0x43, 0x43, 9 - 0x43, 0}, {0xF041, 0xF041, 7 - 0xF041, 0},
                                                          {0xFFFF, 0xFFFF, 1, 0}})}));
    const QByteArray program = sfnt(tables);
    const auto font = std::dynamic_pointer_cast<PdfSimpleFont>(
        fontOf("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Symbolic /FontDescriptor 6 0 R >>",
               {"<< /Type /FontDescriptor /Flags 4 /FontFile2 7 0 R >>", "stream:<<|" + program.toHex()}));
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->hasEmbeddedProgram());
    EXPECT_EQ(font->glyphId('A'), 7); // only 0xF041 is mapped
    EXPECT_EQ(font->glyphId('C'), 9); // the text's own code point
    EXPECT_EQ(font->glyphId('B'), 0);
    EXPECT_TRUE(std::holds_alternative<TrueTypeFont>(*font->outlineProgram()));

    // A damaged program is no program: the substitute font draws instead.
    const auto damaged = std::dynamic_pointer_cast<PdfSimpleFont>(
        fontOf("<< /Type /Font /Subtype /TrueType /BaseFont /Symbolic /FontDescriptor 6 0 R >>",
               {"<< /Type /FontDescriptor /FontFile2 7 0 R >>", "stream:<<|" + program.left(40).toHex()}));
    ASSERT_TRUE(damaged);
    EXPECT_FALSE(damaged->hasEmbeddedProgram());
    EXPECT_EQ(damaged->outlineProgram(), substituteFontFor("Symbolic", 0));
}

// An embedded Type 1 program draws its own glyphs, found by the encoding's names; when one of the encoded glyphs
// fails to draw, the whole font falls back to its substitute, glyph ids included.
TEST(PdfFonts, EmbeddedType1Programs) {
    using namespace type1test;
    auto fontWith = [](const QByteArray &bGlyph) {
        Type1Parts parts;
        parts.glyphs = {{".notdef", cs({0, 250, hsbw, endchar})},
                        {"A", cs({0, 500, hsbw, 0, 0, rmoveto, 400, 0, rlineto, 0, 600, rlineto, closepath, endchar})},
                        {"B", bGlyph}};
        return std::dynamic_pointer_cast<PdfSimpleFont>(
            fontOf("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /FirstChar 65 /LastChar 66 /Widths [500 500]"
                   " /FontDescriptor 6 0 R >>",
                   {"<< /Type /FontDescriptor /Flags 34 /FontFile 7 0 R >>",
                    "stream:<< /Length1 10 /Length2 20 /Length3 0|" + program(parts).toHex()}));
    };
    const auto font = fontWith(cs({0, 500, hsbw, 0, 0, rmoveto, 100, 0, rlineto, endchar}));
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->hasEmbeddedProgram());
    const FontProgramPtr program = font->outlineProgram();
    ASSERT_TRUE(program && std::holds_alternative<Type1Font>(*program));
    EXPECT_EQ(font->glyphId('A'), 1);
    EXPECT_EQ(font->glyphId('B'), 2);
    EXPECT_EQ(font->glyphId('C'), 0); // not in the program
    EXPECT_EQ(font->decode("AB")[1].glyphId, 2);
    EXPECT_EQ(glyphOutline(*program, 1).segments().size(), 4);
    {
        // A cache for text alone reads no program, yet gives the same text and widths.
        FontDocument d = documentWith("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /FirstChar 65 "
                                      "/LastChar 66 /Widths [500 500] /FontDescriptor 6 0 R >>",
                                      {"<< /Type /FontDescriptor /Flags 34 /FontFile 7 0 R >>",
                                       "stream:<< /Length1 10 /Length2 20 /Length3 0|" + type1test::program(Type1Parts{}).toHex()});
        const auto textOnly = std::dynamic_pointer_cast<PdfSimpleFont>(
            PdfFontCache::createFont(d.font.dict(), d.doc.store(), false));
        ASSERT_TRUE(textOnly);
        EXPECT_FALSE(textOnly->hasEmbeddedProgram());
        EXPECT_FALSE(textOnly->outlineProgram());
        const auto glyphs = textOnly->decode("AB");
        EXPECT_EQ(glyphs[1].text, "B");
        EXPECT_EQ(glyphs[1].width, 500);
    }

    const auto broken = fontWith(cs({0, 500, hsbw, 5, rlineto, endchar})); // "B" lacks an operand
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->outlineProgram(), substituteFontFor("CMR10", 34));
    const auto substituteA = cmapLookup(std::get<TrueTypeFont>(*broken->outlineProgram()), 'A');
    ASSERT_TRUE(substituteA);
    EXPECT_EQ(broken->decode("A")[0].glyphId, *substituteA);
    EXPECT_EQ(broken->decode("A")[0].text, "A");
}

TEST(PdfFonts, CompositeFonts) {
    const QByteArray toUnicode = "stream:<<|" + QByteArray("1 begincodespacerange <0000> <FFFF> endcodespacerange "
                                                           "1 beginbfchar <0001> <0041> endbfchar").toHex();
    auto type0 = [&](const QByteArray &encoding, const QByteArray &cid, bool withToUnicode = true) {
        return fontOf("<< /Type /Font /Subtype /Type0 /Encoding " + encoding + " /DescendantFonts [6 0 R]" +
                          (withToUnicode ? " /ToUnicode 7 0 R" : "") + " >>",
                      {"<< /Type /Font /Subtype /CIDFontType2 " + cid + " >>", toUnicode,
                       "stream:<<|00000005000600"});
    };
    const auto font = type0("/Identity-V", "/W [1 [500 600] 5 7 300 6 [111] 9 /x 12]");
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->vertical()); // the same codes and widths as Identity-H, written downwards
    EXPECT_TRUE(cmapProgramIsVertical("/CMapName /X def /WMode 1 def"));
    EXPECT_FALSE(cmapProgramIsVertical("/WMode 0 def"));
    EXPECT_FALSE(cmapProgramIsVertical("/WMode 10 def"));
    EXPECT_EQ(font->kind(), PdfFont::Kind::composite);
    const auto glyphs = font->decode(QByteArray::fromHex("00010002000500060007000800FF"));
    ASSERT_EQ(glyphs.size(), 7u);
    const double widths[] = {500, 600, 300, 111, 300, 1000, 1000};
    for (size_t i = 0; i < glyphs.size(); ++i)
        EXPECT_EQ(glyphs[i].width, widths[i]) << i;
    EXPECT_EQ(glyphs[0].text, "A");
    EXPECT_EQ(glyphs[1].text, "");
    EXPECT_EQ(glyphs[0].glyphId, 1); // identity CIDToGIDMap

    // CIDToGIDMap stream "0000 0005 0006 00": CID 1 -> 5, CID 2 -> 6, CID 3 lies beyond its end -> 0.
    const auto mapped = type0("/Identity-H", "/DW 250 /CIDToGIDMap 8 0 R", false);
    ASSERT_TRUE(mapped);
    const auto m = mapped->decode(QByteArray::fromHex("000100020003"));
    EXPECT_EQ(m[0].glyphId, 5);
    EXPECT_EQ(m[1].glyphId, 6);
    EXPECT_EQ(m[2].glyphId, 0);
    EXPECT_EQ(m[2].width, 250);
    EXPECT_EQ(m[0].text, ""); // no ToUnicode: no text
    // Without a program of its own and without CJK text it draws with the Liberation substitute.
    EXPECT_EQ(bool(mapped->outlineProgram()), !substituteFontBytes(0).isEmpty());

    struct Failure {
        QByteArray dict;
        const char *message;
    } failures[] = {
        {"<< /Subtype /Type0 /Encoding /No-Such-CMap-H /DescendantFonts [<< >>] >>",
         "PdfUnsupportedFeatureException: Predefined CMap /No-Such-CMap-H is not supported."},
        {"<< /Subtype /Type0 /DescendantFonts [<< >>] >>", "PdfFormatException: Type0 font missing /Encoding."},
        {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>",
         "PdfFormatException: Type0 font missing /DescendantFonts."},
        {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [5] >>",
         "PdfFormatException: Type0 descendant font is not a dictionary."},
    };
    for (const Failure &f : failures)
        EXPECT_EQ(failureOf(f.dict), QLatin1String(f.message));
}

// Predefined CMaps and the text of the Adobe collections come from the system's poppler-data: Shift-JIS bytes
// through 90ms-RKSJ-H, and through 90ms-RKSJ-V which builds on it, read as the Japanese text pdftotext reads.
TEST(PdfFonts, PredefinedCMapsFromTheSystem) {
    // Names are plain file names, and a system without the files has none (the font then fails to load, and
    // its glyphs count as unknown text).
    EXPECT_FALSE(predefinedCMap("../cidToUnicode/Adobe-Japan1"));
    EXPECT_FALSE(predefinedCMap("90ms-RKSJ-H", QStringLiteral("/nonexistent")));
    EXPECT_FALSE(collectionUnicode("Adobe-Japan1", QStringLiteral("/nonexistent")));
    if (!predefinedCMap("90ms-RKSJ-H"))
        GTEST_SKIP() << "poppler-data is not installed";
    for (const QByteArray name : {"/90ms-RKSJ-H", "/90ms-RKSJ-V"}) {
        const auto font = fontOf("<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin /Encoding " + name +
                                     " /DescendantFonts [6 0 R] >>",
                                 {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin"
                                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> >>"});
        ASSERT_TRUE(font) << name.constData();
        QString text;
        for (const PdfGlyph &g : font->decode(QByteArray::fromHex("93fa967b8cea41")))
            text += g.text;
        EXPECT_EQ(text, QString::fromUtf8("\u65E5\u672C\u8A9EA")) << name.constData();
        EXPECT_EQ(font->vertical(), name.endsWith("-V")) << name.constData(); // its own /WMode 1, not its base's
    }
    // The CIDs are those of the CMap's collection, also when the font names another one (reportlab pairs its
    // traditional Chinese fonts with UniGB-UCS2-H): GB1 text, not the CNS1 characters of the same numbers.
    const auto mismatched = fontOf("<< /Type /Font /Subtype /Type0 /BaseFont /MSung-Light /Encoding /UniGB-UCS2-H "
                                   "/DescendantFonts [6 0 R] >>",
                                   {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MSung-Light"
                                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (CNS1) /Supplement 0 >> >>"});
    ASSERT_TRUE(mismatched);
    QString text;
    for (const PdfGlyph &g : mismatched->decode(QByteArray::fromHex("4e2d6587")))
        text += g.text;
    EXPECT_EQ(text, QString::fromUtf8("\u4E2D\u6587"));
}

TEST(PdfFonts, FontCache) {
    FontDocument d = documentWith("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    PdfFontCache cache;
    auto resource = [&](int page, const char *name) {
        const PdfDictionary fonts = d.doc.store().resolveObject(d.doc.pages()[size_t(page)].resources().get("Font")).dict();
        return fonts.get(name);
    };
    const auto first = cache.fontFor(resource(0, "F1"), d.doc.store());
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.fontFor(resource(1, "F1"), d.doc.store()), first); // one object for both pages
    const auto inline1 = cache.fontFor(resource(1, "F2"), d.doc.store());
    const auto inline2 = cache.fontFor(resource(1, "F2"), d.doc.store());
    ASSERT_TRUE(inline1);
    EXPECT_NE(inline1, inline2); // an inline font is made on every use
    EXPECT_FALSE(cache.fontFor(resource(0, "Missing"), d.doc.store()));

}

// Type 3 fonts give their text from the encoding's glyph names (or ToUnicode) and their widths through the
// FontMatrix; a damaged subtype is read by what the dictionary holds instead of losing the font.
TEST(PdfFonts, Type3AndDamagedSubtypes) {
    struct Case {
        const char *name;
        QByteArray dict;
        PdfFont::Kind kind;
        QString text; // of the codes 65 66 67
        double width; // of code 65
    } cases[] = {
        {"type 3 names", "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 65 /LastChar 67 "
                         "/Widths [50 60 70] /Encoding << /Differences [65 /A /afii10017 /a67] >> /CharProcs << >> >>",
         PdfFont::Kind::simple, QStringLiteral("A\u0410C"), 500},
        {"type 3 without names", "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << >> >>",
         PdfFont::Kind::simple, QString(), 0},
        {"flipped subtype byte", "<< /Type /Font /Subtype /Type! /BaseFont /Helvetica >>", PdfFont::Kind::simple,
         QStringLiteral("ABC"), 667},
        {"no subtype, composite", "<< /Type /Font /Encoding /Identity-H /DescendantFonts [<< /DW 700 >>] >>",
         PdfFont::Kind::composite, QString(), 700},
    };
    for (const Case &c : cases) {
        FontDocument d = documentWith(c.dict);
        PdfFontCache cache;
        const auto font = cache.fontFor(PdfObject::reference(5, 0), d.doc.store());
        ASSERT_TRUE(font) << c.name;
        EXPECT_EQ(font->kind(), c.kind) << c.name;
        const auto glyphs = font->decode(c.kind == PdfFont::Kind::simple ? QByteArray("ABC") : QByteArray("\0A", 2));
        QString text;
        for (const PdfGlyph &g : glyphs)
            text += g.text;
        if (c.kind == PdfFont::Kind::simple)
            EXPECT_EQ(text, c.text) << c.name;
        EXPECT_NEAR(glyphs.front().width, c.width, 1e-9) << c.name;
    }
}

// TeX's bitmap fonts (pdfTeX and dvips write them as Type 3) name each glyph by its code; the codes in use tell
// TeX's T1 encoding from OT1, whose ligatures, dashes and letters above 127 sit at different codes.
TEST(PdfFonts, Type3BitmapFontsOfTexReadByTexEncoding) {
    const struct {
        const char *name;
        QByteArray differences;
        QByteArray shown;
        QString text;
    } cases[] = {
        {"T1: ligatures at 27..31, sharp s at 255", "27 /a27 /a28 /a29 /a30 /a31 99 /a99 101 /a101 111 /a111 255 /a255",
         "o\036ce\377", QStringLiteral("o\uFB03ce\u00DF")},
        {"OT1: ligatures at 11..15, en dash at 123", "11 /a11 /a12 /a13 /a14 /a15 99 /a99 101 /a101 111 /a111 123 /a123",
         "o\016ce\173", QStringLiteral("o\uFB03ce\u2013")},
        {"no sign of either: Latin-1", "65 /a65 /a66 123 /a123 /a124 233 /a233", "AB{|\351",
         QStringLiteral("AB{|\u00E9")},
        {"names that are not their codes", "27 /a65 /a66", "\033\034", QStringLiteral("AB")},
    };
    for (const auto &c : cases) {
        PdfBuilder b;
        b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                 "/Contents 4 0 R >>");
        b.stream(4, "<<", "BT /F1 10 Tf (" + c.shown + ") Tj ET");
        b.obj(5, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 100 100] "
                 "/Encoding << /Differences [" + c.differences + "] >> /CharProcs << >> >>");
        b.xrefTable({1, 2, 3, 4, 5}, "/Root 1 0 R");
        PdfDocument doc = openPdfDocument(b.data);
        PdfFontCache fonts;
        PdfContentInterpreter interpreter(doc.store(), fonts);
        const auto runs = interpreter.interpretPage(doc.pages().front()).runs;
        ASSERT_EQ(runs.size(), 1u) << c.name;
        QString text;
        for (const PdfGlyphRecord &g : runs[0].glyphs)
            text += g.text;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// Painting collects each shown glyph's outline once per font and page; extraction never asks for outlines.
TEST(PdfFonts, OutlinesAreCollectedOnlyForPainting) {
    if (substituteFontBytes(0).isEmpty())
        GTEST_SKIP() << "fonts-liberation2 was not installed at build time";
    PdfBuilder b;
    b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R /F3 6 0 R >> >> "
             "/Contents 4 0 R >>");
    b.stream(4, "<<", "1 0 0 rg BT /F1 10 Tf (AAB) Tj /F3 10 Tf <0041> Tj ET");
    b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.obj(6, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 >>] >>");
    b.xrefTable({1, 2, 3, 4, 5, 6}, "/Root 1 0 R");
    PdfDocument doc = openPdfDocument(b.data);
    PdfFontCache fonts;
    PdfContentInterpreter painter(doc.store(), fonts);
    painter.setCollectGraphics(true);
    const PdfPageContent painted = painter.interpretPage(doc.pages().front());
    ASSERT_EQ(painted.runs.size(), 2u);
    EXPECT_EQ(painted.runs[0].outlineCacheIndex, 0);
    EXPECT_EQ(painted.runs[0].fillColor, (PdfDeviceColor{1, 0, 0}));
    // A composite font without a program (and without CJK text) draws with the Liberation substitute.
    EXPECT_EQ(painted.runs[1].outlineCacheIndex, 1);
    ASSERT_EQ(painted.outlineCaches.size(), 2u);
    EXPECT_EQ(painted.outlineCaches[0].unitsPerEm, 2048);
    EXPECT_EQ(painted.outlineCaches[0].outlines.size(), 2);
    EXPECT_FALSE(painted.outlineCaches[0].outlines.value(painted.runs[0].glyphs[0].glyphId).isEmpty());

    PdfContentInterpreter extractor(doc.store(), fonts);
    const PdfPageContent extracted = extractor.interpretPage(doc.pages().front());
    EXPECT_TRUE(extracted.outlineCaches.empty());
    EXPECT_EQ(extracted.runs[0].outlineCacheIndex, -1);
}
