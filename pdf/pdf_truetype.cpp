/*
 * Turns an embedded sfnt font into glyph locations and a way from character codes to glyph
 * numbers. loadTrueTypeFontProgram decodes the stream, lets isTrueTypeWithGlyf filter out other
 * kinds of font, and passes the bytes to parseTrueType, which walks the table directory and has
 * selectCmapSubtable choose one subtable. cmapLookup later searches that subtable in the bytes
 * kept inside the TrueTypeFont. Font data is read through the checked Bytes reader: an outside
 * read throws while parsing, but means no glyph during a lookup.
 */
#include "pdf/pdf_truetype.h"

#include "pdf/pdf_filters.h"
#include "pdf/pdf_object_store.h"

#include <QHash>

namespace pelidorn {

namespace {
[[noreturn]] void outside() { throw PdfFormatException(QStringLiteral("TrueType: read outside the font data.")); }

// Checked big-endian reads at absolute offsets.
struct Bytes {
    const QByteArray &b;
    // The length is subtracted from the size rather than added to the offset, so a huge offset
    // cannot overflow the sum. With 12 bytes, a 4-byte read at 8 passes (8 <= 8) and one at 9
    // fails.
    bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= b.size() - n; }
    quint32 u8(qint64 at) const {
        if (!has(at, 1))
            outside();
        return uchar(b[int(at)]);
    }
    quint32 u16(qint64 at) const {
        if (!has(at, 2))
            outside();
        return (quint32(uchar(b[int(at)])) << 8) | uchar(b[int(at + 1)]);
    }
    quint32 u32(qint64 at) const {
        if (!has(at, 4))
            outside();
        return (u16(at) << 16) | u16(at + 2);
    }
};

// The array of 5 is four letters and the closing NUL, so a tag of another length does not compile.
constexpr quint32 tag(const char (&t)[5]) {
    return (quint32(uchar(t[0])) << 24) | (quint32(uchar(t[1])) << 16) | (quint32(uchar(t[2])) << 8) | uchar(t[3]);
}
} // namespace

bool isTrueTypeWithGlyf(const QByteArray &bytes) {
    if (bytes.size() < 12)
        return false;
    const Bytes r{bytes};
    const quint32 version = r.u32(0);
    if (version == tag("ttcf") || version == tag("OTTO"))
        return false;
    const quint32 numTables = r.u16(4);
    for (quint32 i = 0; i < numTables; ++i) {
        const qint64 at = 12 + qint64(i) * 16;
        // A directory cut short ends the search instead of throwing, so this test answers false
        // for truncated data.
        if (!r.has(at, 4))
            break;
        if (r.u32(at) == tag("glyf"))
            return true;
    }
    return false;
}

std::optional<CmapLookup> selectCmapSubtable(const QByteArray &bytes, qint64 cmapOffset) {
    const Bytes r{bytes};
    const quint32 numTables = r.u16(cmapOffset + 2);
    int best = 0;
    qint64 chosen = -1;
    for (quint32 i = 0; i < numTables; ++i) {
        const qint64 rec = cmapOffset + 4 + qint64(i) * 8;
        const quint32 platform = r.u16(rec), encoding = r.u16(rec + 2);
        const qint64 offset = r.u32(rec + 4);
        // (1,0) comes last: the embedded subsets of some producers (LibreOffice) carry no other subtable, and
        // without it their every glyph would be lost.
        int priority = 0;
        if (platform == 3 && encoding == 10)
            priority = 5;
        else if (platform == 3 && encoding == 1)
            priority = 4;
        else if (platform == 0)
            priority = 3;
        else if (platform == 3 && encoding == 0)
            priority = 2;
        else if (platform == 1 && encoding == 0)
            priority = 1;
        // Strictly greater, so the first of several records with equal priority wins, as can
        // happen with the encodings of platform 0.
        if (priority > best) {
            best = priority;
            chosen = cmapOffset + offset;
        }
    }
    if (chosen < 0)
        return std::nullopt;
    const int format = int(r.u16(chosen));
    if (format != 0 && format != 4 && format != 12)
        return std::nullopt;
    // Priority 1 is given to the (1,0) record alone, so it identifies the Mac Roman case.
    return CmapLookup{format, chosen, best == 1};
}

