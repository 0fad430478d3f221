#include "pdf/pdf_render.h"

#include "pdf/builder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace pelidorn;
using pdftest::PdfBuilder;

namespace {

const QString kFixtures = QStringLiteral(PELIDORN_FIXTURES "/pdf/");

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

PdfRenderedPage await(QFuture<PdfRenderedPage> future) {
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return future.result();
}

// The failure of a finished future as "Type: message".
QString failureOf(QFuture<PdfRenderedPage> future) {
    try {
        await(future);
    } catch (const PdfException &e) {
        return e.toString();
    }
    return {};
}

PdfRenderDocument documentOf(const QByteArray &bytes, int pages) {
    return PdfRenderDocument{bytes, std::vector<std::pair<double, double>>(size_t(pages), {612, 792})};
}

PdfPath rectangle(double x0, double y0, double x1, double y1) {
    PdfPath p;
    p.append(PdfPathSegment::moveTo(x0, y0));
    p.append(PdfPathSegment::lineTo(x1, y0));
    p.append(PdfPathSegment::lineTo(x1, y1));
    p.append(PdfPathSegment::lineTo(x0, y1));
    p.append(PdfPathSegment::close());
    return p;
}

PdfImageItem image(int w, int h, PdfImageColorSpace space, int bits, QByteArray bytes) {
    PdfImageItem item;
    item.width = w;
    item.height = h;
    item.colorSpace = space;
    item.bitsPerComponent = bits;
    item.bytes = std::move(bytes);
    return item;
}

// The RGBA bytes of pixel i.
std::array<int, 4> pixel(const QByteArray &rgba, int i) {
    const auto *p = reinterpret_cast<const uchar *>(rgba.constData()) + 4 * i;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(PdfPainting, ColoursRoundAndClamp) {
    EXPECT_EQ(paintColor(PdfDeviceColor{0.5, 0, 1}, 1.5), qRgba(128, 0, 255, 255));
    EXPECT_EQ(paintColor(PdfDeviceColor{-1, 2, 0.2}, 0.5), qRgba(0, 255, 51, 128));
}

// Raw samples and masks become RGBA as the painter draws them; what cannot be read gives none.
TEST(PdfPainting, ImageSamplesToRgba) {
    PdfImageItem mask = image(10, 1, PdfImageColorSpace::unknown, 1, QByteArray("\x80\x40", 2));
    mask.imageMask = true;
    mask.fillColor = PdfDeviceColor{1, 0, 0};
    auto rgba = imageItemToRgba(mask);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(pixel(*rgba, 0), (std::array<int, 4>{0, 0, 0, 0})); // bit 1: transparent
    EXPECT_EQ(pixel(*rgba, 1), (std::array<int, 4>{255, 0, 0, 255}));
    mask.decode = std::vector<double>{1, 0}; // inverted: the set bits are painted
    rgba = imageItemToRgba(mask);
    EXPECT_EQ(pixel(*rgba, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*rgba, 9), (std::array<int, 4>{255, 0, 0, 255})); // the second byte's bit 6
    mask.bytes.chop(1);
    EXPECT_FALSE(imageItemToRgba(mask)); // rows of (10 + 7) / 8 = 2 bytes

    PdfImageItem gray = image(2, 1, PdfImageColorSpace::deviceGray, 8, QByteArray("\x00\xff", 2));
    gray.decode = std::vector<double>{1, 0};
    gray.fillAlpha = 0.5;
    rgba = imageItemToRgba(gray);
    EXPECT_EQ(pixel(*rgba, 0), (std::array<int, 4>{255, 255, 255, 128}));
    EXPECT_EQ(pixel(*rgba, 1), (std::array<int, 4>{0, 0, 0, 128}));

    PdfImageItem indexed = image(3, 1, PdfImageColorSpace::indexed, 4, QByteArray("\x10\x20", 2));
    indexed.palette = QByteArray("\x01\x02\x03\x0a\x0b\x0c", 6);
    rgba = imageItemToRgba(indexed);
    EXPECT_EQ(pixel(*rgba, 0), (std::array<int, 4>{10, 11, 12, 255})); // high nibble first
    EXPECT_EQ(pixel(*rgba, 1), (std::array<int, 4>{1, 2, 3, 255}));
    EXPECT_EQ(pixel(*rgba, 2), (std::array<int, 4>{0, 0, 0, 255})); // index 2 is past the palette

    rgba = imageItemToRgba(image(2, 1, PdfImageColorSpace::deviceCMYK, 8, QByteArray("\0\0\0\xff\xff\0\0\0", 8)));
    EXPECT_EQ(pixel(*rgba, 0), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(*rgba, 1), (std::array<int, 4>{0, 255, 255, 255}));

    EXPECT_FALSE(imageItemToRgba(image(1, 1, PdfImageColorSpace::deviceGray, 16, QByteArray(2, 0))));
    EXPECT_FALSE(imageItemToRgba(image(1, 1, PdfImageColorSpace::unknown, 8, QByteArray(1, 0))));
    PdfImageItem jpx = image(1, 1, PdfImageColorSpace::deviceRGB, 8, QByteArray(3, 0));
    jpx.codec = QStringLiteral("JPXDecode");
    EXPECT_FALSE(decodeImageItem(jpx));
    EXPECT_FALSE(decodeImageItem(image(0, 1, PdfImageColorSpace::deviceGray, 8, QByteArray(1, 0))));
    EXPECT_TRUE(decodeImageItem(image(1, 1, PdfImageColorSpace::deviceGray, 8, QByteArray(1, 0))));
}

// Pixel probes of the recorded picture at 72 dpi (one pixel per unit, y downwards).
TEST(PdfPainting, DisplayListToPicture) {
    PdfPageContent content;
    content.width = 200;
    content.height = 842;
    PdfFillStroke square{rectangle(0, 0, 100, 100), PdfDeviceColor{1, 0, 0}, std::nullopt, false, 1, 1, 1};
    content.items.push_back(square);
    // A clip end without a clip changes nothing; clips left open are closed at the end.
    content.items.push_back(PdfClipRestore{});
    content.items.push_back(PdfClip{rectangle(0, 700, 50, 800), false});
    PdfFillStroke clipped{rectangle(0, 600, 200, 842), PdfDeviceColor{0, 0, 1}, std::nullopt, false, 1, 1, 1};
    content.items.push_back(clipped);
    content.items.push_back(PdfClipRestore{});
    for (int i = 0; i < 3; ++i)
        content.items.push_back(PdfClip{rectangle(0, 0, 200, 842), false});
    // An image that cannot be decoded draws the grey placeholder box.
    PdfImageItem missing = image(4, 4, PdfImageColorSpace::unknown, 8, {});
    missing.matrix = PdfMatrix{50, 0, 0, 50, 120, 400};
    content.items.push_back(missing);
    // A text run without an outline cache leaves no mark but keeps its fragment.
    PdfTextRun run;
    run.glyphs.push_back(PdfGlyphRecord{1, PdfRect{150, 200, 156, 210}, PdfMatrix{10, 0, 0, 10, 150, 202}, "W", 0.6, 1});
    content.runs.push_back(run);
    content.items.push_back(PdfTextRunItem{0});

    const PdfRenderedPage page = paintPageContent(content, 4);
    ASSERT_EQ(page.fragments.size(), 1u);
    EXPECT_EQ(page.fragments[0].text, "W");
    EXPECT_EQ(page.fragments[0].pageIndex, 4);
    const QImage img = rasterizePage(page);
    ASSERT_EQ(img.size(), QSize(200, 842));
    EXPECT_EQ(img.pixel(50, 800), qRgb(255, 0, 0));   // the square sits in the bottom-left corner
    EXPECT_EQ(img.pixel(50, 700), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(25, 100), qRgb(0, 0, 255));   // inside the clip
    EXPECT_EQ(img.pixel(150, 100), qRgb(255, 255, 255)); // outside it
    const QColor placeholder = img.pixelColor(145, 417);
    EXPECT_LT(placeholder.red(), 255);
    EXPECT_EQ(placeholder.red(), placeholder.blue());
    EXPECT_EQ(img.pixel(153, 636), qRgb(255, 255, 255)); // no glyph drawn
}

// Glyphs are played back from masks made once per glyph, size and position: every glyph lands where its outline
// does, however many masks a page needs, also turned (drawn from its path) and at another resolution, and a
// second playback draws the same picture.
TEST(PdfPainting, GlyphsLandWhereTheirOutlinesDo) {
    PdfPageContent content;
    content.width = content.height = 800;
    PdfFontOutlineCache square;
    square.outlines.insert(7, rectangle(0, 0, 1000, 1000));
    content.outlineCaches.push_back(square);
    PdfTextRun run;
    run.fillColor = PdfDeviceColor{1, 0, 0};
    run.outlineCacheIndex = 0;
    struct Placed {
        double x, y, size;
    };
    std::vector<Placed> placed;
    for (int i = 0; i < 400; ++i) { // 400 sizes: more masks than one atlas holds
        const Placed at{40.0 * (i % 20) + 0.3 * (i % 4), 40.0 * (i / 20) + 1.55, 28 + 8.0 * i / 400};
        placed.push_back(at);
        run.glyphs.push_back(
            PdfGlyphRecord{7, PdfRect{}, PdfMatrix{at.size, 0, 0, at.size, at.x, at.y}, "x", 1, 1});
    }
    content.runs.push_back(run);
    content.items.push_back(PdfTextRunItem{0});
    PdfTextRun turned = run;
    turned.glyphs = {PdfGlyphRecord{7, PdfRect{}, PdfMatrix{0, 20, -20, 0, 790, 770}, "x", 1, 1}};
    content.runs.push_back(turned);
    content.items.push_back(PdfTextRunItem{1});

    const PdfRenderedPage page = paintPageContent(content, 0);
    const QImage img = rasterizePage(page);
    for (const Placed &at : placed) {
        const int cx = int(at.x + at.size / 2), cy = int(800 - at.y - at.size / 2);
        ASSERT_EQ(img.pixel(cx, cy), qRgb(255, 0, 0)) << at.x << "," << at.y << " size " << at.size;
        ASSERT_EQ(img.pixel(int(at.x + at.size + 1.5), cy), qRgb(255, 255, 255)) << at.x << "," << at.y;
        ASSERT_EQ(img.pixel(cx, int(800 - at.y + 1.5)), qRgb(255, 255, 255)) << at.x << "," << at.y;
    }
    EXPECT_EQ(img.pixel(780, 20), qRgb(255, 0, 0)) << "a turned glyph is drawn from its path";
    EXPECT_EQ(rasterizePage(page), img);
    const QImage twice = rasterizePage(page, 144);
    EXPECT_EQ(twice.pixel(int(2 * (placed[21].x + 15)), int(2 * (800 - placed[21].y - 15))), qRgb(255, 0, 0));
    EXPECT_EQ(twice.pixel(int(2 * (placed[21].x + 36)), int(2 * (800 - placed[21].y - 15))), qRgb(255, 255, 255));
}

TEST(PdfRendering, RendersPagesOnAWorker) {
    const QByteArray classic = readFile(kFixtures + "classic.pdf");
    const PdfRenderDocument document = documentOf(classic, 3);
    // Two pages at once, each from its own worker.
    auto first = renderPage(document, 0);
    auto second = renderPage(document, 2);
    const PdfRenderedPage a = await(first), b = await(second);
    EXPECT_FALSE(a.fragments.empty());
    EXPECT_EQ(b.pageIndex, 2);
    const QImage img = rasterizePage(a);
    int dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            dark += qGray(img.pixel(x, y)) < 128;
    EXPECT_GT(dark, 100) << "the page's text is drawn from glyph outlines";

    EXPECT_EQ(failureOf(renderPage(document, -1)), "PdfRenderException: Page index -1 out of range.");
    EXPECT_EQ(failureOf(renderPage(document, 3)), "PdfRenderException: Page index 3 out of range.");
    QString offThread;
    std::thread([&] { offThread = failureOf(renderPage(document, 0)); }).join();
    EXPECT_EQ(offThread,
              "PdfRenderException: No root isolate token (renderPage must run on the platform thread).");
    // The worker's PdfException reaches the caller as itself.
    try {
        await(renderPage(documentOf(readFile(kFixtures + "encrypted.pdf"), 1), 0));
        ADD_FAILURE() << "an encrypted file rendered";
    } catch (const PdfEncryptedException &) {
    }
}

// A page that cannot be interpreted fails with a message naming it; a PdfException of a broken content stream
// reaches the caller as itself (with its own text), any other failure is wrapped.
TEST(PdfRendering, APageThatCannotBeInterpretedFailsNamingIt) {
    PdfBuilder b;
    b.catalog("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>");
    b.obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>");
    b.stream(5, "<< /Filter /FlateDecode", "this is no deflate data at all");
    b.stream(6, "<<", "0 0 m 100 100 l S");
    b.xrefTable({1, 2, 3, 4, 5, 6}, "/Size 7 /Root 1 0 R");
    const PdfRenderDocument document = documentOf(b.data, 2);

    EXPECT_TRUE(failureOf(renderPage(document, 0)).startsWith("PdfFormatException: FlateDecode failed"))
        << failureOf(renderPage(document, 0)).toStdString();
    EXPECT_TRUE(failureOf(renderPage(document, 1)).isEmpty()) << "the sound page still renders";

    const PdfPageInterpreter overrun = [](const PageRenderJob &) -> PdfPageContent {
        throw std::out_of_range("read past the end of the font program");
    };
    EXPECT_EQ(failureOf(renderPage(document, 1, overrun)),
              "PdfRenderException: Failed to interpret page 1: read past the end of the font program");
    const PdfPageInterpreter odd = [](const PageRenderJob &) -> PdfPageContent { throw 42; };
    EXPECT_EQ(failureOf(renderPage(document, 0, odd)), "PdfRenderException: Failed to interpret page 0: unknown error");
}

// Type 3 glyphs are drawn by their procedures through the font matrix, in the colour in force; a procedure that
// shows its own glyph stops at the nesting limit; a bitmap glyph drawn small keeps its thin strokes.
TEST(PdfRendering, Type3GlyphProceduresDraw) {
    auto render = [](const QByteArray &proc, const QByteArray &shown) {
        PdfBuilder b;
        b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                 " /Resources << /Font << /T3 5 0 R >> >> >>");
        b.stream(4, "<<", "BT /T3 20 Tf 50 50 Td " + shown + " ET");
        b.obj(5, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 100 100]"
                 " /FirstChar 65 /LastChar 65 /Widths [100] /Encoding << /Differences [65 /square] >>"
                 " /CharProcs << /square 6 0 R >> /Resources << /Font << /T3 5 0 R >> >> >>");
        b.stream(6, "<<", proc);
        b.xrefTable({1, 2, 3, 4, 5, 6}, "/Size 7 /Root 1 0 R");
        const PdfPageContent content = interpretPageJob(PageRenderJob{b.data, 0});
        return rasterizePage(paintPageContent(content, 0));
    };
    // The square covers glyph space 0..100, the font matrix makes it 1 x 1 text units: 20 x 20 pt at (50, 50),
    // that is rows 130..150 of the picture (y downwards).
    const QImage plain = render("100 0 0 0 100 100 d1 0 0 100 100 re f", "1 0 0 rg (A) Tj");
    EXPECT_EQ(plain.pixel(60, 140), qRgb(255, 0, 0)) << "drawn in the fill colour";
    EXPECT_EQ(plain.pixel(80, 140), qRgb(255, 255, 255));
    EXPECT_EQ(plain.pixel(60, 120), qRgb(255, 255, 255));
    const QImage twice = render("100 0 0 0 100 100 d1 0 0 100 100 re f", "(AA) Tj");
    EXPECT_EQ(twice.pixel(80, 140), qRgb(0, 0, 0)) << "the second glyph advances by its width";

