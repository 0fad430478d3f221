/*
 * Turns a comparison result into page geometry: highlight boxes, page pairs and scroll anchors.
 * alignPdfResult goes over the change blocks twice, first for boxes and pairs, then for anchors
 * placed at page tops. mapScrollPosition reads those anchors to carry a position from one column
 * to the other, and relies on them ascending on both sides. The functions share no state; what
 * ties them together is the column rule of one gap, then a page and a gap in turn.
 */
#include "ui/pdf/pdf_alignment.h"

#include <algorithm>
#include <cmath>

namespace pelidorn {

std::pair<double, double> pdfPageSize(const PdfPageSizes &sizes, int index) {
    if (index >= 0 && size_t(index) < sizes.size())
        return sizes[size_t(index)];
    return {kPdfDefaultPageWidth, kPdfDefaultPageHeight};
}

// With two pages of unknown size the tops are 8 and 858, as 8 + 842 + 8 = 858.
std::vector<double> pdfColumnPageTops(const PdfPageSizes &sizes, int count) {
    std::vector<double> tops;
    tops.reserve(size_t(std::max(count, 0)));
    double top = kPdfPageGap;
    for (int i = 0; i < count; ++i) {
        tops.push_back(top);
        top += pdfPageSize(sizes, i).second + kPdfPageGap;
    }
    return tops;
}

double pdfColumnHeight(const PdfPageSizes &sizes, int count) {
    double h = kPdfPageGap;
    for (int i = 0; i < count; ++i)
        h += pdfPageSize(sizes, i).second + kPdfPageGap;
    return h;
}

double pdfColumnWidth(const PdfPageSizes &sizes, int count) {
    double w = 0;
    for (int i = 0; i < count; ++i)
        w = std::max(w, pdfPageSize(sizes, i).first);
    return w > 0 ? w : kPdfDefaultPageWidth;
}

namespace {
QRectF boxOf(const PdfTextFragment &f) { return QRectF(QPointF(f.box.x0, f.box.y0), QPointF(f.box.x1, f.box.y1)).normalized(); }

// Tops for anchors: from the sizes the result has, else 850 units a page.
std::vector<double> anchorTops(const PdfPageSizes &sizes, int count) {
    if (!sizes.empty())
        return pdfColumnPageTops(sizes, int(sizes.size()));
    // 850 is the default height plus one gap, so these tops match a column of default pages.
    std::vector<double> tops;
    for (int i = 0; i < count; ++i)
        tops.push_back(kPdfPageGap + 850.0 * i);
    return tops;
}
double anchorHeight(const PdfPageSizes &sizes, int count) {
    return sizes.empty() ? count * 850.0 + kPdfPageGap : pdfColumnHeight(sizes, int(sizes.size()));
}
} // namespace

PdfAlignment alignPdfResult(const PdfComparisonResult &result) {
    PdfAlignment a;
    for (const PdfChangeBlock &b : result.blocks) {
        // The flags run parallel to the fragments; a fragment past the end of the flags counts as
        // unchanged.
        for (size_t i = 0; i < b.leftFragments.size(); ++i)
            if (i < b.leftChanged.size() && b.leftChanged[i])
                a.leftBoxes[b.leftFragments[i].pageIndex].push_back(boxOf(b.leftFragments[i]));
        for (size_t i = 0; i < b.rightFragments.size(); ++i)
            if (i < b.rightChanged.size() && b.rightChanged[i])
                a.rightBoxes[b.rightFragments[i].pageIndex].push_back(boxOf(b.rightFragments[i]));

        // A side without fragments borrows the other side's page: text added on right page index 4
        // gives the pair (4, 4).
        const int l = !b.leftFragments.empty()    ? b.leftFragments.front().pageIndex
                      : !b.rightFragments.empty() ? b.rightFragments.front().pageIndex
                                                  : -1;
        const int r = !b.rightFragments.empty()  ? b.rightFragments.front().pageIndex
                      : !b.leftFragments.empty() ? b.leftFragments.front().pageIndex
                                                 : -1;
        if (l < 0 && r < 0)
            continue;
        const PdfPagePair pair{std::clamp(l, 0, 999999), std::clamp(r, 0, 999999)};
        if (std::find(a.pairs.begin(), a.pairs.end(), pair) == a.pairs.end())
            a.pairs.push_back(pair);
    }
    // Stable, so pairs on one left page keep block order: (2,5), (1,1), (2,3) become (1,1), (2,5),
    // (2,3).
    std::stable_sort(a.pairs.begin(), a.pairs.end(),
                     [](const PdfPagePair &x, const PdfPagePair &y) { return x.left < y.left; });

    const std::vector<double> leftTops = anchorTops(result.leftPageSizes, result.leftPageCount);
    const std::vector<double> rightTops = anchorTops(result.rightPageSizes, result.rightPageCount);
    std::vector<PdfScrollAnchor> found;
    std::vector<std::pair<int, int>> seen;
    // An empty column would make the upper bound of the clamps below -1, under their lower bound.
    if (!leftTops.empty() && !rightTops.empty()) {
        for (const PdfChangeBlock &b : result.blocks) {
            if (b.leftFragments.empty() || b.rightFragments.empty())
                continue;
            const int e = std::clamp(b.leftFragments.front().pageIndex, 0, int(leftTops.size()) - 1);
            const int g = std::clamp(b.rightFragments.front().pageIndex, 0, int(rightTops.size()) - 1);
            if (std::find(seen.begin(), seen.end(), std::make_pair(e, g)) != seen.end())
                continue;
            seen.emplace_back(e, g);
            found.push_back({leftTops[size_t(e)], rightTops[size_t(g)]});
        }
    }
    // A single anchor is below the two that mapScrollPosition needs, so positions then pass
    // through unchanged.
    if (found.empty()) {
        a.anchors = {{0, 0}};
        return a;
    }
    // Ties go by the right side, since the filter below would drop a smaller right position that
    // came second.
    std::stable_sort(found.begin(), found.end(), [](const PdfScrollAnchor &x, const PdfScrollAnchor &y) {
        return x.left < y.left || (x.left == y.left && x.right < y.right);
    });
    // Changes whose pages cross between the documents would make the right positions go back; an anchor that
    // would is left out, so both sides ascend and the mapping from either side searches sorted data.
    std::vector<PdfScrollAnchor> anchors{{0, 0}};
    for (const PdfScrollAnchor &x : found) {
        // With tops (8,8), (858,2558), (1708,858), (2558,3408) the third is dropped because 858 is
        // less than 2558.
        if (x.right < anchors.back().right)
            continue;
        if (x == anchors.back())
            continue;
        anchors.push_back(x);
    }
    const double lh = anchorHeight(result.leftPageSizes, result.leftPageCount);
    const double rh = anchorHeight(result.rightPageSizes, result.rightPageCount);
    const PdfScrollAnchor &last = anchors.back();
    // The closing anchor pairs the two column ends; taking the larger value keeps both sides
    // ascending.
    if (!(last.left >= lh && last.right >= rh))
        anchors.push_back({std::max(lh, last.left), std::max(rh, last.right)});
    a.anchors = std::move(anchors);
    return a;
}

// Anchors (0,0), (8,858), (1708,1708) send left 858 to 858 + 850 / 1700 * 850 = 1283 on the right.
double mapScrollPosition(const std::vector<PdfScrollAnchor> &anchors, bool fromLeft, double x) {
    const size_t n = anchors.size();
    if (n < 2)
        return x;
    auto src = [&](size_t i) { return fromLeft ? anchors[i].left : anchors[i].right; };
    auto dst = [&](size_t i) { return fromLeft ? anchors[i].right : anchors[i].left; };
    if (x <= src(0))
        return dst(0);
    if (x >= src(n - 1))
        return dst(n - 1);
    // Binary search for the segment with src(lo) <= x < src(lo + 1); hi starts at n - 2, the last
    // anchor that begins a segment.
    size_t lo = 0, hi = n - 2;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (x < src(mid + 1))
            hi = mid;
        else
            lo = mid + 1;
    }
    const double s0 = src(lo), s1 = src(lo + 1), d0 = dst(lo), d1 = dst(lo + 1);
    if (s1 == s0)
        return d0;
    return d0 + (x - s0) / (s1 - s0) * (d1 - d0);
}

