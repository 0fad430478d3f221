// The shared controls, rendered offscreen in both themes and checked by pixel probes. With
// PELIDORN_SHOT_DIR set, every rendering is also written there as a PNG to look at.
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/brand.h"
#include "ui/shell/controls/file_picker.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/motion.h"
#include "ui/shell/controls/path_labels.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/window/window_services.h"

#include "support/wait_until.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtMath>

#include <gtest/gtest.h>

using namespace pelidorn;

// Most tests build controls in a host window, turn it into an image with render() and compare
// pixels with the palette. expectNear() judges one spot of flat fill, countNear() a region where
// text or icons have blended edges, and over() works out what a translucent fill should give.
// hover() sends the enter and leave events by hand, and animations are off unless a test turns
// them on, so the next picture shows the finished look. The other tests call the elision, painting
// and picker functions directly or move the keyboard focus. PrintTo() makes a failed QString
// comparison readable.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The palette is pointed to, not copied. The name goes into picture names and failure messages, to
// tell which turn of a theme loop failed.
struct Theme {
    const char *name;
    const AppPalette *palette;
};
const Theme kThemes[] = {{"dark", &AppPalette::dark()}, {"light", &AppPalette::light()}};

// A host in the theme's colours holding the control, so translucent fills show what is beneath.
struct Host {
    // Controls made with new take this widget as their parent and are deleted with it, so a theme
    // loop starts each turn with a fresh set and the tests delete nothing themselves.
    QWidget widget;
    explicit Host(const AppPalette &pal) {
        widget.setPalette(toolkitPaletteOf(pal));
        // Gives the spots that no control paints the theme's background, which is what the probes
        // for a control without a fill expect.
        widget.setAutoFillBackground(true);
    }
};

// Takes the widget with its children as one picture, in the widget's own coordinates, so a child's
// geometry() can be used for probing it. The name is a file name without its suffix; a second
// rendering under the same name would replace the first, so callers that loop over themes put the
// theme in it.
QImage render(QWidget &w, const QString &name) {
    // Lets the style settle fonts and palette first, also for a widget that has not been shown
    // yet.
    w.ensurePolished();
    QImage image = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QByteArray dir = qgetenv("PELIDORN_SHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        image.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
    return image;
}

// The colour a translucent fill gives over an opaque background.
QColor over(const QColor &top, const QColor &bottom) {
    // Each channel is top * a + bottom * (1 - a). A red of 200 at opacity 0.15 over a red of 20
    // gives 30 + 17 = 47. The result is opaque, because the bottom is taken to be.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// Judges each channel on its own, so with a tolerance of 3 all three may be off by 3 at once.
// Alpha is not compared. A miss does not end the test, so one run reports all wrong probes.
void expectNear(const QColor &actual, const QColor &expected, int tolerance, const std::string &what) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << what;
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << what;
}

// Counts the pixels of a region that are close to a colour.
int countNear(const QImage &image, const QRect &region, const QColor &colour, int tolerance = 40) {
    // The region has to lie inside the image. Its right and bottom values belong to it, as QRect
    // counts them: a rectangle at 10 that is 20 wide covers 10 to 29.
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added up, unlike in expectNear(). With a tolerance
            // of 40, a pixel that is 13 off in each channel (39) counts, and one that is 14, 13
            // and 13 off (40) does not.
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) <
                tolerance)
                ++n;
        }
    return n;
}

