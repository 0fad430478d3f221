/*
 * Opens whole PDF files, read from the fixtures or built in memory, and checks the pages, boxes,
 * rotations and content that come out. document() puts a test's objects after a catalog 1 and a
 * pages root 2; tests that need streams or another catalog use PdfBuilder directly. openError()
 * turns a refusal into text, so that tables can compare exact messages. The fixture test walks the
 * lines of expected.txt and compares each readable file with the values there.
 */
#include "pdf/pdf_document.h"

#include "pdf/builder.h"

#include <QDir>
#include <QFile>

#include "pdf/printers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelidorn;
using pdftest::PdfBuilder;

namespace {
QByteArray fixture(const QString &name) {
    QFile f(QStringLiteral(PELIDORN_FIXTURES "/pdf/") + name);
    // EXPECT records the failure and goes on, as ASSERT cannot be used in a function that returns
    // a value. A missing file then yields empty bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// A document with the catalog 1, the pages root 2 and the given further objects.
QByteArray document(const QByteArray &pagesRoot, const QList<QPair<qint64, QByteArray>> &objects,
                    const QByteArray &trailerExtra = {}) {
    PdfBuilder b;
    b.catalog(pagesRoot);
    QList<qint64> numbers{1, 2};
    for (const auto &[n, body] : objects) {
        b.obj(n, body);
        numbers << n;
    }
    // Comes last, since the table takes the offsets noted by obj(). They are looked up by number,
    // so the objects may be given in any order.
    b.xrefTable(numbers, "/Root 1 0 R " + trailerExtra);
    return b.data;
}

QString openError(const QByteArray &bytes) {
    // No exception gives an empty text, which the tests read as a document that opened.
    try {
        openPdfDocument(bytes);
    } catch (const PdfException &e) {
        return e.toString();
    }
    return {};
}
} // namespace

// Every variant of one source document, as qpdf, ghostscript and damaged copies wrote it, reads
// as pdfinfo reads it (tests/fixtures/pdf/expected.txt, made by scripts/make_pdf_fixtures.sh).
TEST(PdfDocument, FixturesMatchTheReferenceReader) {
    const QList<QByteArray> lines = fixture("expected.txt").split('\n');
    int checked = 0;
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const QString text = QString::fromLatin1(line);
        const QString name = text.section(QLatin1Char(' '), 0, 0);
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = fixture(name);
        // This check stands before the general one because "error=encrypted" also contains
        // "error=".
        if (text.contains(QLatin1String("error=encrypted"))) {
            EXPECT_EQ(openError(bytes), "PdfEncryptedException: The document is encrypted and cannot be opened.");
            continue;
        }
        if (text.contains(QLatin1String("error="))) {
            // The reference refuses the truncated copy; this engine recovers what it can
            // (TruncatedFileRecovers below).
            EXPECT_EQ(name, "truncated.pdf");
            continue;
        }
        const QString pages = text.section(QLatin1String("pages="), 1).section(QLatin1Char(' '), 0, 0);
        const QStringList rotations = text.section(QLatin1String("rotate="), 1).section(QLatin1Char(' '), 0, 0).split(',');
        // The boxes are read to the end of the line, as each is four numbers with spaces between;
        // the other two fields end at the first space.
        const QStringList boxes = text.section(QLatin1String("boxes="), 1).split(';');
        PdfDocument doc = openPdfDocument(bytes);
        // ASSERT, because with too few pages the indexing below would run past the end.
        ASSERT_EQ(int(doc.pages().size()), pages.toInt());
        for (int i = 0; i < pages.toInt(); ++i) {
            PdfPage &page = doc.pages()[size_t(i)];
            EXPECT_EQ(page.rotation(), rotations.value(i).toInt()) << i;
            const QStringList n = boxes.value(i).split(' ');
            // The engine keeps the corners as written, so either may be the lower one; min and max
            // put them in order. The tolerance 0.006 is just above the 0.005 that rounding to two
            // decimals can cost.
            const PdfRect &r = page.mediaBox();
            // pdfinfo prints the box normalised, with two decimals.
            EXPECT_NEAR(std::min(r.x0, r.x1), n.value(0).toDouble(), 0.006) << i;
            EXPECT_NEAR(std::min(r.y0, r.y1), n.value(1).toDouble(), 0.006) << i;
            EXPECT_NEAR(std::max(r.x0, r.x1), n.value(2).toDouble(), 0.006) << i;
            EXPECT_NEAR(std::max(r.y0, r.y1), n.value(3).toDouble(), 0.006) << i;
            EXPECT_FALSE(page.contentBytes().isEmpty()) << i;
        }
        ++checked;
    }
    // Without a lower bound, an empty or shortened expected.txt would pass with nothing compared.
    EXPECT_GE(checked, 9);
}

