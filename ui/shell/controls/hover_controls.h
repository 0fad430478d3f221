#pragma once
// The buttons every screen shares: labelled buttons for dialogs and forms, and the compact icon
// buttons that highlight while the pointer is over them. Colours come from the palette of the
// theme the control is shown in; texts, icons and callbacks from the owner. A control keeps no
// reference to application models.

#include "ui/shell/controls/delayed_tip.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace pelidorn {

struct AppPalette;
class AppLocalizations;

// Linear mix of two colours (all four channels); t = 0 gives a, 1 gives b.
QColor mixColours(const QColor &a, const QColor &b, qreal t);

// What the control under a focus mark shows at its edge: the window's surfaces, or the accent (a
// checked chip's accent outline, a primary button's accent fill).
enum class FocusMarkOn { surface, accent };
// Draws the keyboard focus mark of a control: an outline in the palette's accent just inside the
// box, with the box's corner radius; on an accent edge a thicker one with a ring of the text colour
// inside it. Every control of the window draws its mark through this.
void paintFocusMark(QPainter &painter, const QRectF &box, qreal radius, const AppPalette &palette,
                    FocusMarkOn on = FocusMarkOn::surface);
// Whether a widget shows its focus mark now: it has the focus and the focus came from the keyboard
// (a pointer press does not leave a mark behind).
bool showsFocusMark(const QWidget *widget);

// Return and Enter click a toolkit button that keeps the toolkit's own painting (a style sheet), as
// they click the family's buttons; Space already does.
void clickOnEnter(QAbstractButton *button);

