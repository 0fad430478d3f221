#include "pdf/pdf_render.h"

#include <QCoreApplication>
#include <QException>
#include <QFutureInterface>
#include <QHash>
#include <QPainter>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace pelidorn {

namespace {

// Carries any failure through a QFuture: QFuture::result() rethrows the original exception, so a
// PdfEncryptedException of the worker reaches the caller as itself.
class RenderFailure : public QException {
public:
    explicit RenderFailure(std::exception_ptr error) : m_error(std::move(error)) {}
    void raise() const override { std::rethrow_exception(m_error); }
    RenderFailure *clone() const override { return new RenderFailure(*this); }

private:
    std::exception_ptr m_error;
};

int to8Bits(double v) { return int(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255)); }

QString printed(const std::exception &e) {
    if (const auto *pdf = dynamic_cast<const PdfException *>(&e))
        return pdf->toString();
    return QString::fromUtf8(e.what());
}

} // namespace

QRgb paintColor(const PdfDeviceColor &color, double alpha) {
    return qRgba(to8Bits(color.r), to8Bits(color.g), to8Bits(color.b), to8Bits(alpha));
}

QPainterPath toPlatformPath(const PdfPath &path, bool evenOdd, const std::optional<PdfMatrix> &matrix) {
    QPainterPath out;
    out.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    auto map = [&](double x, double y) {
        if (!matrix)
            return QPointF(x, y);
        const PdfMatrix &m = *matrix;
        return QPointF(m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f);
    };
    for (const PdfPathSegment &s : path.segments()) {
        switch (s.kind) {
        case PdfSegmentKind::moveTo:
            out.moveTo(map(s.x1, s.y1));
            break;
        case PdfSegmentKind::lineTo:
            out.lineTo(map(s.x1, s.y1));
            break;
        case PdfSegmentKind::quadTo:
            out.quadTo(map(s.x1, s.y1), map(s.x2, s.y2));
            break;
        case PdfSegmentKind::cubicTo:
            out.cubicTo(map(s.x1, s.y1), map(s.x2, s.y2), map(s.x3, s.y3));
            break;
        case PdfSegmentKind::close:
            out.closeSubpath();
            break;
        }
    }
    return out;
}

