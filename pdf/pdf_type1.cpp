#include "pdf/pdf_type1.h"

#include "pdf/pdf_filters.h"
#include "pdf/pdf_glyph_outlines.h"
#include "pdf/pdf_glyph_tables.h"
#include "pdf/pdf_lexer.h"
#include "pdf/pdf_object_store.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace pelidorn {

namespace {

[[noreturn]] void damaged(const QString &what) {
    throw PdfFormatException(QStringLiteral("Type 1 font program: %1").arg(what));
}

bool isSpace(char c) { return isPdfWhitespace(uchar(c)); }
bool isDelimiter(char c) { return isPdfDelimiter(uchar(c)); }
bool isHex(char c) { return std::isxdigit(uchar(c)) != 0; }

// A PFB file is segments of "0x80 type length(4, little-endian)"; their bodies joined make the program.
QByteArray withoutPfbHeaders(const QByteArray &in) {
    if (in.size() < 6 || uchar(in[0]) != 0x80)
        return in;
    QByteArray out;
    qsizetype pos = 0;
    while (pos + 2 <= in.size() && uchar(in.constData()[pos]) == 0x80) {
        const int type = uchar(in.constData()[pos + 1]);
        if (type == 3 || pos + 6 > in.size())
            break;
        const quint32 length = quint32(uchar(in.constData()[pos + 2])) | quint32(uchar(in.constData()[pos + 3])) << 8 |
                               quint32(uchar(in.constData()[pos + 4])) << 16 | quint32(uchar(in.constData()[pos + 5])) << 24;
        pos += 6;
        if (length > quint32(in.size() - pos))
            damaged(QStringLiteral("a segment runs past the end"));
        out += in.mid(pos, qsizetype(length));
        pos += qsizetype(length);
    }
    return out;
}

// Tokens of the decrypted Private part: names ("/x"), and runs of regular characters (numbers, operators such
// as RD or -|). Binary charstring data is taken by count, never tokenised.
struct Scanner {
    const QByteArray &data;
    qsizetype pos = 0;

