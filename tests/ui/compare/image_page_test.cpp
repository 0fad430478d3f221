// The image page: its statistics against ImageMagick's compare on generated pairs in every format
// the page decodes, the padding and alpha rules, the pixel limits (a header that claims a huge
// size is refused before anything is allocated), and the view's overlay, pan keys, heat map and
// reset on new paths.

#include "ui/compare/image_comparison_view.h"
#include "ui/compare/image_diff.h"

#include "support/tab_round.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QSlider>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

using namespace pelidorn;

namespace {

// Random rectangles and ellipses over a gradient; the right image repaints some of them.
QImage scene(quint32 seed, int w, int h, int changes) {
    QImage image(w, h, QImage::Format_RGB888);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(30, 90, 200));
    g.setColorAt(1, QColor(240, 160, 30));
    p.fillRect(image.rect(), g);
    QRandomGenerator base(7);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromRgb(base.generate() | 0xFF000000u));
        p.drawEllipse(QRect(base.bounded(w), base.bounded(h), 10 + base.bounded(w / 2), 10 + base.bounded(h / 2)));
    }
    QRandomGenerator gen(seed);
    for (int i = 0; i < changes; ++i) {
        p.setBrush(QColor::fromRgb(gen.generate() | 0xFF000000u));
        p.drawRect(QRect(gen.bounded(w), gen.bounded(h), 5 + gen.bounded(w / 4), 5 + gen.bounded(h / 4)));
    }
    return image;
}

struct Metric {
    double value = -1;      // the number compare prints first
    double normalized = -1; // the one in brackets (RMSE only)
};

Metric imageMagick(const QString &metric, const QString &left, const QString &right) {
    QProcess compare;
    compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), metric, left, right, QStringLiteral("null:")});
    EXPECT_TRUE(compare.waitForFinished(60000));
    const QString out = QString::fromUtf8(compare.readAllStandardError()).trimmed();
    Metric m;
    m.value = out.section(QLatin1Char(' '), 0, 0).toDouble();
    if (out.contains(QLatin1Char('(')))
        m.normalized = out.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).toDouble();
    return m;
}

TEST(ImageStatistics, AgreeWithImageMagickInEveryFormat) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("compare")).isEmpty()) << "imagemagick is needed";
    QTemporaryDir dir;
    const char *formats[] = {"png", "jpg", "gif", "bmp", "webp", "tiff"};
    int seed = 1;
    for (const char *format : formats) {
        // Qt writes no GIF: those are made by ImageMagick from PNG files.
        const bool viaMagick = QByteArray(format) == "gif";
        ASSERT_TRUE(viaMagick || QImageWriter::supportedImageFormats().contains(format)) << format << ": qt5-image-formats-plugins";
        for (int changes : {0, 3, 40}) {
            const QString left = dir.filePath(QStringLiteral("l%1.%2").arg(seed).arg(format));
            const QString right = dir.filePath(QStringLiteral("r%1.%2").arg(seed).arg(format));
            const int w = 160 + seed * 3, h = 120 + seed;
            ASSERT_TRUE(scene(seed, w, h, 0).save(viaMagick ? left + ".png" : left, viaMagick ? "png" : format));
            ASSERT_TRUE(scene(seed + 100, w, h, changes).save(viaMagick ? right + ".png" : right, viaMagick ? "png" : format));
            if (viaMagick) {
                for (const QString &p : {left, right})
                    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/convert"), {p + ".png", p}), 0);
            }
            ++seed;
            const ImageDiffOutcome out = diffImageFiles(left, right);
            ASSERT_TRUE(out.result.heatmap) << format;
            EXPECT_FALSE(out.result.sizeMismatch);
            const Metric rmse = imageMagick(QStringLiteral("RMSE"), left, right);
            const Metric ae = imageMagick(QStringLiteral("AE"), left, right);
            const double pixels = double(w) * h;
            // compare gives the RMSE of 0..1 channel values; the page's is on 0..255.
            EXPECT_NEAR(out.result.rmse, rmse.normalized * 255.0, 0.01) << format << " with " << changes << " changes";
            EXPECT_NEAR(out.result.percentDiffering, ae.value / pixels * 100.0, 1e-9) << format << " " << changes;
            EXPECT_EQ(out.result.maxDelta == 0, changes == 0 && ae.value == 0) << format;
        }
    }
}

