#include "pdf/pdf_object_store.h"

#include "pdf/builder.h"

#include "pdf/printers.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using pdftest::PdfBuilder;

namespace {
// An xref stream body: rows of (type, field 2, field 3) with widths 1, 2, 1.
QByteArray rows(std::initializer_list<std::array<int, 3>> list) {
    QByteArray out;
    for (const auto &r : list) {
        out += char(r[0]);
        out += char((r[1] >> 8) & 0xFF);
        out += char(r[1] & 0xFF);
        out += char(r[2]);
    }
    return out;
}

QString openError(const QByteArray &bytes) {
    try {
        PdfObjectStore::open(bytes);
    } catch (const PdfException &e) {
        return e.toString();
    }
    return {};
}
} // namespace

TEST(PdfObjectStore, IncrementalUpdateNewestWins) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog >>");
    b.obj(3, "(old three)");
    b.obj(4, "(old four)");
    const qint64 first = b.xrefTable({1, 3, 4}, "/Size 5 /Root 1 0 R");
    b.obj(3, "(new three)");
    const qint64 second = b.data.size();
    // The newest section frees 4; the older "n" entry still answers for it.
    b.data += "xref\n3 2\n" + QByteArray::number(b.offsets[3]).rightJustified(10, '0') +
              " 00000 n \n0000000000 00001 f \ntrailer\n<< /Size 5 /Root 1 0 R /Prev " + QByteArray::number(first) +
              " >>\n";
    b.startxref(second);
    const auto store = PdfObjectStore::open(b.data);
    EXPECT_EQ(store->getObject(3).text(), "new three");
    EXPECT_EQ(store->getObject(4).text(), "old four");
    EXPECT_TRUE(store->trailer().contains("Prev")); // the newest section's trailer
}

TEST(PdfObjectStore, PrevLoopEndsTheChain) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog >>");
    const qint64 at = b.data.size();
    b.xrefTable({1}, "/Size 2 /Root 1 0 R /Prev " + QByteArray::number(at));
    EXPECT_TRUE(PdfObjectStore::open(b.data)->getObject(1).isDictionary());
}

TEST(PdfObjectStore, XrefStreamsAndObjectStreams) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 5 0 R >>");
    // Object stream 2 holds 5 and 6; it also lists 7, whose entry names another stream.
    const QByteArray inner = "5 0 6 14 7 20 << /Kids [] >> (six) (seven)";
    b.stream(2, "<< /Type /ObjStm /N 3 /First 14 /Filter /FlateDecode", pdftest::deflate(inner));
    const qint64 xrefAt = b.data.size();
    const QByteArray table = rows({{0, 0, 255}, {1, int(b.offsets[1]), 0}, {1, int(b.offsets[2]), 0}, {0, 0, 0},
                                   {0, 0, 0}, {2, 2, 0}, {2, 2, 1}, {2, 9, 0}, {1, int(xrefAt), 0}});
    b.stream(8, "<< /Type /XRef /W [1 2 1] /Size 9 /Root 1 0 R /Filter /FlateDecode", pdftest::deflate(table));
    b.startxref(xrefAt);
    const auto store = PdfObjectStore::open(b.data);
    EXPECT_TRUE(store->resolveObject(store->trailer().get("Root")).isDictionary());
    EXPECT_TRUE(store->getObject(5).isDictionary());
    EXPECT_EQ(store->getObject(6).text(), "six");
    EXPECT_TRUE(store->getObject(7).isNull()); // its entry names stream 9
    EXPECT_TRUE(store->getObject(3).isNull()); // type 0 row
    EXPECT_EQ(store->entry(6)->kind, PdfXrefEntry::inObjectStream);
}

