/*
 * Runs small content streams through the PDF interpreter and checks the display list that comes
 * out, then tests the helpers behind it for colour spaces, image sizes and line widths. The page
 * function builds a one-page document in memory, and itemsOf interprets it and turns the display
 * items into short texts, so a table row can hold both the operators and their whole expected
 * result. Graphics are collected only after setCollectGraphics(true); without it the interpreter
 * returns text runs and no display items.
 */
#include "pdf/pdf_graphics.h"
#include "pdf/pdf_text.h"

#include "pdf/builder.h"
#include "pdf/path_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace pelidorn;
using namespace pelidorn::pathtext;
using pdftest::PdfBuilder;

namespace {

// One 200 x 100 page with the content given. Resources: ExtGState GS1 (ca 0.5, CA 0.25) and GS2 (ca a name);
// XObjects Im1 (an image mask saying DeviceRGB, without BitsPerComponent), Rgb (2 x 1 RGB samples),
// Fm0 (no Subtype but a BBox; fills a rectangle) and NoBox (no Subtype, no BBox).
QByteArray page(const QByteArray &content) {
    // Objects refer to each other by number, so the numbers in the resources, the stream calls and
    // the cross-reference list have to be changed together.
    PdfBuilder b;
    b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << "
             "/ExtGState << /GS1 << /ca 0.5 /CA 0.25 >> /GS2 << /ca /Half >> >> "
             "/XObject << /Im1 5 0 R /Rgb 6 0 R /Fm0 7 0 R /NoBox 8 0 R >> >> /Contents 4 0 R >>");
    b.stream(4, "<<", content);
    b.stream(5, "<< /Subtype /Image /Width 8 /Height 1 /ImageMask true /ColorSpace /DeviceRGB", "U");
    // Two pixels of three 8-bit components need exactly the six bytes given. The tests expect them
    // back unchanged: the inverting Decode array does not alter the item's bytes.
    b.stream(6, "<< /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0]",
             "abcdef");
    b.stream(7, "<< /BBox [0 0 10 10]", "0 0 1 1 re f");
    b.stream(8, "<<", "0 0 1 1 re f");
    b.xrefTable({1, 2, 3, 4, 5, 6, 7, 8}, "/Root 1 0 R");
    return b.data;
}

using pathtext::describe; // paths; colours below

// A missing colour, shown as "-", means that the path is not filled or not stroked. Declaring this
// overload here would hide the one for paths in unqualified calls, which is why that one is
// brought in by the using line above.
QString describe(const std::optional<PdfDeviceColor> &c) {
    return c ? QStringLiteral("(%1,%2,%3)").arg(n(c->r), n(c->g), n(c->b)) : QStringLiteral("-");
}

// Each display item as one short text, so that a table row states a whole page.
QStringList itemsOf(const QByteArray &content) {
    // The interpreter works on the document's store, so the document must outlive it.
    PdfDocument doc = openPdfDocument(page(content));
    PdfFontCache fonts;
    PdfContentInterpreter interpreter(doc.store(), fonts);
    // Has to be set before interpretPage, or the item list stays empty.
    interpreter.setCollectGraphics(true);
    QStringList out;
    for (const PdfDisplayItem &item : interpreter.interpretPage(doc.pages().front()).items) {
        // Tests the kinds of display item in turn; what is none of the first four is reported as
        // text. The part of the enum name after the dot is kept, so PdfImageColorSpace.deviceGray
        // is printed as deviceGray.
        if (const auto *p = std::get_if<PdfFillStroke>(&item))
            out << QStringLiteral("paint fill=%1 stroke=%2 eo=%3 w=%4 a=%5/%6 %7")
                       .arg(describe(p->fill), describe(p->stroke))
                       .arg(int(p->evenOdd))
                       .arg(n(p->lineWidth), n(p->fillAlpha), n(p->strokeAlpha), describe(p->path));
        else if (const auto *c = std::get_if<PdfClip>(&item))
            out << QStringLiteral("clip eo=%1 %2").arg(int(c->evenOdd)).arg(describe(c->path));
        else if (std::holds_alternative<PdfClipRestore>(item))
            out << QStringLiteral("restore");
        else if (const auto *i = std::get_if<PdfImageItem>(&item))
            out << QStringLiteral("image %1x%2 bpc=%3 %4 mask=%5 codec=%6 bytes=%7 at=%8,%9")
                       .arg(i->width)
                       .arg(i->height)
                       .arg(i->bitsPerComponent)
                       .arg(enumName(i->colorSpace).section(QLatin1Char('.'), 1))
                       .arg(int(i->imageMask))
                       .arg(i->codec.value_or(QStringLiteral("-")), QString::fromLatin1(i->bytes))
                       .arg(n(i->matrix.e), n(i->matrix.f));
        else
            out << QStringLiteral("text");
    }
    return out;
}

} // namespace

