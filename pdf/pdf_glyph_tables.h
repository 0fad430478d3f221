#pragma once
// Fixed knowledge about glyph names: the glyph list that turns names into text, the three
// built-in encodings, the widths of the standard fonts, and the accented letters that borrow the
// width of their base letter. The tables live in pdf_glyph_tables.cpp, written by
// scripts/gen_pdf_tables.py.

#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>

namespace pelidorn {

namespace pdftables {
struct GlyphListEntry {
    const char *name;
    const char16_t *text;
};
struct StandardWidthTable {
    const char *font;
    short widths[176]; // in the order of kWidthNames
};
struct AccentEntry {
    const char *name;
    const char *base;
};
extern const GlyphListEntry kGlyphList[244];        // sorted by name
extern const char *const kStandardEncoding[256];    // nullptr: empty code
extern const char *const kWinAnsiEncoding[256];
extern const char *const kMacRomanEncoding[256];
extern const char *const kWidthNames[176];
extern const StandardWidthTable kStandardWidths[6]; // Helvetica, -Bold, Times-Roman, -Bold, -Italic, -BoldItalic
extern const AccentEntry kAccentBaseLetters[136];   // sorted by name
extern const char *const kCffStandardStrings[391];  // SID 0 ".notdef" to 390 "Semibold"
// The full Adobe Glyph List, generated at build time by scripts/gen_pdf_agl.py; sorted by name.
extern const GlyphListEntry kAdobeGlyphList[];
extern const size_t kAdobeGlyphListSize;
} // namespace pdftables

enum class PdfBuiltinEncoding { standard, winAnsi, macRoman };

// The glyph name at a code of a built-in encoding, or none.
std::optional<std::string_view> builtinEncodingName(PdfBuiltinEncoding encoding, int code);

// Text of a glyph name: the short glyph list, then the full Adobe Glyph List (afii names, Symbol-font names,
// the ff, ffi and ffl ligatures), ligature names (a_b), suffixes (a.sc), uniXXXX and uXXXX[XX] forms; empty
// when the name says nothing.
QString glyphNameToUnicode(std::string_view name);

// The text a Type 3 font's made-up glyph name stands for: one or two letters and a decimal character code
// ("a65", "g65", "c65", "G65") give that code as a character when it is a printable one; else empty.
QString numericGlyphNameText(std::string_view name);
// The code such a name carries ("a65" -> 65), or none.
std::optional<int> numericGlyphNameCode(std::string_view name);

// TeX's text font encodings: OT1 (Knuth's Computer Modern: ligatures at 11..15) and T1, the Cork encoding
// (ligatures at 27..31, accented letters above 127).
enum class TexTextEncoding { none, ot1, cork };
// The glyph name at a code of a TeX text encoding; null where the encoding has none or the glyph has no text.
const char *texEncodingGlyphName(TexTextEncoding encoding, int code);

// The glyph list's own entry, or none.
std::optional<QString> glyphListText(std::string_view name);

// Width in thousandths of the font size of a glyph in one of the six standard fonts with width
// tables ("Helvetica", "Helvetica-Bold", "Times-Roman", "Times-Bold", "Times-Italic",
// "Times-BoldItalic"); the fixed 600 for the four Courier fonts; none for other fonts or names.
std::optional<int> standardFontWidth(std::string_view font, std::string_view glyph);

// The base letter of an accented glyph name ("Agrave" -> "A"), or none.
std::optional<std::string_view> accentBaseLetter(std::string_view glyph);

} // namespace pelidorn
