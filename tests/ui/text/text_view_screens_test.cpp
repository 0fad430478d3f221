// The text view as a page shows it: the options bar, the view with a C++ comparison in its syntax
// colours, a caret and a selection, the encoding bar, and the options dialog over it. Pixel
// probes check the colours of one C++ line; with PELIDORN_SCREENSHOT_DIR set the test also writes
// text_view_edit_dark.png, options_dialog_dark.png and (on a real display) text_view_screen.png.

#include "engine/line_diff.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/motion.h"
#include "ui/text/option_bars.h"
#include "ui/text/syntax_colouring.h"
#include "ui/text/view/text_diff_view.h"
#include "ui/text/view/view_parts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using namespace pelidorn;

namespace {

const QStringList kLeft = {
    QStringLiteral("#include <vector>"),
    QStringLiteral(""),
    QStringLiteral("// Sums the values."),
    QStringLiteral("int total(const std::vector<int> &values) {"),
    QStringLiteral("    int sum = 0;"),
    QStringLiteral("    for (int v : values)"),
    QStringLiteral("        sum += v;"),
    QStringLiteral("    return sum; // plain"),
    QStringLiteral("}"),
    QStringLiteral(""),
    QStringLiteral("int answer() {"),
    QStringLiteral("    return 42; // done"),
    QStringLiteral("}"),
};

// Derives the right side from the left, so every line not touched here is equal on both sides: two
// lines are rewritten in place and one is added.
QStringList rightSide() {
    QStringList r = kLeft;
    r[4] = QStringLiteral("    long sum = 0;");
    r[7] = QStringLiteral("    return static_cast<int>(sum); // narrowed");
    r.insert(9, QStringLiteral("const char *name = \"total\";"));
    return r;
}

// Compares each channel on its own and ignores alpha. With a tolerance of 12, a red of 200 matches
// 188 to 212, but one channel outside its range is enough to fail.
bool near(const QColor &a, QRgb b, int tol) {
    const QColor c = QColor::fromRgb(b);
    return std::abs(a.red() - c.red()) <= tol && std::abs(a.green() - c.green()) <= tol &&
           std::abs(a.blue() - c.blue()) <= tol;
}

// Does nothing when the variable is unset or empty, so an ordinary run writes no images.
void save(const QImage &image, const QString &name) {
    const QByteArray dir = qgetenv("PELIDORN_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
}

TEST(TextViewScreens, ColouredEditableViewWithBarsAndOptionsDialog) {
    motion::ScopedNoAnimations noAnimations;
    const QStringList right = rightSide();
    QWidget page;
    page.setPalette(toolkitPaletteOf(AppPalette::dark()));
    auto *col = new QVBoxLayout(&page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new DiffOptionsBar(&page);
    DiffOptions options;
    options.ignoreTrailingWhitespace = true;
    options.anchors = {AnchorPair{4, 4}};
    bar->setInputs(options, ViewOptions{false, false}, QStringLiteral("/src/total.cpp"), QStringLiteral("/src/total.cpp"));
    col->addWidget(bar);
    auto *view = new TextDiffView(&page);
    col->addWidget(view, 1);
    auto *encodings = new EncodingBar(&page);
    encodings->selector(true)->setInputs(QStringLiteral("UTF-8"), QStringLiteral("LF"), std::nullopt);
    encodings->selector(false)->setInputs(QStringLiteral("Latin-1"), QStringLiteral("CRLF"), QStringLiteral("Latin-1"));
    col->addWidget(encodings);

    TextDiffViewInputs in;
    in.changes = std::make_shared<const DiffRows>(computeLineDiff(kLeft, right));
    in.leftPath = QStringLiteral("/src/total.cpp");
    in.rightPath = QStringLiteral("/src/total.cpp");
    // The same true is passed to highlightColour further down, so the probes look for colours from
    // the set the spans were made with.
    in.leftSpans = highlightLines(kLeft, QStringLiteral("cpp"), true);
    in.rightSpans = highlightLines(right, QStringLiteral("cpp"), true);
    ASSERT_TRUE(in.leftSpans && in.rightSpans);
    in.fontSize = 14;
    in.leftBookmarks = std::make_shared<const QList<Bookmark>>(QList<Bookmark>{{3, kLeft[2], std::nullopt}});
    view->setInputs(in);
    page.resize(1300, 520);
    page.show();
    // Lets the show and layout events run before the test asks the view for rows, offsets and
    // pixels.
    QApplication::processEvents();

    // A selection on the left from "sum" to the middle of "sum += v;", the caret at its end.
    int returnRow = -1, forRow = -1;
    // Looks for the rows by left line number, because a row index stops matching the line number
    // once a row exists on one side only.
    for (int i = 0; i < in.changes->size(); ++i) {
        const DiffLine &r = (*in.changes)[i];
        if (r.leftLine == 12)
            returnRow = i;
        if (r.leftLine == 6)
            forRow = i;
    }
    ASSERT_GE(returnRow, 0);
    // The probed line has to be an unchanged one, equal on both sides.
    ASSERT_EQ((*in.changes)[returnRow].status, DiffStatus::same);
    // Column 8 of "    int sum = 0;" is the s of sum: four spaces and "int " come before it.
    // Column 15 two rows down is just after "sum += ", which is eight spaces and seven characters.
    view->moveCaret(forRow - 1, true, 8);
    view->extendSelection(forRow + 1, true, 15);
    EXPECT_EQ(view->selectedText(), QStringLiteral("sum = 0;\n    for (int v : values)\n        sum += "));
    view->pane(true)->update();
    QApplication::processEvents();

    // "return" in the keyword colour, "42" in the number colour, the comment in the comment colour.
    const QImage pane = view->pane(true)->grab().toImage();
    const double scale = pane.devicePixelRatio();
    // Goes from comparison row to display row to its top edge, takes off the scroll offset, then
    // scales, because the grabbed image is in device pixels: a top of 220 with no scrolling and a
    // scale of 2 gives y 440.
    const int top = int((view->state().display->tops[view->state().display->displayOfRow[returnRow]] -
                         view->verticalOffset(true)) * scale);
    const int h = int(view->lineHeight() * scale);
    // Scans the full pane width over the height of one text line and stops at the first match. One
    // pixel is enough, since the smoothed edges of letters blend with the background and only
    // their cores carry the pure colour.
    auto found = [&](QRgb colour) {
        for (int y = top; y < top + h; ++y)
            for (int x = 0; x < pane.width(); ++x)
                if (near(pane.pixelColor(x, y), colour, 12))
                    return true;
        return false;
    };
    EXPECT_TRUE(found(*highlightColour(QStringLiteral("keyword"), true)));
    EXPECT_TRUE(found(*highlightColour(QStringLiteral("number"), true)));
    EXPECT_TRUE(found(*highlightColour(QStringLiteral("comment"), true)));
    QElapsedTimer waited;
    waited.start();
    // The minimap image arrives later than the pane, so the screenshot waits for it, for ten
    // seconds at most; after that the test goes on without it.
    while ((view->minimap(true)->renderPending() || view->minimap(true)->image().isNull()) && waited.elapsed() < 10000)
        QTest::qWait(10);
    save(page.grab().toImage(), QStringLiteral("text_view_edit_dark.png"));

    // The options dialog over the page.
    OptionsDialog dialog(options.withIgnorePatterns(QStringLiteral("^\\s*//.*$\n(broken")), ViewOptions{true, false},
                         {}, {}, &page);
    dialog.setPalette(toolkitPaletteOf(AppPalette::dark()));
    dialog.show();
    QApplication::processEvents();
    // Typing has to start at the end, so that " x" extends the last pattern to "(broken x". Its
    // parenthesis stays open, while the comment pattern on the line before is valid and is not
    // named in the error.
    dialog.patternField()->moveCursor(QTextCursor::End);
    QTest::keyClicks(dialog.patternField(), QStringLiteral(" x"));
    EXPECT_EQ(dialog.patternError(), QStringLiteral("Invalid pattern: (broken x"));
    EXPECT_FALSE(dialog.applyButton()->isEnabled());
    QApplication::processEvents();
    save(dialog.grab().toImage(), QStringLiteral("options_dialog_dark.png"));
    // Grabbing the screen needs a real X11 display. The dialog is centred over the page by hand: a
    // 500 wide dialog on the 1300 wide page starts at x 400.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        dialog.move(page.mapToGlobal(QPoint((page.width() - dialog.width()) / 2, 60)));
        // Gives the window system time to move and paint the dialog before the screen is read.
        QTest::qWait(300);
        save(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), QStringLiteral("text_view_screen.png"));
    }
}

} // namespace
