#pragma once
// What the content interpreter draws besides text: painted paths, clips and their restores, and image
// placements, all in device space; colours reduced to RGB as they are set. Images are not decoded here:
// an item carries the sample bytes (or an image codec's bytes) and what the painter needs to place them.

#include "pdf/pdf_geometry.h"
#include "pdf/pdf_lexer.h"
#include "pdf/pdf_object.h"
#include "pdf/pdf_object_store.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace pelidorn {

struct PdfDeviceColor {
    double r = 0, g = 0, b = 0; // nominally 0..1, stored as computed
    friend bool operator==(const PdfDeviceColor &, const PdfDeviceColor &) = default;
    QString toString() const; // "PdfDeviceColor(1, 0, 0)"
};

PdfDeviceColor grayColor(double v);
PdfDeviceColor cmykToRgb(double c, double m, double y, double k);
// The colour given by the operands that are numbers: one is gray, three RGB, four CMYK; any other count none.
std::optional<PdfDeviceColor> colorFromOperands(const std::vector<PdfObject> &operands);

enum class PdfImageColorSpace { deviceGray, deviceRGB, deviceCMYK, indexed, unknown };
QString enumName(PdfImageColorSpace space); // "PdfImageColorSpace.deviceGray"

struct PdfFillStroke {
    PdfPath path;
    std::optional<PdfDeviceColor> fill;   // none when the path is not filled
    std::optional<PdfDeviceColor> stroke; // none when it is not stroked
    bool evenOdd = false;
    double fillAlpha = 1;
    double strokeAlpha = 1;
    double lineWidth = 1; // device units
};

struct PdfClip {
    PdfPath path;
    bool evenOdd = false;
};

// Ends the innermost clip still in force.
struct PdfClipRestore {};

struct PdfImageItem {
    QByteArray bytes;             // decoded samples, or the undecoded bytes of `codec`
    std::optional<QString> codec; // "DCTDecode", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode"
    qint64 width = 0;
    qint64 height = 0;
    PdfMatrix matrix; // maps the unit square onto the page
    bool imageMask = false;
    int bitsPerComponent = 8;
    PdfImageColorSpace colorSpace = PdfImageColorSpace::unknown;
    std::optional<QByteArray> palette; // indexed: (highest index + 1) x 3 bytes of RGB
    std::optional<std::vector<double>> decode;
    PdfDeviceColor fillColor; // paints an image mask
    double fillAlpha = 1;
};

// A text run of the page content's run list, by its index there.
struct PdfTextRunItem {
    size_t runIndex = 0;
};

using PdfDisplayItem = std::variant<PdfFillStroke, PdfClip, PdfClipRestore, PdfImageItem, PdfTextRunItem>;

// The highest index of an Indexed space is clamped to 0..255 (a palette never holds more entries than one
// byte can pick), so a huge or negative value in a file cannot ask for a huge or negative palette.
constexpr int kMaxPaletteIndex = 255;

struct PdfColorSpaceInfo {
    PdfImageColorSpace kind = PdfImageColorSpace::unknown;
    std::optional<QByteArray> palette;
    std::optional<int> highestIndex;
};

PdfImageColorSpace colorSpaceByName(const QByteArray &name);
PdfColorSpaceInfo imageColorSpace(const PdfObject &object, PdfObjectStore &store);
PdfColorSpaceInfo buildIndexedPalette(const PdfArray &array, PdfObjectStore &store);
std::optional<std::vector<double>> readDecodeArray(const PdfObject &value, PdfObjectStore &store);

// Line width x sqrt(|det CTM|); the width itself for a degenerate matrix.
double deviceLineWidth(const PdfMatrix &ctm, double lineWidth);

// Image sizes are computed in 64 bits and capped: the RGBA bytes of an image of the given size, or none when
// a side is not positive or the image would need more than kMaxImageBytes.
constexpr qint64 kMaxImageBytes = 256LL * 1024 * 1024;
std::optional<qint64> imageRgbaBytes(qint64 width, qint64 height);
// The bytes of raw samples the item needs (rows of whole bytes), or none when beyond the same cap.
std::optional<qint64> imageSampleBytes(const PdfImageItem &item);

// Image placement from an image XObject; decoding errors of its stream are PdfExceptions.
PdfImageItem imageFromXObject(const PdfObject &stream, PdfObjectStore &store);

// Operands of content streams nest at most this deep; deeper containers are skipped and read as null.
constexpr int kMaxContentOperandDepth = 32;
// One operand starting with `token`: numbers, names, strings, arrays, dictionaries, true and false; anything
// else is null.
PdfObject readContentOperand(PdfLexer &lexer, PdfToken token, int depth);

// Reads an inline image from the lexer positioned after "BI" and leaves it after the image's "EI". None when
// the data ends before "ID" or no "EI" ends the data (the lexer is then at the end).
std::optional<PdfImageItem> parseInlineImage(PdfLexer &lexer);

} // namespace pelidorn