TEST(PdfObjectStore, XrefStreamRowsFollowIndexAndSize) {
    auto build = [](const QByteArray &extra) {
        PdfBuilder b;
        b.obj(1, "<< /Type /Catalog >>");
        b.obj(2, "(two)");
        const qint64 xrefAt = b.data.size();
        const QByteArray table = rows({{0, 0, 0}, {1, int(b.offsets[1]), 0}, {1, int(b.offsets[2]), 0}, {0, 0, 0}});
        b.stream(3, "<< /Type /XRef /W [1 2 1] /Root 1 0 R " + extra, table);
        b.startxref(xrefAt);
        return PdfObjectStore::open(b.data);
    };
    const auto sized = build("/Size 4");
    EXPECT_EQ(sized->getObject(2).text(), "two");
    EXPECT_EQ(sized->entryOrder().size(), 2u);
    // Index [0 2 10 2] gives the last two rows the numbers 10 and 11.
    const auto indexed = build("/Size 4 /Index [0 2 10 2]");
    EXPECT_EQ(indexed->getObject(10).text(), "two");
    EXPECT_TRUE(indexed->getObject(2).isNull());
    // Without Index and Size no row is read, so the attempt finds no Root and recovery rebuilds.
    const auto unsized = build("");
    EXPECT_EQ(unsized->getObject(2).text(), "two");
    EXPECT_TRUE(unsized->trailer().contains("Root"));
}

TEST(PdfObjectStore, HybridFileReadsXrefStm) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog >>");
    b.obj(2, "(two from table)");
    b.obj(3, "(three only in stream)");
    const qint64 streamAt = b.data.size();
    b.stream(4, "<< /Type /XRef /W [1 2 1] /Index [2 2] /Size 5",
             rows({{1, int(b.offsets[1]), 0}, {1, int(b.offsets[3]), 0}}));
    b.xrefTable({1, 2}, "/Size 5 /Root 1 0 R /XRefStm " + QByteArray::number(streamAt));
    const auto store = PdfObjectStore::open(b.data);
    EXPECT_EQ(store->getObject(2).text(), "two from table"); // the table wins
    EXPECT_EQ(store->getObject(3).text(), "three only in stream");
}

TEST(PdfObjectStore, BrokenSectionsFallBackToRecovery) {
    const struct {
        const char *name;
        std::function<QByteArray(PdfBuilder &)> finish;
    } cases[] = {
        {"no startxref", [](PdfBuilder &b) { return b.data; }},
        {"startxref without offset", [](PdfBuilder &b) { return b.data + "startxref\nxref\n"; }},
        {"startxref into the middle of a section",
         [](PdfBuilder &b) {
             const qint64 at = b.xrefTable({1, 2}, "/Root 1 0 R", false);
             b.startxref(at + 7);
             return b.data;
         }},
        {"xref stream with two widths",
         [](PdfBuilder &b) {
             const qint64 at = b.data.size();
             b.stream(9, "<< /Type /XRef /W [1 2] /Size 3 /Root 1 0 R", rows({}));
             b.startxref(at);
             return b.data;
         }},
        {"bad Size", [](PdfBuilder &b) {
             const qint64 at = b.data.size();
             b.stream(9, "<< /Type /XRef /W [1 2 1] /Size (x) /Root 1 0 R", rows({}));
             b.startxref(at);
             return b.data;
         }},
    };
    for (const auto &c : cases) {
        PdfBuilder b;
        b.obj(1, "<< /Type /Catalog >>");
        b.obj(2, "(first)");
        b.obj(2, "(second)"); // recovery: the last definition of a number wins
        const auto store = PdfObjectStore::open(c.finish(b));
        EXPECT_EQ(store->getObject(2).text(), "second") << c.name;
        EXPECT_TRUE(store->resolveObject(store->trailer().get("Root")).isDictionary()) << c.name;
    }
}

TEST(PdfObjectStore, OffsetOnWhitespaceBeforeXrefStillWorks) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog >>");
    b.data += "   \n";
    const qint64 ws = b.data.size() - 4;
    b.xrefTable({1}, "/Root 1 0 R", false);
    b.startxref(ws);
    const auto store = PdfObjectStore::open(b.data);
    EXPECT_EQ(store->entry(1)->offset, b.offsets[1]);
}