QImage filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(ImageStatistics, PaddingAlphaAndTheLimits) {
    const struct {
        const char *name;
        QImage left, right;
        double rmse, percent;
        int maxDelta;
        bool mismatch;
    } cases[] = {
        {"identical", filled(30, 20, 0xFF336699), filled(30, 20, 0xFF336699), 0, 0, 0, false},
        // Padded to 100 x 100 with transparent black: the two strips of one image only differ.
        {"100x50 against 50x100", filled(100, 50, 0xFFFFFFFF), filled(50, 100, 0xFFFFFFFF), 255 * std::sqrt(0.5), 50,
         255, true},
        {"alpha alone is not compared", filled(10, 10, qRgba(10, 20, 30, 255)), filled(10, 10, qRgba(10, 20, 30, 0)), 0, 0,
         0, false},
        {"one channel", filled(4, 4, qRgb(0, 0, 0)), filled(4, 4, qRgb(0, 30, 0)), std::sqrt(900.0 / 3), 100, 30, false},
        // A row long enough that its sums of squares outgrow 32 bits.
        {"70000 pixels in a row", filled(70000, 1, qRgb(255, 255, 255)), filled(70000, 1, qRgb(0, 0, 0)), 255, 100, 255,
         false},
        {"the same, a few pixels differ", filled(70003, 1, qRgb(9, 9, 9)), [] {
             QImage image = filled(70003, 1, qRgb(9, 9, 9));
             for (int x : {0, 5, 40000, 70002})
                 image.setPixel(x, 0, qRgb(9, 9 + 30, 9));
             return image;
         }(), std::sqrt(4 * 900.0 / 3 / 70003), 4 * 100.0 / 70003, 30, false},
    };
    for (const auto &c : cases) {
        const PixelDiffResult r = computePixelDiff(c.left, c.right);
        ASSERT_TRUE(r.heatmap) << c.name;
        EXPECT_NEAR(r.rmse, c.rmse, 1e-9) << c.name;
        EXPECT_NEAR(r.percentDiffering, c.percent, 1e-9) << c.name;
        EXPECT_EQ(r.maxDelta, c.maxDelta) << c.name;
        EXPECT_EQ(r.sizeMismatch, c.mismatch) << c.name;
    }
    // The heat map holds the channel differences.
    const PixelDiffResult one = computePixelDiff(filled(2, 2, qRgb(10, 200, 40)), filled(2, 2, qRgb(30, 100, 40)));
    EXPECT_EQ(one.heatmap->pixel(1, 1), qRgb(20, 100, 0));
    // Beyond the pixel limit: only the size flag, no statistics and no heat map.
    const PixelDiffResult large = computePixelDiff(QImage(4097, 4096, QImage::Format_RGB32), QImage(1, 1, QImage::Format_RGB32));
    EXPECT_FALSE(large.heatmap);
    EXPECT_TRUE(large.sizeMismatch);
    EXPECT_EQ(large.rmse, 0);
}

quint32 pngCrc(const QByteArray &bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG of 80 bytes claiming a size: its header, one small block of pixel data and the end.
QByteArray headerOnlyPng(quint32 w, quint32 h) {
    auto chunk = [](const QByteArray &type, const QByteArray &data) {
        QByteArray out(4, '\0');
        qToBigEndian<quint32>(quint32(data.size()), out.data());
        const QByteArray body = type + data;
        out += body;
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(pngCrc(body), crc.data());
        return out + crc;
    };
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(w, ihdr.data());
    qToBigEndian<quint32>(h, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", qCompress(QByteArray(16, '\0')).mid(4)) +
           chunk("IEND", {});
}

TEST(ImageFiles, AHugeClaimedSizeIsRefusedFromTheHeader) {
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge.png");
    QFile f(huge);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(headerOnlyPng(100000, 100000));
    f.close();
    const QString small = dir.filePath("small.png");
    ASSERT_TRUE(filled(8, 8, 0xFF000000).save(small));
    try {
        diffImageFiles(small, huge);
        FAIL() << "decoded";
    } catch (const ImageLoadError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Image too large for pixel diff (100000 \u00D7 100000 pixels)"));
    }
    // Files that are no images: a clear error, never a crash.
    const QString text = dir.filePath("text.png");
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("not an image");
    t.close();
    EXPECT_THROW(decodeImageFile(text), ImageLoadError);
    EXPECT_THROW(decodeImageFile(dir.filePath("missing.png")), ImageLoadError);

    ImageComparisonView view(small, huge);
    view.resize(800, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.loading(); }, 20000));
    EXPECT_TRUE(view.errorText().startsWith("Image too large for pixel diff"));
}

