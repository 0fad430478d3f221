// Text of vertical writing (fonts of writing mode 1): glyphs stand one under the other, so a column, read top
// to bottom, is one fragment, and columns are read from right to left.
#include "pdf/pdf_text.h"
#include "pdf/pdf_text_layout.h"

#include <algorithm>
#include <cmath>

namespace pelidorn {

namespace {

bool blank(const QString &text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

struct Column {
    std::vector<const PdfGlyphRecord *> glyphs;
    double centre = 0, size = 0, bottom = 0; // device space, y upwards
};

PdfTextFragment columnFragment(const Column &column, int pageIndex, double pageHeight) {
    PdfTextFragment f;
    std::vector<PdfRect> boxes;
    const PdfGlyphRecord *previous = nullptr;
    for (const PdfGlyphRecord *g : column.glyphs) {
        // A gap of a word space between two glyphs reads as a blank, as it does on a horizontal line.
        if (previous && previous->box.y0 - g->box.y1 > kWordGap * column.size) {
            f.text += QLatin1Char(' ');
            boxes.push_back(PdfRect{g->box.x0, pageHeight - previous->box.y0, g->box.x1, pageHeight - g->box.y1});
        }
        const PdfRect b{g->box.x0, pageHeight - g->box.y1, g->box.x1, pageHeight - g->box.y0};
        boxes.insert(boxes.end(), size_t(g->text.size()), b);
        f.text += g->text;
        previous = g;
    }
    f.pageIndex = pageIndex;
    f.charBoxes = PdfCharBoxes(boxes);
    f.box = f.charBoxes.bounds();
    return f;
}

} // namespace

std::vector<PdfTextFragment> buildVerticalFragments(const std::vector<PdfTextRun> &runs, int pageIndex,
                                                    double pageHeight) {
    // In content order, a glyph continues the column it stands under: its centre within half a glyph of the
    // column's and its top at most a fragment gap below the column's bottom (or slightly overlapping it).
    std::vector<Column> columns;
    for (const PdfTextRun &run : runs)
        for (const PdfGlyphRecord &g : run.glyphs) {
            if (g.text.isEmpty() || blank(g.text))
                continue;
            const double centre = (g.box.x0 + g.box.x1) / 2, size = std::max(g.box.x1 - g.box.x0, 1e-6);
            Column *current = columns.empty() ? nullptr : &columns.back();
            const bool continues = current && std::abs(centre - current->centre) <= 0.5 * current->size &&
                                   current->bottom - g.box.y1 <= kFragmentGap * current->size &&
                                   current->bottom - g.box.y1 >= -0.5 * current->size;
            if (!continues) {
                columns.push_back(Column{{}, centre, size, 0});
                current = &columns.back();
            }
            current->glyphs.push_back(&g);
            current->bottom = g.box.y0;
        }
    std::vector<PdfTextFragment> out;
    out.reserve(columns.size());
    for (const Column &c : columns)
        out.push_back(columnFragment(c, pageIndex, pageHeight));
    return out;
}

std::vector<PdfTextFragment> buildMixedPageFragments(const std::vector<PdfTextRun> &runs, int pageIndex,
                                                     double pageHeight) {
    std::vector<PdfTextRun> horizontal, vertical;
    for (const PdfTextRun &run : runs)
        (run.vertical ? vertical : horizontal).push_back(run);
    std::vector<PdfTextFragment> out = buildPageFragments(horizontal, pageIndex, pageHeight);
    std::vector<PdfTextFragment> columns = buildVerticalFragments(vertical, pageIndex, pageHeight);
    out.insert(out.end(), std::make_move_iterator(columns.begin()), std::make_move_iterator(columns.end()));
    return out;
}

bool isVerticalColumn(const PdfTextFragment &f) {
    // Two or more characters whose boxes stand one under the other.
    if (f.charBoxes.size() < 2)
        return false;
    const PdfRect first = f.charBoxes[0], last = f.charBoxes[f.charBoxes.size() - 1];
    return last.y0 >= first.y1 - 0.01 && f.box.y1 - f.box.y0 > f.box.x1 - f.box.x0;
}

void placeVerticalColumns(std::vector<PdfTextLine> &lines, std::vector<PdfTextFragment> &&columns, int pageIndex) {
    if (columns.empty())
        return;
    // Tiers from the top (a column whose top lies above the tier's bottom belongs to it), each right to left.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const PdfTextFragment &a, const PdfTextFragment &b) { return a.box.y0 < b.box.y0; });
    for (auto tier = columns.begin(); tier != columns.end();) {
        double bottom = tier->box.y1;
        auto end = tier + 1;
        for (; end != columns.end() && end->box.y0 < bottom; ++end)
            bottom = std::max(bottom, end->box.y1);
        std::stable_sort(tier, end,
                         [](const PdfTextFragment &a, const PdfTextFragment &b) { return a.box.x1 > b.box.x1; });
        tier = end;
    }
    // Among the horizontal lines, the columns go where their tops fall.
    auto at = std::find_if(lines.begin(), lines.end(), [&](const PdfTextLine &l) {
        return !l.fragments.empty() && l.fragments.front().box.y0 > columns.front().box.y0;
    });
    std::vector<PdfTextLine> columnLines;
    for (PdfTextFragment &f : columns) {
        PdfTextLine line;
        line.pageIndex = pageIndex;
        line.text = f.text;
        line.fragments.push_back(std::move(f));
        columnLines.push_back(std::move(line));
    }
    lines.insert(at, std::make_move_iterator(columnLines.begin()), std::make_move_iterator(columnLines.end()));
}

} // namespace pelidorn
