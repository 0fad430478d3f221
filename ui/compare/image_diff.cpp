#include "ui/compare/image_diff.h"

#include "engine/cancel_token.h"

#include <QFileInfo>
#include <QImageReader>
#include <QVector>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelidorn {

QString imageTooLargeText(QSize size) {
    return QStringLiteral("Image too large for pixel diff (%1 \u00D7 %2 pixels)").arg(size.width()).arg(size.height());
}

QImage decodeImageFile(const QString &path) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw ImageLoadError(QStringLiteral("\"%1\" is not a readable file").arg(path).toStdString());
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // The header's size, before a single pixel is allocated.
    const QSize size = reader.size();
    if (!size.isValid()) {
        // Refused before decoding: without a size the limit cannot be checked.
        const QString why = reader.error() == QImageReader::UnknownError || reader.canRead()
                                ? QStringLiteral("not a readable image")
                                : reader.errorString();
        throw ImageLoadError(QStringLiteral("Cannot decode \"%1\": %2").arg(info.fileName(), why).toStdString());
    }
    if (qint64(size.width()) * size.height() > kImageDecodeLimit)
        throw ImageLoadError(imageTooLargeText(size).toStdString());
    QImage image = reader.read();
    if (image.isNull())
        throw ImageLoadError(
            QStringLiteral("Cannot decode \"%1\": %2").arg(info.fileName(), reader.errorString()).toStdString());
    // A decoder that delivers more than its header said is held to the same limit.
    if (qint64(image.width()) * image.height() > kImageDecodeLimit)
        throw ImageLoadError(imageTooLargeText(image.size()).toStdString());
    return image;
}

namespace {
// Rows of an image as non-premultiplied 0xAARRGGBB pixels: straight from the image when it is
// stored so, else converted a band of rows at a time (a 16-bit or paletted image is never
// converted whole).
class ArgbRows {
public:
    explicit ArgbRows(const QImage &image) : m_image(image) {
        const QImage::Format f = image.format();
        m_direct = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32;
    }
    const QRgb *row(int y) {
        if (y >= m_image.height())
            return nullptr;
        if (m_direct)
            return reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
        if (y < m_bandStart || y >= m_bandStart + m_band.height()) {
            m_bandStart = y - y % kBand;
            const int rows = std::min(kBand, m_image.height() - m_bandStart);
            m_band = m_image.copy(0, m_bandStart, m_image.width(), rows).convertToFormat(QImage::Format_ARGB32);
        }
        return reinterpret_cast<const QRgb *>(m_band.constScanLine(y - m_bandStart));
    }
    int width() const { return m_image.width(); }

private:
    static constexpr int kBand = 64;
    const QImage &m_image;
    bool m_direct = false;
    QImage m_band;
    int m_bandStart = 0;
};
// An uninitialised RGB32 image whose memory is asked for in huge pages where the system gives
// them on request: a 64 MB heat map otherwise costs tens of thousands of page faults, which on a
// virtual machine take longer than the comparison itself.
QImage largeImage(int w, int h) {
    const size_t stride = size_t(w) * 4;
    const size_t bytes = stride * size_t(h);
    constexpr size_t kHuge = size_t(2) << 20;
    void *memory = nullptr;
    if (bytes < kHuge || ::posix_memalign(&memory, kHuge, (bytes + kHuge - 1) / kHuge * kHuge) != 0)
        return QImage(w, h, QImage::Format_RGB32);
    ::madvise(memory, (bytes + kHuge - 1) / kHuge * kHuge, MADV_HUGEPAGE);
    return QImage(static_cast<uchar *>(memory), w, h, qsizetype(stride), QImage::Format_RGB32,
                  [](void *p) { std::free(p); }, memory);
}

// The pixels [0, n) of two rows that both have them, four at a time with SSE2 (every x86-64 has
// it): the heat map pixels and the sums. Gives how many pixels it did; the caller does the rest
// (fewer than four, the padding) one by one. Alpha is masked out of the differences.
int diffSpan(const QRgb *left, const QRgb *right, QRgb *out, int n, quint64 &squares, qint64 &differing,
             int &maxDelta) {
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    __m128i maxBytes = zero, equalPixels = zero, squareSums = zero;
    // Each 32-bit lane of squareSums gains at most 4 * 255² per step: 4096 steps stay below 2³².
    int steps = 0;
    auto flush = [&] {
        alignas(16) quint32 lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), squareSums);
        squares += quint64(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
        squareSums = zero;
        steps = 0;
    };
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(left + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(right + x));
        const __m128i d = _mm_andnot_si128(alpha, _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_or_si128(d, alpha));
        maxBytes = _mm_max_epu8(maxBytes, d);
        equalPixels = _mm_sub_epi32(equalPixels, _mm_cmpeq_epi32(d, zero));
        const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
        squareSums = _mm_add_epi32(squareSums, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        if (++steps == 4096)
            flush();
    }
    flush();
    alignas(16) quint32 equal[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(equal), equalPixels);
    differing += x - qint64(equal[0]) - equal[1] - equal[2] - equal[3];
    alignas(16) quint8 bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(bytes), maxBytes);
    maxDelta = std::max(maxDelta, int(*std::max_element(bytes, bytes + 16)));
    return x;
