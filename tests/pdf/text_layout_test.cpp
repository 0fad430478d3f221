/*
 * Checks the way from positioned text fragments to the result of comparing two PDF documents.
 * Fragments built by hand go through groupTextLines to become lines in reading order, and
 * hand-written diff rows go through groupChangeBlocks, which looks those lines up by number and
 * marks the fragments that changed. The later tests run comparePdfTexts on whole extraction
 * results, either read from fixture files by extractBothDocuments or assembled in memory. They pin
 * down when a pair counts as identical, failed or without text. The tests share no mutable state,
 * so their order does not matter.
 */
#include "pdf/pdf_text_layout.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// A negative right or bottom means "not given", and the box then becomes 40 wide or 10 high:
// frag("a", 0, 100) covers x 0 to 40 and y 100 to 110. A box with a truly negative right edge
// therefore cannot be built here. Tops grow down the page.
PdfTextFragment frag(const char *text, double left, double top, double right = -1, double bottom = -1, int page = 0) {
    PdfTextFragment f;
    f.pageIndex = page;
    f.text = QString::fromUtf8(text);
    f.box = PdfRect{left, top, right < 0 ? left + 40 : right, bottom < 0 ? top + 10 : bottom};
    return f;
}

QStringList textsOf(const std::vector<PdfTextLine> &lines) {
    QStringList out;
    for (const PdfTextLine &l : lines)
        out << l.text;
    return out;
}

QStringList textsOf(const std::vector<PdfTextFragment> &fragments) {
    QStringList out;
    for (const PdfTextFragment &f : fragments)
        out << f.text;
    return out;
}

// Needs at least one fragment, because the page index is read from the first. The texts are joined
// with single blanks, so A, B and C give "A B C".
PdfTextLine lineOf(std::vector<PdfTextFragment> fragments) {
    PdfTextLine l;
    l.pageIndex = fragments.front().pageIndex;
    for (const PdfTextFragment &f : fragments)
        l.text += (l.text.isEmpty() ? QString() : QStringLiteral(" ")) + f.text;
    // The move has to come last: the page index and the loop above still read the fragments.
    l.fragments = std::move(fragments);
    return l;
}

// The macro must expand to a string literal, since it is joined to "/pdf/" by literal
// concatenation.
const QString kFixtures = QStringLiteral(PELIDORN_FIXTURES "/pdf/");

} // namespace

