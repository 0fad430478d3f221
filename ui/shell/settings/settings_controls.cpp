/*
 * Builds the palette-coloured widgets the settings screens share, from labels, fields and
 * drop-downs to self-painted buttons, chips, switches, links and the icon-button lists. The
 * painted controls take their colours from the palette at paint time, and their size hints repeat
 * the offsets used in painting, so the two must change together. A tap runs the callback given at
 * construction. A list is a view that owns its model and a delegate reading that model's rows. For
 * a section that rebuilds itself, replaceSectionBody notes the focused list and swaps the body,
 * the caller fills the returned column, and restoreListFocus then puts the keyboard back.
 */
#include "ui/shell/settings/settings_controls.h"

#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"

#include <QComboBox>
#include <QRadioButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace pelidorn {


// The colour is written into the label's own style sheet at creation, so a label that should take
// another colour has to be restyled or built again.
QLabel *settingsLabel(const QString &text, qreal px, int weight, const QColor &colour, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setFont(uiFont(px, weight));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColour(colour)));
    l->setWordWrap(true);
    return l;
}

// The parent is needed for more than ownership: the palette is looked up from it, and its colours
// are fixed into the field here.
QLineEdit *settingsTextField(const QString &hint, bool mono, QWidget *parent) {
    auto *f = new QLineEdit(parent);
    const AppPalette &pal = appPaletteOf(parent);
    f->setPlaceholderText(hint);
    f->setFont(mono ? monoFont(12) : uiFont(12));
    // The text colours go through the palette: a style sheet "color" would draw the hint in
    // the typed text's colour.
    QPalette p = f->palette();
    p.setColor(QPalette::Text, pal.textPrimary);
    p.setColor(QPalette::PlaceholderText, pal.textMuted);
    f->setPalette(p);
    f->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 4px; "
                                    "padding: 6px 8px; } QLineEdit:focus { border: 1px solid %3; }")
                         .arg(cssColour(pal.surface), cssColour(pal.border), cssColour(accentColor())));
    return f;
}

LabelledField outlinedField(const QString &label, bool secret, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    const AppPalette &pal = appPaletteOf(parent);
    col->addWidget(settingsLabel(label, 11, 400, pal.textMuted, box));
    QLineEdit *field = settingsTextField(QString(), false, box);
    if (secret) {
        // Secrets never echo, and the platform's input methods do not learn them.
        field->setEchoMode(QLineEdit::Password);
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    }
    // The visible label is a separate QLabel with no buddy link to the field, so the field needs
    // the name itself for a screen reader to announce it.
    field->setAccessibleName(label);
    col->addWidget(field);
    return {box, field};
}

namespace {
// Replaces the closed box's painting entirely, without calling QComboBox's own paintEvent; the
// style sheet therefore only has to colour the popup list.
class SettingsDropDown : public QComboBox {
public:
    SettingsDropDown(bool underline, QWidget *parent) : QComboBox(parent), m_underline(underline) {
        const AppPalette &pal = appPaletteOf(parent);
        setFont(uiFont(12));
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; "
                                     "selection-background-color: %4; }")
                          .arg(cssColour(pal.surface), cssColour(pal.textPrimary), cssColour(pal.border),
                               cssColour(pal.surfaceHover)));
    }
    // Takes the widest item rather than the current one, so the control keeps its width when the
    // choice changes. The 4 px are the text's side room and the 20 px the arrow: a widest item of
    // 60 px gives 84, of which painting leaves the text 62. With no items the width is 24.
    QSize sizeHint() const override {
        int w = 0;
        for (int i = 0; i < count(); ++i)
            w = std::max(w, fontMetrics().horizontalAdvance(itemText(i)));
        return {w + 4 + 20, fontMetrics().height() + 10};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = appPaletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(pal.textPrimary);
        p.setFont(font());
        // The text starts 2 px in and stops where the 20 px arrow box begins, hence the 22.
        p.drawText(QRectF(2, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft, currentText());
        paintIcon(p, QRectF(width() - 20, (height() - 20) / 2.0, 20, 20), icons::arrowDropDown, 20, pal.textSecondary);
        if (m_underline)
            p.fillRect(QRectF(0, height() - 1, width(), 1), pal.border);
        if (showsFocusMark(this))
            paintFocusMark(p, QRectF(rect()), 3, pal);
    }

private:
    bool m_underline;
};
} // namespace