int pageNumberAt(const PdfPageSizes &sizes, int count, double y) {
    if (count <= 0)
        return 1;
    if (sizes.empty())
        return std::clamp(int(std::floor(y / 850.0)) + 1, 1, count);
    double top = kPdfPageGap;
    for (size_t j = 0; j < sizes.size(); ++j) {
        const double h = sizes[j].second;
        if (y < top + h)
            return std::clamp(int(j) + 1, 1, count);
        top += h + kPdfPageGap;
    }
    return std::clamp(int(sizes.size()), 1, count);
}

std::optional<std::pair<double, double>> pdfScrollThumb(double position, double contentHeight,
                                                        double viewportHeight, double zoom, double trackHeight) {
    // A track under 24 could not hold the smallest thumb, and the clamp below would get crossed
    // bounds.
    if (contentHeight <= 0 || zoom <= 0 || trackHeight < 24)
        return std::nullopt;
    // Dividing by the zoom gives document units: 600 pixels at zoom 1.5 show 400 of 4000 units, so
    // a track of 600 gets a thumb of 60.
    const double extent = std::clamp(viewportHeight / zoom / contentHeight * trackHeight, 24.0, trackHeight);
    const double fraction = std::clamp(position / contentHeight, 0.0, 1.0);
    // Position 3900 of 4000 would start that thumb at 585; it is held at 540 to stay inside the
    // track.
    const double offset = std::clamp(fraction * trackHeight, 0.0, trackHeight - extent);
    return std::make_pair(offset, extent);
}

std::optional<int> parsePageField(const QString &text, int count) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > count)
        return std::nullopt;
    return n;
}

QString garbledFileNames(const PdfComparisonResult &result, const QString &leftPath, const QString &rightPath) {
    auto last = [](const QString &p) {
        const int cut = std::max(p.lastIndexOf(QLatin1Char('/')), p.lastIndexOf(QLatin1Char('\\')));
        return p.mid(cut + 1);
    };
    QStringList names;
    if (result.leftGarbled)
        names << last(leftPath);
    if (result.rightGarbled)
        names << last(rightPath);
    return names.join(QLatin1Char('\n'));
}

// The second modulo lifts a negative remainder back into range; with 3 pairs, next goes from 2 to
// 0 and previous from 0 to 2.
int nextPairIndex(int current, int count) { return count <= 0 ? current : ((current + 1) % count + count) % count; }
int previousPairIndex(int current, int count) {
    return count <= 0 ? current : ((current + count - 1) % count + count) % count;
}

} // namespace pelidorn