    QByteArray token() {
        const char *d = data.constData();
        const qsizetype n = data.size();
        for (;;) {
            while (pos < n && isSpace(d[pos]))
                ++pos;
            if (pos < n && d[pos] == '%') { // a comment runs to the end of its line
                while (pos < n && d[pos] != '\n' && d[pos] != '\r')
                    ++pos;
                continue;
            }
            break;
        }
        if (pos >= n)
            return {};
        const qsizetype start = pos;
        if (d[pos] == '/') {
            ++pos;
            while (pos < n && !isSpace(d[pos]) && !isDelimiter(d[pos]))
                ++pos;
            return data.mid(start, pos - start);
        }
        if (isDelimiter(d[pos])) {
            ++pos;
            return data.mid(start, 1);
        }
        while (pos < n && !isSpace(d[pos]) && !isDelimiter(d[pos]))
            ++pos;
        return data.mid(start, pos - start);
    }
    std::optional<qint64> integer() {
        bool ok = false;
        const qint64 v = token().toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    // After "n RD" and its single separating space: n bytes of binary data.
    QByteArray binary(qint64 length) {
        if (token().isEmpty())
            damaged(QStringLiteral("a charstring has no data"));
        ++pos; // the one space after RD belongs to the syntax, not to the data
        if (length < 0 || length > data.size() - pos)
            damaged(QStringLiteral("a charstring runs past the end"));
        const QByteArray out = data.mid(pos, qsizetype(length));
        pos += qsizetype(length);
        return out;
    }
};

// The number after "/key" in the text, if any.
std::optional<double> numberAfter(const QByteArray &text, const char *key) {
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return std::nullopt;
    Scanner s{text, at + qsizetype(qstrlen(key))};
    bool ok = false;
    const double v = s.token().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

} // namespace

QByteArray type1Decrypt(const QByteArray &cipher, quint16 r, int skip) {
    QByteArray plain;
    plain.resize(std::max<qsizetype>(0, cipher.size() - skip));
    char *out = plain.data();
    const auto *in = reinterpret_cast<const uchar *>(cipher.constData());
    for (qsizetype i = 0; i < cipher.size(); ++i) {
        const uchar c = in[i];
        if (i >= skip)
            out[i - skip] = char(c ^ (r >> 8));
        r = quint16((c + r) * 52845u + 22719u);
    }
    return plain;
}

Type1Font parseType1Program(const QByteArray &input) {
    if (input.size() > kMaxType1ProgramBytes)
        damaged(QStringLiteral("the program is too large"));
    const QByteArray program = withoutPfbHeaders(input);

    // The clear text ends with "currentfile eexec" and white space (the encrypted part never starts with any).
    qsizetype eexec = program.indexOf("currentfile eexec");
    eexec = eexec >= 0 ? eexec + 12 : program.indexOf("eexec");
    if (eexec < 0)
        damaged(QStringLiteral("no encrypted part"));
    qsizetype start = eexec + 5;
    while (start < program.size() && isSpace(program.constData()[start]) && program.constData()[start] != '\0')
        ++start;
    const QByteArray clear = program.left(eexec);

    // Binary unless the first four bytes are hexadecimal digits.
    QByteArray cipher = program.mid(start);
    if (cipher.size() >= 4 && std::all_of(cipher.cbegin(), cipher.cbegin() + 4, isHex)) {
        qsizetype end = 0;
        while (end < cipher.size() && (isHex(cipher.constData()[end]) || isSpace(cipher.constData()[end])))
            ++end;
        cipher = asciiHexDecode(std::string_view(cipher.constData(), size_t(end)));
    }
    const QByteArray priv = type1Decrypt(cipher, 55665, 4);

    Type1Font font;
    // Glyph space to text space: the usual [0.001 0 0 0.001 0 0] is 1000 units to the em.
    if (const qsizetype at = clear.indexOf("/FontMatrix"); at >= 0) {
        Scanner s{clear, at + 11};
        if (s.token() == "[")
            if (const auto a = s.token(); !a.isEmpty()) {
                bool ok = false;
                const double v = a.toDouble(&ok);
                if (ok && std::isfinite(v) && v > 1.0 / 65536 && v < 1.0 / 16)
                    font.unitsPerEm = int(std::lround(1 / v));
            }
    }
    const int lenIV = int(numberAfter(priv, "/lenIV").value_or(4));
    if (lenIV < -1 || lenIV > 64)
        damaged(QStringLiteral("/lenIV is out of range"));
    auto addCharString = [&](const QByteArray &data) {
        const QByteArray plain = lenIV < 0 ? data : type1Decrypt(data, 4330, lenIV);
        const CffRange range{font.bytes.size(), plain.size()};
        font.bytes += plain;
        return range;
    };

    qsizetype charStringsFrom = 0;
    if (const qsizetype at = priv.indexOf("/Subrs"); at >= 0) {
        Scanner s{priv, at + 6};
        const auto count = s.integer();
        if (!count || *count < 0 || *count > kMaxType1Subrs)
            damaged(QStringLiteral("/Subrs has no valid count"));
        font.subrs.resize(size_t(*count));
        for (;;) {
            const qsizetype before = s.pos;
            const QByteArray t = s.token();
            if (t == "array" || t == "NP" || t == "|" || t == "noaccess" || t == "put" || t == "readonly")
                continue;
            if (t != "dup") {
                s.pos = before;
                break;
            }
            const auto index = s.integer();
            const auto length = s.integer();
            if (!index || !length || *index < 0 || *index >= *count)
                damaged(QStringLiteral("a subroutine entry is damaged"));
            font.subrs[size_t(*index)] = addCharString(s.binary(*length));
        }
        charStringsFrom = s.pos;
    }

    const qsizetype at = priv.indexOf("/CharStrings", charStringsFrom);
    if (at < 0)
        damaged(QStringLiteral("no /CharStrings"));
    Scanner s{priv, at + 12};
    font.charStrings.push_back(CffRange{}); // .notdef, replaced by the font's own
    font.glyphIds.insert(QByteArrayLiteral(".notdef"), 0);
    for (;;) {
        const QByteArray t = s.token();
        if (t.isEmpty() || t == "end")
            break;
        if (!t.startsWith('/'))
            continue; // count, dict, dup, begin, ND, |-, noaccess, def
        const auto length = s.integer();
        if (!length)
            damaged(QStringLiteral("a charstring entry is damaged"));
        const CffRange range = addCharString(s.binary(*length));
        const QByteArray name = t.mid(1);
        if (name == ".notdef") {
            font.charStrings[0] = range;
            continue;
        }
        if (font.charStrings.size() >= size_t(kMaxType1Glyphs))
            damaged(QStringLiteral("too many glyphs"));
        font.glyphIds.insert(name, int(font.charStrings.size()));
        font.charStrings.push_back(range);
    }
    if (font.charStrings.size() < 2 && font.charStrings[0].length == 0)
        damaged(QStringLiteral("no glyphs"));
    return font;
}

std::optional<Type1Font> loadType1FontProgram(const PdfDictionary &descriptor, PdfObjectStore &store) {
    const PdfObject file = store.resolveObject(descriptor.get("FontFile"));
    if (!file.isStream())
        return std::nullopt;
    return parseType1Program(decodeStream(file, store.resolver()).bytes);
}

} // namespace pelidorn

// ------------------------------------------------------------------------------------------ charstrings

namespace pelidorn {

namespace {

// Work of one glyph (every operator, every segment appended, accents included), so that a subroutine called
// many times on every level of nesting cannot run for an exponential time or fill memory.
constexpr qint64 kMaxType1GlyphWork = 1'000'000;
// Operands a charstring may push before an operator takes them; the format itself needs 24.
constexpr size_t kMaxType1Stack = 48;
// Values left for "pop" by other-subroutine calls.
constexpr size_t kMaxType1OtherStack = 32;

[[noreturn]] void badGlyph(const char *what) {
    throw PdfFormatException(QStringLiteral("Type 1 glyph: %1").arg(QLatin1String(what)));
}

class Type1CharStringInterpreter {
public:
    Type1CharStringInterpreter(const Type1Font &font, qint64 &budget, PdfPath &path, PdfPoint origin, bool accent)
        : m_font(font), m_budget(budget), m_path(path), m_origin(origin), m_isAccent(accent) {}

