/*
 * Builds small PDF files in memory, opens them and checks the outline tree read from them. The
 * first test covers the ways an entry can name its target page and compares the whole tree as
 * indented text; the second covers a missing outline and the limit on depth.
 */
#include "pdf/pdf_outline.h"

#include "pdf/builder.h"
#include "pdf/printers.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {
// Writes one line per entry and then its children, two spaces deeper, so order and nesting both
// show in one string.
QString dump(const std::vector<PdfOutlineEntry> &entries, int depth = 0) {
    QString out;
    for (const PdfOutlineEntry &e : entries) {
        out += QString(depth * 2, QLatin1Char(' ')) + e.title + QStringLiteral(" -> ") +
               (e.page ? QString::number(*e.page) : QStringLiteral("none")) + QLatin1Char('\n');
        out += dump(e.children, depth + 1);
    }
    return out;
}
} // namespace

TEST(PdfOutline, TreeWithDestinationsOfEveryKind) {
    pdftest::PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests 30 0 R >>"
             " /Dests << /old [4 0 R /Fit] /chap [3 0 R /Fit] /viaD << /D [5 0 R /Fit] >> >> >>");
    // Page numbers follow the order of Kids from zero: object 3 is page 0, 4 is page 1 and 5 is
    // page 2.
    b.obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] >>");
    b.obj(3, "<< /Type /Page >>");
    b.obj(4, "<< /Type /Page >>");
    b.obj(5, "<< /Type /Page >>");
    b.obj(10, "<< /Type /Outlines /First 11 0 R >>");
    b.obj(11, "<< /Title (Intro) /Dest [3 0 R /XYZ 0 0 0] /Next 12 0 R /First 20 0 R >>");
    b.obj(12, "<< /Title <FEFF004300680061007000200032> /A << /S /GoTo /D (chap) >> /Next 13 0 R >>");
    b.obj(13, "<< /Dest /old /Next 14 0 R >>");               // untitled, named through the catalog
    b.obj(14, "<< /Title () /Next 15 0 R >>");                // nothing at all: left out
    // A number in place of a page reference is itself the zero-based page, so 2 is the third page
    // and the 3 in the next entry is past the end.
    b.obj(15, "<< /Title (By number) /Dest [2 /Fit] /Next 16 0 R >>");
    b.obj(16, "<< /Title (Out of range) /Dest [3 /Fit] /Next 17 0 R >>");
    b.obj(17, "<< /Title (Via D) /Dest /viaD /Next 11 0 R >>"); // Next loops back: the walk ends
    // The next sibling is a dictionary written in place, not a reference, and must be followed all
    // the same.
    b.obj(20, "<< /Title (Child) /Dest (missing) /Next << /Title (Direct) /Dest [5 0 R] >> >>");
    b.obj(30, "<< /Kids [31 0 R 31 0 R] >>");
    b.obj(31, "<< /Names [(chap) [4 0 R /Fit] (bad) 7 (odd)] >>");
    b.xrefTable({1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17, 20, 30, 31}, "/Root 1 0 R");
    PdfDocument doc = openPdfDocument(b.data);
    EXPECT_EQ(dump(outlineOf(doc)), "Intro -> 0\n"
                                    "  Child -> none\n"
                                    "  Direct -> 2\n"
                                    "Chap 2 -> 1\n" // the name tree wins over the catalog's Dests
                                    "(untitled) -> 1\n"
                                    "By number -> 2\n"
                                    "Out of range -> none\n"
                                    "Via D -> 2\n");
    const PdfNamedDestinations names = namedDestinations(doc);
    // The names are chap, old and viaD. chap is in both sources but counts once; bad has a number
    // as its value and odd has no value, so neither is kept.
    EXPECT_EQ(names.size(), 3);
    EXPECT_TRUE(names.contains("old"));
}

TEST(PdfOutline, NoOutlineAndDepthLimit) {
    pdftest::PdfBuilder plain;
    plain.catalog("<< /Kids [3 0 R] >>");
    plain.obj(3, "<< >>");
    plain.xrefTable({1, 2, 3}, "/Root 1 0 R");
    PdfDocument none = openPdfDocument(plain.data);
    EXPECT_TRUE(outlineOf(none).empty());

    pdftest::PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 99 0 R >>");
    b.obj(2, "<< /Kids [3 0 R] >>");
    b.obj(3, "<< >>");
    QList<qint64> numbers{1, 2, 3, 99};
    b.obj(99, "<< /First 100 0 R >>");
    // Each entry is the first child of the one before, 40 levels in all, so the check below can
    // hold only while kMaxOutlineDepth is at most 40.
    for (int i = 0; i < 40; ++i) {
        b.obj(100 + i, "<< /Title (L" + QByteArray::number(i) + ") /First " + QByteArray::number(101 + i) + " 0 R >>");
        numbers << 100 + i;
    }
    b.xrefTable(numbers, "/Root 1 0 R");
    PdfDocument doc = openPdfDocument(b.data);
    int depth = 0;
    for (auto level = outlineOf(doc); !level.empty(); level = level[0].children)
        ++depth;
    EXPECT_EQ(depth, kMaxOutlineDepth);
}