QComboBox *settingsDropDown(bool underline, QWidget *parent) { return new SettingsDropDown(underline, parent); }

namespace {
// Draws its own circle and label in place of the style's; the exclusive selection between siblings
// still comes from QRadioButton.
class SettingsRadio : public QRadioButton {
public:
    SettingsRadio(const QString &label, QWidget *parent) : QRadioButton(label, parent) {
        setFont(uiFont(12));
        setCursor(Qt::PointingHandCursor);
    }
    // 26 is the x at which paintEvent starts the label, past the circle; the width is rounded up
    // so a fractional text width is not cut.
    QSize sizeHint() const override {
        return {int(std::ceil(26 + QFontMetricsF(font()).horizontalAdvance(text()))), 24};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The style's own hit area would follow the style's layout, not the one drawn here, so the
    // whole rectangle counts, including space a layout added to the right of the label.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = appPaletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With centre 9 and radius 7 the ring spans x 2 to 16, which leaves 10 px, less the pen's
        // half width, before the label at 26.
        const QPointF c(9, height() / 2.0);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(isChecked() ? accentColor() : pal.textSecondary, 1.5));
        p.drawEllipse(c, 7, 7);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(accentColor());
            p.drawEllipse(c, 3.5, 3.5);
        }
        p.setPen(pal.textPrimary);
        p.setFont(font());
        p.drawText(QRectF(26, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        // Round the circle and the label, not the width a layout stretched the button to.
        if (showsFocusMark(this))
            paintFocusMark(p, QRectF(0, 0, std::min(width(), sizeHint().width() + 4), height()), 3, pal);
    }
};
} // namespace

QRadioButton *settingsRadio(const QString &label, QWidget *parent) { return new SettingsRadio(label, parent); }

// ---- SettingsIconButton ----

SettingsIconButton::SettingsIconButton(char32_t icon, const QString &tooltip, std::function<void()> onPressed, QWidget *parent)
    : IconButton(icon, iconButtonLooks::settings(), parent) {
    setTooltipText(tooltip);
    setOnTap(std::move(onPressed));
}

// ---- SettingsActionButton ----

SettingsActionButton::SettingsActionButton(char32_t icon, const QString &label, std::function<void()> onPressed,
                                           bool danger, QWidget *parent)
    : HoverControl(parent), m_icon(icon), m_label(label), m_danger(danger) {
    setHoverDurationMs(100);
    // Read before the callback is moved away below, since a moved-from std::function can no longer
    // tell whether an action was given.
    const bool enabled = bool(onPressed);
    setEnabled(enabled);
    setClickCursor(enabled);
    setOnTap(std::move(onPressed));
    setAccessibleName(label);
    m_spinTimer.setInterval(50);
    // One step of 30 degrees each 50 ms makes 12 steps, so a full turn takes 600 ms; the modulo
    // keeps the angle in 0 to 330.
    connect(&m_spinTimer, &QTimer::timeout, this, [this] {
        m_spin = (m_spin + 30) % 360;
        update();
    });
}

// The sum follows paintEvent from left to right: 12 margin, 13 icon, 6 gap, the label, 12 margin.
// A label 50.2 px wide gives 93.2, rounded up to 94.
QSize SettingsActionButton::sizeHint() const {
    const QFontMetricsF fm(uiFont(11, 500));
    return {int(std::ceil(12 + 13 + 6 + fm.horizontalAdvance(m_label) + 12)), 30};
}

void SettingsActionButton::setBusy(bool busy) {
    m_busy = busy;
    setEnabled(!busy && isEnabled());
    if (busy)
        m_spinTimer.start();
    else
        m_spinTimer.stop();
    update();
}

// Being disabled outranks danger, so a disabled dangerous button is muted, not red. The spinner
// uses this colour too and is muted as well, because setBusy(true) disables the button.
QColor SettingsActionButton::foreground() const {
    const AppPalette &pal = appPaletteOf(this);
    if (!isEnabled())
        return pal.textMuted;
    return m_danger ? pal.removedText : accentColor();
}