TEST(PdfObjectStore, RecoveryScan) {
    // Byte 160 counts as white space; digits beyond 64 bits make no entry; without a trailer the
    // first catalog found makes one.
    QByteArray data = "%PDF-1.4\n";
    data += "1\xa0" "0\xa0obj << /Type /Pages >> endobj\n";
    data += "99999999999999999999999 0 obj (huge) endobj\n";
    data += "12 34 56 obj (tail of a run) endobj\n";
    data += "x7 0 obj << /Type /Catalog /Pages 1 0 R >> endobj\n";
    const auto store = PdfObjectStore::open(data);
    // The scan takes the header with byte 160; the tokenizer does not, so the object reads as null.
    EXPECT_EQ(store->entry(1)->offset, 9);
    EXPECT_TRUE(store->getObject(1).isNull());
    EXPECT_EQ(store->getObject(34).text(), "tail of a run");
    EXPECT_FALSE(store->entry(12));
    EXPECT_EQ(store->trailer().get("Root"), PdfObject::reference(7, 0));
    EXPECT_EQ(store->entryOrder(), (std::vector<qint64>{1, 34, 7}));
}

// The rebuild does not read inside stream data: a stray "3 0 obj" in a content stream does not replace the real
// object 3; a stream without "endstream" (a cut file) is scanned through as before.
TEST(PdfObjectStore, RecoverySkipsStreamData) {
    QByteArray data = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                      "3 0 obj << /Type /Page /Parent 2 0 R >> endobj\n"
                      "4 0 obj << /Length 40 >>\nstream\nBT (3 0 obj << /Fake true >> endobj) Tj ET\nendstream\nendobj\n"
                      "5 0 obj << /Length 99 >>\nstream\n6 0 obj (cut short)";
    const auto store = PdfObjectStore::open(data);
    EXPECT_TRUE(store->getObject(3).dict().get("Type").isName("Page"));
    EXPECT_EQ(store->getObject(6).text(), "cut short");
}

TEST(PdfObjectStore, RecoveryPrefersTheLastTrailerWithRoot) {
    QByteArray data = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n2 0 obj << /Custom true >> endobj\n"
                      "trailer << /Root 2 0 R >>\n";
    const auto store = PdfObjectStore::open(data);
    EXPECT_EQ(store->trailer().get("Root"), PdfObject::reference(2, 0));
}

TEST(PdfObjectStore, Unrecoverable) {
    EXPECT_EQ(openError("%PDF-1.4\n1 0 obj << /Type /Page >> endobj\n"),
              "PdfFormatException: Unrecoverable PDF (no catalog found). Original error: "
              "PdfFormatException: No startxref found");
    // Bytes of the file quoted in a message are never passed on raw.
    EXPECT_EQ(PdfFormatException(QString::fromLatin1("bad name /a\x01\x9b\xe9\n")).message(),
              QString::fromLatin1("bad name /a\\x01\\x9b\xe9\\x0a"));
}

TEST(PdfObjectStore, ResolveFollowsAndStopsCycles) {
    PdfBuilder b;
    b.obj(1, "2 0 R");
    b.obj(2, "1 0 R");
    b.obj(3, "4 0 R");
    b.obj(4, "<< /Type /Catalog >>");
    b.xrefTable({1, 2, 3, 4}, "/Root 3 0 R");
    const auto store = PdfObjectStore::open(b.data);
    EXPECT_TRUE(store->resolveObject(PdfObject::reference(1, 0)).isNull());
    EXPECT_TRUE(store->resolveObject(PdfObject::reference(3, 7)).isDictionary()); // generation ignored
    EXPECT_TRUE(store->resolveObject(PdfObject::reference(50, 0)).isNull());
    EXPECT_EQ(store->resolveObject(PdfObject::integer(5)).intValue(), 5);
}

TEST(PdfObjectStore, IndirectLengths) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog >>");
    b.obj(2, "<< /Length 3 0 R >>\nstream\nabcdef\nendstream");
    b.obj(3, "6");
    // Length names the stream itself: treated as absent, the marker search delimits the data.
    b.obj(4, "<< /Length 4 0 R >>\nstream\nxyz\nendstream");
    // Two streams whose lengths name each other.
    b.obj(5, "<< /Length 6 0 R >>\nstream\nfive\nendstream");
    b.obj(6, "<< /Length 5 0 R >>\nstream\nsix\nendstream");
    b.xrefTable({1, 2, 3, 4, 5, 6}, "/Root 1 0 R");
    const auto store = PdfObjectStore::open(b.data);
    auto data = [&](qint64 n) {
        const auto v = store->getObject(n).streamData();
        return QByteArray(v.data(), int(v.size()));
    };
    EXPECT_EQ(data(2), "abcdef");
    EXPECT_EQ(data(4), "xyz");
    EXPECT_EQ(data(5), "five");
    EXPECT_EQ(data(6), "six");
}

