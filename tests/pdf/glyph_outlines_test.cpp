/*
 * Checks that CFF charstrings and TrueType glyph records turn into the expected paths, first with
 * fonts built in memory and then with fonts installed on the machine. The helpers write the glyph
 * data byte by byte, and cffOf and trueTypeOf wrap it in font structs, so the synthetic tests
 * reach the outline functions without a font file parser. The resulting PdfPath is compared as
 * text through describe, or by its last point or bounds. Damaged data and runaway work must throw
 * PdfFormatException, while glyph ids out of range and nesting that is too deep give an empty or
 * shortened path.
 */
#include "pdf/pdf_glyph_outlines.h"

#include "pdf/path_text.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

using namespace pelidorn;
using namespace pelidorn::pathtext;

namespace {

// Charstring numbers as the three-byte form; operators as their codes (escaped ones as 1200 + code).
QByteArray cs(std::initializer_list<double> items) {
    // An item of 2000 or more is an operator, so operands must stay below 2000. They are cut to
    // whole numbers and stored as signed 16-bit values.
    QByteArray b;
    for (double v : items) {
        if (v >= 2000) {
            const int code = int(v) - 2000;
            // Escaped operators take two bytes. For example hflex is op(1234), which arrives here
            // as code 1234 and is written as 12 34.
            if (code >= 1200)
                b += char(12), b += char(code - 1200);
            else
                b += char(code);
        } else {
            const int i = int(v);
            // Byte 28 announces a big-endian 16-bit operand. Masking after the shift keeps the
            // two's complement form, so -107 is written as 28 255 149.
            b += char(28), b += char((i >> 8) & 255), b += char(i & 255);
        }
    }
    return b;
}
// The offset of 2000 keeps operators apart from operands in one list of doubles; cs takes it off
// again.
constexpr double op(int code) { return 2000 + code; }
const double rmoveto = op(21), hmoveto = op(22), rlineto = op(5), hlineto = op(6), vlineto = op(7),
             rrcurveto = op(8), endchar = op(14), callsubr = op(10), hstem = op(1), hintmask = op(19),
             rcurveline = op(24), rlinecurve = op(25), vvcurveto = op(26), hhcurveto = op(27), vhcurveto = op(30),
             hvcurveto = op(31), hflex = op(1234), flex = op(1235), hflex1 = op(1236), flex1 = op(1237);

// The position in the list given to cffOf becomes the glyph id. The name is needed for accented
// composition, which looks its parts up by name.
struct GlyphSpec {
    const char *name;
    QByteArray charString;
};

// Builds a font whose charstrings and subroutines share one byte buffer and are addressed by
// ranges into it.
CffFont cffOf(const std::vector<GlyphSpec> &glyphs, const QList<QByteArray> &localSubrs = {}) {
    CffFont f;
    auto range = [&](const QByteArray &b) {
        // The offset has to be read before the bytes are appended, since the old size of the
        // buffer is where the new piece starts.
        const CffRange r{f.bytes.size(), b.size()};
        f.bytes += b;
        return r;
    };
    auto priv = std::make_shared<CffPrivateDict>();
    for (const QByteArray &s : localSubrs)
        priv->localSubrs.push_back(range(s));
    f.fontPrivate = priv;
    for (const GlyphSpec &g : glyphs) {
        f.charStrings.push_back(range(g.charString));
        // The charset holds string ids, not names. A name outside the CFF standard strings gets id
        // 0, the id of .notdef, so composition could not find that glyph.
        f.charset.push_back(cffStandardStringId(g.name).value_or(0));
    }
    return f;
}

} // namespace