    const QImage recursive = render("100 0 0 0 100 100 d1 BT /T3 1 Tf (A) Tj ET", "(A) Tj");
    EXPECT_EQ(recursive.pixel(60, 140), qRgb(255, 255, 255)) << "nothing to draw, and the nesting ends";

    // A bitmap glyph of 64 x 64 samples with one column of ink (sample 32), drawn 20 pt wide: downscaled by
    // picking samples the column would be lost at most scales; reduced by area it stays a visible stroke.
    QByteArray bits;
    for (int y = 0; y < 64; ++y) {
        QByteArray row(8, char(0xFF));
        row[4] = char(0x7F); // sample 32 is 0: painted
        bits += row;
    }
    const QImage bitmap = render("100 0 0 0 100 100 d1 q 100 0 0 100 0 0 cm BI /IM true /W 64 /H 64 /BPC 1 ID " +
                                     bits + " EI Q",
                                 "(A) Tj");
    int darkest = 255;
    for (int x = 55; x < 66; ++x)
        darkest = std::min(darkest, qGray(bitmap.pixel(x, 140)));
    EXPECT_LT(darkest, 230) << "the thin stroke shows";
}

namespace {
// Grey values after a 3 x 3 box blur, which forgives the half-pixel differences between glyph rasterisers.
std::vector<double> blurredGrey(const QImage &image) {
    const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
    const int w = g.width(), h = g.height();
    std::vector<double> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h) {
                        sum += g.constScanLine(y + dy)[x + dx];
                        ++count;
                    }
            out[size_t(y) * size_t(w) + size_t(x)] = sum / count;
        }
    return out;
}

