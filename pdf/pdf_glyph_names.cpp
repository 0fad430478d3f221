#include "pdf/pdf_glyph_tables.h"

#include <algorithm>
#include <cstring>

namespace pelidorn {

using namespace pdftables;

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

template <typename Entry, size_t N> const Entry *findSorted(const Entry (&table)[N], std::string_view name) {
    const auto it = std::lower_bound(std::begin(table), std::end(table), name,
                                     [](const Entry &e, std::string_view n) { return std::string_view(e.name) < n; });
    return (it != std::end(table) && std::string_view(it->name) == name) ? it : nullptr;
}
} // namespace

std::optional<std::string_view> builtinEncodingName(PdfBuiltinEncoding encoding, int code) {
    if (code < 0 || code > 255)
        return std::nullopt;
    const char *const *table = encoding == PdfBuiltinEncoding::standard  ? kStandardEncoding
                               : encoding == PdfBuiltinEncoding::winAnsi ? kWinAnsiEncoding
                                                                         : kMacRomanEncoding;
    if (!table[code])
        return std::nullopt;
    return std::string_view(table[code]);
}

std::optional<QString> glyphListText(std::string_view name) {
    const GlyphListEntry *e = findSorted(kGlyphList, name);
    if (!e)
        return std::nullopt;
    return QString::fromUtf16(e->text);
}

QString glyphNameToUnicode(std::string_view name) {
    if (name.empty())
        return {};
    if (auto text = glyphListText(name))
        return *text;
    {
        const GlyphListEntry *begin = kAdobeGlyphList, *end = kAdobeGlyphList + kAdobeGlyphListSize;
        const GlyphListEntry *e = std::lower_bound(
            begin, end, name, [](const GlyphListEntry &g, std::string_view n) { return std::string_view(g.name) < n; });
        if (e != end && std::string_view(e->name) == name)
            return QString::fromUtf16(e->text);
    }
    if (name.find('_') != std::string_view::npos) {
        QString out;
        size_t start = 0;
        for (;;) {
            const size_t end = name.find('_', start);
            out += glyphNameToUnicode(name.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
        return out;
    }
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos && dot > 0)
        return glyphNameToUnicode(name.substr(0, dot));
    if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
        QString out;
        for (size_t i = 3; i < name.size(); i += 4) {
            int v = 0;
            for (size_t k = 0; k < 4; ++k) {
                const int d = hexDigit(name[i + k]);
                if (d < 0)
                    return {};
                v = v * 16 + d;
            }
            out += QChar(ushort(v));
        }
        return out;
    }
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        uint v = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            const int d = hexDigit(name[i]);
            if (d < 0)
                return {};
            v = v * 16 + uint(d);
        }
        if (v > 0x10FFFF)
            return {};
        const char32_t cp = v;
        return QString::fromUcs4(&cp, 1);
    }
    return {};
}

QString numericGlyphNameText(std::string_view name) {
    size_t letters = 0;
    while (letters < name.size() && letters < 2 &&
           ((name[letters] >= 'a' && name[letters] <= 'z') || (name[letters] >= 'A' && name[letters] <= 'Z')))
        ++letters;
    if (letters == 0 || name.size() == letters || name.size() - letters > 3)
        return {};
    int v = 0;
    for (size_t i = letters; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return {};
        v = v * 10 + (name[i] - '0');
    }
    // Only printable characters: control codes would read as garbage, not as the glyph's text.
    if (v < 32 || v == 127 || (v >= 128 && v < 160) || v > 255)
        return {};
    return QString(QChar(ushort(v)));
}

std::optional<int> standardFontWidth(std::string_view font, std::string_view glyph) {
    if (font == "Courier" || font == "Courier-Bold" || font == "Courier-Oblique" || font == "Courier-BoldOblique")
        return 600;
    const StandardWidthTable *table = nullptr;
    for (const StandardWidthTable &t : kStandardWidths)
        if (font == t.font)
            table = &t;
    if (!table)
        return std::nullopt;
    for (size_t i = 0; i < std::size(kWidthNames); ++i)
        if (glyph == kWidthNames[i])
            return table->widths[i];
    return std::nullopt;
}

std::optional<std::string_view> accentBaseLetter(std::string_view glyph) {
    const AccentEntry *e = findSorted(kAccentBaseLetters, glyph);
    if (!e)
        return std::nullopt;
    return std::string_view(e->base);
}

} // namespace pelidorn