TEST(PdfObjectStore, BadOffsetsAnswerNull) {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog >>");
    b.data += "xref\n0 4\n0000000000 65535 f \n" + QByteArray::number(b.offsets[1]).rightJustified(10, '0') +
              " 00000 n \n-000000005 00000 n \n9999999999 00000 n \ntrailer << /Root 1 0 R >>\n";
    const qint64 at = b.data.lastIndexOf("xref");
    b.startxref(at);
    const auto store = PdfObjectStore::open(b.data);
    EXPECT_TRUE(store->getObject(2).isNull());
    EXPECT_TRUE(store->getObject(3).isNull());
}

TEST(PdfObjectStore, BrokenObjectStreams) {
    auto build = [](const QByteArray &dict, const QByteArray &inner) {
        PdfBuilder b;
        b.obj(1, "<< /Type /Catalog >>");
        b.stream(2, dict, inner);
        const qint64 xrefAt = b.data.size();
        b.stream(3, "<< /Type /XRef /W [1 2 1] /Size 6 /Root 1 0 R",
                 rows({{0, 0, 0}, {1, int(b.offsets[1]), 0}, {1, int(b.offsets[2]), 0}, {0, 0, 0}, {2, 2, 0}, {2, 2, 1}}));
        b.startxref(xrefAt);
        return PdfObjectStore::open(b.data);
    };
    // Missing N or First: a format error of the engine's family, not a crash or a foreign error.
    for (const QByteArray &dict : {QByteArray("<< /Type /ObjStm /First 8"), QByteArray("<< /Type /ObjStm /N 2"),
                                  QByteArray("<< /Type /ObjStm /N /x /First 8")}) {
        const auto store = build(dict, "4 0 5 3 1 2");
        try {
            store->getObject(4);
            ADD_FAILURE() << dict.constData();
        } catch (const PdfFormatException &e) {
            EXPECT_EQ(e.message(), "Object stream 2 has no valid /N or /First");
        }
    }
    // Offsets before the data, beyond it, or overflowing name no object; the others still load.
    const auto store = build("<< /Type /ObjStm /N 2 /First -100", "4 100 5 9999");
    EXPECT_TRUE(store->getObject(5).isNull());
    EXPECT_EQ(store->getObject(4).intValue(), 4); // First + 100 = 0: the header's first token
    const auto overflow = build("<< /Type /ObjStm /N 2 /First 9223372036854775807", "4 1 5 -1 7");
    EXPECT_TRUE(overflow->getObject(4).isNull());
    EXPECT_TRUE(overflow->getObject(5).isNull());
}

TEST(PdfObjectStore, HugeXrefStreamIsBounded) {
    // 5 MB of one-byte rows deflate to a few KB and would name more objects than any real file
    // has; rows of zero width must not spin either.
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog >>");
    const qint64 xrefAt = b.data.size();
    QByteArray rowsData(5 << 20, '\x01');
    b.stream(2, "<< /Type /XRef /W [1 0 0] /Index [0 100000000] /Root 1 0 R /Filter /FlateDecode",
             pdftest::deflate(rowsData));
    b.startxref(xrefAt);
    const auto store = PdfObjectStore::open(b.data);
    EXPECT_LE(qint64(store->entryOrder().size()), PdfObjectStore::kMaxEntries);

    PdfBuilder z;
    z.obj(1, "<< /Type /Catalog >>");
    const qint64 at = z.data.size();
    z.stream(2, "<< /Type /XRef /W [0 0 0] /Index [0 9223372036854775807] /Root 1 0 R", "xx");
    z.startxref(at);
    EXPECT_TRUE(PdfObjectStore::open(z.data)->getObject(1).isDictionary());

    // Widths at the 64-bit limit: read to the end of the data, no overflow on the way.
    PdfBuilder w;
    w.obj(1, "<< /Type /Catalog >>");
    const qint64 wat = w.data.size();
    w.stream(2, "<< /Type /XRef /W [9223372036854775807 2 9223372036854775807] /Size 3 /Root 1 0 R", "abcdef");
    w.startxref(wat);
    EXPECT_TRUE(PdfObjectStore::open(w.data)->getObject(1).isDictionary());
}