void SettingsActionButton::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    const QColor fg = foreground();
    const bool live = isEnabled();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A disabled button is held at zero progress, so it shows no hover colours even with the
    // pointer over it.
    const qreal t = live ? hoverProgress() : 0;
    p.setPen(QPen(mixColours(pal.border, withOpacity(fg, 0.5), t), 1));
    // The fade starts from the foreground at zero opacity instead of a plain transparent colour,
    // so only the opacity changes on the way to 10 %.
    p.setBrush(mixColours(withOpacity(fg, 0), withOpacity(fg, 0.1), t));
    p.drawRoundedRect(box, 4, 4);
    const QRectF iconBox(12, (height() - 13) / 2.0, 13, 13);
    if (m_busy) {
        p.setPen(QPen(fg, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // QPainter counts arc angles in sixteenths of a degree, counter-clockwise. The negated
        // start therefore turns the arc clockwise: m_spin 30 starts at -480. The span of 270
        // degrees leaves a quarter open, which makes the turning visible.
        p.drawArc(iconBox.adjusted(0.5, 0.5, -0.5, -0.5), -m_spin * 16, 270 * 16);
    } else {
        paintIcon(p, iconBox, m_icon, 13, fg);
    }
    p.setFont(uiFont(11, 500));
    p.setPen(fg);
    p.drawText(QRectF(iconBox.right() + 6, 0, width() - iconBox.right() - 6, height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_label);
}

// ---- ThemeModeChip ----

ThemeModeChip::ThemeModeChip(char32_t icon, const QString &label, bool selected, std::function<void()> onTap,
                             QWidget *parent)
    : HoverControl(parent), m_icon(icon), m_label(label), m_selected(selected) {
    setHoverDurationMs(100);
    setClickCursor(true);
    setOnTap(std::move(onTap));
    setAccessibleName(label);
    setCheckable(true);
    setChecked(selected);
}

// The weight must be chosen as in paintEvent, because the semibold label of a selected chip is
// usually wider than the regular one. The label starts at 12 + 14 + 6 = 32 and has 14 px after it.
QSize ThemeModeChip::sizeHint() const {
    const QFontMetricsF fm(uiFont(12, m_selected ? 600 : 400));
    return {int(std::ceil(12 + 14 + 6 + fm.horizontalAdvance(m_label) + 14)), 32};
}

void ThemeModeChip::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor();
    QColor fg;
    if (m_selected) {
        p.setPen(QPen(withOpacity(accent, 0.6), 1.5));
        p.setBrush(withOpacity(accent, 0.12));
        // The inset is half the pen width, 0.75 for the 1.5 px pen and 0.5 for the 1 px pen below,
        // so that the stroke stays inside the widget instead of being clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
        fg = accent;
    } else {
        p.setPen(QPen(pal.border, 1));
        p.setBrush(hoverMix(withOpacity(pal.surfaceHover, 0), pal.surfaceHover));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        fg = pal.textSecondary;
    }
    const QRectF iconBox(12, (height() - 14) / 2.0, 14, 14);
    paintIcon(p, iconBox, m_icon, 14, fg);
    p.setPen(fg);
    p.setFont(uiFont(12, m_selected ? 600 : 400));
    p.drawText(QRectF(iconBox.right() + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

// ---- SettingsSwitchRow ----

namespace {
// The toolkit switch is 59 by 40 with a 52 by 32 track; drawn at 60 %.
constexpr qreal kSwitchW = 59 * 0.6;
constexpr qreal kSwitchH = 40 * 0.6;
} // namespace

SettingsSwitchRow::SettingsSwitchRow(const QString &label, bool on, qreal labelPx, bool mutedLabel,
                                     std::function<void(bool)> onChanged, QWidget *parent)
    : HoverControl(parent), m_label(label), m_on(on), m_px(labelPx), m_muted(mutedLabel) {
    setClickCursor(true);
    setAccessibleName(label);
    setCheckable(true);
    setChecked(on);
    // m_on is read when the tap happens, not when the row is built, so the reported value is the
    // inverse of what the last setOn left. Nothing is changed here: the switch moves only when the
    // owner calls setOn.
    setOnTap([this, onChanged = std::move(onChanged)] {
        if (onChanged)
            onChanged(!m_on);
    });
}

QSize SettingsSwitchRow::sizeHint() const {
    const QFontMetricsF fm(uiFont(m_px));
    return {int(std::ceil(kSwitchW + 4 + fm.horizontalAdvance(m_label) + 2)), int(std::ceil(kSwitchH))};
}

// m_on drives the painting and the checked state is what assistive tools read, so both are set
// together; setting one alone would let them disagree.
void SettingsSwitchRow::setOn(bool on) {
    m_on = on;
    setChecked(on);
    update();
}

void SettingsSwitchRow::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal y = (height() - kSwitchH) / 2.0;
    // The offsets centre the track in the unscaled switch: (59 - 52) / 2 = 3.5 across and (40 -
    // 32) / 2 = 4 down. Scaled, the track begins at x 2.1 and is 31.2 by 19.2.
    const QRectF track(3.5 * 0.6, y + 4 * 0.6, 52 * 0.6, 32 * 0.6);
    const QColor accent = accentColor();
    p.setPen(m_on ? Qt::NoPen : QPen(pal.border, 1.2));
    p.setBrush(m_on ? withOpacity(accent, 0.3) : pal.border);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = m_on ? 24 * 0.6 : 16 * 0.6;
    // The thumb's centre lies half a track height from the end it rests at, which is the centre of
    // that rounded end: x 23.7 when on and 11.7 when off. Its diameter is 14.4 when on and 9.6
    // when off.
    const qreal cx = m_on ? track.right() - track.height() / 2 : track.left() + track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(m_on ? accent : pal.textMuted);
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
    p.setPen(m_muted ? pal.textMuted : pal.textPrimary);
    p.setFont(uiFont(m_px));
    p.drawText(QRectF(kSwitchW + 4, 0, width() - kSwitchW - 4, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

// ---- SettingsLink ----

SettingsLink::SettingsLink(const QString &label, const QString &address, const QColor &colour, bool tooltip,
                           std::function<void(const QString &)> open, QWidget *parent)
    : HoverControl(parent), m_label(label), m_address(address), m_colour(colour) {
    setClickCursor(true);
    if (tooltip) {
        setTooltipText(address);
        setTooltipDelayMs(300);
    }
    // Read out by what it says; where it leads is its description.
    setAccessibleName(label);
    setAccessibleDescription(address);
    // The tooltip flag also decides the kind of link: one without a tooltip is taken as a mail
    // address and opened with "mailto:" in front, one with a tooltip is opened as it stands. The
    // lambda holds its own copy of the address, so it does not depend on the widget's fields.
    setOnTap([open = std::move(open), target = address, mail = !tooltip] {
        if (open)
            open(mail ? QStringLiteral("mailto:") + target : target);
    });
}

QSize SettingsLink::sizeHint() const {
    const QFontMetricsF fm(uiFont(11));
    return {int(std::ceil(fm.horizontalAdvance(m_label))) + 2, int(std::ceil(fm.height())) + 2};
}

void SettingsLink::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QFont f = uiFont(11);
    f.setUnderline(isHovered());
    p.setFont(f);
    p.setPen(m_colour);
    p.drawText(rect(), Qt::AlignCenter, m_label);
}

// ---- Header and card ----

SettingsPageHeader::SettingsPageHeader(const QString &title, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(44);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 12, 5);
    row->setSpacing(8);
    m_back = new SettingsIconButton(icons::arrowBack, QString(), std::move(onBack), this);
    m_back->setObjectName(QStringLiteral("settingsBack"));
    row->addWidget(m_back);
    const AppPalette &pal = appPaletteOf(parent);
    QLabel *t = settingsLabel(title, 13, 600, pal.textPrimary, this);
    // Starts from the font settingsLabel already set, so the letter spacing is added without
    // losing the size and weight.
    QFont f = t->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    t->setFont(f);
    // settingsLabel turns wrapping on, but the bar has a fixed height with room for a single line.
    t->setWordWrap(false);
    t->setObjectName(QStringLiteral("settingsTitle"));
    row->addWidget(t, 1);
}

void SettingsPageHeader::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.fillRect(rect(), pal.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.border);
}

namespace {
class CardBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        const AppPalette &pal = appPaletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pal.border, 1));
        p.setBrush(pal.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};
} // namespace

QWidget *settingsSectionCard(const QString &title, QWidget *content, QWidget *parent) {
    auto *card = new QWidget(parent);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    const AppPalette &pal = appPaletteOf(parent);
    QLabel *t = settingsLabel(title, 13, 600, pal.textPrimary, card);
    t->setObjectName(QStringLiteral("sectionTitle"));
    col->addWidget(t);
    auto *box = new CardBox(card);
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(16, 16, 16, 16);
    inner->setSpacing(0);
    // The content now belongs to the box and is deleted with the card, so a caller must not delete
    // it separately or keep its pointer longer than the card.
    content->setParent(box);
    inner->addWidget(content);
    col->addWidget(box);
    return card;
}

// ---- settings lists ----

void SettingsListModel::setRows(QVector<SettingsListRow> rows) {
    // The reset makes attached views drop their current row and their indexes, so a row number to
    // be kept has to be saved before the call. The swap must stay between the two calls, or a view
    // could read rows that no longer match its state.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// A valid parent means a row, and rows have no children in this flat list.
int SettingsListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant SettingsListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SettingsListRow &r = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return r.text;
    // The marker is painted apart from the text, so it is joined on here; otherwise a screen
    // reader would miss it. The tooltip carries the text alone, in full where the row cuts it
    // short.
    case Qt::AccessibleTextRole: return r.marker.isEmpty() ? r.text : r.text + QLatin1Char(' ') + r.marker;
    default: return {};
    }
}

