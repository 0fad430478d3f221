/*
 * Draws flat buttons and drives their hover, focus, tooltip and click behaviour. HoverControl
 * turns enter and leave into a progress from 0 to 1, which the icon and small action buttons use
 * to blend colours, while the chip and labelled buttons switch theirs by state. Mouse, Space and
 * Enter all end in QAbstractButton's clicked signal, which runs the one tap handler. Subclasses
 * set their size, colours and cursor in the constructor and paint in paintEvent();
 * HoverControl::event() then adds the keyboard focus mark on top, so they need no code for it.
 */
#include "ui/shell/controls/hover_controls.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/motion.h"

#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <QPainterPath>

namespace pelidorn {

// Blends channel by channel, alpha included, with t clamped to 0 to 1: a channel of 0.2 and one of
// 0.6 at t = 0.25 give 0.3. The channels are not weighted by alpha, so fading from transparent
// black would pass through darker shades; callers fade from the same colour at alpha 0.
QColor mixColours(const QColor &a, const QColor &b, qreal t) {
    t = qBound<qreal>(0, t, 1);
    const QColor x = a.toRgb(), y = b.toRgb();
    return QColor::fromRgbF(x.redF() + (y.redF() - x.redF()) * t, x.greenF() + (y.greenF() - x.greenF()) * t,
                            x.blueF() + (y.blueF() - x.blueF()) * t, x.alphaF() + (y.alphaF() - x.alphaF()) * t);
}

namespace {

void fillRounded(QPainter &p, const QRectF &r, qreal radius, const QColor &fill) {
    if (fill.alpha() == 0)
        return;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill);
}

void strokeRounded(QPainter &p, const QRectF &r, qreal radius, const QColor &colour, qreal width = 1) {
    if (colour.alpha() == 0)
        return;
    // A pen is centred on its path, so moving in by half its width keeps the whole stroke inside
    // r. The painter's pen and brush stay changed afterwards, and later drawing has to set its
    // own.
    const qreal h = width / 2;
    p.setPen(QPen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(h, h, -h, -h), radius, radius);
}

} // namespace

void paintFocusMark(QPainter &p, const QRectF &box, qreal radius, const AppPalette &pal, FocusMarkOn on) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (on == FocusMarkOn::accent) {
        // An accent ring alone hardly differs from the control's own accent outline or fill: the
        // ring is thicker and a ring of the text colour inside it sets it apart.
        strokeRounded(p, box, radius, pal.accent, 2);
        // The accent ring is 2 wide, so this one starts 2 further in, exactly where the other
        // ends, with its radius reduced to match and never below 0.
        strokeRounded(p, box.adjusted(2, 2, -2, -2), std::max<qreal>(0, radius - 2), pal.textPrimary, 1);
    } else {
        strokeRounded(p, box, radius, pal.accent, 1.5);
    }
    p.restore();
}

bool showsFocusMark(const QWidget *w) {
    // Qt sets this attribute on the window when the focus moves by keyboard, so a control focused
    // by a click shows no mark until then.
    return w->hasFocus() && w->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

namespace {

// The keypad's Enter arrives with KeypadModifier set, so that one modifier is let through; Ctrl,
// Shift or Alt with Enter is left to other handlers.
bool isPlainEnter(const QKeyEvent *event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           !(event->modifiers() & ~Qt::KeypadModifier);
}

class EnterClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress && isPlainEnter(static_cast<QKeyEvent *>(event))) {
            // The cast holds because clickOnEnter() is the one place that installs this filter,
            // and it takes a QAbstractButton. Returning true afterwards ends the event, so neither
            // the button nor its parents act on the same key.
            static_cast<QAbstractButton *>(watched)->click();
            return true;
        }
        return false;
    }
};

} // namespace

// The filter is a child of the button and goes away with it. After a second call for the same
// button a key press still clicks once, because the filter that sees the key first stops it.
void clickOnEnter(QAbstractButton *button) { button->installEventFilter(new EnterClicks(button)); }

// ---- HoverControl ----