TEST(PdfDocument, TruncatedFileRecovers) {
    // The last third is gone: the cross-references, the catalog's trailer and the content of the
    // later pages. The scan finds the catalog and the page tree; lost content reads as empty.
    PdfDocument doc = openPdfDocument(fixture("truncated.pdf"));
    ASSERT_EQ(doc.pages().size(), 3u);
    EXPECT_TRUE(doc.pages()[0].contentBytes().contains("(Page 1 of the fixture document.) Tj"));
    EXPECT_EQ(doc.pages()[2].mediaBox(), (PdfRect{0, 0, 300, 200}));
    EXPECT_TRUE(doc.pages()[2].contentBytes().isEmpty());
}

TEST(PdfDocument, ContentOfTheSourceDocument) {
    for (const char *name : {"classic.pdf", "objstm.pdf", "linearized.pdf", "incremental.pdf", "bad_startxref.pdf"}) {
        PdfDocument doc = openPdfDocument(fixture(name));
        const QByteArray content = doc.pages()[1].contentBytes();
        EXPECT_TRUE(content.contains("(Page 2 of the fixture document.) Tj")) << name;
        EXPECT_TRUE(content.contains(" Tf")) << name;
    }
}

TEST(PdfDocument, Header) {
    const QByteArray body = document("<< /Type /Pages /Kids [3 0 R] >>", {{3, "<< /Type /Page >>"}});
    // The 1000 bytes in front move each object away from the offset in the table, and the document
    // must still open. The header then ends at 1005, within the first 1024 bytes; with 1020 in
    // front it ends at 1025 and no longer counts.
    EXPECT_TRUE(openError(QByteArray(1000, 'j') + body).isEmpty());
    EXPECT_EQ(openError(QByteArray(1020, 'j') + body), "PdfFormatException: Missing %PDF- header");
    EXPECT_TRUE(hasPdfHeader(QByteArray(1019, ' ') + "%PDF-"));
    EXPECT_FALSE(hasPdfHeader(QByteArray(1020, ' ') + "%PDF-"));
    EXPECT_FALSE(hasPdfHeader("%PDF"));
}

TEST(PdfDocument, InheritanceOfBoxRotationAndResources) {
    const QByteArray bytes = document(
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /MediaBox [0 0 100 200] /Rotate 90 /Resources << /X 1 >> >>",
        {{3, "<< /Type /Page >>"},
         {4, "<< /Type /Page /MediaBox 7 /Rotate -90 /Resources << /Y 2 >> >>"},
         {5, "<< /Type /Page /MediaBox [10 20 30 8 0 R] /Rotate 45 >>"},
         {6, "<< /Type /Page /MediaBox 8 0 R /Rotate 8 0 R >>"},
         {8, "[1 2 3 4]"}});
    PdfDocument doc = openPdfDocument(bytes);
    ASSERT_EQ(doc.pages().size(), 4u);
    const auto &p = doc.pages();
    EXPECT_EQ(p[0].mediaBox(), (PdfRect{0, 0, 100, 200}));
    EXPECT_EQ(p[0].rotation(), 90);
    EXPECT_TRUE(p[0].resources().contains("X"));
    EXPECT_EQ(p[0].objectNumber(), 3);
    EXPECT_EQ(p[1].mediaBox(), (PdfRect{0, 0, 100, 200})); // not an array: the parent's
    EXPECT_EQ(p[1].rotation(), 270);
    EXPECT_TRUE(p[1].resources().contains("Y"));
    EXPECT_EQ(p[2].mediaBox(), (PdfRect{10, 20, 30, 0})); // a reference inside the array counts as 0
    // 45 is a number, so the page's own value counts and is cut down to 0; the parent's 90 is not
    // used.
    EXPECT_EQ(p[2].rotation(), 0);
    EXPECT_EQ(p[3].mediaBox(), (PdfRect{1, 2, 3, 4}));   // the box itself may be a reference
    EXPECT_EQ(p[3].rotation(), 90);                        // a Rotate that is not a number: inherited

    PdfDocument bare = openPdfDocument(document("<< /Kids [3 0 R] >>", {{3, "<< >>"}}));
    EXPECT_EQ(bare.pages()[0].mediaBox(), (PdfRect{0, 0, 612, 792}));
    EXPECT_TRUE(bare.pages()[0].resources().isEmpty());
}

