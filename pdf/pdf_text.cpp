/*
 * Turns a PDF's fonts and content streams into text runs, drawing items and page text. A font is
 * loaded once per object number by the font cache, then decodes the strings that the content
 * interpreter shows; the interpreter collects runs, items and glyph outlines in its members, which
 * interpretPage empties around each page. Extraction interprets the pages one after another with
 * one cache that reads no font programs, and joins glyphs into fragments by position. For drawing,
 * a font's outlineProgram() has to run before decode(), since it settles whether glyph ids belong
 * to the embedded program or to a substitute.
 */
#include "pdf/pdf_text.h"

#include "pdf/pdf_cjk_fonts.h"
#include "pdf/pdf_filters.h"
#include "pdf/pdf_glyph_tables.h"
#include "pdf/pdf_lexer.h"
#include "pdf/pdf_predefined_cmap.h"

#include <QFile>
#include <QSet>
#include <QtDebug>
#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <limits>

// The substitute fonts are compiled into this static library; the resource must be named to be linked in,
// and the macro works only outside a namespace.
static void initPdfFontResources() { Q_INIT_RESOURCE(pdf_fonts); }

namespace pelidorn {

namespace {

// The table is indexed by character code and has null entries for codes without a glyph. A null
// result means the name is not one of these four, and callers then keep the base encoding they
// already had.
const char *const *encodingTable(const PdfObject &name) {
    if (name.isName("WinAnsiEncoding"))
        return pdftables::kWinAnsiEncoding;
    if (name.isName("MacRomanEncoding"))
        return pdftables::kMacRomanEncoding;
    if (name.isName("StandardEncoding"))
        return pdftables::kStandardEncoding;
    if (name.isName("PDFDocEncoding"))
        return pdftables::kWinAnsiEncoding;
    return nullptr;
}

// Follows a reference and returns the dictionary, that of a stream included. Anything else gives
// an empty dictionary, so callers can look up keys in the result without testing for a missing or
// mistyped entry.
PdfDictionary dictOf(PdfObjectStore &store, const PdfObject &o) {
    const PdfObject r = store.resolveObject(o);
    if (r.isDictionary() || r.isStream())
        return r.dict();
    return {};
}

// The encoding written into an embedded Type 1 program's clear-text part ("dup 58 /period put" lines), for
// fonts whose dictionary leaves the encoding to the program. False when the program has none of its own.
bool readType1BuiltinEncoding(const PdfDictionary &descriptor, PdfObjectStore &store, QByteArray (&names)[256]) {
    const PdfObject program = store.resolveObject(descriptor.get("FontFile"));
    if (!program.isStream())
        return false;
    // Length1 is the byte length of the clear-text part. A missing or unusable value is tolerated
    // below: the stream is then decoded in full and the text is cut at "eexec" instead.
    const qint64 length1 = store.resolveObject(program.dict().get("Length1")).intValue();
    // Only the clear-text part is read: a compressed program is inflated no further than that.
    const PdfObject filter = store.resolveObject(program.dict().get("Filter"));
    // Stopping early is done for a single FlateDecode without parameters; a filter chain or a
    // predictor goes through the general decoder.
    const bool flateOnly = (filter.isName("FlateDecode") || (filter.isArray() && filter.items().size() == 1 &&
                                                              store.resolveObject(filter.items()[0]).isName("FlateDecode"))) &&
                           !program.dict().contains("DecodeParms");
    QByteArray clear = flateOnly && length1 > 0
                           ? flateDecodePrefix(program.streamData(), length1)
                           : decodeStream(program, store.resolver()).bytes;
    // In a Type 1 program "eexec" introduces the encrypted part, which must not reach the lexer.
    // The cut is made at the nearer of this word and Length1: with "eexec" at 900 and Length1 at
    // 1200 the text ends at 900.
    const qsizetype eexec = clear.indexOf("eexec");
    qsizetype end = eexec >= 0 ? eexec : clear.size();
    if (length1 > 0 && length1 < end)
        end = qsizetype(length1);
    clear.truncate(end);
    const qsizetype at = clear.indexOf("/Encoding");
    // A program that says "/Encoding StandardEncoding def" has no table of its own. The word is
    // looked for in the 40 bytes from "/Encoding" on, so a mention further down the program does
    // not count.
    if (at < 0 || clear.mid(at, 40).contains("StandardEncoding"))
        return false;
    PdfLexer lexer(clear, at);
    bool any = false;
    for (;;) {
        const PdfToken t = lexer.nextToken();
        // The array's closing "readonly" or "def" ends the scan, so that later "dup" sequences of
        // the program are not read as encoding entries.
        if (t.type == TokenType::eof || (t.type == TokenType::keyword && (t.text == "readonly" || t.text == "def")))
            break;
        if (t.type != TokenType::keyword || t.text != "dup")
            continue;
        // After "dup" come the code and the glyph name: "dup 58 /period put" gives integer 58 and
        // name "period". The trailing "put" is passed over as a keyword other than "dup" on the
        // next round.
        const PdfToken code = lexer.nextToken();
        const PdfToken name = lexer.nextToken();
        if (code.type == TokenType::integer && name.type == TokenType::name && code.intValue >= 0 &&
            code.intValue < 256) {
            // The caller's names are wiped at the first usable entry and not before. Codes the
            // program leaves out then have no name instead of a leftover Standard one, while a
            // program without usable entries leaves the caller's table untouched.
            if (!any)
                for (QByteArray &n : names)
                    n.clear();
            names[code.intValue] = name.text;
            any = true;
        }
    }
    return any;
}

} // namespace

// ---------------------------------------------------------------------------------------------- fonts

QString enumName(SubstituteFamily family) {
    // The order has to follow the enum's values, as the value is the index. substituteFonts()
    // lists its font families in the same order.
    static const char *const names[] = {"sans", "serif", "mono"};
    return QStringLiteral("SubstituteFamily.") + QLatin1String(names[int(family)]);
}

// Removes a subset tag, six capitals and a plus sign: "ABCDEF+Arial" becomes "Arial". At least
// eight characters are required so that something is left after the plus; other names come back
// merely trimmed.
QByteArray stripSubsetPrefix(const QByteArray &name) {
    const QByteArray t = name.trimmed();
    if (t.size() >= 8 && t[6] == '+' && std::all_of(t.begin(), t.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return t.mid(7);
    return t;
}

// Expects a name already in lower case. The tests run in order, so fixed pitch wins over serif
// when a font's name or flags say both, and sans is what remains when nothing matches.
SubstituteFamily substituteFamilyFor(const QByteArray &lowerName, qint64 flags) {
    if (lowerName.contains("courier") || lowerName.contains("mono") || (flags & kFixedPitchFlag))
        return SubstituteFamily::mono;
    if (lowerName.contains("times") || lowerName.contains("serif") || (flags & kSerifFlag))
        return SubstituteFamily::serif;
    return SubstituteFamily::sans;
}

// The key is family * 4, plus 2 for bold, plus 1 for italic, giving 0 to 11.
// "ABCDEF+Courier-BoldOblique" without flags is mono, bold and italic: 2 * 4 + 2 + 1 = 11.
// substituteFonts() fills its table in this same order.
int substituteKeyFor(const QByteArray &name, qint64 flags) {
    const QByteArray lower = stripSubsetPrefix(name).toLower();
    const bool bold = lower.contains("bold") || (flags & kForceBoldFlag);
    const bool italic = lower.contains("italic") || lower.contains("oblique") || (flags & kItalicFlag);
    return int(substituteFamilyFor(lower, flags)) * 4 + (bold ? 2 : 0) + (italic ? 1 : 0);
}

namespace {

// Both arrays are indexed by the key of substituteKeyFor(). A slot whose font is not built in or
// does not parse stays null in one array and empty in the other.
struct SubstituteFonts {
    FontProgramPtr fonts[12];
    QByteArray bytes[12];
};

// Read once per process from the compiled-in resources; the fonts are immutable and shared by every thread.
const SubstituteFonts &substituteFonts() {
    // Initialisation of a function-local static runs once even when several threads arrive
    // together, so the table needs no lock; afterwards it is const.
    static const SubstituteFonts table = [] {
        initPdfFontResources();
        SubstituteFonts t;
        static const char *const families[] = {"LiberationSans", "LiberationSerif", "LiberationMono"};
        static const char *const styles[] = {"Regular", "Italic", "Bold", "BoldItalic"};
        for (int key = 0; key < 12; ++key) {
            // Splits the key back into its parts: key 5 has 5 / 4 = 1 and 5 % 4 = 1, which names
            // LiberationSerif-Italic.ttf.
            QFile file(QStringLiteral(":/pelidorn/pdf-fonts/%1-%2.ttf")
                           .arg(QLatin1String(families[key / 4]), QLatin1String(styles[key % 4])));
            if (!file.open(QIODevice::ReadOnly))
                continue; // not built in: fonts of this style fall back to the family's Regular or to none
            try {
                // The bytes are stored after parsing has succeeded, so substituteFontBytes() does
                // not hand out a file that could not be parsed.
                const QByteArray bytes = file.readAll();
                t.fonts[key] = std::make_shared<const FontProgram>(parseTrueType(bytes));
                t.bytes[key] = bytes;
            } catch (const PdfException &) {
            }
        }
        return t;
    }();
    return table;
}

} // namespace

FontProgramPtr substituteFontFor(const QByteArray &name, qint64 flags) {
    const int key = substituteKeyFor(name, flags);
    const SubstituteFonts &t = substituteFonts();
    // Rounding the key down to a multiple of 4 gives the family's Regular: 11 / 4 * 4 = 8. The
    // result is null when that slot is empty as well, and callers have to expect it.
    return t.fonts[key] ? t.fonts[key] : t.fonts[key / 4 * 4];
}

// An index out of range and a font that was not loaded give the same answer, an empty array.
QByteArray substituteFontBytes(int key) { return key >= 0 && key < 12 ? substituteFonts().bytes[key] : QByteArray(); }

// Names the built-in width table for a font that brings no widths of its own. The comparison is
// exact and case-sensitive once the subset tag is gone: "ABCDEF+ArialMT" finds "Helvetica", while
// a name not listed gives nothing and the font's MissingWidth applies.
std::optional<QByteArray> standardFontWidthsFor(const QByteArray &baseFont) {
    struct Aliases {
        const char *table;
        const char *names[9]; // unused slots are null
    };
    // Upright and oblique Helvetica share a table because their advance widths are the same, and
    // so do the Courier styles, whose characters are all equally wide. Times needs one table per
    // style.
    static const Aliases tables[] = {
        {"Helvetica", {"Helvetica", "Helvetica-Oblique", "Arial", "Arial-Italic", "ArialMT", "Arial-ItalicMT"}},
        {"Helvetica-Bold",
         {"Helvetica-Bold", "Helvetica-BoldOblique", "Arial-Bold", "Arial-BoldItalic", "Arial-BoldMT", "Arial-BoldItalicMT"}},
        {"Times-Roman", {"Times-Roman", "TimesNewRoman", "TimesNewRomanPSMT"}},
        {"Times-Bold", {"Times-Bold", "TimesNewRoman-Bold", "TimesNewRomanPS-BoldMT"}},
        {"Times-Italic", {"Times-Italic", "TimesNewRoman-Italic", "TimesNewRomanPS-ItalicMT"}},
        {"Times-BoldItalic", {"Times-BoldItalic", "TimesNewRoman-BoldItalic", "TimesNewRomanPS-BoldItalicMT"}},
        {"Courier",
         {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "CourierNew", "CourierNewPSMT",
          "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT", "CourierNewPS-BoldItalicMT"}},
    };
    const QByteArray name = stripSubsetPrefix(baseFont);
    for (const Aliases &a : tables)
        for (const char *n : a.names)
            if (n && name == n)
                return QByteArray(a.table);
    return std::nullopt;
}

namespace {

std::optional<double> standardWidthFor(const QByteArray &table, const QByteArray &glyph) {
    const std::string_view t(table.constData(), size_t(table.size()));
    // Courier is answered before the glyph name is looked at, so a code without a name has a width
    // too. In the other tables an empty name has none.
    if (t == "Courier")
        return 600;
    if (glyph.isEmpty())
        return std::nullopt;
    const std::string_view g(glyph.constData(), size_t(glyph.size()));
    if (const auto w = standardFontWidth(t, g))
        return *w;
    // An accented letter that the table does not list takes the width of the base letter that
    // accentBaseLetter() finds for it.
    if (const auto base = accentBaseLetter(g))
        if (const auto w = standardFontWidth(t, *base))
            return *w;
    return std::nullopt;
}

// Glyph id for a code or code point through the program's cmap. A program that is not TrueType and
// a code without an entry both give 0, the missing glyph, which callers read as "not found" and
// use as the cue to try the next way.
int lookup(const FontProgram &program, qint64 code) {
    const auto *tt = std::get_if<TrueTypeFont>(&program);
    const std::optional<int> g = tt ? cmapLookup(*tt, code) : std::nullopt;
    return g.value_or(0);
}

// The embedded program: TrueType, else CFF, else (simple fonts only) Type 1; a damaged program counts as none.
FontProgramPtr embeddedProgram(const PdfDictionary &descriptor, PdfObjectStore &store, bool simple) {
    // One try block spans the three attempts: a program that throws ends the search, and the
    // formats after it are not tried.
    try {
        if (auto tt = loadTrueTypeFontProgram(descriptor, store))
            return std::make_shared<const FontProgram>(std::move(*tt));
        if (auto cff = loadCffFontProgram(descriptor, store))
            return std::make_shared<const FontProgram>(std::move(*cff));
        if (simple)
            if (auto t1 = loadType1FontProgram(descriptor, store))
                return std::make_shared<const FontProgram>(std::move(*t1));
    } catch (const PdfException &) {
    }
    return nullptr;
}

// A bitmap font from TeX (pdfTeX's and dvips's Type 3 fonts) names each glyph by its code alone ("a28"), so its
// text depends on which of TeX's encodings the font has: the codes in use decide. Only codes below 32 count, as
// no other font puts text there: ligatures at 27..31 and quotes and dashes at 16..22 are T1's, ligatures at
// 11..15 OT1's. Without such a sign the codes keep their Latin-1 reading (braces stay braces).
TexTextEncoding guessTexEncoding(const QByteArray (&names)[256]) {
    int cork = 0, ot1 = 0;
    for (int code = 0; code < 32; ++code) {
        const QByteArray &name = names[code];
        // A name counts when the number in it is the glyph's own code, as with "a28" at code 28.
        // An ordinary glyph name, or a number that differs from its code, says nothing about the
        // encoding.
        if (name.isEmpty() || numericGlyphNameCode(std::string_view(name.constData(), size_t(name.size()))) != code)
            continue;
        if ((code >= 16 && code <= 22) || (code >= 27 && code <= 31))
            ++cork;
        else if (code >= 11 && code <= 15)
            ++ot1;
    }
    // A strict majority decides. One sign for each side, say "a28" and "a11" alone, is a tie and
    // leaves the codes with their Latin-1 reading.
    return cork > ot1 ? TexTextEncoding::cork : ot1 > cork ? TexTextEncoding::ot1 : TexTextEncoding::none;
}

} // namespace

std::shared_ptr<PdfSimpleFont> PdfSimpleFont::load(const PdfDictionary &font, PdfObjectStore &store, bool type3,
                                                   bool programs) {
    // The tables are filled in a fixed order: names first, from the base encoding, the program and
    // Differences; then, code by code, the text from the name, the width, and the glyph id from
    // the name or text. A later step reads what the earlier ones left.
    auto f = std::make_shared<PdfSimpleFont>();
    // A Type 3 font's glyph space maps to text space by its FontMatrix; its widths are in glyph space.
    double widthScale = 1;
    if (type3) {
        // The usual thousandth-of-an-em matrix stands in when FontMatrix is missing or too short.
        double m[6] = {0.001, 0, 0, 0.001, 0, 0};
        const PdfObject matrix = store.resolveObject(font.get("FontMatrix"));
        if (matrix.isArray() && matrix.items().size() >= 6)
            for (int i = 0; i < 6; ++i)
                m[i] = store.resolveObject(matrix.items()[size_t(i)]).doubleValue();
        // Widths are kept in thousandths of text space like those of other fonts. With a
        // FontMatrix scale of 0.01 the factor is 10, so a width of 50 becomes 500, that is 0.5 in
        // text space. A zero or non-finite scale leaves the factor at 1.
        if (std::isfinite(m[0]) && m[0] != 0)
            widthScale = std::abs(m[0]) * 1000;
        Type3Glyphs glyphs;
        // One non-finite entry rejects the whole matrix, and the glyphs keep the matrix that
        // Type3Glyphs starts with.
        if (std::all_of(std::begin(m), std::end(m), [](double v) { return std::isfinite(v); }))
            glyphs.fontMatrix = PdfMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
        glyphs.charProcs = dictOf(store, font.get("CharProcs"));
        const PdfObject resources = store.resolveObject(font.get("Resources"));
        // Left unset when the font has no resources; the glyph procedures then look names up in
        // the resources of the content that shows them.
        if (resources.isDictionary())
            glyphs.resources = resources.dict();
        f->m_type3 = std::move(glyphs);
        // The glyphs' height in text space, from the font's box: glyph units mean nothing outside the font.
        const PdfObject bbox = store.resolveObject(font.get("FontBBox"));
        if (bbox.isArray() && bbox.items().size() >= 4) {
            // Box height times the vertical scale: a box from -20 to 60 with a scale of 0.01 gives
            // 80 * 0.01 = 0.8. The absolute value covers boxes written upside down and mirrored
            // matrices.
            const double h = std::abs((store.resolveObject(bbox.items()[3]).doubleValue() -
                                       store.resolveObject(bbox.items()[1]).doubleValue()) *
                                      m[3]);
            // Heights outside 0.05 to 50, such as the 0 of an all-zero FontBBox, say nothing
            // usable, so the default scale stays.
            if (std::isfinite(h) && h >= 0.05 && h <= 50)
                f->m_emScale = h;
        }
    }
    const PdfObject baseObject = store.resolveObject(font.get("BaseFont"));
    const QByteArray baseFont = baseObject.isName() ? baseObject.text() : QByteArray();
    // Missing or non-numeric entries read as 0.
    auto integer = [&](std::string_view key) {
        const PdfObject v = store.resolveObject(font.get(key));
        return v.isNumber() ? v.intValue() : 0;
    };
    const qint64 first = integer("FirstChar"), last = integer("LastChar");
    const PdfObject widthsObject = store.resolveObject(font.get("Widths"));

    const PdfDictionary descriptor = dictOf(store, font.get("FontDescriptor"));
    const PdfObject missingObject = store.resolveObject(descriptor.get("MissingWidth"));
    const double missing = missingObject.isNumber() ? missingObject.doubleValue() : 0;
    const PdfObject flagsObject = store.resolveObject(descriptor.get("Flags"));
    const qint64 flags = flagsObject.isNumber() ? flagsObject.intValue() : 0;
    // With `programs` false nothing is read here and no substitute is taken below, which is enough
    // for text and widths and saves parsing the font files.
    f->m_program = descriptor.isEmpty() || !programs ? nullptr : embeddedProgram(descriptor, store, true);

    // Encoding: a named base (PDFDocEncoding reads as WinAnsi, anything else as Standard), then Differences.
    static const char *const kNoEncoding[256] = {};
    // A Type 3 font starts without names: its glyphs are its own procedures, so a standard name at
    // a code would be a guess.
    const char *const *base = type3 ? kNoEncoding : pdftables::kStandardEncoding;
    const PdfObject encoding = store.resolveObject(font.get("Encoding"));
    PdfArray differences;
    if (encoding.isName()) {
        // An encoding name that encodingTable() does not know leaves the base as it was.
        if (const char *const *t = encodingTable(encoding))
            base = t;
    } else if (encoding.isDictionary()) {
        if (const char *const *t = encodingTable(store.resolveObject(encoding.dict().get("BaseEncoding"))))
            base = t;
        const PdfObject d = store.resolveObject(encoding.dict().get("Differences"));
        if (d.isArray())
            differences = d.items();
    }
    // fromRawData() refers to the characters without copying them, which is sound as long as the
    // tables outlive the font.
    for (int code = 0; code < 256; ++code)
        if (base[code])
            f->m_names[code] = QByteArray::fromRawData(base[code], int(std::strlen(base[code]))); // static tables
    // It is enough that a base encoding is named, even by a name the tables lack: the embedded
    // program's own encoding is then not consulted.
    const bool namedBase = encoding.isName() ||
                           (encoding.isDictionary() && store.resolveObject(encoding.dict().get("BaseEncoding")).isName());
    // A Type 1 program's own encoding stands in for the Standard one it would otherwise get.
    if (!namedBase && !descriptor.isEmpty() && !type3)
        readType1BuiltinEncoding(descriptor, store, f->m_names);
    // In Differences a number sets the code and each name takes the current code and moves on by
    // one: [39 /quotesingle 96 /grave /a] names codes 39, 96 and 97. It is applied last, so it
    // overrides both the base and the program's encoding.
    qint64 next = 0;
    for (const PdfObject &item : differences) {
        const PdfObject v = store.resolveObject(item);
        if (v.isNumber()) {
            next = v.intValue();
        } else if (v.isName()) {
            // Names for codes outside 0 to 255 are dropped, but the count goes on, so a run that
            // starts below 0 still reaches its right places.
            if (next >= 0 && next < 256)
                f->m_names[next] = v.text();
            // Stops at the largest 64-bit value, as incrementing past it would be signed overflow.
            if (next < std::numeric_limits<qint64>::max())
                ++next;
        }
    }

    std::optional<QByteArray> standard;
    if (!widthsObject.isArray())
        standard = standardFontWidthsFor(baseFont);
    // A Type 1 program keeps the substitute at hand: its charstrings are only run when the page is drawn, and
    // a font with one that fails is drawn with the substitute instead.
    const bool type1 = f->m_program && std::holds_alternative<Type1Font>(*f->m_program);
    if ((!f->m_program || type1) && !type3 && programs)
        f->m_substitute = substituteFontFor(baseFont, flags);
    f->m_toUnicode = readToUnicode(font, store);

    // Has to come after Differences, which is where such fonts put their numbered names.
    const TexTextEncoding texEncoding = type3 ? guessTexEncoding(f->m_names) : TexTextEncoding::none;
    for (int code = 0; code < 256; ++code) {
        const QByteArray &name = f->m_names[code];
        const std::string_view nameView(name.constData(), size_t(name.size()));
        // The sources of a code's text in order of trust: the ToUnicode map, the guessed TeX
        // encoding, the glyph's name, and for Type 3 fonts the number in the name. A later one is
        // asked when the earlier ones gave an empty text.
        QString text = f->m_toUnicode ? unicodeForCode(*f->m_toUnicode, PdfCode(code)) : QString();
        if (text.isEmpty() && texEncoding != TexTextEncoding::none && numericGlyphNameCode(nameView) == code)
            if (const char *tex = texEncodingGlyphName(texEncoding, code))
                text = glyphNameToUnicode(tex);
        if (text.isEmpty())
            text = glyphNameToUnicode(nameView);
        if (text.isEmpty() && type3)
            text = numericGlyphNameText(nameView);
        f->m_texts[code] = text;

        // MissingWidth covers codes outside FirstChar to LastChar and codes beyond the end of the
        // array.
        double width = missing;
        if (widthsObject.isArray()) {
            const PdfArray &w = widthsObject.items();
            // The array starts at FirstChar: with FirstChar 32, code 65 reads entry 33. The size
            // is checked as well because LastChar may promise more entries than there are.
            if (code >= first && code <= last && code - first < qint64(w.size())) {
                const PdfObject v = store.resolveObject(w[size_t(code - first)]);
                // An entry that is there but is not a number counts as width 0, not as
                // MissingWidth.
                width = v.isNumber() ? v.doubleValue() * widthScale : 0.0;
            }
        } else if (standard) {
            width = standardWidthFor(*standard, name).value_or(missing);
        }
        f->m_widths[code] = width;

        if (!f->m_program && !f->m_substitute)
            continue; // text only: no glyph ids
        // Glyphs are looked up by the first code point of the text; the conversion joins a
        // surrogate pair into one. 0 stands for "no text" and skips the lookups by text below.
        const uint firstPoint = text.isEmpty() ? 0 : text.toUcs4().value(0);
        int gid = 0;
        const auto *trueType = f->m_program ? std::get_if<TrueTypeFont>(&*f->m_program) : nullptr;
        if (trueType && trueType->cmap && trueType->cmap->macRoman) {
            // A Mac OS Roman subtable: a symbolic font's codes are its own (LibreOffice's subsets), another
            // font's glyph names go through their Mac OS Roman code.
            int mac = code;
            // For a font not marked symbolic the glyph name is turned into its Mac OS Roman code
            // by searching the table. A name that is not in it leaves the code itself as the key.
            if (!(flags & kSymbolicFlag) && !name.isEmpty())
                for (int c = 0; c < 256; ++c)
                    if (pdftables::kMacRomanEncoding[c] && name == pdftables::kMacRomanEncoding[c]) {
                        mac = c;
                        break;
                    }
            // When the code derived from the name has no glyph, the raw character code is tried.
            gid = lookup(*f->m_program, mac);
            if (!gid)
                gid = lookup(*f->m_program, code);
        } else if (trueType) {
            // Other TrueType cmaps are tried with the text's code point, then with the code in the
            // range at 0xF000 where symbol fonts keep theirs (code 65 becomes 0xF041), then with
            // the bare code. The first glyph other than 0 is taken.
            if (firstPoint)
                gid = lookup(*f->m_program, firstPoint);
            if (!gid)
                gid = lookup(*f->m_program, 0xF000 + code);
            if (!gid)
                gid = lookup(*f->m_program, code);
        } else if (f->m_program) {
            // CFF and Type 1 programs find their glyphs by name, so a code without a name gets
            // glyph 0.
            if (!name.isEmpty())
                gid = glyphIdForName(*f->m_program, name).value_or(0);
        } else if (f->m_substitute && firstPoint) {
            // Without an embedded program the glyph comes from the substitute by its text; the
            // original font's codes mean nothing there.
            gid = lookup(*f->m_substitute, firstPoint);
        }
        f->m_glyphIds[code] = gid;
        // A second set of ids is prepared for Type 1 fonts, because whether their charstrings run
        // is found out later, in outlineProgram(). decode() changes over to this set if they do
        // not.
        if (type1 && f->m_substitute && firstPoint)
            f->m_substituteGlyphIds[code] = lookup(*f->m_substitute, firstPoint);
    }
    return f;
}

// One byte is one code and gives one glyph, so the result is as long as the input.
std::vector<PdfGlyph> PdfSimpleFont::decode(const QByteArray &bytes) const {
    std::vector<PdfGlyph> out;
    out.reserve(size_t(bytes.size()));
    // The ids must belong to the program that outlineProgram() returns. That method sets the flag,
    // so when glyphs are to be drawn it has to be called before this one.
    const int *ids = m_type1Failed ? m_substituteGlyphIds : m_glyphIds;
    for (const char ch : bytes) {
        // Without the cast a byte from 0x80 up could be negative where char is signed, and would
        // index before the start of the tables.
        const int code = uchar(ch);
        out.push_back(PdfGlyph{PdfCode(code), ids[code], m_widths[code], m_texts[code]});
    }
    return out;
}

FontProgramPtr PdfSimpleFont::outlineProgram() const {
    if (m_program && std::holds_alternative<Type1Font>(*m_program)) { // every encoded glyph must draw
        // The check runs once however many threads share the font, and the others wait for its
        // outcome. It runs the charstring of every distinct glyph id in use, leaving out 0.
        std::call_once(m_type1Checked, [this] {
            const auto &font = std::get<Type1Font>(*m_program);
            QSet<int> seen;
            try {
                for (const int gid : m_glyphIds)
                    if (gid > 0 && !seen.contains(gid)) {
                        seen.insert(gid);
                        type1GlyphOutline(font, gid);
                    }
            } catch (const PdfException &) {
                // One failing glyph condemns the whole program, so a text is not drawn partly in
                // the embedded font and partly in the substitute. Text and widths are unaffected.
                m_type1Failed = true;
            }
        });
        if (m_type1Failed)
            return m_substitute;
    }
    // Null when there is neither a program nor a substitute, as for a font loaded for its text
    // alone.
    return m_program ? m_program : m_substitute;
}

std::shared_ptr<PdfType0Font> PdfType0Font::load(const PdfDictionary &font, PdfObjectStore &store, bool programs) {
    auto f = std::make_shared<PdfType0Font>();
    const PdfObject encoding = store.resolveObject(font.get("Encoding"));
    // The two Identity names are handled separately below and are not looked up. A null result for
    // another name leads to the exception further down.
    const auto predefined = encoding.isName() && !encoding.isName("Identity-H") && !encoding.isName("Identity-V")
                                ? predefinedCMap(encoding.text()) // from the system's poppler-data
                                : nullptr;
    // Under Identity a code is its own CID; the two names differ in writing direction alone.
    if (encoding.isName("Identity-H") || encoding.isName("Identity-V")) {
        f->m_cmap = PdfCMap::identityCMap();
        f->m_cmap.vertical = encoding.isName("Identity-V");
    } else if (predefined) {
        f->m_cmap = *predefined;
        f->m_predefinedCMap = true;
    } else if (encoding.isName()) {
        // Exceptions from here reach PdfFontCache::fontFor(), which records the font as failed and
        // returns null for it.
        throw PdfUnsupportedFeatureException(QStringLiteral("Predefined CMap /%1 is not supported.")
                                                 .arg(QString::fromLatin1(encoding.text())));
    } else if (encoding.isStream()) {
        const QByteArray program = decodeStream(encoding, store.resolver()).bytes;
        f->m_cmap = PdfCMap::fromProgram(parseCMapProgram(program));
        const PdfObject wmode = store.resolveObject(encoding.dict().get("WMode"));
        // WMode in the stream's dictionary takes precedence; the CMap program is searched for its
        // own setting when the dictionary has no number there.
        f->m_cmap.vertical = wmode.isNumber() ? wmode.intValue() == 1 : cmapProgramIsVertical(program);
    } else {
        throw PdfFormatException(QStringLiteral("Type0 font missing /Encoding."));
    }

    const PdfObject descendants = store.resolveObject(font.get("DescendantFonts"));
    if (!descendants.isArray() || descendants.items().empty())
        throw PdfFormatException(QStringLiteral("Type0 font missing /DescendantFonts."));
    const PdfObject cidObject = store.resolveObject(descendants.items().front());
    if (!cidObject.isDictionary())
        throw PdfFormatException(QStringLiteral("Type0 descendant font is not a dictionary."));
    const PdfDictionary &cidFont = cidObject.dict();
    const PdfDictionary descriptor = dictOf(store, cidFont.get("FontDescriptor"));
    // The last argument keeps Type 1 programs out, as those serve simple fonts.
    if (!descriptor.isEmpty() && programs)
        f->m_program = embeddedProgram(descriptor, store, false);

    // Without a ToUnicode entry a CID of an Adobe collection still has its text, by the collection's table.
    const PdfDictionary systemInfo = dictOf(store, cidFont.get("CIDSystemInfo"));
    const PdfObject registry = store.resolveObject(systemInfo.get("Registry"));
    const PdfObject ordering = store.resolveObject(systemInfo.get("Ordering"));
    // "Identity" is excluded because its CIDs have no agreed characters and so no table to read
    // them by.
    if (registry.isString() && ordering.isString() && registry.bytes() == "Adobe" && ordering.bytes() != "Identity")
        f->m_collectionText = collectionUnicode("Adobe-" + ordering.bytes());
    // A predefined CMap gives CIDs of its own collection, whatever the font says it is (a producer that pairs
    // UniGB-UCS2-H with an Adobe-CNS1 font): its text and glyphs are read by the CMap's collection.
    QByteArray collection = ordering.isString() ? ordering.bytes() : QByteArray();
    if (predefined && predefined->collection.startsWith("Adobe-") &&
        predefined->collection != "Adobe-" + collection) {
        // Drops the six characters of "Adobe-", so "Adobe-GB1" becomes "GB1", the form in which an
        // ordering is written in the font.
        collection = predefined->collection.mid(6);
        f->m_collectionText = collectionUnicode(predefined->collection);
    }
    // Name, flags and region serve the choice of a substitute in outlineProgram(), so they are
    // recorded for a font without a usable program.
    if (!f->m_program) {
        const PdfObject base = store.resolveObject(cidFont.get("BaseFont"));
        f->m_baseFont = stripSubsetPrefix(base.isName() ? base.text() : QByteArray());
        const PdfObject flags = store.resolveObject(descriptor.get("Flags"));
        f->m_flags = flags.isNumber() ? flags.intValue() : 0;
        f->m_region = int(cjkRegionForOrdering(collection));
    }

    const PdfObject dw = store.resolveObject(cidFont.get("DW"));
    if (dw.isNumber())
        f->m_defaultWidth = dw.doubleValue();
    const PdfObject w = store.resolveObject(cidFont.get("W"));
    // W mixes two forms: "c [w1 w2 ...]" for consecutive CIDs and "first last w" for a range. [120
    // [400 325] 500 510 1000] gives CID 120 width 400, CID 121 width 325, and 500 to 510 width
    // 1000.
    if (w.isArray()) {
        const PdfArray &items = w.items();
        // CIDs lie in 0..2^31; entries outside that span are damaged data and left out, which also keeps every
        // sum below the 64-bit limit and a "0 4000000000 7" range from shadowing the ranges after it.
        constexpr qint64 kMaxCid = qint64(1) << 31;
        auto item = [&](size_t j) { return store.resolveObject(items[j]); };
        for (size_t j = 0; j < items.size();) {
            const PdfObject first = item(j);
            // An element that cannot start an entry is skipped by itself, so that reading falls
            // back into step at the next number.
            if (!first.isNumber()) {
                ++j;
                continue;
            }
            if (j + 1 >= items.size())
                break;
            const PdfObject second = item(j + 1);
            if (second.isArray()) {
                const qint64 c = first.intValue();
                qint64 k = 0;
                for (const PdfObject &v : second.items()) {
                    const PdfObject r = store.resolveObject(v);
                    // c is tested against the limit before c + k is formed, so the addition cannot
                    // overflow whatever number the file holds.
                    if (r.isNumber() && c >= 0 && c < kMaxCid && c + k < kMaxCid)
                        f->m_widths.insert(c + k, r.doubleValue());
                    // Counts damaged elements too, so that the widths after one still belong to
                    // their own CIDs.
                    ++k;
                }
                j += 2;
            } else if (second.isNumber() && j + 2 < items.size()) {
                const PdfObject width = item(j + 2);
                // A range whose end lies before its start passes this test but matches no CID in
                // widthOfCid().
                if (width.isNumber() && first.intValue() >= 0 && second.intValue() < kMaxCid)
                    f->m_ranges.push_back(WidthRange{first.intValue(), second.intValue(), width.doubleValue()});
                // The three elements are consumed even when the range was refused; otherwise its
                // end would be taken for the start of another entry.
                j += 3;
            } else {
                ++j;
            }
        }
    }
    // The vertical metrics are read for vertical writing alone; a horizontal font ignores DW2 and
    // W2.
    f->m_vertical = f->m_cmap.vertical;
    if (f->m_vertical) {
        // DW2 [vy w1y]; W2 runs "c [w1y vx vy ...]" and ranges "first last w1y vx vy". Damaged entries are skipped
        // like those of W.
        const PdfObject dw2 = store.resolveObject(cidFont.get("DW2"));
        if (dw2.isArray() && dw2.items().size() >= 2) {
            const PdfObject vy = store.resolveObject(dw2.items()[0]), w1 = store.resolveObject(dw2.items()[1]);
            // DW2 has no horizontal part. NaN marks it as "half of the glyph's width", which
            // decode() works out per glyph.
            if (vy.isNumber() && w1.isNumber())
                f->m_defaultVertical = VerticalMetrics{w1.doubleValue(), std::nan(""), vy.doubleValue()};
        }
        const PdfObject w2 = store.resolveObject(cidFont.get("W2"));
        // An absent W2 becomes an empty array, and the loop below then does not run.
        const PdfArray items = w2.isArray() ? w2.items() : PdfArray();
        constexpr qint64 kMaxCid = qint64(1) << 31;
        // Reads element j, giving 0 and false when it is past the end or not a number, so the
        // entries below need no length checks of their own.
        auto number = [&](size_t j, double &out) {
            const PdfObject v = j < items.size() ? store.resolveObject(items[j]) : PdfObject();
            out = v.isNumber() ? v.doubleValue() : 0;
            return v.isNumber();
        };
        for (size_t j = 0; j + 1 < items.size();) {
            double first = 0, last = 0;
            // The bounds are tested on the double, before it is converted to an integer.
            if (!number(j, first) || first < 0 || first >= kMaxCid) {
                ++j;
                continue;
            }
            const PdfObject second = store.resolveObject(items[j + 1]);
            if (second.isArray()) {
                const PdfArray &run = second.items();
                // Three numbers make one CID, hence k / 3: 7 [-1000 500 880 -900 450 880] sets CID
                // 7 from the first three and CID 8 from the rest. An incomplete triple at the end
                // is left out.
                for (size_t k = 0; k + 2 < run.size() && qint64(first) + qint64(k / 3) < kMaxCid; k += 3) {
                    const PdfObject a = store.resolveObject(run[k]), b = store.resolveObject(run[k + 1]),
                                    c = store.resolveObject(run[k + 2]);
                    // A triple with a damaged number is skipped and its CID falls back to the
                    // ranges or the default; the triples after it keep their places.
                    if (a.isNumber() && b.isNumber() && c.isNumber())
                        f->m_verticalMetrics.insert(qint64(first) + qint64(k / 3),
                                                    VerticalMetrics{a.doubleValue(), b.doubleValue(), c.doubleValue()});
                }
                j += 2;
            } else {
                double w1 = 0, vx = 0, vy = 0;
                // The tests stop at the first element that is missing or not a number, and the
                // range is then dropped.
                if (number(j + 1, last) && number(j + 2, w1) && number(j + 3, vx) && number(j + 4, vy) &&
                    last < kMaxCid)
                    f->m_verticalRanges.push_back(VerticalRange{qint64(first), qint64(last), {w1, vx, vy}});
                // A range entry takes five elements, counted whether or not it was accepted.
                j += 5;
            }
        }
    }
    const PdfObject map = store.resolveObject(cidFont.get("CIDToGIDMap"));
    // The map may also be the name Identity. That leaves m_cidToGid unset, and glyphIdOfCid() then
    // uses the CID itself.
    if (map.isStream())
        f->m_cidToGid = decodeStream(map, store.resolver()).bytes;
    // ToUnicode belongs to the Type 0 font and is read from there, not from its descendant.
    f->m_toUnicode = readToUnicode(font, store);
    return f;
}

// Single CIDs win over ranges, among ranges the first that contains the CID wins, and DW covers
// the rest. The order of m_ranges therefore matters when ranges overlap.
double PdfType0Font::widthOfCid(qint64 cid) const {
    if (const auto it = m_widths.constFind(cid); it != m_widths.constEnd())
        return *it;
    for (const WidthRange &r : m_ranges)
        if (r.first <= cid && cid <= r.last)
            return r.width;
    return m_defaultWidth;
}

// Same precedence as widthOfCid(): single entry, first matching range, default. The default's
// originX may be NaN, which the caller has to resolve.
PdfType0Font::VerticalMetrics PdfType0Font::verticalMetricsOfCid(qint64 cid) const {
    if (const auto it = m_verticalMetrics.constFind(cid); it != m_verticalMetrics.constEnd())
        return *it;
    for (const VerticalRange &r : m_verticalRanges)
        if (r.first <= cid && cid <= r.last)
            return r.metrics;
    return m_defaultVertical;
}

int PdfType0Font::glyphIdOfCid(qint64 cid) const {
    if (m_program) {
        // A CID-keyed CFF program has its own mapping from CID to glyph, which takes precedence
        // over a CIDToGIDMap.
        if (const auto *cff = std::get_if<CffFont>(&*m_program); cff && cff->isCidKeyed)
            return cid >= 0 && cid <= INT_MAX ? cff->glyphForCid(int(cid)) : 0;
    }
    if (m_cidToGid) {
        // The map holds two bytes for each CID. An odd last byte makes no entry, and a CID beyond
        // the map gets glyph 0.
        if (cid < 0 || cid >= m_cidToGid->size() / 2)
            return 0;
        const auto *b = reinterpret_cast<const uchar *>(m_cidToGid->constData()) + 2 * cid;
        // High byte first: CID 5 reads bytes 10 and 11, and 0x01 0x2C make glyph 300.
        return (b[0] << 8) | b[1];
    }
    // Without a map the CID is the glyph id, clamped so that it fits an int.
    return int(std::clamp<qint64>(cid, 0, INT_MAX));
}

namespace {
// Whether a ToUnicode map gives any Chinese, Japanese or Korean text (the font needs a CJK substitute).
bool hasCjkText(const std::optional<ToUnicodeMap> &map) {
    // Tests single UTF-16 units. The range from 0xAC00 runs on through the high surrogates to
    // 0xDBFF, so the first half of a character beyond U+FFFF counts as CJK as well.
    auto cjk = [](char16_t u) {
        return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xDBFF) || (u >= 0xF900 && u <= 0xFAFF) ||
               (u >= 0xFF00 && u <= 0xFFEF);
    };
    if (!map)
        return false;
    for (const QString &text : map->bfChars)
        for (const QChar c : text)
            if (cjk(c.unicode()))
                return true;
    // A range is judged by the first unit of its starting text, or of each of its listed texts,
    // without walking through its codes.
    for (const BfRange &r : map->bfRanges) {
        if (r.units && !r.units->empty() && cjk(r.units->front()))
            return true;
        if (r.texts)
            for (const QString &text : *r.texts)
                if (!text.isEmpty() && cjk(text.at(0).unicode()))
                    return true;
    }
    return false;
}
} // namespace

FontProgramPtr PdfType0Font::outlineProgram() const {
    if (m_program)
        return m_program;
    // CJK text (an Adobe CJK collection, or CJK in the ToUnicode map) draws with the system's CJK collection;
    // other text, such as a word processor's Latin font written as a CID font, with the Liberation substitute.
    std::call_once(m_substituteRead, [this] {
        if (m_collectionText || hasCjkText(m_toUnicode))
            m_substitute = cjkSubstituteFor(m_baseFont, m_flags, CjkRegion(m_region));
        else
            m_latinSubstitute = substituteFontFor(m_baseFont, m_flags);
        // The release store publishes the substitute chosen just before it. decode() reads the
        // flag with acquire, so once it sees true it also sees the finished pointers.
        m_substituteReady.store(true, std::memory_order_release);
    });
    // Null when the search found no font; the text then has widths and characters but no outlines.
    return m_substitute ? m_substitute->program : m_latinSubstitute;
}

std::vector<PdfGlyph> PdfType0Font::decode(const QByteArray &bytes) const {
    std::vector<PdfGlyph> out;
    // Until outlineProgram() has chosen a substitute, the glyph ids come from the CID. A caller
    // that wants to draw has to call outlineProgram() first, as showGlyphs() does through
    // outlineCache().
    const bool ready = m_substituteReady.load(std::memory_order_acquire);
    const CjkSubstituteFont *substitute = ready ? m_substitute.get() : nullptr;
    const FontProgram *latin = ready ? m_latinSubstitute.get() : nullptr;
    for (const PdfCodeSpan &span : splitCodes(m_cmap, bytes)) {
        const qint64 cid = cidForCode(m_cmap, span.code);
        // Text comes from ToUnicode first and then from the collection's table, in which 0 marks a
        // CID without a character.
        QString text = m_toUnicode ? unicodeForCode(*m_toUnicode, span.code) : QString();
        if (text.isEmpty() && m_collectionText && cid >= 0 && size_t(cid) < m_collectionText->size())
            if (const char32_t point = (*m_collectionText)[size_t(cid)])
                text = QString::fromUcs4(&point, 1);
        // The predefined CMaps give the single byte 0x20 the space of the collection's half-width letters,
        // which some collection tables leave without text.
        if (text.isEmpty() && m_predefinedCMap && span.byteCount == 1 && span.code == 0x20)
            text = QStringLiteral(" ");
        // A substitute draws a glyph by its text: the CIDs of a font that is not embedded are not its glyphs.
        const char32_t point = text.isEmpty() ? 0
                               : text.size() > 1 && text.at(0).isHighSurrogate()
                                   ? char32_t(QChar::surrogateToUcs4(text.at(0), text.at(1)))
                                   : char32_t(text.at(0).unicode());
        // With a substitute a glyph without text gets id 0, since there is nothing to look it up
        // by. Without one the id is that of the embedded program.
        const int glyph = substitute ? (point ? substitute->glyphFor(point) : 0)
                          : latin    ? (point ? lookup(*latin, point) : 0)
                                     : glyphIdOfCid(cid);
        // The width is the document's own even when a substitute draws the glyph, so the text
        // keeps its layout.
        const double width = widthOfCid(cid);
        out.push_back(PdfGlyph{span.code, glyph, width, text});
        if (m_vertical) {
            const VerticalMetrics v = verticalMetricsOfCid(cid);
            out.back().verticalAdvance = float(v.advance);
            // The half-width default is resolved here: a glyph 1000 wide has its vertical origin
            // at 500.
            out.back().originX = float(std::isnan(v.originX) ? width / 2 : v.originX);
            out.back().originY = float(v.originY);
        }
    }
    return out;
}

// Trusts a known Subtype first. Otherwise the keys decide: DescendantFonts means a Type 0 font and
// CharProcs a Type 3 font, and anything left is read as a simple font.
std::shared_ptr<PdfFont> PdfFontCache::createFont(const PdfDictionary &d, PdfObjectStore &store, bool programs) {
    const PdfObject subtype = store.resolveObject(d.get("Subtype"));
    const QByteArray name = subtype.isName() ? subtype.text() : QByteArray();
    if (name == "Type0")
        return PdfType0Font::load(d, store, programs);
    if (name == "Type1" || name == "TrueType" || name == "MMType1")
        return PdfSimpleFont::load(d, store, false, programs);
    if (name == "Type3" || (name.isEmpty() && d.contains("CharProcs")))
        return PdfSimpleFont::load(d, store, true, programs);
    if (d.contains("DescendantFonts"))
        return PdfType0Font::load(d, store, programs);
    if (d.contains("CharProcs"))
        return PdfSimpleFont::load(d, store, true, programs);
    return PdfSimpleFont::load(d, store, false, programs);
}

std::shared_ptr<PdfFont> PdfFontCache::fontFor(const PdfObject &fontRef, PdfObjectStore &store) {
    const bool cacheable = fontRef.isReference();
    // The object number is the cache key. A font written directly into the resources has none and
    // is loaded again at each selection.
    if (cacheable) {
        // Failures are remembered too, so that a damaged font used on many pages is tried once.
        if (m_failed.contains(fontRef.refNumber()))
            return nullptr;
        if (auto it = m_byObject.constFind(fontRef.refNumber()); it != m_byObject.constEnd())
            return *it;
    }
    std::shared_ptr<PdfFont> font;
    try {
        const PdfObject o = store.resolveObject(fontRef);
        // An object that is not a dictionary leaves the font null and is recorded as failed, like
        // one that throws.
        if (o.isDictionary())
            font = createFont(o.dict(), store, m_programs);
    } catch (const PdfException &) {
        font = nullptr; // a font that cannot be loaded shows no text
    }
    if (cacheable) {
        if (font)
            m_byObject.insert(fontRef.refNumber(), font);
        else
            m_failed.insert(fontRef.refNumber(), true);
    }
    return font;
}

// ----------------------------------------------------------------------------------------- interpreter

struct PdfContentInterpreter::State {
    // This is what q saves and Q restores, and what a form or glyph procedure receives a copy of.
    // The text matrices and the path under construction are not part of it; they live in run()'s
    // exec.
    PdfMatrix ctm;
    std::shared_ptr<PdfFont> font;
    QByteArray fontName;
    // hScale is a factor, 1 for 100 percent; the spacings, leading and rise are in unscaled text
    // units as the operators give them.
    double fontSize = 0, charSpacing = 0, wordSpacing = 0, hScale = 1, leading = 0, rise = 0;
    int renderMode = 0; // kept, not read: text of every mode is extracted and drawn
    double lineWidth = 1;
    PdfDeviceColor fill, stroke;
    double fillAlpha = 1, strokeAlpha = 1;
};

namespace {

// Counts the starting state as well. A q beyond this depth is ignored, which bounds the memory
// that a stream of nothing but q can take.
constexpr int kMaxSavedStates = 4096;

// Counts operands from the end, 1 being the last, so surplus operands in front of an operator do
// no harm. One that is missing reads as 0.
double num(const std::vector<PdfObject> &ops, size_t fromEnd) {
    return fromEnd <= ops.size() ? ops[ops.size() - fromEnd].doubleValue() : 0;
}

// Approximates a glyph by its advance width and a height from 0.2 em below the baseline to 0.8 em
// above, without looking at the outline. Size 10 upright at (100, 200) with w 0.5 gives x 100 to
// 105 and y 198 to 208. The four corners are transformed, so turned text gets the upright
// rectangle around it.
PdfRect glyphBox(const PdfMatrix &m, double w, double em = 1) {
    const PdfPoint p[4] = {transformPoint(m, 0, -0.2 * em), transformPoint(m, w, -0.2 * em),
                           transformPoint(m, 0, 0.8 * em), transformPoint(m, w, 0.8 * em)};
    PdfRect r{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const PdfPoint &q : p) {
        r.x0 = std::min(r.x0, q.x);
        r.y0 = std::min(r.y0, q.y);
        r.x1 = std::max(r.x1, q.x);
        r.y1 = std::max(r.y1, q.y);
    }
    return r;
}

} // namespace

// The pointer refers into the optional and is valid as long as that is neither changed nor
// destroyed.
template <typename T> const T *optionalPointer(const std::optional<T> &value) { return value ? &*value : nullptr; }

void PdfContentInterpreter::run(const QByteArray &content, const PdfDictionary &resources, const PdfMatrix &ctm,
                                int formDepth) {
    // The caches declared here live for one call, that is for one page, and are shared by the
    // page's stream and the forms and glyph procedures nested in it.
    State initial;
    initial.ctm = ctm;
    QHash<qint64, QByteArray> formBodies; // decoded once per page, however often they are drawn
    // Inline images of forms and glyph procedures, parsed once per page: a bitmap font's glyph procedure runs
    // for every glyph shown, and parsing its image again each time dominated such pages. Keyed by the stream's
    // object number and the offset of the image in its body; holds the image (if any) and where it ends.
    struct ParsedInlineImage {
        std::optional<PdfImageItem> image;
        // Offset just behind the image in the stream's body, where reading goes on when the parsed
        // image is reused.
        qint64 end = 0;
    };
    QHash<QPair<qint64, qint64>, ParsedInlineImage> inlineImages;
    const bool graphics = m_collectGraphics;
    auto overBudget = [&] {
        // m_operations runs on across nested streams, so the limit holds for the page as a whole.
        // The exception ends the page, not the current stream.
        if (m_operations > m_budget)
            throw PdfRenderException(QStringLiteral("Page content exceeds the operation budget"));
    };
    // The page and every form run through this one body; forms recurse with a state stack, path and open
    // clips of their own, so clips opened in a form are closed at its end and never leak into the caller.
    // `streamKey` is the object number of the stream whose body `bytes` is, 0 when it has none (the page's own).
    std::function<void(const QByteArray &, const PdfDictionary &, const State &, int, qint64)> exec;
    exec = [&](const QByteArray &bytes, const PdfDictionary &res, const State &start, int depth, qint64 streamKey) {
        PdfLexer lexer(bytes);
        std::vector<PdfObject> ops;
        // Both start as the identity and are reset by BT. q and Q do not touch them, as they are
        // not part of State.
        PdfMatrix tm, tlm;
        std::vector<State> states{start};
        // Has one entry for each q that is open, holding the number of clips open at that moment;
        // Q closes clips down to it.
        std::vector<int> savedClips;
        int openClips = 0;
        // Path construction, points in device space.
        PdfPath path;
        bool started = false, pendingClip = false, clipEvenOdd = false;
        double curX = 0, curY = 0, startX = 0, startY = 0;

        auto state = [&]() -> State & { return states.back(); };
        // Operand by position from the front; a missing one reads as 0, so damaged operators do
        // not index past the end.
        auto first = [&](size_t i) { return i < ops.size() ? ops[i].doubleValue() : 0.0; };
        // Points are transformed as they are added. A later cm therefore does not move the part of
        // a path that is already built, while the current point is kept in user space.
        auto device = [&](double x, double y) { return transformPoint(state().ctm, x, y); };
        // A line or curve without a preceding m starts at the remembered current point, (0, 0) at
        // first, so that the path does not begin without a moveTo.
        auto ensureStarted = [&] {
            if (!started) {
                const PdfPoint p = device(curX, curY);
                path.append(PdfPathSegment::moveTo(p.x, p.y));
                started = true;
            }
        };
        auto closePath = [&] {
            if (started) {
                path.append(PdfPathSegment::close());
                // After closing, the current point is the subpath's start, and further segments
                // continue from there.
                curX = startX;
                curY = startY;
            }
        };
        // Ends a path in a fixed order: paint it, then add it as a clip if W asked for that, then
        // forget it. W's clip must not affect the painting of its own path, so the clip follows
        // the fill and stroke.
        auto paintPath = [&](bool evenOdd, bool fill, bool stroke) {
            if (!path.isEmpty() && (fill || stroke)) {
                const State &st = state();
                PdfFillStroke item{path,
                                   fill ? std::optional(st.fill) : std::nullopt,
                                   stroke ? std::optional(st.stroke) : std::nullopt,
                                   evenOdd,
                                   st.fillAlpha,
                                   st.strokeAlpha,
                                   stroke ? deviceLineWidth(st.ctm, st.lineWidth) : 1.0};
                m_items.push_back(std::move(item));
            }
            // A pending clip without a path is dropped, so it does not cut everything away.
            if (!path.isEmpty() && pendingClip) {
                m_items.push_back(PdfClip{path, clipEvenOdd});
                ++openClips;
            }
            path = PdfPath();
            started = pendingClip = clipEvenOdd = false;
        };
        auto moveLine = [&](double tx, double ty) {
            // New lines are measured from the start of the current line, not from where the last
            // glyph ended; hence the sum goes into tlm and tm is set from it.
            tlm = multiplyMatrices(translationMatrix(tx, ty), tlm);
            tm = tlm;
        };
        // Finds or creates the outline store of a font for this page; null when drawing is not
        // collected or the font has no outlines. The call to outlineProgram() also makes the font
        // settle on its substitute, which decode() relies on.
        auto outlineCache = [&](const std::shared_ptr<PdfFont> &font) -> PdfFontOutlineCache * {
            const FontProgramPtr program = graphics ? font->outlineProgram() : nullptr;
            if (!program)
                return nullptr;
            auto it = m_outlineCacheIndex.constFind(font.get());
            if (it == m_outlineCacheIndex.constEnd()) {
                m_outlineCaches.push_back(PdfFontOutlineCache{unitsPerEm(*program), {}});
                m_outlineFonts.push_back(font); // keeps the key's address from being reused by another font
                it = m_outlineCacheIndex.insert(font.get(), int(m_outlineCaches.size() - 1));
            }
            return &m_outlineCaches[size_t(*it)];
        };
        // A Type 3 glyph runs its procedure like a form: in a state of its own whose matrix maps glyph space
        // onto the page, painting with the colour in force. Its procedure's body is decoded once per page, and
        // every run is charged to the page's budget and counts as one level of nesting.
        auto drawType3Glyph = [&](const PdfSimpleFont::Type3Glyphs &font, const QByteArray &name,
                                  const PdfMatrix &rm) {
            // The depth limit stops a glyph procedure that shows text in its own font from
            // recursing without end.
            if (name.isEmpty() || depth >= kMaxFormDepth)
                return;
            const PdfObject ref = font.charProcs.get(std::string_view(name.constData(), size_t(name.size())));
            const PdfObject proc = m_store.resolveObject(ref);
            if (!proc.isStream())
                return;
            // 0 marks a procedure without an object number, whose body cannot be cached.
            const qint64 key = ref.isReference() ? ref.refNumber() : 0;
            QByteArray body;
            if (key > 0 && formBodies.contains(key)) {
                body = formBodies.value(key);
            } else {
                try {
                    body = decodeStream(proc, m_store.resolver()).bytes;
                } catch (const PdfException &) {
                    // A glyph that cannot be decoded is left out; the page's other glyphs still draw.
                }
                // An undecodable body is stored as empty, so the failing decode is not repeated at
                // each use of the glyph.
                if (key > 0)
                    formBodies.insert(key, body);
            }
            // The 1 makes an empty procedure cost something too; a body of 640 bytes is charged 1
            // + 640 / 64 = 11.
            m_operations += 1 + body.size() / 64;
            overBudget();
            State inner = state();
            // Glyph space goes through the FontMatrix to text space and through rm to the page.
            inner.ctm = multiplyMatrices(font.fontMatrix, rm);
            // The font being shown is removed, so text inside the procedure has to select its own
            // font and cannot run this one by accident.
            inner.font = nullptr;
            inner.fontName.clear();
            exec(body, font.resources ? *font.resources : res, inner, depth + 1, key);
        };
        // Appends a record for each glyph to `out` and moves the text matrix along. Several calls
        // may fill one list, which is how TJ makes a single run of its strings.
        auto showGlyphs = [&](const QByteArray &s, std::vector<PdfGlyphRecord> &out) {
            // Stays valid while glyph procedures run below, because a nested exec pushes onto a
            // state stack of its own.
            State &st = state();
            if (!st.font) {
                // A font that was named but could not be loaded: its bytes still hold text this program
                // cannot read, so they stand as unknown glyphs (one per byte) without moving the text.
                if (!graphics && !st.fontName.isEmpty()) {
                    // Scales a unit em to the font size, with horizontal scaling on x and the rise
                    // as a vertical shift. Width 0 gives boxes without breadth, and tm is not
                    // advanced.
                    const PdfMatrix params{st.fontSize * st.hScale, 0, 0, st.fontSize, 0, st.rise};
                    const PdfMatrix rm = multiplyMatrices(multiplyMatrices(params, tm), st.ctm);
                    for (qsizetype i = 0; i < s.size(); ++i)
                        out.push_back(PdfGlyphRecord{0, glyphBox(rm, 0), rm, QString(QChar(kUnknownGlyphText)), 0, 1,
                                                     PdfCode(uchar(s.at(int(i))))});
                }
                return;
            }
            const bool simple = st.font->kind() == PdfFont::Kind::simple;
            const bool vertical = st.font->vertical();
            // Must stand before decode(): it makes the font choose between its program and a
            // substitute, and the decoded glyph ids have to belong to that choice.
            PdfFontOutlineCache *outlines = outlineCache(st.font);
            const auto *simpleFont = graphics ? dynamic_cast<const PdfSimpleFont *>(st.font.get()) : nullptr;
            const PdfSimpleFont::Type3Glyphs *type3 = simpleFont ? optionalPointer(simpleFont->type3Glyphs()) : nullptr;
            const std::vector<PdfGlyph> decoded = st.font->decode(s);
            out.reserve(out.size() + decoded.size());
            for (const PdfGlyph &g : decoded) {
                // Outlines are made when a glyph is first met and shared by its later uses on the
                // page. A damaged one is stored as an empty path, so it is not tried again.
                if (outlines && !outlines->outlines.contains(g.glyphId)) {
                    PdfPath outline;
                    try {
                        outline = glyphOutline(*st.font->outlineProgram(), g.glyphId);
                    } catch (const PdfException &) {
                        // A glyph whose outline is damaged leaves no mark; the page's other glyphs still draw.
                    }
                    outlines->outlines.insert(g.glyphId, std::move(outline));
                }
                const PdfMatrix params{st.fontSize * st.hScale, 0, 0, st.fontSize, 0, st.rise};
                // The order is font size and rise, then the text matrix, then the page's matrix.
                // rm therefore maps the glyph's em square straight to device space.
                PdfMatrix rm = multiplyMatrices(multiplyMatrices(params, tm), st.ctm);
                // Vertical writing: the text position is the glyph's vertical origin; its outline and box stand
                // where its horizontal origin lies, the position vector away.
                if (vertical)
                    rm = multiplyMatrices(translationMatrix(-g.originX / 1000, -g.originY / 1000), rm);
                const double em = st.font->emScale();
                out.push_back(PdfGlyphRecord{g.glyphId, glyphBox(rm, g.width / 1000, em), rm,
                                             g.text.isEmpty() ? QString(QChar(kUnknownGlyphText)) : g.text,
                                             g.width / 1000, em, g.code});
                if (type3)
                    drawType3Glyph(*type3, simpleFont->glyphName(int(g.code)), rm);
                // Word spacing applies to code 32 of simple fonts. In a composite font 32 may be
                // part of a longer code or another character.
                const double tw = simple && g.code == 32 ? st.wordSpacing : 0;
                // Vertical text moves along y and horizontal scaling has no part in it. The
                // advance is normally negative, which leads down the page.
                if (vertical) {
                    tm = multiplyMatrices(
                        translationMatrix(0, g.verticalAdvance / 1000 * st.fontSize + st.charSpacing + tw), tm);
                    continue;
                }
                // Width 500 at size 12 with character spacing 0.5 and no scaling moves 500 / 1000
                // * 12 + 0.5 = 6.5 units.
                const double tx = (g.width / 1000 * st.fontSize + st.charSpacing + tw) * st.hScale;
                tm = multiplyMatrices(translationMatrix(tx, 0), tm);
            }
        };
        auto emit = [&](std::vector<PdfGlyphRecord> &&glyphs) {
            // A showing operator that produced no glyphs leaves no run behind, and so no empty
            // entry among the items.
            if (glyphs.empty())
                return;
            const State &st = state();
            // -1 says that the run has no outlines. Otherwise it is an index into m_outlineCaches,
            // which leaves the interpreter together with the runs.
            int outlineIndex = -1;
            if (st.font && outlineCache(st.font))
                outlineIndex = m_outlineCacheIndex.value(st.font.get());
            // The item refers to the run by index, so it has to be added before the run is: the
            // current size is the index the run is about to get.
            if (graphics)
                m_items.push_back(PdfTextRunItem{m_runs.size()});
            m_runs.push_back(PdfTextRun{st.fontName, std::move(glyphs), st.fill, outlineIndex, st.fillAlpha,
                                        st.font && st.font->vertical()});
        };
        auto showLastString = [&]() {
            // Without a string as the last operand nothing is shown, and the text position stays.
            if (ops.empty() || !ops.back().isString())
                return;
            std::vector<PdfGlyphRecord> glyphs;
            showGlyphs(ops.back().bytes(), glyphs);
            emit(std::move(glyphs));
        };
        // An image fills the unit square of user space, so the current matrix is its placement.
        // Colour and opacity are taken now, since later operators change the state.
        auto place = [&](PdfImageItem &&image) {
            image.matrix = state().ctm;
            image.fillColor = state().fill;
            image.fillAlpha = state().fillAlpha;
            m_items.push_back(std::move(image));
        };
        auto runForm = [&](const PdfObject &form, qint64 key) {
            // Ends forms that invoke themselves, directly or in a circle.
            if (depth >= kMaxFormDepth)
                return;
            // A form begins with the caller's state, its colours and font included, and works on a
            // copy, so nothing it sets gets back to the caller.
            State inner = state();
            const PdfObject matrix = m_store.resolveObject(form.dict().get("Matrix"));
            if (matrix.isArray() && matrix.items().size() >= 6) {
                double m[6];
                for (int i = 0; i < 6; ++i)
                    m[i] = m_store.resolveObject(matrix.items()[size_t(i)]).doubleValue();
                // The form's own matrix is applied first and the caller's after it.
                inner.ctm = multiplyMatrices(PdfMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, inner.ctm);
            }
            const PdfObject formRes = m_store.resolveObject(form.dict().get("Resources"));
            // A form without resources uses those of the content that invoked it.
            const PdfDictionary innerRes = formRes.isDictionary() ? formRes.dict() : res;
            // Every execution is charged for the form's bytes too, so that a large form called many times
            // exhausts the budget like many operators would.
            QByteArray body;
            if (key > 0 && formBodies.contains(key)) {
                body = formBodies.value(key);
            } else {
                // Unlike a glyph procedure's, an error in decoding a form is not caught here and
                // ends the interpretation of the page.
                body = decodeStream(form, m_store.resolver()).bytes;
                if (key > 0)
                    formBodies.insert(key, body);
            }
            m_operations += body.size() / 64;
            overBudget();
            exec(body, innerRes, inner, depth + 1, key);
        };
        auto invokeXObject = [&](const QByteArray &name) {
            const PdfDictionary xobjects = dictOf(m_store, res.get("XObject"));
            const PdfObject ref = xobjects.get(std::string_view(name.constData(), size_t(name.size())));
            const PdfObject x = m_store.resolveObject(ref);
            if (!x.isStream())
                return;
            const PdfObject subtype = m_store.resolveObject(x.dict().get("Subtype"));
            if (subtype.isName("Image")) {
                // With drawing off, images are neither parsed nor charged to the budget.
                if (graphics) {
                    // Charged by the length of its stored bytes before it is read, so that many
                    // large images reach the limit like many operators.
                    m_operations += x.streamData().size() / 64;
                    overBudget();
                    place(imageFromXObject(x, m_store));
                }
            } else if (subtype.isName("Form") || x.dict().contains("BBox")) {
                runForm(x, ref.refNumber());
            }
        };

        for (;;) {
            PdfToken token = lexer.nextToken();
            if (token.type == TokenType::eof)
                break;
            if (token.type != TokenType::keyword) {
                // A closing bracket met here has no opening one, as readContentOperand() consumes
                // complete arrays and dictionaries; it is dropped.
                if (token.type == TokenType::arrayClose || token.type == TokenType::dictClose)
                    continue;
                ops.push_back(readContentOperand(lexer, std::move(token), 0));
                continue;
            }
            // Compared inline: the operator chain below costs a library call per comparison with a QByteArray.
            const std::string_view op(token.text.constData(), size_t(token.text.size()));
            // The lexer reports these three as keywords, but they are operands. Taken for
            // operators they would clear the operands gathered so far.
            if (op == "true" || op == "false" || op == "null") {
                ops.push_back(readContentOperand(lexer, std::move(token), 0));
                continue;
            }
            ++m_operations;
            overBudget();
            // Refers into the state stack. The push in q and the pop in Q can leave it dangling,
            // so those branches do not use it afterwards.
            State &st = state();
            const char c0 = op.empty() ? 0 : op[0];
            const bool one = op.size() == 1;
            if (op == "q") {
                if (states.size() < size_t(kMaxSavedStates)) {
                    states.push_back(st);
                    savedClips.push_back(openClips);
                }
            } else if (op == "Q") {
                // The starting state stays on the stack whatever the stream does, so state() has
                // something to return even when there are more Q than q.
                if (states.size() > 1)
                    states.pop_back();
                // For a Q without its q this stays 0, and the clips opened so far in this stream
                // are closed. Clips of the calling stream are counted there and are not touched.
                int saved = 0;
                if (!savedClips.empty()) {
                    saved = savedClips.back();
                    savedClips.pop_back();
                }
                for (; openClips > saved; --openClips)
                    if (graphics)
                        m_items.push_back(PdfClipRestore{});
            } else if (op == "cm") {
                // The new matrix is applied before the existing one. With fewer than six operands
                // the operator is ignored.
                if (ops.size() >= 6) {
                    const PdfMatrix m{first(0), first(1), first(2), first(3), first(4), first(5)};
                    st.ctm = multiplyMatrices(m, st.ctm);
                }
            } else if (op == "gs") {
                // Of a graphics state dictionary the two opacities are used: ca for fills and
                // images, CA for strokes. Entries that are absent leave the current value.
                if (!ops.empty() && ops.back().isName()) {
                    const QByteArray &name = ops.back().text();
                    const PdfObject e = m_store.resolveObject(
                        dictOf(m_store, res.get("ExtGState")).get(std::string_view(name.constData(), size_t(name.size()))));
                    if (e.isDictionary()) {
                        const PdfObject ca = m_store.resolveObject(e.dict().get("ca"));
                        const PdfObject CA = m_store.resolveObject(e.dict().get("CA"));
                        if (ca.isNumber())
                            st.fillAlpha = ca.doubleValue();
                        if (CA.isNumber())
                            st.strokeAlpha = CA.doubleValue();
                    }
                }
            } else if (op == "w") {
                st.lineWidth = first(0);
            } else if (graphics && one && (c0 == 'm' || c0 == 'l')) {
                if (c0 == 'l')
                    ensureStarted();
                curX = first(0);
                curY = first(1);
                // An m sets where a later h returns to.
                if (c0 == 'm') {
                    startX = curX;
                    startY = curY;
                    started = true;
                }
                const PdfPoint p = device(curX, curY);
                path.append(c0 == 'm' ? PdfPathSegment::moveTo(p.x, p.y) : PdfPathSegment::lineTo(p.x, p.y));
            } else if (graphics && one && (c0 == 'c' || c0 == 'v' || c0 == 'y')) {
                ensureStarted();
                double x1, y1, x2, y2, x3, y3;
                // The short forms leave out one control point: v uses the current point as the
                // first, y uses the end point as the second.
                if (c0 == 'c') {
                    x1 = first(0), y1 = first(1), x2 = first(2), y2 = first(3), x3 = first(4), y3 = first(5);
                } else if (c0 == 'v') {
                    x1 = curX, y1 = curY, x2 = first(0), y2 = first(1), x3 = first(2), y3 = first(3);
                } else {
                    x1 = first(0), y1 = first(1), x3 = first(2), y3 = first(3), x2 = x3, y2 = y3;
                }
                const PdfPoint p1 = device(x1, y1), p2 = device(x2, y2), p3 = device(x3, y3);
                path.append(PdfPathSegment::cubicTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y));
                curX = x3;
                curY = y3;
            } else if (graphics && op == "re") {
                // The corners are transformed one by one, so a turned or skewed matrix gives a
                // parallelogram. The current point ends at (x, y), from where a following l
                // continues.
                const double x = first(0), y = first(1), w = first(2), h = first(3);
                const PdfPoint p[4] = {device(x, y), device(x + w, y), device(x + w, y + h), device(x, y + h)};
                path.append(PdfPathSegment::moveTo(p[0].x, p[0].y));
                for (int i = 1; i < 4; ++i)
                    path.append(PdfPathSegment::lineTo(p[i].x, p[i].y));
                path.append(PdfPathSegment::close());
                started = true;
                curX = startX = x;
                curY = startY = y;
            } else if (graphics && op == "h") {
                closePath();
            } else if (graphics && (op == "S" || op == "s")) {
                // The lower-case operators close the path before painting it.
                if (op == "s")
                    closePath();
                paintPath(false, false, true);
            } else if (graphics && (op == "f" || op == "F" || op == "f*")) {
                paintPath(op == "f*", true, false);
            } else if (graphics && (op == "B" || op == "b" || op == "B*" || op == "b*")) {
                if (c0 == 'b')
                    closePath();
                // A second character is the star, which asks for the even-odd rule.
                paintPath(op.size() == 2, true, true);
            } else if (graphics && op == "n") {
                // Paints nothing, but still goes through paintPath(), so a clip requested by W is
                // applied and the path is dropped. "W n" is the usual way to clip.
                paintPath(false, false, false);
            } else if (graphics && (op == "W" || op == "W*")) {
                // Only noted here; the path becomes a clip at the painting operator that ends it.
                pendingClip = true;
                clipEvenOdd = op == "W*";
            } else if (op == "g" || op == "G") {
                (c0 == 'g' ? st.fill : st.stroke) = grayColor(first(0));
            } else if (op == "rg" || op == "RG") {
                (c0 == 'r' ? st.fill : st.stroke) = PdfDeviceColor{first(0), first(1), first(2)};
            } else if (op == "k" || op == "K") {
                (c0 == 'k' ? st.fill : st.stroke) = cmykToRgb(first(0), first(1), first(2), first(3));
            } else if (op == "sc" || op == "scn" || op == "SC" || op == "SCN") {
                // Operands that give no colour leave the current one in force.
                if (const auto colour = colorFromOperands(ops))
                    (c0 == 's' ? st.fill : st.stroke) = *colour;
            } else if (op == "BT") {
                // Text positions do not carry over from one text object to the next.
                tm = tlm = PdfMatrix();
            } else if (op == "Tc") {
                st.charSpacing = num(ops, 1);
            } else if (op == "Tw") {
                st.wordSpacing = num(ops, 1);
            } else if (op == "Tz") {
                // The operand is a percentage: 80 becomes a factor of 0.8.
                st.hScale = num(ops, 1) / 100;
            } else if (op == "TL") {
                st.leading = num(ops, 1);
            } else if (op == "Ts") {
                st.rise = num(ops, 1);
            } else if (op == "Tr") {
                // Clamped so that a huge number does not change its meaning when narrowed to int.
                st.renderMode = int(std::clamp<qint64>(ops.empty() ? 0 : ops.back().intValue(), INT_MIN, INT_MAX));
            } else if (op == "Tf") {
                st.fontSize = num(ops, 1);
                // Without a name the size changes and the font stays.
                if (ops.size() >= 2 && ops[ops.size() - 2].isName()) {
                    st.fontName = ops[ops.size() - 2].text();
                    const PdfDictionary fonts = dictOf(m_store, res.get("Font"));
                    const PdfObject *ref = fonts.find(std::string_view(st.fontName.constData(), size_t(st.fontName.size())));
                    // A name missing from the resources gives a null font, but the name is kept:
                    // by it showGlyphs() tells a font that failed from none having been selected.
                    st.font = ref ? m_fonts.fontFor(*ref, m_store) : nullptr;
                }
            } else if (op == "Td") {
                moveLine(num(ops, 2), num(ops, 1));
            } else if (op == "TD") {
                // The leading is the negated vertical move, so "0 -14 TD" sets it to 14 and a
                // following T* moves down by the same amount.
                st.leading = -num(ops, 1);
                moveLine(num(ops, 2), num(ops, 1));
            } else if (op == "Tm") {
                // Replaces both matrices and does not add to the earlier ones. Setting tlm as well
                // makes the next line start relative to this position.
                if (ops.size() >= 6)
                    tm = tlm = PdfMatrix{first(0), first(1), first(2), first(3), first(4), first(5)};
            } else if (op == "T*") {
                moveLine(0, -st.leading);
            } else if (op == "Tj") {
                showLastString();
            } else if (op == "'") {
                // Same as T* followed by Tj.
                moveLine(0, -st.leading);
                showLastString();
            } else if (op == "\"") {
                // The first operand is the word spacing, the second the character spacing, and
                // both stay in force afterwards. With too few operands the line move and the
                // string still take effect.
                if (ops.size() >= 3) {
                    st.wordSpacing = ops[0].doubleValue();
                    st.charSpacing = ops[1].doubleValue();
                }
                moveLine(0, -st.leading);
                showLastString();
            } else if (op == "TJ") {
                if (!ops.empty() && ops.back().isArray()) {
                    // The strings of one array go into one run, so a word broken up for kerning
                    // stays together.
                    std::vector<PdfGlyphRecord> glyphs;
                    // Numbers are thousandths of the font size and are subtracted: -250 at size 12
                    // moves forward by 250 / 1000 * 12 = 3 units. In vertical fonts the shift is
                    // along y, without horizontal scaling.
                    for (const PdfObject &item : ops.back().items()) {
                        if (item.isString())
                            showGlyphs(item.bytes(), glyphs);
                        else if (item.isNumber() && st.font && st.font->vertical())
                            tm = multiplyMatrices(translationMatrix(0, -item.doubleValue() / 1000 * st.fontSize), tm);
                        else if (item.isNumber())
                            tm = multiplyMatrices(
                                translationMatrix(-item.doubleValue() / 1000 * st.fontSize * st.hScale, 0), tm);
                    }
                    emit(std::move(glyphs));
                }
            } else if (op == "BI") {
                // The image is parsed even when drawing is off, because the lexer has to get past
                // its binary data, which would otherwise be read as operators.
                std::optional<PdfImageItem> image;
                if (streamKey > 0) {
                    // The position right after BI identifies the image within the stream's body.
                    const QPair<qint64, qint64> at(streamKey, lexer.position());
                    auto it = inlineImages.constFind(at);
                    if (it == inlineImages.constEnd()) {
                        ParsedInlineImage parsed{parseInlineImage(lexer), 0};
                        parsed.end = lexer.position();
                        it = inlineImages.insert(at, std::move(parsed));
                    } else {
                        // Skips what the first reading consumed, as the parser would have done.
                        lexer.setPosition(it->end);
                    }
                    // A copy, because place() writes the current matrix and colour into the image
                    // while the cached one must stay as parsed.
                    image = it->image;
                } else {
                    image = parseInlineImage(lexer);
                }
                if (image && graphics)
                    place(std::move(*image));
            } else if (op == "Do") {
                if (!ops.empty() && ops.back().isName())
                    invokeXObject(ops.back().text());
            }
            // Operands belong to one operator. Those of an unknown or ignored operator are
            // discarded here too, so they cannot shift the arguments of the next.
            ops.clear();
        }
        // Balances clips that the stream left open, so that each clip among the items has its
        // restore.
        if (graphics)
            for (; openClips > 0; --openClips)
                m_items.push_back(PdfClipRestore{});
    };
    // Key 0 says that the page's own content has no object number, so its inline images are parsed
    // directly without the cache.
    exec(content, resources, initial, formDepth, 0);
}

PdfPageContent PdfContentInterpreter::interpretPage(PdfPage &page) {
    const PdfRect &box = page.mediaBox();
    // A media box may name its corners in either order; from here on x0, y0 is the lower left one.
    const double x0 = std::min(box.x0, box.x1), x1 = std::max(box.x0, box.x1);
    const double y0 = std::min(box.y0, box.y1), y1 = std::max(box.y0, box.y1);
    PdfPageContent out;
    PdfMatrix base;
    // The base matrix moves the box to the origin and turns it clockwise. At 90 a point (x, y)
    // goes to (y - y0, x1 - x): on a 612 by 792 page the lower left corner lands at (0, 612), the
    // upper left of a page now 792 wide and 612 high.
    switch (page.rotation()) {
    case 90:
        base = PdfMatrix{0, -1, 1, 0, -y0, x1};
        break;
    case 180:
        base = PdfMatrix{-1, 0, 0, -1, x1, y1};
        break;
    case 270:
        base = PdfMatrix{0, 1, -1, 0, y1, -x0};
        break;
    default:
        base = PdfMatrix{1, 0, 0, 1, -x0, -y0};
    }
    const bool turned = page.rotation() == 90 || page.rotation() == 270;
    out.width = turned ? y1 - y0 : x1 - x0;
    out.height = turned ? x1 - x0 : y1 - y0;
    // Cleared before the run as well as after it, because an exception in the previous page skips
    // the clearing at the end. The operation count starts anew, so the budget is per page.
    m_runs.clear();
    m_items.clear();
    m_outlineCaches.clear();
    m_outlineCacheIndex.clear();
    m_outlineFonts.clear();
    m_operations = 0;
    run(page.contentBytes(), page.resources(), base, 0);
    out.runs = std::move(m_runs);
    out.items = std::move(m_items);
    out.outlineCaches = std::move(m_outlineCaches);
    // Moved-from containers are in an unspecified state; clearing makes them empty for certain.
    // Dropping m_outlineFonts releases the fonts held for this page.
    m_runs.clear();
    m_items.clear();
    m_outlineCaches.clear();
    m_outlineCacheIndex.clear();
    m_outlineFonts.clear();
    return out;
}

// ------------------------------------------------------------------------------------------ extraction

QString enumName(PdfExtractionStatus status) {
    switch (status) {
    case PdfExtractionStatus::ok:
        return QStringLiteral("PdfExtractionStatus.ok");
    case PdfExtractionStatus::garbledText:
        return QStringLiteral("PdfExtractionStatus.garbledText");
    case PdfExtractionStatus::failed:
        return QStringLiteral("PdfExtractionStatus.failed");
    }
    // Reached for a value outside the enum, which the cases do not cover.
    return {};
}

namespace {
// The largest value of a 16-bit cell: an extent is divided into this many steps.
constexpr double kCellSteps = 65535;

quint16 toCell(double v, double lo, double hi) {
    const double t = (v - lo) / (hi - lo);
    // Written as a negated comparison because NaN fails every comparison and would slip through "t
    // <= 0". An extent of zero divides by zero and ends here or at the upper limit.
    if (!(t > 0)) // also NaN, and an empty or unbounded extent
        return 0;
    if (t >= 1)
        return quint16(kCellSteps);
    // Between 0 and 100 the value 25 gives 16383.75 + 0.5, cut to 16384, which fromCell() turns
    // back into about 25.0004. The error is at most half a step.
    return quint16(t * kCellSteps + 0.5); // 0 < t < 1: rounds like lround, without the call
}

// The two end values return the bounds themselves, not a computed number, so edges that lie on the
// bounds come back without rounding error.
double fromCell(quint16 q, double lo, double hi) {
    if (q == 0)
        return lo;
    if (q == quint16(kCellSteps))
        return hi;
    return lo + double(q) * (hi - lo) / kCellSteps;
}
} // namespace

PdfCharBoxes::PdfCharBoxes(const std::vector<PdfRect> &boxes) {
    if (boxes.empty())
        return;
    // Stores boxes as their common bounds plus 16-bit positions within them, and an axis on which
    // the boxes do not differ is left out. The letters of one horizontal line share top and
    // bottom, so they usually need the x positions alone.
    m_count = quint32(boxes.size());
    m_bounds = PdfRect{std::min(boxes.front().x0, boxes.front().x1), std::min(boxes.front().y0, boxes.front().y1),
                       std::max(boxes.front().x0, boxes.front().x1), std::max(boxes.front().y0, boxes.front().y1)};
    for (const PdfRect &b : boxes) {
        // Looks at both edges for minimum and maximum, since a box may have its edges in reverse
        // order.
        m_bounds.x0 = std::min({m_bounds.x0, b.x0, b.x1});
        m_bounds.y0 = std::min({m_bounds.y0, b.y0, b.y1});
        m_bounds.x1 = std::max({m_bounds.x1, b.x0, b.x1});
        m_bounds.y1 = std::max({m_bounds.y1, b.y0, b.y1});
    }
    for (const PdfRect &b : boxes) {
        // An axis is stored as soon as one box does not span the whole of the bounds on it.
        m_keepsX = m_keepsX || b.x0 != m_bounds.x0 || b.x1 != m_bounds.x1;
        m_keepsY = m_keepsY || b.y0 != m_bounds.y0 || b.y1 != m_bounds.y1;
    }
    // A single box, or several identical ones, is described by the bounds and the count alone.
    if (!m_keepsX && !m_keepsY)
        return;
    // Written through one pointer: appending cell by cell cost more than the rest of the page's fragments.
    // reserve() first: resize() alone leaves growth room, which millions of fragments would keep.
    const int cells = int(boxes.size()) * (m_keepsX && m_keepsY ? 4 : 2);
    m_cells.reserve(cells);
    m_cells.resize(cells);
    quint16 *cell = m_cells.data();
    // The layout is x0, x1, y0, y1 for each box, without the pair of an axis that is not kept.
    // operator[] relies on this order.
    for (const PdfRect &b : boxes) {
        if (m_keepsX) {
            *cell++ = toCell(b.x0, m_bounds.x0, m_bounds.x1);
            *cell++ = toCell(b.x1, m_bounds.x0, m_bounds.x1);
        }
        if (m_keepsY) {
            *cell++ = toCell(b.y0, m_bounds.y0, m_bounds.y1);
            *cell++ = toCell(b.y1, m_bounds.y0, m_bounds.y1);
        }
    }
}

// The index must be below size(); it is not checked. An axis that was not stored is answered from
// the bounds.
PdfRect PdfCharBoxes::operator[](size_t i) const {
    PdfRect out = m_bounds;
    // The stride is 0, 2 or 4 cells. With both axes kept, box 3 starts at cell 12.
    int at = int(i) * ((m_keepsX ? 2 : 0) + (m_keepsY ? 2 : 0));
    if (m_keepsX) {
        out.x0 = fromCell(m_cells[at], m_bounds.x0, m_bounds.x1);
        out.x1 = fromCell(m_cells[at + 1], m_bounds.x0, m_bounds.x1);
        at += 2;
    }
    if (m_keepsY) {
        out.y0 = fromCell(m_cells[at], m_bounds.y0, m_bounds.y1);
        out.y1 = fromCell(m_cells[at + 1], m_bounds.y0, m_bounds.y1);
    }
    return out;
}

std::vector<PdfRect> PdfCharBoxes::toVector() const {
    std::vector<PdfRect> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i)
        out.push_back((*this)[i]);
    return out;
}