HoverControl::HoverControl(QWidget *parent) : QAbstractButton(parent), m_tip(this, 500) {
    setAttribute(Qt::WA_Hover);
    // Reached by Tab; a pointer press leaves the focus where it was (a pane keeps its caret).
    setFocusPolicy(Qt::TabFocus);
    // The layouts place these controls as plain widgets, not as push buttons.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        update();
    });
    // Every way of activating the control ends in clicked, so the handler is run from here and
    // nowhere else; calling it directly in an event handler as well would run it twice.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
}

// The accessible name follows the tooltip until someone sets another one. m_tipName remembers the
// last name taken from a tooltip: "Open" changes to "Close" along with the tooltip, but after
// setAccessibleName("Load file") the comparison fails and that name stays.
void HoverControl::nameFromTooltip(const QString &text) {
    if (accessibleName().isEmpty() || accessibleName() == m_tipName) {
        setAccessibleName(text);
        m_tipName = text;
    }
}

void HoverControl::setTooltipText(const QString &text) {
    m_tooltip = text;
    nameFromTooltip(text);
}

void HoverControl::setClickCursor(bool click) {
    if (click)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void HoverControl::setTooltipFollowsPointer(bool follow) {
    m_followPointer = follow;
    // Without mouse tracking Qt reports moves only while a button is held, and the tip could not
    // follow the pointer.
    setMouseTracking(follow);
}

// Relative to the control: 16 px below the pointer when following it, otherwise the middle of the
// bottom edge, such as (14, 40) for a control of 28 by 40.
QPoint HoverControl::tipPosition(QPoint pointer) const {
    return m_followPointer ? pointer + QPoint(0, 16) : QPoint(width() / 2, height());
}

void HoverControl::setHovered(bool hovered) {
    // A repeated call for the same state must not restart a running fade.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    const qreal target = hovered ? 1.0 : 0.0;
    const int duration = motion::durationMs(m_hoverMs);
    m_anim.stop();
    if (duration <= 0) {
        m_progress = target;
    } else {
        // The fade starts from where the last one stopped, so turning back halfway does not jump:
        // a pointer that leaves at 0.4 fades from 0.4 to 0, over the full duration.
        m_anim.setStartValue(m_progress);
        m_anim.setEndValue(target);
        m_anim.setDuration(duration);
        m_anim.start();
    }
    // With a duration of 0 no animation step asks for a repaint, so it is asked for here.
    update();
}

void HoverControl::enterEvent(QEvent *event) {
    setHovered(true);
    if (!m_tooltip.isEmpty()) {
        const auto *enter = dynamic_cast<QEnterEvent *>(event);
        // Should the event carry no position, the cursor's global position is used instead.
        m_tip.track(m_tooltip, tipPosition(enter ? enter->pos() : mapFromGlobal(QCursor::pos())));
    }
    QAbstractButton::enterEvent(event);
}

void HoverControl::leaveEvent(QEvent *event) {
    setHovered(false);
    // hide() also hides the application's one shared tooltip, so a control with nothing pending
    // leaves it alone.
    if (!m_tip.pending().isEmpty())
        m_tip.hide();
    QAbstractButton::leaveEvent(event);
}

void HoverControl::mousePressEvent(QMouseEvent *event) {
    // In press mode the base class never sees the press, so the release that follows does not
    // click a second time. click() does nothing on a disabled button.
    if (event->button() == Qt::LeftButton && m_tapOn == TapOn::press) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void HoverControl::mouseMoveEvent(QMouseEvent *event) {
    // track() restarts the wait only for a new text, so moving about inside the control does not
    // put the tip off; an empty tooltip changes nothing there.
    if (m_followPointer && m_hovered)
        m_tip.track(m_tooltip, tipPosition(event->pos()));
    QAbstractButton::mouseMoveEvent(event);
}

void HoverControl::keyPressEvent(QKeyEvent *event) {
    // Enter activates like Space, as on the toolkit's own dialog buttons.
    if (isPlainEnter(event)) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool HoverControl::event(QEvent *event) {
    // A control with its own tooltip text follows its own wait, not the platform's.
    if (event->type() == QEvent::ToolTip && !m_tooltip.isEmpty())
        return true;
    // A text set through Qt's own setToolTip() names the control too, under the same rule as
    // setTooltipText().
    if (event->type() == QEvent::ToolTipChange)
        nameFromTooltip(toolTip());
    // The base class runs paintEvent() in here, and the painter used there has ended when it
    // returns. The focus mark can therefore open its own painter and lands on top.
    const bool handled = QAbstractButton::event(event);
    // The focus mark goes over whatever the control painted, still inside the same paint event.
    if (event->type() == QEvent::Paint && showsFocusMark(this)) {
        QPainter p(this);
        paintFocusMark(p, QRectF(rect()), m_focusRadius, appPaletteOf(this),
                       drawnOnAccent() ? FocusMarkOn::accent : FocusMarkOn::surface);
    }
    return handled;
}

// ---- icon buttons ----

namespace iconButtonLooks {

// Some looks build on others: pdf() and text() start from this one, toolbar() and
// mergeOutputStep() from settings(). A change to a base reaches them except where they set the
// field again; a new hoverMs in settings() would reach toolbar() but not mergeOutputStep().
IconButtonLook merge() {
    IconButtonLook l{QSize(20, 20), 3, 14, &AppPalette::accent, 0.15};
    l.icon = &AppPalette::textSecondary;
    l.clickCursor = false;
    return l;
}

IconButtonLook pdf() {
    IconButtonLook l = merge();
    l.hoverFillOpacity = 0.12;
    l.icon = &AppPalette::accent;
    return l;
}

IconButtonLook text() {
    IconButtonLook l = merge();
    l.iconSize = 15;
    l.icon = &AppPalette::textPrimary;
    l.hoverIcon = &AppPalette::accent;
    l.hoverMs = 80;
    l.clickCursor = true;
    return l;
}

IconButtonLook settings() {
    IconButtonLook l{QSize(36, 36), 4, 18, &AppPalette::surfaceHover};
    l.icon = &AppPalette::textSecondary;
    l.hoverIcon = &AppPalette::textPrimary;
    l.hoverMs = 100;
    return l;
}

IconButtonLook toolbar() {
    IconButtonLook l = settings();
    l.box = QSize(30, 30);
    l.iconSize = 17;
    return l;
}

IconButtonLook browse() {
    IconButtonLook l{QSize(28, 28), 4, 16, &AppPalette::surfaceHover};
    l.icon = &AppPalette::textSecondary;
    return l;
}

IconButtonLook listEntry() {
    IconButtonLook l{QSize(24, 24), 4, 15, &AppPalette::surfaceHover};
    l.icon = &AppPalette::textSecondary;
    return l;
}

IconButtonLook small(int iconSize) {
    // The box is 8 px larger than the icon in both directions: an icon of 12 gets a box of 20 by
    // 20.
    IconButtonLook l{QSize(iconSize + 8, iconSize + 8), 3, qreal(iconSize), &AppPalette::surfaceHover};
    l.icon = &AppPalette::textSecondary;
    return l;
}

IconButtonLook mergeOutputStep() {
    IconButtonLook l = settings();
    l.box = QSize(24, 24);
    l.iconSize = 16;
    l.hoverMs = 0;
    // The hover shape is drawn 1 px in on each side, 22 by 22, while the button still takes clicks
    // on its full 24 by 24.
    l.inset = 1;
    return l;
}

} // namespace iconButtonLooks

void paintIconButton(QPainter &p, const QRectF &box, const IconButtonLook &look, char32_t icon, qreal hover,
                     const AppPalette &pal, std::optional<QColor> iconColour, bool mirrored) {
    const QRectF inner = box.adjusted(look.inset, look.inset, -look.inset, -look.inset);
    if (look.hoverFill) {
        const QColor fill = withOpacity(pal.*look.hoverFill, look.hoverFillOpacity);
        // The fill fades in from its own colour at alpha 0, so only the opacity changes on the
        // way: a fill of opacity 0.12 is at 0.06 when hover is 0.5.
        fillRounded(p, inner, look.radius, mixColours(withOpacity(fill, 0), fill, hover));
    }
    if (look.hoverOutline) {
        const QColor line = pal.*look.hoverOutline;
        strokeRounded(p, inner, look.radius, mixColours(withOpacity(line, 0), line, hover));
    }
    // The caller's colour comes before the look's, and textSecondary is the last resort. Without a
    // hover colour in the look the icon keeps its resting colour.
    const QColor resting = iconColour.value_or(look.icon ? pal.*look.icon : pal.textSecondary);
    const QColor hovered = look.hoverIcon ? pal.*look.hoverIcon : resting;
    paintIcon(p, box, icon, look.iconSize, mixColours(resting, hovered, hover), mirrored);
}

IconButton::IconButton(char32_t icon, const IconButtonLook &look, QWidget *parent)
    : HoverControl(parent), m_icon(icon), m_look(look) {
    setFixedSize(look.box);
    setHoverDurationMs(look.hoverMs);
    setClickCursor(look.clickCursor);
    setFocusMarkRadius(look.radius);
}

void IconButton::setIcon(char32_t icon) {
    m_icon = icon;
    update();
}

void IconButton::setColour(std::optional<QColor> colour) {
    m_colour = std::move(colour);
    update();
}

// Dimming is only a matter of painting: the button stays enabled and still takes clicks.
// paintEvent() then holds the hover at 0 and puts textMuted before any colour from setColour().
void IconButton::setDimmed(bool dimmed) {
    m_dimmed = dimmed;
    update();
}

void IconButton::setMirroredInRtl(bool mirror) {
    m_mirror = mirror;
    update();
}

void IconButton::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIconButton(p, QRectF(rect()), m_look, m_icon, m_dimmed ? 0 : hoverProgress(), pal,
                    m_dimmed ? std::optional<QColor>(pal.textMuted) : m_colour,
                    m_mirror && layoutDirection() == Qt::RightToLeft);
}

HoverIconButton::HoverIconButton(char32_t icon, const QString &tooltip, std::function<void()> onPressed,
                                 Variant variant, QWidget *parent)
    : IconButton(icon,
                 variant == Variant::pdf    ? iconButtonLooks::pdf()
                 : variant == Variant::text ? iconButtonLooks::text()
                                            : iconButtonLooks::merge(),
                 parent) {
    setTooltipText(tooltip);
    setOnTap(std::move(onPressed));
    // The other variants keep the wait of 500 ms that HoverControl starts with.
    if (variant == Variant::text)
        setTooltipDelayMs(400);
}

// ---- SummaryRefreshButton ----

SummaryRefreshButton::SummaryRefreshButton(std::function<void()> onTap, QWidget *parent) : HoverControl(parent) {
    setFixedSize(14, 14);
    // With no label of its own, the button also takes its accessible name from this text, which is
    // read once, at construction.
    setTooltipText(appLocalizationsOf().refresh());
    setOnTap(std::move(onTap));
    setClickCursor(true);
}

void SummaryRefreshButton::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(rect()), icons::refresh, 14, hoverMix(pal.textMuted, pal.accent));
}