// Coordinates are expected in device space, with the matrix already applied. A painting operator
// emits its item before the clip that W or W* asked for, so that path is painted unclipped and the
// clip affects only what follows. Clips still open at the end of the page are closed there, so
// clips and restores balance.
TEST(PdfGraphics, PathsPaintingAndClipsBecomeDisplayItems) {
    // The re operator yields its corners starting at x,y, going along the width first, and closes
    // the subpath.
    const QString rect = QStringLiteral("M0,0 L100,0 L100,50 L0,50 Z");
    // Line widths are scaled by the square root of the matrix determinant: under 2 0 0 3 a width
    // of 1 becomes the root of 6, 2.44949. A matrix of determinant 0 leaves the width as it is. A
    // line without a moveto starts at 0,0, and an empty path neither paints nor clips. A Q without
    // a matching q still closes the open clip.
    struct Case {
        // Operands that do not fit are ignored: two numbers for sc keep the old colour, and a name
        // as alpha keeps the old alpha. Colour values are not clamped, so 2 0 0 rg stays 2. In
        // inline images the data ends at an EI that stands alone, so 1EI2 and EIx belong to the
        // samples, and an image without such an end gives no item.
        const char *content;
        // The items in drawing order. An image mask is expected as 1-bit gray whatever colour
        // space it names, and a missing width or height reads as 0.
        QStringList expected;
    } cases[] = {
        {"2 w 10 20 m 30 40 l S", {"paint fill=- stroke=(0,0,0) eo=0 w=2 a=1/1 M10,20 L30,40"}},
        {"30 40 l S", {"paint fill=- stroke=(0,0,0) eo=0 w=1 a=1/1 M0,0 L30,40"}},
        {"0 0 100 50 re W n", {"clip eo=0 " + rect, "restore"}},
        {"0 0 100 50 re W* n", {"clip eo=1 " + rect, "restore"}},
        {"0 0 100 50 re W* f", {"paint fill=(0,0,0) stroke=- eo=0 w=1 a=1/1 " + rect, "clip eo=1 " + rect, "restore"}},
        {"2 0 0 3 0 0 cm 0 0 m 1 1 l S", {"paint fill=- stroke=(0,0,0) eo=0 w=2.44949 a=1/1 M0,0 L2,3"}},
        {"0 0 0 0 5 5 cm 0 0 m 1 1 l S", {"paint fill=- stroke=(0,0,0) eo=0 w=1 a=1/1 M5,5 L5,5"}},
        {"h 1 1 m 2 2 l h 3 3 l S", {"paint fill=- stroke=(0,0,0) eo=0 w=1 a=1/1 M1,1 L2,2 Z L3,3"}},
        {"0 0 m 1 0 l 1 1 l B*", {"paint fill=(0,0,0) stroke=(0,0,0) eo=1 w=1 a=1/1 M0,0 L1,0 L1,1"}},
        {"0 0 m 1 0 l b*", {"paint fill=(0,0,0) stroke=(0,0,0) eo=1 w=1 a=1/1 M0,0 L1,0 Z"}},
        {"b s f", {}},
        {"1 2 m 3 4 5 6 v 7 8 9 10 y 1 1 1 1 1 1 c n", {}},
        {"1 2 m 3 4 5 6 v 7 8 9 10 y f",
         {"paint fill=(0,0,0) stroke=- eo=0 w=1 a=1/1 M1,2 C1,2,3,4,5,6 C7,8,9,10,9,10"}},
        {"W n 0 0 1 1 re f", {"paint fill=(0,0,0) stroke=- eo=0 w=1 a=1/1 M0,0 L1,0 L1,1 L0,1 Z"}},
        // Clips close at Q back to the count saved by q, and at the end of the page.
        {"q q 0 0 1 1 re W n Q", {"clip eo=0 M0,0 L1,0 L1,1 L0,1 Z", "restore"}},
        {"0 0 1 1 re W n 0 0 2 2 re W n",
         {"clip eo=0 M0,0 L1,0 L1,1 L0,1 Z", "clip eo=0 M0,0 L2,0 L2,2 L0,2 Z", "restore", "restore"}},
        {"0 0 1 1 re W n Q 0 0 1 1 re f",
         {"clip eo=0 M0,0 L1,0 L1,1 L0,1 Z", "restore", "paint fill=(0,0,0) stroke=- eo=0 w=1 a=1/1 M0,0 L1,0 L1,1 L0,1 Z"}},
        // Colours and alphas.
        {"0.5 sc 1 0 0 RG 0 0 m 1 1 l B", {"paint fill=(0.5,0.5,0.5) stroke=(1,0,0) eo=0 w=1 a=1/1 M0,0 L1,1"}},
        {"1 0 0 rg 0.5 0.5 sc /P0 scn 0 0 m f", {"paint fill=(1,0,0) stroke=- eo=0 w=1 a=1/1 M0,0"}},
        {"0 0 0 1 k 1 0 0 0 K 0 0 m B", {"paint fill=(0,0,0) stroke=(0,1,1) eo=0 w=1 a=1/1 M0,0"}},
        {"2 0 0 rg 0.25 G 0 0 m B", {"paint fill=(2,0,0) stroke=(0.25,0.25,0.25) eo=0 w=1 a=1/1 M0,0"}},
        {"/GS1 gs 0 0 m B", {"paint fill=(0,0,0) stroke=(0,0,0) eo=0 w=1 a=0.5/0.25 M0,0"}},
        {"/GS2 gs /Missing gs q /GS1 gs Q 0 0 m B", {"paint fill=(0,0,0) stroke=(0,0,0) eo=0 w=1 a=1/1 M0,0"}},
        // Images and forms.
        {"0 1 0 rg 10 0 0 10 5 6 cm /Im1 Do", {"image 8x1 bpc=1 deviceGray mask=1 codec=- bytes=U at=5,6"}},
        {"/Rgb Do", {"image 2x1 bpc=8 deviceRGB mask=0 codec=- bytes=abcdef at=0,0"}},
        {"1 0 0 1 3 4 cm /Fm0 Do /NoBox Do /Nothing Do",
         {"paint fill=(0,0,0) stroke=- eo=0 w=1 a=1/1 M3,4 L4,4 L4,5 L3,5 Z"}},
        {"BI /W 4 /H 1 /CS /G ID 1EI2 EI\n", {"image 4x1 bpc=8 deviceGray mask=0 codec=- bytes=1EI2 at=0,0"}},
        {"BI /W 1 /H 1 ID 12 EIx 3 EI 0 0 m f",
         {"image 1x1 bpc=8 unknown mask=0 codec=- bytes=12 EIx 3 at=0,0", "paint fill=(0,0,0) stroke=- eo=0 w=1 a=1/1 M0,0"}},
        {"BI /IM true /CS /RGB ID EI", {"image 0x0 bpc=1 deviceGray mask=1 codec=- bytes= at=0,0"}},
        {"BI /F /Fl ID xy EI", {"image 0x0 bpc=8 unknown mask=0 codec=- bytes=xy at=0,0"}},
        {"BI /F [/AHx /DCT] /CS [/Indexed /RGB 1 (abcdef)] ID z EI", {"image 0x0 bpc=8 unknown mask=0 codec=DCTDecode bytes=z at=0,0"}},
        {"BI /W 1 /H 1 ID no end", {}},
        {"true false null", {}},
    };
    // The content is streamed with a failure, since the rows have no names.
    for (const Case &c : cases)
        EXPECT_EQ(itemsOf(c.content), c.expected) << c.content;
}