#else
    Q_UNUSED(left) Q_UNUSED(right) Q_UNUSED(out) Q_UNUSED(n) Q_UNUSED(squares) Q_UNUSED(differing)
    Q_UNUSED(maxDelta)
    return 0;
#endif
}
} // namespace

PixelDiffResult computePixelDiff(const QImage &leftImage, const QImage &rightImage) {
    PixelDiffResult result;
    const int w = std::max(leftImage.width(), rightImage.width());
    const int h = std::max(leftImage.height(), rightImage.height());
    result.sizeMismatch = leftImage.size() != rightImage.size();
    const qint64 n = qint64(w) * h;
    if (n > kPixelDiffLimit)
        return result;
    QImage heat = largeImage(std::max(w, 1), std::max(h, 1));
    if (n == 0)
        heat.fill(Qt::black);
    // Bands of rows on the pool's threads, each with its own sums; the cancel token of the job
    // goes with them.
    struct Band {
        int from = 0, to = 0;
        quint64 squares = 0;
        qint64 differing = 0;
        int maxDelta = 0;
    };
    QVector<Band> bands;
    for (int y = 0; y < h; y += 256)
        bands.append(Band{y, std::min(h, y + 256)});
    const JobCancelToken *current = currentJobCancelToken();
    const std::optional<JobCancelToken> token = current ? std::optional<JobCancelToken>(*current) : std::nullopt;
    uchar *heatBits = heat.bits();
    const qsizetype heatStride = heat.bytesPerLine();
    QtConcurrent::blockingMap(bands, [&](Band &band) {
        std::optional<CancellationScope> scope;
        if (token)
            scope.emplace(*token);
        ArgbRows left(leftImage), right(rightImage);
        for (int y = band.from; y < band.to; ++y) {
            if ((y & 63) == 0)
                pollCancellation();
            const QRgb *lrow = left.row(y);
            const QRgb *rrow = right.row(y);
            const int lw = lrow ? left.width() : 0, rw = rrow ? right.width() : 0;
            QRgb *out = reinterpret_cast<QRgb *>(heatBits + y * heatStride);
            int x = 0;
            if (lrow && rrow)
                x = diffSpan(lrow, rrow, out, std::min(lw, rw), band.squares, band.differing, band.maxDelta);
            for (; x < w; ++x) {
                // Past an image's edge its pixel is transparent black.
                const QRgb l = x < lw ? lrow[x] : 0;
                const QRgb r = x < rw ? rrow[x] : 0;
                const int dr = std::abs(qRed(l) - qRed(r));
                const int dg = std::abs(qGreen(l) - qGreen(r));
                const int db = std::abs(qBlue(l) - qBlue(r));
                const int delta = std::max(dr, std::max(dg, db));
                band.squares += quint64(dr * dr + dg * dg + db * db);
                band.differing += delta > 0;
                band.maxDelta = std::max(band.maxDelta, delta);
                out[x] = qRgb(dr, dg, db);
            }
        }
    });
    pollCancellation();
    quint64 squares = 0;
    qint64 differing = 0;
    int maxDelta = 0;
    for (const Band &band : bands) {
        squares += band.squares;
        differing += band.differing;
        maxDelta = std::max(maxDelta, band.maxDelta);
    }
    result.maxDelta = maxDelta;
    if (n > 0) {
        result.rmse = std::sqrt(double(squares) / 3.0 / double(n));
        result.percentDiffering = double(differing) / double(n) * 100.0;
    }
    result.heatmap = heat;
    return result;
}

ImageDiffOutcome diffImageFiles(const QString &leftPath, const QString &rightPath, std::atomic_int *stage) {
    auto reach = [stage](int s) {
        if (stage)
            stage->store(s);
        pollCancellation();
    };
    ImageDiffOutcome out;
    reach(1);
    out.left = decodeImageFile(leftPath);
    reach(3);
    out.right = decodeImageFile(rightPath);
    reach(4);
    out.result = computePixelDiff(out.left, out.right);
    return out;
}

QRectF fitRect(const QSizeF &area, const QSizeF &image) {
    if (image.width() <= 0 || image.height() <= 0 || area.isEmpty())
        return QRectF(QPointF(area.width() / 2, area.height() / 2), QSizeF(0, 0));
    const double scale = std::min(area.width() / image.width(), area.height() / image.height());
    const QSizeF size = image * scale;
    return QRectF(QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
}

} // namespace pelidorn
