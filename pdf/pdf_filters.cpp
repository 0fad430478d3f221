/*
 * Turns the stored bytes of a PDF stream into the data they encode. decodeStream is the main way
 * in: it reads the filter names and their parameters from the stream's dictionary, then feeds the
 * output of each step into the next, starting from the raw bytes. Flate and LZW results also pass
 * through applyPredictor, which rebuilds rows stored as differences. Data cut short mostly gives
 * what was decoded so far, while output beyond the limit or bytes outside the two ASCII alphabets
 * raise PdfFormatException. The functions keep no state between calls.
 */
#include "pdf/pdf_filters.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pelidorn {

namespace {

[[noreturn]] void tooLarge() {
    throw PdfFormatException(QStringLiteral("Decoded stream exceeds the size limit"));
}

QString hexByte(uchar c) { return QString::number(c, 16); }

// Calling an empty std::function throws, so this test lets callers pass no resolver; the object is
// then used as it stands.
PdfObject resolved(const PdfObject &o, const PdfResolver &resolver) { return resolver ? resolver(o) : o; }

// One inflate pass; windowBits 15 reads the zlib format, -15 raw DEFLATE. Returns the bytes
// produced before any error and the error text (empty on success).
QByteArray inflateBytes(std::string_view in, int windowBits, qint64 maxBytes, QString &error) {
    z_stream zs;
    // inflateInit2 reads the allocator fields and the input fields, so they must be set before it
    // runs; null allocator pointers select zlib's own.
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, windowBits) != Z_OK) {
        error = QStringLiteral("inflate could not start");
        return {};
    }
    QByteArray out;
    char chunk[65536];
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    // zlib counts in 32 bits; the caps keep every stream far below that.
    zs.avail_in = uInt(std::min<size_t>(in.size(), 0xFFFFFFFFu));
    int rc = Z_OK;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        const qint64 produced = qint64(sizeof chunk - zs.avail_out);
        // Testing before the append keeps out within maxBytes: with a cap of 100000, a second full
        // chunk would make 131072 and is refused. inflateEnd has to come before the throw, because
        // z_stream has no destructor that would free zlib's state.
        if (qint64(out.size()) + produced > maxBytes) {
            inflateEnd(&zs);
            tooLarge();
        }
        // Appending before rc is examined keeps what the failing call still produced; flateDecode
        // relies on that for damaged streams.
        out.append(chunk, int(produced));
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK) {
            if (rc == Z_BUF_ERROR)
                error = QStringLiteral("unexpected end of data");
            else
                error = QString::fromLatin1(zs.msg ? zs.msg : "inflate error");
            break;
        }
        // With no input left and nothing written, another call could not get further. If the last
        // call did write something, the loop goes round again, since zlib may still hold output
        // that did not fit in the chunk.
        if (zs.avail_in == 0 && produced == 0) {
            error = QStringLiteral("unexpected end of data");
            break;
        }
    }
    inflateEnd(&zs);
    return out;
}

} // namespace

QByteArray flateDecodePrefix(std::string_view bytes, qint64 prefix) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, 15) != Z_OK)
        return {};
    QByteArray out;
    char chunk[16384];
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    zs.avail_in = uInt(std::min<size_t>(bytes.size(), 0xFFFFFFFFu));
    // A prefix of zero or less skips the loop and gives an empty result.
    const qint64 wanted = std::min(prefix, kMaxDecodedStreamBytes);
    while (qint64(out.size()) < wanted) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        // Offering zlib only the room still wanted ends the output at wanted bytes: for a prefix
        // of 20000 the first pass can write 16384 and the rest is limited to 3616.
        zs.avail_out = uInt(std::min<qint64>(qint64(sizeof chunk), wanted - out.size()));
        const uInt room = zs.avail_out;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const qint64 produced = qint64(room - zs.avail_out);
        out.append(chunk, int(produced));
        // The end of the stream and an error leave the loop in the same way, so the caller cannot
        // tell them apart from the result.
        if (rc != Z_OK || (zs.avail_in == 0 && produced == 0))
            break;
    }
    inflateEnd(&zs);
    return out;
}