std::optional<PdfTextFragment> buildTextFragment(const PdfTextRun &run, int pageIndex, double pageHeight) {
    // Built in place with one allocation for the text and one for the boxes: extraction makes one fragment per
    // showing operator, and temporary copies here dominated its time.
    qsizetype total = 0;
    // Counts UTF-16 units, because a glyph's text may have several and each gets a box.
    for (const PdfGlyphRecord &g : run.glyphs)
        total += g.text.size();
    PdfTextFragment f;
    std::vector<PdfRect> boxes;
    f.text.reserve(int(total));
    boxes.reserve(size_t(total));
    for (const PdfGlyphRecord &g : run.glyphs) {
        if (g.text.isEmpty())
            continue;
        // Turns y from upwards to downwards, so top and bottom change places: at page height 792 a
        // box from 698 to 708 becomes 84 to 94.
        const PdfRect b{g.box.x0, pageHeight - g.box.y1, g.box.x1, pageHeight - g.box.y0};
        // The same box is repeated for each unit of the glyph's text, which keeps text and boxes
        // index for index.
        boxes.insert(boxes.end(), size_t(g.text.size()), b);
        f.text += g.text;
    }
    int lead = 0, end = f.text.size();
    while (lead < end && f.text[lead].isSpace())
        ++lead;
    while (end > lead && f.text[end - 1].isSpace())
        --end;
    // Nothing but spaces, or no text at all, makes no fragment.
    if (lead == end)
        return std::nullopt;
    if (lead > 0 || end < f.text.size()) {
        f.text = f.text.mid(lead, end - lead);
        // The tail goes first: `end` is an index into the untrimmed list and would be off once the
        // front had been removed.
        boxes.erase(boxes.begin() + end, boxes.end());
        boxes.erase(boxes.begin(), boxes.begin() + lead);
    }
    f.pageIndex = pageIndex;
    f.charBoxes = PdfCharBoxes(boxes);
    f.box = f.charBoxes.bounds();
    return f;
}

