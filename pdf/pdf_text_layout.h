#pragma once
// Lines of text in reading order from the extracted fragments of a document, the line diff of two documents
// over those lines, and the change blocks whose fragments (with per-fragment changed flags) the comparison
// screens highlight on the pages.

#include "engine/diff_types.h"
#include "pdf/pdf_text.h"

#include <functional>
#include <future>
#include <vector>

namespace pelidorn {

struct PdfTextLine {
    int pageIndex = 0;
    std::vector<PdfTextFragment> fragments; // in the order they were joined
    QString text;                           // the fragments' texts joined by one blank
};

struct PdfLaidOutText {
    std::vector<PdfTextLine> lines;
    std::vector<std::pair<double, double>> pageSizes;
    int pageCount = 0;
    PdfExtractionStatus status = PdfExtractionStatus::ok;
};

struct PdfDiffJob {
    QStringList leftTexts;
    QStringList rightTexts;
    DiffOptions options;
};

struct PdfChangeBlock {
    DiffStatus kind = DiffStatus::modified; // modified, removed or added
    std::vector<PdfTextFragment> leftFragments;
    std::vector<PdfTextFragment> rightFragments;
    std::vector<bool> leftChanged;
    std::vector<bool> rightChanged;
};

struct PdfComparisonResult {
    std::vector<PdfChangeBlock> blocks;
    int leftPageCount = 0;
    int rightPageCount = 0;
    int modifiedCount = 0;
    int addedCount = 0;
    int removedCount = 0;
    bool leftGarbled = false;
    bool rightGarbled = false;
    std::vector<std::pair<double, double>> leftPageSizes;
    std::vector<std::pair<double, double>> rightPageSizes;
    DiffRows rows;
    std::vector<PdfOutlineEntry> leftOutline;
    std::vector<PdfOutlineEntry> rightOutline;
    // A side whose document could not be read has no text, yet it is not an empty document: a comparison with
    // such a side is never identical, not even when both sides failed.
    bool leftFailed = false;
    bool rightFailed = false;
    QString leftFailure;
    QString rightFailure;

    // Neither side has any text to compare (scans, or pages whose text could not be read): such a pair says
    // so rather than passing as identical.
    bool noExtractableText = false;

    bool identical() const {
        return modifiedCount == 0 && addedCount == 0 && removedCount == 0 && !leftFailed && !rightFailed &&
               leftPageCount == rightPageCount && !noExtractableText;
    }
};

using PdfProgressCallback = std::function<void(double)>;

// Reads the left document, then the right one, reporting 0.1 before and 0.35 between them.
std::pair<PdfExtractionResult, PdfExtractionResult> extractBothDocuments(const QString &leftPath,
                                                                        const QString &rightPath,
                                                                        const PdfProgressCallback &progress = {});

std::vector<PdfTextLine> groupTextLines(const std::vector<std::vector<PdfTextFragment>> &fragmentsPerPage,
                                        const std::vector<std::pair<double, double>> &pageSizes,
                                        bool dropHeadersAndFooters);
// A fragment of vertical writing: characters stacked one under the other.
bool isVerticalColumn(const PdfTextFragment &f);
// Each column a line of its own, right to left within a tier of columns, placed among a page's horizontal lines
// where the first column's top falls.
void placeVerticalColumns(std::vector<PdfTextLine> &lines, std::vector<PdfTextFragment> &&columns, int pageIndex);
bool keepBodyLine(const PdfTextLine &line, const std::vector<std::pair<double, double>> &pageSizes);
PdfLaidOutText layoutExtractedText(const PdfExtractionResult &result, const DiffOptions &options);

// The background worker's entry point: the line diff of the two line lists.
DiffRows runPdfLineDiff(const PdfDiffJob &job);
std::vector<PdfChangeBlock> groupChangeBlocks(const DiffRows &rows, const std::vector<PdfTextLine> &leftLines,
                                              const std::vector<PdfTextLine> &rightLines);
// Clears the flags of the fragments whose trimmed texts the line diff pairs as the same.
void markUnchangedLines(const std::vector<PdfTextFragment> &left, const std::vector<PdfTextFragment> &right,
                        std::vector<bool> &leftChanged, std::vector<bool> &rightChanged);

// Lays out both sides, runs the line diff on a worker thread of its own and groups the rows into blocks;
// reports 0.65 before and 0.9 after the diff.
PdfComparisonResult comparePdfTexts(const PdfExtractionResult &left, const PdfExtractionResult &right,
                                    const DiffOptions &options, const PdfProgressCallback &progress = {});
// The same, the whole of it on a background thread; the inputs are copied.
std::future<PdfComparisonResult> comparePdfTextsAsync(PdfExtractionResult left, PdfExtractionResult right,
                                                      DiffOptions options, PdfProgressCallback progress = {});

} // namespace pelidorn