    void run(int glyphIndex) {
        if (glyphIndex < 0 || size_t(glyphIndex) >= m_font.charStrings.size())
            return;
        runCharString(m_font.charStrings[size_t(glyphIndex)], 0);
        closeOpen();
    }

private:
    void charge(qint64 cost) {
        m_budget -= cost;
        if (m_budget < 0)
            badGlyph("the outline exceeds its work limit");
    }
    void push(double v) {
        if (m_stack.size() >= kMaxType1Stack)
            badGlyph("operand stack overflow");
        m_stack.push_back(v);
    }
    double arg(size_t i) const {
        if (i >= m_stack.size())
            badGlyph("operand stack underflow");
        return m_stack[i];
    }
    void closeOpen() {
        if (m_open)
            m_path.append(PdfPathSegment::close());
        m_open = false;
    }
    void moveTo(double dx, double dy) {
        m_x += dx;
        m_y += dy;
        if (m_flex)
            return; // flex points are collected, not drawn
        closeOpen();
        m_path.append(PdfPathSegment::moveTo(m_x, m_y));
        m_open = true;
    }
    // Drawing after a closepath without a moveto starts a new subpath where the pen is.
    void beginIfClosed() {
        if (!m_open) {
            m_path.append(PdfPathSegment::moveTo(m_x, m_y));
            m_open = true;
        }
    }
    void lineTo(double dx, double dy) {
        beginIfClosed();
        m_x += dx;
        m_y += dy;
        m_path.append(PdfPathSegment::lineTo(m_x, m_y));
    }
    void curveTo(PdfPoint p1, PdfPoint p2, PdfPoint p3) {
        beginIfClosed();
        m_path.append(PdfPathSegment::cubicTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y));
        m_x = p3.x;
        m_y = p3.y;
    }
    void curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
        const PdfPoint p1{m_x + dx1, m_y + dy1};
        const PdfPoint p2{p1.x + dx2, p1.y + dy2};
        curveTo(p1, p2, PdfPoint{p2.x + dx3, p2.y + dy3});
    }