std::optional<int> cmapLookup(const TrueTypeFont &font, qint64 code) {
    if (!font.cmap)
        return std::nullopt;
    const Bytes r{font.bytes};
    const qint64 s = font.cmap->offset;
    // Lookups run while a page is read; data damaged past the header means no glyph, not an error.
    try {
        switch (font.cmap->format) {
        case 0: {
            if (code < 0 || code > 255)
                return std::nullopt;
            const int g = int(r.u8(s + 6 + code));
            return g == 0 ? std::nullopt : std::optional<int>(g);
        }
        case 4: {
            if (code < 0 || code > 65535)
                return std::nullopt;
            const qint64 segX2 = r.u16(s + 6);
            const qint64 segCount = segX2 / 2;
            // Four parallel arrays of segX2 bytes each; the 16 instead of 14 skips a padding word
            // after the end codes. With segX2 = 8 they start at s + 14, s + 24, s + 32 and s + 40.
            const qint64 ends = s + 14, starts = s + 16 + segX2, deltas = starts + segX2, ranges = deltas + segX2;
            for (qint64 i = 0; i < segCount; ++i) {
                // Segments are sorted by end code, so the first one ending at or after the code is
                // the only one that can hold it.
                if (qint64(r.u16(ends + 2 * i)) < code)
                    continue;
                const qint64 start = r.u16(starts + 2 * i);
                if (code < start)
                    return std::nullopt;
                const qint64 delta = r.u16(deltas + 2 * i);
                const qint64 rangeAt = ranges + 2 * i;
                const qint64 rangeOffset = r.u16(rangeAt);
                // The delta is read unsigned and the sum wraps: a delta of -29 is stored as 65507,
                // so code 65 gives 65572 % 65536 = 36.
                if (rangeOffset == 0)
                    return int((code + delta) % 65536);
                // The range offset counts from its own position in the file, not from the
                // subtable. With rangeAt 100, offset 20 and start 65, code 67 reads its glyph at
                // 124.
                const qint64 address = rangeAt + rangeOffset + 2 * (code - start);
                if (!r.has(address, 2))
                    return std::nullopt;
                const qint64 g = r.u16(address);
                // Zero means no glyph and is tested before the delta is added, which would
                // otherwise turn it into a real glyph number.
                return g == 0 ? std::nullopt : std::optional<int>(int((g + delta) % 65536));
            }
            return std::nullopt;
        }
        case 12: {
            const qint64 groups = r.u32(s + 12);
            for (qint64 i = 0; i < groups; ++i) {
                const qint64 g = s + 16 + 12 * i;
                const qint64 startCode = r.u32(g), endCode = r.u32(g + 4), startGlyph = r.u32(g + 8);
                // Groups are in ascending order, so a code below this start lies in a gap and no
                // later group can match.
                if (code < startCode)
                    return std::nullopt;
                // Glyphs run on with the codes: a group from code 100 at glyph 20 maps 103 to 23.
                if (code <= endCode)
                    return int(startGlyph + (code - startCode));
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
        }
    } catch (const PdfFormatException &) {
        return std::nullopt;
    }
}

TrueTypeFont parseTrueType(const QByteArray &bytes) {
    if (bytes.size() < 12)
        throw PdfFormatException(QStringLiteral("TrueType: font too short."));
    const Bytes r{bytes};
    const quint32 version = r.u32(0);
    if (version == tag("OTTO"))
        throw PdfUnsupportedFeatureException(
            QStringLiteral("OpenType/CFF (OTTO) outlines are not supported by the TrueType parser."));
    if (version == tag("ttcf"))
        throw PdfUnsupportedFeatureException(QStringLiteral("TrueType collections (ttcf) are not supported."));
    if (version != 0x00010000 && version != tag("true") && version != tag("typ1"))
        throw PdfFormatException(QStringLiteral("TrueType: unrecognised sfnt version."));

    // A repeated tag replaces the earlier entry, so the last one in the directory counts.
    QHash<quint32, qint64> tables; // tag -> offset
    const quint32 numTables = r.u16(4);
    for (quint32 i = 0; i < numTables; ++i) {
        const qint64 rec = 12 + qint64(i) * 16;
        tables.insert(r.u32(rec), r.u32(rec + 8));
    }
    auto require = [&](quint32 t, const char *name) {
        const auto it = tables.constFind(t);
        if (it == tables.constEnd())
            throw PdfFormatException(QStringLiteral("TrueType: missing /%1 table.").arg(QLatin1String(name)));
        return *it;
    };
    const qint64 head = require(tag("head"), "head");
    const int unitsPerEm = int(r.u16(head + 18));
    const bool longOffsets = r.u8(head + 50) == 0 && r.u8(head + 51) == 1;
    const qint64 maxp = require(tag("maxp"), "maxp");
    const qint64 numGlyphs = r.u16(maxp + 4);
    // Only the presence of these two tables is checked; their offsets are not kept.
    require(tag("hhea"), "hhea");
    require(tag("hmtx"), "hmtx");
    const qint64 glyf = require(tag("glyf"), "glyf");
    const qint64 locaAt = require(tag("loca"), "loca");

    TrueTypeFont font;
    font.bytes = bytes;
    font.glyfOffset = glyf;
    font.unitsPerEm = unitsPerEm == 0 ? 1000 : unitsPerEm;
    font.loca.reserve(size_t(numGlyphs + 1)); // at most 65,536 entries
    // One entry more than there are glyphs, because a glyph's data ends where the next begins.
    // Short entries hold half the offset, so a stored 50 becomes 100. A truncated table makes the
    // read throw.
    for (qint64 g = 0; g <= numGlyphs; ++g)
        font.loca.push_back(longOffsets ? qint64(r.u32(locaAt + 4 * g)) : qint64(r.u16(locaAt + 2 * g)) * 2);
    // A font without a cmap is still accepted; cmapLookup then finds no glyph for any code.
    const auto cmap = tables.constFind(tag("cmap"));
    if (cmap != tables.constEnd())
        font.cmap = selectCmapSubtable(bytes, *cmap);
    return font;
}

std::optional<TrueTypeFont> loadTrueTypeFontProgram(const PdfDictionary &descriptor, PdfObjectStore &store) {
    PdfObject file = store.resolveObject(descriptor.get("FontFile2"));
    if (!file.isStream())
        file = store.resolveObject(descriptor.get("FontFile3"));
    if (!file.isStream())
        return std::nullopt;
    const QByteArray bytes = decodeStream(file, store.resolver()).bytes;
    // Tested before parsing, so collections and OTTO fonts count as no program here rather than
    // raising parseTrueType's unsupported-feature exception.
    if (!isTrueTypeWithGlyf(bytes))
        return std::nullopt;
    return parseTrueType(bytes);
}

} // namespace pelidorn