// The one base of every control that reacts to the pointer: a button of the toolkit, so that
// keyboard focus (Tab), activation with Space and Enter, shortcuts, tooltips, the enabled state and
// the accessibility of a button come from Qt. On top it keeps one hovered flag, set on pointer
// enter and cleared on exit; an optional animation of the hover look; a tap (a click, or the press
// alone where a control acts at once); a tooltip shown after the control's own wait; and the focus
// mark, drawn over the control's own painting. A control without its own tooltip text keeps the
// toolkit's tooltip (QWidget::setToolTip) with the platform's wait.
class HoverControl : public QAbstractButton {
    Q_OBJECT
public:
    enum class TapOn { release, press };
    explicit HoverControl(QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    // 0 at rest, 1 fully hovered; follows the flag over the hover duration.
    qreal hoverProgress() const { return m_progress; }
    int hoverDurationMs() const { return m_hoverMs; }
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    // The tooltip text also names the control for assistive technology when it has no name yet.
    void setTooltipText(const QString &text);
    QString tooltipText() const { return m_tooltip; }
    void setTooltipDelayMs(int ms) { m_tip.setDelayMs(ms); }

protected:
    // The designed length of the hover animation; 0 for none.
    void setHoverDurationMs(int ms) { m_hoverMs = ms; }
    void setClickCursor(bool click);
    void setTapOn(TapOn when) { m_tapOn = when; }
    // The tooltip shows 16 px below the pointer and follows it, instead of below the control.
    void setTooltipFollowsPointer(bool follow);
    // The corner radius of the focus mark (the control's own box radius).
    void setFocusMarkRadius(qreal radius) { m_focusRadius = radius; }
    // Whether the control draws its edge in the accent now, so that its focus mark must stand out
    // from it: a checked control does (checked chips are drawn in the accent).
    virtual bool drawnOnAccent() const { return isCheckable() && isChecked(); }
    // The colour between the resting and the hovered one at the current progress.
    QColor hoverMix(const QColor &resting, const QColor &hovered) const {
        return mixColours(resting, hovered, m_progress);
    }

    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setHovered(bool hovered);
    QPoint tipPosition(QPoint pointer) const;
    // A control without a name of its own is named by its tooltip.
    void nameFromTooltip(const QString &text);

    bool m_hovered = false;
    QString m_tipName;
    bool m_followPointer = false;
    TapOn m_tapOn = TapOn::release;
    qreal m_progress = 0;
    qreal m_focusRadius = 3;
    int m_hoverMs = 0;
    QVariantAnimation m_anim;
    DelayedTip m_tip;
    QString m_tooltip;
    std::function<void()> m_onTap;
};

// The look of an icon button: its box, corner radius and icon size, and the palette colours of
// its fill, outline and icon at rest and while hovered. One painter draws every icon button from
// its look, whether it is a control of its own or a button drawn inside a list row.
struct IconButtonLook {
    QSize box;
    qreal radius = 3;
    qreal iconSize = 14;
    // The fill while hovered (none: no fill), at this opacity; it fades in from transparent.
    QColor AppPalette::*hoverFill = nullptr;
    qreal hoverFillOpacity = 1;
    // The outline while hovered (none: no outline).
    QColor AppPalette::*hoverOutline = nullptr;
    QColor AppPalette::*icon = nullptr;
    // The icon's colour while hovered (none: the resting one).
    QColor AppPalette::*hoverIcon = nullptr;
    int hoverMs = 0;
    bool clickCursor = true;
    // The fill and outline stand this far inside the box; the icon is centred in the whole box.
    qreal inset = 0;
};

namespace iconButtonLooks {
// The hover family's 20 by 20 members (merge, binary, PDF and text view variants).
IconButtonLook merge();
IconButtonLook pdf();
IconButtonLook text();
// The 36 by 36 buttons of the settings page.
IconButtonLook settings();
// The 30 by 30 buttons of the toolbar.
IconButtonLook toolbar();
// The 28 by 28 browse button of a welcome path field.
IconButtonLook browse();
// The 24 by 24 buttons of a bookmark entry.
IconButtonLook listEntry();
// The small buttons of the search bar and the pane header: the icon size plus 8 square.
IconButtonLook small(int iconSize);
// The 24 by 24 steps of the merge output's toolbar: a raised fill inside a 1 px margin.
IconButtonLook mergeOutputStep();
} // namespace iconButtonLooks

// Draws an icon button in the box: hover runs from 0 (at rest) to 1 (hovered). A colour given
// replaces the look's resting icon colour (and the hovered one where the look keeps it).
void paintIconButton(QPainter &painter, const QRectF &box, const IconButtonLook &look, char32_t icon, qreal hover,
                     const AppPalette &palette, std::optional<QColor> iconColour = std::nullopt,
                     bool mirrored = false);

// The one icon button control: its look fixes the size, colours, cursor and hover animation.
class IconButton : public HoverControl {
    Q_OBJECT
public:
    IconButton(char32_t icon, const IconButtonLook &look, QWidget *parent = nullptr);
    void setIcon(char32_t icon);
    char32_t icon() const { return m_icon; }
    void setColour(std::optional<QColor> colour);
    // A dimmed button draws its icon muted and no hover fill (an action that does nothing now).
    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }
    // The icon is mirrored in right-to-left layouts (icons that point along the reading direction).
    void setMirroredInRtl(bool mirror);
    QSize sizeHint() const override { return m_look.box; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    IconButtonLook m_look;
    std::optional<QColor> m_colour;
    bool m_dimmed = false;
    bool m_mirror = false;
};

// The compact 20 by 20 icon button; its variant fixes the highlight, colours and cursor.
class HoverIconButton : public IconButton {
    Q_OBJECT
public:
    enum class Variant { merge, pdf, binary, text };
    HoverIconButton(char32_t icon, const QString &tooltip, std::function<void()> onPressed,
                    Variant variant = Variant::merge, QWidget *parent = nullptr);
};

// The refresh icon of the folder and archive summary bars.
class SummaryRefreshButton : public HoverControl {
    Q_OBJECT
public:
    explicit SummaryRefreshButton(std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The swap control between the two path headers: 28 by 40 with lines on both sides.
class SwapSidesButton : public HoverControl {
    Q_OBJECT
public:
    explicit SwapSidesButton(std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {28, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The "Retry" chip of the archive page's error view.
class RetryChipButton : public HoverControl {
    Q_OBJECT
public:
    explicit RetryChipButton(std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The look of a chip: a small labelled button whose icon and label stand from its start edge
// over a rounded box. Its width follows the label.
struct ChipButtonLook {
    int height = 18;
    qreal radius = 3;
    // The box stands this far inside the control's edges.
    qreal inset = 0.5;
    int padStart = 6;
    int iconSize = 10;
    int gap = 3;
    int padEnd = 6;
    QFont font;
};

// The colours of a chip: the box's fill at rest, hovered and pressed (none: no fill), its 1 px
// outline (none: no outline), and the colour of the icon and the label.
struct ChipButtonColours {
    std::optional<QColor> fill, hoverFill, downFill;
    std::optional<QColor> outline;
    QColor foreground;
};

// The chip control: Tab and a click both give it the focus (it stands among rows of text, where
// the keyboard is what the user holds). Colours are asked of the owner at each paint, from the
// palette of the theme the chip is shown in.
class ChipButton : public HoverControl {
    Q_OBJECT
public:
    using Colours = std::function<ChipButtonColours(const AppPalette &)>;
    ChipButton(char32_t icon, const QString &label, const ChipButtonLook &look, Colours colours,
               QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
    ChipButtonLook m_look;
    Colours m_colours;
};

// The labelled buttons. A missing callback renders the button disabled. They take the focus on a
// click too, as the dialog buttons of the toolkit do.
class AppButtonBase : public HoverControl {
    Q_OBJECT
public:
    AppButtonBase(const QString &label, std::function<void()> onPressed, QWidget *parent = nullptr);
    void setOnPressed(std::function<void()> onPressed);

protected:
    // The overlay of the toolkit's buttons over their fill: 8 % of the foreground while hovered,
    // 12 % while pressed.
    QColor stateOverlay(const QColor &foreground) const;
    QColor disabledForeground() const;
    // The one painter of the labelled buttons: an optional fill, the state overlay, an optional
    // outline, then the optional icon and the label centred, in the foreground colour.
    void paintButton(std::optional<QColor> fill, std::optional<QColor> outline, const QColor &foreground,
                     std::optional<char32_t> icon, const QFont &font);
};

class AppFilledButton : public AppButtonBase {
    Q_OBJECT
public:
    AppFilledButton(const QString &label, std::function<void()> onPressed, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool drawnOnAccent() const override { return isEnabled(); }
};

class AppTextButton : public AppButtonBase {
    Q_OBJECT
public:
    AppTextButton(const QString &label, std::function<void()> onPressed, std::optional<QColor> colour = std::nullopt,
                  int cssWeight = 400, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QColor foreground() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_colour;
    int m_weight;
};

// The outlined button: icon and label in the colour (default the secondary text) inside a 1 px
// border.
class AppOutlinedButton : public AppTextButton {
    Q_OBJECT
public:
    AppOutlinedButton(char32_t icon, const QString &label, std::function<void()> onPressed,
                      std::optional<QColor> colour = std::nullopt, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
};

} // namespace pelidorn