// 1 - MAD(ours, reference) / MAD(white, reference): 1 is the reference page, 0 no better than a blank one.
double inkScore(const QImage &ours, const QImage &reference) {
    const std::vector<double> a = blurredGrey(ours.scaled(reference.size())), b = blurredGrey(reference);
    double mad = 0, blank = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        mad += std::abs(a[i] - b[i]);
        blank += 255 - b[i];
    }
    return blank > 0 ? 1 - mad / blank : 0;
}
} // namespace

// A pdfTeX page in embedded Type 1 fonts (Computer Modern) against poppler's `pdftoppm -r 72`: drawn from the
// fonts' own outlines it scores about 0.70 (what is left are the two rasterisers' different anti-aliasing of
// 10 pt text), the same page with the programs hidden, drawn by the substitutes, about 0.43.
TEST(PdfRendering, EmbeddedType1ProgramsDrawTheirOwnGlyphs) {
    const QByteArray bytes = readFile(kFixtures + QStringLiteral("pdftex_type1.pdf"));
    ASSERT_FALSE(bytes.isEmpty());
    QTemporaryDir tmp;
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                QStringLiteral("-singlefile"), kFixtures + "pdftex_type1.pdf",
                                                tmp.filePath(QStringLiteral("ref"))});
    if (!pdftoppm.waitForFinished(60000) || pdftoppm.exitCode() != 0)
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    const QImage reference(tmp.filePath(QStringLiteral("ref.png")));
    ASSERT_FALSE(reference.isNull());
    auto render = [](const QByteArray &file) {
        return rasterizePage(paintPageContent(interpretPageJob(PageRenderJob{file, 0}), 0));
    };
    QByteArray hidden = bytes;
    ASSERT_EQ(hidden.count("/FontFile "), 5);
    hidden.replace("/FontFile ", "/FontFileX"); // same length: the cross-reference offsets stay right
    const double own = inkScore(render(bytes), reference), substituted = inkScore(render(hidden), reference);
    EXPECT_GT(own, 0.65);
    EXPECT_LT(substituted, own - 0.2);
}