// The event goes straight to the control and is handled before this returns, so the caller can
// check the state in its next line. The real pointer does not move, and several controls can be
// hovered at once.
void hover(QWidget *w, bool on) {
    QEvent e(on ? QEvent::Enter : QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

struct ControlsTest : ::testing::Test {
    // googletest makes a new fixture object for each test, so this is set up anew each time and
    // ends with the test.
    motion::ScopedNoAnimations still;
    // The fonts have to be there before the first control is made, since text widths and glyph
    // pixels depend on them.
    void SetUp() override { ensureAppFonts(); }
};

} // namespace

// Reads the resting look of all five buttons from one picture, and only then clicks and hovers, so
// the picture stays the reference for the later comparison.
TEST_F(ControlsTest, LabelledButtonsInBothThemes) {
    for (const Theme &t : kThemes) {
        const AppPalette &pal = *t.palette;
        Host host(pal);
        int pressed = 0;
        auto *filled = new AppFilledButton("Save", [&] { ++pressed; }, &host.widget);
        // The missing callback is what disables this button; nothing here calls setEnabled().
        auto *filledOff = new AppFilledButton("Save", nullptr, &host.widget);
        auto *text = new AppTextButton("Cancel", [] {}, std::nullopt, 400, &host.widget);
        auto *accentText = new AppTextButton("Open anyway", [] {}, pal.accent, 600, &host.widget);
        auto *outlined = new AppOutlinedButton(icons::copy, "Copy diagnostics", [] {}, std::nullopt, &host.widget);
        auto *layout = new QVBoxLayout(&host.widget);
        // Aligned left, the buttons keep their own width. Without an alignment the layout could
        // stretch them across the column.
        for (QWidget *w : std::initializer_list<QWidget *>{filled, filledOff, text, accentText, outlined})
            layout->addWidget(w, 0, Qt::AlignLeft);
        host.widget.resize(240, 300);
        // Showing the window makes the layout place the buttons; the probes below depend on the
        // geometry it sets.
        host.widget.show();
        const QImage shot = render(host.widget, QString("buttons_%1").arg(t.name));

        for (QWidget *w : std::initializer_list<QWidget *>{filled, text, outlined})
            EXPECT_GE(w->height(), 36) << t.name;
        EXPECT_FALSE(filledOff->isEnabled());
        EXPECT_TRUE(filled->isEnabled());
        // Fill probes two pixels in from the left edge, at mid height.
        auto probe = [&](QWidget *w) { return shot.pixelColor(w->geometry().left() + 3, w->geometry().center().y()); };
        expectNear(probe(filled), pal.accent, 3, std::string("filled ") + t.name);
        const QColor disabledFill = probe(filledOff);
        // Asks only for a clear distance from the accent, added up over the channels, and so
        // leaves the exact disabled shade free.
        EXPECT_GT(qAbs(disabledFill.red() - pal.accent.red()) + qAbs(disabledFill.green() - pal.accent.green()), 60);
        // A text button has no fill at rest, so the host's background has to show through.
        expectNear(probe(text), pal.background, 3, std::string("text button rests flat ") + t.name);
        // The outline: the top edge at the middle is the border colour.
        const QRect o = outlined->geometry();
        expectNear(shot.pixelColor(o.center().x(), o.top()), pal.border, 12, std::string("outline ") + t.name);
        // Foregrounds: secondary text by default, the given colour otherwise.
        EXPECT_EQ(text->foreground(), pal.textSecondary);
        EXPECT_EQ(accentText->foreground(), pal.accent);
        EXPECT_EQ(outlined->foreground(), pal.textSecondary);
        // Glyph edges are blended with what lies beneath, so no single pixel is sure to have the
        // text colour. A handful of close ones shows that the label was drawn in it.
        EXPECT_GT(countNear(shot, text->geometry(), pal.textSecondary, 60), 10);
        EXPECT_GT(countNear(shot, accentText->geometry(), pal.accent, 60), 10);

        QTest::mouseClick(filled, Qt::LeftButton);
        // The second click lands on the button without a callback and must do nothing at all, so
        // the count stays at 1.
        QTest::mouseClick(filledOff, Qt::LeftButton);
        EXPECT_EQ(pressed, 1);
        // Hovering lays the toolkit's overlay over the fill.
        hover(text, true);
        const QImage hovered = render(host.widget, QString("buttons_hover_%1").arg(t.name));
        // Only a difference from the resting picture at the same spot is asked for; the overlay's
        // own colour is not fixed here.
        EXPECT_NE(hovered.pixelColor(text->geometry().left() + 3, text->geometry().center().y()),
                  shot.pixelColor(text->geometry().left() + 3, text->geometry().center().y()));
    }
}

// Runs each variant through rest, hover, click and leave, in both themes, with a new host and a
// new counter for each pairing.
TEST_F(ControlsTest, HoverIconButtonVariantsHighlightAsTheirTableSays) {
    // The opacity is the share of the accent that the hovered box lays over the background: 0.15
    // mixes 15 % accent with 85 % background.
    struct Case { HoverIconButton::Variant variant; double opacity; const char *name; };
    const Case cases[] = {{HoverIconButton::Variant::merge, 0.15, "merge"},
                          {HoverIconButton::Variant::pdf, 0.12, "pdf"},
                          {HoverIconButton::Variant::binary, 0.15, "binary"},
                          {HoverIconButton::Variant::text, 0.15, "text"}};
    for (const Theme &t : kThemes) {
        const AppPalette &pal = *t.palette;
        for (const Case &c : cases) {
            Host host(pal);
            int taps = 0;
            auto *b = new HoverIconButton(icons::folders, "Folders", [&] { ++taps; }, c.variant, &host.widget);
            // At 20 by 20 the button covers 10 to 29 in both directions, so the probe at (12, 20)
            // hits its third column at mid height.
            b->move(10, 10);
            host.widget.resize(40, 40);
            host.widget.show();
            EXPECT_EQ(b->size(), QSize(20, 20));
            const QString tag = QString("hover_icon_%1_%2").arg(c.name, t.name);
            QImage rest = render(host.widget, tag + "_rest");
            const QPoint edge(12, 20); // inside the box, left of the icon
            // At rest the box has no fill, so the probe reads the host's background.
            expectNear(rest.pixelColor(edge), pal.background, 2, tag.toStdString());
            hover(b, true);
            EXPECT_TRUE(b->isHovered());
            QImage lit = render(host.widget, tag + "_hover");
            expectNear(lit.pixelColor(edge), over(withOpacity(pal.accent, c.opacity), pal.background), 3,
                       tag.toStdString());
            // Icon colour: the text view's turns to the accent, the others keep theirs.
            const QColor restIcon = c.variant == HoverIconButton::Variant::pdf ? pal.accent
                                    : c.variant == HoverIconButton::Variant::text ? pal.textPrimary
                                                                                  : pal.textSecondary;
            // The count runs over the whole box, so it does not depend on where exactly the icon's
            // lines fall.
            EXPECT_GT(countNear(rest, QRect(10, 10, 20, 20), restIcon, 50), 5) << tag.toStdString();
            if (c.variant == HoverIconButton::Variant::text) {
                EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
                EXPECT_GT(countNear(lit, QRect(10, 10, 20, 20), pal.accent, 50), 5);
            } else {
                // The other variants keep the arrow pointer, although they answer clicks just the
                // same.
                EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor);
            }
            QTest::mouseClick(b, Qt::LeftButton);
            EXPECT_EQ(taps, 1);
            hover(b, false);
            EXPECT_FALSE(b->isHovered());
            // A fresh picture after the leave event shows that the highlight is taken away again,
            // not just the hovered flag.
            expectNear(render(host.widget, tag + "_left").pixelColor(edge), pal.background, 2, tag.toStdString());
        }
    }
}

