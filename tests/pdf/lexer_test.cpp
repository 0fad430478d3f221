/*
 * Checks how PDF bytes turn into tokens and how PDF values compare, hash, print and convert. Most
 * lexer tests run a whole input through tokens() and match the joined token text or a string's raw
 * bytes. Malformed input is expected to give a defined result, not an error. The object tests
 * build their values directly, without a lexer.
 */
#include "pdf/pdf_lexer.h"
#include "pdf/pdf_object.h"

#include "pdf/printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelidorn;

namespace {
// The result ends with the eof token, so it has at least one element. The guard stops a lexer that
// never reaches eof after 1000 tokens, so the test fails instead of hanging.
std::vector<PdfToken> tokens(const QByteArray &bytes) {
    PdfLexer lexer(bytes);
    std::vector<PdfToken> out;
    for (int guard = 0; guard < 1000; ++guard) {
        out.push_back(lexer.nextToken());
        if (out.back().type == TokenType::eof)
            break;
    }
    return out;
}
QString texts(const QByteArray &bytes) {
    QStringList parts;
    for (const PdfToken &t : tokens(bytes))
        parts << t.toString();
    return parts.join(QLatin1Char(' '));
}
} // namespace

// Signs and points that come too late in a number are dropped: 5-3 reads as 53 and 1.2.3 as 1.23,
// both real. Twenty nines exceed 64 bits and become a real too. In )))>>> the parentheses vanish,
// two > close a dictionary and the third gives no token.
TEST(PdfLexer, TokenSequences) {
    const struct {
        QByteArray in;
        const char *expected;
    } cases[] = {
        {"  % comment to the end\r\n  42", "int(42) eof"},
        {"+17 -0 007", "int(17) int(0) int(7) eof"},
        {"4. .5 1.2.3 5-3 - --5", "real(4) real(0.5) real(1.23) real(53) real(0) real(-5) eof"},
        {"99999999999999999999", "real(1e+20) eof"},
        {"/A#20B /A#2 /A#zz /", "name(/A B) name(/A#2) name(/A#zz) name(/) eof"},
        {"/Name[1]", "name(/Name) arrayOpen int(1) arrayClose eof"},
        {"<< >> a>b { }", "dictOpen dictClose kw(a) kw(b) kw({) kw(}) eof"},
        {")))>>>", "dictClose eof"},
        {"true false null R obj", "kw(true) kw(false) kw(null) kw(R) kw(obj) eof"},
        {"", "eof"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(texts(c.in), QString::fromLatin1(c.expected)) << c.in.constData();
}

// An octal escape takes at most three digits and keeps the low eight bits: \777 is 511, stored as
// 255, and \0053 is byte 5 followed by the digit 3. A hex string skips other characters and fills
// a missing last digit with 0, so <414> gives bytes 41 and 40.
TEST(PdfLexer, Strings) {
    const struct {
        QByteArray in;
        QByteArray bytes;
    } cases[] = {
        {"(a(b)c)", "a(b)c"},
        {"(a\\)b)", "a)b"},
        {"(\\101)", "A"},
        {"(\\777)", "\xff"},
        {"(\\0053)", QByteArray("\x05", 1) + "3"},
        {"(a\\", "a"},
        {"(x\r\ny)", "x\ny"},
        {"(x\ry)", "x\ny"},
        {"(x\\\r\ny)", "xy"},
        {"(\\n\\r\\t\\b\\f\\q)", "\n\r\t\b\fq"},
        {"(unbalanced (", "unbalanced ("},
        {"<48 65 6C 6C 6F>", "Hello"},
        {"<414>", "A@"},
        {"<4G1>", "A"},
        {"<41", "A"},
    };
    for (const auto &c : cases) {
        const auto t = tokens(c.in);
        // This check has to end the test on failure: if the first token were eof, t[1] below would
        // read past the end of the vector.
        ASSERT_EQ(t[0].type, TokenType::string) << c.in.constData();
        EXPECT_EQ(t[0].bytes, c.bytes) << c.in.constData();
        EXPECT_EQ(t[1].type, TokenType::eof) << c.in.constData();
    }
}

TEST(PdfLexer, EofRepeatsAndPeekKeepsPosition) {
    PdfLexer lexer("1 /x");
    EXPECT_EQ(lexer.peekToken().intValue, 1);
    EXPECT_EQ(lexer.position(), 0);
    lexer.nextToken();
    EXPECT_EQ(lexer.nextToken().text, "x");
    EXPECT_EQ(lexer.nextToken().type, TokenType::eof);
    EXPECT_EQ(lexer.nextToken().type, TokenType::eof);
    lexer.setPosition(-5); // a bad offset from a file reads as the end, never outside the bytes
    EXPECT_EQ(lexer.nextToken().type, TokenType::eof);
    lexer.setPosition(1000);
    EXPECT_EQ(lexer.nextToken().type, TokenType::eof);
}

TEST(PdfLexer, LongRunsOfStrayBytesCostNoStack) {
    EXPECT_EQ(texts(QByteArray(2'000'000, ')') + "7"), "int(7) eof");
}

// Text without a digit counts as 0. Four hundred nines exceed the largest double, about 1.8e308,
// and give infinity.
TEST(PdfLexer, ReadRealText) {
    EXPECT_DOUBLE_EQ(readRealText("1.2.3"), 1.23);
    EXPECT_DOUBLE_EQ(readRealText("-.5"), -0.5);
    EXPECT_DOUBLE_EQ(readRealText("+.5"), 0.5);
    EXPECT_DOUBLE_EQ(readRealText("."), 0);
    EXPECT_DOUBLE_EQ(readRealText("-"), 0);
    EXPECT_TRUE(std::isinf(readRealText(QByteArray(400, '9') + ".5")));
}

TEST(PdfObject, NumbersAndClampedIntegerValues) {
    EXPECT_EQ(PdfObject::integer(1), PdfObject::real(1.0));
    // Equal values must hash alike, or a hash lookup could miss a key stored in the other numeric
    // form.
    EXPECT_EQ(qHash(PdfObject::integer(1), 0), qHash(PdfObject::real(1.0), 0));
    EXPECT_NE(PdfObject::integer(1), PdfObject::real(1.5));
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double real;
        qint64 expected;
    } cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {std::nan(""), 0},
        {inf, std::numeric_limits<qint64>::max()},
        {-inf, std::numeric_limits<qint64>::min()},
        {1e300, std::numeric_limits<qint64>::max()},
        {-1e300, std::numeric_limits<qint64>::min()},
    };
    // Fractions are cut toward zero and NaN gives 0. Values beyond qint64 stop at its limits,
    // because a plain C++ cast of them is undefined.
    for (const auto &c : cases)
        EXPECT_EQ(PdfObject::real(c.real).intValue(), c.expected) << c.real;
    EXPECT_EQ(PdfObject::name("x").intValue(), 0);
}

