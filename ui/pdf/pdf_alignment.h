#pragma once
// What the rendered comparison derives from the change blocks: the boxes around changed text on each page,
// the page pairs that hold changes, and the scroll anchors that line the two page columns up; plus the
// column geometry shared by the page views, the scroll bars and the page numbers.

#include "pdf/pdf_text_layout.h"

#include <QHash>
#include <QRectF>
#include <QVector>

#include <optional>
#include <utility>
#include <vector>

namespace pelidorn {

using PdfPageSizes = std::vector<std::pair<double, double>>;
// Page index -> rectangles in page coordinates (points, origin top-left, y downwards).
using PdfPageBoxes = QHash<int, QVector<QRectF>>;

struct PdfPagePair {
    int left = 0;
    int right = 0;
    bool operator==(const PdfPagePair &o) const { return left == o.left && right == o.right; }
};

struct PdfScrollAnchor {
    double left = 0;
    double right = 0;
    bool operator==(const PdfScrollAnchor &o) const { return left == o.left && right == o.right; }
};

struct PdfAlignment {
    PdfPageBoxes leftBoxes, rightBoxes;
    std::vector<PdfPagePair> pairs;      // no duplicates, sorted by the left page
    std::vector<PdfScrollAnchor> anchors; // ascending on both sides
};

// The gap above the first page and below every page, in document units.
inline constexpr double kPdfPageGap = 8;
// A page without a known size.
inline constexpr double kPdfDefaultPageWidth = 595, kPdfDefaultPageHeight = 842;

// The size of page i: from the list, else 595 by 842.
std::pair<double, double> pdfPageSize(const PdfPageSizes &sizes, int index);
// Page tops of the laid-out column (8, then + height + 8) for `count` pages, sizes beyond the list default.
std::vector<double> pdfColumnPageTops(const PdfPageSizes &sizes, int count);
// 8 + the sum of (height + 8) over the pages, with the same defaults.
double pdfColumnHeight(const PdfPageSizes &sizes, int count);
// The widest page, 595 when no width is above 0.
double pdfColumnWidth(const PdfPageSizes &sizes, int count);

PdfAlignment alignPdfResult(const PdfComparisonResult &result);

// The position on the other side that lines up with position x of the source side: piecewise linear between
// the anchors, clamped to the first and last. The anchors must ascend on both sides (alignPdfResult keeps
// them so), which makes the mapping monotonic in both directions.
double mapScrollPosition(const std::vector<PdfScrollAnchor> &anchors, bool fromLeft, double x);

// The 1-based page shown at document position y: the first page whose bottom edge lies below y (the gap
// after a page counts to the next); without sizes 850 units a page; clamped to [1, count].
int pageNumberAt(const PdfPageSizes &sizes, int count, double y);

// The scroll thumb of a track of height h: (offset, extent), none when there is no thumb.
std::optional<std::pair<double, double>> pdfScrollThumb(double position, double contentHeight,
                                                        double viewportHeight, double zoom, double trackHeight);

// The page-field entry as a page number of a document of `count` pages; none when it is not one.
std::optional<int> parsePageField(const QString &text, int count);

// The last part of each garbled side's path (split at "/" and "\"), joined by line breaks.
QString garbledFileNames(const PdfComparisonResult &result, const QString &leftPath, const QString &rightPath);

// Pair navigation: the next / previous index with wrap-around; -1 stays -1 when there are no pairs.
int nextPairIndex(int current, int count);
int previousPairIndex(int current, int count);

} // namespace pelidorn
