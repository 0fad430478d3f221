/*
 * Tests the Type 1 reader by writing fonts and reading them back. Charstrings made with cs go
 * through fontOf, which builds and parses a program, and outlineOf draws the first glyph given.
 * Outlines are compared as the text from describe, where M, L and Z are move, line and close.
 * Damaged programs must fail in parsing, and bad charstrings must fail with an error that names
 * the glyph stage. The tests share no state.
 */
#include "pdf/pdf_glyph_outlines.h"
#include "pdf/pdf_type1.h"

#include "pdf/path_text.h"
#include "pdf/type1_builder.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::pathtext;
using namespace type1test;

namespace {

Type1Font fontOf(const QList<QPair<QByteArray, QByteArray>> &glyphs, QList<QByteArray> extraSubrs = {}) {
    Type1Parts parts;
    parts.glyphs = glyphs;
    parts.subrs += extraSubrs; // from number 4 on
    return parseType1Program(program(parts));
}

// The glyph sits at index 1 because index 0 is the empty .notdef that a font without one receives.
PdfPath outlineOf(const QByteArray &charString, QList<QByteArray> extraSubrs = {}) {
    return type1GlyphOutline(fontOf({{"g", charString}}, extraSubrs), 1);
}

} // namespace

TEST(PdfType1, ProgramsInEveryFormReadAlike) {
    // The side bearing puts the start at 20,0; the lines then reach 120,0 and 120,100, and
    // closepath ends the outline.
    const QByteArray square = cs({20, 500, hsbw, 0, 0, rmoveto, 100, hlineto, 100, vlineto, closepath, endchar});
    struct Case {
        const char *name;
        Type1Parts parts;
        // The reciprocal of the matrix scale: 1 / 0.001 is 1000 and 1 / 0.00048828125 is 2048.
        int unitsPerEm;
    } cases[] = {
        {"binary", {}, 1000},
        {"hexadecimal", {.hex = true}, 1000},
        {"PFB segments", {.pfb = true}, 1000},
        {"charstrings not encrypted", {.lenIV = -1}, 1000},
        {"no random bytes", {.lenIV = 0}, 1000},
        {"2048 units to the em", {.fontMatrix = "[0.00048828125 0 0 0.00048828125 0 0]"}, 2048},
    };
    for (Case &c : cases) {
        // Indexes follow the order of this list, so .notdef comes first to take 0.
        c.parts.glyphs = {{".notdef", cs({0, 250, hsbw, endchar})}, {"A", square}, {"B", square}};
        const Type1Font font = parseType1Program(program(c.parts));
        EXPECT_EQ(font.unitsPerEm, c.unitsPerEm) << c.name;
        EXPECT_EQ(font.glyphIdForName(".notdef"), 0) << c.name;
        EXPECT_EQ(font.glyphIdForName("A"), 1) << c.name;
        EXPECT_EQ(font.glyphIdForName("B"), 2) << c.name;
        // An unknown name gives no value, which keeps it apart from .notdef at 0.
        EXPECT_EQ(font.glyphIdForName("C"), std::nullopt) << c.name;
        EXPECT_EQ(font.subrs.size(), 4u) << c.name;
        // Drawing the last glyph also shows that the reader stepped over the earlier charstrings
        // by their right lengths.
        EXPECT_EQ(describe(type1GlyphOutline(font, 2)), "M20,0 L120,0 L120,100 Z") << c.name;
    }
    // Without a .notdef of its own, index 0 is an empty glyph.
    EXPECT_TRUE(type1GlyphOutline(fontOf({{"A", square}}), 0).isEmpty());
}

TEST(PdfType1, DamagedProgramsAreRefused) {
    Type1Parts good;
    good.glyphs = {{"A", cs({0, 500, hsbw, endchar})}};
    const QByteArray whole = program(good);
    Type1Parts badLenIV = good;
    // The builder really writes 99 filler bytes per charstring, so the program agrees with itself
    // and only the range of the value is at fault.
    badLenIV.lenIV = 99;
    QByteArray pastEnd = whole;
    // 17 is the length of "currentfile eexec". 200 bytes further the cut falls among the
    // subroutines, before any glyph.
    pastEnd.truncate(whole.indexOf("currentfile eexec") + 17 + 200);
    // In the PFB row the length FF FF 00 00 means 65535, but three bytes follow. Its literal is
    // split because "abc" would otherwise be read as more digits of the last hex escape.
    const struct {
        const char *name;
        QByteArray program;
    } cases[] = {
        {"no eexec", whole.left(whole.indexOf("currentfile"))},
        {"encrypted part cut short", pastEnd},
        {"lenIV out of range", program(badLenIV)},
        {"not a font", QByteArray("%!PS\ncurrentfile eexec\n") + QByteArray(64, 'z')},
        {"PFB segment longer than the file", QByteArray("\x80\x01\xff\xff\x00\x00" "abc", 9)},
    };
    for (const auto &c : cases)
        EXPECT_THROW(parseType1Program(c.program), PdfFormatException) << c.name;
}

