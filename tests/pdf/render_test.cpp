#include "pdf/pdf_render.h"

#include "pdf/pdf_cjk_fonts.h"
#include "pdf/pdf_text_layout.h"

#include "pdf/builder.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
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
    // On a high-density screen (two device pixels a unit) the masks are made for device pixels, as at 144 dpi.
    QImage dense(twice.size(), QImage::Format_ARGB32_Premultiplied);
    dense.setDevicePixelRatio(2);
    dense.fill(Qt::white);
    QPainter painter(&dense);
    page.picture.play(painter);
    painter.end();
    dense.setDevicePixelRatio(1);
    EXPECT_EQ(dense, twice);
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

    // Bitmap glyphs are parsed once per page and reused: two procedures whose images stand at the same offset
    // keep their own images, and every later use paints in the colour then in force. A ink on its left half,
    // B on its right; each glyph is 20 pt wide from x 50.
    {
        auto proc = [](char bits) {
            return QByteArray("100 0 0 0 100 100 d1 q 100 0 0 100 0 0 cm BI /IM true /W 2 /H 1 /BPC 1 ID ") + bits +
                   " EI Q";
        };
        PdfBuilder b;
        b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                 " /Resources << /Font << /T3 5 0 R >> >> >>");
        b.stream(4, "<<", "BT /T3 20 Tf 50 50 Td 1 0 0 rg (AB) Tj 0 0 1 rg (AB) Tj ET");
        b.obj(5, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 100 100]"
                 " /FirstChar 65 /LastChar 66 /Widths [100 100] /Encoding << /Differences [65 /a /b] >>"
                 " /CharProcs << /a 6 0 R /b 7 0 R >> >>");
        b.stream(6, "<<", proc(char(0x7F)));
        b.stream(7, "<<", proc(char(0xBF)));
        b.xrefTable({1, 2, 3, 4, 5, 6, 7}, "/Size 8 /Root 1 0 R");
        const QImage page = rasterizePage(paintPageContent(interpretPageJob(PageRenderJob{b.data, 0}), 0));
        // The mask is smoothed when scaled up: the colour nearest to the probe's centre is what counts.
        auto colourAt = [&](int x) {
            const QRgb p = page.pixel(x, 140);
            return qGreen(p) > 200 ? 'w' : qRed(p) > 200 && qBlue(p) < 100 ? 'r' : qBlue(p) > 200 && qRed(p) < 100 ? 'b' : '?';
        };
        const std::pair<int, char> probes[] = {{55, 'r'}, {65, 'w'},  {75, 'w'},  {85, 'r'},
                                               {95, 'b'}, {105, 'w'}, {115, 'w'}, {125, 'b'}};
        for (const auto &[x, colour] : probes)
            EXPECT_EQ(colourAt(x), colour) << "x " << x;
    }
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

namespace {
// One page, 400 x 400, in a Japanese CID font that is not embedded (no FontFile): the encoding CMap, the content
// and the descendant's extra entries (W2, DW2) as given.
QByteArray cjkDocument(const QByteArray &encoding, const QByteArray &content, const QByteArray &descendantExtra = {}) {
    PdfBuilder b;
    b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /Font << /F1 5 0 R >> >> "
             "/Contents 4 0 R >>");
    b.stream(4, "<<", content);
    b.obj(5, "<< /Type /Font /Subtype /Type0 /BaseFont /GothicBBB-Medium /Encoding /" + encoding +
                 " /DescendantFonts [6 0 R] >>");
    b.obj(6, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /GothicBBB-Medium /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R " +
                 descendantExtra + " >>");
    b.obj(7, "<< /Type /FontDescriptor /FontName /GothicBBB-Medium /Flags 4 /FontBBox [0 -141 1000 859] "
             "/ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>");
    b.xrefTable({1, 2, 3, 4, 5, 6, 7}, "/Size 8 /Root 1 0 R");
    return b.data;
}

