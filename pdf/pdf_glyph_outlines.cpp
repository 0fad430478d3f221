/*
 * Turns glyph programs into paths in font units. A glyph index is dispatched on the kind of font:
 * CFF charstrings run on a small stack machine that keeps the current point and flattens cubics to
 * quadratics, while TrueType entries are unpacked point by point and composites recurse with a
 * combined matrix. Both append to a single path and draw on a work budget created at the public
 * entry point and passed down by reference, so accents, subroutines and components of one glyph
 * share it. Damaged data ends in PdfFormatException, while missing glyphs and calls past the
 * nesting limits simply add nothing.
 */
#include "pdf/pdf_glyph_outlines.h"

#include "pdf/pdf_glyph_tables.h"

#include <algorithm>
#include <cmath>

namespace pelidorn {

namespace {

[[noreturn]] void outOfRange(const char *what) {
    throw PdfFormatException(QStringLiteral("Glyph data ends early (%1)").arg(QLatin1String(what)));
}

// One glyph (with its subroutines, accents or components) may read and append at most this much, so that a
// subroutine or component that is called many times on every nesting level cannot run for an exponential time
// or fill memory.
constexpr qint64 kMaxGlyphWork = 1'000'000;

// Costs are charged before or soon after the work they stand for, and the budget may reach exactly
// zero: with 1 left, a cost of 1 passes and the next one throws.
void charge(qint64 &budget, qint64 cost) {
    budget -= cost;
    if (budget < 0)
        throw PdfFormatException(QStringLiteral("Glyph outline exceeds its work limit"));
}

// Declared early because composeAccented calls back into it, while its definition needs the
// complete interpreter class.
PdfPath cffOutline(const CffFont &font, int glyphIndex, int accentDepth, qint64 &budget);

// Checked big-endian reads within [begin, end) of the font's bytes.
struct ByteReader {
    const QByteArray &bytes;
    // pos only moves forward. end is the limit claimed by the font's own offsets, so it may lie
    // past the real bytes; u8 therefore checks against both.
    qint64 pos, end;