namespace {

constexpr int kListButton = 36;
constexpr int kListRowGap = 4;

// The width a one-line label of the settings look takes for the text.
int markerWidth(const QString &text) {
    // Measured through a real QLabel, so the width includes whatever margins the label adds and
    // not just the glyphs. A QLabel needs the running QApplication and the GUI thread.
    QLabel label(text);
    label.setFont(uiFont(11));
    return label.sizeHint().width();
}

// Reads the whole SettingsListRow from the model by row number instead of going through data(),
// which offers no buttons, weight or separate marker. It therefore works only with the model it
// was built for, and needs valid indexes, as row() does no range check of its own.
class SettingsRowDelegate : public RowListDelegate {
public:
    SettingsRowDelegate(const SettingsListModel &model, int textGap, QObject *parent)
        : RowListDelegate(iconButtonLooks::settings(), parent), m_model(model), m_textGap(textGap) {}
    int rowHeight(const QModelIndex &) const override { return kListButton + kListRowGap; }
    QVector<RowButton> buttons(const QModelIndex &index, const QRect &row) const override {
        const SettingsListRow &r = m_model.row(index.row());
        QVector<RowButton> out;
        // QRect::right() is the last pixel inside, so 1 is added to get the edge. In a row from 0
        // to 299 with two buttons, x starts at 300 - 72 = 228 and the second button at 264, ending
        // flush with the row. paintRow computes the same start and must stay in step, or the text
        // would run under the buttons.
        int x = row.right() + 1 - int(r.buttons.size()) * kListButton;
        for (const auto &[id, icon] : r.buttons) {
            out.append(RowButton{id, icon, QString(), std::nullopt, QRect(x, row.top(), kListButton, kListButton)});
            x += kListButton;
        }
        return out;
    }
    void paintRow(QPainter &p, const QRect &row, const QModelIndex &index, bool, const AppPalette &pal) const override {
        const SettingsListRow &r = m_model.row(index.row());
        // Laid out as a row of widgets: the text takes what the marker and the buttons leave.
        int end = row.right() + 1 - int(r.buttons.size()) * kListButton;
        // The caller's gap applies only when the text meets the buttons directly; with a marker
        // between them, a fixed 4 px after the marker replaces it. For buttons starting at 228, a
        // gap of 8 ends the text at 220, while a marker 40 px wide is drawn from 184 and ends the
        // text there.
        if (r.marker.isEmpty() && !r.buttons.isEmpty())
            end -= m_textGap;
        if (!r.marker.isEmpty()) {
            end -= 4;
            const int w = markerWidth(r.marker);
            end -= w;
            p.setFont(uiFont(11));
            p.setPen(pal.textMuted);
            p.drawText(QRect(end, row.top(), w, kListButton), Qt::AlignLeft | Qt::AlignVCenter, r.marker);
        }
        const QFont font = uiFont(12, r.semibold ? 600 : 400);
        const QFontMetrics fm(font);
        const int h = fm.height() + 4;
        // Centred in the 36 px button height, not in the 40 px row, so the text lines up with the
        // icons. In a narrow row end can fall left of the row, and the clamp then gives an empty
        // width instead of a negative one.
        const QRect text(row.left(), row.top() + (kListButton - h) / 2, std::max(0, end - row.left()), h);
        p.setFont(font);
        p.setPen(pal.textPrimary);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(r.text, Qt::ElideRight, text.width()));
    }
private:
    // Held by reference: settingsList makes the model and this delegate children of the same list,
    // which keeps the model there while the list paints.
    const SettingsListModel &m_model;
    // The gap between the text and the first button.
    int m_textGap;
};

} // namespace