QByteArray flateDecode(std::string_view bytes, qint64 maxBytes) {
    // Streams cut short or followed by garbage are common; like most readers, keep what inflated
    // before the error. Only when nothing came out is the raw DEFLATE form tried.
    QString error;
    QByteArray out = inflateBytes(bytes, 15, maxBytes, error);
    // An empty result without an error is a valid stream of zero bytes, so it is returned and not
    // tried again.
    if (error.isEmpty() || !out.isEmpty())
        return out;
    QString rawError;
    // Data without the zlib header normally fails the header check before any byte is written,
    // which is what leads here.
    out = inflateBytes(bytes, -15, maxBytes, rawError);
    if (rawError.isEmpty() || !out.isEmpty())
        return out;
    throw PdfFormatException(QStringLiteral("FlateDecode failed: ") + rawError);
}

QByteArray lzwDecode(std::string_view bytes, qint64 earlyChange, qint64 maxBytes) {
    // Beyond these bounds the value changes nothing (the table never passes 4096 entries), and
    // inside them the sum below cannot overflow.
    earlyChange = std::clamp<qint64>(earlyChange, -8192, 8192);
    // Entries are (prefix code, last byte, length), so appending one costs nothing and writing one
    // walks its prefix chain backwards.
    struct Entry {
        // Index of the entry this one extends, or -1 for a single byte. It refers to an earlier
        // entry, so each walk along the chain ends.
        int prefix;
        uchar last;
        // Stored so that emit can check the cap and size its buffer before walking the chain.
        int length;
    };
    constexpr int kMaxEntries = 4096; // 12-bit codes never reach further
    std::vector<Entry> table;
    table.reserve(kMaxEntries);
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < 256; ++i)
            table.push_back({-1, uchar(i), 1});
        // These two only hold the places of the control codes, so that the first learned entry
        // gets code 258. The main loop handles both codes before any table lookup.
        table.push_back({-1, 0, 0}); // 256 clear
        table.push_back({-1, 0, 0}); // 257 end of data
    };
    reset();
    QByteArray out;
    const uchar *d = reinterpret_cast<const uchar *>(bytes.data());
    const qint64 totalBits = qint64(bytes.size()) * 8;
    qint64 bitPos = 0;
    int width = 9;
    int previous = -1;
    std::vector<uchar> scratch;
    auto firstByte = [&](int code) {
        while (table[size_t(code)].prefix >= 0)
            code = table[size_t(code)].prefix;
        return table[size_t(code)].last;
    };
    auto emit = [&](int code, int extraFirst) {
        // extraFirst >= 0: the entry is `code` followed by that byte (code not yet in the table).
        const int len = table[size_t(code)].length + (extraFirst >= 0 ? 1 : 0);
        if (qint64(out.size()) + len > maxBytes)
            tooLarge();
        scratch.resize(size_t(len));
        int pos = len;
        if (extraFirst >= 0)
            scratch[size_t(--pos)] = uchar(extraFirst);
        for (int c = code; c >= 0; c = table[size_t(c)].prefix)
            scratch[size_t(--pos)] = table[size_t(c)].last;
        out.append(reinterpret_cast<const char *>(scratch.data()), len);
    };
    // Codes are packed highest bit first and may cross byte borders. Trailing bits too few for a
    // whole code are ignored, so data without an end code also finishes here.
    while (bitPos + width <= totalBits) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bitPos)
            code = (code << 1) | ((d[bitPos >> 3] >> (7 - (bitPos & 7))) & 1);
        if (code == 257)
            break;
        if (code == 256) {
            reset();
            width = 9;
            previous = -1;
            continue;
        }
        int entryCode;
        uchar first;
        if (code < int(table.size())) {
            emit(code, -1);
            entryCode = code;
            first = firstByte(code);
        } else {
            // A code missing from the table is taken as the entry this step is about to add: the
            // previous sequence plus its own first byte. For the codes 65, 258 the first gives
            // "A"; the second finds 258 entries, emits "AA" and is stored as (65, 'A', 2).
            // Directly after a reset there is no sequence to extend, so decoding stops.
            if (previous < 0)
                break;
            first = firstByte(previous);
            emit(previous, first);
            entryCode = -1;
        }
        // The new entry is the previous sequence plus the first byte of the current one, so the
        // first code after a reset adds nothing. A full table stays in use unchanged until a clear
        // code arrives.
        if (previous >= 0 && int(table.size()) < kMaxEntries)
            table.push_back({previous, first, table[size_t(previous)].length + 1});
        // With earlyChange 1 the width becomes 10 once the table holds 511 entries; with 0 it
        // takes 512. The test must follow the push, since the next code is already read with the
        // new width.
        if (qint64(table.size()) + earlyChange >= (1 << width) && width < 12)
            ++width;
        // For a code that was missing, the entry just pushed is the last one. That push cannot
        // have been skipped: a full table covers every 12-bit code, so none could be missing.
        previous = entryCode >= 0 ? entryCode : int(table.size()) - 1;
    }
    return out;
}