TEST(PdfObject, EqualityAndTextForms) {
    EXPECT_EQ(PdfObject::reference(3, 0), PdfObject::reference(3, 0));
    EXPECT_EQ(qHash(PdfObject::reference(3, 0), 7), qHash(PdfObject::reference(3, 0), 7));
    EXPECT_NE(PdfObject::reference(3, 0), PdfObject::reference(3, 1));
    EXPECT_EQ(PdfObject(), PdfObject());
    EXPECT_EQ(PdfObject::name("A"), PdfObject::name("A"));
    // Strings and containers compare by identity.
    const PdfObject s = PdfObject::string("x");
    EXPECT_EQ(s, s);
    EXPECT_NE(s, PdfObject::string("x"));

    PdfDictionary d;
    d.set("Type", PdfObject::name("Page"));
    d.set("Kids", PdfObject::array({PdfObject::reference(4, 0), PdfObject::integer(2), PdfObject::real(0.5)}));
    d.set("Type", PdfObject::name("Pages")); // a repeated key keeps its place, takes the last value
    EXPECT_EQ(PdfObject::dictionary(d).toString(), "<< /Type /Pages /Kids [4 0 R 2 0.5] >>");
    EXPECT_EQ(PdfObject::stream(d, QByteArray("abc")).toString(), "stream(3 bytes) << /Type /Pages /Kids [4 0 R 2 0.5] >>");
    EXPECT_EQ(PdfObject::string("hi").toString(), "(hi)");
    EXPECT_EQ(PdfObject::boolean(true).toString(), "true");
    EXPECT_EQ((PdfIndirectObject{5, 0, PdfObject::integer(42)}.toString()), "5 0 obj 42 endobj");
    EXPECT_EQ(PdfFormatException("Missing %PDF- header").toString(), "PdfFormatException: Missing %PDF- header");
    EXPECT_EQ(enumName(TokenType::dictClose), "TokenType.dictClose");
}

TEST(PdfObject, LargeDictionaryKeepsOrderAndFindsKeys) {
    PdfDictionary d;
    for (int i = 0; i < 5000; ++i)
        d.set(QByteArray::number(i), PdfObject::integer(i));
    // Key 17 sits at index 17; setting it again must replace the value there without adding an
    // entry.
    d.set("17", PdfObject::integer(-1));
    EXPECT_EQ(d.size(), 5000);
    EXPECT_EQ(d.get("17").intValue(), -1);
    EXPECT_EQ(d.get("4999").intValue(), 4999);
    EXPECT_EQ(d.entries()[17].first, "17");
    EXPECT_TRUE(d.get("5000").isNull());
    EXPECT_FALSE(d.contains("nope"));
}

// A leading FE FF selects big-endian UTF-16, where an odd last byte is dropped; FE alone is just
// character 254. D83D DE00 is the surrogate pair of U+1F600. Explicit lengths keep the zero bytes,
// which would otherwise end the literal.
TEST(PdfObject, DecodeTextString) {
    const struct {
        QByteArray in;
        QString out;
    } cases[] = {
        {QByteArray("\xfe\xff\x00\x41", 4), "A"},
        {QByteArray("\xfe\xff", 2), ""},
        {QByteArray("\xfe\xff\x00", 3), ""},
        {QByteArray("\xfe\x41", 2), QString(QChar(254)) + "A"},
        {QByteArray("\xfe\xff\xd8\x3d\xde\x00", 6), QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"plain", "plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeTextString(c.in), c.out);
}
