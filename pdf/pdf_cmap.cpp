/*
 * Turns CMap programs into lookup tables, then uses them to cut a string into codes and to map
 * each code to a CID or to text. parseCMapProgram gathers all section kinds in one pass;
 * PdfCMap::fromProgram keeps the code-to-CID half and readToUnicode the code-to-text half.
 * splitCodes settles how many bytes a code takes, and the numbers it yields are the keys for
 * cidForCode and unicodeForCode, which no longer look at byte counts.
 */
#include "pdf/pdf_cmap.h"

#include <QRegularExpression>

#include "pdf/pdf_filters.h"
#include "pdf/pdf_lexer.h"
#include "pdf/pdf_object_store.h"

#include <algorithm>

namespace pelidorn {

namespace {
// The bytes 81 40 give 0x8140, and an empty string gives 0.
PdfCode codeValue(const QByteArray &bytes) {
    PdfCode v = 0;
    for (char c : bytes)
        v = (v << 8) | uchar(c); // unsigned: more than eight bytes wrap, defined
    return v;
}

// Pairs bytes high byte first; an odd last byte becomes a unit of its own, so 00 41 42 gives
// 0x0041 and 0x0042. A surrogate pair stays two units, which unicodeForCode relies on when it
// steps the last one.
std::vector<char16_t> utf16Units(const QByteArray &bytes) {
    std::vector<char16_t> units;
    units.reserve(size_t(bytes.size() + 1) / 2);
    int i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        units.push_back(char16_t((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
    if (i < bytes.size())
        units.push_back(char16_t(uchar(bytes[i])));
    return units;
}

// The length is passed along, so a zero unit inside the text does not end it.
QString textOf(const std::vector<char16_t> &units) {
    return QString(reinterpret_cast<const QChar *>(units.data()), int(units.size()));
}

bool isString(const PdfToken &t) { return t.type == TokenType::string; }
} // namespace

CMapParseResult parseCMapProgram(const QByteArray &bytes) {
    CMapParseResult r;
    PdfLexer lexer(bytes);
    static const char *const openers[] = {"begincodespacerange", "begincidrange", "begincidchar", "beginbfchar",
                                          "beginbfrange"};
    // The entry count written before a section is not a keyword and is skipped here; sections are
    // measured by their end keyword instead.
    for (;;) {
        const PdfToken t = lexer.nextToken();
        if (t.type == TokenType::eof)
            break;
        if (t.type != TokenType::keyword)
            continue;
        int kind = -1;
        for (int k = 0; k < 5; ++k)
            if (t.text == openers[k])
                kind = k;
        if (kind < 0)
            continue;
        // Dropping the five letters of "begin" turns "begincidchar" into "endcidchar".
        const QByteArray closer = "end" + t.text.mid(5);
        std::vector<PdfToken> list;
        // A section without its end keyword runs to the end of the input, and the tokens up to
        // there count as its operands.
        for (;;) {
            PdfToken u = lexer.nextToken();
            if (u.type == TokenType::eof || isKeyword(u, closer.constData()))
                break;
            list.push_back(std::move(u));
        }
        const size_t n = list.size();
        switch (kind) {
        case 0:
            // The bound drops an incomplete entry at the end. An entry of the wrong types is
            // passed over whole, so the following ones stay aligned.
            for (size_t i = 0; i + 1 < n; i += 2)
                if (isString(list[i]) && isString(list[i + 1]))
                    r.codespaceRanges.push_back(
                        {int(list[i].bytes.size()), codeValue(list[i].bytes), codeValue(list[i + 1].bytes)});
            break;
        case 1:
            for (size_t i = 0; i + 2 < n; i += 3)
                if (isString(list[i]) && isString(list[i + 1]) && list[i + 2].type == TokenType::integer)
                    r.cidRanges.push_back({codeValue(list[i].bytes), codeValue(list[i + 1].bytes), list[i + 2].intValue});
            break;
        case 2:
            // insert replaces an existing value, so the last entry for a repeated code wins.
            for (size_t i = 0; i + 1 < n; i += 2)
                if (isString(list[i]) && list[i + 1].type == TokenType::integer)
                    r.cidChars.insert(codeValue(list[i].bytes), list[i + 1].intValue);
            break;
        case 3:
            for (size_t i = 0; i + 1 < n; i += 2)
                if (isString(list[i]) && isString(list[i + 1]))
                    r.bfChars.insert(codeValue(list[i].bytes), textOf(utf16Units(list[i + 1].bytes)));
            break;
        case 4: {
            size_t i = 0;
            // Entries vary in length because a destination may be an array, hence the hand-moved
            // index. Where two strings do not open an entry, it moves on by one token until they
            // do.
            while (i + 2 <= n) {
                if (!isString(list[i]) || !isString(list[i + 1])) {
                    ++i;
                    continue;
                }
                if (i + 2 >= n)
                    break;
                BfRange range{codeValue(list[i].bytes), codeValue(list[i + 1].bytes), std::nullopt, std::nullopt};
                const PdfToken &dest = list[i + 2];
                if (isString(dest)) {
                    range.units = utf16Units(dest.bytes);
                    r.bfRanges.push_back(std::move(range));
                    i += 3;
                } else if (dest.type == TokenType::arrayOpen) {
                    std::vector<QString> texts;
                    size_t j = i + 3;
                    for (; j < n && list[j].type != TokenType::arrayClose; ++j)
                        if (isString(list[j]))
                            texts.push_back(textOf(utf16Units(list[j].bytes)));
                    range.texts = std::move(texts);
                    r.bfRanges.push_back(std::move(range));
                    // j stands on the closing bracket, or at n when there is none; either way the
                    // next step starts beyond the array.
                    i = j + 1;
                } else {
                    i += 3;
                }
            }
            break;
        }
        }
    }
    return r;
}

// Latin-1 maps every byte to one character, so binary data in the program cannot upset the search.
// The lookahead turns down values that merely begin with 1, such as 10 or 1.5.
bool cmapProgramIsVertical(const QByteArray &bytes) {
    static const QRegularExpression wmode(QStringLiteral("/WMode\\s+1(?![0-9.])"));
    return wmode.match(QString::fromLatin1(bytes)).hasMatch();
}

// The tables stay empty: splitCodes reads two bytes at a time and cidForCode returns the code
// itself.
PdfCMap PdfCMap::identityCMap() {
    PdfCMap c;
    c.identity = true;
    return c;
}

// sortedRanges stays false because the ranges keep the program's order, which the binary search in
// cidForCode could not use.
PdfCMap PdfCMap::fromProgram(const CMapParseResult &r) {
    PdfCMap c;
    c.codespaceRanges = r.codespaceRanges;
    c.cidRanges = r.cidRanges;
    c.cidChars = r.cidChars;
    return c;
}

std::optional<ToUnicodeMap> readToUnicode(const PdfDictionary &font, PdfObjectStore &store) {
    const PdfObject s = store.resolveObject(font.get("ToUnicode"));
    if (!s.isStream())
        return std::nullopt;
    CMapParseResult r = parseCMapProgram(decodeStream(s, store.resolver()).bytes);
    return ToUnicodeMap{std::move(r.bfChars), std::move(r.bfRanges)};
}

// Single entries go before ranges, and the first range holding the code decides, even when it
// yields empty text. With a range from 0x20 whose destination is 0x0041, code 0x22 has offset 2
// and gives 0x0043.
QString unicodeForCode(const ToUnicodeMap &map, PdfCode code) {
    const auto it = map.bfChars.constFind(code);
    if (it != map.bfChars.constEnd())
        return *it;
    for (const BfRange &range : map.bfRanges) {
        if (code < range.low || code > range.high)
            continue;
        const PdfCode offset = code - range.low;
        // An array may be shorter than its range; codes past its end have no text.
        if (range.texts)
            return offset < range.texts->size() ? (*range.texts)[size_t(offset)] : QString();
        if (!range.units || range.units->empty())
            return {};
        std::vector<char16_t> units = *range.units;
        // Only the last unit moves, with no carry into the one before: D840 DC00 at offset 3 gives
        // D840 DC03. The step is made on a copy, as the map serves later lookups.
        units.back() = char16_t((units.back() + offset) & 0xFFFF);
        return textOf(units);
    }
    return {};
}

// Every byte lands in exactly one span, in order, so the byte counts add up to the length of the
// input.
std::vector<PdfCodeSpan> splitCodes(const PdfCMap &cmap, const QByteArray &bytes) {
    std::vector<PdfCodeSpan> out;
    const int n = bytes.size();
    // The raw view saves a copy per code; it is only read while bytes is alive.
    auto valueAt = [&](int at, int count) { return codeValue(QByteArray::fromRawData(bytes.constData() + at, count)); };
    if (cmap.identity) {
        int i = 0;
        for (; i + 1 < n; i += 2)
            out.push_back({2, valueAt(i, 2)});
        if (i < n)
            out.push_back({1, valueAt(i, 1)});
        return out;
    }
    if (cmap.codespaceRanges.empty()) {
        for (int i = 0; i < n; ++i)
            out.push_back({1, PdfCode(uchar(bytes[i]))});
        return out;
    }
    std::vector<int> counts;
    // A zero length must not get in, since the loop below would then never advance.
    for (const CodespaceRange &r : cmap.codespaceRanges)
        if (r.byteCount > 0)
            counts.push_back(r.byteCount);
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    if (counts.empty()) // only empty low ends: nothing to measure by, read single bytes
        counts.push_back(1);
    int i = 0;
    while (i < n) {
        bool matched = false;
        // Lengths are tried from the shortest up. With ranges 00-80 and 8140-9FFC, the bytes 41 81
        // 40 split into 41, then 8140, because 81 alone lies outside the first range.
        for (int c : counts) {
            if (n - i < c)
                continue;
            const PdfCode v = valueAt(i, c);
            for (const CodespaceRange &r : cmap.codespaceRanges) {
                if (r.byteCount == c && r.low <= v && v <= r.high) {
                    out.push_back({c, v});
                    i += c;
                    matched = true;
                    break;
                }
            }
            if (matched)
                break;
        }
        if (!matched) {
            // An unmatched code still uses up the shortest length, or what is left of the input,
            // so the loop always moves on.
            const int c = std::min(counts.front(), n - i);
            out.push_back({c, valueAt(i, c)});
            i += c;
        }
    }
    return out;
}

// Single entries win over ranges. Within a range the CID is the first CID plus the distance from
// the low end: low 0x100 with first CID 500 gives 505 for code 0x105.
qint64 cidForCode(const PdfCMap &cmap, PdfCode code) {
    const auto it = cmap.cidChars.constFind(code);
    if (it != cmap.cidChars.constEnd())
        return *it;
    if (cmap.sortedRanges) {
        // The last range starting at or below the code; an overlapping earlier one is found by the scan below.
        const auto after = std::upper_bound(cmap.cidRanges.begin(), cmap.cidRanges.end(), code,
                                            [](PdfCode c, const CidRange &r) { return c < r.low; });
        // When upper_bound returns the beginning, every range starts above the code and there is
        // no range before it to test.
        if (after != cmap.cidRanges.begin()) {
            const CidRange &r = *(after - 1);
            if (code <= r.high)
                return qint64(quint64(r.firstCid) + (code - r.low));
        }
    }
    for (const CidRange &r : cmap.cidRanges)
        if (r.low <= code && code <= r.high)
            return qint64(quint64(r.firstCid) + (code - r.low)); // wraps, defined
    // A code that nothing maps gets CID 0, the CID of the undefined glyph.
    return cmap.identity ? qint64(code) : 0;
}

} // namespace pelidorn