// Each row runs one charstring as glyph 0. Operands are relative to the current point: in the row
// with a second moveto, 5 0 from the point 1,1 starts the new subpath at 6,1. An operand beyond
// what the first moveto needs is the width, which is why 50 10 hmoveto moves by 10 only.
TEST(PdfGlyphOutlines, CharStringOperators) {
    // The curve rows can be checked by adding up their operands. For vvcurveto, 2 10 5 5 10 gives
    // the points 2,10 then 7,15 then 7,25. For flex1 the first five pairs sum to 5,1; x has moved
    // further, so the last operand 5 is added to x, giving 10, and y returns to its start at 0.
    struct Case {
        const char *name;
        QByteArray charString;
        const char *expected; // the whole path, or only its last point when it starts with "@"
    } cases[] = {
        {"moveto and lines", cs({0, 0, rmoveto, 10, 0, rlineto, endchar}), "M0,0 L10,0 Z"},
        {"hmoveto with a width", cs({50, 10, hmoveto, endchar}), "M10,0 Z"},
        {"hmoveto without", cs({10, hmoveto, 5, 5, rlineto, endchar}), "M10,0 L15,5 Z"},
        {"a second moveto closes", cs({0, 0, rmoveto, 1, 1, rlineto, 5, 0, rmoveto, endchar}), "M0,0 L1,1 Z M6,1 Z"},
        {"open at the end closes", cs({0, 0, rmoveto, 1, 1, rlineto}), "M0,0 L1,1 Z"},
        {"hlineto alternates", cs({0, 0, rmoveto, 10, 20, 30, hlineto}), "M0,0 L10,0 L10,20 L40,20 Z"},
        {"vlineto alternates", cs({0, 0, rmoveto, 10, 20, vlineto}), "M0,0 L0,10 L20,10 Z"},
        // A hint mask of two bytes (nine stems) is skipped, though its bytes read as endchar.
        {"hintmask", cs({0, 0, rmoveto, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, hstem, hintmask})
                         + QByteArray("\x0e\x0e") + cs({4, 0, rlineto, endchar}),
         "M0,0 L4,0 Z"},
        {"callsubr out of range pops its number", cs({0, 0, rmoveto, 5, callsubr, 3, 4, rlineto, endchar}),
         "M0,0 L3,4 Z"},
        {"rcurveline", cs({0, 0, rmoveto, 1, 1, 1, 1, 1, 1, 5, 0, rcurveline}), "@8,3"},
        {"rlinecurve", cs({0, 0, rmoveto, 5, 0, 1, 1, 1, 1, 1, 1, rlinecurve}), "@8,3"},
        {"vvcurveto with dx1", cs({0, 0, rmoveto, 2, 10, 5, 5, 10, vvcurveto}), "@7,25"},
        {"hhcurveto with dy1", cs({0, 0, rmoveto, 2, 10, 5, 5, 10, hhcurveto}), "@25,7"},
        {"hvcurveto with a fifth", cs({0, 0, rmoveto, 10, 5, 5, 10, 3, hvcurveto}), "@18,15"},
        {"vhcurveto alternates", cs({0, 0, rmoveto, 10, 5, 5, 10, 10, 5, 5, 10, vhcurveto}), "@30,30"},
        {"hflex", cs({0, 0, rmoveto, 10, 10, 5, 10, 10, 10, 10, hflex}), "@60,0"},
        {"flex", cs({0, 0, rmoveto, 1, 1, 1, 1, 1, 1, 1, -1, 1, -1, 1, -1, 50, flex}), "@6,0"},
        {"hflex1", cs({0, 0, rmoveto, 1, 2, 1, 2, 1, 1, 1, -2, 1, hflex1}), "@6,0"},
        {"flex1 ends horizontally", cs({0, 0, rmoveto, 1, 1, 1, 1, 1, 1, 1, -1, 1, -1, 5, flex1}), "@10,0"},
        {"flex with too few operands", cs({0, 0, rmoveto, 1, 1, 1, flex, endchar}), "M0,0 Z"},
        {"unknown operators clear the stack", cs({0, 0, rmoveto, 7, 7, op(9), 1, 2, rlineto, endchar}), "M0,0 L1,2 Z"},
    };
    for (const Case &c : cases) {
        const PdfPath path = cffGlyphOutline(cffOf({{".notdef", c.charString}}), 0);
        // Rows marked with "@" compare the end point alone, because the curve is stored as
        // quadratics whose control points would make the expected text long and hard to verify by
        // hand.
        if (c.expected[0] == '@') {
            const PdfPoint p = lastPoint(path);
            EXPECT_EQ(QStringLiteral("@%1,%2").arg(n(p.x), n(p.y)), QLatin1String(c.expected)) << c.name;
        } else {
            EXPECT_EQ(describe(path), QLatin1String(c.expected)) << c.name;
        }
    }
    // A glyph id past the last charstring or below zero is no error; it gives an empty path.
    EXPECT_TRUE(cffGlyphOutline(cffOf({{".notdef", cs({endchar})}}), 1).isEmpty());
    EXPECT_TRUE(cffGlyphOutline(cffOf({{".notdef", cs({endchar})}}), -1).isEmpty());
    // A truncated operand is damaged font data.
    EXPECT_THROW(cffGlyphOutline(cffOf({{".notdef", QByteArray("\x1c\x01")}}), 0), PdfFormatException);
}

