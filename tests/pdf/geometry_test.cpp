/*
 * Pins down the order in which matrices are multiplied and the value semantics of path segments
 * and paths, by comparing exact results.
 */
#include "pdf/pdf_geometry.h"

#include "pdf/printers.h"

#include <gtest/gtest.h>

using namespace pelidorn;

TEST(PdfGeometry, MatricesApplyTheFirstOperandFirst) {
    // The origin moves to (10, 20) and is then scaled to (20, 60); the other order would leave it
    // at (10, 20).
    const PdfMatrix m = multiplyMatrices(translationMatrix(10, 20), PdfMatrix{2, 0, 0, 3, 0, 0});
    EXPECT_EQ(transformPoint(m, 0, 0), (PdfPoint{20, 60}));
    const PdfMatrix rot{0, 1, -1, 0, 0, 0}; // 90 degrees
    // The rotation takes (1, 0) to (0, 1), and the shift then gives (5, 1).
    EXPECT_EQ(transformPoint(multiplyMatrices(rot, translationMatrix(5, 0)), 1, 0), (PdfPoint{5, 1}));
    EXPECT_EQ(multiplyMatrices(PdfMatrix{}, rot), rot);
    EXPECT_EQ(PdfMatrix{}.toString(), "PdfMatrix(1, 0, 0, 1, 0, 0)");
    EXPECT_EQ((PdfRect{0, 0, 612, 792.5}).toString(), "PdfRect(0, 0, 612, 792.5)");
}

TEST(PdfGeometry, SegmentsAreValues) {
    const auto c1 = PdfPathSegment::cubicTo(1, 2, 3, 4, 5, 6);
    const auto c2 = PdfPathSegment::cubicTo(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(qHash(c1), qHash(c2));
    EXPECT_NE(PdfPathSegment::lineTo(1, 2), PdfPathSegment::moveTo(1, 2));
    EXPECT_NE(c1, PdfPathSegment::cubicTo(1, 2, 3, 4, 5, 7));
    EXPECT_EQ(PdfPathSegment::close(), PdfPathSegment::close());
    // A close segment hashes to 0 whatever the hash seed.
    EXPECT_EQ(qHash(PdfPathSegment::close(), 99), 0u);
    // 0.0 and -0.0 compare equal, so their hashes must agree too.
    EXPECT_EQ(qHash(PdfPathSegment::lineTo(0.0, 1)), qHash(PdfPathSegment::lineTo(-0.0, 1)));
    EXPECT_EQ(PdfPathSegment::quadTo(1, 2, 3, 4).toString(), "quadTo(1, 2, 3, 4)");
    EXPECT_EQ(PdfPathSegment::close().toString(), "close");

    PdfPath a, b;
    a.append(PdfPathSegment::moveTo(0, 0));
    b.append(PdfPathSegment::lineTo(1, 1));
    b.append(PdfPathSegment::close());
    a.append(b);
    ASSERT_EQ(a.segments().size(), 3);
    EXPECT_EQ(a.segments()[1], PdfPathSegment::lineTo(1, 1));
    b.append(PdfPathSegment::moveTo(9, 9)); // the copy in `a` is not shared
    EXPECT_EQ(a.segments().size(), 3);
}