    void runCharString(const CffRange &range, int level) {
        const char *d = m_font.bytes.constData();
        qint64 pos = std::max<qint64>(0, range.offset);
        const qint64 end = std::min<qint64>(range.offset + range.length, m_font.bytes.size());
        auto next = [&]() -> int {
            if (pos >= end)
                badGlyph("the charstring ends inside a number");
            return uchar(d[pos++]);
        };
        while (pos < end && !m_ended) {
            charge(1 + m_path.segments().size() - m_charged);
            m_charged = m_path.segments().size();
            const int v = next();
            if (v >= 32) {
                if (v <= 246) {
                    push(v - 139);
                } else if (v <= 250) {
                    push((v - 247) * 256 + next() + 108);
                } else if (v <= 254) {
                    push(-(v - 251) * 256 - next() - 108);
                } else {
                    quint32 n = 0;
                    for (int i = 0; i < 4; ++i)
                        n = n << 8 | quint32(next());
                    push(qint32(n));
                }
                continue;
            }
            switch (v) {
            case 1:  // hstem
            case 3:  // vstem
                break;
            case 4: // vmoveto
                moveTo(0, arg(0));
                break;
            case 5: // rlineto
                lineTo(arg(0), arg(1));
                break;
            case 6: // hlineto
                lineTo(arg(0), 0);
                break;
            case 7: // vlineto
                lineTo(0, arg(0));
                break;
            case 8: // rrcurveto
                curve(arg(0), arg(1), arg(2), arg(3), arg(4), arg(5));
                break;
            case 9: // closepath: the pen stays where it is
                closeOpen();
                break;
            case 10: { // callsubr: the operands below the number stay
                const double number = arg(m_stack.size() - 1);
                m_stack.pop_back();
                if (level >= kMaxSubroutineDepth)
                    badGlyph("subroutines nest too deep");
                if (!(number >= 0 && number < double(m_font.subrs.size())))
                    badGlyph("a subroutine that does not exist");
                runCharString(m_font.subrs[size_t(number)], level + 1);
                continue;
            }
            case 11: // return
                return;
            case 13: // hsbw: the left side bearing point is where drawing starts
                m_x = m_origin.x + arg(0);
                m_y = m_origin.y;
                m_sideBearing = arg(0);
                break;
            case 14: // endchar
                closeOpen();
                m_ended = true;
                break;
            case 21: // rmoveto
                moveTo(arg(0), arg(1));
                break;
            case 22: // hmoveto
                moveTo(arg(0), 0);
                break;
            case 30: // vhcurveto
                curve(0, arg(0), arg(1), arg(2), arg(3), 0);
                break;
            case 31: // hvcurveto
                curve(arg(0), 0, arg(1), arg(2), 0, arg(3));
                break;
            case 12:
                if (escape(next()))
                    continue; // the operator leaves the stack as it wants it
                break;
            default:
                break; // reserved: ignored
            }
            m_stack.clear();
        }
    }

    // True when the operator has left the stack as it should stay.
    bool escape(int op) {
        switch (op) {
        case 0: // dotsection
        case 1: // vstem3
        case 2: // hstem3
            return false;
        case 6: // seac
            seac(arg(0), arg(1), arg(2), arg(3), arg(4));
            return false;
        case 7: // sbw
            m_x = m_origin.x + arg(0);
            m_y = m_origin.y + arg(1);
            m_sideBearing = arg(0);
            return false;
        case 12: { // div
            const double b = arg(m_stack.size() - 1);
            const double a = arg(m_stack.size() - 2);
            m_stack.resize(m_stack.size() - 2);
            push(b == 0 ? 0 : a / b);
            return true;
        }
        case 16: // callothersubr
            callOtherSubr();
            return true;
        case 17: // pop
            if (m_otherResults.empty())
                badGlyph("pop without a value");
            push(m_otherResults.back());
            m_otherResults.pop_back();
            return true;
        case 33: // setcurrentpoint
            m_x = m_origin.x + arg(0);
            m_y = m_origin.y + arg(1);
            return false;
        default:
            return false;
        }
    }

