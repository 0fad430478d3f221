/*
 * Turns a path into values that a test can compare: a text form, an end point and a bounding box.
 * Each function walks the segments once in order. In a segment the last coordinate pair in use is
 * the end point and the pairs before it are control points, which is why each kind reads different
 * fields.
 */
#pragma once
// Paths as text for tests ("M0,0 L10,0 Q.. C.. Z"), their last point and their exact bounds.

#include "pdf/pdf_geometry.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelidorn::pathtext {

// Six significant digits hide rounding noise, so 0.1 + 0.2 prints as 0.3; 1234567 becomes
// 1.23457e+06.
inline QString n(double v) { return QString::number(v, 'g', 6); }

inline QString describe(const PdfPath &path) {
    QStringList parts;
    for (const PdfPathSegment &s : path.segments()) {
        switch (s.kind) {
        case PdfSegmentKind::moveTo:
            parts << QStringLiteral("M%1,%2").arg(n(s.x1), n(s.y1));
            break;
        case PdfSegmentKind::lineTo:
            parts << QStringLiteral("L%1,%2").arg(n(s.x1), n(s.y1));
            break;
        case PdfSegmentKind::quadTo:
            parts << QStringLiteral("Q%1,%2,%3,%4").arg(n(s.x1), n(s.y1), n(s.x2), n(s.y2));
            break;
        case PdfSegmentKind::cubicTo:
            parts << QStringLiteral("C%1,%2,%3,%4,%5,%6").arg(n(s.x1), n(s.y1), n(s.x2), n(s.y2), n(s.x3), n(s.y3));
            break;
        default:
            parts << QStringLiteral("Z");
        }
    }
    return parts.join(QLatin1Char(' '));
}

// The end point of the last drawing segment.
inline PdfPoint lastPoint(const PdfPath &path) {
    // Stays at its default value when the path has no segment with a point. A move counts as well
    // as a line or curve; a close leaves the point alone.
    PdfPoint p;
    for (const PdfPathSegment &s : path.segments())
        if (s.kind == PdfSegmentKind::quadTo)
            p = {s.x2, s.y2};
        else if (s.kind == PdfSegmentKind::cubicTo)
            p = {s.x3, s.y3};
        else if (s.kind != PdfSegmentKind::close)
            p = {s.x1, s.y1};
    return p;
}

// Exact bounds of lines and quadratic curves (the curve's extremes, not its control points).
inline PdfRect bounds(const PdfPath &path) {
    // Starts inside out so that the first point sets all four sides. A path without points returns
    // it unchanged, with x0 greater than x1.
    PdfRect r{1e300, 1e300, -1e300, -1e300};
    auto add = [&](double x, double y) {
        r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y), r.x1 = std::max(r.x1, x), r.y1 = std::max(r.y1, y);
    };
    PdfPoint cur;
    for (const PdfPathSegment &s : path.segments()) {
        if (s.kind == PdfSegmentKind::quadTo) {
            for (int axis = 0; axis < 2; ++axis) {
                const double a = axis ? cur.y : cur.x, b = axis ? s.y1 : s.x1, c = axis ? s.y2 : s.x2;
                const double d = a - 2 * b + c;
                if (d != 0) {
                    // The slope along this axis is zero at this t. From 0 through control 10 back
                    // to 0, d is -20 and t is 0.5, where the curve reaches 5, not 10. When d is 0
                    // the axis changes evenly and has no turning point.
                    const double t = (a - b) / d;
                    if (t > 0 && t < 1) {
                        const double u = 1 - t;
                        // Both coordinates belong to a point on the curve, so adding the other
                        // axis too cannot make the box too large.
                        add(u * u * cur.x + 2 * u * t * s.x1 + t * t * s.x2, u * u * cur.y + 2 * u * t * s.y1 + t * t * s.y2);
                    }
                }
            }
            add(s.x2, s.y2);
            cur = {s.x2, s.y2};
        } else if (s.kind == PdfSegmentKind::cubicTo) {
            // Extremes where the derivative a t^2 + b t + c of an axis is zero.
            for (int axis = 0; axis < 2; ++axis) {
                const double p0 = axis ? cur.y : cur.x, p1 = axis ? s.y1 : s.x1, p2 = axis ? s.y2 : s.x2,
                             p3 = axis ? s.y3 : s.x3;
                // The common factor 3 of the derivative is left out, as it does not move the
                // roots. For 0, 10, 10, 0 this gives a = 0, b = -20 and c = 10, so t is 0.5 and
                // the curve peaks at 7.5.
                const double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
                std::vector<double> roots;
                // With a near zero the quadratic formula would divide by almost nothing, so the
                // linear equation is solved instead.
                if (std::abs(a) < 1e-12) {
                    if (std::abs(b) > 1e-12)
                        roots.push_back(-c / b);
                } else if (const double d = b * b - 4 * a * c; d >= 0) {
                    roots.push_back((-b + std::sqrt(d)) / (2 * a));
                    roots.push_back((-b - std::sqrt(d)) / (2 * a));
                }
                for (const double t : roots)
                    if (t > 0 && t < 1) {
                        const double u = 1 - t;
                        auto at = [&](double q0, double q1, double q2, double q3) {
                            return u * u * u * q0 + 3 * u * u * t * q1 + 3 * u * t * t * q2 + t * t * t * q3;
                        };
                        add(at(cur.x, s.x1, s.x2, s.x3), at(cur.y, s.y1, s.y2, s.y3));
                    }
            }
            add(s.x3, s.y3);
            cur = {s.x3, s.y3};
        } else if (s.kind != PdfSegmentKind::close) {
            add(s.x1, s.y1);
            cur = {s.x1, s.y1};
        }
    }
    return r;
}

} // namespace pelidorn::pathtext