// ---- SwapSidesButton ----

SwapSidesButton::SwapSidesButton(std::function<void()> onTap, QWidget *parent) : HoverControl(parent) {
    setFixedSize(28, 40);
    setTooltipText(appLocalizationsOf().swapSides());
    setOnTap(std::move(onTap));
    setHoverDurationMs(100);
    setClickCursor(true);
}

void SwapSidesButton::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.fillRect(rect(), hoverMix(pal.surfaceSunken, pal.surfaceHover));
    // The side lines go over the fill, which covers the full width, and they lie on whole pixels,
    // so antialiasing is turned on only afterwards for the icon.
    p.fillRect(QRect(0, 0, 1, height()), pal.border);
    p.fillRect(QRect(width() - 1, 0, 1, height()), pal.border);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, QRectF(rect()), icons::swapSides, 15, hoverMix(pal.textSecondary, pal.accent));
}

// ---- RetryChipButton ----

namespace {
constexpr int kChipPadX = 12;
constexpr int kChipPadY = 5;
}

RetryChipButton::RetryChipButton(std::function<void()> onTap, QWidget *parent) : HoverControl(parent) {
    setOnTap(std::move(onTap));
    // There is no tooltip to take a name from and the label is only painted, never passed to
    // setText(), so the name is set by hand.
    setAccessibleName(appLocalizationsOf().retry());
    setHoverDurationMs(100);
    setClickCursor(true);
    setFixedSize(sizeHint());
}