TEST(PdfGlyphOutlines, SubroutinesNestAtMostTenDeep) {
    // Local subroutine 0 calls itself (-107 plus the bias 107 is 0): the call at level 10 is not made and its
    // number stays on the stack, where rlineto finds it.
    const CffFont font = cffOf({{".notdef", cs({0, 0, rmoveto, 7, -107, callsubr, rlineto, endchar})}},
                               {cs({-107, callsubr})});
    // The 7 was pushed before the first call, and a call that is made takes its own -107 off the
    // stack. The refused call leaves -107 above the 7, so the line goes to 7,-107.
    EXPECT_EQ(describe(cffGlyphOutline(font, 0)), "M0,0 L7,-107 Z");

    // A subroutine that calls itself thirty times on each of the ten levels would run 30^10 times: the glyph's
    // work limit ends it with the damaged-font error instead.
    QByteArray bomb = cs({1, 1, rlineto});
    // The nesting limit does not help here because the calls stand side by side. The line at the
    // head of the subroutine makes each entry do some drawing.
    for (int i = 0; i < 30; ++i)
        bomb += cs({-107, callsubr});
    const CffFont bombFont = cffOf({{".notdef", cs({0, 0, rmoveto, -107, callsubr, endchar})}}, {bomb});
    EXPECT_THROW(cffGlyphOutline(bombFont, 0), PdfFormatException);
}

// Covers the conversion of one cubic into quadratics, both for a curved shape and for the case
// where the tangents of a quarter never meet.
TEST(PdfGlyphOutlines, CubicsBecomeFourQuadratics) {
    PdfPath curve;
    // The start point is passed as an argument and adds no segment of its own, so the path holds
    // the four quadratics and no moveTo. At t = 1/2 this cubic is at x = (0 + 0 + 30 + 10) / 8 = 5
    // and y = (0 + 30 + 30 + 0) / 8 = 7.5, the end of the second quadratic.
    cubicToQuads(curve, {0, 0}, {0, 10}, {10, 10}, {10, 0});
    ASSERT_EQ(curve.segments().size(), 4);
    for (const PdfPathSegment &s : curve.segments())
        EXPECT_EQ(s.kind, PdfSegmentKind::quadTo);
    // The end point is compared exactly, not within a tolerance: the next segment starts from it,
    // so it must not drift.
    EXPECT_EQ(lastPoint(curve).x, 10);
    EXPECT_EQ(lastPoint(curve).y, 0);
    // The quarters meet the cubic at t = 1/4, 1/2, 3/4 and lie within a unit of it.
    EXPECT_NEAR(curve.segments()[1].x2, 5, 1e-9);
    EXPECT_NEAR(curve.segments()[1].y2, 7.5, 1e-9);

    // Collinear points: parallel tangents, each control the midpoint of its quarter.
    PdfPath line;
    cubicToQuads(line, {0, 0}, {1, 1}, {2, 2}, {4, 4});
    // Holds the start of the current quarter, which is the end of the one before it; segments
    // store only their control point and their end.
    PdfPoint a{0, 0};
    for (const PdfPathSegment &s : line.segments()) {
        EXPECT_NEAR(s.x1, (a.x + s.x2) / 2, 1e-9);
        EXPECT_NEAR(s.y1, (a.y + s.y2) / 2, 1e-9);
        a = {s.x2, s.y2};
    }
}