// Text runs keep their place among the graphics, in every render mode; extraction collects no graphics.
TEST(PdfGraphics, TextRunsSitInTheDisplayList) {
    PdfBuilder b;
    b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> "
             "/XObject << /Im 6 0 R >> >> /Contents 4 0 R >>");
    // The rectangle, the text and the image are in one stream. Render mode 3 paints no glyphs, yet
    // the text still has to be found as a run.
    b.stream(4, "<<", "0 0 1 1 re f BT /F1 10 Tf 3 Tr (hidden) Tj ET /Im Do");
    b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // An image whose samples cannot be decoded: painting fails on it, text extraction never reads it.
    b.stream(6, "<< /Subtype /Image /Width 1 /Height 1 /Filter /Unknown", "x");
    b.xrefTable({1, 2, 3, 4, 5, 6}, "/Root 1 0 R");
    PdfDocument doc = openPdfDocument(b.data);
    PdfFontCache fonts;
    // Left in its default mode, which is the one for text extraction. Reaching the end without an
    // exception shows that the image was not decoded.
    PdfContentInterpreter text(doc.store(), fonts);
    const PdfPageContent extracted = text.interpretPage(doc.pages().front());
    ASSERT_EQ(extracted.runs.size(), 1u);
    EXPECT_TRUE(extracted.items.empty());

    // Same page and same font cache; only the collecting of graphics differs, so the exception
    // comes from the image.
    PdfContentInterpreter painter(doc.store(), fonts);
    painter.setCollectGraphics(true);
    EXPECT_THROW(painter.interpretPage(doc.pages().front()), PdfException);
}

