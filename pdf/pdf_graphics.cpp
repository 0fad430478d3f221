/*
 * Reads colours, image descriptions and operands from PDF objects and content streams into plain
 * values. Images arrive two ways: imageFromXObject resolves dictionary entries through the object
 * store and decodes the stream, while parseInlineImage reads key and value pairs straight from the
 * lexer, finds the end of the raw data itself and leaves the lexer behind it. Both fill a
 * PdfImageItem whose sizes are merely clamped, so imageRgbaBytes and imageSampleBytes have to be
 * asked whether the dimensions are usable. Malformed input mostly turns into zeros, nulls, unknown
 * colour spaces or empty results.
 */
#include "pdf/pdf_graphics.h"

#include "pdf/pdf_filters.h"
#include "pdf/pdf_lexer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace pelidorn {

namespace {

// Up to 12 significant digits without trailing zeros, so 0.5 prints as 0.5.
QString number(double v) { return QString::number(v, 'g', 12); }

// The value of the first key present, resolved.
PdfObject entry(const PdfDictionary &d, PdfObjectStore &store, std::string_view key, std::string_view abbreviation) {
    // The full key wins whenever it is present, even if its value resolves to null.
    if (d.contains(key))
        return store.resolveObject(d.get(key));
    return store.resolveObject(d.get(abbreviation));
}

// Clamping to the int range keeps later products within 64 bits. Anything but a number gives 0,
// which the size functions refuse along with negative values.
qint64 dimension(const PdfObject &v) { return v.isNumber() ? std::clamp<qint64>(v.intValue(), INT_MIN, INT_MAX) : 0; }

// The upper bound of 32 is what imageSampleBytes relies on to rule out overflow. Without a number,
// a mask has 1 bit and other images 8.
int bitsPerComponent(const PdfObject &v, bool mask) {
    return v.isNumber() ? int(std::clamp<qint64>(v.intValue(), 0, 32)) : mask ? 1 : 8;
}

// Takes the ink as a byte from 0 to 255 but kPrime as a fraction, the part that black leaves over:
// c = 51 with kPrime 0.5 gives 0.8 * 0.5 * 255 = 102.
uchar cmykByte(double c, double kPrime) { return uchar(std::clamp(std::round((1 - c / 255) * kPrime * 255), 0.0, 255.0)); }

} // namespace

QString PdfDeviceColor::toString() const {
    return QStringLiteral("PdfDeviceColor(%1, %2, %3)").arg(number(r), number(g), number(b));
}

PdfDeviceColor grayColor(double v) { return {v, v, v}; }

// Components run from 0 to 1 and are not clamped: c = 0.2 with k = 0.5 leaves 0.8 * 0.5 = 0.4 red.
PdfDeviceColor cmykToRgb(double c, double m, double y, double k) {
    return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
}

// Judges by the count of numbers alone, 1 for gray, 3 for RGB and 4 for CMYK. Other operands, such
// as a name, are passed over first, and any other count gives no colour.
std::optional<PdfDeviceColor> colorFromOperands(const std::vector<PdfObject> &operands) {
    std::vector<double> n;
    for (const PdfObject &o : operands)
        if (o.isNumber())
            n.push_back(o.doubleValue());
    switch (n.size()) {
    case 1:
        return grayColor(n[0]);
    case 3:
        return PdfDeviceColor{n[0], n[1], n[2]};
    case 4:
        return cmykToRgb(n[0], n[1], n[2], n[3]);
    default:
        return std::nullopt;
    }
}

QString enumName(PdfImageColorSpace space) {
    // Indexed by the enumerator's value, so the order must follow PdfImageColorSpace.
    static const char *const names[] = {"deviceGray", "deviceRGB", "deviceCMYK", "indexed", "unknown"};
    return QStringLiteral("PdfImageColorSpace.") + QLatin1String(names[int(space)]);
}

PdfImageColorSpace colorSpaceByName(const QByteArray &name) {
    if (name == "DeviceGray" || name == "G" || name == "CalGray")
        return PdfImageColorSpace::deviceGray;
    if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB")
        return PdfImageColorSpace::deviceRGB;
    if (name == "DeviceCMYK" || name == "CMYK")
        return PdfImageColorSpace::deviceCMYK;
    return PdfImageColorSpace::unknown;
}