// An endchar with four operands, or five with a width in front, draws two other glyphs: the
// accent's x and y shift, then the base and accent codes in the standard encoding. Code 65 is A
// and 194 is acute.
TEST(PdfGlyphOutlines, AccentedComposition) {
    const QByteArray a = cs({0, 0, rmoveto, 10, 0, rlineto, endchar});
    const QByteArray acute = cs({0, 0, rmoveto, 0, 5, rlineto, endchar});
    // Glyph ids follow this order, so the composed glyphs are 3 to 6.
    const CffFont font = cffOf({{".notdef", cs({endchar})},
                                {"A", a},
                                {"acute", acute},
                                {"Aacute", cs({100, 3, 200, 65, 194, endchar})},      // with a width
                                {"Adieresis", cs({3, 200, 65, 194, endchar})},       // without
                                {"Agrave", cs({3, 200, 65, 300, endchar})},          // code beyond 255
                                {"Atilde", cs({3, 200, 65, 1, endchar})}});          // code without a name
    // The base is drawn first and unshifted. The accent follows, moved by 3,200, which takes its
    // line from 0,0 and 0,5 to 3,200 and 3,205.
    EXPECT_EQ(describe(cffGlyphOutline(font, 3)), "M0,0 L10,0 Z M3,200 L3,205 Z");
    EXPECT_EQ(describe(cffGlyphOutline(font, 4)), "M0,0 L10,0 Z M3,200 L3,205 Z");
    // One bad accent code drops the whole composition, although the base code 65 is valid.
    EXPECT_EQ(describe(cffGlyphOutline(font, 5)), "");
    EXPECT_EQ(describe(cffGlyphOutline(font, 6)), "");

    // "A" composed of itself and an accent: the composition stops at its depth limit instead of recursing.
    const CffFont looping = cffOf({{".notdef", cs({endchar})}, {"A", cs({0, 0, 65, 194, endchar})}, {"acute", acute}});
    // The base never produces a line of its own, but each permitted level still adds its acute, so
    // the number of accents equals the depth limit.
    QStringList accents;
    for (int i = 0; i < kMaxAccentDepth; ++i)
        accents << QStringLiteral("M0,0 L0,5 Z");
    EXPECT_EQ(describe(cffGlyphOutline(looping, 1)), accents.join(QLatin1Char(' ')));
}

namespace {
// Big-endian as in TrueType files. Negative values come out in two's complement, so -1 is written
// as FF FF.
QByteArray be16(int v) {
    QByteArray b;
    b += char((v >> 8) & 255);
    b += char(v & 255);
    return b;
}

// A simple glyph of one contour, coordinates as 16-bit deltas.
QByteArray simpleGlyph(const std::vector<TrueTypePoint> &points) {
    // The header is the contour count and a zeroed bounding box of eight bytes, followed by the
    // index of the contour's last point and an instruction length of 0.
    QByteArray g = be16(1) + QByteArray(8, '\0') + be16(int(points.size()) - 1) + be16(0);
    // Only the on-curve bit is set. With the short and repeat bits clear, a point takes one flag
    // byte and a full 16-bit delta per axis.
    for (const TrueTypePoint &p : points)
        g += char(p.onCurve ? 1 : 0);
    double prev = 0;
    // The format stores the x deltas of the whole glyph before the y deltas, hence two passes,
    // with the running value set back to 0 between them.
    for (const TrueTypePoint &p : points)
        g += be16(int(p.x - prev)), prev = p.x;
    prev = 0;
    for (const TrueTypePoint &p : points)
        g += be16(int(p.y - prev)), prev = p.y;
    return g;
}

// A composite glyph of one component with word arguments as an offset and an optional 2.14 scale.
QByteArray compositeGlyph(int component, int dx, int dy, std::optional<double> scale = std::nullopt) {
    // A contour count of -1 marks a composite. Flag 1 means word arguments, 2 means they are an x
    // and y offset, and 8 means a scale follows.
    QByteArray g = be16(-1) + QByteArray(8, '\0') + be16(1 | 2 | (scale ? 8 : 0)) + be16(component) + be16(dx) + be16(dy);
    if (scale)
        g += be16(int(*scale * 16384));
    return g;
}

// Glyph i lies between loca[i] and loca[i + 1], so loca has one entry more than there are glyphs,
// and an empty glyph has two equal offsets.
TrueTypeFont trueTypeOf(const QList<QByteArray> &glyphs) {
    TrueTypeFont f;
    f.loca.push_back(0);
    for (const QByteArray &g : glyphs) {
        f.bytes += g;
        f.loca.push_back(f.bytes.size());
    }
    return f;
}
} // namespace