namespace {

// Writes the item's RGBA pixels into the zeroed buffer of width x height x 4 bytes that `allocate` hands out
// (null: no room), and says whether the item could be converted.
template <class Allocate> bool rgbaInto(const PdfImageItem &item, Allocate allocate) {
    const qint64 w = item.width, h = item.height;
    const std::optional<qint64> rgbaBytes = imageRgbaBytes(w, h);
    if (!rgbaBytes)
        return false;
    const auto *src = reinterpret_cast<const uchar *>(item.bytes.constData());
    const qint64 available = item.bytes.size();
    if (item.imageMask) {
        const bool inverted = item.decode && item.decode->size() >= 2 && (*item.decode)[0] == 1;
        const qint64 row = (w + 7) / 8;
        if (available < h * row)
            return false;
        const uchar r = uchar(to8Bits(item.fillColor.r)), g = uchar(to8Bits(item.fillColor.g)),
                    b = uchar(to8Bits(item.fillColor.b)), a = uchar(to8Bits(item.fillAlpha));
        uchar *dst = allocate(*rgbaBytes);
        if (!dst)
            return false;
        for (qint64 y = 0; y < h; ++y)
            for (qint64 x = 0; x < w; ++x) {
                const int bit = (src[y * row + x / 8] >> (7 - x % 8)) & 1;
                if (bit == (inverted ? 1 : 0)) {
                    uchar *p = dst + (y * w + x) * 4;
                    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
                }
            }
        return true;
    }
    int components = 0;
    switch (item.colorSpace) {
    case PdfImageColorSpace::deviceGray:
    case PdfImageColorSpace::indexed:
        components = 1;
        break;
    case PdfImageColorSpace::deviceRGB:
        components = 3;
        break;
    case PdfImageColorSpace::deviceCMYK:
        components = 4;
        break;
    case PdfImageColorSpace::unknown:
        return false;
    }
    const int bits = item.bitsPerComponent;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        return false;
    const int max = (1 << bits) - 1;
    const qint64 row = (w * components * bits + 7) / 8;
    if (available < h * row)
        return false;
    const uchar alpha = uchar(to8Bits(item.fillAlpha));
    // Each component value through the decode array, as a lookup per component (at most 256 values).
    std::vector<uchar> levels(size_t(components) * size_t(max + 1));
    for (int k = 0; k < components; ++k)
        for (int v = 0; v <= max; ++v) {
            double lo = 0, hi = 1;
            if (item.decode && item.decode->size() >= size_t(2 * k + 2))
                lo = (*item.decode)[size_t(2 * k)], hi = (*item.decode)[size_t(2 * k + 1)];
            const double c = std::clamp(lo + v * (hi - lo) / max, 0.0, 1.0);
            levels[size_t(k) * size_t(max + 1) + size_t(v)] = uchar(std::lround(c * 255));
        }
    uchar *dst = allocate(*rgbaBytes);
    if (!dst)
        return false;
    const QByteArray palette = item.palette.value_or(QByteArray());
    const auto *pal = reinterpret_cast<const uchar *>(palette.constData());
    int value[4] = {};
    for (qint64 y = 0; y < h; ++y) {
        const uchar *line = src + y * row;
        for (qint64 x = 0; x < w; ++x) {
            const qint64 first = x * components * bits;
            for (int k = 0; k < components; ++k) {
                const qint64 at = first + qint64(k) * bits;
                value[k] = bits == 8 ? line[at / 8] : (line[at / 8] >> (8 - bits - at % 8)) & max;
            }
            uchar *p = dst + (y * w + x) * 4;
            p[3] = alpha;
            if (item.colorSpace == PdfImageColorSpace::indexed) {
                const qint64 i = value[0];
                if (3 * i + 2 < palette.size())
                    p[0] = pal[3 * i], p[1] = pal[3 * i + 1], p[2] = pal[3 * i + 2];
                continue;
            }
            auto level = [&](int k) { return double(levels[size_t(k) * size_t(max + 1) + size_t(value[k])]) / 255; };
            double r, g, b;
            if (components == 1) {
                r = g = b = level(0);
            } else if (components == 3) {
                r = level(0), g = level(1), b = level(2);
            } else {
                const double k = level(3);
                r = (1 - level(0)) * (1 - k), g = (1 - level(1)) * (1 - k), b = (1 - level(2)) * (1 - k);
            }
            p[0] = uchar(to8Bits(r)), p[1] = uchar(to8Bits(g)), p[2] = uchar(to8Bits(b));
        }
    }
    return true;
}

} // namespace

std::optional<QByteArray> imageItemToRgba(const PdfImageItem &item) {
    QByteArray out;
    if (!rgbaInto(item, [&out](qint64 bytes) {
            out = QByteArray(int(bytes), '\0');
            return reinterpret_cast<uchar *>(out.data());
        }))
        return std::nullopt;
    return out;
}

