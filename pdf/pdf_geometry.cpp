/*
 * Does the arithmetic for affine matrices and writes geometry values as text, with path segments
 * showing only the coordinates their kind uses. The hash of a segment is built to agree with its
 * equality.
 */
#include "pdf/pdf_geometry.h"

#include "pdf/pdf_object.h"

#include <QHash>
#include <QStringList>

namespace pelidorn {

namespace {
QString joined(std::initializer_list<double> values) {
    QStringList parts;
    for (double v : values)
        parts << pdfNumberText(v);
    return parts.join(QStringLiteral(", "));
}
} // namespace

PdfMatrix multiplyMatrices(const PdfMatrix &A, const PdfMatrix &B) {
    // The order of the operands matters: a translation by (5, 0) followed by a scale of 2 gives e
    // = 5 * 2 = 10, while the scale followed by the translation gives e = 5.
    return {A.a * B.a + A.b * B.c,       A.a * B.b + A.b * B.d,       A.c * B.a + A.d * B.c,
            A.c * B.b + A.d * B.d,       A.e * B.a + A.f * B.c + B.e, A.e * B.b + A.f * B.d + B.f};
}

PdfMatrix translationMatrix(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

PdfPoint transformPoint(const PdfMatrix &m, double x, double y) {
    return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

QString PdfMatrix::toString() const {
    return QStringLiteral("PdfMatrix(") + joined({a, b, c, d, e, f}) + QLatin1Char(')');
}

QString PdfRect::toString() const { return QStringLiteral("PdfRect(") + joined({x0, y0, x1, y1}) + QLatin1Char(')'); }

QString PdfPathSegment::toString() const {
    switch (kind) {
    case PdfSegmentKind::moveTo:
        return QStringLiteral("moveTo(") + joined({x1, y1}) + QLatin1Char(')');
    case PdfSegmentKind::lineTo:
        return QStringLiteral("lineTo(") + joined({x1, y1}) + QLatin1Char(')');
    case PdfSegmentKind::quadTo:
        return QStringLiteral("quadTo(") + joined({x1, y1, x2, y2}) + QLatin1Char(')');
    case PdfSegmentKind::cubicTo:
        return QStringLiteral("cubicTo(") + joined({x1, y1, x2, y2, x3, y3}) + QLatin1Char(')');
    case PdfSegmentKind::close:
        break;
    }
    return QStringLiteral("close");
}

uint qHash(const PdfPathSegment &s, uint seed) {
    // close() leaves all coordinates at 0, so its segments are equal and can share one fixed hash,
    // whatever the seed.
    if (s.kind == PdfSegmentKind::close)
        return 0;
    uint h = ::qHash(int(s.kind), seed);
    for (double v : {s.x1, s.y1, s.x2, s.y2, s.x3, s.y3})
        h = h * 31 + ::qHash(v + 0.0, seed); // + 0.0 makes -0.0 hash like 0.0, as they compare equal
    return h;
}

} // namespace pelidorn
