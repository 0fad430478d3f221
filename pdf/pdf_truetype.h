#pragma once
// TrueType font programs (an sfnt with glyf outlines): units per em, the glyph locations, the
// position of the glyf table and the character lookup of the best cmap subtable. Every read is
// checked; a read outside the file raises PdfFormatException, so a damaged embedded font costs
// only that font's program, not the page.

#include "pdf/pdf_object.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace pelidorn {

class PdfObjectStore;

// One cmap subtable of format 0, 4 or 12 over the font's bytes.
struct CmapLookup {
    int format = 0;
    qint64 offset = 0; // of the subtable in the file
    bool macRoman = false; // the (1,0) subtable: codes of the Mac OS Roman set, not Unicode
};

struct TrueTypeFont {
    int unitsPerEm = 1000;
    QByteArray bytes;
    std::vector<qint64> loca; // numGlyphs + 1 byte offsets within glyf
    qint64 glyfOffset = 0;
    std::optional<CmapLookup> cmap;
};

bool isTrueTypeWithGlyf(const QByteArray &bytes);
TrueTypeFont parseTrueType(const QByteArray &bytes);
std::optional<CmapLookup> selectCmapSubtable(const QByteArray &bytes, qint64 cmapOffset);
std::optional<int> cmapLookup(const TrueTypeFont &font, qint64 code);
// FontFile2, else FontFile3, when it is an sfnt with a glyf table; none otherwise. Parse errors
// (PdfException kinds) pass to the caller, which treats the program as absent.
std::optional<TrueTypeFont> loadTrueTypeFontProgram(const PdfDictionary &descriptor, PdfObjectStore &store);

} // namespace pelidorn