// Joining fragments into lines, the two-column order and the header/footer filter, on one page each.
TEST(PdfTextLayout, GroupsFragmentsIntoReadingOrderLines) {
    // The left column runs from x 50 to 200 with tops 100, 120, 140 and 160; the second one is 100
    // wide and starts on the same tops. Rows 20 apart with boxes 10 high leave a clear space
    // between lines. With secondLeft 320 the gutter is 120 wide; 460 lies past three quarters of
    // the 595 page width (446.25).
    auto columns = [](double secondLeft, int secondCount) {
        std::vector<PdfTextFragment> page;
        for (int i = 0; i < 4; ++i)
            page.push_back(frag(qPrintable(QStringLiteral("L%1").arg(i)), 50, 100 + 20 * i, 200));
        for (int i = 0; i < secondCount; ++i)
            page.push_back(frag(qPrintable(QStringLiteral("R%1").arg(i)), secondLeft, 100 + 20 * i, secondLeft + 100));
        return page;
    };
    // size is the page's width and height, and drop turns the header and footer filter on. In the
    // first two cases both boxes start at x 0, so the tops alone decide: 8 apart is within the box
    // height of 10 and joins, 11 is not.
    struct Case {
        const char *name;
        std::vector<PdfTextFragment> page;
        std::pair<double, double> size;
        bool drop;
        QStringList expected;
    } cases[] = {
        {"tops 8 apart join", {frag("a", 0, 100), frag("b", 0, 108)}, {595, 842}, false, {"a b"}},
        {"tops 11 apart split", {frag("a", 0, 100), frag("b", 0, 111)}, {595, 842}, false, {"a", "b"}},
        {"gap 30 after the right edge splits", {frag("a", 0, 100, 50), frag("b", 80, 100, 120)}, {595, 842}, false,
         {"a", "b"}},
        // The joining gap is measured in the font size (here the boxes' height of 10).
        {"gap 5 joins", {frag("b", 55, 100, 120), frag("a", 0, 100, 50)}, {595, 842}, false, {"a b"}},
        {"a 10 pt gutter at 10 pt type splits", {frag("a", 0, 100, 50), frag("b", 60, 100, 120)}, {595, 842},
         false, {"a", "b"}},
        {"two columns", columns(320, 4), {595, 842}, false,
         {"L0", "L1", "L2", "L3", "R0", "R1", "R2", "R3"}},
        // Without a split, lines on one top stay apart (the gap after L's right edge exceeds 25) and interleave.
        {"second column of two lines keeps top-down order", columns(320, 2), {595, 842}, false,
         {"L0", "R0", "L1", "R1", "L2", "L3"}},
        {"second column beyond three quarters is no column", columns(460, 4), {595, 842}, false,
         {"L0", "R0", "L1", "R1", "L2", "R2", "L3", "R3"}},
        {"a title centred over both columns stays in place",
         [&] {
             auto page = columns(320, 4);
             page.push_back(frag("Title", 150, 40, 400));
             page.push_back(frag("Author", 200, 60, 350));
             return page;
         }(),
         {595, 842}, false, {"Title", "Author", "L0", "L1", "L2", "L3", "R0", "R1", "R2", "R3"}},
        {"three columns do not interleave",
         [] {
             std::vector<PdfTextFragment> page;
             // Each column is 150 wide, which leaves gutters of 40: from 190 to 230 and from 380
             // to 420.
             for (const double left : {40.0, 230.0, 420.0})
                 for (int i = 0; i < 3; ++i)
                     page.push_back(frag(qPrintable(QStringLiteral("C%1.%2").arg(int(left)).arg(i)), left, 100 + 20 * i,
                                         left + 150));
             return page;
         }(),
         {612, 792}, false,
         {"C40.0", "C40.1", "C40.2", "C230.0", "C230.1", "C230.2", "C420.0", "C420.1", "C420.2"}},
        {"single-column body lines with an indented quote keep their order",
         {frag("body one", 72, 100, 520), frag("indented", 250, 120, 520), frag("body two", 72, 140, 520),
          frag("indented", 250, 160, 520), frag("body three", 72, 180, 520), frag("x", 250, 200, 520),
          frag("body four", 72, 220, 520)},
         {595, 842}, false, {"body one", "indented", "body two", "indented", "body three", "x", "body four"}},
        {"header and footer dropped",
         {frag("header", 0, 58, 40, 66), frag("top 60", 300, 60, 340, 70), frag("low", 0, 700, 40, 783),
          frag("footer", 300, 780, 340, 790)},
         {595, 842}, true, {"top 60", "low"}},
        {"header and footer kept without the option",
         {frag("header", 0, 58, 40, 66), frag("footer", 0, 780, 40, 790)}, {595, 842}, false, {"header", "footer"}},
    };
    // The filter case sits close to its limits: a line starting at 58 goes while one starting at
    // 60 stays, and a line reaching down to 783 stays while one from 780 to 790 goes.
    for (const Case &c : cases) {
        // Each case is a document of one page, hence the extra braces around the page and its
        // size.
        const std::vector<PdfTextLine> lines = groupTextLines({c.page}, {c.size}, c.drop);
        EXPECT_EQ(textsOf(lines), c.expected) << c.name;
    }

    // Pages without fragments are skipped, page indices are kept, and a page without a size is 595 x 842.
    const auto lines = groupTextLines({{}, {frag("x", 0, 20, 10, 30, 1), frag("y", 0, 400, 10, 410, 1)}}, {}, true);
    // The fragment at top 20 falls to the filter and the one at 400, near the middle of 842,
    // stays. This is an ASSERT because front() on an empty list would be undefined.
    ASSERT_EQ(textsOf(lines), QStringList{"y"});
    EXPECT_EQ(lines.front().pageIndex, 1);
}

