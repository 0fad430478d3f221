#pragma once
// Decoding two image files and their pixel statistics, in one background job. The size an image
// file claims is read from its header (QImageReader::size) and checked before anything is
// decoded: a small file that claims 100,000 x 100,000 pixels is refused, never allocated. Each
// file is decoded once (its first frame); the statistics compare the two on their common padded
// size, without building padded copies.

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <atomic>
#include <optional>
#include <stdexcept>

namespace pelidorn {

// The padded size above which no pixel statistics (and no heat map) are computed.
inline constexpr qint64 kPixelDiffLimit = qint64(4096) * 4096;
// The size above which an image is not decoded at all: the overlay of larger ones would take more
// memory than a comparison should (two images of 256 MB at this size).
inline constexpr qint64 kImageDecodeLimit = 4 * kPixelDiffLimit;

// A file that could not be read or decoded, or is too large to decode; the text is shown.
class ImageLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of the refusal of an image too large to decode.
QString imageTooLargeText(QSize size);

// The first frame of the file; throws ImageLoadError.
QImage decodeImageFile(const QString &path);

struct PixelDiffResult {
    std::optional<QImage> heatmap; // (dR, dG, dB, 255) per pixel; none when no diff was computed
    double rmse = 0;
    int maxDelta = 0;
    double percentDiffering = 0;
    bool sizeMismatch = false;
};

// Both images on their common size (the larger width and height), each padded with transparent
// black at the right and bottom. Alpha is not compared. Within the pixel limit the heat map and the
// statistics; beyond it only the size flag. Polls the job's cancel token per row.
PixelDiffResult computePixelDiff(const QImage &left, const QImage &right);

// Both files decoded and compared: what the image page shows.
struct ImageDiffOutcome {
    QImage left, right;
    PixelDiffResult result;
};
// `stage`, when given, is set to 0 to 4 as the job reaches reading the left image, decoding it,
// reading the right one, decoding it and comparing (the page's loading panel reads it).
ImageDiffOutcome diffImageFiles(const QString &leftPath, const QString &rightPath, std::atomic_int *stage = nullptr);

// The largest rectangle of the image's aspect ratio inside the area, centred.
QRectF fitRect(const QSizeF &area, const QSizeF &image);

} // namespace pelidorn