// Four small controls share one tap counter and one host. Their positions are fixed by hand, not
// by a layout, so that the probes can use plain coordinates.
TEST_F(ControlsTest, StepRefreshSwapAndRetryButtons) {
    for (const Theme &t : kThemes) {
        const AppPalette &pal = *t.palette;
        Host host(pal);
        int taps = 0;
        auto *step = new IconButton(icons::arrowUp, iconButtonLooks::mergeOutputStep(), &host.widget);
        // This control gets its callback after it is made; the other three take theirs in the
        // constructor.
        step->setOnTap([&] { ++taps; });
        auto *refresh = new SummaryRefreshButton([&] { ++taps; }, &host.widget);
        auto *swap = new SwapSidesButton([&] { ++taps; }, &host.widget);
        auto *retry = new RetryChipButton([&] { ++taps; }, &host.widget);
        step->move(10, 10);
        refresh->move(50, 13);
        swap->move(80, 0);
        retry->move(120, 8);
        host.widget.resize(240, 40);
        host.widget.show();
        const QString tag = QString("small_buttons_%1").arg(t.name);
        const QImage rest = render(host.widget, tag + "_rest");
        expectNear(rest.pixelColor(13, 20), pal.background, 2, "step rests without a box");
        // The spot lies near the top left corner of the swap button, clear of its icon and between
        // its two side lines.
        expectNear(rest.pixelColor(85, 3), pal.surfaceSunken, 2, "swap rests sunken");
        expectNear(rest.pixelColor(80, 20), pal.border, 2, "swap left line");
        // The button starts at column 80 and is 28 wide, so its last column is 80 + 28 - 1 = 107.
        expectNear(rest.pixelColor(107, 20), pal.border, 2, "swap right line");
        expectNear(rest.pixelColor(122, retry->geometry().center().y()),
                   over(withOpacity(pal.accent, 0.10), pal.background), 4, "retry rests tinted");
        EXPECT_EQ(swap->size(), QSize(28, 40));
        EXPECT_EQ(swap->tooltipText(), "Swap sides");
        EXPECT_EQ(refresh->tooltipText(), "Refresh");
        // The icon's strokes are thin and blended, so a few pixels near the colour are enough.
        EXPECT_GT(countNear(rest, refresh->geometry(), pal.textMuted, 50), 3);

        // All four are lit together, which a real pointer could not do, so one picture covers them
        // all.
        for (HoverControl *c : std::initializer_list<HoverControl *>{step, refresh, swap, retry})
            hover(c, true);
        const QImage lit = render(host.widget, tag + "_hover");
        // The step's fill stands 1 px inside its box.
        expectNear(lit.pixelColor(10, 20), pal.background, 2, "step margin when hovered");
        // The same spot showed the plain background at rest, so the fill has to come from
        // hovering.
        expectNear(lit.pixelColor(13, 20), pal.surfaceHover, 3, "step fill when hovered");
        expectNear(lit.pixelColor(85, 3), pal.surfaceHover, 2, "swap hovered");
        // The chip goes from a 10 % tint to the full accent, which is why its label has to turn
        // white to stay readable.
        expectNear(lit.pixelColor(122, retry->geometry().center().y()), pal.accent, 4, "retry filled");
        EXPECT_GT(countNear(lit, retry->geometry(), Qt::white, 60), 5) << "retry label turns white";
        EXPECT_GT(countNear(lit, refresh->geometry(), pal.accent, 60), 3);
        EXPECT_GT(countNear(lit, swap->geometry(), pal.accent, 60), 3);
        EXPECT_EQ(swap->cursor().shape(), Qt::PointingHandCursor);

        for (QWidget *w : std::initializer_list<QWidget *>{step, refresh, swap, retry})
            QTest::mouseClick(w, Qt::LeftButton);
        // Each control must add exactly one tap to the shared count.
        EXPECT_EQ(taps, 4);
        // A press that ends outside the control is no tap.
        QTest::mousePress(swap, Qt::LeftButton, {}, QPoint(5, 5));
        // The button is 28 wide, so x = 60 lies outside it. The release is still sent to the
        // button, as it is when a mouse button is let go after dragging away.
        QTest::mouseRelease(swap, Qt::LeftButton, {}, QPoint(60, 5));
        EXPECT_EQ(taps, 4);
    }
}

TEST_F(ControlsTest, SwapButtonAnimatesItsHoverWithinTheDuration) {
    // Undoes the fixture's setting for this test, as there would be no movement to watch without
    // it.
    motion::setAnimationScale(1.0);
    Host host(AppPalette::dark());
    auto *swap = new SwapSidesButton([] {}, &host.widget);
    host.widget.resize(40, 40);
    host.widget.show();
    hover(swap, true);
    // The animation can't have finished: no time has been given to the event loop since the hover
    // began.
    EXPECT_LT(swap->hoverProgress(), 1.0); // starts at rest and moves
    // Checks that the value arrives, within a wide limit, not how long it takes. A tight limit
    // would fail on a busy machine.
    EXPECT_TRUE(waitUntil([&] { return swap->hoverProgress() >= 1.0; }, 5000));
    hover(swap, false);
    // The way back is checked from a finished hover, so it has to run the whole range from 1.0 to
    // 0.0.
    EXPECT_TRUE(waitUntil([&] { return swap->hoverProgress() <= 0.0; }, 5000));
    motion::setAnimationScale(0);
    hover(swap, true);
    EXPECT_EQ(swap->hoverProgress(), 1.0); // no animation: the hovered look at once
}

TEST_F(ControlsTest, TooltipShowsOnHoverAndATapStillWorks) {
    Host host(AppPalette::light());
    int taps = 0;
    auto *b = new HoverIconButton(icons::settings, "Settings", [&] { ++taps; }, HoverIconButton::Variant::text,
                                  &host.widget);
    host.widget.resize(60, 60);
    host.widget.show();
    hover(b, true);
    // Tooltips come with a delay, so the test has to wait. If none shows, the text checked next
    // would mean nothing, hence the assertion that ends the test.
    ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text(), "Settings");
    // The click comes while the tooltip is up, to show that the tooltip does not swallow it.
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    hover(b, false);
    // The tooltip belongs to the whole application, not to this host. Left open, it could be taken
    // for the tooltip of a later test.
    QToolTip::hideText();
}