std::optional<QImage> decodeImageItem(const PdfImageItem &item) {
    if (item.width <= 0 || item.height <= 0)
        return std::nullopt;
    try {
        if (item.codec) {
            if (*item.codec != QLatin1String("DCTDecode"))
                return std::nullopt; // JPX, JBIG2 and CCITT images show the placeholder box
            QImage image = QImage::fromData(item.bytes, "JPEG");
            if (image.isNull())
                return std::nullopt;
            return image;
        }
        // The pixels are written straight into the image's own buffer (rows of exactly width x 4 bytes).
        QImage image;
        if (!rgbaInto(item, [&](qint64) -> uchar * {
                image = QImage(int(item.width), int(item.height), QImage::Format_RGBA8888);
                if (image.isNull())
                    return nullptr;
                image.fill(0);
                return image.bits();
            }))
            return std::nullopt;
        return image;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

namespace {

void paintFillStroke(PdfPagePicture &picture, const PdfFillStroke &item) {
    const QPainterPath path = toPlatformPath(item.path, item.evenOdd);
    if (item.fill)
        picture.fillPath(path, paintColor(*item.fill, item.fillAlpha));
    if (item.stroke) {
        QPen pen(QColor::fromRgba(paintColor(*item.stroke, item.strokeAlpha)));
        pen.setWidthF(item.lineWidth > 0 ? item.lineWidth : 0.4);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(4);
        picture.strokePath(path, pen);
    }
}

// An image mask drawn far smaller than it has samples (a bitmap font's glyph, drawn by a Type 3 glyph procedure) is
// reduced by area to two samples per page unit first: scaled down while painting, it would keep only the samples
// it happens to hit and lose its thin strokes. The smaller image is also quicker to record and to draw.
std::optional<QImage> reducedMask(const PdfImageItem &item, std::optional<QImage> image) {
    if (!image || !item.imageMask)
        return image;
    const PdfMatrix &m = item.matrix;
    const double across = std::hypot(m.a, m.b) * 2, down = std::hypot(m.c, m.d) * 2;
    if (!std::isfinite(across) || !std::isfinite(down) || across > image->width() || down > image->height())
        return image;
    const int w = std::clamp(int(std::ceil(across)), 1, image->width());
    const int h = std::clamp(int(std::ceil(down)), 1, image->height());
    if (w * 3 / 2 >= image->width() && h * 3 / 2 >= image->height())
        return image;
    return image->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Everything that decides how an image item decodes and is reduced, with its bytes.
QByteArray smallImageKey(const PdfImageItem &item) {
    QByteArray key;
    auto add = [&key](const auto &value) { key.append(reinterpret_cast<const char *>(&value), sizeof value); };
    add(item.width), add(item.height), add(item.imageMask), add(item.bitsPerComponent), add(item.colorSpace);
    add(item.fillColor.r), add(item.fillColor.g), add(item.fillColor.b), add(item.fillAlpha);
    add(item.matrix.a), add(item.matrix.b), add(item.matrix.c), add(item.matrix.d);
    const QByteArray codec = item.codec ? item.codec->toUtf8() : QByteArray();
    add(int(codec.size()));
    key += codec;
    const QByteArray palette = item.palette.value_or(QByteArray());
    add(int(item.palette ? palette.size() : -1));
    key += palette;
    add(item.decode ? int(item.decode->size()) : -1);
    if (item.decode)
        for (double d : *item.decode)
            add(d);
    return key + item.bytes;
}

// Glyph outlines as the toolkit's paths in font units, built once per font and glyph while painting a page.
struct GlyphPaths {
    std::vector<QHash<int, QPainterPath>> byCache;
};

void paintTextRun(PdfPagePicture &picture, const PdfPageContent &content, const PdfTextRun &run,
                  GlyphPaths &paths) {
    if (run.outlineCacheIndex < 0 || size_t(run.outlineCacheIndex) >= content.outlineCaches.size())
        return;
    const PdfFontOutlineCache &cache = content.outlineCaches[size_t(run.outlineCacheIndex)];
    const double s = cache.unitsPerEm > 0 ? 1.0 / cache.unitsPerEm : 1.0 / 1000;
    QHash<int, QPainterPath> &built = paths.byCache[size_t(run.outlineCacheIndex)];
    std::vector<PdfPagePicture::Glyph> glyphs;
    glyphs.reserve(run.glyphs.size());
    for (const PdfGlyphRecord &g : run.glyphs) {
        auto it = built.find(g.glyphId);
        if (it == built.end()) {
            const auto outline = cache.outlines.constFind(g.glyphId);
            it = built.insert(g.glyphId, outline == cache.outlines.constEnd() ? QPainterPath()
                                                                              : toPlatformPath(*outline));
        }
        if (it->isEmpty())
            continue; // a glyph without an outline leaves no mark
        const PdfMatrix &m = g.matrix;
        glyphs.push_back({*it, QTransform(s * m.a, s * m.b, s * m.c, s * m.d, m.e, m.f), g.glyphId});
    }
    if (!glyphs.empty())
        picture.drawGlyphs(run.outlineCacheIndex, paintColor(run.fillColor, run.fillAlpha), std::move(glyphs));
}

// Anti-aliased glyph masks made during one playback, packed into a few large images (one painter stays open on
// the newest), so a glyph drawn again at the same size, colour and quarter-pixel position is one small blit.
class GlyphMasks {
public:
    struct Mask {
        int atlas = -1; // -1: the glyph covers no pixel
        QRect source;
        QPoint offset; // of the mask's top-left pixel from the glyph origin's whole pixel
    };
    static constexpr int kAtlasWidth = 1024, kAtlasHeight = 512, kLargest = 256;

    // The mask of `path` (font units) under the scale (sx, sy) at the sub-pixel position (qx, qy) quarters.
    const Mask *find(int font, int glyph, double sx, double sy, int qx, int qy, QRgb color) const {
        const auto it = m_masks.find(Key{font, glyph, sx, sy, qx, qy, color});
        return it == m_masks.end() ? nullptr : &it->second;
    }
    const Mask *make(const QPainterPath &path, int font, int glyph, double sx, double sy, int qx, int qy,
                     QRgb color) {
        const QTransform local(sx, 0, 0, sy, qx / 4.0, qy / 4.0);
        const QRectF b = local.mapRect(path.boundingRect());
        if (!std::isfinite(b.left()) || !std::isfinite(b.right()) || !std::isfinite(b.top()) ||
            !std::isfinite(b.bottom()))
            return nullptr;
        Mask mask;
        if (b.width() > 0 && b.height() > 0) {
            const int left = int(std::floor(b.left())) - 1, top = int(std::floor(b.top())) - 1;
            const int w = int(std::ceil(b.right())) + 1 - left, h = int(std::ceil(b.bottom())) + 1 - top;
            if (w > kLargest || h > kLargest)
                return nullptr; // drawn from its path
            place(w, h);
            mask.atlas = int(m_atlases.size()) - 1;
            mask.source = QRect(m_x, m_y, w, h);
            mask.offset = QPoint(left, top);
            m_painter.setWorldTransform(local * QTransform::fromTranslate(m_x - left, m_y - top));
            m_painter.fillPath(path, QColor::fromRgba(color));
            m_x += w + 1;
            m_rowHeight = std::max(m_rowHeight, h);
        }
        return &m_masks.emplace(Key{font, glyph, sx, sy, qx, qy, color}, mask).first->second;
    }
    const QImage &atlas(int i) const { return *m_atlases[size_t(i)]; }

private:
    struct Key {
        int font, glyph;
        double sx, sy;
        int qx, qy;
        QRgb color;
        bool operator==(const Key &o) const {
            return font == o.font && glyph == o.glyph && sx == o.sx && sy == o.sy && qx == o.qx && qy == o.qy &&
                   color == o.color;
        }
    };
    struct KeyHash {
        size_t operator()(const Key &k) const {
            size_t h = std::hash<double>()(k.sx) ^ (std::hash<double>()(k.sy) * 31);
            h = h * 1000003 ^ size_t(k.font) * 7919 ^ size_t(k.glyph);
            return h * 1000003 ^ size_t(k.qx * 4 + k.qy) ^ size_t(k.color) << 7;
        }
    };
    // Finds room for a w x h mask (at most kLargest square) on the current row of the newest atlas, or on a
    // new row or atlas.
    void place(int w, int h) {
        if (!m_atlases.empty() && m_x + w > kAtlasWidth) {
            m_x = 0;
            m_y += m_rowHeight + 1;
            m_rowHeight = 0;
        }
        if (m_atlases.empty() || m_y + h > kAtlasHeight) {
            retireNewest();
            std::vector<std::unique_ptr<QImage>> &spare = spareAtlases();
            if (!spare.empty()) {
                m_atlases.push_back(std::move(spare.back()));
                spare.pop_back();
            } else {
                m_atlases.push_back(std::make_unique<QImage>(kAtlasWidth, kAtlasHeight, QImage::Format_ARGB32_Premultiplied));
                m_atlases.back()->fill(Qt::transparent);
            }
            m_painter.begin(m_atlases.back().get());
            m_painter.setRenderHint(QPainter::Antialiasing, true);
            m_painter.setPen(Qt::NoPen);
            m_x = m_y = m_rowHeight = 0;
        }
    }
    // Ends drawing into the newest atlas and notes how many of its rows hold masks.
    void retireNewest() {
        if (m_painter.isActive())
            m_painter.end();
        if (!m_atlases.empty())
            m_usedRows.push_back(std::min(kAtlasHeight, m_y + m_rowHeight + 1));
    }
    // Atlases of earlier playbacks on this thread, cleared, for the next: a fresh image of some megabytes costs
    // more in page faults than the masks in it cost to draw.
    static std::vector<std::unique_ptr<QImage>> &spareAtlases() {
        thread_local std::vector<std::unique_ptr<QImage>> spare;
        return spare;
    }
    static constexpr size_t kSpareAtlases = 2;

public:
    ~GlyphMasks() {
        retireNewest();
        std::vector<std::unique_ptr<QImage>> &spare = spareAtlases();
        for (size_t i = 0; i < m_atlases.size() && spare.size() < kSpareAtlases; ++i) {
            QImage &image = *m_atlases[i];
            if (image.isDetached()) {
                std::memset(image.bits(), 0, size_t(image.bytesPerLine()) * size_t(m_usedRows[i]));
                spare.push_back(std::move(m_atlases[i]));
            }
        }
    }

private:
    std::unordered_map<Key, Mask, KeyHash> m_masks;
    std::vector<std::unique_ptr<QImage>> m_atlases; // stable addresses: the painter holds the newest
    std::vector<int> m_usedRows;                      // of every atlas but the newest while it is drawn into
    QPainter m_painter;
    int m_x = 0, m_y = 0, m_rowHeight = 0;
};

} // namespace

// Upright images are scaled to their device size first up to this many pixels; larger ones (a scan at a high
// zoom) are scaled while drawn.
constexpr qint64 kScaledImageLimit = 4'000'000;

void PdfPagePicture::play(QPainter &painter) const {
    // Masks and upright images are placed in device pixels: `toPixels` maps the painter's world coordinates to
    // them (on a high-density screen a scale the world transform does not show), `fromPixels` is the world
    // transform under which one unit is one device pixel.
    bool invertible = false;
    const QTransform worldInverse = painter.worldTransform().inverted(&invertible);
    const QTransform toPixels = invertible ? worldInverse * painter.deviceTransform() : QTransform();
    const QTransform fromPixels = toPixels.inverted(&invertible);
    if (!invertible)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    // Display-list coordinates are PDF device space: origin at the bottom left, y upwards.
    painter.translate(0, m_pageHeight);
    painter.scale(1, -1);
    int openClips = 0;
    GlyphMasks masks;
    std::map<std::tuple<qint64, int, int>, QImage> scaled; // upright images at their device size
    for (const Op &op : m_ops) {
        if (const auto *fill = std::get_if<Fill>(&op)) {
            painter.fillPath(fill->path, QColor::fromRgba(fill->color));
        } else if (const auto *stroke = std::get_if<Stroke>(&op)) {
            painter.strokePath(stroke->path, stroke->pen);
        } else if (const auto *clip = std::get_if<Clip>(&op)) {
            painter.save();
            painter.setClipPath(clip->path, Qt::IntersectClip);
            ++openClips;
        } else if (std::holds_alternative<Unclip>(op)) {
            if (openClips > 0) {
                painter.restore();
                --openClips;
            }
        } else if (const auto *image = std::get_if<Image>(&op)) {
            // An upright image fills whole device pixels, its size rounded and its lower-left corner moved to the
            // pixel boundary at or before it, as glyph origins are: a bitmap glyph stays sharp instead of blurred
            // across a half pixel and sits on its line's pixel row. It is scaled once per size (a bitmap font's
            // glyph is drawn many times) and then copied unscaled.
            const QTransform device =
                QTransform(1, 0, 0, -1, 0, 1) * image->transform * painter.worldTransform() * toPixels;
            const QRectF on = device.mapRect(QRectF(0, 0, 1, 1));
            if (image->image && device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0 &&
                std::abs(on.left()) < 1e8 && std::abs(on.top()) < 1e8 && on.width() < 1e5 && on.height() < 1e5) {
                const int w = std::max(1, int(std::lround(on.width())));
                const int h = std::max(1, int(std::lround(on.height())));
                const QRect whole(int(std::floor(on.left())), int(std::floor(on.bottom())) - h, w, h);
                const QImage &img = *image->image;
                const QTransform base = painter.worldTransform();
                const double opacity = painter.opacity();
                painter.setWorldTransform(fromPixels);
                painter.setOpacity(opacity * std::clamp(image->opacity, 0.0, 1.0));
                if (img.size() == whole.size()) {
                    painter.drawImage(whole.topLeft(), img);
                } else if (qint64(w) * h <= kScaledImageLimit) {
                    const auto key = std::make_tuple(img.cacheKey(), w, h);
                    auto it = scaled.find(key);
                    if (it == scaled.end())
                        it = scaled.emplace(key, img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                                 .first;
                    painter.drawImage(whole.topLeft(), it->second);
                } else {
                    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                    painter.drawImage(whole, img, img.rect());
                }
                painter.setOpacity(opacity);
                painter.setWorldTransform(base);
                continue;
            }
            painter.save();
            painter.setTransform(image->transform, true);
            if (!image->image) {
                const QRectF unit(0, 0, 1, 1);
                painter.fillRect(unit, QColor(128, 128, 128, 34));
                QPen pen(QColor(128, 128, 128, 85));
                pen.setWidthF(0.01);
                painter.setPen(pen);
                painter.drawRect(unit);
            } else {
                painter.translate(0, 1);
                painter.scale(1, -1);
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.setOpacity(painter.opacity() * std::clamp(image->opacity, 0.0, 1.0));
                const QImage &img = *image->image;
                painter.drawImage(QRectF(0, 0, 1, 1), img, QRectF(0, 0, img.width(), img.height()));
            }
            painter.restore();
        } else if (const auto *run = std::get_if<Glyphs>(&op)) {
            const QTransform base = painter.worldTransform(), basePixels = base * toPixels;
            const QBrush brush(QColor::fromRgba(run->color));
            bool onDevice = false; // the painter draws in device pixels for the masks
            for (const Glyph &g : run->glyphs) {
                const QTransform t = g.transform * basePixels;
                if (t.type() <= QTransform::TxScale) {
                    // The origin goes to the quarter pixel across and to the whole pixel row down at or before
                    // it: baselines on pixel boundaries keep a line's glyphs on one row and their feet crisp.
                    const double ix = std::floor(t.dx()), iy = std::floor(t.dy());
                    const int qx = std::clamp(int((t.dx() - ix) * 4), 0, 3), qy = 0;
                    const GlyphMasks::Mask *mask = masks.find(run->font, g.glyphId, t.m11(), t.m22(), qx, qy, run->color);
                    if (!mask)
                        mask = masks.make(g.path, run->font, g.glyphId, t.m11(), t.m22(), qx, qy, run->color);
                    if (mask && std::abs(ix) < 1e8 && std::abs(iy) < 1e8) {
                        if (mask->atlas >= 0) {
                            if (!onDevice) {
                                painter.setWorldTransform(fromPixels);
                                onDevice = true;
                            }
                            painter.drawImage(QPointF(int(ix) + mask->offset.x(), int(iy) + mask->offset.y()),
                                              masks.atlas(mask->atlas), QRectF(mask->source));
                        }
                        continue;
                    }
                }
                if (onDevice) {
                    painter.setWorldTransform(base);
                    onDevice = false;
                }
                painter.fillPath(g.transform.map(g.path), brush);
            }
            if (onDevice)
                painter.setWorldTransform(base);
        }
    }
    for (; openClips > 0; --openClips)
        painter.restore();
    painter.restore();
}

PdfRenderedPage paintPageContent(const PdfPageContent &content, int pageIndex) {
    // Images first, so that recording never waits on a decoder. A small image drawn again alike (a bitmap font's
    // glyph, one image mask for every use) is decoded once.
    QHash<const PdfImageItem *, std::optional<QImage>> images;
    QHash<QByteArray, std::optional<QImage>> alike;
    for (const PdfDisplayItem &item : content.items) {
        const auto *image = std::get_if<PdfImageItem>(&item);
        if (!image || images.contains(image))
            continue;
        const QByteArray key = image->bytes.size() <= 65536 ? smallImageKey(*image) : QByteArray();
        if (!key.isEmpty()) {
            auto it = alike.constFind(key);
            if (it == alike.constEnd())
                it = alike.insert(key, reducedMask(*image, decodeImageItem(*image)));
            images.insert(image, *it);
        } else {
            images.insert(image, reducedMask(*image, decodeImageItem(*image)));
        }
    }

    PdfRenderedPage out;
    out.pageIndex = pageIndex;
    out.width = content.width;
    out.height = content.height;
    PdfPagePicture &picture = out.picture;
    picture.setPageHeight(content.height);
    GlyphPaths glyphPaths;
    glyphPaths.byCache.resize(content.outlineCaches.size());
    int openClips = 0;
    for (const PdfDisplayItem &item : content.items) {
        if (const auto *image = std::get_if<PdfImageItem>(&item)) {
            const PdfMatrix &m = image->matrix;
            picture.drawImage(QTransform(m.a, m.b, m.c, m.d, m.e, m.f), images.value(image), image->fillAlpha);
        } else if (const auto *clip = std::get_if<PdfClip>(&item)) {
            picture.pushClip(toPlatformPath(clip->path, clip->evenOdd));
            ++openClips;
        } else if (std::holds_alternative<PdfClipRestore>(item)) {
            if (openClips > 0) {
                picture.popClip();
                --openClips;
            }
        } else if (const auto *fs = std::get_if<PdfFillStroke>(&item)) {
            paintFillStroke(picture, *fs);
        } else if (const auto *text = std::get_if<PdfTextRunItem>(&item)) {
            if (text->runIndex < content.runs.size())
                paintTextRun(picture, content, content.runs[text->runIndex], glyphPaths);
        }
    }
    for (; openClips > 0; --openClips)
        picture.popClip();
    out.fragments = buildPageFragments(content.runs, pageIndex, content.height);
    return out;
}

PdfPageContent interpretPageJob(const PageRenderJob &job) {
    PdfDocument document = openPdfDocument(job.fileBytes);
    if (job.pageIndex < 0 || size_t(job.pageIndex) >= document.pages().size())
        throw PdfRenderException(QStringLiteral("Page index %1 out of range.").arg(job.pageIndex));
    PdfFontCache fonts;
    PdfContentInterpreter interpreter(document.store(), fonts);
    interpreter.setCollectGraphics(true);
    return interpreter.interpretPage(document.pages()[size_t(job.pageIndex)]);
}

QFuture<PdfRenderedPage> renderPage(const PdfRenderDocument &document, int n, PdfPageInterpreter interpret) {
    QFutureInterface<PdfRenderedPage> result;
    result.reportStarted();
    auto fail = [&](const QString &message) {
        result.reportException(RenderFailure(std::make_exception_ptr(PdfRenderException(message))));
        result.reportFinished();
        return result.future();
    };
    if (n < 0 || n >= document.pageCount())
        return fail(QStringLiteral("Page index %1 out of range.").arg(n));
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return fail(QStringLiteral("No root isolate token (renderPage must run on the platform thread)."));

    PageRenderJob job{document.bytes, n};
    QtConcurrent::run([result, job = std::move(job), n, interpret = std::move(interpret)]() mutable {
        std::exception_ptr error;
        PdfPageContent content;
        try {
            content = interpret(job);
        } catch (const PdfException &) {
            error = std::current_exception();
        } catch (const std::exception &e) {
            error = std::make_exception_ptr(
                PdfRenderException(QStringLiteral("Failed to interpret page %1: %2").arg(n).arg(printed(e))));
        } catch (...) {
            error = std::make_exception_ptr(
                PdfRenderException(QStringLiteral("Failed to interpret page %1: unknown error").arg(n)));
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        // Painting records the picture on the main thread, where the caller waits for the future.
        QMetaObject::invokeMethod(
            app,
            [result, content = std::move(content), error, n]() mutable {
                if (error) {
                    result.reportException(RenderFailure(error));
                } else {
                    try {
                        result.reportResult(paintPageContent(content, n));
                    } catch (const std::exception &e) {
                        result.reportException(RenderFailure(std::make_exception_ptr(PdfRenderException(
                            QStringLiteral("Failed to render page %1: %2").arg(n).arg(printed(e))))));
                    }
                }
                result.reportFinished();
            },
            Qt::QueuedConnection);
    });
    return result.future();
}

QImage rasterizePage(const PdfRenderedPage &page, double dpi) {
    const double k = dpi / 72;
    const int w = std::max(1, int(std::ceil(page.width * k - 1e-6)));
    const int h = std::max(1, int(std::ceil(page.height * k - 1e-6)));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(k, k);
    page.picture.play(p);
    p.end();
    return image;
}

} // namespace pelidorn
