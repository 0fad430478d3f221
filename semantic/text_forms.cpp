#include "semantic/text_forms.h"

#include <cstring>

namespace pelidorn::semantic {

QString collapseWhitespace(const QString &text) {
    // Most texts are token texts joined by single spaces already: share them unchanged.
    bool clean = text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace());
    const ushort *const units = reinterpret_cast<const ushort *>(text.constData());
    const int n = int(text.size());
    for (int i = 0; clean && i < n; ++i) {
        // Three code units at a time (with the fourth as the next one) while none is a control
        // character and no two spaces meet; a zero lane shows in the top bit of the lowest such
        // lane (borrows only run upward).
        while (i + 4 <= n) {
            quint64 four;
            std::memcpy(&four, units + i, sizeof four);
            const quint64 controls = (four - 0x0020002000200020ULL) & ~four & 0x8000800080008000ULL;
            const quint64 spaces = four ^ 0x0020002000200020ULL;         // zero lanes: spaces
            const quint64 pairs = spaces | (spaces >> 16) | 0xffff000000000000ULL; // zero: two spaces
            const quint64 doubled = (pairs - 0x0001000100010001ULL) & ~pairs & 0x8000800080008000ULL;
            if (controls | doubled)
                break;
            i += 3;
        }
        if (i >= n)
            break;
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
