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
    bool escaped = false;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (!quote.isNull()) {
            out += c;
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (u == '"' || u == '\'' || u == '`') {
            if (pendingSpace)
                out += QLatin1Char(' ');
            pendingSpace = false;
            out += c;
            quote = c;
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