    uchar u8() {
        if (pos < 0 || pos >= end || pos >= bytes.size())
            outOfRange("byte");
        return uchar(bytes.constData()[pos++]);
    }
    int u16() {
        // The high byte goes into a local first, because the operands of | have no fixed
        // evaluation order and both reads advance pos.
        const int hi = u8();
        return (hi << 8) | u8();
    }
    int s16() { return qint16(quint16(u16())); }
    qint32 s32() {
        const quint32 v = (quint32(u16()) << 16) | quint32(u16());
        return qint32(v);
    }
    void skip(qint64 n) {
        // Comparing with the remaining length instead of adding to pos keeps a huge n from
        // overflowing.
        if (n < 0 || n > end - pos)
            outOfRange("skip");
        pos += n;
    }
};

// Weights the four control points by the cubic Bernstein polynomials. At t = 1 only the last
// weight is left, so a curve's final piece ends on p[3] itself.
PdfPoint cubicPoint(const PdfPoint p[4], double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x, a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

// The derivative of the cubic, used for its direction only. It is the zero vector at t = 0 when
// p[0] and p[1] coincide, a case cubicToQuads has to catch.
PdfPoint cubicTangent(const PdfPoint p[4], double t) {
    const double u = 1 - t;
    const double a = 3 * u * u, b = 6 * u * t, c = 3 * t * t;
    return {a * (p[1].x - p[0].x) + b * (p[2].x - p[1].x) + c * (p[3].x - p[2].x),
            a * (p[1].y - p[0].y) + b * (p[2].y - p[1].y) + c * (p[3].y - p[2].y)};
}

// Subroutine operands are stored shifted down by this bias so that short negative numbers are used
// too. With 100 subroutines the bias is 107, and the operand -107 calls subroutine 0.
int subroutineBias(size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Runs one charstring. Numbers pile up on m_stack, and an operator consumes the whole stack and
// clears it, except for subroutine calls and returns. The object holds references to the font, the
// local subroutines and the budget, which must outlive it.
class CharStringInterpreter {
public:
    CharStringInterpreter(const CffFont &font, const std::vector<CffRange> &local, int accentDepth, qint64 &budget)
        : m_font(font), m_local(local), m_accentDepth(accentDepth), m_localBias(subroutineBias(local.size())),
          m_globalBias(subroutineBias(font.globalSubrs.size())), m_budget(budget) {}

    // Closes a contour left open by a charstring that ended without endchar. The path is moved
    // out, so an interpreter serves for a single run.
    PdfPath run(const CffRange &charString) {
        runCharString(charString, 0);
        if (m_open)
            m_path.append(PdfPathSegment::close());
        return std::move(m_path);
    }

private:
    // Missing operands read as 0, so a move with too few numbers stays within the stack.
    double arg(size_t i) const { return i < m_stack.size() ? m_stack[i] : 0.0; }

    // The first stem, move or endchar operator may carry the glyph width as an extra leading
    // operand. It is dropped so the real operands start at index 0; after that first operator
    // nothing is dropped again, whatever the operand count.
    void takeWidth(bool hasWidth) {
        if (m_widthTaken)
            return;
        m_widthTaken = true;
        if (hasWidth && !m_stack.empty())
            m_stack.erase(m_stack.begin());
    }
    void moveTo(double dx, double dy) {
        // Charstrings have no close operator: a new move implies the end of the contour before it.
        if (m_open)
            m_path.append(PdfPathSegment::close());
        m_x += dx;
        m_y += dy;
        m_path.append(PdfPathSegment::moveTo(m_x, m_y));
        m_open = true;
    }
    void lineTo(double dx, double dy) {
        m_x += dx;
        m_y += dy;
        m_path.append(PdfPathSegment::lineTo(m_x, m_y));
    }
    // A cubic by three relative steps from the current point.
    void curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
        const PdfPoint p0{m_x, m_y};
        const PdfPoint p1{p0.x + dx1, p0.y + dy1};
        const PdfPoint p2{p1.x + dx2, p1.y + dy2};
        const PdfPoint p3{p2.x + dx3, p2.y + dy3};
        cubicToQuads(m_path, p0, p1, p2, p3);
        m_x = p3.x;
        m_y = p3.y;
    }
    // A cubic by absolute points.
    void curveTo(PdfPoint p1, PdfPoint p2, PdfPoint p3) {
        cubicToQuads(m_path, PdfPoint{m_x, m_y}, p1, p2, p3);
        m_x = p3.x;
        m_y = p3.y;
    }
    void stems() {
        // Stem hints come in pairs, so an odd count means a width in front: 5 operands are a width
        // and 2 stems. The stems are not drawn, but their number decides how long a later hint
        // mask is.
        takeWidth(m_stack.size() % 2 == 1);
        m_stems += int(m_stack.size() / 2);
    }

    void runCharString(const CffRange &range, int level) {
        // Each subroutine gets its own reader, while the stack, the current point and the stem
        // count carry over between caller and callee.
        ByteReader r{m_font.bytes, range.offset, range.offset + range.length};
        // m_ended is tested on every nesting level, so an endchar inside a subroutine also stops
        // all its callers.
        while (r.pos < r.end && !m_ended) {
            // Each byte code costs 1 plus the segments appended since the last charge. An operator
            // that draws 40 segments is thus paid for when the next byte code is read.
            charge(m_budget, 1 + m_path.segments().size() - m_segmentsCharged);
            m_segmentsCharged = m_path.segments().size();
            const int b0 = r.u8();
            if (b0 == 28) {
                m_stack.push_back(r.s16());
                continue;
            }
            if (b0 >= 32 && b0 <= 246) {
                // One-byte integers: 32 gives -107, 139 gives 0 and 246 gives 107.
                m_stack.push_back(b0 - 139);
                continue;
            }
            if (b0 >= 247 && b0 <= 250) {
                // Two-byte integers continue where the one-byte range stops: 247 0 gives 108 and
                // 250 255 gives 3 * 256 + 255 + 108 = 1131. The branch below mirrors this for -108
                // to -1131.
                m_stack.push_back((b0 - 247) * 256 + r.u8() + 108);
                continue;
            }
            if (b0 >= 251 && b0 <= 254) {
                m_stack.push_back(-(b0 - 251) * 256 - r.u8() - 108);
                continue;
            }
            if (b0 == 255) {
                // Fixed-point number with 16 fraction bits: the integer 98304 reads as 1.5.
                m_stack.push_back(r.s32() / 65536.0);
                continue;
            }
            // Counted before takeWidth may drop an operand, so the width tests below see the full
            // count, and the moves read through arg() afterwards.
            const size_t n = m_stack.size();
            switch (b0) {
            case 1:
            case 3:
            case 18:
            case 23:
                stems();
                break;
            case 19:
            case 20:
                // Operands still on the stack at a mask are stems without an operator of their
                // own. They must be counted before the skip: the mask has one bit per stem, so 9
                // stems take 2 bytes, and a wrong count would run mask bytes as operators.
                stems();
                r.skip((m_stems + 7) / 8);
                break;
            case 21:
                takeWidth(n >= 3);
                moveTo(arg(0), arg(1));
                break;
            case 22:
                takeWidth(n >= 2);
                moveTo(arg(0), 0);
                break;
            case 4:
                takeWidth(n >= 2);
                moveTo(0, arg(0));
                break;
            case 5:
                for (size_t i = 0; i + 1 < n; i += 2)
                    lineTo(m_stack[i], m_stack[i + 1]);
                break;
            case 6:
            case 7:
                for (size_t i = 0; i < n; ++i) {
                    // Operator 6 starts with a horizontal line and 7 with a vertical one; the
                    // direction then alternates with every operand.
                    const bool horizontal = (i % 2 == 0) == (b0 == 6);
                    lineTo(horizontal ? m_stack[i] : 0, horizontal ? 0 : m_stack[i]);
                }
                break;
            case 8:
                for (size_t i = 0; i + 6 <= n; i += 6)
                    curve(m_stack[i], m_stack[i + 1], m_stack[i + 2], m_stack[i + 3], m_stack[i + 4], m_stack[i + 5]);
                break;
            case 24: {
                size_t i = 0;
                // Curves of six operands, then one line of two: 14 operands give two curves, and
                // the line takes the last pair. i never passes n, so the unsigned difference
                // cannot wrap.
                for (; n - i > 2 && i + 6 <= n; i += 6)
                    curve(m_stack[i], m_stack[i + 1], m_stack[i + 2], m_stack[i + 3], m_stack[i + 4], m_stack[i + 5]);
                if (n - i == 2)
                    lineTo(m_stack[i], m_stack[i + 1]);
                break;
            }
            case 25: {
                size_t i = 0;
                // The reverse order: lines until exactly six operands are left for the closing
                // curve, so 10 operands give two lines and a curve.
                for (; n - i > 6; i += 2)
                    lineTo(m_stack[i], m_stack[i + 1]);
                if (n - i == 6)
                    curve(m_stack[i], m_stack[i + 1], m_stack[i + 2], m_stack[i + 3], m_stack[i + 4], m_stack[i + 5]);
                break;
            }
            case 26:
            case 27: {
                size_t i = 0;
                double first = 0;
                // An odd count puts one extra number in front, the cross-direction start of the
                // first curve; it is reset to 0 after that curve.
                if (n % 2 == 1)
                    first = m_stack[i++];
                for (; i + 4 <= n; i += 4) {
                    if (b0 == 26)
                        curve(first, m_stack[i], m_stack[i + 1], m_stack[i + 2], 0, m_stack[i + 3]);
                    else
                        curve(m_stack[i], first, m_stack[i + 1], m_stack[i + 2], m_stack[i + 3], 0);
                    first = 0;
                }
                break;
            }
            case 30:
            case 31: {
                bool horizontal = b0 == 31;
                for (size_t i = 0; i + 4 <= n; i += 4) {
                    // Curves alternately start horizontal and vertical and end at a right angle to
                    // that. A fifth number in the last group bends the final tangent off the axis:
                    // with 9 operands the second curve takes m_stack[8] as its extra step.
                    const double last = n - i == 5 ? m_stack[i + 4] : 0;
                    if (horizontal)
                        curve(m_stack[i], 0, m_stack[i + 1], m_stack[i + 2], last, m_stack[i + 3]);
                    else
                        curve(0, m_stack[i], m_stack[i + 1], m_stack[i + 2], m_stack[i + 3], last);
                    horizontal = !horizontal;
                }
                break;
            }
            case 10:
            case 29: {
                if (m_stack.empty() || level >= kMaxSubroutineDepth)
                    continue; // the number stays
                const bool local = b0 == 10;
                const double number = m_stack.back();
                m_stack.pop_back();
                // The clamp comes before the cast because converting a double outside the
                // integer's range is undefined. An index that still misses the list is ignored,
                // and the charstring goes on.
                const qint64 index = qint64(std::trunc(std::clamp(number, -1e9, 1e9))) + (local ? m_localBias : m_globalBias);
                const std::vector<CffRange> &subrs = local ? m_local : m_font.globalSubrs;
                if (index >= 0 && index < qint64(subrs.size()))
                    runCharString(subrs[size_t(index)], level + 1);
                continue; // the rest of the stack stays
            }
            case 11:
                // Returns to the caller without clearing the stack, so a subroutine can leave
                // operands behind for it.
                return;
            case 14:
                // endchar takes no operands or the four of an accented glyph, so 1 or 5 means a
                // width is in front. The size is read again afterwards, since takeWidth may have
                // removed one.
                takeWidth(n == 1 || n == 5);
                if (m_stack.size() == 4)
                    composeAccented(m_stack[0], m_stack[1], m_stack[2], m_stack[3]);
                if (m_open)
                    m_path.append(PdfPathSegment::close());
                // Marks the contour as closed so that run() does not append a second close.
                m_open = false;
                m_ended = true;
                break;
            case 12:
                escape(r.u8());
                break;
            default:
                break;
            }
            // Reached by operators only: the number and call branches use continue to keep their
            // operands. Unknown operators lose theirs here.
            m_stack.clear();
        }
    }

    // The flex operators: each draws two joined curves with some coordinates left out because they
    // follow from the starting point. With too few operands nothing is drawn.
    void escape(int b1) {
        const size_t n = m_stack.size();
        const double x0 = m_x, y0 = m_y;
        auto s = [&](size_t i) { return m_stack[i]; };
        if (b1 == 34 && n >= 7) {
            curve(s(0), 0, s(1), s(2), s(3), 0);
            // m_y has already moved by s(2), so y0 - m_y brings the second curve back to the
            // starting height: a rise of 10 is followed by -10.
            curve(s(4), 0, s(5), y0 - m_y, s(6), 0);
        } else if (b1 == 35 && n >= 12) {
            curve(s(0), s(1), s(2), s(3), s(4), s(5));
            curve(s(6), s(7), s(8), s(9), s(10), s(11));
        } else if (b1 == 36 && n >= 9) {
            curve(s(0), s(1), s(2), s(3), s(4), 0);
            const PdfPoint c1{m_x + s(5), m_y};
            const PdfPoint c2{c1.x + s(6), c1.y + s(7)};
            curveTo(c1, c2, PdfPoint{c2.x + s(8), y0});
        } else if (b1 == 37 && n >= 11) {
            // The last operand is a single number whose axis is the one travelled further over the
            // first five steps. With dx = 50 and dy = 3 it extends x, and y returns to y0.
            double dx = 0, dy = 0;
            for (int i = 0; i < 10; i += 2) {
                dx += s(size_t(i));
                dy += s(size_t(i + 1));
            }
            curve(s(0), s(1), s(2), s(3), s(4), s(5));
            const PdfPoint c1{m_x + s(6), m_y + s(7)};
            const PdfPoint c2{c1.x + s(8), c1.y + s(9)};
            const PdfPoint end = std::abs(dx) > std::abs(dy) ? PdfPoint{c2.x + s(10), y0} : PdfPoint{x0, c2.y + s(10)};
            curveTo(c1, c2, end);
        }
    }

    // Draws the base glyph where it stands and the accent shifted by (adx, ady). Both are looked
    // up by their standard encoding names and run in interpreters of their own, one accent level
    // deeper, on the same budget. If either code has no name, neither is drawn.
    void composeAccented(double adx, double ady, double bchar, double achar) {
        if (m_accentDepth >= kMaxAccentDepth)
            return;
        auto nameOf = [](double code) -> const char * {
            const double c = std::trunc(code);
            return c >= 0 && c < 256 ? pdftables::kStandardEncoding[int(c)] : nullptr;
        };
        const char *base = nameOf(bchar), *accent = nameOf(achar);
        if (!base || !accent)
            return;
        if (const auto gid = cffGlyphIdForName(m_font, base))
            m_path.append(cffOutline(m_font, *gid, m_accentDepth + 1, m_budget));
        if (const auto gid = cffGlyphIdForName(m_font, accent)) {
            const PdfPath a = cffOutline(m_font, *gid, m_accentDepth + 1, m_budget);
            for (PdfPathSegment seg : a.segments()) {
                // A close has no coordinates; the other kinds shift only the points they use.
                if (seg.kind != PdfSegmentKind::close) {
                    seg.x1 += adx, seg.y1 += ady;
                    if (seg.kind == PdfSegmentKind::quadTo || seg.kind == PdfSegmentKind::cubicTo)
                        seg.x2 += adx, seg.y2 += ady;
                    if (seg.kind == PdfSegmentKind::cubicTo)
                        seg.x3 += adx, seg.y3 += ady;
                }
                m_path.append(seg);
            }
        }
    }

    const CffFont &m_font;
    const std::vector<CffRange> &m_local;
    const int m_accentDepth;
    const int m_localBias, m_globalBias;
    // A reference to the one budget of the whole glyph, so nested accent glyphs cannot start
    // afresh.
    qint64 &m_budget;
    qsizetype m_segmentsCharged = 0;
    PdfPath m_path;
    std::vector<double> m_stack;
    double m_x = 0, m_y = 0;
    bool m_open = false, m_widthTaken = false, m_ended = false;
    int m_stems = 0;
};

// Appends one glyph, simple or composite, to the shared path with m applied. Each call costs at
// least 1, even when the glyph is empty or too deep, so a composite that names itself is bounded
// in depth by the nesting limit and in breadth by the budget.
void appendTrueTypeGlyph(const TrueTypeFont &font, int glyphIndex, PdfPath &path, const PdfMatrix &m, int depth,
                         qint64 &budget) {
    charge(budget, 1);
    if (depth > kMaxCompositeDepth || glyphIndex < 0 || size_t(glyphIndex) + 1 >= font.loca.size())
        return;
    // A glyph's data runs to the offset of the next one, which is why the check above needs
    // glyphIndex + 1. Equal offsets mean a glyph without an outline.
    const qint64 start = font.loca[size_t(glyphIndex)], end = font.loca[size_t(glyphIndex) + 1];
    if (start >= end)
        return;
    ByteReader r{font.bytes, font.glyfOffset + start, std::min<qint64>(font.glyfOffset + end, font.bytes.size())};
    const int contours = r.s16();
    // Passes over the bounding box, four 16-bit numbers that the outline does not need.
    r.skip(8);
    if (contours == 0)
        return;
    if (contours > 0) {
        std::vector<int> ends;
        ends.resize(size_t(contours));
        for (int &e : ends)
            e = r.u16();
        // The last contour end is the index of the last point. The points are charged before the
        // flag and point arrays are allocated.
        const int count = ends.back() + 1;
        charge(budget, count);
        r.skip(r.u16());
        std::vector<uchar> flags;
        flags.reserve(size_t(count));
        while (int(flags.size()) < count) {
            const uchar f = r.u8();
            flags.push_back(f);
            // Bit 8 says the next byte holds a repeat count: a flag followed by 3 stands for four
            // points. The cap at count keeps a long repeat from adding extra flags.
            if (f & 8)
                for (int k = r.u8(); k > 0 && int(flags.size()) < count; --k)
                    flags.push_back(f);
        }
        std::vector<TrueTypePoint> points;
        points.resize(size_t(count));
        // Decodes one axis as running differences. With shortBit set, one byte holds the size and
        // sameBit its sign; without it, sameBit means no change, and otherwise a signed 16-bit
        // step follows.
        auto coordinates = [&](int shortBit, int sameBit, bool isX) {
            int v = 0;
            for (int i = 0; i < count; ++i) {
                const uchar f = flags[size_t(i)];
                if (f & shortBit)
                    v += (f & sameBit) ? r.u8() : -r.u8();
                else if (!(f & sameBit))
                    v += r.s16();
                (isX ? points[size_t(i)].x : points[size_t(i)].y) = v;
                points[size_t(i)].onCurve = f & 1;
            }
        };
        // All x steps are stored before the y steps, so the two passes must keep this order.
        coordinates(2, 16, true);
        coordinates(4, 32, false);
        int first = 0;
        for (const int last : ends) {
            // Only the last end is sure to fit count, so an earlier end that is larger has to be
            // refused here.
            if (last >= count)
                outOfRange("contour end");
            // Contour ends that fall back make later contours walk the same points again: each walk is charged.
            charge(budget, std::max(0, last - first + 1));
            appendContour(points, first, last, path, m);
            first = last + 1;
        }
        return;
    }
    for (;;) {
        const int flags = r.u16();
        const int component = r.u16();
        double arg1, arg2;
        if (flags & 1) {
            arg1 = r.s16();
            arg2 = r.s16();
        } else {
            arg1 = qint8(r.u8());
            arg2 = qint8(r.u8());
        }
        // Only with flag 2 are the arguments offsets; otherwise the component is placed at offset
        // 0.
        const double dx = (flags & 2) ? arg1 : 0, dy = (flags & 2) ? arg2 : 0;
        double a = 1, b = 0, c = 0, d = 1;
        // Scale factors have 14 fraction bits: 16384 is 1.0 and 8192 is 0.5. Flags 8, 64 and 128
        // stand for one shared scale, one per axis, or a full 2x2 matrix.
        auto f214 = [&] { return r.s16() / 16384.0; };
        if (flags & 8) {
            a = d = f214();
        } else if (flags & 64) {
            a = f214();
            d = f214();
        } else if (flags & 128) {
            a = f214();
            b = f214();
            c = f214();
            d = f214();
        }
        // Combining with m makes the placements of nested composites add up.
        appendTrueTypeGlyph(font, component, path, multiplyMatrices(PdfMatrix{a, b, c, d, dx, dy}, m), depth + 1,
                            budget);
        // Flag 32 announces another component after this one.
        if (!(flags & 32))
            break;
    }
}

} // namespace

int unitsPerEm(const FontProgram &program) {
    return std::visit([](const auto &p) { return p.unitsPerEm; }, program);
}

PdfPath glyphOutline(const FontProgram &program, int glyphIndex) {
    if (const auto *tt = std::get_if<TrueTypeFont>(&program))
        return trueTypeGlyphOutline(*tt, glyphIndex);
    if (const auto *t1 = std::get_if<Type1Font>(&program))
        return type1GlyphOutline(*t1, glyphIndex);
    // The last alternative is assumed rather than tested, so a new type in FontProgram needs its
    // own branch above or std::get throws.
    return cffGlyphOutline(std::get<CffFont>(program), glyphIndex);
}

std::optional<int> glyphIdForName(const FontProgram &program, const QByteArray &name) {
    if (const auto *t1 = std::get_if<Type1Font>(&program))
        return t1->glyphIdForName(name);
    if (const auto *cff = std::get_if<CffFont>(&program))
        return cffGlyphIdForName(*cff, std::string_view(name.constData(), size_t(name.size())));
    return std::nullopt;
}

// Starts a fresh budget for one glyph. Nested accents must go through cffOutline instead, or each
// would get the full amount again.
PdfPath cffGlyphOutline(const CffFont &font, int glyphIndex, int accentDepth) {
    qint64 budget = kMaxGlyphWork;
    return cffOutline(font, glyphIndex, accentDepth, budget);
}

namespace {
PdfPath cffOutline(const CffFont &font, int glyphIndex, int accentDepth, qint64 &budget) {
    if (glyphIndex < 0 || size_t(glyphIndex) >= font.charStrings.size())
        return {};
    // The interpreter keeps a reference to its list, so the empty fallback has to outlive the
    // call. With it, local subroutine calls find nothing and are skipped.
    static const std::vector<CffRange> none;
    const std::vector<CffRange> *local = &none;
    if (font.isCidKeyed) {
        // In a CID-keyed font each glyph selects the private data, and so the local subroutines,
        // it was written for. A glyph without a selection uses entry 0.
        const int fd = font.fdSelect && size_t(glyphIndex) < font.fdSelect->size() ? (*font.fdSelect)[size_t(glyphIndex)] : 0;
        if (font.fdPrivates && fd >= 0 && size_t(fd) < font.fdPrivates->size() && (*font.fdPrivates)[size_t(fd)])
            local = &(*font.fdPrivates)[size_t(fd)]->localSubrs;
    } else if (font.fontPrivate) {
        local = &font.fontPrivate->localSubrs;
    }
    return CharStringInterpreter(font, *local, accentDepth, budget).run(font.charStrings[size_t(glyphIndex)]);
}
} // namespace

PdfPath trueTypeGlyphOutline(const TrueTypeFont &font, int glyphIndex) {
    PdfPath path;
    qint64 budget = kMaxGlyphWork;
    appendTrueTypeGlyph(font, glyphIndex, path, PdfMatrix(), 0, budget);
    return path;
}

// Splits the cubic at t = 0.25, 0.5 and 0.75. Each piece keeps its end points and takes as control
// point the crossing of its two end tangents. p0 itself is not appended, so the path must already
// stand there.
void cubicToQuads(PdfPath &path, PdfPoint p0, PdfPoint p1, PdfPoint p2, PdfPoint p3) {
    const PdfPoint p[4] = {p0, p1, p2, p3};
    PdfPoint a = p0;
    for (int k = 0; k < 4; ++k) {
        const double t0 = k / 4.0, t1 = (k + 1) / 4.0;
        const PdfPoint b = cubicPoint(p, t1);
        const PdfPoint d0 = cubicTangent(p, t0), d1 = cubicTangent(p, t1);
        const double cross = d1.x * d0.y - d0.x * d1.y;
        PdfPoint control{(a.x + b.x) / 2, (a.y + b.y) / 2};
        // Parallel or zero tangents have no usable crossing; the midpoint of the chord then gives
        // a straight piece.
        if (std::abs(cross) >= 1e-9) {
            // Solves for the distance s along d0: from (0, 0) heading (1, 0) to (1, 1) heading (0,
            // 1), cross is -1 and s is 1, so the control point is (1, 0).
            const double s = (d1.x * (b.y - a.y) - d1.y * (b.x - a.x)) / cross;
            control = PdfPoint{a.x + s * d0.x, a.y + s * d0.y};
        }
        path.append(PdfPathSegment::quadTo(control.x, control.y, b.x, b.y));
        a = b;
    }
}

// Two off-curve points in a row imply an on-curve point halfway between them, which is how runs of
// them are split into quadratics. An invalid point range adds nothing.
void appendContour(const std::vector<TrueTypePoint> &points, int first, int last, PdfPath &path, const PdfMatrix &m) {
    if (last < first || first < 0 || size_t(last) >= points.size())
        return;
    const int count = last - first + 1;
    auto at = [&](int i) -> const TrueTypePoint & { return points[size_t(first + ((i % count) + count) % count)]; };
    auto map = [&](double x, double y) { return transformPoint(m, x, y); };
    int current = -1;
    for (int i = 0; i < count; ++i)
        if (at(i).onCurve) {
            current = i;
            break;
        }
    PdfPoint start;
    if (current >= 0) {
        start = {at(current).x, at(current).y};
    } else {
        // With no on-curve point at all, the contour starts at the implied point between the last
        // and the first. current is set to the last, so the walk begins at point 0.
        start = {(at(0).x + at(count - 1).x) / 2, (at(0).y + at(count - 1).y) / 2};
        current = count - 1;
    }
    const PdfPoint s = map(start.x, start.y);
    path.append(PdfPathSegment::moveTo(s.x, s.y));
    // Stops after count points, the starting one included, which brings the path back to its
    // start. On, off, on gives a quadratic using two points, then a line to the first.
    for (int consumed = 0; consumed < count;) {
        const TrueTypePoint &next = at(current + 1);
        if (next.onCurve) {
            const PdfPoint p = map(next.x, next.y);
            path.append(PdfPathSegment::lineTo(p.x, p.y));
            ++consumed;
            ++current;
            continue;
        }
        const TrueTypePoint &after = at(current + 2);
        const PdfPoint c = map(next.x, next.y);
        if (after.onCurve) {
            const PdfPoint e = map(after.x, after.y);
            path.append(PdfPathSegment::quadTo(c.x, c.y, e.x, e.y));
            consumed += 2;
            current += 2;
        } else {
            const PdfPoint e = map((next.x + after.x) / 2, (next.y + after.y) / 2);
            path.append(PdfPathSegment::quadTo(c.x, c.y, e.x, e.y));
            ++consumed;
            ++current;
        }
    }
    path.append(PdfPathSegment::close());
}

} // namespace pelidorn