TEST(StartElidedTest, FitsTheTailBehindAnEllipsis) {
    // One unit per character (the ellipsis too) makes the widths plain to read.
    auto unit = [](const QString &s) { return qreal(s.size()); };
    // The path has 30 characters, 8 of them in main.txt.
    const QString path = "C:\\projects\\alpha\\src\\main.txt";
    struct Case { QString text; qreal width; QString shown; };
    // At width 9 the ellipsis takes 1 and leaves 8, just enough for main.txt; at 8 one more
    // character has to go. At 1 only the ellipsis fits, and at 0.5 not even that, so nothing is
    // shown. A path exactly as wide as the space is shown whole.
    const Case cases[] = {
        {path, 100, path},
        {path, qreal(path.size()), path},
        {path, 9, QString("\u2026main.txt")},
        {path, 8, QString("\u2026ain.txt")},
        {path, 1, QString("\u2026")},
        {path, 0.5, ""},
        {"", 10, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitStartElided(c.text, c.width, unit), c.shown) << c.width;
    // A surrogate pair is never cut in half.
    const QString emoji = QString("abc") + QString::fromUcs4(U"\U0001F600") + "de";
    // The emoji takes two units, as does "de". At width 4 the ellipsis leaves 3 units, which would
    // take in half of the emoji, so the whole of it is dropped and one unit stays unused. At width
    // 5 the sum 1 + 2 + 2 fits exactly.
    EXPECT_EQ(fitStartElided(emoji, 4, unit), QString("\u2026de"));
    EXPECT_EQ(fitStartElided(emoji, 5, unit), QString("\u2026") + QString::fromUcs4(U"\U0001F600") + "de");
}

// Repeats the elision on the label with measured widths, where the result changes with each
// resize. The second half is about the placeholder, which follows other rules than a path: it is
// not elided and claims its full width.
TEST_F(ControlsTest, StartElidedLabelInItsRealFont) {
    const QString path = "C:\\projects\\alpha\\src\\main.txt";
    const QFont font = monoFont(12);
    const QFontMetricsF fm(font);
    const TextStyle style{font, AppPalette::dark().textPrimary};
    StartElidedPathLabel label(path, style, "Choose a file", TextStyle{font, AppPalette::dark().textMuted});
    // Rounded up, since a widget's width is a whole number: rounded down, the text could be a
    // fraction of a pixel too wide for the label.
    const int fit = qCeil(fm.horizontalAdvance(QString("\u2026main.txt")));
    label.resize(fit, 20);
    EXPECT_EQ(label.shownText(), QString("\u2026main.txt"));
    // One pixel less is surely too narrow, because the width was rounded up by less than one.
    // Exactly one character has to go.
    label.resize(fit - 1, 20);
    EXPECT_EQ(label.shownText(), QString("\u2026ain.txt"));
    label.resize(1000, 20);
    EXPECT_EQ(label.shownText(), path);
    // Two pixels do not hold even the ellipsis, so the label stays blank and does not draw a
    // cut-off one.
    label.resize(2, 20);
    EXPECT_EQ(label.shownText(), "");
    EXPECT_EQ(label.sizeHint().height(), qCeil(fm.height()));
    // The placeholder is shown whole, even wider than the label.
    label.setText("");
    EXPECT_EQ(label.shownText(), "Choose a file");
    // The minimum width is what keeps a layout from squeezing the placeholder. Rounding down
    // leaves room for a fraction of a pixel.
    EXPECT_GE(label.minimumSizeHint().width(), qFloor(fm.horizontalAdvance("Choose a file")));
    // In a row too narrow for it, the empty label still gets the placeholder's whole width.
    Host host(AppPalette::dark());
    auto *row = new QHBoxLayout(&host.widget);
    // Without margins the two labels share the full 140 pixels, and the shortage does not depend
    // on the style's defaults.
    row->setContentsMargins(0, 0, 0, 0);
    auto *placed = new StartElidedPathLabel("", style, "Choose a file", TextStyle{font, AppPalette::dark().textMuted},
                                            &host.widget);
    // The neighbour has a path and an empty placeholder, so it needs no style for one.
    auto *neighbour = new StartElidedPathLabel("/a/very/long/neighbouring/path.txt", style, "", std::nullopt,
                                               &host.widget);
    row->addWidget(placed);
    // The stretch gives spare room to the neighbour, while the empty label is left with what its
    // size hints ask for.
    row->addWidget(neighbour, 1);
    host.widget.resize(140, 20);
    host.widget.show();
    const QImage shot = render(host.widget, "elided_placeholder");
    EXPECT_GE(placed->width(), qFloor(fm.horizontalAdvance("Choose a file")));
    EXPECT_EQ(placed->shownText(), "Choose a file");
    // The neighbour pays for the lack of room. Were it not elided, the row would be wide enough
    // and the check on the placeholder would prove nothing.
    EXPECT_TRUE(neighbour->shownText().startsWith(QString("\u2026"))) << neighbour->shownText().toStdString();
    EXPECT_GT(countNear(shot, placed->geometry(), AppPalette::dark().textMuted, 60), 5);
}

// The left side has a path, the right side none, so one picture shows both a filled and an empty
// header.
TEST_F(ControlsTest, SidePathHeadersShowBadgeIconAndPath) {
    for (const Theme &t : kThemes) {
        const AppPalette &pal = *t.palette;
        Host host(pal);
        auto *headers = new SidePathHeaders("/usr/share/common-licenses/GPL-3", "", &host.widget);
        headers->setGeometry(0, 0, 500, 40);
        host.widget.resize(500, 40);
        host.widget.show();
        const QImage shot = render(host.widget, QString("side_headers_%1").arg(t.name));
        // The 500 pixels are split in half: the left header covers columns 0 to 249, and the right
        // one starts at 250. The probes on the right are therefore the left offsets plus 250.
        EXPECT_EQ(headers->left()->width(), 250);
        expectNear(shot.pixelColor(14, 20), pal.accent, 2, "L badge");
        expectNear(shot.pixelColor(250 + 14, 20), pal.accent, 2, "R badge");
        // The divider is the last column of the left half, not the first of the right.
        expectNear(shot.pixelColor(249, 10), pal.border, 2, "divider after L");
        // With a height of 40 the last row is 39.
        expectNear(shot.pixelColor(100, 39), pal.border, 2, "bottom line");
        expectNear(shot.pixelColor(5, 10), pal.surface, 2, "surface");
        EXPECT_GT(countNear(shot, QRect(250 + 12, 10, 18, 18), Qt::white, 60), 3) << "letter in white";
        EXPECT_GT(countNear(shot, QRect(56, 5, 180, 30), pal.textPrimary, 60), 20) << "path text";
        EXPECT_GT(countNear(shot, QRect(250 + 38, 10, 14, 20), pal.textMuted, 60), 3) << "R icon";
        // All 5400 pixels have to be surface, with a total difference below 4, so even a faint
        // trace of text would be noticed.
        EXPECT_EQ(countNear(shot, QRect(250 + 56, 5, 180, 30), pal.surface, 4), 180 * 30) << "no R text";
    }
}

TEST_F(ControlsTest, EmptyStatesAndTheBusyView) {
    // The clock stands still, so the seconds in the labels do not depend on how long the test
    // takes.
    FixedClock clock(QDateTime(QDate(2026, 5, 1), QTime(8, 0, 10)));
    // Lies 7.4 seconds before the clock's time, to show rounding down; the last case below uses
    // 7.5 seconds, which gives 8.
    const QDateTime start = clock.now().addMSecs(-7400);
    EXPECT_EQ(elapsedLabelText(std::nullopt, start, clock.now()), "7s");
    // At 3 % the label leaves the percentage out and gives the time alone, while at 42 % it shows
    // both.
    EXPECT_EQ(elapsedLabelText(0.03, start, clock.now()), "7s");
    EXPECT_EQ(elapsedLabelText(0.42, start, clock.now()), QString("42%  \u2022  7s"));
    EXPECT_EQ(elapsedLabelText(0.42, start, start.addMSecs(7500)), QString("42%  \u2022  8s"));

    for (const Theme &t : kThemes) {
        const AppPalette &pal = *t.palette;
        Host host(pal);
        auto *folders = new EmptyStateView(EmptyStateView::Kind::foldersNotChosen, &host.widget);
        auto *files = new EmptyStateView(EmptyStateView::Kind::filesNotChosen, &host.widget);
        // The three views differ in progress and start time: nothing known yet, progress too small
        // to be named, and progress with a percentage.
        auto *idle = new LoadingStatusView("Comparing…", 0.0, std::nullopt, clock, &host.widget);
        auto *early = new LoadingStatusView("Comparing…", 0.03, start, clock, &host.widget);
        auto *busy = new LoadingStatusView("Comparing…", 0.42, start, clock, &host.widget);
        // The five views tile the 400 by 440 host without overlapping, so each probe region
        // belongs to one view.
        folders->setGeometry(0, 0, 400, 120);
        files->setGeometry(0, 120, 400, 120);
        idle->setGeometry(0, 240, 200, 100);
        early->setGeometry(200, 240, 200, 100);
        busy->setGeometry(0, 340, 400, 100);
        host.widget.resize(400, 440);
        host.widget.show();
        const QImage shot = render(host.widget, QString("status_views_%1").arg(t.name));
        EXPECT_EQ(folders->title(), "Select two directories to compare");
        EXPECT_EQ(files->hint(), "Use the path bars above or browse buttons to select files");
        EXPECT_GT(countNear(shot, QRect(180, 0, 40, 60), pal.textMuted, 40), 30) << "folder icon";
        EXPECT_GT(countNear(shot, QRect(0, 60, 400, 40), pal.textSecondary, 60), 20) << "title";

        EXPECT_FALSE(idle->showsProgressBar());
        // Without a start time there is nothing to count from, so the label is empty and does not
        // say 0s.
        EXPECT_TRUE(idle->elapsedText().isEmpty());
        // The bar already shows at 3 %, although the label does not name the percentage yet.
        EXPECT_TRUE(early->showsProgressBar());
        EXPECT_EQ(early->elapsedText(), "7s");
        EXPECT_EQ(busy->elapsedText(), QString("42%  \u2022  7s"));
        // The bar: the filled part in the accent up to 42 %, the rest the track colour.
        const QRectF bar = busy->progressBarRect().translated(busy->pos());
        EXPECT_EQ(bar.width(), 160);
        expectNear(shot.pixelColor(int(bar.left() + 10), int(bar.top())), pal.accent, 3, "bar value");
        // The filled part ends at 42 % of 160, about 67 pixels in. The probe at 10 is well inside
        // it, and this one at 120 is well beyond it.
        expectNear(shot.pixelColor(int(bar.left() + 120), int(bar.top() + 1)), pal.border, 3, "bar track");
        EXPECT_GT(countNear(shot, busy->spinnerRect().translated(busy->pos()).toRect(), pal.accent, 40), 20);
    }
}

TEST_F(ControlsTest, LogoWordmarkDotGridAndBrackets) {
    // Nothing for an empty area, no failure.
    QImage empty(10, 10, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be cleared before anything about unpainted
    // spots can be checked.
    empty.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read; the same holds for the other
        // blocks in this test.
        QPainter p(&empty);
        paintLogo(p, QSizeF(0, 0));
        paintLogo(p, QSizeF(10, -1));
    }
    // A tolerance of 1 allows no difference, so all 10 * 10 pixels must still have the cleared
    // colour.
    EXPECT_EQ(countNear(empty, empty.rect(), Qt::transparent, 1), 100);

    // A wide area: the logo takes the shorter side, centred along the longer one.
    QImage wide(100, 60, QImage::Format_ARGB32);
    wide.fill(Qt::transparent);
    {
        QPainter p(&wide);
        paintLogo(p, QSizeF(100, 60));
    }
    wide.save(qEnvironmentVariableIsEmpty("PELIDORN_SHOT_DIR") ? QString()
                                                                : qEnvironmentVariable("PELIDORN_SHOT_DIR") + "/logo_wide.png");
    // The logo is 60 wide and centred in 100, which leaves 20 free columns on each side. Column x
    // mirrors column 99 - x, as 5 and 94 do here and 35 and 64 further down.
    EXPECT_EQ(wide.pixelColor(5, 30).alpha(), 0);
    EXPECT_EQ(wide.pixelColor(94, 30).alpha(), 0);
    const QColor middle = wide.pixelColor(50, 38);
    // Full opacity shows that the middle is filled, not just outlined.
    EXPECT_EQ(middle.alpha(), 255);
    EXPECT_GT(middle.red(), 200); // inside the gradient: orange-red
    // Left-to-right mirror symmetry of the triangle's outline.
    for (int y = 15; y < 50; y += 5)
        EXPECT_EQ(wide.pixelColor(35, y).alpha() > 0, wide.pixelColor(64, y).alpha() > 0) << y;

    for (const Theme &t : kThemes) {
        const AppPalette &pal = *t.palette;
        Host host(pal);
        auto *logo = new AppLogo(72, &host.widget);
        auto *badge = new LogoBadge(&host.widget);
        auto *small = new Wordmark(11, 2.0, 800, 300, &host.widget);
        auto *large = new Wordmark(22, 6.0, 900, 300, &host.widget);
        logo->move(10, 10);
        badge->move(100, 10);
        small->move(140, 12);
        large->move(100, 50);
        host.widget.resize(320, 100);
        host.widget.show();
        const QImage shot = render(host.widget, QString("brand_%1").arg(t.name));
        EXPECT_EQ(badge->size(), QSize(29, 21));
        // The badge's fill is the accent at 12 %, so the expected colour has to be mixed with the
        // host's background.
        expectNear(shot.pixelColor(104, 20), over(withOpacity(pal.accent, 0.12), pal.background), 6, "badge tint");
        const QRect l = large->geometry();
        // The halves leave out about 20 pixels around the middle, because the two words need not
        // meet exactly at the centre.
        const QRect firstHalf(l.left(), l.top(), l.width() / 2 - 10, l.height());
        const QRect secondHalf(l.center().x() + 10, l.top(), l.width() / 2 - 10, l.height());
        EXPECT_GT(countNear(shot, firstHalf, pal.accent, 40), 30) << "PELI in the accent";
        // No accent at all may appear on the right, so the colour has to change between the words.
        EXPECT_EQ(countNear(shot, secondHalf, pal.accent, 40), 0);
        EXPECT_GT(countNear(shot, secondHalf, pal.textSecondary, 40), 10) << "DORN in secondary text";
        // The two words share size and letter spacing and differ only in weight, so that they read
        // as one line.
        EXPECT_EQ(small->firstFont().pixelSize(), small->secondFont().pixelSize());
        EXPECT_EQ(small->firstFont().letterSpacing(), small->secondFont().letterSpacing());
        EXPECT_GT(small->firstFont().weight(), small->secondFont().weight());
    }

    // The dot grid includes both edges at exact multiples of 28.
    QImage grid(57, 57, QImage::Format_ARGB32);
    grid.fill(Qt::transparent);
    {
        QPainter p(&grid);
        // The area is 56 wide but the image 57, so the dots on the far edge, at 56, have a pixel
        // to be seen in.
        paintDotGrid(p, QSizeF(56, 56), Qt::black);
    }
    for (const QPoint &dot : {QPoint(0, 0), QPoint(28, 0), QPoint(56, 28), QPoint(56, 56), QPoint(28, 28)})
        EXPECT_GT(grid.pixelColor(dot).alpha(), 0) << dot.x() << "," << dot.y();
    // Halfway between the dots nothing may be painted.
    EXPECT_EQ(grid.pixelColor(14, 14).alpha(), 0);
    // Limited to an area (a partial repaint), the grid paints the same pixels inside it.
    QImage large(200, 120, QImage::Format_ARGB32);
    large.fill(Qt::transparent);
    {
        QPainter p(&large);
        paintDotGrid(p, QSizeF(large.size()), Qt::black);
    }
    // The areas cover a dot with its rim, a strip between two dot columns, the rims of several
    // dots, the very first pixel, the far corner, and a stretch that holds no dot centre.
    for (const QRect &area : {QRect(27, 27, 2, 2), QRect(29, 0, 26, 120), QRect(55, 55, 60, 2), QRect(0, 0, 1, 1),
                              QRect(150, 100, 50, 20), QRect(30, 30, 20, 20)}) {
        QImage part(large.size(), QImage::Format_ARGB32);
        part.fill(Qt::transparent);
        {
            QPainter p(&part);
            // The clip keeps paint out of the rest, while the last argument tells the grid which
            // part is wanted. If it left out a dot whose rim reaches into the area, the comparison
            // would show it.
            p.setClipRect(area);
            paintDotGrid(p, QSizeF(part.size()), Qt::black, area);
        }
        // Only pixels inside the area are compared. The assertion ends the test at the first
        // difference, which spares a report for each wrong pixel.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ASSERT_EQ(part.pixel(x, y), large.pixel(x, y)) << x << "," << y;
    }

    // Top-left bracket: along the top and the left edge, nothing inside.
    QImage bracket(20, 20, QImage::Format_ARGB32);
    // The two opposite corners stand for all four. Each turn clears and reuses the same image.
    for (const auto &[top, left] : {std::pair{true, true}, std::pair{false, false}}) {
        bracket.fill(Qt::transparent);
        {
            QPainter p(&bracket);
            paintCornerBracket(p, Qt::black, top, left);
        }
        // The image is 20 wide and high, so its edges are 0 and 19.
        const int edgeY = top ? 0 : 19, edgeX = left ? 0 : 19;
        EXPECT_GT(bracket.pixelColor(10, edgeY).alpha(), 0);
        EXPECT_GT(bracket.pixelColor(edgeX, 10).alpha(), 0);
        EXPECT_EQ(bracket.pixelColor(10, 10).alpha(), 0);
        // Looks at the opposite corner: (19, 19) for the top left bracket and (0, 0) for the
        // bottom right one. Both must stay empty.
        EXPECT_EQ(bracket.pixelColor(19 - edgeX, 19 - edgeY).alpha(), 0);
    }
}

// Files, folders and requests draw from one queue of answers, so the order of the calls decides
// which answer each one gets.
TEST(FilePickerTest, ScriptedPickerAnswersInOrderAndRecordsCalls) {
    ScriptedFilePicker picker;
    picker.answer(QStringList{"/a", "/b"});
    picker.answer(QStringList{"/dir"});
    // An answer without a value stands for a dialog that was cancelled.
    picker.answer(std::nullopt);
    EXPECT_EQ(picker.pickFiles("Pick", true), QStringList({"/a", "/b"}));
    EXPECT_EQ(picker.pickFolder("Folder"), QString("/dir"));
    FileDialogRequest save;
    save.kind = FileDialogRequest::Kind::save;
    save.defaultFileName = "x.json";
    // The function made from the picker uses up the same queue and records into the same list.
    EXPECT_EQ(picker.asFilePicker()(save), std::nullopt); // cancelled
    EXPECT_EQ(picker.pickFolder("Again"), std::nullopt);  // script ran out: a cancel
    // The call that found no answer left is recorded too: three answers, four calls.
    ASSERT_EQ(picker.calls().size(), 4);
    EXPECT_EQ(picker.calls()[2].request.defaultFileName, "x.json");
    EXPECT_TRUE(picker.calls()[0].multiple);
}

// Each picker, closed (here cancelled), gives the keys back to the control that opened it, in its
// window made active again: with no window manager nothing else would, and keys would be lost.
TEST(FilePickerTest, AClosedPickerGivesTheKeysBackToItsOpener) {
    QWidget window;
    auto *col = new QVBoxLayout(&window);
    // This field stands ahead of the opener, so code that merely gave the focus to the window's
    // first field would fail the test.
    auto *before = new QLineEdit(&window);
    auto *opener = new QLineEdit(&window);
    col->addWidget(before);
    col->addWidget(opener);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus can be given and read only in an active window, so the rest would be meaningless
    // without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const WindowServices services = defaultWindowServices();
    FileDialogRequest save;
    save.kind = FileDialogRequest::Kind::save;
    // Each entry blocks until its dialog is closed. Seven ways to open one go through the same
    // check, three of them by the window's services; the workspace picker is not even told which
    // window asked.
    const struct {
        const char *name;
        std::function<void()> pick;
    } pickers[] = {
        {"files", [&] { NativeFilePicker(&window).pickFiles(QString(), false); }},
        {"several files", [&] { NativeFilePicker(&window).pickFiles(QString(), true); }},
        {"folder", [&] { NativeFilePicker(&window).pickFolder(QString()); }},
        {"save", [&] { NativeFilePicker(&window).pickForRequest(save); }},
        {"window's files", [&] { services.pickFiles(&window, false, QString()); }},
        {"window's folder", [&] { services.pickFolder(&window, QString(), QString()); }},
        {"workspace", [&] { services.pickWorkspaceFile(save); }},
    };
    for (const auto &c : pickers) {
        SCOPED_TRACE(c.name);
        // Sets the starting point anew, so that an entry does not profit from the focus the one
        // before it left.
        opener->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), opener);
        // The picker is cancelled as soon as it shows.
        QTimer cancel;
        // Runs inside the dialog's own event loop, since the test itself is held up in pick().
        // Until a dialog is up there is no modal widget, and the next tick tries again. The timer
        // is stopped before the dialog is rejected, so it cannot fire a second time.
        QObject::connect(&cancel, &QTimer::timeout, [&cancel] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                cancel.stop();
                dialog->reject();
            }
        });
        cancel.start(10);
        c.pick();
        // Only closing a dialog stops the timer. If it still runs, the call came back without
        // showing one.
        EXPECT_FALSE(cancel.isActive()) << "no picker showed";
        // Activation can arrive after the dialog has closed, so the test waits for it before it
        // looks at the focus.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 5000));
        EXPECT_EQ(QApplication::focusWidget(), opener);
    }
}

