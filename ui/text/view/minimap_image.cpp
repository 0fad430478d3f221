/*
 * Draws the narrow overview strip of one comparison side into an image, a few pixels per
 * character, and converts between strip and document positions. A glyph atlas measured once in the
 * background supplies the ink density of each character half; until a request carries it, text is
 * drawn as plain colour runs. A full render and a partial redraw share the same row painter, which
 * blends translucent fills in display order, so a redraw must first reset its band and clip to it.
 * The two closing functions place the viewport box and turn a strip position into a scroll offset.
 */
#include "ui/text/view/minimap_image.h"

#include "engine/cancel_token.h"

#include <QFont>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace pelidorn {

// Draws codes 32 to 126 in white on black and takes the mean brightness of the upper and lower
// half of each cell. A density is therefore 0 for a blank half and would be 1 for a solid one.
MinimapGlyphAtlas buildMinimapGlyphAtlas() {
    MinimapGlyphAtlas atlas;
    constexpr int cellW = 44, cellH = 80;
    QImage canvas(cellW * 10, cellH * 10, QImage::Format_RGB32);
    if (canvas.isNull())
        return atlas; // every entry stays (0, 0)
    canvas.fill(Qt::black);
    {
        // The inner scope ends the painter before the pixels are read back.
        QPainter p(&canvas);
        QFont font(QStringLiteral("Courier New"));
        font.setPixelSize(60);
        p.setFont(font);
        p.setPen(Qt::white);
        // Ten characters per row of cells: 'A' (65) has i = 33, so its cell starts at x = 3 * 44 =
        // 132, y = 3 * 80 = 240.
        for (int i = 0; i < 95; ++i) {
            const QRect cell((i % 10) * cellW, (i / 10) * cellH, cellW, cellH);
            p.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString(QChar(ushort(32 + i))));
        }
    }
    for (int i = 0; i < 95; ++i) {
        for (int h = 0; h < 2; ++h) {
            const int x0 = (i % 10) * cellW;
            const int y0 = (i / 10) * cellH + h * 40;
            double sum = 0;
            for (int y = y0; y < y0 + 40; ++y) {
                const QRgb *line = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
                for (int x = x0; x < x0 + cellW; ++x)
                    sum += qRed(line[x]) / 255.0;
            }
            const float d = float(sum / (cellW * 40));
            (h == 0 ? atlas.densities[i].first : atlas.densities[i].second) = d;
        }
    }
    return atlas;
}

// The first call starts the build on the thread pool and later calls return the same future, so
// the atlas is built once per process. The mutex makes this hold for callers on different threads.
QFuture<std::shared_ptr<const MinimapGlyphAtlas>> loadMinimapGlyphAtlas() {
    static QMutex mutex;
    static QFuture<std::shared_ptr<const MinimapGlyphAtlas>> shared;
    static bool started = false;
    QMutexLocker lock(&mutex);
    if (!started) {
        started = true;
        auto build = [] { return std::make_shared<const MinimapGlyphAtlas>(buildMinimapGlyphAtlas()); };
        // Text drawn into an image off the UI thread is supported by the fontconfig back end of
        // the platforms the program runs on.
        shared = QtConcurrent::run(build);
    }
    return shared;
}

namespace {

// Premultiplied source-over blending into a 64-wide image buffer.
struct Canvas {
    QRgb *bits;
    int stride; // in pixels
    int width;
    int height;
    int clipTop = 0; // pixel rows drawn: [clipTop, clipBottom)
    // Takes its default from height, so height must stay declared before it. Without an explicit
    // clip the whole image is drawn.
    int clipBottom = height;

    // First and one-past-last pixel whose centre lies in [a, b).
    static std::pair<int, int> span(double a, double b, int limit) {
        // Pixel k has its centre at k + 0.5. [0.8, 1.6) gives lo = 1 and hi = 2, which is pixel 1;
        // [1.6, 2.4) gives 2 and 2, which is empty. Adjacent intervals thus never share a pixel or
        // leave one out.
        int lo = int(std::ceil(a - 0.5));
        int hi = int(std::ceil(b - 0.5));
        // The result may have first >= second; the fill loops then draw nothing.
        return {std::max(lo, 0), std::min(hi, limit)};
    }