namespace {

// The combining form of a spacing accent that typesetters place over a letter as a glyph of its own (TeX's
// \accent, old PostScript drivers); 0 for any other character.
char16_t combiningAccent(const QString &text) {
    if (text.size() != 1)
        return 0;
    // Different characters for the same accent meet in one mark: the ASCII circumflex 0x5E and the
    // modifier letter 0x2C6 both give U+0302.
    switch (text[0].unicode()) {
    case 0x60: return 0x300;
    case 0xB4: return 0x301;
    case 0x5E: case 0x2C6: return 0x302;
    case 0x7E: case 0x2DC: return 0x303;
    case 0xAF: case 0x2C9: return 0x304;
    case 0x2D8: return 0x306;
    case 0x2D9: return 0x307;
    case 0xA8: return 0x308;
    case 0x2DA: return 0x30A;
    case 0x2DD: return 0x30B;
    case 0x2C7: return 0x30C;
    case 0xB8: return 0x327;
    case 0x2DB: return 0x328;
    default: return 0;
    }
}

// An empty text counts as blank.
bool isBlank(const QString &text) {
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

// The accent's centre lies over the letter's box.
bool accentOver(const PdfGlyphRecord &accent, const PdfGlyphRecord &letter) {
    // The boxes must overlap in height as well, so an accent over one line is not given to a
    // letter of another line at the same x. The edges of the letter's box count as inside.
    const double centre = (accent.box.x0 + accent.box.x1) / 2;
    return centre >= letter.box.x0 && centre <= letter.box.x1 && accent.box.y1 > letter.box.y0 &&
           accent.box.y0 < letter.box.y1;
}

} // namespace

std::vector<PdfTextFragment> buildPageFragments(const std::vector<PdfTextRun> &runs, int pageIndex,
                                                double pageHeight) {
    // A single vertical run is enough to hand over the whole page; the code below assumes that
    // text advances along its baseline.
    if (std::any_of(runs.begin(), runs.end(), [](const PdfTextRun &r) { return r.vertical; }))
        return buildMixedPageFragments(runs, pageIndex, pageHeight);
    // The page's glyphs in content order; an accent drawn before the letter it sits on follows the letter, so
    // that both become one character.
    std::vector<const PdfGlyphRecord *> glyphs;
    // The pointers refer into `runs`, which outlives them here. Blank glyphs are left out, because
    // spaces are derived from the gaps below.
    for (const PdfTextRun &run : runs)
        for (const PdfGlyphRecord &g : run.glyphs)
            if (!g.text.isEmpty() && !isBlank(g.text))
                glyphs.push_back(&g);
    for (size_t i = 0; i + 1 < glyphs.size(); ++i)
        if (combiningAccent(glyphs[i]->text) && !combiningAccent(glyphs[i + 1]->text) &&
            accentOver(*glyphs[i], *glyphs[i + 1])) {
            std::swap(glyphs[i], glyphs[i + 1]);
            // Steps past the accent just moved back; otherwise the next round could swap it on to
            // the following letter.
            ++i;
        }

    std::vector<PdfTextFragment> out;
    PdfTextFragment current;
    // The current fragment's boxes at full precision while it grows; kept compact once it is finished.
    std::vector<PdfRect> boxes;
    // The last letter of the current fragment: where it ends, its direction and size.
    const PdfGlyphRecord *last = nullptr;
    double endX = 0, endY = 0, dirX = 1, dirY = 0, size = 0;
    auto pageBox = [&](const PdfRect &b) { return PdfRect{b.x0, pageHeight - b.y1, b.x1, pageHeight - b.y0}; };
    auto finish = [&] {
        // Closes the current fragment and resets the state for the next. It is also called when
        // nothing has been gathered yet, and then adds nothing.
        if (!current.text.isEmpty()) {
            current.pageIndex = pageIndex;
            current.charBoxes = PdfCharBoxes(boxes);
            current.box = current.charBoxes.bounds();
            current.text.squeeze();
            out.push_back(std::move(current));
        }
        // The fragment was moved from, so a fresh one is assigned before it is used again.
        current = PdfTextFragment();
        boxes.clear();
        last = nullptr;
    };
    for (const PdfGlyphRecord *gp : glyphs) {
        const PdfGlyphRecord &g = *gp;
        const QString &text = g.text;
        // An accent over the letter just read joins it: the pair becomes the accented letter where Unicode
        // has one, else the letter and the combining accent.
        if (const char16_t mark = combiningAccent(text); mark && last && accentOver(g, *last)) {
            const QString pair = QString(current.text.back()) + QChar(mark);
            // Canonical composition makes "e" and U+0301 the single character U+00E9, but leaves
            // two where Unicode has no composed form.
            const QString composed = pair.normalized(QString::NormalizationForm_C);
            if (composed.size() == 1) {
                // The composed character replaces the letter in place and keeps its box, so text
                // and boxes still match in number.
                current.text.back() = composed[0];
            } else {
                current.text += QChar(mark);
                // The mark is a character of its own here and needs a box; it takes the letter's.
                boxes.push_back(boxes.back());
            }
            // The end position and size stay those of the letter, so the next gap is measured from
            // the letter and not from the accent.
            continue;
        }
        const PdfMatrix &m = g.matrix;
        // The first row of the matrix is the direction of the baseline on the page. Scaled to
        // length 1 it can be compared with the previous glyph's.
        double ux = m.a, uy = m.b;
        const double len = std::sqrt(ux * ux + uy * uy);
        if (len > 0 && std::isfinite(len)) {
            ux /= len;
            uy /= len;
        } else {
            // A matrix without a usable direction is treated as horizontal, which avoids dividing
            // by zero.
            ux = 1;
            uy = 0;
        }
        // The length of the em's vertical side on the page, corrected by the em scale of Type 3
        // fonts.
        const double glyphSize = std::abs(std::sqrt(m.c * m.c + m.d * m.d) * g.em);
        bool joins = false, space = false;
        if (!current.text.isEmpty()) {
            // The larger of the two sizes sets the tolerances, so a small superscript next to a
            // large letter is judged by the large one.
            const double s = std::max(size, glyphSize);
            const double dx = m.e - endX, dy = m.f - endY;
            // The step from the last glyph's end to this one's start, split into the part along
            // the old baseline and the part across it. For horizontal text these are simply dx and
            // dy.
            const double along = dx * dirX + dy * dirY;
            const double across = -dx * dirY + dy * dirX;
            // The product is the cosine of the angle between the baselines; 0.99 allows about 8
            // degrees.
            const bool sameDirection = ux * dirX + uy * dirY > 0.99;
            // A new baseline, a long jump back or a gutter starts a new fragment; a word space, or a jump back
            // beyond a fifth of the previous glyph's size, puts a blank between words (so the raised small A of
            // the LaTeX logo stands apart from the T kerned back under it, as poppler reads it). Space glyphs
            // decide nothing of their own: producers shrink them to nothing with spacing operators to kern, so
            // only the gap counts.
            joins = sameDirection && std::abs(across) < 0.5 * s && along > -0.5 * s && along <= kFragmentGap * s;
            // At size 10 a glyph starting 3 units before the previous end still joins, as -3 is
            // above -5, but gets a blank, as -3 is below -2.
            space = along > kWordGap * s || along < -0.2 * size;
        }
        if (!joins)
            finish();
        const PdfRect box = pageBox(g.box);
        if (joins && space) {
            // The blank's box fills the gap from the previous right edge to the new left one.
            // Minimum and maximum keep it well-formed when the glyphs overlap.
            const PdfRect previous = boxes.back();
            current.text += QLatin1Char(' ');
            boxes.push_back(PdfRect{std::min(previous.x1, box.x0), std::min(previous.y0, box.y0),
                                                std::max(previous.x1, box.x0), std::max(previous.y1, box.y1)});
        }
        current.text += text;
        boxes.insert(boxes.end(), size_t(text.size()), box);
        // Records one code for each unknown character, in text order; comparisonText() pairs them
        // up by counting.
        for (const QChar c : text)
            if (c == QChar(kUnknownGlyphText))
                current.unknownCodes.append(quint32(g.code));
        // The end is the glyph's own advance without character or word spacing, so such spacing
        // shows up as part of the next gap.
        const PdfPoint end = transformPoint(m, g.advance, 0);
        endX = end.x;
        endY = end.y;
        dirX = ux;
        dirY = uy;
        size = glyphSize;
        // Accents that follow are tested against this letter; finish() resets it, so an accent
        // cannot join a letter of a closed fragment.
        last = &g;
    }
    // The last fragment has no following glyph to close it.
    finish();
    // A long document keeps millions of fragments: the list of each page holds no spare room.
    out.shrink_to_fit();
    return out;
}

// Makes unknown glyphs comparable: each marker is followed by its code in hex and another marker.
// With ? for the marker, code 31 reads "?1f?", so two different unreadable glyphs do not compare
// as equal.
QString comparisonText(const PdfTextFragment &fragment) {
    if (fragment.unknownCodes.isEmpty())
        return fragment.text;
    QString out;
    int next = 0;
    for (const QChar c : fragment.text) {
        out += c;
        if (c == QChar(kUnknownGlyphText) && next < fragment.unknownCodes.size())
            out += QString::number(fragment.unknownCodes[next++], 16) + QChar(kUnknownGlyphText);
    }
    return out;
}

// Share of suspect characters among the first 400 that are not spaces or line breaks, counted
// across pages in order. Control characters, private-use characters and the unknown-glyph marker
// are suspect.
double garbledTextRatio(const std::vector<std::vector<PdfTextFragment>> &fragmentsPerPage) {
    int counted = 0, bad = 0;
    for (const auto &page : fragmentsPerPage)
        for (const PdfTextFragment &f : page)
            for (const QChar c : f.text) {
                const ushort u = c.unicode();
                if (u == 9 || u == 10 || u == 13 || u == 32)
                    continue;
                ++counted;
                if (u < 32 || (u >= 0xE000 && u <= 0xF8FF) || u == kUnknownGlyphText)
                    ++bad;
                // Stopping here keeps the cost independent of the document's length; pages after
                // the sample do not enter the ratio.
                if (counted == 400)
                    return double(bad) / counted;
            }
    // A document without text has a ratio of 0, not a division by zero.
    return counted ? double(bad) / counted : 0;
}

namespace {
// More than half of a page's characters are glyphs whose text is unknown.
bool mostlyUnknown(const std::vector<PdfTextFragment> &fragments) {
    qsizetype unknown = 0, counted = 0;
    for (const PdfTextFragment &f : fragments)
        for (const QChar c : f.text) {
            if (c.isSpace())
                continue;
            ++counted;
            // Adds 1 for an unknown character and 0 for another.
            unknown += c.unicode() == kUnknownGlyphText;
        }
    // Exactly half is not enough, and a page without text is not called unreadable.
    return counted > 0 && unknown * 2 > counted;
}
} // namespace

namespace {
PdfExtractionResult extractOrThrow(const QByteArray &bytes);

// Builds the result that both ways of running out of memory return, while opening a file and while
// reading its content.
PdfExtractionResult outOfMemory() {
    PdfExtractionResult failed;
    failed.status = PdfExtractionStatus::failed;
    failed.failureMessage = QStringLiteral("The document is too large to read in the memory available.");
    qWarning().noquote() << "NativePdfExtractionStrategy: failed to open PDF: " + failed.failureMessage;
    return failed;
}
} // namespace

PdfExtractionResult NativePdfExtractionStrategy::extractBytes(const QByteArray &bytes) const {
    // Running out of memory ends this document's reading with a clear failure, never the program.
    try {
        // The work stands in a function of its own so that its containers are released by the time
        // the failure result is built.
        return extractOrThrow(bytes);
    } catch (const std::bad_alloc &) {
        return outOfMemory();
    }
}

namespace {
PdfExtractionResult extractOrThrow(const QByteArray &bytes) {
    PdfExtractionResult result;
    PdfDocument document;
    // A document that cannot be opened is the one PdfException that fails the whole extraction;
    // later ones cost the outline or a single page.
    try {
        document = openPdfDocument(bytes);
    } catch (const PdfException &e) {
        qWarning().noquote() << "NativePdfExtractionStrategy: failed to open PDF: " + e.message();
        result.status = PdfExtractionStatus::failed;
        result.failureMessage = e.message();
        return result;
    }
    // The outline is an extra: an error in it leaves it empty and the text is still read.
    try {
        result.outline = outlineOf(document);
    } catch (const PdfException &) {
        result.outline.clear();
    }
    // Text needs no font programs: they only give the glyphs' outlines and ids.
    PdfFontCache fonts(false);
    // The font cache above is shared by the pages, so a font used throughout is loaded once. The
    // interpreter is made anew for each page.
    int index = 0;
    for (PdfPage &page : document.pages()) {
        PdfContentInterpreter interpreter(document.store(), fonts);
        std::vector<PdfTextFragment> fragments;
        try {
            const PdfPageContent content = interpreter.interpretPage(page);
            result.pageSizes.emplace_back(content.width, content.height);
            fragments = buildPageFragments(content.runs, index, content.height);
            page.releaseContent();
        } catch (const PdfException &) {
            // A page that cannot be interpreted still gets a size and an empty list of fragments,
            // and its number goes among the unreadable pages.
            const PdfRect &b = page.mediaBox();
            result.pageSizes.emplace_back(std::abs(b.x1 - b.x0), std::abs(b.y1 - b.y0));
            fragments.clear();
            result.unreadablePages.push_back(index);
        }
        // Cannot list a page a second time after the exception above, as its fragments were
        // cleared there.
        if (!fragments.empty() && mostlyUnknown(fragments))
            result.unreadablePages.push_back(index);
        result.fragmentsPerPage.push_back(std::move(fragments));
        ++index;
    }
    // The status below turns to garbled above a ratio of 0.05, so 21 suspect characters in a
    // sample of 400 (0.0525) are too many while 20 are not. One unreadable page is enough by
    // itself.
    result.pageCount = index;
    // Beyond the sample of the first characters, a page whose text could not be read warns as well.
    result.status = garbledTextRatio(result.fragmentsPerPage) > 0.05 || !result.unreadablePages.empty()
                        ? PdfExtractionStatus::garbledText
                        : PdfExtractionStatus::ok;
    return result;
}
} // namespace

PdfExtractionResult NativePdfExtractionStrategy::extractDocument(const QString &path) const {
    QFile file(path);
    // A file that cannot be opened is reported as a failed result with the system's message, not
    // as an exception.
    if (!file.open(QIODevice::ReadOnly)) {
        PdfExtractionResult failed;
        failed.status = PdfExtractionStatus::failed;
        failed.failureMessage = file.errorString();
        return failed;
    }
    QByteArray bytes;
    // Reading the file can itself exhaust memory, before extractBytes() and its own handler are
    // reached.
    try {
        bytes = file.readAll();
    } catch (const std::bad_alloc &) {
        return outOfMemory();
    }
    if (bytes.size() < file.size())
        return outOfMemory(); // Qt gives up on a file larger than it can hold without throwing
    return extractBytes(bytes);
}

std::future<PdfExtractionResult> NativePdfExtractionStrategy::extractDocumentAsync(const QString &path) const {
    // Runs on a thread of its own with a copy of the path and a fresh strategy object, so neither
    // the caller's string nor this object has to live on. A future from std::async waits in its
    // destructor, so dropping the result blocks until the extraction is done.
    return std::async(std::launch::async, [path] { return NativePdfExtractionStrategy().extractDocument(path); });
}

} // namespace pelidorn