TEST(PdfDocument, RotationAndBoxHelpers) {
    const struct {
        qint64 in;
        int out;
    } rotations[] = {{0, 0}, {-90, 270}, {450, 90}, {45, 0}, {135, 90}, {-45, 270}, {-360, 0},
                     {std::numeric_limits<qint64>::min(), 270}, {std::numeric_limits<qint64>::max(), 0}};
    // The angle is brought into 0 to 359 and cut down to a multiple of 90: -45 becomes 315, then
    // 270. The lowest qint64 leaves the remainder -8, so 352 and then 270; the highest leaves 7,
    // so 0. Plainly negating the lowest value would overflow.
    for (const auto &c : rotations)
        EXPECT_EQ(normalizedRotation(c.in), c.out) << c.in;
    EXPECT_EQ(pageRect(std::nullopt), (PdfRect{0, 0, 612, 792}));
    EXPECT_EQ(pageRect(PdfArray{PdfObject::integer(1), PdfObject::integer(2), PdfObject::integer(3)}),
              (PdfRect{0, 0, 612, 792}));
    // The first four items count and the fifth is ignored. A name reads as 0, and the corners are
    // not sorted: -1 stays the second y.
    EXPECT_EQ(pageRect(PdfArray{PdfObject::integer(5), PdfObject::name("x"), PdfObject::real(3.5), PdfObject::integer(-1),
                                PdfObject::integer(99)}),
              (PdfRect{5, 0, 3.5, -1}));
}

TEST(PdfDocument, PageTreeShapes) {
    // Whether a node is a page follows from /Kids and not from /Type. A node is taken once, which
    // removes repeated kids and ends loops: where 3 lists itself beside 4, only page 4 remains.
    const struct {
        const char *name;
        QByteArray root;
        QList<QPair<qint64, QByteArray>> objects;
        QList<qint64> pages; // object numbers in order
    } cases[] = {
        {"Type Page with Kids is an inner node", "<< /Kids [3 0 R] >>",
         {{3, "<< /Type /Page /Kids [4 0 R] >>"}, {4, "<< /Type /Page >>"}}, {4}},
        {"Type Pages without Kids is a page", "<< /Kids [3 0 R] >>", {{3, "<< /Type /Pages >>"}}, {3}},
        {"the same kid twice counts once", "<< /Kids [3 0 R 4 0 R 3 0 R] >>",
         {{3, "<< /Type /Page >>"}, {4, "<< /Type /Page >>"}}, {3, 4}},
        {"a loop back to an inner node", "<< /Kids [3 0 R] >>",
         {{3, "<< /Kids [4 0 R 3 0 R] >>"}, {4, "<< /Type /Page >>"}}, {4}},
        {"kids that are no dictionaries are skipped", "<< /Kids [3 0 R 7 (x) 9 0 R] >>", {{3, "<< >>"}}, {3}},
        {"Kids through a reference", "<< /Kids 5 0 R >>", {{5, "[3 0 R]"}, {3, "<< >>"}}, {3}},
    };
    for (const auto &c : cases) {
        PdfDocument doc = openPdfDocument(document(c.root, c.objects));
        QList<qint64> numbers;
        // -1 marks a page without an object number, so that such a page shows up in the
        // comparison.
        for (const PdfPage &p : doc.pages())
            numbers << p.objectNumber().value_or(-1);
        EXPECT_EQ(numbers, c.pages) << c.name;
    }
    // A page written directly inside Kids has no object number.
    PdfDocument direct = openPdfDocument(document("<< /Kids [<< /MediaBox [0 0 1 1] >>] >>", {}));
    EXPECT_FALSE(direct.pages()[0].objectNumber());
}

