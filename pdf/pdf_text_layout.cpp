/*
 * Puts the extracted fragments of two PDFs into lines in reading order, diffs those lines and
 * gathers the differences into change blocks. Each page is sorted by position, joined into lines,
 * split into columns and then given its vertical columns, so every stage relies on the order the
 * one before it left. The comparison diffs one string per line. The diff's line numbers count from
 * 1 and lead back to the laid-out lines, whose fragments fill the blocks. A second, finer diff
 * inside a block with text on both sides marks the fragments that did not change.
 */
#include "pdf/pdf_text_layout.h"

#include "engine/line_diff.h"

#include <algorithm>

namespace pelidorn {

namespace {

// An empty callback means that nobody listens, so callers can report without checking first.
void report(const PdfProgressCallback &progress, double value) {
    if (progress)
        progress(value);
}

// Both helpers read front(), so the line must hold at least one fragment; groupTextLines starts
// each line it makes with one.
double firstLeft(const PdfTextLine &line) { return line.fragments.front().box.x0; }
double firstTop(const PdfTextLine &line) { return line.fragments.front().box.y0; }

// Looks at every fragment because the last need not reach furthest right: fragments are sorted by
// top before left edge, and the tops within one line may differ.
double lineRight(const PdfTextLine &line) {
    double right = 0;
    for (const PdfTextFragment &f : line.fragments)
        right = std::max(right, f.box.x1);
    return right;
}

// Orders a page's lines as columns when their left edges say the page has them. The split is looked for
// within [x0, x1] (the page, then each column found, so that a third column is split off in turn and never
// interleaves with its neighbour). A line that reaches across the split (a title, an author line or a date
// centred over both columns, or the body of a single-column page) stays in place: the lines between two such
// lines are ordered column by column.
void splitColumns(std::vector<PdfTextLine> &lines, double x0, double x1, int depth = 0) {
    // The limits below are fractions of this range, not of the page, so a nested call measures
    // them against its own column.
    const double width = x1 - x0;
    std::vector<double> lefts;
    lefts.reserve(lines.size());
    for (const PdfTextLine &l : lines)
        lefts.push_back(firstLeft(l));
    std::sort(lefts.begin(), lefts.end());
    // The split goes into the widest gap between neighbouring left edges. Starting below zero lets
    // even a gap of 0 between equal edges count as found; the minimum of 15 rejects it afterwards.
    double bestGap = -1, splitX = 0, columnLeft = 0;
    bool found = false;
    for (size_t i = 1; i < lefts.size(); ++i) {
        const double p = lefts[i - 1], q = lefts[i];
        // The right edge of the gap must lie in the middle part of the range: on a page 595 wide,
        // between 178.5 and 446.25. A small indent near the margin therefore does not pass for a
        // column.
        if (!(q > x0 + 0.3 * width && q < x0 + 0.75 * width))
            continue;
        if (q - p > bestGap) {
            bestGap = q - p;
            // With left edges at 50 and 310 the split lies at 180 and the right column begins at
            // 310. A line from 50 to 290 then belongs to the left column, while one from 50 to 545
            // reaches past 311 and spans.
            splitX = (p + q) / 2;
            columnLeft = q;
            found = true;
        }
    }
    if (!found || splitX <= 0 || bestGap < 15)
        return;
    // A line of the left column ends before the right column begins; one that reaches past that start spans.
    auto spans = [&](const PdfTextLine &l) { return firstLeft(l) < splitX && lineRight(l) > columnLeft + 1; };
    // Spanning lines count for neither side. Fewer than three lines in either column is too little
    // evidence, and the function returns with the lines still untouched.
    size_t leftCount = 0, rightCount = 0;
    for (const PdfTextLine &l : lines)
        if (!spans(l))
            ++(firstLeft(l) < splitX ? leftCount : rightCount);
    if (leftCount < 3 || rightCount < 3)
        return;
    auto byTop = [](const PdfTextLine &a, const PdfTextLine &b) { return firstTop(a) < firstTop(b); };
    // From here the list is rebuilt from the moved lines. The clear() matters because a moved-from
    // vector is only guaranteed to be valid, not empty.
    std::vector<PdfTextLine> sorted = std::move(lines);
    std::stable_sort(sorted.begin(), sorted.end(), byTop);
    lines.clear();
    std::vector<PdfTextLine> left, right;
    // Writes out the lines gathered since the last spanning line, the whole left column before the
    // right. Each column is first searched for a split of its own; the depth test ends the nesting
    // at depth 4. Clearing both lists makes them ready for the next stretch.
    auto flush = [&] {
        if (depth < 4) {
            splitColumns(left, x0, splitX, depth + 1);
            splitColumns(right, splitX, x1, depth + 1);
        }
        lines.insert(lines.end(), std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()));
        lines.insert(lines.end(), std::make_move_iterator(right.begin()), std::make_move_iterator(right.end()));
        left.clear();
        right.clear();
    };
    for (PdfTextLine &l : sorted) {
        if (spans(l)) {
            flush();
            lines.push_back(std::move(l));
        } else {
            (firstLeft(l) < splitX ? left : right).push_back(std::move(l));
        }
    }
    // The lines below the last spanning line, or all of them when none spans, are still waiting in
    // the two columns.
    flush();
}

} // namespace