// UTF-16 code units as a hexadecimal PDF string, the codes of the UCS2 CMaps.
QByteArray ucs2(const QString &text) {
    QByteArray out = "<";
    for (const QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    return out + ">";
}

// Poppler's picture of a document's first page at 72 dpi; null when pdftoppm is not there.
QImage popplerPage(const QByteArray &document) {
    QTemporaryDir tmp;
    QFile file(tmp.filePath(QStringLiteral("in.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
        return {};
    file.close();
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                                QStringLiteral("-singlefile"), file.fileName(),
                                                tmp.filePath(QStringLiteral("ref"))});
    if (!pdftoppm.waitForFinished(60000) || pdftoppm.exitCode() != 0)
        return {};
    return QImage(tmp.filePath(QStringLiteral("ref.png")));
}

QImage renderFirstPage(const QByteArray &document) {
    return rasterizePage(paintPageContent(interpretPageJob(PageRenderJob{document, 0}), 0));
}
} // namespace

// A CID font that the file names but does not embed draws with the system's Noto CJK collection, each glyph found
// by its text (the collection's CID -> Unicode table): Japanese text by a predefined CMap and by Identity-H with
// a ToUnicode-less Adobe-Japan1 font, checked against poppler's picture.
TEST(PdfRendering, CidFontsWithoutProgramDrawWithTheSystemCjkFont) {
    if (!cjkSubstituteFor("GothicBBB-Medium", 0, CjkRegion::japanese))
        GTEST_SKIP() << "Noto CJK (fonts-noto-cjk) is not installed";
    const QByteArray document = cjkDocument(
        "UniJIS-UCS2-H", "BT /F1 24 Tf 1 0 0 1 40 300 Tm " + ucs2(QStringLiteral("日本語のテキスト")) +
                             " Tj 0 -40 Td " + ucs2(QStringLiteral("こんにちは世界")) + " Tj ET");
    const QImage reference = popplerPage(document);
    if (reference.isNull())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    const QImage ours = renderFirstPage(document);
    EXPECT_GT(inkScore(ours, reference), 0.6);
    // Identity-H codes are the CIDs themselves: CID 3284 is U+65E5 (日) in Adobe-Japan1.
    const QImage identity = renderFirstPage(cjkDocument("Identity-H", "BT /F1 24 Tf 1 0 0 1 40 300 Tm <0cd4> Tj ET"));
    const QImage single = renderFirstPage(cjkDocument(
        "UniJIS-UCS2-H", "BT /F1 24 Tf 1 0 0 1 40 300 Tm " + ucs2(QStringLiteral("日")) + " Tj ET"));
    EXPECT_EQ(identity, single);
    EXPECT_NE(identity, renderFirstPage(cjkDocument("Identity-H", "BT /F1 24 Tf ET")));
}

// Vertical writing (-V CMaps, Identity-V): glyphs stand upright one under the other, the position moving down
// by DW2 or W2 (here CID 3284 of the second document a double step), and TJ adjustments move down too; poppler
// draws the same columns. The text of a column reads top to bottom, columns right to left, as `pdftotext` reads
// them.
TEST(PdfRendering, VerticalWritingStandsGlyphsInColumns) {
    if (!cjkSubstituteFor("GothicBBB-Medium", 0, CjkRegion::japanese))
        GTEST_SKIP() << "Noto CJK (fonts-noto-cjk) is not installed";
    const QByteArray columns = cjkDocument(
        "UniJIS-UCS2-V", "BT /F1 24 Tf 1 0 0 1 300 360 Tm " + ucs2(QStringLiteral("日本語の縦書き")) +
                             " Tj 1 0 0 1 260 360 Tm [" + ucs2(QStringLiteral("二行")) + " -500 " +
                             ucs2(QStringLiteral("目です。")) + "] TJ ET");
    const QByteArray metrics = cjkDocument("Identity-V", "BT /F1 24 Tf 1 0 0 1 200 360 Tm <0cd40cd40cd4> Tj ET",
                                           "/DW2 [880 -1500] /W2 [3284 [-2000 500 880]]");
    for (const QByteArray &document : {columns, metrics}) {
        const QImage reference = popplerPage(document);
        if (reference.isNull())
            GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
        EXPECT_GT(inkScore(renderFirstPage(document), reference), 0.6);
    }
    // Probes: the first column's glyphs fill 288..312 across, downwards from y 40; nothing to their right.
    const QImage page = renderFirstPage(columns);
    auto inkIn = [&](int x0, int y0, int x1, int y1) {
        int ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ink += qGray(page.pixel(x, y)) < 128;
        return ink;
    };
    EXPECT_GT(inkIn(288, 40, 312, 64), 20);   // 日
    EXPECT_GT(inkIn(288, 184, 312, 208), 20); // き, the seventh glyph down
    EXPECT_EQ(inkIn(314, 30, 400, 400), 0);

    const PdfExtractionResult text = NativePdfExtractionStrategy().extractBytes(columns);
    ASSERT_EQ(text.pageCount, 1);
    QStringList lines;
    for (const PdfTextLine &line : groupTextLines(text.fragmentsPerPage, text.pageSizes, false))
        lines << line.text;
    QTemporaryDir tmp;
    QFile file(tmp.filePath(QStringLiteral("v.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(columns);
    file.close();
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {file.fileName(), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QStringList poppler =
        QString::fromUtf8(pdftotext.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines, poppler.filter(QRegularExpression(QStringLiteral("\\S"))));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("日本語の縦書き"), QStringLiteral("二行目です︒")}));
}

// LibreOffice embeds TrueType subsets whose only cmap is the Macintosh (1,0) one, with codes that are glyph
// numbers: read through it, the page matches poppler's (about 0.83; without that subtable nothing was drawn).
TEST(PdfRendering, LibreOfficeTrueTypeSubsetsDraw) {
    const QByteArray bytes = readFile(kFixtures + QStringLiteral("libreoffice.pdf"));
    ASSERT_FALSE(bytes.isEmpty());
    const QImage reference = popplerPage(bytes);
    if (reference.isNull())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    EXPECT_GT(inkScore(renderFirstPage(bytes), reference), 0.7);
}

// A word processor's Latin font written as an Identity CID font and not embedded draws with the Liberation
// substitute of its name, each glyph found by its ToUnicode text, as poppler draws it.
TEST(PdfRendering, LatinCidFontsWithoutProgramDrawWithTheSubstitute) {
    PdfBuilder b;
    b.catalog("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Resources << /Font << /F1 5 0 R >> >> "
             "/Contents 4 0 R >>");
    b.stream(4, "<<", "BT /F1 28 Tf 20 40 Td <000100020003000300040005000600070004000900030008> Tj ET");
    b.obj(5, "<< /Type /Font /Subtype /Type0 /BaseFont /Arial-BoldMT /Encoding /Identity-H /DescendantFonts [6 0 R] "
             "/ToUnicode 8 0 R >>");
    b.obj(6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial-BoldMT /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /W [1 [722 556 278 611 278 278 944 611 389]] >>");
    b.obj(7, "<< /Type /FontDescriptor /FontName /Arial-BoldMT /Flags 32 /FontBBox [-628 -376 2000 1056] "
             "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>");
    b.stream(8, "<<", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
                      "endcodespacerange 9 beginbfchar <0001> <0048> <0002> <0065> <0003> <006C> <0004> <006F> "
                      "<0005> <002C> <0006> <0020> <0007> <0057> <0008> <0064> <0009> <0072> endbfchar endcmap end end");
    b.xrefTable({1, 2, 3, 4, 5, 6, 7, 8}, "/Size 9 /Root 1 0 R");
    const QImage reference = popplerPage(b.data);
    if (reference.isNull())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    if (substituteFontBytes(0).isEmpty())
        GTEST_SKIP() << "fonts-liberation2 was not installed at build time";
    EXPECT_GT(inkScore(renderFirstPage(b.data), reference), 0.7);
}
