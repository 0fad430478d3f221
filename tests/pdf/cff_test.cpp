/*
 * Runs the CFF reader over programs put together byte by byte and checks the fonts, DICTs, INDEXes
 * and errors that come out. Whole programs come from CffParts: a test changes a part and build()
 * works out the offsets again, so that the rest stays readable. FDSelect data, DICTs and INDEXes
 * are also given straight to their own readers. The last test wraps a program in an OpenType file
 * and looks up where it lies.
 */
#include "pdf/pdf_cff.h"

#include "pdf/cff_builder.h"
#include "pdf/printers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelidorn;

namespace {
using namespace cfftest;

// Only PdfException becomes text. Another type, such as a range error, escapes and fails the test.
QString error(const QByteArray &bytes) {
    try {
        parseCffProgram(bytes);
    } catch (const PdfException &e) {
        return e.toString();
    }
    return {};
}
} // namespace

TEST(PdfCff, NameKeyedProgram) {
    const CffFont f = parseCffProgram(build(nameKeyed()));
    EXPECT_FALSE(f.isCidKeyed);
    EXPECT_EQ(f.unitsPerEm, 1000);
    EXPECT_EQ(f.charStrings.size(), 3u);
    // Glyph 0 is .notdef and has no entry in the charset bytes; the two stored SIDs belong to
    // glyphs 1 and 2. SIDs 0 to 390 are the standard strings, so the program's own first string is
    // 391.
    EXPECT_EQ(f.charset, (std::vector<int>{0, 391, 34}));
    ASSERT_TRUE(f.fontPrivate);
    EXPECT_EQ(f.fontPrivate->localSubrs.size(), 2u);
    EXPECT_EQ(cffSidForName(f, ".notdef"), 0);
    EXPECT_EQ(cffSidForName(f, "Semibold"), 390);
    EXPECT_EQ(cffSidForName(f, "custom.glyph"), 391);
    EXPECT_FALSE(cffSidForName(f, "nothing"));
    EXPECT_EQ(cffGlyphIdForName(f, "A"), 2);
    EXPECT_EQ(cffGlyphIdForName(f, "custom.glyph"), 1);
    EXPECT_FALSE(cffGlyphIdForName(f, "B")); // a standard name no glyph carries
    EXPECT_FALSE(cffGlyphIdForName(f, "nothing"));
}

TEST(PdfCff, CidKeyedProgram) {
    CffParts p;
    // Charset format 2: one range of CIDs 10, 11 for glyphs 1, 2; glyph 3 repeats CID 10.
    p.charStrings = {"\x0e", "\x0e", "\x0e", "\x0e"};
    p.charset = bytesOf({2, 0, 10, 0, 1, 0, 10, 0, 0});
    p.fdSelect = bytesOf({3, 0, 2, 0, 0, 0, 0, 2, 1, 0, 4}); // glyphs 0-1 FD 0, 2-3 FD 1
    p.fdDicts = {num(0) + num(0) + op(18), num(3) + num(-5) + op(18)}; // empty, then a bad offset
    p.top = [](qint32 C, qint32 S, qint32, qint32 F, qint32 A) {
        // ROS comes first and marks the program as CID-keyed. Its operator is the two bytes 12 and
        // 30, which op() writes for 1230.
        return num(1) + num(2) + num(0) + op(1230) + num(C) + op(15) + num(S) + op(17) + num(A) + op(1236) + num(F) + op(1237);
    };
    const CffFont f = parseCffProgram(build(p));
    EXPECT_TRUE(f.isCidKeyed);
    EXPECT_EQ(f.charset, (std::vector<int>{0, 10, 11, 10}));
    EXPECT_EQ(f.fdSelect, (std::vector<int>{0, 0, 1, 1}));
    ASSERT_TRUE(f.fdPrivates);
    // Neither Private entry is usable, one with size 0 and one with offset -5, yet both FDs keep a
    // slot for the fdSelect values 0 and 1 to index.
    EXPECT_EQ(f.fdPrivates->size(), 2u);
    EXPECT_FALSE(f.fontPrivate);
    EXPECT_EQ(f.glyphForCid(10), 1); // the lower glyph index wins
    EXPECT_EQ(f.glyphForCid(11), 2);
    EXPECT_EQ(f.glyphForCid(99), 0);
}

TEST(PdfCff, FontMatrixAndPredefinedCharsets) {
    // Byte 30 starts a real number written in nibbles: 0a 00 05 ff reads as 0.0005, and 1 / 0.0005
    // gives 2000 units. Two operands are too few for a matrix and give the default 1000.
    const struct {
        QByteArray matrix;
        int unitsPerEm;
    } cases[] = {
        {bytesOf({30, 0x0a, 0x00, 0x05, 0xff}) + num(0) + num(0) + bytesOf({30, 0x0a, 0x00, 0x05, 0xff}) + num(0) + num(0), 2000},
        {num(0) + num(0), 1000},
        {bytesOf({30, 0xe0, 0xa0, 0x01, 0xff}), 1000}, // -0.001: below 1
        {QByteArray(), 1000},
    };
    for (const auto &c : cases) {
        CffParts p = nameKeyed();
        const QByteArray matrix = c.matrix;
        p.charset = QByteArray();
        p.top = [matrix](qint32, qint32 S, qint32, qint32, qint32) {
            return (matrix.isEmpty() ? QByteArray() : matrix + op(1207)) + num(1) + op(15) + num(S) + op(17);
        };
        const CffFont f = parseCffProgram(build(p));
        EXPECT_EQ(f.unitsPerEm, c.unitsPerEm);
        EXPECT_EQ(f.charset, (std::vector<int>{0, 1, 2})); // Expert (offset 1) maps every glyph to itself
    }
}