    // dst = src + dst * (1 - alpha(src)), two channels at a time.
    static void blend(QRgb &dst, QRgb src) {
        const uint sa = qAlpha(src);
        if (sa == 255) {
            dst = src;
            return;
        }
        if (sa == 0)
            return;
        const uint inv = 255 - sa;
        // Red and blue sit in separate 16-bit lanes, so one multiplication serves both. Adding the
        // high byte and 0x80 before the shift divides by 255 with rounding: 200 * 128 = 25600,
        // plus 100 plus 128 is 25828, and >> 8 gives 100.
        uint rb = (dst & 0x00ff00ff) * inv;
        rb = ((rb + ((rb >> 8) & 0x00ff00ff) + 0x00800080) >> 8) & 0x00ff00ff;
        uint ag = ((dst >> 8) & 0x00ff00ff) * inv;
        // Alpha and green were shifted down for the multiplication; their results already lie in
        // the high bytes of the lanes, so masking replaces the final shift.
        ag = (ag + ((ag >> 8) & 0x00ff00ff) + 0x00800080) & 0xff00ff00;
        // The plain addition cannot carry into the next channel as long as src is premultiplied:
        // its channels are at most sa and the scaled dst channels at most 255 - sa.
        dst = src + (rb | ag);
    }

    // Does no bounds check: the ranges must come from span() and rows(), which cut them to the
    // image and the clip.
    void fillRows(int y0, int y1, int x0, int x1, QRgb premul) {
        for (int y = y0; y < y1; ++y) {
            QRgb *line = bits + std::ptrdiff_t(y) * stride;
            for (int x = x0; x < x1; ++x)
                blend(line[x], premul);
        }
    }

    // The pixel rows whose centre lies in [a, b), inside the clip.
    std::pair<int, int> rows(double a, double b) const {
        auto [y0, y1] = span(a, b, clipBottom);
        return {std::max(y0, clipTop), y1};
    }

    void fill(double ax, double ay, double bx, double by, QRgb premul) {
        auto [x0, x1] = span(ax, bx, width);
        auto [y0, y1] = rows(ay, by);
        fillRows(y0, y1, x0, x1, premul);
    }
};

// The opacity scales the colour's own alpha instead of replacing it, so a translucent palette
// colour stays translucent.
QRgb premultipliedAt(const QColor &c, double opacity) {
    QColor k = c;
    k.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return qPremultiply(k.rgba());
}

QRgb premultipliedAt(QRgb c, double opacity) {
    const int a = int(std::lround(std::clamp(qAlpha(c) / 255.0 * opacity, 0.0, 1.0) * 255));
    return qPremultiply(qRgba(qRed(c), qGreen(c), qBlue(c), a));
}

} // namespace