TEST(PdfType1, CharStringOperators) {
    const struct {
        const char *name;
        QByteArray charString;
        // An open subpath is closed by endchar, so cases without closepath end in Z too. A move
        // with nothing drawn after it still appears, as in "M10,0 Z".
        const char *expected;
    } cases[] = {
        {"hsbw sets the start", cs({30, 500, hsbw, 10, 5, rmoveto, 100, 0, rlineto, endchar}), "M40,5 L140,5 Z"},
        {"sbw sets both axes", cs({30, 40, 500, 0, sbw, 0, 0, rmoveto, 0, 10, rlineto, endchar}), "M30,40 L30,50 Z"},
        {"h and v moves and lines",
         cs({0, 500, hsbw, 10, hmoveto, 20, vmoveto, 5, hlineto, 6, vlineto, endchar}), "M10,0 Z M10,20 L15,20 L15,26 Z"},
        {"big numbers in every form", cs({0, 500, hsbw, 0, 0, rmoveto, 1000, -1000, rlineto, 1500, -300, rlineto, -1500, 0, rlineto, endchar}),
         "M0,0 L1000,-1000 L2500,-1300 L1000,-1300 Z"},
        {"div", cs({0, 500, hsbw, 0, 0, rmoveto, 7, 2, div_, 0, rlineto, endchar}), "M0,0 L3.5,0 Z"},
        {"closepath keeps the pen; drawing starts a new subpath",
         cs({0, 500, hsbw, 0, 0, rmoveto, 10, 0, rlineto, closepath, 0, 10, rlineto, endchar}),
         "M0,0 L10,0 Z M10,0 L10,10 Z"},
        {"a second moveto closes", cs({0, 500, hsbw, 0, 0, rmoveto, 1, 1, rlineto, 5, 0, rmoveto, endchar}),
         "M0,0 L1,1 Z M6,1 Z"},
        {"hints and dotsection are ignored",
         cs({0, 500, hsbw, 0, 10, hstem, 0, 10, vstem, dotsection, 0, 0, rmoveto, 3, 0, rlineto, endchar}),
         "M0,0 L3,0 Z"},
        {"callsubr and return", cs({0, 500, hsbw, 0, 0, rmoveto, 4, callsubr, 1, 1, rlineto, endchar}),
         "M0,0 L2,0 L3,1 Z"},
        // Hint replacement: "subr 1 3 callothersubr pop callsubr" calls subroutine 3, which does nothing.
        {"hint replacement", cs({0, 500, hsbw, 0, 0, rmoveto, 5, 1, 3, callothersubr, pop, callsubr, 9, 0, rlineto, endchar}),
         "M0,0 L9,0 Z"},
        {"nothing after endchar", cs({0, 500, hsbw, 0, 0, rmoveto, endchar, 5, 5, rlineto}), "M0,0 Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a subroutine 4 that draws 2,0. There is no subroutine 5, so the hint
        // replacement case, which passes 5, works only if pop delivers 3.
        EXPECT_EQ(describe(outlineOf(c.charString, {cs({2, 0, rlineto, return_})})), QLatin1String(c.expected));
    }

    // Curves stay cubic (drawn with a quarter of the elements four quadratics would need): vhcurveto and
    // hvcurveto are rrcurveto with a zero.
    PdfPath curves;
    curves.append(PdfPathSegment::moveTo(0, 0));
    // From 0,0 vhcurveto 10 20 20 20 goes up 10, then by 20,20, then right 20: 0,10, 20,30 and
    // 40,30.
    curves.append(PdfPathSegment::cubicTo(0, 10, 20, 30, 40, 30));
    // The mirror case, hvcurveto 5 5 5 5, starts flat and ends upright: 45,30, 50,35 and 50,40.
    curves.append(PdfPathSegment::cubicTo(45, 30, 50, 35, 50, 40));
    curves.append(PdfPathSegment::cubicTo(51, 42, 54, 45, 58, 49));
    curves.append(PdfPathSegment::close());
    EXPECT_EQ(describe(outlineOf(cs({0, 500, hsbw, 0, 0, rmoveto, 10, 20, 20, 20, vhcurveto, 5, 5, 5, 5, hvcurveto, 1,
                                     2, 3, 3, 4, 4, rrcurveto, endchar}))),
              describe(curves));
}

TEST(PdfType1, FlexDrawsTwoCurves) {
    // The standard sequence: subroutine 1 starts, each rmoveto + subroutine 2 records a point (the first is the
    // reference point, not drawn), subroutine 0 ends with the flex height and the end point.
    const QByteArray charString =
        cs({0, 500, hsbw, 0, 0, rmoveto, 10, 0, rlineto, 1, callsubr, 10, 0, rmoveto, 2, callsubr, 0, 10, rmoveto, 2,
            callsubr, 10, 0, rmoveto, 2, callsubr, 0, -10, rmoveto, 2, callsubr, 0, -10, rmoveto, 2, callsubr, 10, 0,
            rmoveto, 2, callsubr, 0, 10, rmoveto, 2, callsubr, 50, 40, 0, 0, callsubr, 10, 0, rlineto, closepath,
            endchar});
    // The moves inside the flex only supply points. They must not start subpaths, so a single
    // moveTo is expected.
    PdfPath expected;
    expected.append(PdfPathSegment::moveTo(0, 0));
    expected.append(PdfPathSegment::lineTo(10, 0));
    // The reference point is 20,0. The moves after it add up from there: 20,10, 30,10 and 30,0
    // make this curve, and 30,-10, 40,-10 and 40,0 the next.
    expected.append(PdfPathSegment::cubicTo(20, 10, 30, 10, 30, 0));
    expected.append(PdfPathSegment::cubicTo(30, -10, 40, -10, 40, 0));
    expected.append(PdfPathSegment::lineTo(50, 0));
    expected.append(PdfPathSegment::close());
    EXPECT_EQ(describe(outlineOf(charString)), describe(expected));
}

TEST(PdfType1, AccentedGlyphs) {
    // The accent's side bearing point lands at adx past the composite's, ady up: 20 + 50 = 70, 200.
    const Type1Font font = fontOf({{"A", cs({20, 600, hsbw, 0, 0, rmoveto, 100, 0, rlineto, 0, 100, rlineto, closepath, endchar})},
                                   {"acute", cs({30, 300, hsbw, 0, 0, rmoveto, 10, 10, rlineto, closepath, endchar})},
                                   {"Aacute", cs({20, 600, hsbw, 30, 50, 200, 65, 194, seac})},
                                   {"Atilde", cs({20, 600, hsbw, 30, 50, 200, 65, 1, seac})},
                                   {"Abreve", cs({20, 600, hsbw, 30, 50, 200, 65, 196, seac})}});
    // The operands of seac are the accent's side bearing 30, the shift 50,200 and two codes of the
    // standard encoding, 65 for A and 194 for acute. The accent's origin moves by 20 + 50 - 30 =
    // 40, and its own bearing of 30 brings it to 70. The base is drawn first.
    EXPECT_EQ(describe(type1GlyphOutline(font, 3)), "M20,0 L120,0 L120,100 Z M70,200 L80,210 Z");
    // An accent that can't be found is left out without an error, and the base remains.
    EXPECT_EQ(describe(type1GlyphOutline(font, 4)), "M20,0 L120,0 L120,100 Z") << "an accent code without a name";
    EXPECT_EQ(describe(type1GlyphOutline(font, 5)), "M20,0 L120,0 L120,100 Z") << "an accent the font lacks";
    // An accent that is itself accented is refused rather than followed.
    const Type1Font looping = fontOf({{"A", cs({0, 600, hsbw, 0, 0, 0, 65, 65, seac})}});
    // Code 65 is the glyph being drawn, so following it would never end.
    EXPECT_THROW(type1GlyphOutline(looping, 1), PdfFormatException);
}

TEST(PdfType1, HostileCharStringsEndWithAnError) {
    // Subroutine 4 + k calls 5 + k thirty times: 30^8 calls within the nesting limit.
    QList<QByteArray> bomb;
    // Entry k becomes subroutine 4 + k. The last one, 12, makes no calls, so the tree is finite
    // and neither a check for recursion nor one for depth is enough to stop it.
    for (int k = 0; k < 9; ++k) {
        bomb << cs({1, 1, rlineto});
        for (int i = 0; k < 8 && i < 30; ++i)
            bomb.back() += cs({double(5 + k), callsubr});
    }
    // Sixty numbers with no operator to consume them; the format allows 24 on the stack.
    QByteArray deep;
    for (int i = 0; i < 60; ++i)
        deep += cs({1});
    // The rows start with a valid hsbw, so the error comes from what follows it. In the last row
    // the byte FF promises four more bytes and only two are there.
    const struct {
        const char *name;
        QByteArray charString;
        QList<QByteArray> subrs; // from number 4 on
    } cases[] = {
        {"a subroutine that calls itself", cs({0, 500, hsbw, 4, callsubr, endchar}), {cs({4, callsubr})}},
        {"a call tree too large to walk", cs({0, 500, hsbw, 0, 0, rmoveto, 4, callsubr, endchar}), bomb},
        {"too many operands", cs({0, 500, hsbw}) + deep, {}},
        {"missing operands", cs({0, 500, hsbw, 0, 0, rmoveto, 5, rlineto, endchar}), {}},
        {"pop without a value", cs({0, 500, hsbw, pop, endchar}), {}},
        {"a subroutine that does not exist", cs({0, 500, hsbw, 99, callsubr, endchar}), {}},
        {"a negative operand count", cs({0, 500, hsbw, 1, 2, -3, 12, callothersubr, endchar}), {}},
        {"a number cut short", cs({0, 500, hsbw}) + QByteArray("\xff\x01\x02", 3), {}},
    };
    for (const auto &c : cases) {
        try {
            outlineOf(c.charString, c.subrs);
            // Reached only when the call returned normally. An exception of another type passes
            // the handler and fails the test as well.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const PdfFormatException &e) {
            // Parsing the program throws the same type, and outlineOf does both steps, so the
            // prefix shows that the error came from the glyph.
            EXPECT_TRUE(e.message().startsWith(QLatin1String("Type 1 glyph: "))) << c.name;
        }
    }
}