TEST(PdfDocument, TreeDepthIsBounded) {
    auto chain = [](int levels) {
        QList<QPair<qint64, QByteArray>> objects;
        // Node 10 + i has the single kid 11 + i, so the last one points to the page 10 + levels,
        // which lies at depth levels + 1.
        for (int i = 0; i < levels; ++i)
            objects.append({10 + i, "<< /Kids [" + QByteArray::number(11 + i) + " 0 R] >>"});
        objects.append({10 + levels, "<< /Type /Page >>"});
        return document("<< /Kids [10 0 R] >>", objects);
    };
    // Root at depth 0, node 10 at depth 1: a page at depth 50 is read, one at 51 is not.
    EXPECT_EQ(openPdfDocument(chain(49)).pages().size(), 1u);
    // A page beyond the limit is passed over, and the error is the one for a tree without pages.
    EXPECT_EQ(openError(chain(50)), "PdfFormatException: Document has no pages");
}

TEST(PdfDocument, Errors) {
    const struct {
        const char *name;
        QByteArray bytes;
        const char *error;
    } cases[] = {
        {"no Pages", document("<< /Type /Pages /Kids [] >>", {}), "PdfFormatException: Document has no pages"},
        {"Pages not a dictionary",
         [] {
             // Built by hand, since document() always writes a catalog whose /Pages points to
             // object 2.
             PdfBuilder b;
             b.obj(1, "<< /Type /Catalog /Pages 5 >>");
             b.xrefTable({1}, "/Root 1 0 R");
             return b.data;
         }(),
         "PdfFormatException: Document has no pages"},
        {"encrypted", document("<< /Kids [3 0 R] >>", {{3, "<< >>"}, {4, "<< /Filter /Standard >>"}}, "/Encrypt 4 0 R"),
         "PdfEncryptedException: The document is encrypted and cannot be opened."},
        {"Encrypt null", document("<< /Kids [3 0 R] >>", {{3, "<< >>"}}, "/Encrypt null"), ""},
        {"Encrypt to a missing object", document("<< /Kids [3 0 R] >>", {{3, "<< >>"}}, "/Encrypt 40 0 R"), ""},
        {"not a PDF", "hello", "PdfFormatException: Missing %PDF- header"},
    };
    // An /Encrypt entry that leads to nothing (null, or object 40, which is not in the table)
    // counts as none, so those two documents must open.
    for (const auto &c : cases)
        EXPECT_EQ(openError(c.bytes), QString::fromLatin1(c.error)) << c.name;
}

TEST(PdfDocument, ContentBytes) {
    const QByteArray deflated = pdftest::deflate("0 0 m 1 1 l S");
    PdfBuilder b;
    b.catalog("<< /Kids [3 0 R 4 0 R 5 0 R 6 0 R] >>");
    b.obj(3, "<< /Contents [7 0 R 8 0 R 9 0 R] >>");
    b.obj(4, "<< /Contents 8 0 R >>");
    b.obj(5, "<< /Contents 10 0 R >>");
    b.obj(6, "<< /Contents (not a stream) >>");
    b.stream(7, "<< /Filter /FlateDecode", deflated);
    b.stream(8, "<<", "BT ET");
    b.obj(9, "42");
    b.stream(10, "<< /Filter /Crypt", "secret");
    b.xrefTable({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "/Root 1 0 R");
    PdfDocument doc = openPdfDocument(b.data);
    // Each stream of an array is followed by a newline, so that the last token of one cannot run
    // into the first of the next; object 9, a number, adds nothing. A single stream, as on the
    // next page, gets no newline.
    EXPECT_EQ(doc.pages()[0].contentBytes(), "0 0 m 1 1 l S\nBT ET\n");
    EXPECT_EQ(doc.pages()[1].contentBytes(), "BT ET");
    EXPECT_THROW(doc.pages()[2].contentBytes(), PdfUnsupportedFilterException);
    EXPECT_THROW(doc.pages()[2].contentBytes(), PdfUnsupportedFilterException); // nothing was kept
    // A string in place of a stream is no error and reads as empty.
    EXPECT_EQ(doc.pages()[3].contentBytes(), "");
}