TEST(PdfTextLayout, GroupsDiffRowsIntoChangeBlocks) {
    // Diff rows name lines by numbers starting at 1, so removed(2) means left[1], "old". The third
    // line has three fragments on each side to show which of them gets flagged.
    const std::vector<PdfTextLine> left = {lineOf({frag("same", 0, 0)}), lineOf({frag("old", 0, 20)}),
                                           lineOf({frag("A", 0, 40), frag("B", 50, 40), frag("C", 100, 40)})};
    const std::vector<PdfTextLine> right = {lineOf({frag("same", 0, 0)}), lineOf({frag("new", 0, 20)}),
                                            lineOf({frag("A", 0, 40), frag("X", 50, 40), frag("C", 100, 40)}),
                                            lineOf({frag("extra", 0, 60)})};
    // The same rows end one run of changes and start the next: removed 2 with added 2, then
    // modified 3, then the last three rows. Their number 9 lies beyond both lists and must do no
    // harm. The modified row carries empty texts, so the fragments checked below have to come from
    // the lines.
    const DiffRows rows = {DiffLine::same(1, 1, "same", "same"), DiffLine::removed(2, "old"),
                           DiffLine::added(2, "new"),           DiffLine::same(9, 9, "", ""),
                           DiffLine::modified(3, 3, "", ""),    DiffLine::same(9, 9, "", ""),
                           DiffLine::added(4, "extra"),         DiffLine::removed(0, "none"),
                           DiffLine::removed(7, "beyond")};
    const std::vector<PdfChangeBlock> blocks = groupChangeBlocks(rows, left, right);
    ASSERT_EQ(blocks.size(), 3u);
    // A removed row next to an added one makes one modified block, although neither row has that
    // status itself.
    EXPECT_EQ(blocks[0].kind, DiffStatus::modified);
    EXPECT_EQ(textsOf(blocks[0].leftFragments), QStringList{"old"});
    EXPECT_EQ(textsOf(blocks[0].rightFragments), QStringList{"new"});
    EXPECT_EQ(blocks[0].leftChanged, std::vector<bool>{true});

    EXPECT_EQ(blocks[1].kind, DiffStatus::modified);
    // The flags run parallel to the block's fragments: A and C match, B against X does not. The
    // extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(blocks[1].leftChanged, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(blocks[1].rightChanged, (std::vector<bool>{false, true, false}));

    // Line numbers 0 and beyond the lines contribute nothing: the block stays an added one.
    EXPECT_EQ(blocks[2].kind, DiffStatus::added);
    EXPECT_TRUE(blocks[2].leftFragments.empty());
    EXPECT_EQ(textsOf(blocks[2].rightFragments), QStringList{"extra"});
    EXPECT_EQ(blocks[2].rightChanged, std::vector<bool>{true});

    EXPECT_EQ(groupChangeBlocks({DiffLine::removed(1, "same")}, left, right).front().kind, DiffStatus::removed);
}