QSize RetryChipButton::sizeHint() const {
    const QFontMetricsF fm(uiFont(12, 600));
    // The text is rounded up before the padding is added on both sides: a label 30.4 wide gives 31
    // + 24 = 55.
    return QSize(qCeil(fm.horizontalAdvance(appLocalizationsOf().retry())) + 2 * kChipPadX,
                 qCeil(fm.height()) + 2 * kChipPadY);
}

void RetryChipButton::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // Fill and label change together: while the tint grows to the full accent, the label goes from
    // the accent to the colour meant for use on it.
    fillRounded(p, box, 4, hoverMix(withOpacity(pal.accent, 0.10), pal.accent));
    strokeRounded(p, box, 4, withOpacity(pal.accent, 0.60));
    p.setFont(uiFont(12, 600));
    p.setPen(hoverMix(pal.accent, onAccentColor()));
    p.drawText(box, Qt::AlignCenter, appLocalizationsOf().retry());
}

// ---- ChipButton ----

ChipButton::ChipButton(char32_t icon, const QString &label, const ChipButtonLook &look, Colours colours,
                       QWidget *parent)
    : HoverControl(parent), m_icon(icon), m_look(look), m_colours(std::move(colours)) {
    setText(label);
    // Unlike the HoverControl default, a click takes the focus here as well as Tab.
    setFocusPolicy(Qt::StrongFocus);
    setClickCursor(true);
    setFocusMarkRadius(look.radius);
    // As tall as its look wherever a layout places it, as the toolkit's tool buttons are.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ChipButton::sizeHint() const {
    const QFontMetrics fm(m_look.font);
    return QSize(m_look.padStart + m_look.iconSize + m_look.gap + fm.horizontalAdvance(text()) + m_look.padEnd,
                 m_look.height);
}