// Reduces a name or an array to one of the few kinds the image code knows. Calibrated spaces and
// Lab are treated as their device counterparts, and only an indexed space carries a palette.
PdfColorSpaceInfo imageColorSpace(const PdfObject &object, PdfObjectStore &store) {
    const PdfObject o = store.resolveObject(object);
    if (o.isName())
        return {colorSpaceByName(o.text()), std::nullopt, std::nullopt};
    if (!o.isArray() || o.items().empty())
        return {};
    const PdfArray &a = o.items();
    const PdfObject first = store.resolveObject(a[0]);
    const QByteArray family = first.isName() ? first.text() : QByteArray();
    if (family == "ICCBased") {
        const PdfObject profile = a.size() > 1 ? store.resolveObject(a[1]) : PdfObject();
        // The profile itself is not read; its component count N alone picks the device space, so N
        // = 3 means RGB. A count other than 1, 3 or 4 leaves the default result.
        const PdfObject n = profile.isStream() ? store.resolveObject(profile.dict().get("N")) : PdfObject();
        if (n.isNumber()) {
            const double v = n.doubleValue();
            if (v == 1)
                return {PdfImageColorSpace::deviceGray, std::nullopt, std::nullopt};
            if (v == 3)
                return {PdfImageColorSpace::deviceRGB, std::nullopt, std::nullopt};
            if (v == 4)
                return {PdfImageColorSpace::deviceCMYK, std::nullopt, std::nullopt};
        }
        return {};
    }
    if (family == "CalGray")
        return {PdfImageColorSpace::deviceGray, std::nullopt, std::nullopt};
    if (family == "CalRGB" || family == "Lab")
        return {PdfImageColorSpace::deviceRGB, std::nullopt, std::nullopt};
    if (family == "Indexed" || family == "I")
        return buildIndexedPalette(a, store);
    return {};
}

// Expands the lookup table to three RGB bytes per index whatever the base space, so users of the
// palette need not know the base.
PdfColorSpaceInfo buildIndexedPalette(const PdfArray &array, PdfObjectStore &store) {
    if (array.size() < 4)
        return {};
    const PdfImageColorSpace base = imageColorSpace(array[1], store).kind;
    // Bytes per table entry; a base that is neither gray nor CMYK is read as three.
    const int n = base == PdfImageColorSpace::deviceGray ? 1 : base == PdfImageColorSpace::deviceCMYK ? 4 : 3;
    const PdfObject hival = store.resolveObject(array[2]);
    // Clamped before it sizes the palette, so a wild or negative value cannot ask for a huge or
    // negative allocation.
    const int highest = int(std::clamp<qint64>(hival.isNumber() ? hival.intValue() : 0, 0, kMaxPaletteIndex));
    const PdfObject lookupObject = store.resolveObject(array[3]);
    QByteArray lookup;
    if (lookupObject.isString())
        lookup = lookupObject.bytes();
    else if (lookupObject.isStream())
        lookup = decodeStream(lookupObject, store.resolver()).bytes;
    else
        return {};
    // Filled with zeros, so the indexes a short table does not reach stay black.
    QByteArray palette((highest + 1) * 3, '\0');
    const auto *in = reinterpret_cast<const uchar *>(lookup.constData());
    for (int j = 0; j <= highest; ++j) {
        // Stops at the first entry that is not fully there: with n = 3, entry 1 needs 6 bytes.
        if (lookup.size() < qsizetype(n) * j + n)
            break;
        const uchar *e = in + qsizetype(n) * j;
        char *out = palette.data() + 3 * j;
        if (n == 1) {
            out[0] = out[1] = out[2] = char(e[0]);
        } else if (n == 4) {
            const double kPrime = 1 - e[3] / 255.0;
            out[0] = char(cmykByte(e[0], kPrime));
            out[1] = char(cmykByte(e[1], kPrime));
            out[2] = char(cmykByte(e[2], kPrime));
        } else {
            std::copy(e, e + 3, out);
        }
    }
    return {PdfImageColorSpace::indexed, palette, highest};
}

// Entries that are not numbers become 0 instead of being dropped, because the values are used by
// position. A missing array is told apart from an empty one.
std::optional<std::vector<double>> readDecodeArray(const PdfObject &value, PdfObjectStore &store) {
    const PdfObject v = store.resolveObject(value);
    if (!v.isArray())
        return std::nullopt;
    std::vector<double> out;
    for (const PdfObject &item : v.items()) {
        const PdfObject r = store.resolveObject(item);
        out.push_back(r.isNumber() ? r.doubleValue() : 0.0);
    }
    return out;
}