TEST(PdfGraphics, ColourSpacesOfImages) {
    // The page is empty because only its object store is needed, for resolving the colour space
    // objects.
    PdfDocument doc = openPdfDocument(page(""));
    PdfObjectStore &store = doc.store();
    // An ICC profile is judged by its component count N alone, so the stream content can be
    // arbitrary: 4 gives CMYK, and 2 fits no device space and gives unknown.
    auto icc = [](int components) {
        PdfDictionary d;
        d.set("N", PdfObject::integer(components));
        return PdfObject::array({PdfObject::name("ICCBased"), PdfObject::stream(d, QByteArray("profile"))});
    };
    // Highest and lookup are passed as objects so that rows can also supply values of the wrong
    // type, such as an integer as the lookup.
    auto indexed = [](const char *base, PdfObject highest, PdfObject lookup) {
        return PdfObject::array({PdfObject::name("Indexed"), PdfObject::name(base), highest, lookup});
    };
    auto str = [](const char *hex) { return PdfObject::string(QByteArray::fromHex(hex)); };
    // Palettes are expected as RGB triples whatever the base space, with highest index + 1
    // entries. Gray 10 becomes 101010, and the CMYK entry FF000000, pure cyan, becomes 00FFFF.
    // When the lookup is too short, an incomplete entry turns black as a whole: 01020304 gives
    // 010203 and 000000, and the stray 04 is dropped. A highest index of -5 is treated as 0 and
    // leaves one entry, while 2^40 is treated as 255 and gives 768 bytes.
    struct Case {
        const char *name;
        PdfObject space;
        PdfImageColorSpace kind;
        // Empty for the spaces that are not indexed, and also where an Indexed array is malformed
        // and the kind becomes unknown.
        std::optional<QByteArray> palette;
    } cases[] = {
        {"DeviceGray", PdfObject::name("DeviceGray"), PdfImageColorSpace::deviceGray, {}},
        {"G", PdfObject::name("G"), PdfImageColorSpace::deviceGray, {}},
        {"CalRGB name", PdfObject::name("CalRGB"), PdfImageColorSpace::deviceRGB, {}},
        {"CMYK", PdfObject::name("CMYK"), PdfImageColorSpace::deviceCMYK, {}},
        {"a resource name", PdfObject::name("CS0"), PdfImageColorSpace::unknown, {}},
        {"ICC N 4", icc(4), PdfImageColorSpace::deviceCMYK, {}},
        {"ICC N 2", icc(2), PdfImageColorSpace::unknown, {}},
        {"ICC without stream", PdfObject::array({PdfObject::name("ICCBased")}), PdfImageColorSpace::unknown, {}},
        {"CalGray array", PdfObject::array({PdfObject::name("CalGray"), PdfObject()}), PdfImageColorSpace::deviceGray, {}},
        {"Lab", PdfObject::array({PdfObject::name("Lab")}), PdfImageColorSpace::deviceRGB, {}},
        {"empty array", PdfObject::array({}), PdfImageColorSpace::unknown, {}},
        {"Separation", PdfObject::array({PdfObject::name("Separation")}), PdfImageColorSpace::unknown, {}},
        {"Indexed RGB", indexed("DeviceRGB", PdfObject::integer(1), str("010203040506")), PdfImageColorSpace::indexed,
         QByteArray::fromHex("010203040506")},
        {"Indexed short lookup", indexed("DeviceRGB", PdfObject::integer(1), str("01020304")),
         PdfImageColorSpace::indexed, QByteArray::fromHex("010203000000")},
        {"Indexed CMYK", indexed("DeviceCMYK", PdfObject::integer(1), str("00000000FF000000")),
         PdfImageColorSpace::indexed, QByteArray::fromHex("FFFFFF00FFFF")},
        {"Indexed gray", indexed("G", PdfObject::integer(1), str("107F")), PdfImageColorSpace::indexed,
         QByteArray::fromHex("1010107F7F7F")},
        // The highest index is clamped to 0..255.
        {"Indexed negative", indexed("DeviceRGB", PdfObject::integer(-5), str("0A0B0C0D")), PdfImageColorSpace::indexed,
         QByteArray::fromHex("0A0B0C")},
        {"Indexed huge", indexed("DeviceGray", PdfObject::integer(qint64(1) << 40), str("01")),
         PdfImageColorSpace::indexed, QByteArray::fromHex("010101") + QByteArray(255 * 3, '\0')},
        {"Indexed without lookup", indexed("DeviceRGB", PdfObject::integer(1), PdfObject::integer(3)),
         PdfImageColorSpace::unknown, {}},
        {"Indexed of three items",
         PdfObject::array({PdfObject::name("I"), PdfObject::name("DeviceRGB"), PdfObject::integer(1)}),
         PdfImageColorSpace::unknown, {}},
    };
    for (const Case &c : cases) {
        const PdfColorSpaceInfo info = imageColorSpace(c.space, store);
        EXPECT_EQ(info.kind, c.kind) << c.name;
        EXPECT_EQ(info.palette, c.palette) << c.name;
    }
    // The clamped index is also what the result reports, so code that reads highestIndex sees at
    // most 255.
    EXPECT_EQ(imageColorSpace(indexed("DeviceGray", PdfObject::integer(9999), str("")), store).highestIndex, 255);
}

