/*
 * Finds the text, name or width that belongs to a glyph. glyphNameToUnicode does the most: it
 * looks the whole name up in two lists, then takes the name apart and calls itself on the pieces,
 * and last reads hexadecimal names. Other functions go from a character code to a glyph name,
 * which can then be passed to it. The lookups read constant tables, and the binary searches depend
 * on those tables being sorted by name. A failed lookup gives nullopt, a null pointer or an empty
 * string.
 */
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

// Binary search, so the table must be in ascending byte order of its names; an entry out of place
// may not be found. The size comes from the array type, so a plain pointer cannot be passed.
template <typename Entry, size_t N> const Entry *findSorted(const Entry (&table)[N], std::string_view name) {
    const auto it = std::lower_bound(std::begin(table), std::end(table), name,
                                     [](const Entry &e, std::string_view n) { return std::string_view(e.name) < n; });
    return (it != std::end(table) && std::string_view(it->name) == name) ? it : nullptr;
}
} // namespace

std::optional<std::string_view> builtinEncodingName(PdfBuiltinEncoding encoding, int code) {
    if (code < 0 || code > 255)
        return std::nullopt;
    // An encoding that is neither standard nor winAnsi falls to the MacRoman table.
    const char *const *table = encoding == PdfBuiltinEncoding::standard  ? kStandardEncoding
                               : encoding == PdfBuiltinEncoding::winAnsi ? kWinAnsiEncoding
                                                                         : kMacRomanEncoding;
    // A null entry marks a code without a glyph; it has to be caught here, because a string_view
    // must not be built from a null pointer.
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
        // The same search as findSorted, written out because this list comes with a separate size.
        // It runs only when the first list has no match, so that list wins for names found in
        // both.
        const GlyphListEntry *begin = kAdobeGlyphList, *end = kAdobeGlyphList + kAdobeGlyphListSize;
        const GlyphListEntry *e = std::lower_bound(
            begin, end, name, [](const GlyphListEntry &g, std::string_view n) { return std::string_view(g.name) < n; });
        if (e != end && std::string_view(e->name) == name)
            return QString::fromUtf16(e->text);
    }
    // Whole names were looked up first, so a listed name containing "_" or "." is not taken apart.
    // Here "f_i" becomes the text of "f" followed by that of "i", and a piece without text adds
    // nothing. Pieces hold no "_", so the recursion ends.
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
    // Drops a variant suffix, so "a.alt" reads as "a". Because the split at "_" comes first,
    // "f_i.alt" loses the suffix from its last piece only. A leading dot, as in ".notdef", leaves
    // no base name and is not cut.
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos && dot > 0)
        return glyphNameToUnicode(name.substr(0, dot));
    // Each group of four digits is one UTF-16 unit: "uni00410042" gives "AB". One bad digit
    // rejects the whole name.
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
    // Four to six digits name a single code point, so "u1F600" gives U+1F600. Names starting with
    // "uni" that failed the length test above also arrive here and are rejected at the "n".
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        uint v = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            const int d = hexDigit(name[i]);
            if (d < 0)
                return {};
            v = v * 16 + uint(d);
        }
        // Six digits can reach 0xFFFFFF, well past the last Unicode code point.
        if (v > 0x10FFFF)
            return {};
        const char32_t cp = v;
        return QString::fromUcs4(&cp, 1);
    }
    return {};
}