double deviceLineWidth(const PdfMatrix &ctm, double lineWidth) {
    // The root of the determinant is the mean scale of the matrix: scales of 2 and 8 give 16, so a
    // line of width 1 becomes 4. A matrix that collapses the area leaves the width unscaled.
    const double d = std::abs(ctm.a * ctm.d - ctm.b * ctm.c);
    return d > 0 ? lineWidth * std::sqrt(d) : lineWidth;
}

std::optional<qint64> imageRgbaBytes(qint64 width, qint64 height) {
    // Divides the limit instead of multiplying the sizes, so the test itself cannot overflow. The
    // zero checks come first because height is a divisor.
    if (width <= 0 || height <= 0 || width > kMaxImageBytes / 4 / height)
        return std::nullopt;
    return width * height * 4;
}

std::optional<qint64> imageSampleBytes(const PdfImageItem &item) {
    // Indexed and unknown spaces count as one sample per pixel, like gray.
    const int components = item.colorSpace == PdfImageColorSpace::deviceRGB    ? 3
                           : item.colorSpace == PdfImageColorSpace::deviceCMYK ? 4
                                                                               : 1;
    // Must come first: it guarantees the positive, bounded sizes that the products and the
    // division below depend on.
    if (!imageRgbaBytes(item.width, item.height) || item.bitsPerComponent <= 0)
        return std::nullopt;
    // Width and height are below 2^26 here and bits per component at most 32, so no product overflows.
    const qint64 rowBytes = (item.width * components * item.bitsPerComponent + 7) / 8;
    if (rowBytes > kMaxImageBytes / item.height)
        return std::nullopt;
    return rowBytes * item.height;
}

PdfImageItem imageFromXObject(const PdfObject &stream, PdfObjectStore &store) {
    const PdfDictionary &d = stream.dict();
    PdfImageItem item;
    item.width = dimension(entry(d, store, "Width", "W"));
    item.height = dimension(entry(d, store, "Height", "H"));
    const PdfObject mask = entry(d, store, "ImageMask", "IM");
    item.imageMask = mask.isBoolean() && mask.boolValue();
    PdfDecodedData data = decodeStream(stream, store.resolver());
    item.bytes = std::move(data.bytes);
    item.codec = std::move(data.codec);
    // Has to follow the mask flag, which decides the default depth.
    item.bitsPerComponent = bitsPerComponent(entry(d, store, "BitsPerComponent", "BPC"), item.imageMask);
    // A mask has no colours of its own, so its ColorSpace entry is not looked at.
    if (item.imageMask) {
        item.colorSpace = PdfImageColorSpace::deviceGray;
    } else {
        PdfColorSpaceInfo space = imageColorSpace(entry(d, store, "ColorSpace", "CS"), store);
        item.colorSpace = space.kind;
        item.palette = std::move(space.palette);
    }
    item.decode = readDecodeArray(entry(d, store, "Decode", "D"), store);
    return item;
}