// Two versions of one report: a figure of a sentence edited, a paragraph added, header and footer dated.
TEST(PdfTextLayout, TwoVersionsGiveTheirChangeBlocks) {
    std::vector<double> steps;
    // The callback writes to steps by reference, and steps is read straight after the call, so
    // progress has to be reported before the function returns.
    const auto [a, b] = extractBothDocuments(kFixtures + "version_a.pdf", kFixtures + "version_b.pdf",
                                             [&](double v) { steps.push_back(v); });
    // Extraction stops at 0.35 and the comparison below goes on from 0.65, so one progress display
    // can serve both calls in turn.
    EXPECT_EQ(steps, (std::vector<double>{0.1, 0.35}));
    ASSERT_FALSE(a.failed());
    ASSERT_FALSE(b.failed());

    // Emptied so that the next check sees the comparison's own steps alone.
    steps.clear();
    const PdfComparisonResult all = comparePdfTexts(a, b, defaultDiffOptions(), [&](double v) { steps.push_back(v); });
    EXPECT_EQ(steps, (std::vector<double>{0.65, 0.9}));
    EXPECT_EQ(all.modifiedCount, 3); // header, the edited sentence, footer
    // Blocks are counted, not lines: the added paragraph consists of two fragments, as checked
    // further down, yet counts once.
    EXPECT_EQ(all.addedCount, 1);
    EXPECT_EQ(all.removedCount, 0);
    EXPECT_FALSE(all.identical());
    EXPECT_EQ(all.leftPageCount, 1);
    EXPECT_EQ(all.rightPageSizes, (std::vector<std::pair<double, double>>{{612, 792}}));

    const PdfComparisonResult body =
        comparePdfTexts(a, b, defaultDiffOptions().withIgnoreHeadersFooters(true));
    // Of the four blocks above, the header and footer ones are gone; the edited sentence and the
    // added paragraph remain.
    ASSERT_EQ(body.blocks.size(), 2u);
    const PdfChangeBlock &edited = body.blocks[0];
    EXPECT_EQ(edited.kind, DiffStatus::modified);
    // The three showing operators of the line stand on one baseline with word spaces between them: one fragment.
    EXPECT_EQ(textsOf(edited.leftFragments), (QStringList{"At full load the pump delivers 40 litres per minute."}));
    EXPECT_EQ(textsOf(edited.rightFragments), (QStringList{"At full load the pump delivers 45 litres per minute."}));
    // Flags work on whole fragments, so the full sentence is marked although only 40 became 45.
    EXPECT_EQ(edited.leftChanged, (std::vector<bool>{true}));
    EXPECT_EQ(edited.rightChanged, (std::vector<bool>{true}));
    const PdfChangeBlock &added = body.blocks[1];
    EXPECT_EQ(added.kind, DiffStatus::added);
    EXPECT_EQ(textsOf(added.rightFragments), (QStringList{"A spare seal kit is kept in the cabinet beside the pump.",
                                                          "It should be replaced after five years of use."}));

    // get() waits for the result, so the document passed for both sides outlives the work.
    const PdfComparisonResult same = comparePdfTextsAsync(a, a, defaultDiffOptions()).get();
    EXPECT_TRUE(same.blocks.empty());
    EXPECT_TRUE(same.identical());
}

// A document that could not be read is not an empty one: no comparison with it is identical.
TEST(PdfTextLayout, FailedDocumentsAreNeverIdentical) {
    // Neither file can be read, yet both results come back: failure is recorded in the result, and
    // a failure on the left does not keep the right one from being returned.
    const auto [missing, encrypted] =
        extractBothDocuments(kFixtures + "no_such_file.pdf", kFixtures + "encrypted.pdf");
    ASSERT_TRUE(missing.failed());
    ASSERT_TRUE(encrypted.failed());
    // One page with no fragments stands for a document that was read but holds no text, in
    // contrast to the two failed ones.
    PdfExtractionResult empty;
    empty.pageCount = 1;
    empty.fragmentsPerPage.resize(1);

    // The members are references to the results above, which must outlive the table.
    struct Case {
        const PdfExtractionResult &left, &right;
        bool leftFailed, rightFailed, identical;
    } cases[] = {{missing, encrypted, true, true, false},
                 {missing, empty, true, false, false},
                 {empty, encrypted, false, true, false},
                 // Without any text on either side the pair is not called identical.
                 {empty, empty, false, false, false}};
    for (const Case &c : cases) {
        const PdfComparisonResult r = comparePdfTexts(c.left, c.right, defaultDiffOptions());
        // A failed side gives no blocks either, so an empty block list does not mean equality;
        // identical() has to be asked.
        EXPECT_TRUE(r.blocks.empty());
        EXPECT_EQ(r.leftFailed, c.leftFailed);
        EXPECT_EQ(r.rightFailed, c.rightFailed);
        EXPECT_EQ(r.identical(), c.identical);
    }
    EXPECT_FALSE(comparePdfTexts(missing, encrypted, defaultDiffOptions()).leftFailure.isEmpty());
    EXPECT_TRUE(comparePdfTexts(empty, empty, defaultDiffOptions()).noExtractableText);
}

