#pragma once
// Glyph outlines in font units (y upwards) from CFF and Type 1 charstrings and TrueType glyf entries. CFF and TrueType
// curves end up quadratic (a CFF cubic becomes four quadratic segments); Type 1 curves stay cubic, which a page of
// text in Type 1 fonts records and draws with a quarter of the path elements. Reads outside a glyph's data raise
// PdfFormatException like every other damaged font data.

#include "pdf/pdf_cff.h"
#include "pdf/pdf_geometry.h"
#include "pdf/pdf_truetype.h"
#include "pdf/pdf_type1.h"

#include <memory>
#include <variant>

namespace pelidorn {

using FontProgram = std::variant<TrueTypeFont, CffFont, Type1Font>;
using FontProgramPtr = std::shared_ptr<const FontProgram>;

int unitsPerEm(const FontProgram &program);
PdfPath glyphOutline(const FontProgram &program, int glyphIndex);

// Charstring subroutine calls nest at most this deep; the call that would go deeper is not made.
constexpr int kMaxSubroutineDepth = 10;
// Composite TrueType glyphs nest at most this deep.
constexpr int kMaxCompositeDepth = 8;
// An accented glyph (endchar with four operands) composes its base and accent, which may be accented glyphs in
// turn; a font whose composition refers back to itself stops at this depth.
constexpr int kMaxAccentDepth = 4;

PdfPath cffGlyphOutline(const CffFont &font, int glyphIndex, int accentDepth = 0);
PdfPath trueTypeGlyphOutline(const TrueTypeFont &font, int glyphIndex);
// Type 1 charstrings: hsbw/sbw, seac accents, flex and hint replacement through other subroutines 0-3, div.
// Stack, nesting and work are limited; a damaged or hostile charstring raises PdfFormatException.
PdfPath type1GlyphOutline(const Type1Font &font, int glyphIndex);
// The glyph of a name in a program that names its glyphs (CFF, Type 1); none for TrueType or an unknown name.
std::optional<int> glyphIdForName(const FontProgram &program, const QByteArray &name);

// Appends the four quadratic segments that stand in for the cubic p0 p1 p2 p3.
void cubicToQuads(PdfPath &path, PdfPoint p0, PdfPoint p1, PdfPoint p2, PdfPoint p3);

// One contour of TrueType points (on-curve flags) mapped by the matrix; indexes wrap within the contour.
struct TrueTypePoint {
    double x = 0, y = 0;
    bool onCurve = false;
};
void appendContour(const std::vector<TrueTypePoint> &points, int first, int last, PdfPath &path, const PdfMatrix &m);

} // namespace pelidorn
