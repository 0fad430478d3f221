#include "pdf/pdf_text.h"

#include "pdf/builder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "pdf/printers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

using namespace pelidorn;
using pdftest::PdfBuilder;

namespace {

QByteArray readFile(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// One page 612 x 792 with the content given and two fonts: F1 a simple font whose codes 32..126 are all 500
// wide, F2 a composite font (Identity-H, default width 500, W giving CID 3 a width of 250) whose ToUnicode maps
// 0001 -> "A", 0002 -> "B", 0020 -> " ". Form X1 shows "F" and calls itself a number of times.
QByteArray onePage(const QByteArray &content, int formCalls = 0, const QByteArray &rotate = {},
                   const QByteArray &w = "[3 [250]]") {
    PdfBuilder b;
    b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + rotate +
                 " /Resources << /Font << /F1 5 0 R /F2 6 0 R >> /XObject << /X1 9 0 R >> >> /Contents 4 0 R >>");
    b.stream(4, "<<", content);
    QByteArray widths;
    for (int c = 32; c <= 126; ++c)
        widths += "500 ";
    b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>");
    b.obj(6, "<< /Type /Font /Subtype /Type0 /BaseFont /Comp /Encoding /Identity-H /DescendantFonts [7 0 R] "
             "/ToUnicode 8 0 R >>");
    b.obj(7, "<< /Type /Font /Subtype /CIDFontType2 /DW 500 /W " + w + " >>");
    b.stream(8, "<<", "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                      "3 beginbfchar <0001> <0041> <0002> <0042> <0020> <0020> endbfchar\n");
    QByteArray form = "BT /F1 10 Tf (F) Tj ET";
    for (int i = 0; i < formCalls; ++i)
        form += " /X1 Do";
    b.stream(9, "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792]", form);
    b.xrefTable({1, 2, 3, 4, 5, 6, 7, 8, 9}, "/Root 1 0 R");
    return b.data;
}

std::vector<PdfTextRun> runsOf(const QByteArray &content, qint64 budget = PdfContentInterpreter::kDefaultOperationBudget) {
    PdfDocument doc = openPdfDocument(onePage(content));
    PdfFontCache fonts;
    PdfContentInterpreter interpreter(doc.store(), fonts);
    interpreter.setOperationBudget(budget);
    return interpreter.interpretPage(doc.pages().front()).runs;
}

QString textOf(const PdfTextRun &run) {
    QString s;
    for (const PdfGlyphRecord &g : run.glyphs)
        s += g.text;
    return s;
}

// Ligature glyphs against their letters count as equal.
QString withoutLigatures(QString text) {
    static const std::pair<char16_t, const char *> ligatures[] = {
        {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"}};
    for (const auto &[glyph, letters] : ligatures)
        text.replace(QChar(glyph), QLatin1String(letters));
    return text;
}

// Words of a page as a reader sees them: characters whose boxes lie next to each other on one line join into
// one word, whatever fragment they came from; white space or a gap of a tenth of the glyph size separates words. Fragments lying wholly outside the page are not on it (poppler crops them as well).
QStringList pageWords(const std::vector<PdfTextFragment> &fragments, double width, double height) {
    QStringList words;
    QString word;
    std::optional<PdfRect> prev;
    for (const PdfTextFragment &f : fragments) {
        if (f.box.x1 < 0 || f.box.y1 < 0 || f.box.x0 > width || f.box.y0 > height)
            continue;
        for (int i = 0; i < f.text.size(); ++i) {
            const PdfRect b = f.charBoxes[size_t(i)];
            // Works for turned pages too: the gap is the largest separation along either axis.
            const double size = std::max(b.x1 - b.x0, b.y1 - b.y0);
            const bool apart = prev && std::max({b.x0 - prev->x1, prev->x0 - b.x1, b.y0 - prev->y1, prev->y0 - b.y1}) >
                                           0.1 * size;
            if (f.text[i].isSpace() || apart) {
                if (!word.isEmpty())
                    words << word;
                word.clear();
            }
            if (!f.text[i].isSpace())
                word += f.text[i];
            prev = b;
        }
    }
    if (!word.isEmpty())
        words << word;
    for (QString &w : words)
        w = withoutLigatures(w);
    return words;
}

QStringList referenceWords(const QString &text) {
    return withoutLigatures(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

} // namespace

// Every fixture with a poppler reference (tests/fixtures/pdf/*.raw.txt, `pdftotext -raw`) gives the same words
// on every page; the qpdf variants of one document give the same fragments.
TEST(PdfTextExtraction, FixturesMatchPopplerWordForWord) {
    const QDir dir(QStringLiteral(PELIDORN_FIXTURES "/pdf"));
    const NativePdfExtractionStrategy strategy;
    int documents = 0;
    for (const QString &name : dir.entryList({QStringLiteral("*.raw.txt")})) {
        const QString pdf = name.left(name.size() - 8) + QStringLiteral(".pdf");
        const PdfExtractionResult r = strategy.extractDocument(dir.filePath(pdf));
        ASSERT_FALSE(r.failed()) << pdf.toStdString() << ": " << r.failureMessage.toStdString();
        QStringList pages = QString::fromUtf8(readFile(dir.filePath(name))).split(QChar('\f'));
        if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
            pages.removeLast();
        ASSERT_EQ(r.pageCount, pages.size()) << pdf.toStdString();
        for (int p = 0; p < r.pageCount; ++p)
            EXPECT_EQ(pageWords(r.fragmentsPerPage[size_t(p)], r.pageSizes[size_t(p)].first,
                                r.pageSizes[size_t(p)].second),
                      referenceWords(pages[p]))
                << pdf.toStdString() << " page " << p + 1;
        EXPECT_EQ(r.status, PdfExtractionStatus::ok) << pdf.toStdString();
        ++documents;
    }
    EXPECT_GE(documents, 10);

    auto texts = [&](const char *file) {
        QStringList out;
        for (const auto &page : strategy.extractDocument(dir.filePath(QLatin1String(file))).fragmentsPerPage)
            for (const PdfTextFragment &f : page)
                out << f.text;
        return out;
    };
    const QStringList classic = texts("classic.pdf");
    EXPECT_FALSE(classic.isEmpty());
    for (const char *variant : {"qdf.pdf", "objstm.pdf", "linearized.pdf", "bad_startxref.pdf", "prev_loop.pdf"})
        EXPECT_EQ(texts(variant), classic) << variant;
}

TEST(PdfTextExtraction, RefusedOrUnreadableDocumentFailsInsteadOfBeingEmpty) {
    const NativePdfExtractionStrategy strategy;
    const PdfExtractionResult notPdf = strategy.extractBytes("just some text, not a PDF");
    EXPECT_TRUE(notPdf.failed());
    EXPECT_EQ(enumName(notPdf.status), "PdfExtractionStatus.failed");
    EXPECT_FALSE(notPdf.failureMessage.isEmpty());
    EXPECT_EQ(notPdf.pageCount, 0);

    const PdfExtractionResult encrypted =
        strategy.extractDocument(QStringLiteral(PELIDORN_FIXTURES "/pdf/encrypted.pdf"));
    EXPECT_TRUE(encrypted.failed());
    EXPECT_EQ(encrypted.failureMessage, "The document is encrypted and cannot be opened.");

    EXPECT_TRUE(strategy.extractDocument(QStringLiteral("/nonexistent/pelidorn.pdf")).failed());

    // A readable page without text is an empty document, not a failure.
    const PdfExtractionResult blank = strategy.extractBytes(onePage("0 0 m 10 10 l S"));
    EXPECT_FALSE(blank.failed());
    EXPECT_EQ(blank.pageCount, 1);
    EXPECT_TRUE(blank.fragmentsPerPage.at(0).empty());

    auto future = strategy.extractDocumentAsync(QStringLiteral(PELIDORN_FIXTURES "/pdf/classic.pdf"));
    EXPECT_EQ(future.get().pageCount, 3);
}

TEST(PdfTextExtraction, FragmentsTrimAndMapBoxesToTheTopLeftOrigin) {
    const PdfRect any{0, 0, 1, 1};
    auto glyph = [](QString text, PdfRect box) { return PdfGlyphRecord{0, box, {}, std::move(text)}; };
    PdfTextRun run{"F1",
                   {glyph(" ", {0, 700, 5, 712}), glyph("A", {10, 700, 16, 712}), glyph("b", {16, 700, 22, 712}),
                    glyph("", any), glyph(" ", {22, 700, 28, 712})}};
    const auto f = buildTextFragment(run, 2, 792);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pageIndex, 2);
    EXPECT_EQ(f->text, "Ab");
    ASSERT_EQ(f->charBoxes.size(), 2u);
    const PdfRect first = f->charBoxes[0];
    EXPECT_EQ(first.x0, 10);
    EXPECT_NEAR(first.x1, 16, 0.001);
    EXPECT_EQ(first.y0, 80);
    EXPECT_EQ(first.y1, 92);
    EXPECT_EQ(f->box, (PdfRect{10, 80, 22, 92}));

    const auto ligature = buildTextFragment(PdfTextRun{"F1", {glyph("fi", {1, 2, 3, 4})}}, 0, 10);
    ASSERT_TRUE(ligature);
    EXPECT_EQ(ligature->charBoxes.toVector(), (std::vector<PdfRect>{{1, 6, 3, 8}, {1, 6, 3, 8}}));

    EXPECT_FALSE(buildTextFragment(PdfTextRun{"F1", {glyph(" \t", any), glyph("", any)}}, 0, 10));
}

// Fragments come from glyph positions, whatever operators showed the glyphs. Glyphs of size 10, each 0.5 wide
// (5 units) on the baseline y = 700 unless said otherwise; x is where the glyph starts.
TEST(PdfTextExtraction, PageFragmentsFollowGlyphPositions) {
    struct G {
        const char *text;
        double x, y = 700, size = 10;
    };
    auto runOf = [](std::vector<G> glyphs) {
        PdfTextRun run;
        for (const G &g : glyphs) {
            const PdfMatrix m{g.size, 0, 0, g.size, g.x, g.y};
            run.glyphs.push_back(PdfGlyphRecord{0, PdfRect{g.x, g.y - 0.2 * g.size, g.x + 0.5 * g.size, g.y + 0.8 * g.size},
                                                m, QString::fromUtf8(g.text), 0.5, 1});
        }
        return run;
    };
    struct Case {
        const char *name;
        std::vector<std::vector<G>> runs; // one run per showing operator
        QStringList expected;
    } cases[] = {
        {"one operator per glyph joins", {{{"T", 0}}, {{"h", 5}}, {{"e", 10}}}, {"The"}},
        {"kerning is no word space", {{{"A", 0}, {"V", 4.5}, {"e", 10.2}}}, {"AVe"}},
        {"a gap of a word space without a space glyph", {{{"a", 0}, {"b", 5}}, {{"c", 13}}}, {"ab c"}},
        // TeX's LaTeX2e logo kerns 0.15 em before the 2; a re-save rounding the widths must not split it.
        {"a kern of 0.15 em, rounded either way", {{{"X", 0}, {"2", 6.5}}, {{"X", 20}, {"2", 26.5004}}}, {"X2", "X2"}},
        {"a thin space of 1/6 em", {{{"x", 0}, {"y", 6.667}}}, {"x y"}},
        {"a space glyph shrunk by spacing is no word", {{{"P", 0}, {"A", 5}, {" ", 10}, {"T", 10.5}}}, {"PAT"}},
        {"a space glyph of full width", {{{"a", 0}, {" ", 5}, {"b", 8}}}, {"a b"}},
        {"a gutter starts a new fragment", {{{"a", 0}, {"b", 15}}}, {"a", "b"}},
        {"a new baseline starts a new fragment", {{{"a", 0}}, {{"b", 5, 688}}}, {"a", "b"}},
        {"a jump back past an overlap is a word break", {{{"L", 0}, {"A", 2, 702, 7}, {"T", 6}}}, {"L AT"}},
        {"a jump back past a fifth of a small glyph", {{{"L", 0}, {"A", 2, 702, 7}, {"T", 4}}}, {"L A T"}},
        {"an accent drawn before its letter", {{{"Caf", 0}, {"\u00B4", 5.5, 703}, {"e", 5}}}, {"Caf\u00E9"}},
        {"an accent drawn after its letter", {{{"u", 0}, {"\u00A8", 0.5, 703}, {"ber", 5}}}, {"\u00FCber"}},
        {"an accent without a composed letter", {{{"\u0131", 0}, {"\u00A8", 0.5, 703}}}, {"\u0131\u0308"}},
        {"blanks and empty texts alone give nothing", {{{" ", 0}, {"", 5}}}, {}},
    };
    for (const Case &c : cases) {
        std::vector<PdfTextRun> runs;
        for (const auto &r : c.runs)
            runs.push_back(runOf(r));
        QStringList texts;
        for (const PdfTextFragment &f : buildPageFragments(runs, 0, 792)) {
            texts << f.text;
            EXPECT_EQ(f.charBoxes.size(), size_t(f.text.size())) << c.name;
        }
        EXPECT_EQ(texts, c.expected) << c.name;
    }
    // The boxes: one per UTF-16 unit in page coordinates, the blank's box spanning its gap.
    const auto f = buildPageFragments({runOf({{"a", 0}, {"b", 10}})}, 3, 792);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].pageIndex, 3);
    EXPECT_EQ(f[0].charBoxes.toVector(), (std::vector<PdfRect>{{0, 84, 5, 94}, {5, 84, 10, 94}, {10, 84, 15, 94}}));
    EXPECT_EQ(f[0].box, (PdfRect{0, 84, 15, 94}));
}

// Character boxes are stored compactly: across a line of 1,750 pt (wider than an A2 page) every edge comes back
// within 0.014 pt (half a step of 1/65535 of the extent), the union's edges exactly, and boxes with unbounded or missing numbers stay harmless.
TEST(PdfCharBoxes, KeepEveryEdgeWithinAnInvisibleRounding) {
    std::vector<PdfRect> line;
    for (int i = 0; i < 400; ++i)
        line.push_back({3.1 + i * 4.3717, 500.25 + (i % 3) * 0.331, 3.1 + i * 4.3717 + 4.2, 512.75 - (i % 5) * 0.173});
    const PdfCharBoxes boxes(line);
    ASSERT_EQ(boxes.size(), line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const PdfRect b = boxes[i];
        EXPECT_NEAR(b.x0, line[i].x0, 0.014);
        EXPECT_NEAR(b.y0, line[i].y0, 0.001);
        EXPECT_NEAR(b.x1, line[i].x1, 0.014);
        EXPECT_NEAR(b.y1, line[i].y1, 0.001);
    }
    EXPECT_EQ(boxes.bounds(), (PdfRect{3.1, 500.25, 3.1 + 399 * 4.3717 + 4.2, 512.75}));
    EXPECT_EQ(boxes[0].x0, 3.1);
    EXPECT_EQ(boxes[399].x1, 3.1 + 399 * 4.3717 + 4.2);

    // A line of one font keeps its height exactly, a vertical line its width; one box is its own union.
    const std::vector<PdfRect> horizontal{{10, 700, 15.5, 712}, {15.5, 700, 21.25, 712}, {24, 700, 30, 712}};
    const std::vector<PdfRect> vertical{{40, 100, 52, 111}, {40, 111, 52, 123.5}, {40, 126, 52, 137}};
    for (const auto &input : {horizontal, vertical, std::vector<PdfRect>{{1, 2, 3, 4}}}) {
        const std::vector<PdfRect> out = PdfCharBoxes(input).toVector();
        ASSERT_EQ(out.size(), input.size());
        for (size_t i = 0; i < input.size(); ++i) {
            EXPECT_NEAR(out[i].x0, input[i].x0, 0.001);
            EXPECT_NEAR(out[i].x1, input[i].x1, 0.001);
            EXPECT_NEAR(out[i].y0, input[i].y0, 0.001);
            EXPECT_NEAR(out[i].y1, input[i].y1, 0.001);
        }
    }

    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const PdfCharBoxes hostile({{0, 0, 1, 1}, {nan, nan, inf, inf}, {-inf, 2, 3, nan}});
    ASSERT_EQ(hostile.size(), 3u);
    for (size_t i = 0; i < hostile.size(); ++i)
        (void)hostile[i]; // reads without faults whatever the numbers
    EXPECT_TRUE(PdfCharBoxes().empty());
    EXPECT_EQ(PdfCharBoxes().bounds(), PdfRect{});
}

TEST(PdfTextExtraction, GarbledRatioCountsTheFirst400VisibleCodeUnits) {
    auto fragments = [](int bad, const QString &filler) {
        PdfTextFragment f;
        f.text = QString(bad, QChar(0xE000)) + QString(400 - bad, QChar('x')) + QString(50, QChar(1)) + filler;
        return std::vector<std::vector<PdfTextFragment>>{{f}};
    };
    const struct {
        int bad;
        double ratio;
    } cases[] = {{21, 0.0525}, {20, 0.05}, {0, 0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(garbledTextRatio(fragments(c.bad, {})), c.ratio) << c.bad;

    PdfTextFragment spaced;
    spaced.text = QStringLiteral("a \t\r\nb");
    EXPECT_DOUBLE_EQ(garbledTextRatio({{spaced}}), 0);
    spaced.text = QStringLiteral("a\fb\v");
    EXPECT_DOUBLE_EQ(garbledTextRatio({{spaced}}), 0.5);
    EXPECT_DOUBLE_EQ(garbledTextRatio({}), 0);
}

TEST(PdfContentInterpreter, TextOperatorsPlaceGlyphs) {
    struct Case {
        const char *name;
        QByteArray content;
        QString text;
        PdfMatrix firstMatrix;
        PdfRect firstBox;
        double secondX; // e of the second glyph's matrix
    };
    const Case cases[] = {
        {"plain", "BT /F1 12 Tf (ab) Tj ET", "ab", {12, 0, 0, 12, 0, 0}, {0, -2.4, 6, 9.6}, 6},
        {"horizontal scaling", "BT /F1 12 Tf 50 Tz (ab) Tj ET", "ab", {6, 0, 0, 12, 0, 0}, {0, -2.4, 3, 9.6}, 3},
        {"TJ kerning", "BT /F1 10 Tf [(a) -250 (b)] TJ ET", "ab", {10, 0, 0, 10, 0, 0}, {0, -2, 5, 8}, 7.5},
        {"word spacing, simple", "BT /F1 10 Tf 3 Tw ( b) Tj ET", " b", {10, 0, 0, 10, 0, 0}, {0, -2, 5, 8}, 8},
        {"word spacing, composite", "BT /F2 10 Tf 3 Tw <00200002> Tj ET", " B", {10, 0, 0, 10, 0, 0},
         {0, -2, 5, 8}, 5},
        // CID 3 has no ToUnicode entry: it stands as an unknown glyph.
        {"composite widths", "BT /F2 10 Tf <00030001> Tj ET", "\uFFFDA", {10, 0, 0, 10, 0, 0}, {0, -2, 2.5, 8}, 2.5},
        {"rise", "BT /F1 20 Tf 5 Ts (ab) Tj ET", "ab", {20, 0, 0, 20, 0, 5}, {0, 1, 10, 21}, 10},
        {"size only keeps font", "BT /F1 10 Tf 20 Tf (ab) Tj ET", "ab", {20, 0, 0, 20, 0, 0}, {0, -4, 10, 16}, 10},
        {"quote sets spacing", "BT /F1 10 Tf 2 TL 1 2 ( b) \" ET", " b", {10, 0, 0, 10, 0, -2}, {0, -4, 5, 6}, 8},
        {"Td and cm", "1 0 0 1 100 200 cm BT /F1 10 Tf 5 6 Td (ab) Tj ET", "ab", {10, 0, 0, 10, 105, 206},
         {105, 204, 110, 214}, 110},
        {"ET keeps the matrix", "BT /F1 10 Tf (a) Tj ET (b) Tj", "a", {10, 0, 0, 10, 0, 0}, {0, -2, 5, 8}, 5},
    };
    for (const Case &c : cases) {
        const std::vector<PdfTextRun> runs = runsOf(c.content);
        ASSERT_FALSE(runs.empty()) << c.name;
        EXPECT_EQ(textOf(runs[0]), c.text) << c.name;
        EXPECT_EQ(runs[0].glyphs[0].matrix, c.firstMatrix) << c.name;
        const PdfRect &b = runs[0].glyphs[0].box;
        EXPECT_NEAR(b.x0, c.firstBox.x0, 1e-9) << c.name;
        EXPECT_NEAR(b.y0, c.firstBox.y0, 1e-9) << c.name;
        EXPECT_NEAR(b.x1, c.firstBox.x1, 1e-9) << c.name;
        EXPECT_NEAR(b.y1, c.firstBox.y1, 1e-9) << c.name;
        const double second = runs[0].glyphs.size() > 1 ? runs[0].glyphs[1].matrix.e : runs.at(1).glyphs[0].matrix.e;
        EXPECT_NEAR(second, c.secondX, 1e-9) << c.name;
    }
    // One run per showing operator; nothing is shown before a font is set, and the matrix does not move.
    EXPECT_EQ(runsOf("BT /F1 10 Tf [(a) -250 (b)] TJ (c) Tj ET").size(), 2u);
    const auto noFont = runsOf("BT (xx) Tj /F1 10 Tf (a) Tj ET");
    ASSERT_EQ(noFont.size(), 1u);
    EXPECT_EQ(noFont[0].glyphs[0].matrix.e, 0);
    // A font named but missing from the resources: its bytes stand as unknown glyphs that do not move the text.
    const auto missing = runsOf("BT /F9 10 Tf (ab) Tj ET");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(textOf(missing[0]), QStringLiteral("\uFFFD\uFFFD"));
    EXPECT_EQ(missing[0].glyphs[1].matrix.e, 0);
}

TEST(PdfContentInterpreter, LimitsNestingFormsAndWork) {
    // Operands nested a million deep are skipped without recursion; the text after them still shows.
    const auto deep = runsOf(QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']') + " pop BT /F1 10 Tf (a) Tj ET");
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(textOf(deep[0]), "a");

    // A form drawing itself once per level stops at the depth limit: one run per level.
    {
        PdfDocument doc = openPdfDocument(onePage("/X1 Do", 1));
        PdfFontCache fonts;
        PdfContentInterpreter interpreter(doc.store(), fonts);
        EXPECT_EQ(interpreter.interpretPage(doc.pages().front()).runs.size(), size_t(PdfContentInterpreter::kMaxFormDepth));
    }
    // Calling itself four times per level would run 4^12 forms; the operation budget ends the page with the
    // render error, and extraction keeps the page with no fragments.
    const auto start = std::chrono::steady_clock::now();
    const QByteArray bomb = onePage("/X1 Do", 4);
    {
        PdfDocument doc = openPdfDocument(bomb);
        PdfFontCache fonts;
        PdfContentInterpreter interpreter(doc.store(), fonts);
        interpreter.setOperationBudget(100'000);
        EXPECT_THROW(interpreter.interpretPage(doc.pages().front()), PdfRenderException);
    }
    const PdfExtractionResult r = NativePdfExtractionStrategy().extractBytes(bomb);
    EXPECT_FALSE(r.failed());
    ASSERT_EQ(r.pageCount, 1);
    EXPECT_TRUE(r.fragmentsPerPage[0].empty());
    EXPECT_EQ(r.pageSizes[0], (std::pair<double, double>{612, 792}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(2)); // a hang guard, not a timing

    // Inline image data that looks like operators is skipped.
    const auto inlineImage = runsOf("BI /W 2 /H 1 /BPC 8 /CS /G ID (x) Tj BT EI\nBT /F1 10 Tf (a) Tj ET");
    ASSERT_EQ(inlineImage.size(), 1u);
    EXPECT_EQ(textOf(inlineImage[0]), "a");
}

TEST(PdfTextExtraction, RotatedPageUsesItsTurnedSize) {
    const PdfExtractionResult r =
        NativePdfExtractionStrategy().extractBytes(onePage("BT /F1 10 Tf 100 700 Td (ab) Tj ET", 0, "/Rotate 90"));
    ASSERT_EQ(r.pageCount, 1);
    EXPECT_EQ(r.pageSizes[0], (std::pair<double, double>{792, 612}));
    ASSERT_EQ(r.fragmentsPerPage[0].size(), 1u);
    const PdfRect &box = r.fragmentsPerPage[0][0].box;
    // Turned a quarter clockwise: user (100, 700) lands at device x 700, y-down 100 from the top.
    EXPECT_NEAR(box.x0, 698, 1e-9);
    EXPECT_NEAR(box.y0, 100, 1e-9);
}

// Simple fonts take their codes' texts from ToUnicode first, then from the glyph names of the encoding: a
// named base with Differences, or the embedded Type 1 program's own encoding when the dictionary names none.
TEST(PdfSimpleFont, EncodingSources) {
    const struct {
        const char *name;
        QByteArray font;
        QByteArray program; // clear text of an embedded Type 1 program, or empty
        QString expected;   // text of the codes 58 65 66 (":AB")
    } cases[] = {
        {"standard by default", "/BaseFont /Helvetica", {}, ":AB"},
        {"differences", "/BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /fi /Aacute] >>",
         {}, QStringLiteral(":\uFB01\u00C1")},
        {"program encoding", "/BaseFont /CMMI10", "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                                                  "dup 58 /period put dup 65 /comma put readonly def\ncurrentfile eexec",
         // Code 66 has no name in the program's encoding: its text is unknown, not dropped.
         QStringLiteral(".,\uFFFD")},
        {"program says standard", "/BaseFont /X", "/Encoding StandardEncoding def currentfile eexec", ":AB"},
        {"named base beats the program", "/BaseFont /X /Encoding /WinAnsiEncoding",
         "/Encoding 256 array dup 58 /period put readonly def currentfile eexec", ":AB"},
        {"ToUnicode first", "/BaseFont /Helvetica /ToUnicode 7 0 R", {}, ":xB"},
    };
    for (const auto &c : cases) {
        PdfBuilder b;
        b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                 "/Contents 4 0 R >>");
        b.stream(4, "<<", "BT /F1 10 Tf (:AB) Tj ET");
        b.obj(5, "<< /Type /Font /Subtype /Type1 " + c.font + " /FontDescriptor 6 0 R >>");
        b.stream(6, "<< /Type /FontDescriptor", {});
        if (!c.program.isEmpty())
            b.obj(6, "<< /Type /FontDescriptor /FontFile 8 0 R >>");
        b.stream(7, "<<", "1 beginbfchar <41> <0078> endbfchar");
        b.stream(8, "<< /Length1 " + QByteArray::number(c.program.size()), c.program + "\nbinary");
        b.xrefTable({1, 2, 3, 4, 5, 6, 7, 8}, "/Root 1 0 R");
        PdfDocument doc = openPdfDocument(b.data);
        PdfFontCache fonts;
        PdfContentInterpreter interpreter(doc.store(), fonts);
        const auto runs = interpreter.interpretPage(doc.pages().front()).runs;
        ASSERT_EQ(runs.size(), 1u) << c.name;
        EXPECT_EQ(textOf(runs[0]), c.expected) << c.name;
    }
}

// Width ranges from the whole 64-bit span, or huge ones, neither overflow nor fill memory: the font still loads,
// out-of-range entries are ignored and the ones in range apply.
TEST(PdfType0Font, HugeWidthRangesAreBounded) {
    const QByteArray w = "[-9223372036854775000 9223372036854775000 8 0 4000000000 7 "
                         "-5 [1 2 3] 9223372036854775807 [4] 1 1 300]";
    PdfDocument doc = openPdfDocument(onePage("BT /F2 10 Tf <00010002> Tj ET", 0, {}, w));
    PdfFontCache fonts;
    PdfContentInterpreter interpreter(doc.store(), fonts);
    const auto runs = interpreter.interpretPage(doc.pages().front()).runs;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(textOf(runs[0]), "AB");
    EXPECT_NEAR(runs[0].glyphs[1].matrix.e, 3, 1e-9); // CID 1 is 300 wide
}
