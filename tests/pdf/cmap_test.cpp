/*
 * Feeds short CMap programs to the parser and checks how the result splits strings into codes and
 * maps codes to CIDs or Unicode text. splitCodes() takes the code lengths from the codespace
 * ranges, while the lookups work on the code values alone. Damaged entries must not take the good
 * ones around them along. The last test reaches a ToUnicode map through a font dictionary in a
 * built PDF.
 */
#include "pdf/pdf_cmap.h"
#include "pdf/pdf_document.h"

#include "pdf/builder.h"
#include "pdf/printers.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
// Each pair is the number of bytes a code took and its value. The length has to be compared too,
// as <41> and <0041> have the same value.
std::vector<PdfCodeSpan> spans(std::initializer_list<std::pair<int, PdfCode>> list) {
    std::vector<PdfCodeSpan> out;
    for (const auto &[n, c] : list)
        out.push_back({n, c});
    return out;
}
ToUnicodeMap toUnicode(const QByteArray &program) {
    CMapParseResult r = parseCMapProgram(program);
    return {r.bfChars, r.bfRanges};
}
} // namespace

TEST(PdfCMap, SplitCodes) {
    // The two-byte map leaves 07 without a partner, so it becomes a code of one byte.
    EXPECT_EQ(splitCodes(PdfCMap::identityCMap(), hex("0041004207")), spans({{2, 0x41}, {2, 0x42}, {1, 0x07}}));
    const PdfCMap mixed = PdfCMap::fromProgram(parseCMapProgram(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
        "1 begincidrange <8140> <8142> 633 endcidrange\n"
        "1 begincidchar <41> 7 endcidchar endcmap"));
    EXPECT_EQ(splitCodes(mixed, hex("418140")), spans({{1, 0x41}, {2, 0x8140}}));
    // a0 fits neither the one-byte range 00-80 nor the first byte of 8140-9FFC, so one byte is
    // taken and splitting goes on at 20.
    EXPECT_EQ(splitCodes(mixed, hex("a020")), spans({{1, 0xa0}, {1, 0x20}}));
    EXPECT_EQ(splitCodes(mixed, hex("81")), spans({{1, 0x81}}));
    EXPECT_EQ(splitCodes(PdfCMap{}, hex("0102")), spans({{1, 1}, {1, 2}}));
    // A range with an empty low end measures nothing; splitting still moves on.
    const PdfCMap empty = PdfCMap::fromProgram(parseCMapProgram("begincodespacerange <> <> endcodespacerange"));
    EXPECT_EQ(splitCodes(empty, hex("0102")), spans({{1, 1}, {1, 2}}));

    EXPECT_EQ(cidForCode(mixed, 0x41), 7);
    // 8141 is one past the start of its range: 633 + 1.
    EXPECT_EQ(cidForCode(mixed, 0x8141), 634);
    EXPECT_EQ(cidForCode(mixed, 0x42), 0);
    EXPECT_EQ(cidForCode(PdfCMap::identityCMap(), 0x1234), 0x1234);
}

TEST(PdfCMap, ToUnicodeLookups) {
    // Code 42 lies in two ranges: the first gives 61 + 1, "b", and wins over the last, which would
    // give "1". Code 45 lies only in the last: 30 + 4 = 34, which is "4".
    const ToUnicodeMap map = toUnicode(
        "beginbfchar <01> <0041> <02> <> <03> <D83DDE00> endbfchar\n"
        "beginbfrange <0041> <0043> <0061> <00FF> <0101> <FFFF> <0200> <0202> [<0078> <00790079>]\n"
        "<0041> <0050> <0030> endbfrange");
    const struct {
        PdfCode code;
        QString text;
    } cases[] = {
        {0x01, "A"},
        {0x02, ""},
        {0x03, QString::fromUtf8("\xf0\x9f\x98\x80")},
        {0x42, "b"},
        {0xFF, QString(QChar(0xFFFF))},
        {0x100, QString(QChar(0))}, // the last unit wraps at 16 bits
        {0x200, "x"},
        {0x201, "yy"},
        {0x202, ""}, // the array has two texts; the first range that holds a code decides
        {0x45, "4"}, // only the last range holds it
        {0x999, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unicodeForCode(map, c.code), c.text) << c.code;
}

TEST(PdfCMap, MalformedSectionsAreSkipped) {
    const CMapParseResult r = parseCMapProgram(
        "begincodespacerange <00> 5 <00> <FF> <01> endcodespacerange\n"
        "begincidrange <00> <10> /x <20> <30> 5 endcidrange\n"
        "begincidchar <41> /x <42> 10 endcidchar\n"
        "beginbfchar <41> 5 <42> <0062> endbfchar\n"
        "beginbfrange 1 <10> <12> /Name <20> <21> <0041> <30> endbfrange\n"
        "beginbfrange <40> <41> [<0061> 7 <0062>] <50> <51> <0070>\n" // no closer: runs to the end
        "<AABBCCDDEEFF001122> <AABBCCDDEEFF001122> <0041>");
    ASSERT_EQ(r.codespaceRanges.size(), 1u); // <00> 5 skipped as a pair, <00> <FF> kept, <01> alone ignored
    EXPECT_EQ(r.codespaceRanges[0].high, 0xFFu);
    ASSERT_EQ(r.cidRanges.size(), 1u);
    // A bad entry is stepped over as a whole group: <00> <10> /x goes, and <20> <30> 5 is then
    // read from the right place.
    EXPECT_EQ(r.cidRanges[0].firstCid, 5);
    EXPECT_EQ(r.cidChars.value(0x42), 10);
    EXPECT_EQ(r.bfChars.size(), 1);
    // "1" is skipped, <10> <12> /Name is skipped as a whole, <20> <21> <0041> is read and the
    // lone <30> ignored; the unclosed section then gives three ranges.
    ASSERT_EQ(r.bfRanges.size(), 4u);
    EXPECT_EQ(r.bfRanges[0].low, 0x20u);
    EXPECT_EQ(r.bfRanges[1].low, 0x40u);
    ASSERT_TRUE(r.bfRanges[1].texts);
    // The 7 is dropped without holding a place, so "b" becomes the text of code 41.
    EXPECT_EQ(*r.bfRanges[1].texts, (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(r.bfRanges[2].low, 0x50u);
    // Nine bytes: the code keeps the low 64 bits instead of overflowing.
    EXPECT_EQ(r.bfRanges[3].low, 0xBBCCDDEEFF001122u);
}

TEST(PdfCMap, ReadToUnicodeFromAFont) {
    pdftest::PdfBuilder b;
    b.catalog("<< /Kids [3 0 R] >>");
    b.obj(3, "<< >>");
    b.stream(4, "<< /Filter /FlateDecode", pdftest::deflate("beginbfchar <01> <0048> endbfchar"));
    b.obj(5, "<< /Type /Font /ToUnicode 4 0 R >>");
    b.obj(6, "<< /Type /Font /ToUnicode /Identity-H >>");
    // The table takes the offsets noted by obj() and stream(), so it has to come after all the
    // objects.
    b.xrefTable({1, 2, 3, 4, 5, 6}, "/Root 1 0 R");
    PdfDocument doc = openPdfDocument(b.data);
    const auto map = readToUnicode(doc.store().getObject(5).dict(), doc.store());
    ASSERT_TRUE(map);
    EXPECT_EQ(unicodeForCode(*map, 1), "H");
    // A name in place of a stream gives no map.
    EXPECT_FALSE(readToUnicode(doc.store().getObject(6).dict(), doc.store()));
}