namespace {

// Draws the display rows [fromDisplay, toDisplay) in order onto the canvas (inside its clip).
void drawMinimapRows(Canvas &cv, const MinimapRequest &req, int fromDisplay, int toDisplay) {
    const DisplayModel &display = *req.display;
    const DiffRows &rows = *req.rows;
    const double H = req.height;
    const double T = double(display.contentHeight());
    // Strip pixels per content pixel; every vertical position below is a content position times
    // this.
    const double s = H / T;
    const QRgb foldFill = premultipliedAt(req.colours.textMuted, 0.30);
    const QRgb movedFill = premultipliedAt(req.colours.moved, 0.35);
    const QRgb modifiedFill = premultipliedAt(req.colours.modified, 0.50);
    const QRgb bookmarkFill = premultipliedAt(QColor(0xF8, 0x50, 0x00), 0.85);
    const QRgb primary = req.colours.textPrimary.rgba();
    // charPixel has 80 entries and is indexed up to this count, so the strip width or the
    // character width cannot change without it.
    const int maxChars = int(kMinimapWidth / kMinimapCharWidth); // 80

    // Pixel column of each character cell (-1 when the 0.8 px cell holds no pixel centre).
    std::array<int, 80> charPixel{};
    for (int k = 0; k < maxChars; ++k) {
        // 80 cells share 64 pixel columns, so 16 characters of a full line get none: cell 2 spans
        // [1.6, 2.4) and holds no centre.
        auto [a, b] = Canvas::span(kMinimapCharWidth * k, kMinimapCharWidth * (k + 1), kMinimapWidth);
        charPixel[k] = a < b ? a : -1;
    }
    std::vector<QRgb> charColour;
    charColour.reserve(maxChars);
    // Per text colour, the premultiplied fill of every glyph half (codes 32..126) and of a cell
    // above 126; the few colours of a side are looked up, not recomputed per character.
    struct GlyphFills {
        QRgb colour;
        std::array<QRgb, 2 * 95 + 1> fills;
    };
    std::vector<GlyphFills> tables;
    tables.reserve(16);
    // The returned reference points into tables, and adding a new colour may move them: use it
    // before the next call.
    auto fillsFor = [&](QRgb c) -> const std::array<QRgb, 2 * 95 + 1> & {
        for (const GlyphFills &g : tables)
            if (g.colour == c)
                return g.fills;
        GlyphFills g{c, {}};
        for (int i = 0; i < 95; ++i) {
            // Upper and lower half lie side by side: 'A' has i = 33, so entries 66 and 67. Entry
            // 190 follows the last pair.
            g.fills[2 * i] = req.atlas ? premultipliedAt(c, req.atlas->densities[i].first) : 0;
            g.fills[2 * i + 1] = req.atlas ? premultipliedAt(c, req.atlas->densities[i].second) : 0;
        }
        g.fills[190] = premultipliedAt(c, 0.3);
        tables.push_back(g);
        return tables.back().fills;
    };

    for (int di = fromDisplay; di < toDisplay; ++di) {
        // A whole picture of millions of rows is drawn in a background job that a closed page
        // cancels (on the window's thread, redrawing a few rows, nothing is cancelled).
        if (((di - fromDisplay) & 0x3FFF) == 0)
            pollCancellation();
        const DisplayRow &dr = display.rows[di];
        const double y = double(display.tops[di]);
        // Reads the top after the row's own, so tops needs one entry more than there are rows.
        const double rowH = double(display.tops[di + 1] - display.tops[di]);
        const double top = s * y;
        // At least one pixel, so that a changed row still shows in a long document: 20 px rows at
        // s = 0.005 would be 0.1 px high. Such bars overlap and their translucent fills add up,
        // which makes the result depend on the drawing order.
        const double bar = std::clamp(s * rowH, 1.0, H);
        if (dr.isFold()) {
            cv.fill(0, top, kMinimapWidth, top + bar, foldFill);
            continue;
        }
        const DiffLine &r = rows[dr.changeIndex];
        // Tinted before the side's line is looked at, so a row with no line on this side is marked
        // too. Any status other than same and moved gets the modified colour.
        if (r.status != DiffStatus::same)
            cv.fill(0, top, kMinimapWidth, top + bar, r.status == DiffStatus::moved ? movedFill : modifiedFill);

        const std::optional<int> &line = req.left ? r.leftLine : r.rightLine;
        const std::optional<QString> &text = req.left ? r.leftText : r.rightText;
        if (line && text && !text->isEmpty()) {
            const int n = std::min(int(text->size()), maxChars);
            // Colours of the first n characters.
            charColour.assign(n, primary);
            if (const LineSpans *spans = spansForLine(req.spans, line)) {
                // Spans carry only lengths here; each starts where the previous one ended. A
                // negative length counts as zero, and characters after the last span keep the
                // primary colour.
                int at = 0;
                for (const SyntaxSpan &sp : *spans) {
                    if (at >= n)
                        break;
                    const QRgb c = sp.colour.value_or(primary);
                    const int e = std::min(n, at + std::max(sp.length, 0));
                    for (int k = at; k < e; ++k)
                        charColour[k] = c;
                    at = e;
                }
            }
            const double glyph = std::clamp(bar, 1.0, 2.0);
            const QChar *chars = text->constData();
            if (!req.atlas) {
                auto [y0, y1] = cv.rows(top, top + glyph);
                // Without densities, neighbours of one colour are joined into one solid bar,
                // spaces included.
                for (int k = 0; k < n;) {
                    int e = k + 1;
                    while (e < n && charColour[e] == charColour[k])
                        ++e;
                    const double xs = kMinimapCharWidth * k;
                    const double xe = xs + std::min(kMinimapCharWidth * (e - k), kMinimapWidth - xs);
                    auto [x0, x1] = Canvas::span(xs, xe, kMinimapWidth);
                    cv.fillRows(y0, y1, x0, x1, qPremultiply(charColour[k]));
                    k = e;
                }
            } else {
                // With a glyph height of 1 px only one half holds a pixel centre: at top = 10 the
                // upper half [10, 10.5) is empty and the lower half [10.5, 11) gets row 10.
                std::pair<int, int> halfRows[2] = {cv.rows(top, top + glyph / 2), cv.rows(top + glyph / 2, top + glyph)};
                auto [fy0, fy1] = cv.rows(top, top + glyph);
                for (int k = 0; k < n; ++k) {
                    const int px = charPixel[k];
                    if (px < 0)
                        continue;
                    const ushort code = chars[k].unicode();
                    const QRgb c = charColour[k];
                    // Control characters such as tabs match neither branch and leave the
                    // background visible.
                    if (code >= 32 && code <= 126) {
                        const auto &fills = fillsFor(c);
                        const auto &d = req.atlas->densities[code - 32];
                        const float dens[2] = {d.first, d.second};
                        for (int h = 0; h < 2; ++h) {
                            // Skips halves with almost no ink, such as those of a space, and
                            // halves that cover no pixel row.
                            if (dens[h] < 0.01f || halfRows[h].first >= halfRows[h].second)
                                continue;
                            cv.fillRows(halfRows[h].first, halfRows[h].second, px, px + 1, fills[2 * (code - 32) + h]);
                        }
                    } else if (code > 126) {
                        // The atlas has no density for these codes, so both halves get a flat 30 %
                        // of the text colour.
                        cv.fillRows(fy0, fy1, px, px + 1, fillsFor(c)[190]);
                    }
                }
            }
        }
        if (line) {
            // Drawn after the text, over the last three pixel columns, and matched by this side's
            // own line number.
            if (req.bookmarkLines.contains(*line))
                cv.fill(61, top, 64, top + bar, bookmarkFill);
        }
    }
}

} // namespace