TEST(PdfCff, DictsAndIndexes) {
    // 1a 5c 3f spells 1.5E-3, and bf is an exponent sign without digits, which reads as 0. Then 28
    // ff fe is -2, 247 0 is 108, 251 0 is -108 and 139 is 0. Byte 22 is no defined operator and
    // must not stop 12 7 from being read as 1207.
    const QByteArray d = bytesOf({30, 0x1a, 0x5c, 0x3f, 1, 30, 0xbf, 2, 28, 0xff, 0xfe, 247, 0, 251, 0, 139, 3, 22, 12, 7});
    const CffDict dict = parseCffDict(d, 0, d.size());
    EXPECT_DOUBLE_EQ(dict.value(1).at(0), 0.0015);
    EXPECT_EQ(dict.value(2), (std::vector<double>{0}));
    EXPECT_EQ(dict.value(3), (std::vector<double>{-2, 108, -108, 0}));
    EXPECT_TRUE(dict.contains(1207));

    const QByteArray two = index({}) + index({"ab", "c"});
    const CffIndex empty = readCffIndex(two, 0);
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.end, 2);
    const CffIndex next = readCffIndex(two, empty.end);
    // The second INDEX starts at 2. Its count (2 bytes), offset size (1) and three 2-byte offsets
    // put the data at 11, so the items are at 11 and 13 and the end is 14.
    EXPECT_EQ(next.items, (std::vector<CffRange>{{2 + 3 + 6, 2}, {2 + 3 + 6 + 2, 1}}));
    EXPECT_EQ(next.end, two.size());
}

TEST(PdfCff, Errors) {
    auto variant = [](std::function<void(CffParts &)> change) {
        CffParts p = nameKeyed();
        change(p);
        return build(p);
    };
    // The byte-level cases cut this copy. Its first 4 bytes are the header and its last 11 the
    // local Subrs INDEX, so dropping 5 removes the 2 data bytes and half of the 6 offset bytes.
    const QByteArray good = build(nameKeyed());
    const struct {
        const char *name;
        QByteArray bytes;
        const char *text;
    } cases[] = {
        {"short", "\x01\x00", "PdfFormatException: CFF: program too short."},
        {"version 2", variant([](CffParts &p) { p.major = 2; }),
         "PdfUnsupportedFeatureException: CFF: unsupported major version 2 (only CFF 1.x is supported)."},
        {"no CharStrings", variant([](CffParts &p) { p.top = [](qint32 C, qint32, qint32, qint32, qint32) { return num(C) + op(15); }; }),
         "PdfFormatException: CFF: missing CharStrings offset."},
        {"CID without FDArray",
         variant([](CffParts &p) {
             p.top = [](qint32, qint32 S, qint32, qint32, qint32) { return num(1) + num(2) + num(0) + op(1230) + num(S) + op(17); };
         }),
         "PdfFormatException: CFF: CIDFont without FDArray / FDSelect."},
        {"charset format 5", variant([](CffParts &p) { p.charset = bytesOf({5, 0, 0, 0, 0}); }),
         "PdfFormatException: CFF: unknown charset format 5."},
        {"bad offSize", good.left(4) + bytesOf({0, 1, 7}), "PdfFormatException: CFF: bad offSize 7."},
        {"empty Top DICT INDEX", good.left(4) + index({"Test"}) + index({}) + index({}) + index({}),
         "PdfFormatException: CFF: empty Top DICT INDEX."},
        // Damaged programs: reads outside the bytes are the engine's format error, not range errors.
        {"truncated", good.left(good.size() - 5), "PdfFormatException: CFF: read outside the program."},
        {"header only", bytesOf({1, 0, 200, 4}), "PdfFormatException: CFF: read outside the program."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(error(c.bytes), c.text) << c.name;
    EXPECT_THROW(readFdSelect(bytesOf({7}), 0, 3), PdfFormatException);
    EXPECT_EQ(readFdSelect(bytesOf({0, 1, 2, 3}), 0, 3), (std::vector<int>{1, 2, 3}));
}

TEST(PdfCff, OpenTypeWrapper) {
    const QByteArray cff = build(nameKeyed());
    // Writes a 12-byte header that announces one table, then that table's 16-byte record of tag,
    // checksum, offset and length, so the program starts at 28.
    auto otto = [&](quint32 claimedLength) {
        QByteArray o = QByteArray("OTTO") + bytesOf({0, 1, 0, 0, 0, 0, 0, 0}) + "CFF " + QByteArray(4, '\0');
        const quint32 offset = 12 + 16;
        o += bytesOf({int(offset >> 24), int(offset >> 16) & 255, int(offset >> 8) & 255, int(offset & 255)});
        o += bytesOf({int(claimedLength >> 24), int(claimedLength >> 16) & 255, int(claimedLength >> 8) & 255,
                      int(claimedLength & 255)});
        return o + cff;
    };
    const auto table = findOttoCffTable(otto(quint32(cff.size())));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->offset, 28);
    EXPECT_EQ(table->length, cff.size());
    EXPECT_FALSE(findOttoCffTable(otto(quint32(cff.size() + 1))));
    EXPECT_FALSE(findOttoCffTable("OTTO"));
}