// Expects the lexer at the image's first key. On success it stands just after EI; when EI is
// missing it is moved to the end of the data, so the image bytes are not then read as operators.
std::optional<PdfImageItem> parseInlineImage(PdfLexer &lexer) {
    PdfDictionary dict;
    std::optional<QByteArray> key;
    for (;;) {
        PdfToken t = lexer.nextToken();
        if (t.type == TokenType::eof)
            return std::nullopt;
        if (t.type == TokenType::keyword && t.text == "ID")
            break;
        // A pending key takes whatever comes next as its value, even another name. Without one,
        // tokens that are not names are skipped.
        if (key) {
            dict.set(*key, t.type == TokenType::name ? PdfObject::name(t.text) : readContentOperand(lexer, std::move(t), 0));
            key.reset();
        } else if (t.type == TokenType::name) {
            key = t.text;
        }
    }
    const QByteArray &bytes = lexer.bytes();
    const qint64 size = bytes.size();
    const char *b = bytes.constData();
    auto white = [](char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; };
    qint64 start = std::clamp<qint64>(lexer.position(), 0, size);
    // Only one white byte separates ID from the data. Skipping more could eat image bytes that
    // happen to look like white space.
    if (start < size && white(b[start]))
        ++start;
    qint64 p = start;
    for (; p + 1 < size; ++p) {
        // The letters EI can occur inside binary data, so they count only with white space before
        // them, or at the very start, and white space, an opening delimiter or the end of the data
        // after them.
        if (b[p] != 'E' || b[p + 1] != 'I' || (p != start && !white(b[p - 1])))
            continue;
        if (p + 2 >= size || white(b[p + 2]) || std::strchr("(/<[]", b[p + 2]))
            break;
    }
    // The break above leaves p + 1 below size, so this holds only when no EI was found.
    if (p + 1 >= size) {
        lexer.setPosition(size);
        return std::nullopt;
    }
    // One white byte before EI belongs to the operator and not to the image.
    const qint64 end = p > start && white(b[p - 1]) ? p - 1 : p;
    lexer.setPosition(p + 2);

    auto value = [&](const char *abbreviation, const char *full) {
        // The short key is tried first here, and values are taken as they stand, without resolving
        // references.
        const PdfObject *v = dict.find(abbreviation);
        return v ? *v : dict.get(full);
    };
    PdfImageItem item;
    item.bytes = bytes.mid(start, end - start);
    item.width = dimension(value("W", "Width"));
    item.height = dimension(value("H", "Height"));
    PdfObject filter = value("F", "Filter");
    // The last filter in the list says what the innermost data is. Only image codecs are noted,
    // with DCT and CCF expanded to their full names; the bytes are kept as found in the stream.
    if (filter.isArray() && !filter.items().empty())
        filter = filter.items().back();
    if (filter.isName()) {
        QString name = QString::fromLatin1(filter.text());
        if (name == QLatin1String("DCT"))
            name = QStringLiteral("DCTDecode");
        else if (name == QLatin1String("CCF"))
            name = QStringLiteral("CCITTFaxDecode");
        for (const char *codec : {"DCTDecode", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode"})
            if (name == QLatin1String(codec))
                item.codec = name;
    }
    const PdfObject mask = value("IM", "ImageMask");
    item.imageMask = mask.isBoolean() && mask.boolValue();
    item.bitsPerComponent = bitsPerComponent(value("BPC", "BitsPerComponent"), item.imageMask);
    const PdfObject space = value("CS", "ColorSpace");
    item.colorSpace = item.imageMask    ? PdfImageColorSpace::deviceGray
                      : space.isName() ? colorSpaceByName(space.text())
                                       : PdfImageColorSpace::unknown;
    const PdfObject decode = value("D", "Decode");
    if (decode.isArray()) {
        std::vector<double> d;
        for (const PdfObject &v : decode.items())
            d.push_back(v.isNumber() ? v.doubleValue() : 0.0);
        item.decode = std::move(d);
    }
    return item;
}

// Builds an object from a token already taken from the lexer, and reads on only for arrays and
// dictionaries. Other keywords, stray closing tokens and the end of the data give null.
PdfObject readContentOperand(PdfLexer &lexer, PdfToken token, int depth) {
    switch (token.type) {
    case TokenType::integer:
        return PdfObject::integer(token.intValue);
    case TokenType::real:
        return PdfObject::real(token.realValue);
    case TokenType::name:
        return PdfObject::name(token.text);
    case TokenType::string:
        return PdfObject::string(token.bytes);
    case TokenType::keyword:
        if (token.text == "true" || token.text == "false")
            return PdfObject::boolean(token.text == "true");
        return {};
    case TokenType::arrayOpen:
    case TokenType::dictOpen: {
        const bool isArray = token.type == TokenType::arrayOpen;
        if (depth >= kMaxContentOperandDepth) {
            // Deeper containers are skipped without recursion and read as null.
            int open = 1;
            while (open > 0) {
                const PdfToken t = lexer.nextToken();
                if (t.type == TokenType::eof)
                    break;
                if (t.type == TokenType::arrayOpen || t.type == TokenType::dictOpen)
                    ++open;
                else if (t.type == TokenType::arrayClose || t.type == TokenType::dictClose)
                    --open;
            }
            return {};
        }
        PdfArray items;
        for (;;) {
            PdfToken t = lexer.nextToken();
            // Either closing token ends either kind of container, and so does the end of the data;
            // the items read so far are kept.
            if (t.type == TokenType::eof || t.type == TokenType::arrayClose || t.type == TokenType::dictClose)
                break;
            items.push_back(readContentOperand(lexer, std::move(t), depth + 1));
        }
        if (isArray)
            return PdfObject::array(std::move(items));
        PdfDictionary dict;
        // Dictionaries are collected as a flat list and paired up here. A pair whose key is not a
        // name is left out, and so is an unpaired last item: /A 1 /B keeps only A.
        for (size_t i = 0; i + 1 < items.size(); i += 2)
            if (items[i].isName())
                dict.set(items[i].text(), items[i + 1]);
        return PdfObject::dictionary(std::move(dict));
    }
    default:
        return {};
    }
}

} // namespace pelidorn