TEST(ImageView, OverlayPanHeatmapAndNewPaths) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.png"), b = dir.filePath("b.png"), c = dir.filePath("c.png");
    ASSERT_TRUE(filled(40, 30, qRgb(0, 0, 0)).save(a));
    ASSERT_TRUE(filled(40, 30, qRgb(10, 0, 0)).save(b));
    ASSERT_TRUE(filled(20, 30, qRgb(10, 0, 0)).save(c));
    ImageComparisonView view(a, b);
    view.resize(800, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.loading(); }, 20000));
    EXPECT_EQ(view.statTexts(), (QStringList{QStringLiteral("RMSE\u20095.8"), QStringLiteral("Max\u2009\u0394\u200910"),
                                             QStringLiteral("100.0%\u2009differ")}));
    // Shift+Right three times: 30 px right, and the reset button shows.
    EXPECT_FALSE(view.resetButton()->isVisible());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(view.overlayCanvas(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view.overlayCanvas(), Qt::Key_Up);
    EXPECT_EQ(view.panOffset(), QPointF(30, -1));
    EXPECT_TRUE(view.resetButton()->isVisible());
    view.resetButton()->click();
    EXPECT_EQ(view.panOffset(), QPointF(0, 0));

    // The heat map at intensity 1 is drawn as it is; at 20 its 10 saturates the red.
    view.heatmapToggle()->click();
    EXPECT_TRUE(view.showHeatmap());
    view.setHeatmapIntensity(1);
    view.heatmapCanvas()->repaint();
    ASSERT_FALSE(view.heatmapCanvas()->painted().isNull());
    EXPECT_EQ(qRed(view.heatmapCanvas()->painted().pixel(2, 2)), 10);
    view.setHeatmapIntensity(20);
    view.heatmapCanvas()->repaint();
    EXPECT_EQ(qRed(view.heatmapCanvas()->painted().pixel(2, 2)), 200);

    // The same paths change nothing; another path resets the overlay settings and loads again.
    view.setOverlayOpacity(0.8);
    view.setPaths(a, b);
    EXPECT_EQ(view.overlayOpacity(), 0.8);
    view.setPaths(a, c);
    EXPECT_EQ(view.overlayOpacity(), 0.5);
    EXPECT_FALSE(view.showHeatmap());
    EXPECT_EQ(view.heatmapIntensity(), 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.loading(); }, 20000));
    EXPECT_TRUE(view.result()->sizeMismatch);
    EXPECT_EQ(view.statTexts().first(), "Size mismatch");
}

// With the keyboard alone: Tab from the overlay reaches every control of the toolbar (the reset
// button once the overlay is moved, both sliders, the heat map toggle), Space or Enter activates
// the buttons, and the overlay shows a focus mark while it holds the focus.
TEST(ImageView, TabReachesTheToolbarAndSpaceOrEnterActivatesItsButtons) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.png"), b = dir.filePath("b.png");
    ASSERT_TRUE(filled(40, 30, qRgb(0, 0, 0)).save(a));
    ASSERT_TRUE(filled(40, 30, qRgb(10, 0, 0)).save(b));
    ImageComparisonView view(a, b);
    view.resize(800, 500);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.loading(); }, 20000));
    view.overlayCanvas()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.overlayCanvas(), Qt::Key_Right, Qt::ShiftModifier);
    view.heatmapToggle()->setChecked(true); // the intensity slider shows with the heat map
    const QList<QWidget *> round = pelidorn::testing::tabRound(view.overlayCanvas());
    const QList<QWidget *> stops = pelidorn::testing::tabStopsUnder(&view);
    for (QWidget *stop : stops)
        EXPECT_TRUE(round.contains(stop)) << stop->metaObject()->className() << " " << stop->objectName().toStdString();
    for (const char *name : {"imageResetPosition", "overlayOpacity", "heatmapIntensity", "heatmapToggle"})
        EXPECT_TRUE(stops.contains(view.findChild<QWidget *>(name))) << name;

    const auto press = [](QWidget *w, Qt::Key k) {
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), k);
    };
    press(view.heatmapToggle(), Qt::Key_Space);
    EXPECT_FALSE(view.showHeatmap());
    press(view.heatmapToggle(), Qt::Key_Return);
    EXPECT_TRUE(view.showHeatmap());
    press(view.heatmapToggle(), Qt::Key_Enter);
    EXPECT_FALSE(view.showHeatmap());
    press(view.resetButton(), Qt::Key_Space);
    EXPECT_EQ(view.panOffset(), QPointF(0, 0));
    QTest::keyClick(view.overlayCanvas(), Qt::Key_Left);
    press(view.resetButton(), Qt::Key_Return);
    EXPECT_EQ(view.panOffset(), QPointF(0, 0));

    // Reached by Tab, the overlay shows a focus mark.
    view.overlayCanvas()->setFocus(Qt::TabFocusReason);
    const QImage focused = view.overlayCanvas()->grab().toImage();
    view.heatmapToggle()->setFocus(Qt::TabFocusReason);
    EXPECT_NE(view.overlayCanvas()->grab().toImage(), focused);
    // So does the heat map switch, switched off and on (its own style paints no focus).
    for (const bool on : {false, true}) {
        view.heatmapToggle()->setChecked(on);
        view.heatmapToggle()->setFocus(Qt::TabFocusReason);
        const QImage marked = view.heatmapToggle()->grab().toImage();
        view.overlayCanvas()->setFocus(Qt::TabFocusReason);
        EXPECT_NE(view.heatmapToggle()->grab().toImage(), marked) << (on ? "on" : "off");
    }
}

} // namespace
