/*
 * Cuts PDF bytes into tokens. nextToken skips white space and comments, looks at the next byte and
 * either returns a token at once or hands over to the reader for a number, name, literal string or
 * hexadecimal string. The readers share m_bytes and m_pos and leave m_pos just after what they
 * consumed, so the position is the whole state between calls. They are entered at different
 * places: after the opening "(" or "<" of a string, but still on the "/" of a name or the first
 * byte of a number. Malformed input is dropped or read leniently instead of being reported.
 */
#include "pdf/pdf_lexer.h"

#include "pdf/pdf_object.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace pelidorn {

namespace {
// Byte classes in one table: 1 white space, 2 delimiter, 0 regular.
struct ByteClasses {
    // Bytes set by neither loop below keep 0, so everything from 128 up counts as regular and can
    // be part of names and keywords.
    uchar cls[256] = {};
    constexpr ByteClasses() {
        for (uchar c : {0, 9, 10, 12, 13, 32})
            cls[c] = 1;
        for (uchar c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
            cls[c] = 2;
    }
};
constexpr ByteClasses kClasses;

inline bool isDigit(uchar c) { return c >= '0' && c <= '9'; }
// Returns -1 for a byte that is no hexadecimal digit, so callers test the sign; 0 is a valid
// digit.
inline int hexValue(uchar c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict decimal float: optional sign, digits with an optional point and fraction (a leading or
// trailing point accepted), nothing else.
bool parseStrictReal(const QByteArray &t, double &out) {
    const char *p = t.constData();
    const char *end = p + t.size();
    const char *q = p;
    if (q < end && (*q == '+' || *q == '-'))
        ++q;
    // Counted apart from the point so that "", "-" and "." are refused instead of passing as zero.
    int digits = 0;
    bool point = false;
    for (; q < end; ++q) {
        if (isDigit(uchar(*q)))
            ++digits;
        else if (*q == '.' && !point)
            point = true;
        else
            return false;
    }
    if (digits == 0)
        return false;
    // from_chars rejects a leading "+"; strtod would accept more than the grammar above.
    const char *start = (*p == '+') ? p + 1 : p;
    const auto r = std::from_chars(start, end, out);
    // Magnitudes too small for a double end up here as well, and strtod then gives zero or a tiny
    // value. The copy supplies the terminating zero that strtod needs, because the range itself
    // may end in the middle of a larger buffer.
    if (r.ec == std::errc::result_out_of_range) {
        // Hundreds of digits: the magnitude is beyond double; strtod gives the infinity.
        out = std::strtod(QByteArray(start, int(end - start)).constData(), nullptr);
        return true;
    }
    return r.ec == std::errc() && r.ptr == end;
}
} // namespace

bool isPdfWhitespace(uchar c) { return kClasses.cls[c] == 1; }
bool isPdfDelimiter(uchar c) { return kClasses.cls[c] == 2; }

// Tries the strict grammar first and filters only what it refuses: digits, the first point and a
// sign at index 0 survive, everything else is dropped. In "5-3" the minus is at index 1, so "53"
// is left.
double readRealText(const QByteArray &text) {
    double v = 0;
    if (parseStrictReal(text, v))
        return v;
    QByteArray clean;
    clean.reserve(text.size() + 2);
    bool point = false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(uchar(c)))
            clean += c;
        else if (c == '.' && !point) {
            clean += c;
            point = true;
        } else if ((c == '+' || c == '-') && i == 0)
            clean += c;
    }
    // These patches put a digit on both sides of the point, so input without digits still parses:
    // "." becomes ".0" and then "0.0", and "-." becomes "-.0" and then "-0.0".
    if (clean.endsWith('.'))
        clean += '0';
    if (clean.startsWith('.'))
        clean.prepend('0');
    if (clean.startsWith("-."))
        clean.replace(0, 2, "-0.");
    if (clean.startsWith("+."))
        clean.replace(0, 2, "0.");
    if (parseStrictReal(clean, v))
        return v;
    // Reached when no digit and no point is left, as with "" or "-".
    return 0;
}

QString enumName(TokenType type) {
    // Indexed by the enumerator's value, so the order must stay that of TokenType.
    static const char *const names[] = {"integer",  "real",      "name",       "string",  "arrayOpen",
                                        "arrayClose", "dictOpen", "dictClose", "keyword", "eof"};
    return QStringLiteral("TokenType.") + QLatin1String(names[int(type)]);
}

QString PdfToken::toString() const {
    switch (type) {
    case TokenType::integer:
        return QStringLiteral("int(%1)").arg(intValue);
    case TokenType::real:
        return QStringLiteral("real(") + pdfNumberText(realValue) + QLatin1Char(')');
    case TokenType::name:
        return QStringLiteral("name(/") + QString::fromLatin1(text) + QLatin1Char(')');
    case TokenType::string:
        return QStringLiteral("string(%1 bytes)").arg(bytes.size());
    case TokenType::keyword:
        return QStringLiteral("kw(") + QString::fromLatin1(text) + QLatin1Char(')');
    default:
        // Cuts off the 10 characters of "TokenType.".
        return enumName(type).mid(10);
    }
}

// The type is compared too, so the name /obj, whose text is also "obj", does not match the
// keyword.
bool isKeyword(const PdfToken &token, const char *text) {
    return token.type == TokenType::keyword && token.text == text;
}

void PdfLexer::skipWhitespaceAndComments() {
    const char *d = m_bytes.constData();
    const qint64 n = m_bytes.size();
    // Without this a negative position would index before the data; atEnd then reports it as the
    // end.
    if (m_pos < 0)
        return;
    while (m_pos < n) {
        const uchar c = uchar(d[m_pos]);
        if (kClasses.cls[c] == 1) {
            ++m_pos;
        } else if (c == '%') {
            // Stops on the line break, which the next pass takes as white space. A comment without
            // one runs to the end of the data.
            while (m_pos < n && d[m_pos] != '\n' && d[m_pos] != '\r')
                ++m_pos;
        } else {
            break;
        }
    }
}

// Restoring m_pos undoes the read completely, as nextToken changes no other member. The token is
// scanned again when it is really taken, so peeking at a long string costs a full pass each time.
PdfToken PdfLexer::peekToken() {
    const qint64 saved = m_pos;
    PdfToken t = nextToken();
    m_pos = saved;
    return t;
}

// Each pass of the loop returns a token or moves at least one byte forward, which is why any input
// reaches eof. Once there, further calls give eof again.
PdfToken PdfLexer::nextToken() {
    const char *d = m_bytes.constData();
    const qint64 n = m_bytes.size();
    // Stray ")" and lone ">" bytes are dropped in this loop, so a long run of them costs no stack.
    for (;;) {
        skipWhitespaceAndComments();
        if (atEnd())
            return PdfToken{};
        const uchar c = uchar(d[m_pos]);
        switch (c) {
        case '(':
            ++m_pos;
            return readLiteralString();
        case '/':
            return readName();
        case '<':
            // Has to be tested before the hexadecimal string, which would otherwise take the
            // second "<" as a byte to skip and swallow the dictionary.
            if (m_pos + 1 < n && d[m_pos + 1] == '<') {
                m_pos += 2;
                return PdfToken{TokenType::dictOpen};
            }
            ++m_pos;
            return readHexString();
        case '>':
            if (m_pos + 1 < n && d[m_pos + 1] == '>') {
                m_pos += 2;
                return PdfToken{TokenType::dictClose};
            }
            ++m_pos;
            continue;
        case '[':
            ++m_pos;
            return PdfToken{TokenType::arrayOpen};
        case ']':
            ++m_pos;
            return PdfToken{TokenType::arrayClose};
        case '{':
        // Braces are delimiters, so the keyword scan below would stop on them at once. Each
        // becomes a keyword of its own, and "{}" gives two tokens.
        case '}': {
            ++m_pos;
            PdfToken t{TokenType::keyword};
            t.text = QByteArray(1, char(c));
            return t;
        }
        default:
            break;
        }
        // The first byte alone decides: "-abc" gives the real 0 for "-" and then the keyword
        // "abc".
        if (isDigit(c) || c == '+' || c == '-' || c == '.')
            return readNumber();
        // A keyword ends at white space or a delimiter, so "obj<<" splits into "obj" and dictOpen
        // without a space between them.
        const qint64 start = m_pos;
        while (m_pos < n && kClasses.cls[uchar(d[m_pos])] == 0)
            ++m_pos;
        if (m_pos == start) { // a ")" outside any string
            ++m_pos;
            continue;
        }
        PdfToken t{TokenType::keyword};
        t.text = QByteArray(d + start, int(m_pos - start));
        return t;
    }
}

// Takes the longest run of digits, signs and points as one token, even if signs stand in the
// middle. Without a point it is tried as an integer, and whatever fails that is read as a real.
PdfToken PdfLexer::readNumber() {
    const char *d = m_bytes.constData();
    const qint64 n = m_bytes.size();
    const qint64 start = m_pos;
    bool point = false;
    while (m_pos < n) {
        const uchar c = uchar(d[m_pos]);
        if (isDigit(c) || c == '+' || c == '-')
            ++m_pos;
        else if (c == '.') {
            point = true;
            ++m_pos;
        } else
            break;
    }
    const char *b = d + start;
    const char *e = d + m_pos;
    if (!point) {
        const char *p = (*b == '+') ? b + 1 : b;
        qint64 v = 0;
        // from_chars takes a leading "-" but not "+"; "+-5" must still fail.
        if (p < e && !(p != b && *p == '-')) {
            const auto r = std::from_chars(p, e, v);
            // An integer beyond 64 bits fails here and becomes a real, as 9223372036854775808
            // does. So does "+-5", which the lenient reader turns into 5.0.
            if (r.ec == std::errc() && r.ptr == e) {
                PdfToken t{TokenType::integer};
                t.intValue = v;
                return t;
            }
        }
    }
    PdfToken t{TokenType::real};
    // fromRawData borrows the bytes without copying; that works because the text is used only
    // during this call, while m_bytes stays alive.
    t.realValue = readRealText(QByteArray::fromRawData(b, int(e - b)));
    return t;
}

// A "/" followed directly by white space or a delimiter gives a name with empty text.
PdfToken PdfLexer::readName() {
    const char *d = m_bytes.constData();
    const qint64 n = m_bytes.size();
    ++m_pos; // "/"
    const qint64 start = m_pos;
    // Lets names without "#" be copied in one piece; only the others go through the decoding loop.
    bool escapes = false;
    while (m_pos < n && kClasses.cls[uchar(d[m_pos])] == 0) {
        escapes |= d[m_pos] == '#';
        ++m_pos;
    }
    PdfToken t{TokenType::name};
    if (!escapes) {
        t.text = QByteArray(d + start, int(m_pos - start));
        return t;
    }
    QByteArray out;
    out.reserve(int(m_pos - start));
    for (qint64 i = start; i < m_pos; ++i) {
        // Both digits must lie inside the name; hexadecimal digits are regular bytes, so they do
        // whenever they exist at all.
        if (d[i] == '#' && i + 2 < m_pos) {
            // "A#20B" becomes "A B". If either byte is no hexadecimal digit, the "#" is kept as it
            // stands, so "A#G1" is unchanged.
            const int hi = hexValue(uchar(d[i + 1]));
            const int lo = hexValue(uchar(d[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += d[i];
    }
    t.text = out;
    return t;
}

PdfToken PdfLexer::readLiteralString() {
    const char *d = m_bytes.constData();
    const qint64 n = m_bytes.size();
    QByteArray out;
    // Counts the opening parenthesis that nextToken has already consumed. Balanced inner pairs
    // belong to the text: "(a(b)c)" gives "a(b)c". If the data ends first, what was collected so
    // far is returned.
    int depth = 1;
    while (m_pos < n) {
        const char c = d[m_pos++];
        if (c == '(') {
            ++depth;
            out += c;
        } else if (c == ')') {
            if (--depth == 0)
                break;
            out += c;
        } else if (c == '\r') {
            // CR LF and a lone CR both come out as a single line feed.
            if (m_pos < n && d[m_pos] == '\n')
                ++m_pos;
            out += '\n';
        } else if (c == '\\') {
            if (m_pos >= n)
                break;
            const char e = d[m_pos++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case '(': case ')': case '\\': out += e; break;
            // A backslash before a line break continues the line: neither of them reaches the
            // text, and CR LF counts as one break.
            case '\n': break;
            case '\r':
                if (m_pos < n && d[m_pos] == '\n')
                    ++m_pos;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    // One to three octal digits: "\101" is 65, "\53" is 43, and "\0053" is 5
                    // followed by the character "3". Three digits can exceed a byte, so only the
                    // low eight bits are kept: "\777" is 511 and becomes 255.
                    int v = e - '0';
                    for (int k = 0; k < 2 && m_pos < n && d[m_pos] >= '0' && d[m_pos] <= '7'; ++k)
                        v = v * 8 + (d[m_pos++] - '0');
                    out += char(v & 0xFF);
                } else {
                    // For an unknown escape only the backslash is dropped, so "\q" gives "q".
                    out += e;
                }
            }
        } else {
            out += c;
        }
    }
    PdfToken t{TokenType::string};
    t.bytes = out;
    return t;
}

PdfToken PdfLexer::readHexString() {
    const char *d = m_bytes.constData();
    const qint64 n = m_bytes.size();
    QByteArray out;
    // The first digit of a pair waits here; -1 means none is waiting, since 0 is a digit.
    int high = -1;
    while (m_pos < n) {
        const uchar c = uchar(d[m_pos++]);
        if (c == '>')
            break;
        const int v = hexValue(c);
        // White space and any other byte that is no digit is skipped, even between the two digits
        // of a pair.
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            out += char(high * 16 + v);
            high = -1;
        }
    }
    // A last digit without a partner is taken as the high half, as if a 0 followed: "<901>" gives
    // the bytes 0x90 and 0x10.
    if (high >= 0)
        out += char(high * 16);
    PdfToken t{TokenType::string};
    t.bytes = out;
    return t;
}

} // namespace pelidorn