TEST_F(ControlsTest, StartElisionOnRealPathsOfThisMachine) {
    // Every path below /usr/share/doc (a few hundred at most) at several widths: what is shown
    // fits, ends with the path's own tail, and is the longest such tail.
    const QFont font = monoFont(12);
    const QFontMetricsF fm(font);
    // The real font's widths are fractions and need not add up per character, which the one-unit
    // measure of the earlier test cannot show.
    auto measure = [&fm](const QString &s) { return fm.horizontalAdvance(s); };
    QStringList paths;
    QDirIterator it("/usr/share/doc", QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    // Stops at 300 files, so the time does not grow with what is installed.
    while (it.hasNext() && paths.size() < 300)
        paths << it.next();
    // With no paths the loops below would check nothing and still pass.
    ASSERT_FALSE(paths.isEmpty());
    for (const QString &path : paths) {
        for (const qreal width : {20.0, 80.0, 150.0, 400.0}) {
            const QString shown = fitStartElided(path, width, measure);
            // A path that fits is shown whole, and the rules for a tail do not apply.
            if (shown == path)
                continue;
            ASSERT_TRUE(shown.startsWith(QString("\u2026"))) << path.toStdString();
            // The ellipsis is one unit long, so the rest is the tail.
            const QString tail = shown.mid(1);
            EXPECT_TRUE(path.endsWith(tail)) << path.toStdString();
            EXPECT_LE(measure(shown), width) << path.toStdString();
            // When a single unit was dropped, the next longer text would be the ellipsis with the
            // whole path, which is not a tail that could be shown; that case is left out.
            if (tail.size() < path.size() - 1) {
                // One more character would not fit (a surrogate pair counts as one).
                const QString longer = QString("\u2026") + path.right(tail.size() + 1);
                EXPECT_GT(measure(longer), width) << path.toStdString() << " at " << width;
            }
        }
    }
}

// Walks along a row of buttons with Tab and, at each stop, checks the focus mark, both keys and
// what a screen reader is told.
TEST(HoverControls, ButtonsAreReachedByTabAnswerSpaceAndEnterAndAreNamed) {
    motion::ScopedNoAnimations noAnimations;
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    int taps = 0;
    // The buttons are made without a parent. Adding them to the layout hands them to the window,
    // which deletes them at the end.
    auto *icon = new HoverIconButton(icons::close, "Close search", [&] { ++taps; }, HoverIconButton::Variant::text);
    auto *chip = new ChipButton(icons::arrowBack, "Accept left", ChipButtonLook{}, [](const AppPalette &pal) {
        return ChipButtonColours{std::nullopt, pal.surfaceHover, pal.surfaceHover, pal.border, pal.textSecondary};
    });
    chip->setOnTap([&] { ++taps; });
    auto *swap = new SwapSidesButton([&] { ++taps; });
    auto *refresh = new SummaryRefreshButton([&] { ++taps; });
    auto *retry = new RetryChipButton([&] { ++taps; });
    auto *text = new AppTextButton("Cancel", [&] { ++taps; });
    row->addWidget(field);
    // The order of the table is the order in the row and the one in which Tab is expected to
    // visit. An empty name means that some name is required, but its wording is left open.
    struct Case {
        QAbstractButton *button;
        QString name;
    } cases[] = {{icon, "Close search"}, {chip, "Accept left"}, {swap, "Swap sides"},
                 {refresh, "Refresh"},   {retry, ""},             {text, "Cancel"}};
    for (const Case &c : cases)
        row->addWidget(c.button);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The walk starts from the field, so the first Tab has to reach the first button.
    field->setFocus();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button->metaObject()->className());
        // Tab goes on to the next control; the button then shows its mark in the accent.
        const QImage resting = c.button->grab().toImage();
        // The key goes to whatever has the focus, which from the second turn on is the button
        // before. That also shows that each button lets Tab pass on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), c.button);
        const QImage focused = c.button->grab().toImage();
        EXPECT_NE(resting, focused);
        // The window is given no theme, and the mark is expected in the dark palette's accent.
        EXPECT_GT(countNear(focused, c.button->rect(), AppPalette::dark().accent, 40), 2);
        const int before = taps;
        QTest::keyClick(c.button, Qt::Key_Space);
        QTest::keyClick(c.button, Qt::Key_Return);
        // Each key must count once: one tap for Space and one for Return.
        EXPECT_EQ(taps, before + 2);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c.button); // owned by the cache
        ASSERT_NE(a, nullptr);
        // Custom-drawn controls must still be announced as buttons.
        EXPECT_EQ(a->role(), QAccessible::Button);
        if (!c.name.isEmpty())
            EXPECT_EQ(a->text(QAccessible::Name), c.name);
        else
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    }
    // A click runs the button but leaves the focus where it was (a pane keeps its caret); no mark.
    field->setFocus(Qt::MouseFocusReason);
    const int before = taps;
    QTest::mouseClick(swap, Qt::LeftButton);
    EXPECT_EQ(taps, before + 1);
    // Buttons that took the focus on a click would have drawn it away from the field.
    EXPECT_TRUE(field->hasFocus());
}


