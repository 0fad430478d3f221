#pragma once
// Substitutes for Chinese, Japanese and Korean CID fonts that a PDF names but does not embed: the system's Noto
// CJK collections (Debian's fonts-noto-cjk, read at run time, not shipped). A collection holds one face per
// region over one shared CID-keyed CFF program; the face's cmap finds the glyph of a character's text, so the
// CIDs of any Adobe collection draw through their Unicode text. Where the fonts are missing such text stays
// undrawn as before (its text is still extracted).

#include "pdf/pdf_glyph_outlines.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

namespace pelidorn {

QString defaultCjkFontRoot(); // "/usr/share/fonts/opentype/noto"

// The face that draws a character collection's text: the region's own glyph shapes.
enum class CjkRegion { japanese, korean, simplifiedChinese, traditionalChinese };
// "Japan1" -> japanese, "GB1" -> simplifiedChinese, "CNS1" -> traditionalChinese, "Korea1" -> korean; any other
// ordering (Identity, unknown) -> japanese.
CjkRegion cjkRegionForOrdering(const QByteArray &ordering);

// A font file larger than this is not read (the largest Noto CJK collection is 27 MB).
constexpr qint64 kMaxCjkFontFileBytes = 64 * 1024 * 1024;
// Characters below this code point (the Basic and Supplementary Ideographic planes) are looked up in a flat table.
constexpr char32_t kCjkCodePointLimit = 0x30000;

struct CjkSubstituteFont {
    FontProgramPtr program;       // the collection's CFF program, glyph ids as the face's cmap gives them
    std::vector<quint16> glyphs;  // code point -> glyph id, 0 where the face has none
    // The glyph of a code point; the vertical ellipsis that the Adobe collections give as U+205D (tricolon) is
    // drawn as the vertical presentation form U+FE19 where the face has no tricolon.
    int glyphFor(char32_t point) const {
        const int g = point < glyphs.size() ? glyphs[point] : 0;
        return g || point != 0x205D ? g : glyphFor(0xFE19);
    }
};

// The offsets of the faces' table directories: a collection ("ttcf") lists them in its header, a single font is
// one face at offset 0. Offsets outside the bytes are left out; none for bytes that are no font.
std::vector<qint64> sfntFaceOffsets(const QByteArray &bytes);
// The face of a collection (or single OpenType CFF font) whose PostScript name is that of the region, else its
// first face, with its cmap read into the flat table. Raises PdfFormatException (or PdfUnsupportedFeatureException)
// for bytes that hold no usable CFF face; every read is checked.
CjkSubstituteFont parseCjkSubstitute(const QByteArray &bytes, CjkRegion region);

// The substitute for a CID font of that base font name, descriptor flags and region: Noto Serif CJK for serif
// names (Mincho, Ming, Song, Batang, Myeongjo, "serif") or the Serif flag, else Noto Sans CJK; Bold for bold names or the
// ForceBold flag, falling back to the Regular weight and then to the sans family. None when no file can be read.
// Each file and region is read once per process and shared by every thread.
std::shared_ptr<const CjkSubstituteFont> cjkSubstituteFor(const QByteArray &baseFont, qint64 flags, CjkRegion region,
                                                          const QString &root = defaultCjkFontRoot());

} // namespace pelidorn