// Reads the documents one after the other on the calling thread. A file that cannot be read comes
// back as a failed result, so the other side is still extracted. The progress values leave room
// for comparePdfTexts, which goes on from 0.65.
std::pair<PdfExtractionResult, PdfExtractionResult> extractBothDocuments(const QString &leftPath,
                                                                        const QString &rightPath,
                                                                        const PdfProgressCallback &progress) {
    const NativePdfExtractionStrategy strategy;
    report(progress, 0.1);
    PdfExtractionResult left = strategy.extractDocument(leftPath);
    report(progress, 0.35);
    PdfExtractionResult right = strategy.extractDocument(rightPath);
    return {std::move(left), std::move(right)};
}

// Returns the lines of all pages in page order, each with the index of its page. The input stays
// unchanged, as every page is copied before its fragments are moved into lines. Pages without
// fragments add nothing, but later pages keep their own index.
std::vector<PdfTextLine> groupTextLines(const std::vector<std::vector<PdfTextFragment>> &fragmentsPerPage,
                                        const std::vector<std::pair<double, double>> &pageSizes,
                                        bool dropHeadersAndFooters) {
    std::vector<PdfTextLine> result;
    for (size_t j = 0; j < fragmentsPerPage.size(); ++j) {
        if (fragmentsPerPage[j].empty())
            continue;
        // A page without a recorded size is taken as 595 wide, about the width of A4 in points.
        const double width = j < pageSizes.size() ? pageSizes[j].first : 595;
        std::vector<PdfTextFragment> sorted = fragmentsPerPage[j];
        std::vector<PdfTextFragment> columns; // vertical writing: laid out on their own
        for (const PdfTextFragment &f : sorted)
            if (isVerticalColumn(f))
                columns.push_back(f);
        if (!columns.empty())
            std::erase_if(sorted, isVerticalColumn);
        // Lines are built in a single pass that only looks at the latest line, so the fragments
        // must come from top to bottom. Fragments at the same position keep their extraction
        // order.
        std::stable_sort(sorted.begin(), sorted.end(), [](const PdfTextFragment &a, const PdfTextFragment &b) {
            return a.box.y0 != b.box.y0 ? a.box.y0 < b.box.y0 : a.box.x0 < b.box.x0;
        });
        std::vector<PdfTextLine> lines;
        double maxRight = 0;
        for (PdfTextFragment &f : sorted) {
            // Fetched anew for each fragment, since push_back may move the lines in memory and
            // leave an older pointer dangling.
            PdfTextLine *current = lines.empty() ? nullptr : &lines.back();
            // The gap that still joins is measured in the font size (the height of the fragment's box), so
            // a narrow gutter between columns of small type is not read as a word space.
            const double joinGap = kFragmentGap * std::max(0.0, f.box.y1 - f.box.y0);
            // The top is measured against the line's first fragment, not its latest, so a line
            // cannot creep down the page step by step. For a box 10 high the join gap is 8: a
            // fragment 6 to the right of the line's end joins it, one 12 away starts a new line.
            if (!current || f.box.y0 - firstTop(*current) > 10 || f.box.x0 - maxRight > joinGap) {
                maxRight = std::max(0.0, f.box.x1);
                PdfTextLine line;
                line.pageIndex = int(j);
                // The text has to be copied before the fragment is moved into the line.
                line.text = f.text;
                line.fragments.push_back(std::move(f));
                lines.push_back(std::move(line));
            } else {
                maxRight = std::max(maxRight, f.box.x1);
                current->text += QLatin1Char(' ') + f.text;
                current->fragments.push_back(std::move(f));
            }
        }
        // Columns are sought among horizontal lines only; the vertical ones join afterwards, so
        // their left edges cannot suggest a split.
        splitColumns(lines, 0, width);
        placeVerticalColumns(lines, std::move(columns), int(j));
        result.insert(result.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    }
    if (dropHeadersAndFooters)
        std::erase_if(result, [&](const PdfTextLine &l) { return !keepBodyLine(l, pageSizes); });
    return result;
}

// Tells body text from headers and footers by position: a line stays when it lies wholly outside
// the top and bottom 7% of its page. On a page 842 high its top must be at least 58.94 and its
// lowest edge at most 783.06.
bool keepBodyLine(const PdfTextLine &line, const std::vector<std::pair<double, double>> &pageSizes) {
    // A line without fragments has no position to judge, and firstTop would read from an empty
    // list.
    if (line.fragments.empty())
        return true;
    const size_t page = size_t(std::max(0, line.pageIndex));
    const double height = page < pageSizes.size() ? pageSizes[page].second : 842;
    double bottom = 0;
    for (const PdfTextFragment &f : line.fragments)
        bottom = std::max(bottom, f.box.y1);
    return firstTop(line) >= 0.07 * height && bottom <= (1 - 0.07) * height;
}

// Only the header and footer option affects the layout. Outline and failure message are not
// carried over; comparePdfTexts takes them from the extraction result itself.
PdfLaidOutText layoutExtractedText(const PdfExtractionResult &result, const DiffOptions &options) {
    PdfLaidOutText out;
    out.lines = groupTextLines(result.fragmentsPerPage, result.pageSizes, options.ignoreHeadersFooters);
    out.pageSizes = result.pageSizes;
    out.pageCount = result.pageCount;
    out.status = result.status;
    return out;
}

DiffRows runPdfLineDiff(const PdfDiffJob &job) { return computeLineDiff(job.leftTexts, job.rightTexts, job.options); }

// Only ever clears flags, so the caller must size both lists to their fragments and set them to
// true first. Each fragment acts as one line of a small diff, with outer white space trimmed and
// the default options instead of the job's. If left A, B and right A, C pair up on A, both first
// flags become false and B and C stay marked.
void markUnchangedLines(const std::vector<PdfTextFragment> &left, const std::vector<PdfTextFragment> &right,
                        std::vector<bool> &leftChanged, std::vector<bool> &rightChanged) {
    QStringList l, r;
    for (const PdfTextFragment &f : left)
        l << comparisonText(f).trimmed();
    for (const PdfTextFragment &f : right)
        r << comparisonText(f).trimmed();
    for (const DiffLine &row : computeLineDiff(l, r, defaultDiffOptions())) {
        if (row.status != DiffStatus::same)
            continue;
        if (row.leftLine && *row.leftLine >= 1 && size_t(*row.leftLine) <= leftChanged.size())
            leftChanged[size_t(*row.leftLine - 1)] = false;
        if (row.rightLine && *row.rightLine >= 1 && size_t(*row.rightLine) <= rightChanged.size())
            rightChanged[size_t(*row.rightLine - 1)] = false;
    }
}

// Each unbroken run of rows that are not the same becomes one block, and a row that is the same
// closes it. Fragments are copied into the block, so it does not depend on the line lists
// afterwards.
std::vector<PdfChangeBlock> groupChangeBlocks(const DiffRows &rows, const std::vector<PdfTextLine> &leftLines,
                                              const std::vector<PdfTextLine> &rightLines) {
    std::vector<PdfChangeBlock> blocks;
    auto append = [](const std::optional<int> &n, const std::vector<PdfTextLine> &lines,
                     std::vector<PdfTextFragment> &into) {
        // Row numbers count from 1, and a row without a line on this side adds nothing.
        if (n && *n >= 1 && size_t(*n) <= lines.size()) {
            const auto &fragments = lines[size_t(*n - 1)].fragments;
            into.insert(into.end(), fragments.begin(), fragments.end());
        }
    };
    // The kind follows from which sides hold fragments, not from the status of the rows: a removed
    // row next to an added one makes a modified block. Only there can fragments match, so in the
    // other kinds all flags stay true.
    auto finish = [&](PdfChangeBlock &block) {
        const bool hasLeft = !block.leftFragments.empty(), hasRight = !block.rightFragments.empty();
        block.kind = hasLeft && hasRight ? DiffStatus::modified : hasLeft ? DiffStatus::removed : DiffStatus::added;
        block.leftChanged.assign(block.leftFragments.size(), true);
        block.rightChanged.assign(block.rightFragments.size(), true);
        if (block.kind == DiffStatus::modified)
            markUnchangedLines(block.leftFragments, block.rightFragments, block.leftChanged, block.rightChanged);
        blocks.push_back(std::move(block));
    };
    std::optional<PdfChangeBlock> open;
    for (const DiffLine &row : rows) {
        if (row.status == DiffStatus::same) {
            if (open) {
                finish(*open);
                // finish() has moved the block's contents away, but the optional still counts as
                // set; without the reset the next change would go into the emptied block.
                open.reset();
            }
            continue;
        }
        if (!open)
            open.emplace();
        append(row.leftLine, leftLines, open->leftFragments);
        append(row.rightLine, rightLines, open->rightFragments);
    }
    // A change that runs to the last row has no unchanged row after it to close it.
    if (open)
        finish(*open);
    return blocks;
}

namespace {
// The line's text, or where it holds glyphs of unknown text, its fragments' comparison texts.
QString comparisonKey(const PdfTextLine &line, bool &keyed) {
    if (std::none_of(line.fragments.begin(), line.fragments.end(),
                     [](const PdfTextFragment &f) { return !f.unknownCodes.isEmpty(); }))
        return line.text;
    // Set but never cleared, so one flag can serve all lines of both documents.
    keyed = true;
    QStringList parts;
    for (const PdfTextFragment &f : line.fragments)
        parts << comparisonText(f);
    return parts.join(QLatin1Char(' '));
}
} // namespace

// Lays out both sides, diffs them on a worker thread and waits for it, so the call blocks until
// the result is complete. An exception thrown in the worker comes out of get() here.
PdfComparisonResult comparePdfTexts(const PdfExtractionResult &left, const PdfExtractionResult &right,
                                    const DiffOptions &options, const PdfProgressCallback &progress) {
    const PdfLaidOutText l = layoutExtractedText(left, options);
    const PdfLaidOutText r = layoutExtractedText(right, options);
    PdfDiffJob job{{}, {}, options};
    bool keyed = false; // some line holds glyphs of unknown text: it is compared with their codes
    for (const PdfTextLine &line : l.lines)
        job.leftTexts << comparisonKey(line, keyed);
    for (const PdfTextLine &line : r.lines)
        job.rightTexts << comparisonKey(line, keyed);
    report(progress, 0.65);
    // The worker gets the job by copy and shares nothing with this thread.
    DiffRows rows = std::async(std::launch::async, [job] { return runPdfLineDiff(job); }).get();
    if (keyed) {
        // The rows show the lines' texts, not the keys they were compared by.
        auto shown = [](std::optional<QString> &text, const std::optional<int> &n, const std::vector<PdfTextLine> &lines) {
            if (text && n && *n >= 1 && size_t(*n) <= lines.size())
                text = lines[size_t(*n - 1)].text;
        };
        for (DiffLine &row : rows) {
            shown(row.leftText, row.leftLine, l.lines);
            shown(row.rightText, row.rightLine, r.lines);
        }
    }
    report(progress, 0.9);

    PdfComparisonResult result;
    result.blocks = groupChangeBlocks(rows, l.lines, r.lines);
    for (const PdfChangeBlock &b : result.blocks) {
        if (b.kind == DiffStatus::modified)
            ++result.modifiedCount;
        else if (b.kind == DiffStatus::added)
            ++result.addedCount;
        else
            ++result.removedCount;
    }
    result.leftPageCount = l.pageCount;
    result.rightPageCount = r.pageCount;
    result.leftGarbled = l.status == PdfExtractionStatus::garbledText;
    result.rightGarbled = r.status == PdfExtractionStatus::garbledText;
    result.leftPageSizes = l.pageSizes;
    result.rightPageSizes = r.pageSizes;
    result.rows = std::move(rows);
    result.leftOutline = left.outline;
    result.rightOutline = right.outline;
    // Failed sides still pass through the diff, so a caller must check these flags before reading
    // an empty list of blocks as equality.
    result.leftFailed = left.failed();
    result.rightFailed = right.failed();
    // Asks the extraction results, not the laid-out lines: a document whose only text was dropped
    // as headers or footers still counts as having text.
    result.noExtractableText = !left.hasText() && !right.hasText();
    result.leftFailure = left.failureMessage;
    result.rightFailure = right.failureMessage;
    return result;
}

// The arguments are taken by value and moved into the task, so the caller's objects need not
// outlive the call. The progress callback runs on the worker thread. The future must be kept:
// destroying it waits for the comparison to end.
std::future<PdfComparisonResult> comparePdfTextsAsync(PdfExtractionResult left, PdfExtractionResult right,
                                                      DiffOptions options, PdfProgressCallback progress) {
    return std::async(std::launch::async,
                      [left = std::move(left), right = std::move(right), options = std::move(options),
                       progress = std::move(progress)] { return comparePdfTexts(left, right, options, progress); });
}

} // namespace pelidorn