// Sizes in 64 bits, capped: no width and height a file can give overflow or ask for an unbounded buffer.
TEST(PdfGraphics, ImageSizesAreCheckedIn64Bits) {
    // RGBA takes four bytes per pixel, so 100 x 100 needs 40000. 8192 x 8192 needs 268435456 bytes
    // and just meets the cap; one more column adds 32768 bytes and is refused. LLONG_MAX x 2 does
    // not fit 64 bits either, so the limit has to be applied without first forming the product.
    // Zero and negative sides give no size, not a size of 0.
    struct Case {
        qint64 width, height;
        std::optional<qint64> rgba;
    } cases[] = {
        {100, 100, 40000},         {0, 5, std::nullopt},         {-1, 5, std::nullopt},
        {8192, 8192, kMaxImageBytes}, {8193, 8192, std::nullopt}, {70000, 70000, std::nullopt},
        {INT_MAX, INT_MAX, std::nullopt}, {1, INT_MAX, std::nullopt}, {LLONG_MAX, 2, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(imageRgbaBytes(c.width, c.height), c.rgba) << c.width << " x " << c.height;

    // The component size is left at its default of 8 bits: 3 pixels of 3 bytes make a row of 9,
    // and two rows make 18.
    PdfImageItem rgb;
    rgb.width = 3;
    rgb.height = 2;
    rgb.colorSpace = PdfImageColorSpace::deviceRGB;
    EXPECT_EQ(imageSampleBytes(rgb), 18);
    // Rows are padded to whole bytes. Nine 1-bit pixels take 2 bytes, so three rows take 6;
    // packing all 27 bits together would give 4.
    PdfImageItem mask;
    mask.width = 9;
    mask.height = 3;
    mask.bitsPerComponent = 1;
    mask.colorSpace = PdfImageColorSpace::deviceGray;
    EXPECT_EQ(imageSampleBytes(mask), 6);
    // Even at one bit per pixel a row now takes 268435456 bytes, and three rows exceed the cap.
    mask.width = INT_MAX;
    EXPECT_EQ(imageSampleBytes(mask), std::nullopt);

    // A width beyond every integer in the file reads as the largest int, not as an overflowed value.
    PdfDictionary d;
    d.set("Width", PdfObject::real(1e300));
    // A negative height is kept as read; it is the size check below that refuses it.
    d.set("Height", PdfObject::integer(-7));
    PdfDocument doc = openPdfDocument(page(""));
    const PdfImageItem huge = imageFromXObject(PdfObject::stream(d, QByteArray("x")), doc.store());
    EXPECT_EQ(huge.width, INT_MAX);
    EXPECT_EQ(huge.height, -7);
    EXPECT_EQ(imageRgbaBytes(huge.width, huge.height), std::nullopt);
}

TEST(PdfGraphics, ColourHelpers) {
    // The number of numeric operands selects the colour model: one is gray, three are RGB, and two
    // match none.
    EXPECT_EQ(colorFromOperands({PdfObject::real(0.5)}), (PdfDeviceColor{0.5, 0.5, 0.5}));
    EXPECT_EQ(colorFromOperands({PdfObject::integer(0), PdfObject::integer(1)}), std::nullopt);
    // A trailing pattern name is not counted, so the three numbers before it still form an RGB
    // colour.
    EXPECT_EQ(colorFromOperands({PdfObject::real(0.1), PdfObject::real(0.2), PdfObject::real(0.3), PdfObject::name("P")}),
              (PdfDeviceColor{0.1, 0.2, 0.3}));
    // Full cyan takes away red only.
    EXPECT_EQ(cmykToRgb(1, 0, 0, 0), (PdfDeviceColor{0, 1, 1}));
    // The determinant is 2 * 3 = 6, and its square root scales the width of 1.
    EXPECT_EQ(deviceLineWidth(PdfMatrix{2, 0, 0, 3, 0, 0}, 1), std::sqrt(6.0));
    // A matrix that flattens everything to a point would make the width 0, so the width is passed
    // through unscaled.
    EXPECT_EQ(deviceLineWidth(PdfMatrix{0, 0, 0, 0, 5, 5}, 2), 2);
    // itemsOf cuts this text at the dot, so the form of type name, dot and value must stay.
    EXPECT_EQ(enumName(PdfImageColorSpace::deviceCMYK), "PdfImageColorSpace.deviceCMYK");
}