QByteArray asciiHexDecode(std::string_view bytes) {
    QByteArray out;
    out.reserve(int(bytes.size() / 2 + 1));
    // -1 means that no first digit is waiting; 0 would not do, as it is a valid digit.
    int high = -1;
    for (const char ch : bytes) {
        const uchar c = uchar(ch);
        int v;
        if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32)
            continue;
        if (c == '>')
            break;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            throw PdfFormatException(QStringLiteral("Invalid byte 0x") + hexByte(c) + QStringLiteral(" in ASCIIHexDecode"));
        if (high < 0) {
            high = v;
        } else {
            out += char(high * 16 + v);
            high = -1;
        }
    }
    // An unpaired last digit is the high half of a byte whose low half is 0: "7>" gives 0x70.
    if (high >= 0)
        out += char(high * 16);
    return out;
}

QByteArray ascii85Decode(std::string_view bytes) {
    QByteArray out;
    out.reserve(int(bytes.size()));
    size_t i = 0;
    if (bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == '~')
        i = 2;
    uint32_t digits[5];
    int count = 0;
    auto flush = [&](int k) {
        // Value of five digits taken modulo 2^32, as four big-endian bytes; the first k are kept.
        uint64_t v = 0;
        // The digits of "87cUR" are 23, 22, 66, 52 and 49, which make 1214606444 or 0x48656C6C,
        // the bytes of "Hell".
        for (int j = 0; j < 5; ++j)
            v = v * 85 + digits[j];
        const uint32_t w = uint32_t(v);
        const char four[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
        out.append(four, k);
    };
    for (; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes[i]);
        if (c >= '!' && c <= 'u') {
            digits[count++] = c - 33;
            if (count == 5) {
                flush(4);
                count = 0;
            }
        } else if (c == 'z') {
            // "z" stands for a whole group of four zero bytes, so it may only appear between
            // groups.
            if (count != 0)
                throw PdfFormatException(QStringLiteral("ASCII85 \"z\" inside a group"));
            out.append(4, '\0');
        } else if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32) {
            continue;
        } else if (c == '~') {
            break;
        } else {
            throw PdfFormatException(QStringLiteral("Invalid byte 0x") + hexByte(c) + QStringLiteral(" in ASCII85Decode"));
        }
    }
    if (count > 0) {
        const int k = count;
        // Padding with the highest digit makes up for the digits that were cut off. "8," has the
        // digits 23 and 11: padded with 84 the value is 1207983874, whose top byte is 0x48, while
        // zeros would give 0x47. k digits yield k - 1 bytes, so a lone digit yields none.
        while (count < 5)
            digits[count++] = 84;
        flush(k - 1);
    }
    return out;
}

QByteArray runLengthDecode(std::string_view bytes, qint64 maxBytes) {
    QByteArray out;
    size_t i = 0;
    while (i < bytes.size()) {
        // A length byte below 128 copies the next n + 1 bytes, and one above 128 repeats the next
        // byte 257 - n times: 2 copies three bytes, 254 writes one byte three times. 128 ends the
        // data.
        const int n = uchar(bytes[i++]);
        if (n == 128)
            break;
        if (n > 128) {
            if (i >= bytes.size())
                break;
            if (qint64(out.size()) + (257 - n) > maxBytes)
                tooLarge();
            out.append(257 - n, bytes[i++]);
        } else {
            // A copy run that reaches past the end of the input is shortened to the bytes present.
            const size_t take = std::min<size_t>(size_t(n) + 1, bytes.size() - i);
            if (qint64(out.size()) + qint64(take) > maxBytes)
                tooLarge();
            out.append(bytes.data() + i, int(take));
            i += take;
        }
    }
    return out;
}