RowListView *settingsList(const QString &accessibleName, QVector<SettingsListRow> rows, int textGap, QWidget *parent) {
    auto *list = new RowListView(parent);
    list->setAccessibleName(accessibleName);
    auto *model = new SettingsListModel;
    model->setParent(list);
    // settingsListModel finds the model by this exact name, so the two strings must change
    // together.
    model->setObjectName(QStringLiteral("settingsListModel"));
    model->setRows(std::move(rows));
    list->setRowDelegate(new SettingsRowDelegate(*model, textGap, list));
    list->setModel(model);
    return list;
}

// Gives nothing unless one of the lists itself has the focus; focus on another control of the body
// is not recorded. A focused list with no current row counts as being at row 0.
std::optional<ListFocus> focusedList(const QWidget *body) {
    if (!body)
        return std::nullopt;
    for (const RowListView *list : body->findChildren<RowListView *>())
        if (list->hasFocus())
            return ListFocus{list->objectName(), list->currentIndex().isValid() ? list->currentIndex().row() : 0};
    return std::nullopt;
}

void restoreListFocus(QWidget *body, const std::optional<ListFocus> &focus) {
    if (!body || !focus)
        return;
    // The match is by object name, and settingsList sets none, so the section has to give the
    // rebuilt list the same name as the old one before this runs.
    auto *list = body->findChild<RowListView *>(focus->listName);
    if (!list || list->model()->rowCount() == 0)
        return;
    // The rebuild may have removed rows, often the very one acted on: row 4 in a list that now has
    // 3 rows becomes row 2. An empty list has returned above, so the index cannot be -1.
    list->setCurrentIndex(list->model()->index(std::min(focus->row, list->model()->rowCount() - 1), 0));
    list->setFocus(Qt::OtherFocusReason);
}

QVBoxLayout *replaceSectionBody(QWidget *section, QWidget *&body, std::optional<ListFocus> &focus) {
    // Must come first: hiding the old body takes the focus away from its lists, and nothing would
    // be found afterwards.
    focus = focusedList(body);
    if (body) {
        // deleteLater leaves the old body a child of the section until control returns to the
        // event loop. Hiding it takes it out of the layout meanwhile, so the two bodies are not
        // shown one above the other.
        body->hide();
        body->deleteLater();
    }
    body = new QWidget(section);
    // The section must already have a layout, as this call does not check for one. body is the
    // caller's own pointer, so from here on it refers to the new widget.
    section->layout()->addWidget(body);
    body->show();
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// Returns null for a null list, and for one that settingsList did not build when it has no model
// child of that name.
SettingsListModel *settingsListModel(const RowListView *list) {
    return list ? list->findChild<SettingsListModel *>(QStringLiteral("settingsListModel")) : nullptr;
}

} // namespace pelidorn