// Identical means the same pages and the same text: scans of 3 and 2 pages, or the same text on 2 and 3 pages.
TEST(PdfTextLayout, IdenticalNeedsEqualPageCountsAndText) {
    // The text goes on the first page alone, so documents of 2 and 3 pages differ in nothing but
    // their page count. With text set, pages must be at least 1.
    auto document = [](int pages, bool text) {
        PdfExtractionResult r;
        r.pageCount = pages;
        r.fragmentsPerPage.resize(size_t(pages));
        r.pageSizes.assign(size_t(pages), {595, 842});
        if (text)
            r.fragmentsPerPage[0].push_back(frag("Same words", 72, 100));
        return r;
    };
    // Equal text on 2 and 3 pages is not identical, and neither are 3 and 2 blank pages, which
    // also report noText; 2 and 2 pages with the same text are.
    struct Case {
        int leftPages, rightPages;
        bool text, identical, noText;
    } cases[] = {{3, 2, false, false, true}, {2, 3, true, false, false}, {2, 2, true, true, false}};
    for (const Case &c : cases) {
        const PdfComparisonResult r =
            comparePdfTexts(document(c.leftPages, c.text), document(c.rightPages, c.text), defaultDiffOptions());
        EXPECT_EQ(r.identical(), c.identical) << c.leftPages << " " << c.rightPages;
        EXPECT_EQ(r.noExtractableText, c.noText) << c.leftPages << " " << c.rightPages;
    }
}

// Glyphs of unknown text all read U+FFFD: two documents that differ only in such glyphs differ in their codes,
// and must not compare identical; the rows still show the text as read.
TEST(PdfTextLayout, GlyphsOfUnknownTextCompareByTheirCodes) {
    // At size 10 an advance of 0.5 is 5 units, the width of the box. Glyphs starting at 72, 77 and
    // 82 thus touch and end up in one fragment.
    auto glyph = [](const char *text, double x, PdfCode code) {
        return PdfGlyphRecord{0, PdfRect{x, 700, x + 5, 710}, PdfMatrix{10, 0, 0, 10, x, 702}, QString::fromUtf8(text),
                              0.5, 1, code};
    };
    auto document = [&](PdfCode second) {
        PdfExtractionResult r;
        r.pageCount = 1;
        r.pageSizes = {{595, 842}};
        const PdfTextRun run{"F1", {glyph("a", 72, 0x61), glyph("\uFFFD", 77, 0x80), glyph("\uFFFD", 82, second)}};
        r.fragmentsPerPage = {buildPageFragments({run}, 0, 842)};
        return r;
    };
    const PdfExtractionResult left = document(0x81), same = document(0x81), other = document(0x82);
    ASSERT_EQ(left.fragmentsPerPage[0].size(), 1u);
    // Codes are kept for the unknown glyphs only: 0x61 reads as "a" and is not listed.
    EXPECT_EQ(left.fragmentsPerPage[0][0].unknownCodes, (QVector<quint32>{0x80, 0x81}));

    EXPECT_TRUE(comparePdfTexts(left, same, defaultDiffOptions()).identical());
    const PdfComparisonResult changed = comparePdfTexts(left, other, defaultDiffOptions());
    EXPECT_FALSE(changed.identical());
    // The last code, 0x81 against 0x82, is the sole difference between the two, and it is enough
    // for a modified block.
    EXPECT_EQ(changed.modifiedCount, 1);
    ASSERT_EQ(changed.blocks.size(), 1u);
    EXPECT_EQ(changed.blocks[0].leftChanged, std::vector<bool>{true});
    // An absent side would turn into an empty string here and fail the check, so each row must
    // carry the text on both sides, without any trace of the codes.
    for (const DiffLine &row : changed.rows) {
        EXPECT_EQ(row.leftText.value_or(QString()), QString::fromUtf8("a\uFFFD\uFFFD"));
        EXPECT_EQ(row.rightText.value_or(QString()), QString::fromUtf8("a\uFFFD\uFFFD"));
    }
}
