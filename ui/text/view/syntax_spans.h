#pragma once
// Syntax colouring of one side, as the view takes it: per source line, the coloured pieces of
// the line in order. A piece without a colour takes the row's text colour. The lists are shared
// and never changed once handed over, so the view and the minimap worker read them without copies.

#include <QRgb>

#include <memory>
#include <optional>
#include <vector>

namespace pelidorn {

struct SyntaxSpan {
    int length = 0; // UTF-16 units of the line covered by this piece
    std::optional<QRgb> colour;
    bool operator==(const SyntaxSpan &) const = default;
};

using LineSpans = std::vector<SyntaxSpan>;
using SideSpans = std::shared_ptr<const std::vector<LineSpans>>;

// The spans of a 1-based line: the entry when the lists exist, the index is valid and the entry
// is not empty, else null.
inline const LineSpans *spansForLine(const SideSpans &spans, std::optional<int> line) {
    if (!spans || !line || *line < 1 || *line > int(spans->size()))
        return nullptr;
    const LineSpans &l = (*spans)[*line - 1];
    return l.empty() ? nullptr : &l;
}

} // namespace pelidorn
