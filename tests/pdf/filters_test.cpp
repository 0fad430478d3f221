/*
 * Checks the stream filters alone and in chains, on data that the helpers here encode with zlib or
 * a small LZW encoder, or that is written out by hand. streamOf() makes a stream object from a
 * dictionary text and raw bytes. decodeStream() then takes the filter names and parameters from it
 * and applies the decoders in order, up to an image codec. Other tests call single decoders
 * directly, also with damaged, cut or oversized input.
 */
#include "pdf/pdf_filters.h"
#include "pdf/pdf_parser.h"

#include "pdf/printers.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace pelidorn;

namespace {
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

QByteArray zlibCompress(const QByteArray &in) {
    uLongf size = compressBound(uLong(in.size()));
    QByteArray out(int(size), '\0');
    // size goes in as the room in the output and comes back as the number of bytes written.
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(in.constData()),
              uLong(in.size()), 9);
    out.resize(int(size));
    return out;
}

QByteArray rawDeflate(const QByteArray &in) {
    z_stream zs{};
    // Negative window bits mean raw DEFLATE, with no zlib header and no checksum at the end.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&zs, uLong(in.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// A stream object built from a dictionary text and raw bytes.
PdfObject streamOf(const QByteArray &dict, const QByteArray &data) {
    PdfLexer lexer(dict);
    PdfObjectParser parser(lexer);
    return PdfObject::stream(parser.parseObject().dict(), data);
}

// Serves as the resolver of indirect references. The dictionaries here hold none, so each object
// comes back as it is.
PdfObject identity(const PdfObject &o) { return o; }

// LZW encoder for the tests: plain codes, optional clear codes, fixed by the same width rules.
QByteArray lzwEncode(const QByteArray &in, int earlyChange) {
    QHash<QByteArray, int> table;
    for (int i = 0; i < 256; ++i)
        table.insert(QByteArray(1, char(i)), i);
    // 256 is the clear code and 257 the end code, so the first new string gets 258.
    int next = 258, width = 9;
    QByteArray out;
    quint64 acc = 0;
    int bits = 0;
    auto put = [&](int code) {
        // Codes are packed with the high bit first. Bits already written stay at the top of acc,
        // where the mask or later shifts remove them.
        acc = (acc << width) | quint64(code);
        bits += width;
        while (bits >= 8) {
            out += char((acc >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    };
    QByteArray w;
    for (char c : in) {
        QByteArray wc = w + c;
        if (table.contains(wc)) {
            w = wc;
            continue;
        }
        // Written before the new entry is added, so this code still has the old width.
        put(table.value(w));
        // With earlyChange 1 the width grows to 10 once code 511 has been added and next is 512;
        // with 0 it grows one entry later.
        table.insert(wc, next++);
        // The decoder adds each entry one code later than the encoder, so its table is one short.
        if (next - 1 + earlyChange >= (1 << width) && width < 12)
            ++width;
        if (next >= 4094) { // start over before the codes outgrow 12 bits
            // The clear code still goes out at the current width, as the decoder returns to 9 bits
            // only after reading it.
            put(256);
            table.clear();
            for (int i = 0; i < 256; ++i)
                table.insert(QByteArray(1, char(i)), i);
            next = 258;
            width = 9;
        }
        w = QByteArray(1, c);
    }
    if (!w.isEmpty())
        put(table.value(w));
    put(257);
    if (bits > 0)
        out += char((acc << (8 - bits)) & 0xFF);
    return out;
}
} // namespace

TEST(PdfFilters, ChainsAndCodecs) {
    const QByteArray text = "BT /F1 12 Tf (Hello) Tj ET";
    const QByteArray deflated = zlibCompress(text);
    const QByteArray hexed = deflated.toHex() + ">";
    const struct {
        const char *name;
        QByteArray dict;
        QByteArray data;
        QByteArray bytes;
        std::optional<QString> codec;
    } cases[] = {
        {"no filter", "<< >>", text, text, std::nullopt},
        {"array AHx then Fl", "<< /Filter [/AHx /Fl] >>", hexed, text, std::nullopt},
        {"abbreviated F key", "<< /F /AHx >>", "414243>", "ABC", std::nullopt},
        {"params for a second, absent filter", "<< /Filter /FlateDecode /DecodeParms [null << /Predictor 12 /Columns 4 >>] >>",
         deflated, text, std::nullopt},
        {"stops in front of DCT", "<< /Filter [/FlateDecode /DCTDecode] >>", deflated, text, QString("DCTDecode")},
        {"codec first keeps raw bytes", "<< /Filter /JBIG2Decode >>", "raw", "raw", QString("JBIG2Decode")},
        {"non-name items are dropped", "<< /Filter [1 /AHx (x)] >>", "41>", "A", std::nullopt},
    };
    // At an image codec decoding stops: bytes holds the result of the filters before it and codec
    // its name. Parameters are matched by position, so a predictor in the second slot leaves a
    // lone first filter alone.
    for (const auto &c : cases) {
        const PdfDecodedData d = decodeStream(streamOf(c.dict, c.data), identity);
        EXPECT_EQ(d.bytes, c.bytes) << c.name;
        EXPECT_EQ(d.codec, c.codec) << c.name;
    }
}

TEST(PdfFilters, Errors) {
    const struct {
        QByteArray dict;
        QByteArray data;
        const char *type;
        const char *message;
    } cases[] = {
        {"<< /Filter /Crypt >>", "x", "PdfUnsupportedFilterException", "Unsupported stream filter: Crypt"},
        {"<< /Filter /AHx >>", "6G", "PdfFormatException", "Invalid byte 0x47 in ASCIIHexDecode"},
        {"<< /Filter /A85 >>", "ab\x01", "PdfFormatException", "Invalid byte 0x1 in ASCII85Decode"},
        {"<< /Filter /A85 >>", "abz", "PdfFormatException", "ASCII85 \"z\" inside a group"},
        {"<< /Filter /Fl >>", "not deflate at all", "PdfFormatException", "FlateDecode failed: "},
    };
    for (const auto &c : cases) {
        try {
            decodeStream(streamOf(c.dict, c.data), identity);
            ADD_FAILURE() << c.message;
        } catch (const PdfException &e) {
            EXPECT_STREQ(e.typeName(), c.type);
            EXPECT_TRUE(e.message().startsWith(c.message)) << e.message().toStdString();
        }
    }
}

TEST(PdfFilters, Flate) {
    QByteArray text;
    quint32 x = 7;
    for (int i = 0; i < 20000; ++i) { // varied enough that output flows all along the data
        x = x * 1103515245 + 12345;
        // The upper bits are used because the low bits of such a generator repeat after a few
        // steps.
        text += char('a' + (x >> 16) % 26);
    }
    const QByteArray z = zlibCompress(text);
    EXPECT_EQ(flateDecode(byteView(z)), text);
    // Raw DEFLATE without the zlib header is the second try.
    EXPECT_EQ(flateDecode(byteView(rawDeflate(text))), text);
    // Trailing garbage after the end of the data is ignored.
    EXPECT_EQ(flateDecode(byteView(z + "garbage")), text);
    // A stream cut short keeps what inflated before the cut.
    const QByteArray cut = flateDecode(byteView(z.left(z.size() / 2)));
    // Without this check an empty result would pass the next line, as any text starts with an
    // empty one.
    EXPECT_FALSE(cut.isEmpty());
    EXPECT_TRUE(text.startsWith(cut));
    // A prefix (a font program's clear-text part) inflates no further than asked, and never raises.
    EXPECT_EQ(flateDecodePrefix(byteView(z), 1000), text.left(1000));
    EXPECT_EQ(flateDecodePrefix(byteView(z), 50000), text);
    EXPECT_TRUE(text.startsWith(flateDecodePrefix(byteView(z.left(z.size() / 2)), 50000)));
    EXPECT_TRUE(flateDecodePrefix(byteView(QByteArray("not zlib at all")), 10).size() < 10);
}

TEST(PdfFilters, DecodedSizeIsCapped) {
    // 64 MiB of zeros deflate to about 64 KiB; with a 1 MiB cap decoding stops with an error
    // instead of allocating what the data asks for.
    const QByteArray bomb = zlibCompress(QByteArray(64 << 20, '\0'));
    EXPECT_LT(bomb.size(), 200 << 10);
    // The plus signs turn both lambdas into plain function pointers, so that the list has one
    // type. 0x81 repeats the next byte 257 - 129 = 128 times, so 10,000 runs make 1,280,000 bytes,
    // above the cap of 1,048,576.
    for (auto decode : {+[](const QByteArray &b) { flateDecode(byteView(b), 1 << 20); },
                        // Lengths and bytes alternate: 10,000 runs of 128 bytes.
                        +[](const QByteArray &) { runLengthDecode(byteView(QByteArray(20000, '\x81')), 1 << 20); }}) {
        try {
            decode(bomb);
            ADD_FAILURE();
        } catch (const PdfFormatException &e) {
            EXPECT_EQ(e.message(), "Decoded stream exceeds the size limit");
        }
    }
    QByteArray lzwBomb = lzwEncode(QByteArray(4 << 20, 'a'), 1);
    EXPECT_THROW(lzwDecode(byteView(lzwBomb), 1, 1 << 20), PdfFormatException);
    // Without the small cap the same data decodes to its full 4 MiB, so the error above comes from
    // the limit and not from the data.
    EXPECT_EQ(lzwDecode(byteView(lzwBomb), 1).size(), 4 << 20);
}

TEST(PdfFilters, AsciiDecoders) {
    // The odd last digit 6 is filled up with a 0 and gives 60.
    EXPECT_EQ(asciiHexDecode("61 62 6>"), hex("616260"));
    // The length 8 is given because the text starts with a zero byte, where a plain C string would
    // end.
    EXPECT_EQ(asciiHexDecode(std::string_view("\x00\t\n\f\r 41", 8)), "A");
    EXPECT_EQ(ascii85Decode("<~87cURDZ~>"), "Hello");
    EXPECT_EQ(ascii85Decode("87cURDZ"), "Hello");
    EXPECT_EQ(ascii85Decode("z"), QByteArray(4, '\0'));
    EXPECT_EQ(ascii85Decode("8"), ""); // a single leftover digit gives nothing
    EXPECT_EQ(ascii85Decode("s8W-!"), hex("ffffffff"));
    EXPECT_EQ(ascii85Decode("uuuuu").size(), 4); // beyond 32 bits: the low bits are kept
}

TEST(PdfFilters, RunLength) {
    // 02 copies 3 bytes, ff repeats 58 twice (257 - 255), 80 ends the data, and the ff59 after it
    // is not read.
    EXPECT_EQ(runLengthDecode(byteView(hex("02414243ff5880ff59"))), "ABCXX");
    EXPECT_EQ(runLengthDecode(byteView(hex("0541"))), "A");  // copy runs short at the end
    EXPECT_EQ(runLengthDecode(byteView(hex("4142ff"))), hex("42ff")); // 0x41 asks for 66 bytes: two remain
    EXPECT_EQ(runLengthDecode(byteView(hex("ff"))), "");
}

TEST(PdfFilters, Predictors) {
    auto params = [](const QByteArray &dict) { return std::optional<PdfDictionary>(streamOf(dict, "").dict()); };
    // In the PNG cases each row starts with its filter type. For Paeth, the second row holds 01
    // 01: left 0, above 1 and upper left 0 predict 1, giving 2; then left 2, above 3 and upper
    // left 1 predict 3, giving 4.
    const struct {
        const char *name;
        QByteArray parms;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"png sub/up", "<< /Predictor 12 /Columns 3 >>", hex("0201020302010101"), hex("010203020304")},
        {"png sub", "<< /Predictor 11 /Columns 3 >>", hex("01010101"), hex("010203")},
        {"png average", "<< /Predictor 13 /Columns 2 >>", hex("0302020304"), hex("0203")},
        {"png paeth", "<< /Predictor 14 /Columns 2 >>", hex("040102040101"), hex("01030204")},
        {"png partial row dropped", "<< /Predictor 10 /Columns 2 >>", hex("00414200"), "AB"},
        {"png rgb bytes per pixel", "<< /Predictor 11 /Colors 3 /Columns 2 >>", hex("01010203010101"), hex("010203020304")},
        {"tiff colors 3", "<< /Predictor 2 /Colors 3 /Columns 2 >>", hex("0102030101010a"), hex("0102030203040a")},
        {"tiff other depth unchanged", "<< /Predictor 2 /BitsPerComponent 4 /Columns 4 >>", hex("0102"), hex("0102")},
        {"predictor 1", "<< /Predictor 1 /Columns 3 >>", "abc", "abc"},
        {"zero columns", "<< /Predictor 12 /Columns 0 >>", "abc", "abc"},
        {"negative factors", "<< /Predictor 12 /Colors -1 /Columns -8 >>", "abc", "abc"},
        {"overflowing row size", "<< /Predictor 12 /Colors 4294967296 /Columns 4294967296 >>", "abc", "abc"},
        {"huge row, no complete row", "<< /Predictor 12 /Columns 1000000000 >>", "abc", ""},
    };
    // An incomplete last row is dropped for PNG but kept for TIFF, as the 0a shows. Factors that
    // are zero, negative or overflow (2^32 * 2^32) leave the data unchanged, while a row that is
    // merely huge is never complete and gives nothing.
    for (const auto &c : cases)
        EXPECT_EQ(applyPredictor(c.in, params(c.parms), identity).toHex(), c.out.toHex()) << c.name;
    EXPECT_EQ(applyPredictor("abc", std::nullopt, identity), "abc");
}

TEST(PdfFilters, Lzw) {
    const QByteArray text = QByteArray("TOBEORNOTTOBEORTOBEORNOT#").repeated(200);
    for (int early : {0, 1}) {
        EXPECT_EQ(lzwDecode(byteView(lzwEncode(text, early)), early), text) << early;
    }
    // Random-ish data grows the table past 511 entries, where the width switch matters.
    QByteArray noisy;
    quint32 x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245 + 12345;
        noisy += char('a' + (x >> 16) % 7);
    }
    EXPECT_EQ(lzwDecode(byteView(lzwEncode(noisy, 1)), 1), noisy);
    EXPECT_EQ(lzwDecode(byteView(lzwEncode(noisy, 0)), 0), noisy);
    // Reading with the other setting must not match, which shows that this data reaches the point
    // where the width changes.
    EXPECT_NE(lzwDecode(byteView(lzwEncode(noisy, 0)), 1), noisy);

    // 9-bit codes: 'A' (65), end (257) in the middle, then 'B'.
    auto pack = [](std::initializer_list<int> codes) {
        QByteArray out;
        quint64 acc = 0;
        int bits = 0;
        for (int c : codes) {
            acc = (acc << 9) | quint64(c);
            bits += 9;
            while (bits >= 8) {
                out += char((acc >> (bits - 8)) & 0xFF);
                bits -= 8;
            }
        }
        if (bits)
            out += char((acc << (8 - bits)) & 0xFF);
        return out;
    };
    EXPECT_EQ(lzwDecode(byteView(pack({65, 257, 66})), 1), "A");
    // After the clear code 258 is no longer "AB": it is the code being defined, "CC".
    EXPECT_EQ(lzwDecode(byteView(pack({65, 66, 256, 67, 258})), 1), "ABCCC");
    // 258 is used before its entry exists, so the decoder takes the previous string plus that
    // string's first byte: "A" + "A".
    EXPECT_EQ(lzwDecode(byteView(pack({65, 258})), 1), "AAA");               // the code being defined
    EXPECT_EQ(lzwDecode(byteView(pack({300})), 1), "");                      // beyond the table, nothing before
}

TEST(PdfFilters, LzwEarlyChangeThroughParameters) {
    const QByteArray text = QByteArray("abcdefghij").repeated(300);
    // The encoder's argument and /EarlyChange have to agree, as the setting decides at which code
    // the width grows.
    const PdfObject s = streamOf("<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>", lzwEncode(text, 0));
    EXPECT_EQ(decodeStream(s, identity).bytes, text);
}

TEST(PdfFilters, FilterParameters) {
    const PdfObject arr = streamOf("<< /P [<< /A 1 >> 5 << /B 2 >> << /C 3 >>] >>", "").dict().get("P");
    const auto slots = filterParameters(arr, 3, identity);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_TRUE(slots[0] && slots[0]->contains("A"));
    // The 5 is no dictionary but keeps its place; otherwise the parameters with /B would move to
    // the second filter. The fourth entry is beyond the three slots asked for and is dropped.
    EXPECT_FALSE(slots[1]);
    EXPECT_TRUE(slots[2] && slots[2]->contains("B"));
    EXPECT_TRUE(filterParameters(arr, 0, identity).empty());
    EXPECT_FALSE(filterParameters(PdfObject::integer(3), 1, identity)[0]);
    EXPECT_EQ(filterNames(PdfObject::integer(3), identity), QStringList());
}
