/*
 * Paints two value cells, one plain and one marked, and a separator side by side in one host
 * widget, grabs the host as an image and checks pixels, once per theme palette. Each widget has
 * its own x range in the host, and the checks cut the same ranges out of the shot, so geometry and
 * copy rectangles must change together.
 */
#include "ui/text/view/column_cells.h"

#include "ui/shell/controls/app_palette.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {
// Adds up the three channel differences, so the tolerance is a total: with 40, a pixel off by 15,
// 15 and 10 counts, and one more step in a channel does not.
int countNear(const QImage &image, const QColor &colour, int tolerance = 40) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}
} // namespace

TEST(ColumnCells, ValueIsRightAlignedInItsColourAndSeparatorIsOneBorderLine) {
    for (const AppPalette *pal : {&AppPalette::dark(), &AppPalette::light()}) {
        QWidget host;
        host.setPalette(toolkitPaletteOf(*pal));
        host.setAutoFillBackground(true);
        host.resize(200, 20);
        ColumnValueCell plain("1.5 KB", false, 80, &host);
        ColumnValueCell marked("1.5 KB", true, 80, &host);
        ColumnSeparator line(&host);
        plain.setGeometry(0, 0, 80, 20);
        marked.setGeometry(90, 0, 80, 20);
        line.setGeometry(180, 0, 6, 20);
        const QImage shot = host.grab().toImage();

        EXPECT_EQ(plain.width(), 80);
        const QImage plainCell = shot.copy(0, 0, 80, 20), markedCell = shot.copy(90, 0, 80, 20);
        EXPECT_GT(countNear(plainCell, pal->textMuted), 3);
        EXPECT_GT(countNear(markedCell, pal->modifiedText), 3);
        // The text sits at the right, 6 px short of the edge; the left half stays empty.
        EXPECT_EQ(countNear(plainCell.copy(74, 0, 6, 20), pal->textMuted), 0);
        EXPECT_EQ(countNear(plainCell.copy(0, 0, 30, 20), pal->textMuted), 0);

        const QImage sep = shot.copy(180, 0, 6, 20);
        // Cuts the separator into strips one pixel wide. A strip is on the line only if its 20
        // pixels all match the border colour, so a gap fails at x 3.
        for (int x = 0; x < 6; ++x) {
            const bool onLine = countNear(sep.copy(x, 0, 1, 20), pal->border, 6) == 20;
            EXPECT_EQ(onLine, x == 3) << x;
        }
    }
}
