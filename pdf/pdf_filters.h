#pragma once
// Stream filters: Flate (with PNG and TIFF predictors), LZW, ASCIIHex, ASCII85 and RunLength,
// applied in the order a stream names them. Decoding stops in front of an image codec and
// reports its name. Every decoder caps its output, so a few KiB of compressed data cannot
// expand into gigabytes.

#include "pdf/pdf_object.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace pelidorn {

// Follows references (the object store's resolveObject).
using PdfResolver = std::function<PdfObject(const PdfObject &)>;

// The most bytes one filter step may produce; beyond it the stream is refused with
// "Decoded stream exceeds the size limit".
constexpr qint64 kMaxDecodedStreamBytes = 128LL * 1024 * 1024;

struct PdfDecodedData {
    QByteArray bytes;
    std::optional<QString> codec; // "DCTDecode", "JPXDecode", ... when decoding stopped there
};

PdfDecodedData decodeStream(const PdfObject &stream, const PdfResolver &resolver,
                            qint64 maxBytes = kMaxDecodedStreamBytes);

QStringList filterNames(const PdfObject &filter, const PdfResolver &resolver);
std::vector<std::optional<PdfDictionary>> filterParameters(const PdfObject &parms, int count,
                                                           const PdfResolver &resolver);

QByteArray flateDecode(std::string_view bytes, qint64 maxBytes = kMaxDecodedStreamBytes);
// The first bytes of a Flate stream, at least `prefix` of them when it holds that many (a little more may
// come); never raises: a damaged or short stream gives what could be read.
QByteArray flateDecodePrefix(std::string_view bytes, qint64 prefix);
QByteArray lzwDecode(std::string_view bytes, qint64 earlyChange, qint64 maxBytes = kMaxDecodedStreamBytes);
QByteArray asciiHexDecode(std::string_view bytes);
QByteArray ascii85Decode(std::string_view bytes);
QByteArray runLengthDecode(std::string_view bytes, qint64 maxBytes = kMaxDecodedStreamBytes);
QByteArray applyPredictor(const QByteArray &bytes, const std::optional<PdfDictionary> &parameters,
                          const PdfResolver &resolver);

inline std::string_view byteView(const QByteArray &b) { return std::string_view(b.constData(), size_t(b.size())); }

} // namespace pelidorn
