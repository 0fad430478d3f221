#pragma once
// The picture of one side in the minimap strip: change bars, fold rows, a small rendering of
// every line's text in its syntax colours, and bookmark marks, squeezed or stretched to the
// strip's height. Drawn from immutable inputs into an image, so it runs off the UI thread.
//
// The fills are written straight into the image's pixels without anti-aliasing: a pixel is
// covered when its centre lies in the filled rectangle. A 200,000-row file puts many rows on
// one pixel row, and a painter call per character would be far too slow for that.

#include "engine/diff_types.h"
#include "ui/text/view/row_model.h"
#include "ui/text/view/syntax_spans.h"

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QSet>

#include <array>
#include <memory>

namespace pelidorn {

constexpr int kMinimapWidth = 64;
constexpr double kMinimapCharWidth = 0.8;

// Ink of each printable ASCII character (codes 32..126) in the upper and the lower half of its
// cell, 0..1.
struct MinimapGlyphAtlas {
    std::array<std::pair<float, float>, 95> densities{};
};

// Draws and measures the glyphs of "Courier New" once.
MinimapGlyphAtlas buildMinimapGlyphAtlas();
// The atlas of this run: built once in the background and shared by every strip; later calls
// answer the kept result or the pending build.
QFuture<std::shared_ptr<const MinimapGlyphAtlas>> loadMinimapGlyphAtlas();

// The colours the picture uses, taken from the palette by the strip.
struct MinimapColours {
    QColor background;  // the gutter background
    QColor textMuted;
    QColor textPrimary;
    QColor moved;
    QColor modified;
};

struct MinimapRequest {
    std::shared_ptr<const DiffRows> rows;
    std::shared_ptr<const DisplayModel> display;
    SideSpans spans;
    bool left = true;
    double height = 0;
    QSet<int> bookmarkLines;
    MinimapColours colours;
    std::shared_ptr<const MinimapGlyphAtlas> atlas; // null: text as solid colour runs
};

// The image, 64 wide and `height` rounded high; a null image when the height is not above 0 or
// the content is empty.
QImage renderMinimapImage(const MinimapRequest &request);

// The picture after the change rows [fromRow, toRow) changed in place, drawn again into `image`
// (a picture of the same request before): only the pixel rows those rows reach, each exactly as
// a whole new picture has it. The display rows must be as before. False when the image does not
// fit the request (then draw a whole picture).
bool redrawMinimapRows(QImage &image, const MinimapRequest &request, int fromRow, int toRow);

// Where the box of the visible part sits in a strip of height `stripHeight`, for content height
// `content`, scroll offset `offset` and viewport `viewport`; empty when there is nothing to show.
// The box is at least 4 px high and always stays inside the strip.
QRectF minimapViewportBox(double content, double offset, double viewport, double stripHeight);

// The scroll offset that centres strip position y, clamped to 0..maxScroll.
double minimapScrollFor(double y, double content, double viewport, double stripHeight, double maxScroll);

} // namespace pelidorn