// A control drawn in the accent at its edge (a checked chip's outline, a primary button's fill)
// would hide an accent ring: its focus mark adds a ring of the text colour inside a thicker accent
// one, in both themes. An unchecked chip keeps the plain accent ring.
TEST(HoverControls, FocusMarkStandsOutOnCheckedChipsAndPrimaryButtons) {
    motion::ScopedNoAnimations noAnimations;
    ensureAppFonts();
    for (const Theme &theme : kThemes) {
        SCOPED_TRACE(theme.name);
        const AppPalette &pal = *theme.palette;
        Host host(pal);
        auto *row = new QHBoxLayout(&host.widget);
        auto *field = new QLineEdit(&host.widget);
        ChipButtonLook look;
        look.height = 20;
        look.font = uiFont(11, 500);
        // Both chips get the same look and the same colours, so a difference between their marks
        // can come only from the checked state.
        const auto chipColours = [](const AppPalette &p) {
            return ChipButtonColours{withOpacity(p.accent, 0.12), withOpacity(p.accent, 0.12),
                                     withOpacity(p.accent, 0.2), withOpacity(p.accent, 0.7), p.accent};
        };
        auto *checked = new ChipButton(icons::check, "Changed", look, chipColours);
        checked->setCheckable(true);
        checked->setChecked(true);
        auto *unchecked = new ChipButton(icons::check, "Same", look, chipColours);
        unchecked->setCheckable(true);
        auto *primary = new AppFilledButton("Compare", [] {});
        row->addWidget(field);
        // The casts give the list one common type, as the three pointers have different ones.
        for (QWidget *w : {static_cast<QWidget *>(checked), static_cast<QWidget *>(unchecked),
                           static_cast<QWidget *>(primary)})
            row->addWidget(w);
        host.widget.show();
        QApplication::setActiveWindow(&host.widget);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host.widget));
        field->setFocus();
        // The chips' edge turns a stronger accent; the primary button is accent all over already.
        const struct {
            // The first flag says whether a ring of the text colour is expected, the second
            // whether focus must raise the number of accent pixels. For the primary button that
            // number says nothing, so only the inner ring is checked.
            QAbstractButton *button;
            bool innerRing, moreAccent;
        } cases[] = {{checked, true, true}, {unchecked, false, true}, {primary, true, false}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.button->text().toStdString());
            // Taken before the Tab key, as the button has no resting look to compare with once it
            // has the focus.
            const QImage resting = render(*c.button, QString("mark-rest-%1-%2").arg(theme.name, c.button->text()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), c.button);
            const QImage focused = render(*c.button, QString("mark-focus-%1-%2").arg(theme.name, c.button->text()));
            // The ring of the text colour runs 2 px inside the edge; the label lies further in.
            const QRect band = c.button->rect().adjusted(2, 2, -2, -2);
            const QRect inside = band.adjusted(1, 1, -1, -1);
            const auto ringPixels = [&](const QImage &image) {
                // Taking the inside from the band leaves a frame one pixel wide. For a button of
                // 80 by 20 the band is 76 by 16 and the inside 74 by 14, which leaves 1216 - 1036
                // = 180 pixels.
                return countNear(image, band, pal.textPrimary, 60) - countNear(image, inside, pal.textPrimary, 60);
            };
            // Zero at rest shows that the label does not reach the frame, so what is counted later
            // is the ring alone.
            EXPECT_EQ(ringPixels(resting), 0);
            if (c.innerRing)
                EXPECT_GT(ringPixels(focused), band.width()); // most of its length
            else
                EXPECT_EQ(ringPixels(focused), 0);
            if (c.moreAccent)
                EXPECT_GT(countNear(focused, c.button->rect(), pal.accent, 40),
                          countNear(resting, c.button->rect(), pal.accent, 40));
        }
    }
}
