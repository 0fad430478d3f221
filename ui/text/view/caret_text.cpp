#include "ui/text/view/caret_text.h"

#include <algorithm>
#include <vector>

namespace pelidorn {

namespace {

bool isAsciiWord(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool pairAt(const QString &line, int i) {
    return i + 1 < line.size() && line.at(i).isHighSurrogate() && line.at(i + 1).isLowSurrogate();
}

// The [start, end) of every token of the line, in order.
std::vector<std::pair<int, int>> tokens(const QString &line) {
    std::vector<std::pair<int, int>> out;
    const int n = int(line.size());
    int i = 0;
    while (i < n) {
        int j = i + 1;
        if (isAsciiWord(line.at(i))) {
            while (j < n && isAsciiWord(line.at(j)))
                ++j;
        } else if (pairAt(line, i)) {
            j = i + 2;
        }
        out.emplace_back(i, j);
        i = j;
    }
    return out;
}

} // namespace

int clampCaretColumn(const QString &line, int column) {
    // A line read from a CR LF file keeps its CR at the end: that is the line's break, and a caret
    // after it would type text behind the break.
    const int end = int(line.size()) - (line.endsWith(QLatin1Char('\r')) ? 1 : 0);
    const int c = std::clamp(column, 0, end);
    if (c > 0 && c < end && pairAt(line, c - 1))
        return c - 1;
    return c;
}

int previousCaretColumn(const QString &line, int column) {
    const int c = clampCaretColumn(line, column);
    if (c == 0)
        return 0;
    return c >= 2 && pairAt(line, c - 2) ? c - 2 : c - 1;
}

int nextCaretColumn(const QString &line, int column) {
    const int c = clampCaretColumn(line, column);
    if (c >= line.size())
        return int(line.size());
    return pairAt(line, c) ? c + 2 : c + 1;
}

int wordStartBefore(const QString &line, int column) {
    if (column <= 0)
        return 0;
    int best = 0;
    for (const auto &[s, e] : tokens(line)) {
        if (s >= column)
            break;
        best = s;
    }
    return best;
}

int wordEndAfter(const QString &line, int column) {
    const int n = int(line.size());
    if (column >= n)
        return n;
    for (const auto &[s, e] : tokens(line))
        if (e > column)
            return e;
    return n;
}

} // namespace pelidorn