    // The other subroutines of the usual Subrs 0-3: flex (0 ends, 1 starts, 2 records a point) and hint
    // replacement (3). Hints are not used here, so hint replacement only hands back its subroutine number 3,
    // whose call does nothing. Any other leaves its operands for "pop", first operand first.
    void callOtherSubr() {
        const double number = arg(m_stack.size() - 1);
        const double countValue = arg(m_stack.size() - 2);
        if (!(countValue >= 0 && countValue <= double(m_stack.size() - 2)))
            badGlyph("other subroutine with missing operands");
        const size_t count = size_t(countValue);
        const size_t first = m_stack.size() - 2 - count;
        std::vector<double> args(m_stack.begin() + qsizetype(first), m_stack.end() - 2);
        m_stack.resize(first);
        m_otherResults.clear();
        if (number == 1) {
            m_flex = true;
            m_flexStart = PdfPoint{m_x, m_y};
            m_flexPoints.clear();
        } else if (number == 2) {
            if (m_flex && m_flexPoints.size() < 7)
                m_flexPoints.push_back(PdfPoint{m_x, m_y});
        } else if (number == 0) {
            // Two curves through the six points after the reference point; the pen ends at (x, y), which the
            // charstring takes back with "pop pop setcurrentpoint".
            const bool drawn = m_flex && m_flexPoints.size() == 7;
            m_flex = false;
            if (drawn) {
                m_x = m_flexStart.x;
                m_y = m_flexStart.y;
                curveTo(m_flexPoints[1], m_flexPoints[2], m_flexPoints[3]);
                curveTo(m_flexPoints[4], m_flexPoints[5], m_flexPoints[6]);
            }
            if (args.size() >= 3) {
                m_otherResults = {args[2] - m_origin.y, args[1] - m_origin.x};
                if (!drawn) // a damaged flex still leaves the pen where the charstring expects it
                    m_x = m_origin.x + args[1], m_y = m_origin.y + args[2];
            }
        } else if (number == 3) {
            m_otherResults = {3};
        } else {
            m_otherResults.assign(args.rbegin(), args.rend());
        }
        if (m_otherResults.size() > kMaxType1OtherStack)
            m_otherResults.resize(kMaxType1OtherStack);
    }

    // An accented glyph: the base (by its code in the standard encoding) where this glyph is, the accent moved so
    // that its own side bearing point falls at adx past this glyph's side bearing, ady up.
    void seac(double asb, double adx, double ady, double bchar, double achar) {
        if (m_isAccent)
            badGlyph("an accented glyph inside an accent");
        auto glyphOf = [&](double code) -> std::optional<int> {
            if (!(code >= 0 && code < 256))
                return std::nullopt;
            const char *name = pdftables::kStandardEncoding[int(code)];
            return name ? m_font.glyphIdForName(QByteArray(name)) : std::nullopt;
        };
        const auto base = glyphOf(bchar), accent = glyphOf(achar);
        closeOpen();
        if (base)
            Type1CharStringInterpreter(m_font, m_budget, m_path, m_origin, true).run(*base);
        if (accent)
            Type1CharStringInterpreter(m_font, m_budget, m_path,
                                       PdfPoint{m_origin.x + adx - asb + m_sideBearing, m_origin.y + ady}, true)
                .run(*accent);
        m_ended = true;
    }

    const Type1Font &m_font;
    qint64 &m_budget;
    PdfPath &m_path;
    const PdfPoint m_origin;
    const bool m_isAccent;
    qsizetype m_charged = 0;
    std::vector<double> m_stack;
    std::vector<double> m_otherResults;
    std::vector<PdfPoint> m_flexPoints;
    PdfPoint m_flexStart;
    double m_x = 0, m_y = 0, m_sideBearing = 0;
    bool m_open = false, m_ended = false, m_flex = false;
};

} // namespace

PdfPath type1GlyphOutline(const Type1Font &font, int glyphIndex) {
    PdfPath path;
    qint64 budget = kMaxType1GlyphWork;
    Type1CharStringInterpreter(font, budget, path, PdfPoint{0, 0}, false).run(glyphIndex);
    return path;
}

} // namespace pelidorn
