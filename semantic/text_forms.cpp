#include "semantic/text_forms.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pelidorn::semantic {

QString collapseWhitespace(const QString &text) {
    // Most texts are token texts joined by single spaces already: share them unchanged.
    bool clean = text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace());
    const ushort *const units = reinterpret_cast<const ushort *>(text.constData());
    const int n = int(text.size());
    int i = 0;
#ifdef __SSE2__
    // Eight code units per step (and the unit after them, for a space that ends the eight):
    // most steps see no unit at or below the space and go on at once.
    {
        const __m128i space = _mm_set1_epi16(' ');
        const __m128i zero = _mm_setzero_si128();
        while (clean && i + 9 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(a, space), zero)) != 0) {
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i + 1));
                const __m128i doubled = _mm_and_si128(_mm_cmpeq_epi16(a, space), _mm_cmpeq_epi16(b, space));
                const __m128i blanks = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi16(a, _mm_set1_epi16('\t')), _mm_cmpeq_epi16(a, _mm_set1_epi16('\n'))),
                    _mm_cmpeq_epi16(a, _mm_set1_epi16('\r')));
                if (_mm_movemask_epi8(_mm_or_si128(doubled, blanks)) != 0)
                    clean = false;
            }
            i += 8;
        }
    }
#endif
    for (; clean && i < n; ++i) {
        const ushort u = units[i];
        if (u > ' ')
            continue;
        if (u == ' ')
            clean = i + 1 >= n || units[i + 1] != ' ';
        else if (u == '\t' || u == '\n' || u == '\r')
            clean = false;
    }
    if (clean)
        return text;
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    // Blanks inside a string or character literal are its value: "a  b" and "a b" are different
    // programs, so runs of white space are only folded outside quotes.
    QChar quote;
    bool triple = false;  // the literal opened with three quotes and closes with three
    bool escapes = true;  // a backslash takes the next character (not in a raw literal)
    bool escaped = false;
    const int size = int(text.size());
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    for (int k = 0; k < size; ++k) {
        const QChar c = text[k];
        const ushort u = c.unicode();
        if (!quote.isNull()) {
            out += c;
            if (escaped) {
                escaped = false;
            } else if (escapes && c == QLatin1Char('\\')) {
                escaped = true;
            } else if (c == quote) {
                if (!triple) {
                    quote = QChar();
                } else if (k + 2 < size && text[k + 1] == quote && text[k + 2] == quote) {
                    out += text[k + 1];
                    out += text[k + 2];
                    k += 2;
                    quote = QChar();
                }
            }
            continue;
        }
        // A quote between two digits separates them (1'000): it opens nothing.
        const bool separator = u == '\'' && k > 0 && k + 1 < size && text[k - 1].isDigit() && text[k + 1].isDigit();
        if ((u == '"' || u == '\'' || u == '`') && !separator) {
            if (pendingSpace)
                out += QLatin1Char(' ');
            pendingSpace = false;
            out += c;
            quote = c;
            triple = k + 2 < size && text[k + 1] == c && text[k + 2] == c;
            if (triple) {
                out += text[k + 1];
                out += text[k + 2];
                k += 2;
            }
            // A raw literal (r'…', r"…") takes no escapes.
            const int prefix = k - (triple ? 3 : 1);
            escapes = !(prefix >= 0 && (text[prefix] == QLatin1Char('r') || text[prefix] == QLatin1Char('R')) &&
                        (prefix == 0 || !isWordChar(text[prefix - 1])));
            continue;
        }
        if (u == ' ' || u == '\t' || u == '\n' || u == '\r') {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out += QLatin1Char(' ');
        pendingSpace = false;
        out += c;
    }
    return out.trimmed();
}

} // namespace pelidorn::semantic
