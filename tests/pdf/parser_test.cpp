/*
 * Checks how tokens are put together into PDF objects, stream bodies and numbered indirect
 * objects. A parser works on a lexer owned by the caller, so the tests can read the lexer's
 * position afterwards to see how much input was used. Broken input mostly yields a partial object
 * or null; the tests that expect a PdfFormatException also fix its message.
 */
#include "pdf/pdf_parser.h"

#include "pdf/printers.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {
PdfObject parse(const QByteArray &bytes, qint64 *positionAfter = nullptr) {
    PdfLexer lexer(bytes);
    PdfObjectParser parser(lexer);
    PdfObject o = parser.parseObject();
    if (positionAfter)
        *positionAfter = lexer.position();
    return o;
}
} // namespace

// A reference needs two integers and R, so in [1 2 3 R] the 1 stands alone and 2 3 R is the
// reference, while the lone R in [1 R] becomes null. A dictionary skips a key that is not a name.
// A >> where a value is due makes that value null and does not close the dictionary, so /B is
// still read.
TEST(PdfObjectParser, DirectObjects) {
    const struct {
        QByteArray in;
        const char *text;
    } cases[] = {
        {"12 0 R", "12 0 R"},
        {"12 0", "12"},
        {"[1 2 R 3]", "[1 2 R 3]"},
        {"[1 2 3 R]", "[1 2 3 R]"},
        {"[1 R]", "[1 null]"},
        {"[1 2", "[1 2]"},
        {"<< /A 1 /A 2 >>", "<< /A 2 >>"},
        {"<< /A >> /B 1 >>", "<< /A null /B 1 >>"},
        {"<< 7 /A 1 >>", "<< /A 1 >>"},
        {"<< /A [ /B << /C (x) >> ] /D true /E false /F null /G foo >>",
         "<< /A [/B << /C (x) >>] /D true /E false /F null /G null >>"},
        {"]", "null"},
        {"<< /A 1", "<< /A 1 >>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse(c.in).toString(), QString::fromLatin1(c.text)) << c.in.constData();

    // Looking ahead for R reads past the 12. When the third token turns out to be obj, the lexer
    // must go back to offset 2, just after the number.
    qint64 after = 0;
    EXPECT_EQ(parse("12 0 obj", &after).intValue(), 12);
    EXPECT_EQ(after, 2);
}

// Input may end before a closing bracket, but not where a value is due: << /A 1 is accepted, << /A
// throws.
TEST(PdfObjectParser, MissingValuesAtTheEnd) {
    for (const QByteArray &in : {QByteArray(""), QByteArray("  % only a comment"), QByteArray("<< /A")}) {
        try {
            parse(in);
            ADD_FAILURE() << in.constData();
        } catch (const PdfFormatException &e) {
            EXPECT_EQ(e.message(), "Unexpected end of input");
        }
    }
}

TEST(PdfObjectParser, DeepNestingIsBounded) {
    // Without a bound each "[" costs a stack frame; a few MB of them would overflow the stack.
    const int n = 1'000'000;
    const PdfObject a = parse(QByteArray(n, '[') + QByteArray(n, ']') + " 5");
    ASSERT_TRUE(a.isArray());
    int depth = 0;
    // Counts the arrays that have a first item; an empty array or an item of another type ends the
    // walk.
    for (PdfObject o = a; o.isArray() && !o.items().empty(); o = o.items()[0])
        ++depth;
    EXPECT_EQ(depth, PdfObjectParser::kMaxNesting);

    // The tokens of the skipped part are consumed: the next object is read after it.
    PdfLexer lexer(QByteArray(5000, '[') + QByteArray(5000, ']') + " 5");
    PdfObjectParser parser(lexer);
    parser.parseObject();
    EXPECT_EQ(parser.parseObject().intValue(), 5);

    // These dictionaries are never closed and the last key has no value, yet the outermost one
    // must still come back as a dictionary, without an exception.
    QByteArray dicts;
    for (int i = 0; i < 100000; ++i)
        dicts += "<</A ";
    EXPECT_TRUE(parse(dicts).isDictionary());
}

// The declared length counts only if endstream follows it, with white space allowed between.
// Otherwise the data runs to the marker found by searching, less one line end: length 3 for abcde
// would stop before de, so the search gives all five bytes. After the stream keyword, LF ends the
// line by itself, so a CR behind it is data.
TEST(PdfObjectParser, StreamBodies) {
    const struct {
        const char *name;
        QByteArray in;
        QByteArray bytes;
    } cases[] = {
        {"declared length", "<< /Length 5 >>stream\r\nabcde\nendstream", "abcde"},
        {"length beyond data", "<< /Length 500 >>stream\r\nabcde\nendstream", "abcde"},
        {"length short of marker", "<< /Length 3 >>stream\r\nabcde\nendstream", "abcde"},
        {"negative length", "<< /Length -3 >>stream\nabcde\r\nendstream", "abcde"},
        {"no length", "<< >>stream\nab\r\ncd\rendstream", "ab\r\ncd"},
        {"LF CR after keyword", "<< /Length 3 >>stream\n\rab\nendstream", "\rab"},
        {"spaces before marker", "<< /Length 2 >>stream\nab \t\r\n endstream", "ab"},
        {"indirect length without resolver", "<< /Length 9 0 R >>stream\nab\nendstream", "ab"},
    };
    for (const auto &c : cases) {
        PdfLexer lexer(c.in);
        PdfObjectParser parser(lexer);
        const PdfObject s = parser.parseObject();
        ASSERT_TRUE(s.isStream()) << c.name;
        EXPECT_EQ(QByteArray(s.streamData().data(), int(s.streamData().size())), c.bytes) << c.name;
        // The closing marker must be consumed too, or the next read would start inside the stream.
        EXPECT_EQ(lexer.position(), c.in.size()) << c.name;
    }
}

TEST(PdfObjectParser, LengthThroughTheResolver) {
    // The 13 bytes are ab and a newline (3), the first endstream (9) and a newline (1). A search
    // for the marker would have stopped at ab, so the longer result shows that the resolver's
    // length was used.
    const QByteArray in = "<< /Length 7 0 R >>stream\nab\nendstream\nendstream";
    PdfLexer lexer(in);
    int calls = 0;
    PdfObjectParser parser(lexer, [&](qint64 n, qint64 g) -> std::optional<qint64> {
        ++calls;
        EXPECT_EQ(n, 7);
        EXPECT_EQ(g, 0);
        return 13; // "ab\nendstream\n" less the final newline: lands on the second marker
    });
    const PdfObject s = parser.parseObject();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(QByteArray(s.streamData().data(), int(s.streamData().size())), "ab\nendstream\n");
}

// The length is right here and the data complete, but without the closing marker the stream is
// still refused.
TEST(PdfObjectParser, UnterminatedStream) {
    PdfLexer lexer("<< /Length 2 >>stream\nab");
    PdfObjectParser parser(lexer);
    try {
        parser.parseObject();
        FAIL();
    } catch (const PdfFormatException &e) {
        EXPECT_EQ(e.message(), "Unterminated stream (no endstream)");
    }
}

TEST(PdfObjectParser, IndirectObjects) {
    // The 5 is at offset 100 and xyz at 104. Reading from 104 leaves one token, and the message
    // fills up with eof because the lexer repeats it at the end.
    PdfLexer lexer(QByteArray(100, ' ') + "5 0 xyz");
    PdfObjectParser parser(lexer);
    const PdfIndirectObject io = [&] {
        PdfLexer l("5 0 obj 42 endobj");
        PdfObjectParser p(l);
        return p.parseIndirectObject(0);
    }();
    EXPECT_EQ(io.toString(), "5 0 obj 42 endobj");
    const struct {
        qint64 offset;
        const char *message;
    } cases[] = {
        {100, "Expected \"N G obj\" at offset 100, got int(5) int(0) kw(xyz)"},
        {104, "Expected \"N G obj\" at offset 104, got kw(xyz) eof eof"},
        {-1, "Expected \"N G obj\" at offset -1, got an offset outside the file"},
        {1000, "Expected \"N G obj\" at offset 1000, got an offset outside the file"},
    };
    for (const auto &c : cases) {
        try {
            // One parser serves all the cases: each call moves to its own offset, so an earlier
            // failure leaves nothing behind that matters.
            parser.parseIndirectObject(c.offset);
            ADD_FAILURE() << c.offset;
        } catch (const PdfFormatException &e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}
