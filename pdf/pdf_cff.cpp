/*
 * Turns the bytes of a CFF font program into a CffFont that other code can query by glyph, CID or
 * name. Loading picks the CFF bytes out of a font stream, then parsing walks the header and four
 * consecutive INDEXes, and follows offsets in the Top DICT to charstrings, charset and private
 * data. The low-level readers share one bounds check and throw when it fails. Items are kept as
 * offset and length pairs into the same byte array, so they mean something only together with the
 * bytes stored in the font.
 */
#include "pdf/pdf_cff.h"

#include "pdf/pdf_filters.h"
#include "pdf/pdf_glyph_tables.h"
#include "pdf/pdf_object_store.h"

#include <charconv>
#include <cmath>

namespace pelidorn {

namespace {
[[noreturn]] void outside() { throw PdfFormatException(QStringLiteral("CFF: read outside the program.")); }

// The test subtracts n from the size instead of adding it to at, because offsets taken from a DICT
// can be near the qint64 limit and at + n could overflow. A zero-length range at the very end is
// accepted.
bool has(const QByteArray &b, qint64 at, qint64 n) { return at >= 0 && n >= 0 && at <= qint64(b.size()) - n; }

// Big-endian, for n from 1 to 4; more bytes would shift the leading ones out of the 32-bit result.
quint32 readUnsigned(const QByteArray &b, qint64 at, int n) {
    if (!has(b, at, n))
        outside();
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | uchar(b[int(at + i)]);
    return v;
}

// One shared empty instance, so callers of readCffPrivate get a valid pointer even when a font has
// no private data.
const std::shared_ptr<const CffPrivateDict> &emptyPrivate() {
    static const auto empty = std::make_shared<const CffPrivateDict>();
    return empty;
}

std::optional<qint64> firstOperand(const CffDict &d, int code) {
    const auto it = d.constFind(code);
    if (it == d.constEnd() || it->empty())
        return std::nullopt;
    const double v = it->front();
    // Converting a double beyond the qint64 range is undefined behaviour, so the limit sits just
    // under 2^63 (about 9.22e18). NaN and infinity are turned away for the same reason.
    if (!std::isfinite(v) || std::fabs(v) > 9e18)
        return std::nullopt;
    return qint64(v);
}

// Keys as parseCffDict builds them: an operator escaped with byte 12 becomes 1200 plus its second
// byte, so 12 7 is 1207. That keeps it clear of the one-byte operators 0 to 21.
constexpr int kCharset = 15, kCharStrings = 17, kPrivate = 18, kSubrs = 19, kFontMatrix = 1207, kRos = 1230,
              kFdArray = 1236, kFdSelect = 1237;
} // namespace

std::optional<CffRange> findOttoCffTable(const QByteArray &bytes) {
    if (bytes.size() < 12)
        return std::nullopt;
    const quint32 numTables = readUnsigned(bytes, 4, 2);
    for (quint32 i = 0; i < numTables; ++i) {
        // The table directory starts after the 12-byte header with 16 bytes per record: the tag
        // first, the offset at +8 and the length at +12. A truncated directory ends the search
        // without an exception.
        const qint64 rec = 12 + qint64(i) * 16;
        if (!has(bytes, rec, 16))
            break;
        if (bytes.mid(int(rec), 4) == "CFF ") {
            const qint64 offset = readUnsigned(bytes, rec + 8, 4), length = readUnsigned(bytes, rec + 12, 4);
            if (has(bytes, offset, length))
                return CffRange{offset, length};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Reads a count, an offset size, count + 1 offsets and then the data. The extra offset closes the
// last item, so each length is the difference between neighbouring offsets.
CffIndex readCffIndex(const QByteArray &bytes, qint64 offset) {
    CffIndex index;
    const quint32 count = readUnsigned(bytes, offset, 2);
    // An empty INDEX consists of the two count bytes alone, with no offset size after them.
    if (count == 0) {
        index.end = offset + 2;
        return index;
    }
    const int offSize = int(readUnsigned(bytes, offset + 2, 1));
    if (offSize < 1 || offSize > 4)
        throw PdfFormatException(QStringLiteral("CFF: bad offSize %1.").arg(offSize));
    const qint64 offsets = offset + 3;
    // Stored offsets count from 1, so base is the byte before the data. With offset 100, count 2
    // and offSize 1, the array fills 103 to 105 and base is 105; stored offsets 1, 4, 9 give items
    // at 106 (length 3) and 109 (length 5), and end is 114.
    const qint64 base = offsets + qint64(count + 1) * offSize - 1;
    // The whole offset array must be there before anything is allocated for it.
    if (!has(bytes, offsets, qint64(count + 1) * offSize))
        outside();
    index.items.reserve(count);
    qint64 previous = readUnsigned(bytes, offsets, offSize);
    for (quint32 i = 0; i < count; ++i) {
        const qint64 next = readUnsigned(bytes, offsets + qint64(i + 1) * offSize, offSize);
        const qint64 start = base + previous, length = next - previous;
        // Offsets that run backwards give a negative length, which this check rejects as well.
        if (!has(bytes, start, length))
            outside();
        index.items.push_back({start, length});
        previous = next;
    }
    index.end = base + previous;
    return index;
}

// Operands come before their operator, so they collect until an operator byte stores and clears
// them. A repeated operator replaces the earlier entry, an operator without operands stores an
// empty list, and operands left over at the end are dropped.
CffDict parseCffDict(const QByteArray &bytes, qint64 offset, qint64 length) {
    CffDict dict;
    std::vector<double> operands;
    if (!has(bytes, offset, length))
        outside();
    const qint64 end = offset + length;
    qint64 p = offset;
    auto byteAt = [&](qint64 at) -> int {
        // The limit is the end of this DICT, not of the program, so a cut-off operand cannot
        // borrow bytes from whatever follows.
        if (at >= end)
            outside();
        return uchar(bytes[int(at)]);
    };
    while (p < end) {
        const int b0 = byteAt(p++);
        if (b0 <= 21) {
            int code = b0;
            if (b0 == 12)
                code = 1200 + byteAt(p++);
            dict.insert(code, operands);
            operands.clear();
        } else if (b0 == 28) {
            // The cast to qint16 restores the sign: bytes FF 38 give -200.
            operands.push_back(double(qint16((byteAt(p) << 8) | byteAt(p + 1))));
            p += 2;
        } else if (b0 == 29) {
            const quint32 v = (quint32(byteAt(p)) << 24) | (quint32(byteAt(p + 1)) << 16) | (quint32(byteAt(p + 2)) << 8) |
                              quint32(byteAt(p + 3));
            operands.push_back(double(qint32(v)));
            p += 4;
        } else if (b0 == 30) {
            // A real number is packed as decimal digits, two nibbles per byte, until nibble f.
            // Bytes E2 A2 5F spell "-2.25".
            std::string text;
            bool done = false;
            while (!done && p < end) {
                const int b = byteAt(p++);
                for (int nibble : {b >> 4, b & 15}) {
                    if (nibble <= 9)
                        text += char('0' + nibble);
                    else if (nibble == 0xa)
                        text += '.';
                    else if (nibble == 0xb)
                        text += 'E';
                    else if (nibble == 0xc)
                        text += "E-";
                    else if (nibble == 0xe)
                        text += '-';
                    else if (nibble == 0xf) {
                        // The break leaves only the nibble loop, while done stops the byte loop; a
                        // low nibble after the terminator is ignored.
                        done = true;
                        break;
                    }
                }
            }
            double v = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
            // Text that does not parse to its last character, such as "1.2.3", counts as 0.0, so
            // the operands after it keep their positions.
            operands.push_back(r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0.0);
        } else if (b0 >= 32 && b0 <= 246) {
            operands.push_back(b0 - 139);
        } else if (b0 >= 247 && b0 <= 250) {
            // Two-byte integers continue where the one-byte range of -107 to 107 stops: 247 0 is
            // 108 and 250 255 is 1131. The next branch mirrors this for negative values.
            operands.push_back((b0 - 247) * 256 + byteAt(p++) + 108);
        } else if (b0 >= 251 && b0 <= 254) {
            operands.push_back(-(b0 - 251) * 256 - byteAt(p++) - 108);
        }
        // 22-27, 31 and 255 are skipped.
    }
    return dict;
}

// The result has one id per glyph: string ids in name-keyed fonts, CIDs in CID-keyed ones.
std::vector<int> readCffCharset(const QByteArray &bytes, qint64 offset, int glyphCount) {
    std::vector<int> charset(size_t(std::max(glyphCount, 0)), 0);
    // Offsets 0 to 2 are not positions in the program; glyph g simply gets id g. A Top DICT
    // without a charset entry also ends up here, as the caller passes 0.
    if (offset >= 0 && offset <= 2) {
        for (int g = 0; g < glyphCount; ++g)
            charset[size_t(g)] = g;
        return charset;
    }
    const int format = int(readUnsigned(bytes, offset, 1));
    qint64 p = offset + 1;
    // Glyph 0 has no stored entry and keeps id 0, so the data begins with glyph 1.
    int g = 1;
    if (format == 0) {
        for (; g < glyphCount; ++g, p += 2)
            charset[size_t(g)] = int(readUnsigned(bytes, p, 2));
    } else if (format == 1 || format == 2) {
        const int nLeftSize = format == 1 ? 1 : 2;
        while (g < glyphCount) {
            const int first = int(readUnsigned(bytes, p, 2));
            // nLeft counts the ids after the first: first 10 with nLeft 3 covers 10 to 13. Every
            // range therefore fills at least one glyph, which guarantees that the loop ends.
            const int nLeft = int(readUnsigned(bytes, p + 2, nLeftSize));
            p += 2 + nLeftSize;
            for (int k = 0; k <= nLeft && g < glyphCount; ++k)
                charset[size_t(g++)] = first + k;
        }
    } else {
        throw PdfFormatException(QStringLiteral("CFF: unknown charset format %1.").arg(format));
    }
    return charset;
}

std::vector<int> readFdSelect(const QByteArray &bytes, qint64 offset, int glyphCount) {
    std::vector<int> fds(size_t(std::max(glyphCount, 0)), 0);
    const int format = int(readUnsigned(bytes, offset, 1));
    if (format == 0) {
        for (int g = 0; g < glyphCount; ++g)
            fds[size_t(g)] = int(readUnsigned(bytes, offset + 1 + g, 1));
    } else if (format == 3) {
        const int ranges = int(readUnsigned(bytes, offset + 1, 2));
        qint64 p = offset + 3;
        // Records are 3 bytes apart, but each step reads 5, since a range ends where the next one
        // starts. Ranges starting at 0 (fd 0) and 5 (fd 1) with sentinel 9 give glyphs 0 to 4 fd 0
        // and glyphs 5 to 8 fd 1. Glyphs outside the ranges stay at 0.
        for (int r = 0; r < ranges; ++r, p += 3) {
            const int first = int(readUnsigned(bytes, p, 2));
            const int fd = int(readUnsigned(bytes, p + 2, 1));
            const int next = int(readUnsigned(bytes, p + 3, 2)); // next range's first, or the sentinel
            for (int g = std::max(first, 0); g < next && g < glyphCount; ++g)
                fds[size_t(g)] = fd;
        }
    } else {
        throw PdfFormatException(QStringLiteral("CFF: unknown FDSelect format %1.").arg(format));
    }
    return fds;
}

std::shared_ptr<const CffPrivateDict> readCffPrivate(const QByteArray &bytes, const CffDict &dict) {
    const auto it = dict.constFind(kPrivate);
    if (it == dict.constEnd() || it->size() < 2)
        return emptyPrivate();
    const double size = (*it)[0], offset = (*it)[1];
    // The negated comparisons also catch NaN. A range outside the program yields the empty private
    // data, whereas errors inside a valid range still throw.
    if (!(offset >= 0) || !(size >= 0) || offset + size > double(bytes.size()))
        return emptyPrivate();
    const CffDict priv = parseCffDict(bytes, qint64(offset), qint64(size));
    auto result = std::make_shared<CffPrivateDict>();
    if (const auto subrs = firstOperand(priv, kSubrs))
        result->localSubrs = readCffIndex(bytes, qint64(offset) + *subrs).items;
    return result;
}

CffFont parseCffProgram(const QByteArray &bytes) {
    if (bytes.size() < 4)
        throw PdfFormatException(QStringLiteral("CFF: program too short."));
    const int major = uchar(bytes[0]);
    if (major != 1)
        throw PdfUnsupportedFeatureException(
            QStringLiteral("CFF: unsupported major version %1 (only CFF 1.x is supported).").arg(major));
    const qint64 hdrSize = uchar(bytes[2]);
    // The four INDEXes lie back to back, and each start is known only from the end of the one
    // before, so this order is fixed. The names are read just for their end.
    const CffIndex names = readCffIndex(bytes, hdrSize);
    const CffIndex topDicts = readCffIndex(bytes, names.end);
    const CffIndex strings = readCffIndex(bytes, topDicts.end);
    const CffIndex globals = readCffIndex(bytes, strings.end);
    if (topDicts.items.empty())
        throw PdfFormatException(QStringLiteral("CFF: empty Top DICT INDEX."));
    const CffDict top = parseCffDict(bytes, topDicts.items[0].offset, topDicts.items[0].length);

    CffFont font;
    font.bytes = bytes;
    font.strings = strings.items;
    font.globalSubrs = globals.items;
    const auto matrix = top.constFind(kFontMatrix);
    if (matrix != top.constEnd() && !matrix->empty() && matrix->front() != 0) {
        // The first matrix entry is the scale from font units to em: 0.001 gives 1000 and
        // 0.00048828125 gives 2048. Negative or extreme scales fall back to 1000.
        const double upem = std::round(1.0 / matrix->front()); // halves away from zero
        font.unitsPerEm = (std::isfinite(upem) && upem >= 1 && upem < 1e9) ? int(upem) : 1000;
    }
    const auto charStrings = firstOperand(top, kCharStrings);
    if (!charStrings)
        throw PdfFormatException(QStringLiteral("CFF: missing CharStrings offset."));
    font.charStrings = readCffIndex(bytes, *charStrings).items;
    // The charset and FDSelect readers need the glyph count, so the charstrings must be read
    // first.
    const int glyphs = int(font.charStrings.size());
    font.isCidKeyed = top.contains(kRos);
    font.charset = readCffCharset(bytes, firstOperand(top, kCharset).value_or(0), glyphs);
    if (font.isCidKeyed) {
        const auto fdArray = firstOperand(top, kFdArray), fdSelect = firstOperand(top, kFdSelect);
        if (!fdArray || !fdSelect)
            throw PdfFormatException(QStringLiteral("CFF: CIDFont without FDArray / FDSelect."));
        std::vector<std::shared_ptr<const CffPrivateDict>> privates;
        // In a CID-keyed font the private data hangs off each font DICT; the order is kept because
        // fdSelect values index this list.
        for (const CffRange &fd : readCffIndex(bytes, *fdArray).items)
            privates.push_back(readCffPrivate(bytes, parseCffDict(bytes, fd.offset, fd.length)));
        font.fdPrivates = std::move(privates);
        font.fdSelect = readFdSelect(bytes, *fdSelect, glyphs);
        for (int g = 0; g < glyphs; ++g)
            if (!font.cidToGid.contains(font.charset[size_t(g)]))
                font.cidToGid.insert(font.charset[size_t(g)], g);
    } else {
        font.fontPrivate = readCffPrivate(bytes, top);
    }
    return font;
}

std::optional<int> cffStandardStringId(std::string_view name) {
    static const QHash<QByteArray, int> ids = [] {
        QHash<QByteArray, int> m;
        for (int i = 0; i < int(std::size(pdftables::kCffStandardStrings)); ++i)
            m.insert(QByteArray(pdftables::kCffStandardStrings[i]), i);
        return m;
    }();
    // fromRawData wraps the name without copying it, which is enough for a lookup that ends before
    // the view does.
    const auto it = ids.constFind(QByteArray::fromRawData(name.data(), int(name.size())));
    if (it == ids.constEnd())
        return std::nullopt;
    return *it;
}

// String ids 0 to 390 belong to the standard strings, so the font's own strings start at 391 and
// the first of them has exactly that id.
std::optional<int> cffSidForName(const CffFont &font, std::string_view name) {
    if (auto sid = cffStandardStringId(name))
        return sid;
    for (size_t i = 0; i < font.strings.size(); ++i) {
        const CffRange &r = font.strings[i];
        if (std::string_view(font.bytes.constData() + r.offset, size_t(r.length)) == name)
            return int(391 + i);
    }
    return std::nullopt;
}

// Meant for name-keyed fonts: in a CID-keyed font the charset holds CIDs, and comparing them with
// a string id says nothing about the name. The first matching glyph is returned.
std::optional<int> cffGlyphIdForName(const CffFont &font, std::string_view name) {
    const auto sid = cffSidForName(font, name);
    if (!sid)
        return std::nullopt;
    for (size_t g = 0; g < font.charset.size(); ++g)
        if (font.charset[g] == *sid)
            return int(g);
    return std::nullopt;
}

std::optional<CffFont> loadCffFontProgram(const PdfDictionary &descriptor, PdfObjectStore &store) {
    const PdfObject file = store.resolveObject(descriptor.get("FontFile3"));
    if (!file.isStream())
        return std::nullopt;
    const QByteArray bytes = decodeStream(file, store.resolver()).bytes;
    if (bytes.size() < 4)
        return std::nullopt;
    if (bytes.startsWith("OTTO")) {
        const auto table = findOttoCffTable(bytes);
        if (!table)
            return std::nullopt;
        // The table is cut out into its own array because offsets inside a CFF program count from
        // the start of that program, not of the OpenType file.
        return parseCffProgram(bytes.mid(int(table->offset), int(table->length)));
    }
    if (uchar(bytes[0]) == 1)
        return parseCffProgram(bytes);
    return std::nullopt;
}

} // namespace pelidorn