void ChipButton::paintEvent(QPaintEvent *) {
    // The colours are asked for at every paint with the palette of that moment, so nothing has to
    // be refreshed when the palette changes. The function must not be empty, as calling an empty
    // std::function throws.
    const ChipButtonColours c = m_colours(appPaletteOf(this));
    // Pressed comes before hovered, and hovered before resting. If the chosen state has no fill,
    // none is drawn; it does not fall back to another state's.
    const std::optional<QColor> fill = isDown() ? c.downFill : isHovered() ? c.hoverFill : c.fill;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (fill || c.outline) {
        const qreal in = m_look.inset;
        p.setPen(c.outline ? QPen(*c.outline, 1) : QPen(Qt::NoPen));
        p.setBrush(fill ? QBrush(*fill) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(QRectF(rect()).adjusted(in, in, -in, -in), m_look.radius, m_look.radius);
    }
    paintIcon(p, QRectF(m_look.padStart, 0, m_look.iconSize, height()), m_icon, m_look.iconSize, c.foreground);
    p.setFont(m_look.font);
    p.setPen(c.foreground);
    // The same sum as in sizeHint(), so that the label starts where it was measured. In a wider
    // button the extra space ends up to the right of the label.
    const int labelX = m_look.padStart + m_look.iconSize + m_look.gap;
    p.drawText(QRectF(labelX, 0, width() - labelX, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- labelled buttons ----

namespace {
constexpr int kButtonMinHeight = 36;
constexpr int kFilledPadX = 16;
constexpr int kTextPadX = 8;
constexpr int kIconSize = 14;
constexpr int kIconGap = 8;
constexpr qreal kRadius = 5;

QSize labelledSize(const QString &label, const QFont &font, bool icon, int padX) {
    const QFontMetricsF fm(font);
    const qreal w = fm.horizontalAdvance(label) + (icon ? kIconSize + kIconGap : 0) + 2 * padX;
    return QSize(qCeil(w), kButtonMinHeight);
}
} // namespace

AppButtonBase::AppButtonBase(const QString &label, std::function<void()> onPressed, QWidget *parent)
    : HoverControl(parent) {
    setClickCursor(true);
    setFocusPolicy(Qt::StrongFocus);
    setFocusMarkRadius(kRadius);
    setText(label);
    setOnPressed(std::move(onPressed));
    setMinimumHeight(kButtonMinHeight);
}

// A button without a handler is disabled, and setting one enables it again, whatever setEnabled()
// said before. The test has to come first, because the move leaves onPressed without a dependable
// value.
void AppButtonBase::setOnPressed(std::function<void()> onPressed) {
    setEnabled(bool(onPressed));
    setOnTap(std::move(onPressed));
}

// A veil of the label's own colour, stronger when pressed than when hovered. It follows the state
// at once and not the fade; a disabled button gets none.
QColor AppButtonBase::stateOverlay(const QColor &foreground) const {
    if (!isEnabled())
        return Qt::transparent;
    if (isDown())
        return withOpacity(foreground, 0.12);
    if (isHovered())
        return withOpacity(foreground, 0.08);
    return Qt::transparent;
}

QColor AppButtonBase::disabledForeground() const { return withOpacity(appPaletteOf(this).textPrimary, 0.38); }

void AppButtonBase::paintButton(std::optional<QColor> fill, std::optional<QColor> outline, const QColor &foreground,
                                std::optional<char32_t> icon, const QFont &font) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (fill)
        fillRounded(p, box, kRadius, *fill);
    // The veil lies over the fill but under outline, icon and label, which keep their full colour.
    // fillRounded() skips it when it is transparent.
    fillRounded(p, box, kRadius, stateOverlay(foreground));
    if (outline)
        strokeRounded(p, box, kRadius, *outline);
    // The icon and the label centred in the box.
    const QFontMetricsF fm(font);
    const qreal textWidth = fm.horizontalAdvance(text());
    const qreal total = textWidth + (icon ? kIconSize + kIconGap : 0);
    // Icon, gap and label are centred as one block: in a box 120 wide, a label of 50 with an icon
    // makes 72, so the icon starts at 24 and the label at 46.
    qreal x = box.center().x() - total / 2;
    if (icon) {
        paintIcon(p, QRectF(x, box.center().y() - kIconSize / 2.0, kIconSize, kIconSize), *icon, kIconSize, foreground);
        x += kIconSize + kIconGap;
    }
    p.setFont(font);
    p.setPen(foreground);
    // One spare pixel keeps rounding from cutting into the last letter.
    p.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// The theme's label on a primary fill is black; disabled buttons use the toolkit's muted shades.
AppFilledButton::AppFilledButton(const QString &label, std::function<void()> onPressed, QWidget *parent)
    : AppButtonBase(label, std::move(onPressed), parent) {}

// Size and weight must stay the same as in paintEvent() below.
QSize AppFilledButton::sizeHint() const { return labelledSize(text(), uiFont(12, 500), false, kFilledPadX); }

void AppFilledButton::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    const bool on = isEnabled();
    paintButton(on ? pal.accent : withOpacity(pal.textPrimary, 0.12), std::nullopt,
                on ? QColor(Qt::black) : disabledForeground(), std::nullopt, uiFont(12, 500));
}

AppTextButton::AppTextButton(const QString &label, std::function<void()> onPressed, std::optional<QColor> colour,
                             int cssWeight, QWidget *parent)
    : AppButtonBase(label, std::move(onPressed), parent), m_colour(std::move(colour)), m_weight(cssWeight) {}

QColor AppTextButton::foreground() const {
    // A colour given by the caller counts only while the button is enabled; disabled, it has the
    // same muted shade as the other labelled buttons.
    return isEnabled() ? m_colour.value_or(appPaletteOf(this).textSecondary) : disabledForeground();
}

QSize AppTextButton::sizeHint() const { return labelledSize(text(), uiFont(12, m_weight), false, kTextPadX); }

void AppTextButton::paintEvent(QPaintEvent *) {
    paintButton(std::nullopt, std::nullopt, foreground(), std::nullopt, uiFont(12, m_weight));
}

AppOutlinedButton::AppOutlinedButton(char32_t icon, const QString &label, std::function<void()> onPressed,
                                     std::optional<QColor> colour, QWidget *parent)
    : AppTextButton(label, std::move(onPressed), std::move(colour), 500, parent), m_icon(icon) {}

// Replaces the text button's hint, to make room for the icon and its gap, 22 px, and for the wider
// padding of 16 a side. The weight of 500 matches the one its constructor passes on.
QSize AppOutlinedButton::sizeHint() const { return labelledSize(text(), uiFont(12, 500), true, kFilledPadX); }

void AppOutlinedButton::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    paintButton(std::nullopt, isEnabled() ? pal.border : withOpacity(pal.textPrimary, 0.12), foreground(), m_icon,
                uiFont(12, 500));
}

} // namespace pelidorn
