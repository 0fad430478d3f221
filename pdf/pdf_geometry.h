#pragma once
// Geometry values of the PDF engine: the affine matrix, the rectangle, and the path with its
// segment kinds. Coordinates are PDF units, y upwards.

#include <QString>
#include <QVector>

namespace pelidorn {

struct PdfMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    friend bool operator==(const PdfMatrix &, const PdfMatrix &) = default;
    QString toString() const; // "PdfMatrix(1, 0, 0, 1, 0, 0)"
};

struct PdfPoint {
    double x = 0, y = 0;
    friend bool operator==(const PdfPoint &, const PdfPoint &) = default;
};

// The matrix that applies `first`, then `second`.
PdfMatrix multiplyMatrices(const PdfMatrix &first, const PdfMatrix &second);
PdfMatrix translationMatrix(double tx, double ty);
PdfPoint transformPoint(const PdfMatrix &m, double x, double y);

// Four numbers as written (a page box is not normalised: x0 may exceed x1).
struct PdfRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    friend bool operator==(const PdfRect &, const PdfRect &) = default;
    QString toString() const; // "PdfRect(0, 0, 612, 792)"
};

enum class PdfSegmentKind { moveTo, lineTo, quadTo, cubicTo, close };

struct PdfPathSegment {
    PdfSegmentKind kind = PdfSegmentKind::close;
    // moveTo/lineTo use (x1, y1) as their point; quadTo (x1, y1) control and (x2, y2) end;
    // cubicTo all three pairs. Unused values stay 0, so equality and hash can compare all six.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;

    static PdfPathSegment moveTo(double x, double y) { return {PdfSegmentKind::moveTo, x, y}; }
    static PdfPathSegment lineTo(double x, double y) { return {PdfSegmentKind::lineTo, x, y}; }
    static PdfPathSegment quadTo(double cx, double cy, double x, double y) {
        return {PdfSegmentKind::quadTo, cx, cy, x, y};
    }
    static PdfPathSegment cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
        return {PdfSegmentKind::cubicTo, c1x, c1y, c2x, c2y, x, y};
    }
    static PdfPathSegment close() { return {}; }

    friend bool operator==(const PdfPathSegment &, const PdfPathSegment &) = default;
    QString toString() const; // "lineTo(1, 2)", "close"
};
uint qHash(const PdfPathSegment &s, uint seed = 0);

class PdfPath {
public:
    void append(const PdfPathSegment &s) { m_segments.append(s); }
    void append(const PdfPath &other) { m_segments.append(other.m_segments); }
    const QVector<PdfPathSegment> &segments() const { return m_segments; }
    bool isEmpty() const { return m_segments.isEmpty(); }
    friend bool operator==(const PdfPath &, const PdfPath &) = default;

private:
    QVector<PdfPathSegment> m_segments;
};

} // namespace pelidorn
