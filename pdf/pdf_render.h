#pragma once
// Page rendering: a page is interpreted with its graphics and glyph outlines on a worker thread, then its
// display list is recorded as a PdfPagePicture on the calling (UI) thread, images decoded first. The picture is
// in page units with the origin at the top left and y downwards.

#include "pdf/pdf_text.h"

#include <QFuture>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QRgb>
#include <QTransform>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QPainter;

namespace pelidorn {

// The file's bytes and one display size per page (the page count is the number of sizes).
struct PdfRenderDocument {
    QByteArray bytes;
    std::vector<std::pair<double, double>> pageSizes;
    int pageCount() const { return int(pageSizes.size()); }
};

// What the worker is handed, copied in whole. The substitute fonts are the program's own immutable table,
// shared by every thread, so the job carries no copy of them.
struct PageRenderJob {
    QByteArray fileBytes;
    int pageIndex = 0;
};

// A page's drawing as recorded from its display list: Qt paths, colours and decoded images, played back onto
// any painter. It keeps the paths themselves (a glyph's path is shared by all its uses), so playing it back
// costs no serialisation, no checksum and no path rebuilding, unlike a QPicture. Text is played back from
// anti-aliased glyph masks made once per glyph, size, colour and quarter-pixel position during one playback,
// as long as the glyphs are not rotated or skewed on the device; otherwise every glyph's path is filled.
class PdfPagePicture {
public:
    // Draws the page with its top-left corner at the painter's origin, one page unit per painter unit. The
    // painter's state is left as it was.
    void play(QPainter &painter) const;
    bool isEmpty() const { return m_ops.empty(); }

    // Recording, in PDF device space (y upwards from the page's bottom edge at `pageHeight`).
    void setPageHeight(double height) { m_pageHeight = height; }
    void fillPath(const QPainterPath &path, QRgb color) { m_ops.emplace_back(Fill{path, color}); }
    void strokePath(const QPainterPath &path, const QPen &pen) { m_ops.emplace_back(Stroke{path, pen}); }
    void pushClip(const QPainterPath &path) { m_ops.emplace_back(Clip{path}); }
    void popClip() { m_ops.emplace_back(Unclip{}); }
    void drawImage(const QTransform &unitSquare, const std::optional<QImage> &image, double opacity) {
        m_ops.emplace_back(Image{unitSquare, image, opacity});
    }
    struct Glyph {
        QPainterPath path;    // in font units
        QTransform transform; // font units to PDF device space
        int glyphId = 0;
    };
    void drawGlyphs(int font, QRgb color, std::vector<Glyph> glyphs) {
        m_ops.emplace_back(Glyphs{font, color, std::move(glyphs)});
    }

private:
    struct Fill {
        QPainterPath path;
        QRgb color;
    };
    struct Stroke {
        QPainterPath path;
        QPen pen;
    };
    struct Clip {
        QPainterPath path;
    };
    struct Unclip {};
    struct Image {
        QTransform transform;
        std::optional<QImage> image;
        double opacity;
    };
    struct Glyphs {
        int font;
        QRgb color;
        std::vector<Glyph> glyphs;
    };
    using Op = std::variant<Fill, Stroke, Clip, Unclip, Image, Glyphs>;
    std::vector<Op> m_ops;
    double m_pageHeight = 0;
};

struct PdfRenderedPage {
    PdfPagePicture picture;
    std::vector<PdfTextFragment> fragments; // in display-list order
    int pageIndex = 0;
    double width = 0, height = 0; // the page as interpreted (after rotation)
};

// Renders page n of the document. Must be called on the application's main thread with its event loop
// running: the result's future finishes there. A failure of the worker that is a PdfException reaches the
// future unchanged; any other becomes a PdfRenderException "Failed to interpret page n: ...", and a failure
// while painting "Failed to render page n: ...".
// The worker's entry: opens the document again and interprets the page with graphics and outlines.
PdfPageContent interpretPageJob(const PageRenderJob &job);

// What the worker runs; tests give one that fails the way a damaged font program can.
using PdfPageInterpreter = std::function<PdfPageContent(const PageRenderJob &)>;
QFuture<PdfRenderedPage> renderPage(const PdfRenderDocument &document, int n,
                                    PdfPageInterpreter interpret = interpretPageJob);

// Records the page content as a picture, with the page's text fragments.
PdfRenderedPage paintPageContent(const PdfPageContent &content, int pageIndex);

// Images: an RGBA buffer (8 bits a channel, rows top to bottom) of raw samples or an image mask, or none;
// the platform image of an item (JPEG through Qt's codec), or none for what cannot be decoded.
std::optional<QByteArray> imageItemToRgba(const PdfImageItem &item);
std::optional<QImage> decodeImageItem(const PdfImageItem &item);

QPainterPath toPlatformPath(const PdfPath &path, bool evenOdd = false, const std::optional<PdfMatrix> &matrix = {});
// Each of alpha, red, green and blue clamped to [0, 1], times 255, rounded half away from zero.
QRgb paintColor(const PdfDeviceColor &color, double alpha);

// Draws a rendered page into an image of the given resolution (72 dpi: one pixel per page unit), on white.
QImage rasterizePage(const PdfRenderedPage &page, double dpi = 72);

} // namespace pelidorn