namespace {
// TeX's two text encodings, for bitmap fonts whose glyph names are only their codes. Glyph names as the
// Latin Modern encoding files give them; the compound-word mark and OT1's slash-suppressing glyph have no text.
const char *const kTexCorkEncoding[256] = {
    "grave", "acute", "circumflex", "tilde", "dieresis", "hungarumlaut", "ring", "caron", "breve", "macron",
    "dotaccent", "cedilla", "ogonek", "quotesinglbase", "guilsinglleft", "guilsinglright", "quotedblleft",
    "quotedblright", "quotedblbase", "guillemotleft", "guillemotright", "endash", "emdash", nullptr, "zero",
    "dotlessi", "uni0237", "ff", "fi", "fl", "ffi", "ffl", "uni2423", "exclam", "quotedbl", "numbersign", "dollar",
    "percent", "ampersand", "quoteright", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period",
    "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon",
    "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright",
    "asciicircum", "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
    "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde",
    "hyphen.alt", "Abreve", "Aogonek", "Cacute", "Ccaron", "Dcaron", "Ecaron", "Eogonek", "Gbreve", "Lacute",
    "Lcaron", "Lslash", "Nacute", "Ncaron", "Eng", "Ohungarumlaut", "Racute", "Rcaron", "Sacute", "Scaron",
    "Scedilla", "Tcaron", "Tcedilla", "Uhungarumlaut", "Uring", "Ydieresis", "Zacute", "Zcaron", "Zdotaccent", "IJ",
    "Idotaccent", "dcroat", "section", "abreve", "aogonek", "cacute", "ccaron", "dcaron", "ecaron", "eogonek",
    "gbreve", "lacute", "lcaron", "lslash", "nacute", "ncaron", "eng", "ohungarumlaut", "racute", "rcaron", "sacute",
    "scaron", "scedilla", "tcaron", "tcedilla", "uhungarumlaut", "uring", "ydieresis", "zacute", "zcaron",
    "zdotaccent", "ij", "exclamdown", "questiondown", "sterling", "Agrave", "Aacute", "Acircumflex", "Atilde",
    "Adieresis", "Aring", "AE", "Ccedilla", "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute",
    "Icircumflex", "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "OE",
    "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "S_S", "agrave", "aacute",
    "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla", "egrave", "eacute", "ecircumflex", "edieresis",
    "igrave", "iacute", "icircumflex", "idieresis", "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde",
    "odieresis", "oe", "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "germandbls",
};
// The position in the list is the code, so entries must not be added or removed in the middle:
// nullptr holds place 32 and puts exclam at 33. A list that is too short still compiles, with null
// in the places at the end.
const char *const kTexOt1Encoding[128] = {
    "Gamma", "Delta", "Theta", "Lambda", "Xi", "Pi", "Sigma", "Upsilon", "Phi", "Psi", "Omega", "ff", "fi", "fl",
    "ffi", "ffl", "dotlessi", "uni0237", "grave", "acute", "caron", "breve", "macron", "ring", "cedilla",
    "germandbls", "ae", "oe", "oslash", "AE", "OE", "Oslash", nullptr, "exclam", "quotedblright", "numbersign",
    "dollar", "percent", "ampersand", "quoteright", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen",
    "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon",
    "semicolon", "exclamdown", "equal", "questiondown", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I",
    "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft",
    "quotedblleft", "bracketright", "circumflex", "dotaccent", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h",
    "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "endash", "emdash",
    "hungarumlaut", "tilde", "dieresis",
};
} // namespace

// Null is returned both for a code outside the table and for an entry without a name, so callers
// must test for it. The bounds differ: OT1 stops at 127, Cork at 255.
const char *texEncodingGlyphName(TexTextEncoding encoding, int code) {
    if (encoding == TexTextEncoding::cork && code >= 0 && code < 256)
        return kTexCorkEncoding[code];
    if (encoding == TexTextEncoding::ot1 && code >= 0 && code < 128)
        return kTexOt1Encoding[code];
    return nullptr;
}

std::optional<int> numericGlyphNameCode(std::string_view name) {
    size_t letters = 0;
    while (letters < name.size() && letters < 2 &&
           ((name[letters] >= 'a' && name[letters] <= 'z') || (name[letters] >= 'A' && name[letters] <= 'Z')))
        ++letters;
    // One or two letters must be followed by one to three digits: "a65" gives 65, while "65" and
    // "a1234" are refused. A third letter fails the digit test below. Three digits keep the value
    // at 999 or less.
    if (letters == 0 || name.size() == letters || name.size() - letters > 3)
        return std::nullopt;
    int v = 0;
    for (size_t i = letters; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        v = v * 10 + (name[i] - '0');
    }
    return v;
}

QString numericGlyphNameText(std::string_view name) {
    // The -1 for a name of another form is removed by the range test below, along with codes above
    // 255, so "a65" gives "A" and "a300" gives nothing.
    const int v = numericGlyphNameCode(name).value_or(-1);
    // Only printable characters: control codes would read as garbage, not as the glyph's text.
    if (v < 32 || v == 127 || (v >= 128 && v < 160) || v > 255)
        return {};
    return QString(QChar(ushort(v)));
}

std::optional<int> standardFontWidth(std::string_view font, std::string_view glyph) {
    // These fonts have one width for all glyphs, so the answer does not depend on the glyph name,
    // even an unknown one.
    if (font == "Courier" || font == "Courier-Bold" || font == "Courier-Oblique" || font == "Courier-BoldOblique")
        return 600;
    const StandardWidthTable *table = nullptr;
    for (const StandardWidthTable &t : kStandardWidths)
        if (font == t.font)
            table = &t;
    if (!table)
        return std::nullopt;
    // kWidthNames and the widths of each font run in parallel, so an index found in one is used in
    // the other; their order must be changed together.
    for (size_t i = 0; i < std::size(kWidthNames); ++i)
        if (glyph == kWidthNames[i])
            return table->widths[i];
    return std::nullopt;
}

std::optional<std::string_view> accentBaseLetter(std::string_view glyph) {
    // Uses findSorted, so kAccentBaseLetters has to stay sorted by name as well.
    const AccentEntry *e = findSorted(kAccentBaseLetters, glyph);
    if (!e)
        return std::nullopt;
    return std::string_view(e->base);
}

} // namespace pelidorn