QByteArray applyPredictor(const QByteArray &bytes, const std::optional<PdfDictionary> &parameters,
                          const PdfResolver &resolver) {
    if (!parameters)
        return bytes;
    auto param = [&](const char *key, qint64 fallback) {
        const PdfObject v = resolved(parameters->get(key), resolver);
        // A missing key or a value that is not a number counts as the default.
        return v.isNumber() ? v.intValue() : fallback;
    };
    const qint64 predictor = param("Predictor", 1);
    const qint64 colors = param("Colors", 1);
    const qint64 bpc = param("BitsPerComponent", 8);
    const qint64 columns = param("Columns", 1);
    if (predictor <= 1)
        return bytes;
    // Factors below 1 (which could also make the product positive again) and products beyond 64
    // bits describe no real image; such parameters leave the bytes unchanged rather than indexing
    // outside a row.
    if (colors < 1 || bpc < 1 || columns < 1)
        return bytes;
    qint64 bits = 0;
    if (__builtin_mul_overflow(colors, bpc, &bits) || __builtin_mul_overflow(bits, columns, &bits) ||
        __builtin_add_overflow(bits, 7, &bits))
        return bytes;
    // Rows are padded to whole bytes: 3 colors of 8 bits in 2 columns give 55 >> 3 = 6, and 1
    // color of 1 bit in 10 columns gives 17 >> 3 = 2.
    const qint64 rowBytes = bits >> 3;
    if (rowBytes == 0)
        return bytes;
    const qint64 n = bytes.size();

    if (predictor == 2) {
        if (bpc != 8)
            return bytes;
        QByteArray out = bytes;
        char *o = out.data();
        const qint64 rows = n / rowBytes;
        for (qint64 r = 0; r < rows; ++r) {
            char *row = o + r * rowBytes;
            // Going left to right in place means that row[i - colors] is already decoded: with one
            // color, 10, 5, 5 becomes 10, 15, 20. The first pixel of a row is stored as it is.
            for (qint64 i = colors; i < rowBytes; ++i)
                row[i] = char(uchar(row[i]) + uchar(row[i - colors]));
        }
        return out;
    }

    const qint64 bpp = (colors * bpc + 7) >> 3; // colors * bpc fits: it is a factor of `bits`
    // Each row has a type byte in front, and that byte, not the Predictor value, selects the
    // filter. An incomplete last row is dropped.
    const qint64 rows = n / (rowBytes + 1);
    QByteArray out;
    // This return must stay ahead of the zero row below: once a full row exists, rowBytes is
    // smaller than the input, so a huge Columns value cannot cause a huge allocation.
    if (rows == 0)
        return out;
    out.resize(int(rows * rowBytes));
    const uchar *in = reinterpret_cast<const uchar *>(bytes.constData());
    uchar *o = reinterpret_cast<uchar *>(out.data());
    const std::vector<uchar> zeros(size_t(rowBytes), 0);
    // The first row has none above it and reads zeros instead.
    const uchar *prev = zeros.data();
    for (qint64 r = 0; r < rows; ++r) {
        const uchar *src = in + r * (rowBytes + 1);
        const uchar type = src[0];
        const uchar *raw = src + 1;
        uchar *cur = o + r * rowBytes;
        for (qint64 i = 0; i < rowBytes; ++i) {
            // The neighbours are decoded bytes from the output, not raw ones, so rows and bytes
            // must be handled in order. bpp is rounded up, so pixels under 8 bits use the byte
            // before.
            const int left = i >= bpp ? cur[i - bpp] : 0;
            const int up = prev[i];
            const int upLeft = i >= bpp ? prev[i - bpp] : 0;
            int v = raw[i];
            switch (type) {
            case 1: v += left; break;
            case 2: v += up; break;
            case 3: v += (left + up) / 2; break;
            case 4: {
                // Picks the neighbour closest to left + up - upLeft, with ties going to left, then
                // up. For left 10, up 20, upLeft 12, p is 18 and the distances are 8, 2 and 6, so
                // up is added.
                const int p = left + up - upLeft;
                const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
                v += (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
                break;
            }
            default: break;
            }
            cur[i] = uchar(v);
        }
        prev = cur;
    }
    return out;
}

QStringList filterNames(const PdfObject &filter, const PdfResolver &resolver) {
    QStringList names;
    const PdfObject f = resolved(filter, resolver);
    if (f.isName()) {
        names << QString::fromLatin1(f.text());
    } else if (f.isArray()) {
        for (const PdfObject &item : f.items()) {
            const PdfObject r = resolved(item, resolver);
            if (r.isName())
                names << QString::fromLatin1(r.text());
        }
    }
    return names;
}

std::vector<std::optional<PdfDictionary>> filterParameters(const PdfObject &parms, int count,
                                                           const PdfResolver &resolver) {
    // The result has one slot per filter whatever parms holds, so decodeStream can index it
    // without a check. A slot stays empty when its filter has no dictionary.
    std::vector<std::optional<PdfDictionary>> slots(size_t(std::max(count, 0)));
    const PdfObject p = resolved(parms, resolver);
    if (p.isDictionary()) {
        // A single dictionary belongs to the first filter.
        if (count > 0)
            slots[0] = p.dict();
    } else if (p.isArray()) {
        const PdfArray &items = p.items();
        for (size_t j = 0; j < slots.size() && j < items.size(); ++j) {
            const PdfObject r = resolved(items[j], resolver);
            if (r.isDictionary())
                slots[j] = r.dict();
        }
    }
    return slots;
}

PdfDecodedData decodeStream(const PdfObject &stream, const PdfResolver &resolver, qint64 maxBytes) {
    const PdfDictionary &dict = stream.dict();
    const std::string_view raw = stream.streamData();
    const PdfObject *filter = dict.find("Filter");
    // Inline images use shortened keys, which is also why the short filter names are accepted
    // below.
    if (!filter)
        filter = dict.find("F");
    const QStringList names = filter ? filterNames(*filter, resolver) : QStringList();
    if (names.isEmpty())
        return {QByteArray(raw.data(), int(raw.size())), std::nullopt};
    const PdfObject *parmsValue = dict.find("DecodeParms");
    if (!parmsValue)
        parmsValue = dict.find("DP");
    const auto parms = filterParameters(parmsValue ? *parmsValue : PdfObject(), int(names.size()), resolver);

    QByteArray current;
    bool started = false; // until the first step the input is the raw view, not yet copied
    auto input = [&]() { return started ? byteView(current) : raw; };
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        const auto &p = parms[size_t(i)];
        // input() is a view of current, so the step needs its own buffer, and current may be
        // replaced only after the decoder has returned.
        QByteArray next;
        if (name == QLatin1String("FlateDecode") || name == QLatin1String("Fl")) {
            next = applyPredictor(flateDecode(input(), maxBytes), p, resolver);
        } else if (name == QLatin1String("LZWDecode") || name == QLatin1String("LZW")) {
            qint64 early = 1;
            if (p) {
                const PdfObject e = resolved(p->get("EarlyChange"), resolver);
                if (e.isNumber())
                    early = e.intValue();
            }
            next = applyPredictor(lzwDecode(input(), early, maxBytes), p, resolver);
        } else if (name == QLatin1String("ASCIIHexDecode") || name == QLatin1String("AHx")) {
            next = asciiHexDecode(input());
        } else if (name == QLatin1String("ASCII85Decode") || name == QLatin1String("A85")) {
            next = ascii85Decode(input());
        } else if (name == QLatin1String("RunLengthDecode") || name == QLatin1String("RL")) {
            next = runLengthDecode(input(), maxBytes);
        } else if (name == QLatin1String("DCTDecode") || name == QLatin1String("DCT") ||
                   name == QLatin1String("JPXDecode") || name == QLatin1String("JBIG2Decode") ||
                   name == QLatin1String("CCITTFaxDecode") || name == QLatin1String("CCF")) {
            // The data goes back still encoded for the image codec, with the filter's name as the
            // stream spells it, so "DCT" is not turned into "DCTDecode". Filters listed after it
            // are not run.
            const std::string_view sofar = input();
            return {started ? current : QByteArray(sofar.data(), int(sofar.size())), name};
        } else {
            throw PdfUnsupportedFilterException(QStringLiteral("Unsupported stream filter: ") + name);
        }
        current = std::move(next);
        started = true;
    }
    return {current, std::nullopt};
}

} // namespace pelidorn