QImage renderMinimapImage(const MinimapRequest &req) {
    if (!req.rows || !req.display)
        return {};
    const double H = req.height;
    const double T = double(req.display->contentHeight());
    // Written as a negation so that a NaN height is refused as well.
    if (!(H > 0) || T <= 0)
        return {};
    const int imageH = int(std::lround(H));
    if (imageH <= 0)
        return {};
    QImage image(kMinimapWidth, imageH, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(req.colours.background);
    Canvas cv{reinterpret_cast<QRgb *>(image.bits()), int(image.bytesPerLine() / 4), kMinimapWidth, imageH};
    drawMinimapRows(cv, req, 0, req.display->size());
    return image;
}

// Repaints rows [fromRow, toRow) in an existing picture. False means the image was left untouched
// and a full render is needed. Only the content of those rows may differ from the picture: a
// changed scale, colour set or atlas would affect pixels outside the band too.
bool redrawMinimapRows(QImage &image, const MinimapRequest &req, int fromRow, int toRow) {
    if (!req.rows || !req.display || image.isNull())
        return false;
    const DisplayModel &display = *req.display;
    const double H = req.height;
    const double T = double(display.contentHeight());
    const int imageH = int(std::lround(H));
    if (!(H > 0) || T <= 0 || image.height() != imageH || image.width() != kMinimapWidth ||
        image.format() != QImage::Format_ARGB32_Premultiplied || toRow > int(display.displayOfRow.size()))
        return false;
    const double s = H / T;
    // The pixel rows the changed rows cover: a row reaches at most max(its height, 2 px) down.
    double top = H, bottom = 0;
    for (int row = std::max(0, fromRow); row < toRow; ++row) {
        const int di = display.displayOfRow[size_t(row)];
        if (di < 0 || display.rows[size_t(di)].isFold())
            continue; // not shown, or hidden in a fold whose bar does not show it
        const double y = s * double(display.tops[size_t(di)]);
        top = std::min(top, y);
        bottom = std::max(bottom, y + std::max(s * display.heightOf(di), 2.0));
    }
    // top and bottom start crossed, so they stay so when none of the rows is visible; the picture
    // is then already right.
    if (bottom <= top)
        return true;
    const int p0 = std::clamp(int(std::floor(top)) - 1, 0, imageH);
    const int p1 = std::clamp(int(std::ceil(bottom)) + 1, 0, imageH);
    // Every row that can reach those pixel rows is drawn again in order, clipped to them.
    const int d0 = std::max(0, display.displayAt((p0 - 3) / s));
    // displayAt gives the row at the lower edge, and + 1 makes it the exclusive end. The extra
    // pixels on both sides take in rows whose minimum height reaches into the band.
    const int d1 = std::min(display.size(), display.displayAt((p1 + 1) / s) + 1);
    QRgb *bits = reinterpret_cast<QRgb *>(image.bits());
    const int stride = int(image.bytesPerLine() / 4);
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    one.fill(req.colours.background); // the background pixel exactly as a whole picture starts
    const QRgb background = *reinterpret_cast<const QRgb *>(one.constBits());
    // The old pixels must go first, because translucent fills blended over them would come out
    // darker or stronger than in a full render.
    for (int y = p0; y < p1; ++y)
        std::fill(bits + std::ptrdiff_t(y) * stride, bits + std::ptrdiff_t(y) * stride + kMinimapWidth, background);
    // The clip keeps neighbouring rows, drawn again for their share of the band, from blending a
    // second time outside it.
    Canvas cv{bits, stride, kMinimapWidth, imageH, p0, p1};
    drawMinimapRows(cv, req, d0, d1);
    return true;
}

QRectF minimapViewportBox(double content, double offset, double viewport, double stripHeight) {
    if (!(viewport > 0) || !(content > 0) || !(stripHeight > 0))
        return {};
    const double H = stripHeight;
    double top = std::clamp(offset / content * H, 0.0, H);
    // With content 100000, viewport 500 and strip 400 the true height is 2 px and becomes 4. At
    // offset 99500 the top is 398, which the last step moves to 396.
    double height = std::min(std::max(viewport / content * H, 4.0), H);
    // Near the end of a short document fewer than 4 px may remain below the top: move the box up
    // rather than letting it leave the strip.
    top = std::max(0.0, std::min(top, H - height));
    return QRectF(0, top, kMinimapWidth, height);
}

// Centres the viewport on the strip position: y = 200 of 400 with content 10000 and viewport 500
// gives 5000 - 250 = 4750.
double minimapScrollFor(double y, double content, double viewport, double stripHeight, double maxScroll) {
    if (!(stripHeight > 0))
        return 0;
    // A negative maxScroll is raised to 0 because std::clamp needs its lower bound not above its
    // upper one.
    return std::clamp(content * y / stripHeight - viewport / 2, 0.0, std::max(0.0, maxScroll));
}

} // namespace pelidorn