TEST(PdfGlyphOutlines, TrueTypeGlyphs) {
    // The index in this list is the glyph id used by the composites and by the table below. In
    // glyph 2 no point is on the curve, so the path starts midway between the last and first
    // points, at 0,5. In glyph 4 the scale applies before the offset: 5,10 becomes 2.5,5 and then
    // 102.5,5.
    QList<QByteArray> glyphs = {
        QByteArray(),                                                             // 0: empty
        simpleGlyph({{0, 0, true}, {10, 0, true}, {5, 10, true}}),                // 1: on-curve triangle
        simpleGlyph({{0, 0, false}, {10, 0, false}, {10, 10, false}, {0, 10, false}}), // 2: all off-curve
        simpleGlyph({{0, 0, true}, {10, 0, false}, {10, 10, true}}),              // 3: one curve
        compositeGlyph(1, 100, 0, 0.5),                                           // 4: half size, offset 100
    };
    for (int i = 5; i < 15; ++i)
        glyphs << compositeGlyph(i - 1, 0, 0); // 5..14: each one level deeper over glyph 4
    // The 16 bytes kept are the header (10), the end index (2), the instruction length (2) and two
    // flags, so the data ends just before the coordinates.
    glyphs << simpleGlyph({{0, 0, true}, {10, 0, true}}).left(16); // 15: truncated
    const TrueTypeFont font = trueTypeOf(glyphs);
    struct Case {
        int glyph;
        const char *expected;
    } cases[] = {
        {0, ""},
        {1, "M0,0 L10,0 L5,10 L0,0 Z"},
        {2, "M0,5 Q0,0,5,0 Q10,0,10,5 Q10,10,5,10 Q0,10,0,5 Z"},
        {3, "M0,0 Q10,0,10,10 L0,0 Z"},
        {4, "M100,0 L105,0 L102.5,5 L100,0 Z"},
        {11, "M100,0 L105,0 L102.5,5 L100,0 Z"}, // glyph 1 at depth 8
        {12, ""},                                // depth 9: nothing, no error
        {99, ""},
        {-1, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(trueTypeGlyphOutline(font, c.glyph)), QLatin1String(c.expected)) << c.glyph;
    EXPECT_THROW(trueTypeGlyphOutline(font, 15), PdfFormatException);

    // Components that repeat their glyph twenty times on each of eight levels hit the work limit.
    QList<QByteArray> nested{QByteArray(), simpleGlyph({{0, 0, true}, {10, 0, true}, {5, 10, true}})};
    // Glyph 9 reaches glyph 1 in eight steps, a depth that is still allowed, so the depth limit
    // cannot end this. Drawn in full it would place 20^8, or 25.6 billion, triangles.
    for (int level = 2; level < 10; ++level) {
        QByteArray g = be16(-1) + QByteArray(8, '\0');
        for (int i = 0; i < 20; ++i)
            g += be16(1 | 2 | (i < 19 ? 32 : 0)) + be16(level - 1) + be16(0) + be16(0);
        nested << g;
    }
    EXPECT_THROW(trueTypeGlyphOutline(trueTypeOf(nested), 9), PdfFormatException);

    // Contour ends that fall back (999, 0, 999, 0, ...) walk the same thousand points again and again.
    QByteArray walks = be16(3001) + QByteArray(8, '\0');
    for (int i = 0; i < 3001; ++i) // the last end, 999, sets the point count
        walks += be16(i % 2 ? 0 : 999);
    // A thousand on-curve flags and 4000 coordinate bytes, two per axis and point, make the data
    // complete. The error can then not come from a truncated read.
    walks += be16(0) + QByteArray(1000, '\1') + QByteArray(4000, '\0');
    // Truncated data throws the same exception type, so the message is checked to prove that the
    // work limit was hit.
    try {
        trueTypeGlyphOutline(trueTypeOf({walks}), 0);
        ADD_FAILURE() << "no error";
    } catch (const PdfFormatException &e) {
        EXPECT_EQ(e.message(), "Glyph outline exceeds its work limit");
    }
}

// Installed fonts (TrueType, CFF, Type 1) against python3-fonttools (tests/fixtures/pdf/font_reference.txt, written
// by scripts/make_pdf_font_reference.py): glyph ids, outline bounds within 0.5 % of the em, and the best cmap.
TEST(PdfGlyphOutlines, InstalledFontsMatchFontTools) {
    QFile reference(QStringLiteral(PELIDORN_FIXTURES "/pdf/font_reference.txt"));
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    // Stays set from one font line to the next; the glyph and cmap lines between them are checked
    // against it.
    std::optional<FontProgram> program;
    QString fontPath;
    int fonts = 0, glyphs = 0;
    for (const QByteArray &raw : reference.readAll().split('\n')) {
        // Fields are separated by spaces, so a font path in the reference must not contain one.
        const QStringList f = QString::fromUtf8(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.isEmpty())
            continue;
        if (f[0] == QLatin1String("font")) {
            fontPath = f[1];
            // Cleared before the file is opened. If the font is missing, its glyph and cmap lines
            // are skipped instead of being compared with the font before it.
            program.reset();
            QFile file(fontPath);
            if (!file.open(QIODevice::ReadOnly))
                continue; // the package is not installed here
            const QByteArray bytes = file.readAll();
            // The format is told from the bytes, not the file name: TrueType with a glyf table
            // first, then Type 1 by its text header or its 0x80 binary marker. Anything else must
            // be an OpenType file with a CFF table.
            if (isTrueTypeWithGlyf(bytes)) {
                program = parseTrueType(bytes);
            } else if (bytes.startsWith("%!") || bytes.startsWith('\x80')) {
                program = parseType1Program(bytes);
            } else {
                const auto table = findOttoCffTable(bytes);
                ASSERT_TRUE(table) << fontPath.toStdString();
                program = parseCffProgram(bytes.mid(table->offset, table->length));
            }
            EXPECT_EQ(unitsPerEm(*program), f[2].toInt()) << fontPath.toStdString();
            ++fonts;
            continue;
        }
        if (!program)
            continue;
        SCOPED_TRACE(fontPath.toStdString() + " " + raw.left(40).toStdString());
        if (f[0] == QLatin1String("glyph")) {
            const int gid = f[2].toInt();
            // The lookup by name is checked for CFF and Type 1 programs only; for TrueType the
            // glyph id of the reference is used directly.
            if (!std::holds_alternative<TrueTypeFont>(*program)) {
                EXPECT_EQ(glyphIdForName(*program, f[1].toUtf8()), gid);
            }
            const PdfPath path = glyphOutline(*program, gid);
            if (f[3] == QLatin1String("empty")) {
                EXPECT_TRUE(path.isEmpty());
            } else {
                const PdfRect b = bounds(path);
                // For an em of 1000 units this allows 5 units on each side.
                const double tolerance = 0.005 * unitsPerEm(*program);
                EXPECT_NEAR(b.x0, f[3].toDouble(), tolerance);
                EXPECT_NEAR(b.y0, f[4].toDouble(), tolerance);
                EXPECT_NEAR(b.x1, f[5].toDouble(), tolerance);
                EXPECT_NEAR(b.y1, f[6].toDouble(), tolerance);
                // Every subpath is closed.
                EXPECT_EQ(path.segments().back().kind, PdfSegmentKind::close);
            }
            ++glyphs;
        } else if (f[0] == QLatin1String("cmap")) {
            const auto *tt = std::get_if<TrueTypeFont>(&*program);
            ASSERT_TRUE(tt);
            // Entries have the form code=glyph, with the code in hexadecimal and "-" where the
            // font has no mapping.
            for (int i = 1; i < f.size(); ++i) {
                const qint64 code = f[i].section(QLatin1Char('='), 0, 0).toLongLong(nullptr, 16);
                const QString want = f[i].section(QLatin1Char('='), 1);
                const std::optional<int> got = cmapLookup(*tt, code);
                EXPECT_EQ(got ? QString::number(*got) : QStringLiteral("-"), want) << std::hex << code;
            }
        }
    }
    // Without any of the listed fonts nothing was compared, so the test reports a skip rather than
    // a pass.
    if (fonts == 0)
        GTEST_SKIP() << "neither fonts-liberation2 nor fonts-urw-base35 is installed";
    EXPECT_GT(glyphs, 0);
}
