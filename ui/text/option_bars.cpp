/*
 * Lets the user change how two texts are compared and displayed, through a bar of chips with an
 * algorithm menu and a modal options dialog, and through a bar with one encoding selector per
 * side. The bars do not apply a choice themselves: setInputs copies the current values in, a tap
 * builds a changed copy and hands it to a callback, and the controls show it after the next
 * setInputs. The menus run nested event loops and write their answer into a local variable that is
 * read once exec returns. Most controls paint themselves, so their size hints and paint code share
 * the same pixel numbers.
 */
#include "ui/text/option_bars.h"

#include "engine/file_language.h"
#include "l10n/app_localizations.h"
#include "semantic/front_end.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QStyleOptionMenuItem>

namespace pelidorn {

namespace {

constexpr char32_t kBoxCheckIcon = 0xE156;

// The frame has no style of its own: auto-fill paints its whole 1 by 14 px with the palette's
// Window colour, which is set here to the border colour.
QFrame *verticalDivider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedSize(1, 14);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, appPaletteOf(parent).border);
    line->setPalette(p);
    return line;
}

// The look of the choice menus (the algorithm and the encoding menu), whose entries are plain
// actions: a check slot with the mark of the current entry, the title and an optional description
// under it. The toolkit keeps the menu's keyboard and pointer handling and its accessibility.
class ChoiceMenuStyle : public QProxyStyle {
public:
    // The second font is for the checked entry. Sizing and drawing must pick between the two in
    // the same way, or a heavier current title could be cut off.
    ChoiceMenuStyle(int rowHeight, QFont titleFont, QFont currentTitleFont)
        : m_rowHeight(rowHeight), m_titleFont(std::move(titleFont)), m_currentFont(std::move(currentTitleFont)) {}
    // Keyed by title, because the style option passes the entry's text and not its action. The
    // title must equal the action's text, and two entries of one menu cannot share a title.
    void setDescription(const QString &title, const QString &description) { m_descriptions[title] = description; }

    // The width covers the title alone: 32 px for the check slot, the text, and 8 px at the right,
    // so a 60 px title asks for 100 px. Descriptions are not measured; a menu that has them needs
    // a width set by its maker, and they wrap inside it.
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type == CT_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator) {
            const int text = QFontMetrics(item->checked ? m_currentFont : m_titleFont).horizontalAdvance(item->text);
            return {32 + text + 8, m_rowHeight};
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    // Paints whole entries, so nothing of the base style's item drawing remains. Other elements,
    // such as the menu's frame, go on to the proxied style.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *p,
                     const QWidget *widget) const override {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuItem || !item) {
            QProxyStyle::drawControl(element, option, p, widget);
            return;
        }
        const AppPalette &pal = appPaletteOf(widget);
        const QRect r = item->rect;
        // Separators keep the base style's height; just the line in their middle is drawn here.
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            p->fillRect(QRect(r.left(), r.center().y(), r.width(), 1), pal.border);
            return;
        }
        const bool enabled = item->state & State_Enabled;
        const bool current = item->checked;
        const QString description = m_descriptions.value(item->text);
        // Keyboard and pointer both arrive as State_Selected. A greyed entry gets no highlight, so
        // it does not look choosable.
        if ((item->state & State_Selected) && enabled)
            p->fillRect(r, pal.surfaceHover);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (current)
            paintIcon(*p, QRectF(r.left() + 8, r.top(), 18, r.height()), icons::check, 14, pal.accent);
        const double x = r.left() + 32;
        // QRect::right() is one less than the true edge, hence the + 1: a row from 0 with width
        // 320 gives 319 + 1 - 32 - 8 = 280 px of text.
        const double w = r.right() + 1 - x - 8;
        p->setFont(current ? m_currentFont : m_titleFont);
        // With a description the current title stays in the primary colour and is told apart by
        // its check mark and font; without one it also takes the accent colour.
        p->setPen(!enabled ? pal.textMuted : (current && description.isEmpty() ? pal.accent : pal.textPrimary));
        if (description.isEmpty()) {
            p->drawText(QRectF(x, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignLeft, item->text);
        } else {
            // In a 46 px row the title fills 4 to 22 and the description 21 to 45. A smaller row
            // height would squeeze the description, as its box is whatever height is left.
            p->drawText(QRectF(x, r.top() + 4, w, 18), Qt::AlignVCenter | Qt::AlignLeft, item->text);
            p->setFont(uiFont(10));
            p->setPen(enabled ? pal.textSecondary : pal.textMuted);
            p->drawText(QRectF(x, r.top() + 21, w, r.height() - 22), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                        description);
        }
        p->restore();
    }

private:
    int m_rowHeight;
    QFont m_titleFont, m_currentFont;
    QHash<QString, QString> m_descriptions;
};

// A choice menu with its look; the style lives as long as the menu.
QMenu *makeChoiceMenu(QWidget *parent, const QString &name, ChoiceMenuStyle *style) {
    auto *menu = new QMenu(parent);
    menu->setObjectName(name);
    // QWidget::setStyle does not take ownership, so the menu is made the parent that deletes the
    // style. A style object therefore belongs to one menu and cannot be shared.
    style->setParent(menu);
    menu->setStyle(style);
    return menu;
}

// Adds an entry whose check mark shows the current value. The mark is set once, when the menu is
// built; both menus here are built anew at each opening, so it need not follow later changes.
QAction *addChoice(QMenu *menu, const QString &title, bool current, bool enabled, std::function<void()> chosen) {
    QAction *action = menu->addAction(title);
    action->setCheckable(true);
    action->setChecked(current);
    action->setEnabled(enabled);
    // QAction::trigger fires a disabled action too; a greyed entry never chooses.
    // An action triggered from outside the menu (not by a click or a key in it) closes it too.
    QObject::connect(action, &QAction::triggered, menu, [menu, action, chosen = std::move(chosen)] {
        if (!action->isEnabled())
            return;
        // Runs before the close, so the answer is stored by the time exec returns to the opener.
        chosen();
        menu->close();
    });
    return action;
}

// The "× Anchors" link of the options bar: accent text, no border.
class TextLink : public HoverControl {
public:
    // The size is fixed from the text at construction, with 4 px to spare on each side once the
    // text is centred. The font here and in paintEvent must stay the same for the text to fit.
    TextLink(const QString &text, const QString &tooltip, QWidget *parent) : HoverControl(parent), m_text(text) {
        setClickCursor(true);
        setTooltipText(tooltip);
        setTooltipDelayMs(500);
        setAccessibleName(text);
        setFixedSize(QFontMetrics(uiFont(10, 600)).horizontalAdvance(text) + 8, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setFont(uiFont(10, 600));
        p.setPen(appPaletteOf(this).accent);
        p.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// Myers, Patience and Histogram are proper names and are not translated. The switch has no
// default, so compilers can warn when a new algorithm lacks a title; the empty string covers a
// value outside the enumeration.
QString algorithmTitle(DiffAlgorithm a) {
    const AppLocalizations &t = appLocalizationsOf();
    switch (a) {
    case DiffAlgorithm::myers: return QStringLiteral("Myers");
    case DiffAlgorithm::patience: return QStringLiteral("Patience");
    case DiffAlgorithm::histogram: return QStringLiteral("Histogram");
    case DiffAlgorithm::semantic: return t.semanticMode();
    }
    return QString();
}

} // namespace

// The left path is asked first, so with two different semantic languages the left one wins. A left
// file without one leaves the choice to the right file, so one suitable side is enough to offer
// the semantic mode.
std::optional<QString> semanticLanguageOf(const QString &leftPath, const QString &rightPath) {
    for (const QString &path : {leftPath, rightPath}) {
        const std::optional<QString> id = languageIdForExtension(path);
        if (id && semantic::isSemanticLanguage(id))
            return id;
    }
    return std::nullopt;
}

// Answers the message for the first bad line, or none when the whole text is usable. Lines are
// trimmed and blank ones skipped, so empty text passes. For "^\d+" followed by "(" on the next
// line, the first compiles and the message names "(".
std::optional<QString> validateIgnorePatterns(const QString &text) {
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (!QRegularExpression(line).isValid())
            return appLocalizationsOf().invalidPattern(line);
    }
    return std::nullopt;
}

// ----- chips -----

OptionChip::OptionChip(const QString &label, const QString &tooltip, QWidget *parent)
    : HoverControl(parent), m_label(label) {
    setTooltipText(tooltip);
    setTooltipDelayMs(500);
    setHoverDurationMs(80);
    setClickCursor(true);
    setFixedHeight(20);
    // The constructor fixes the height but not the width. Until a setter fixes that too, the Fixed
    // policy makes a layout take the width from sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

// Also resets the accessible name to the label. A chip that is to be read out differently must get
// its name after this call, as the symbol chips do after construction.
void OptionChip::setLabel(const QString &label) {
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    setFixedWidth(sizeHint().width());
    update();
}

void OptionChip::setActive(bool active) {
    m_active = active;
    setChecked(active);
    setFixedWidth(sizeHint().width());
    update();
}

// Hands the stored state on again, so a chip may be made a toggle before or after setActive.
void OptionChip::setToggle(bool toggle) {
    setCheckable(toggle);
    setChecked(m_active);
}

// A flag of the chip, apart from QWidget's enabled state, which this body leaves alone. The tap
// handler of the moves chip therefore tests isDisabledChip() itself.
void OptionChip::setDisabled(bool disabled) {
    m_disabled = disabled;
    setClickCursor(!disabled);
    update();
}

void OptionChip::setDropDown(bool on) {
    m_dropDown = on;
    setFixedWidth(sizeHint().width());
    update();
}

// Measured in the bold weight even when the chip is off, so switching it on does not shift its
// neighbours. A 30 px label gives 46 px, or 58 px with the 12 px for the drop-down arrow.
QSize OptionChip::sizeHint() const {
    const QFontMetrics fm(monoFont(12, 700));
    return {fm.horizontalAdvance(m_label) + 16 + (m_dropDown ? 12 : 0), 20};
}

void OptionChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette &pal = appPaletteOf(this);
    const bool on = isOn();
    const bool hovered = isHovered() && !m_disabled;
    // Fill and border follow the hover over the control's 80 ms animation.
    QColor text, border, fill = Qt::transparent;
    // Disabled is tested before on: a chip that is both looks greyed, and its active colours
    // return once it is enabled.
    if (m_disabled) {
        text = withOpacity(pal.textMuted, 0.4);
        border = withOpacity(pal.border, 0.2);
    } else if (on) {
        text = pal.accent;
        border = withOpacity(pal.accent, 0.7);
        fill = hoverMix(withOpacity(pal.accent, 0.12), withOpacity(pal.accent, 0.2));
    } else {
        text = hovered ? pal.textPrimary : pal.textSecondary;
        border = hoverMix(withOpacity(pal.border, 0.4), withOpacity(pal.border, 0.8));
        // The blend starts from the hover colour at zero opacity rather than from Qt::transparent,
        // which is black at zero opacity.
        fill = hoverMix(withOpacity(pal.surfaceHover, 0), pal.surfaceHover);
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // A 1 px pen is centred on the path, so the half pixel inset puts the border on whole pixels
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setFont(monoFont(12, on ? 700 : 400));
    p.setPen(text);
    // Must match sizeHint: at 58 px wide the text gets 58 - 16 - 12 = 30 px from x = 8, and the
    // arrow sits at 40 to 50, which leaves a 2 px gap before it and 8 px after it.
    const QRectF textBox(8, 0, width() - 16 - (m_dropDown ? 12 : 0), height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, m_label);
    if (m_dropDown)
        paintIcon(p, QRectF(width() - 8 - 10 - 2 + 2, 0, 10, height()), icons::arrowDropDown, 10, text);
}

// ----- algorithm menu -----

std::vector<AlgorithmMenuEntry> algorithmMenuEntries(const DiffOptions &options,
                                                     const std::optional<QString> &semanticLanguage) {
    // The semantic entry stays in the list when neither file has a semantic language; it is then
    // greyed, and its description says why. It is kept last because showAlgorithmMenu puts a
    // separator in front of it.
    const AppLocalizations &t = appLocalizationsOf();
    std::vector<AlgorithmMenuEntry> out = {
        {DiffAlgorithm::myers, algorithmTitle(DiffAlgorithm::myers), t.myersDescription()},
        {DiffAlgorithm::patience, algorithmTitle(DiffAlgorithm::patience), t.patienceDescription()},
        {DiffAlgorithm::histogram, algorithmTitle(DiffAlgorithm::histogram), t.histogramDescription()},
        {DiffAlgorithm::semantic, algorithmTitle(DiffAlgorithm::semantic),
         semanticLanguage ? t.semanticDescription() : t.semanticNotAvailable(), semanticLanguage.has_value()},
    };
    for (AlgorithmMenuEntry &e : out)
        e.current = e.value == options.algorithm;
    return out;
}

// Keeps the algorithm and its language consistent: the language is set for the semantic mode and
// cleared for the others, so none is left over from an earlier choice. Everything else, such as
// move detection and anchors, is carried over. With the semantic mode the caller should pass a
// language; the menu ensures this by greying the entry without one.
DiffOptions optionsWithAlgorithm(const DiffOptions &options, DiffAlgorithm algorithm,
                                 const std::optional<QString> &semanticLanguage) {
    DiffOptions o = options;
    o.algorithm = algorithm;
    o.language = algorithm == DiffAlgorithm::semantic ? semanticLanguage : std::nullopt;
    return o;
}

std::optional<DiffAlgorithm> showAlgorithmMenu(QWidget *anchor, const DiffOptions &options,
                                               const std::optional<QString> &semanticLanguage) {
    // The 46 px rows hold a title and a wrapped description. The raw pointer is kept for
    // setDescription; makeChoiceMenu gives the style to the menu.
    auto *style = new ChoiceMenuStyle(46, monoFont(11, 400), monoFont(11, 600));
    std::unique_ptr<QMenu> menu(makeChoiceMenu(anchor, QStringLiteral("algorithmMenu"), style));
    // Descriptions do not count in the style's width, so the width is fixed here. It leaves them
    // 280 px to wrap in.
    menu->setFixedWidth(320);
    std::optional<DiffAlgorithm> chosen;
    for (const AlgorithmMenuEntry &e : algorithmMenuEntries(options, semanticLanguage)) {
        if (e.value == DiffAlgorithm::semantic)
            menu->addSeparator();
        style->setDescription(e.title, e.description);
        const DiffAlgorithm value = e.value;
        // The reference to the local answer holds because exec blocks in this function while the
        // menu is open. If no entry is chosen, the answer stays empty and the caller changes
        // nothing.
        addChoice(menu.get(), e.title, e.current, e.enabled, [&chosen, value] { chosen = value; });
    }
    QPointer<QWidget> guard(anchor);
    menu->exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
    // A choice is also dropped when the anchor was hidden while the menu was open, for example
    // because its page is no longer shown.
    if (!guard || !guard->isVisible())
        return std::nullopt;
    return chosen;
}

// ----- labelled checkbox and pattern help -----

LabeledCheckbox::LabeledCheckbox(const QString &label, QWidget *parent) : HoverControl(parent), m_label(label) {
    setClickCursor(true);
    setHoverDurationMs(120);
    setAccessibleName(label);
}

// Stores what it is told and calls nobody. The owner's tap handler flips the option and then
// passes the new value here, so the option stays the source and the box its display.
void LabeledCheckbox::setChecked(bool checked) {
    m_checked = checked;
    update();
}

// The text starts at 24, after the 16 px box and an 8 px gap, as in paintEvent. A 100 px label
// gives 126 px, of which 2 px are slack.
QSize LabeledCheckbox::sizeHint() const {
    return {16 + 8 + QFontMetrics(uiFont(11)).horizontalAdvance(m_label) + 2, 22};
}

void LabeledCheckbox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette &pal = appPaletteOf(this);
    // Inset by half the 1.5 px pen, so box and outline together measure 16 px. At a height of 22
    // the top is 3 + 0.75 = 3.75 and the outline covers 3 to 19.
    const QRectF box(0.75, (height() - 16) / 2.0 + 0.75, 14.5, 14.5);
    if (m_checked) {
        p.setPen(QPen(pal.accent, 1.5));
        p.setBrush(pal.accent);
        p.drawRoundedRect(box, 3, 3);
        paintIcon(p, box, kBoxCheckIcon, 11, pal.surface);
    } else {
        p.setPen(QPen(pal.border, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 3, 3);
    }
    p.setFont(uiFont(11));
    p.setPen(m_checked ? pal.textPrimary : pal.textSecondary);
    p.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

PatternHelpPanel::PatternHelpPanel(QWidget *parent) : QWidget(parent) { setFixedWidth(220); }

// Built on first use and then shared. Both sizeHint and paintEvent go through the rows, so a new
// one makes the panel taller with no other change.
const std::vector<PatternHelpPanel::Row> &PatternHelpPanel::examples() {
    static const std::vector<Row> rows = {
        {"^\\s*//.*$", "comment lines (// ...)"},
        {"^\\s*#.*$", "comment lines (# ...)"},
        {"^\\s*$", "blank / whitespace-only"},
        {"^\\d+", "lines starting w/ digit"},
        {"version:.*", "lines with \"version:\""},
    };
    return rows;
}

// Two rows carry a second pattern inside their meaning text, \d in the \s row and | in the \w row,
// which is therefore drawn in the meaning's font and colour.
const std::vector<PatternHelpPanel::Row> &PatternHelpPanel::quickReference() {
    static const std::vector<Row> rows = {
        {"^", "start of line"},
        {"$", "end of line"},
        {".", "any character"},
        {".*", "anything (zero or more)"},
        {"\\s", "whitespace  \\d   digit"},
        {"\\w", "word char   |    or"},
        {"(?i)", "case-insensitive flag"},
    };
    return rows;
}

// Adds up the steps paintEvent takes: 10 above, 12 + 4 for each of the two titles, the rows, 10 +
// 1 + 10 around the rule and 10 below. With 5 + 7 rows of 14 px that is 10 + 32 + 168 + 21 + 10 =
// 241. A changed step there must be changed here too.
QSize PatternHelpPanel::sizeHint() const {
    const int rowH = QFontMetrics(monoFont(9)).height() + 2;
    return {220, 10 + 2 * (12 + 4) + int(examples().size() + quickReference().size()) * rowH + 21 + 10};
}

void PatternHelpPanel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppPalette &pal = appPaletteOf(this);
    p.setPen(QPen(pal.border, 1));
    p.setBrush(pal.background);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    const QFont title = [] {
        QFont f = uiFont(8, 700);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        return f;
    }();
    const QFont pattern = monoFont(9);
    const QFont meaning = uiFont(9);
    const int rowH = QFontMetrics(pattern).height() + 2;
    double y = 10;
    // Moves the shared y down as it draws, so the order of the calls is the layout. Patterns get
    // an 88 px column, which leaves 220 - 20 - 88 = 112 px for the meanings.
    auto section = [&](const char *name, const std::vector<Row> &rows) {
        p.setFont(title);
        p.setPen(pal.textMuted);
        p.drawText(QRectF(10, y, width() - 20, 12), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(name));
        y += 12 + 4;
        for (const Row &r : rows) {
            p.setFont(pattern);
            p.setPen(pal.accent);
            p.drawText(QRectF(10, y, 88, rowH), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(r.pattern));
            p.setFont(meaning);
            p.setPen(pal.textSecondary);
            // The meanings keep their runs of spaces: they align a second pattern.
            p.drawText(QRectF(10 + 88, y, width() - 20 - 88, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromUtf8(r.meaning));
            y += rowH;
        }
    };
    section("EXAMPLES", examples());
    y += 10;
    p.fillRect(QRectF(10, y, width() - 20, 1), pal.border);
    y += 1 + 10;
    section("QUICK REFERENCE", quickReference());
}

// ----- options dialog -----

OptionsDialog::OptionsDialog(const DiffOptions &options, const ViewOptions &viewOptions,
                             std::function<void(const DiffOptions &)> onOptionsChanged,
                             std::function<void(const ViewOptions &)> onViewOptionsChanged, QWidget *parent)
    : QDialog(parent), m_options(options), m_view(viewOptions), m_onOptions(std::move(onOptionsChanged)),
      m_onView(std::move(onViewOptionsChanged)) {
    // The dialog works on its own copies of the options. The boxes change m_view at once, the
    // patterns stay in the field, and nothing reaches the callbacks before apply(), so cancelling
    // needs no undoing.
    const AppLocalizations &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(parent ? parent : this);
    setModal(true);
    setWindowTitle(t.viewOptionsTitle());
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 12);
    col->setSpacing(10);
    auto *title = new QLabel(t.viewOptionsTitle(), this);
    title->setFont(uiFont(13, 700));
    col->addWidget(title);

    auto *boxes = new QHBoxLayout;
    boxes->setSpacing(24);
    m_wrap = new LabeledCheckbox(t.wrapLongLines(), this);
    m_whitespace = new LabeledCheckbox(t.showWhitespaceOption(), this);
    m_wrap->setChecked(m_view.wrapLines);
    m_whitespace->setChecked(m_view.showWhitespace);
    // The box does not toggle itself; the handler flips the dialog's copy and shows the result.
    m_wrap->setOnTap([this] {
        m_view.wrapLines = !m_view.wrapLines;
        m_wrap->setChecked(m_view.wrapLines);
    });
    m_whitespace->setOnTap([this] {
        m_view.showWhitespace = !m_view.showWhitespace;
        m_whitespace->setChecked(m_view.showWhitespace);
    });
    boxes->addWidget(m_wrap);
    boxes->addWidget(m_whitespace);
    boxes->addStretch(1);
    col->addLayout(boxes);
    auto *rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rp = rule->palette();
    rp.setColor(QPalette::Window, pal.border);
    rule->setPalette(rp);
    col->addWidget(rule);
    auto *caption = new QLabel(t.patterns().toUpper(), this);
    QFont cf = uiFont(10, 700);
    caption->setFont(cf);
    QPalette capPal = caption->palette();
    capPal.setColor(QPalette::WindowText, pal.textMuted);
    caption->setPalette(capPal);
    col->addWidget(caption);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *fieldCol = new QVBoxLayout;
    fieldCol->setSpacing(4);
    m_field = new QPlainTextEdit(this);
    m_field->setFont(monoFont(12));
    m_field->setPlaceholderText(t.ignorePatternsHint());
    const int lineH = QFontMetrics(m_field->font()).lineSpacing();
    // The 12 px are added on top of the text lines. With a 15 px line the field may be 102 to 132
    // px high.
    m_field->setMinimumHeight(lineH * 6 + 12);
    m_field->setMaximumHeight(lineH * 8 + 12);
    m_field->setPlainText(options.ignorePatterns);
    m_field->setAccessibleName(t.patterns());
    // Tab moves on to the buttons (a regular expression writes a tab as \t).
    m_field->setTabChangesFocus(true);
    // The text colours go through the palette: a style sheet "color" would draw the hint as if it
    // had been typed.
    QPalette fieldColours = m_field->palette();
    fieldColours.setColor(QPalette::Text, pal.textPrimary);
    fieldColours.setColor(QPalette::PlaceholderText, pal.textMuted);
    m_field->setPalette(fieldColours);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 4px; background: %3; }"
                                          "QPlainTextEdit:focus { border: 1px solid %2; }")
                               .arg(pal.border.name(), pal.accent.name(), pal.surfaceSunken.name()));
    fieldCol->addWidget(m_field);
    m_errorLabel = new QLabel(this);
    m_errorLabel->setFont(uiFont(11));
    QPalette ep = m_errorLabel->palette();
    ep.setColor(QPalette::WindowText, pal.removedStrong);
    m_errorLabel->setPalette(ep);
    m_errorLabel->setWordWrap(true);
    // A hidden widget takes no room in the layout, so the error line appears below the field only
    // when there is a message.
    m_errorLabel->hide();
    fieldCol->addWidget(m_errorLabel);
    fieldCol->addStretch(1);
    row->addLayout(fieldCol, 1);
    row->addWidget(new PatternHelpPanel(this), 0, Qt::AlignTop);
    col->addLayout(row);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = new AppTextButton(t.cancel(), [this] { reject(); }, std::nullopt, 400, this);
    m_apply = new AppTextButton(t.apply(), [this] { apply(); }, pal.accent, 600, this);
    actions->addWidget(m_cancel);
    actions->addWidget(m_apply);
    col->addLayout(actions);
    // 560 px of content plus the two 20 px side margins. After the 220 px help panel and the 12 px
    // gap, 328 px remain for the pattern field.
    setFixedWidth(560 + 40);
    // A stored pattern that does not compile shows no error until the text changes.
    connect(m_field, &QPlainTextEdit::textChanged, this, &OptionsDialog::validate);
}

// Runs on every text change, but touches the widgets only when the message differs from the last
// one. Typing on within a valid text costs no new layout, while moving from one bad line to
// another replaces the message.
void OptionsDialog::validate() {
    const std::optional<QString> error = validateIgnorePatterns(m_field->toPlainText());
    if (error == m_error)
        return;
    m_error = error;
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->setVisible(error.has_value());
    m_apply->setEnabled(!error);
}

// Hands over both option sets, changed or not, the view options first. The diff options are those
// from the opening with just the patterns replaced. The callbacks run before accept(), thus while
// the dialog is still open.
void OptionsDialog::apply() {
    if (m_error)
        return;
    if (m_onView)
        m_onView(m_view);
    if (m_onOptions)
        m_onOptions(m_options.withIgnorePatterns(m_field->toPlainText()));
    accept();
}

void OptionsDialog::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), appPaletteOf(this).surface);
}

// ----- options bar -----

DiffOptionsBar::DiffOptionsBar(QWidget *parent) : QWidget(parent) {
    const AppLocalizations &t = appLocalizationsOf();
    setFixedHeight(28);
    auto *row = new QHBoxLayout(this);
    // The 1 px bottom margin keeps the chips off the border line that paintEvent draws in the last
    // row.
    row->setContentsMargins(12, 0, 12, 1);
    row->setSpacing(6);
    // The position is the link between four lists: these labels, the tooltips, the flags in the
    // tap handler and the setActive calls in setInputs. A new or moved chip must change in each of
    // them.
    const QString labels[4] = {QStringLiteral("aA"), QStringLiteral("¶"), QStringLiteral("·⎵"), QStringLiteral("⎵⎵")};
    const QString tips[4] = {t.ignoreCase(), t.ignoreLineEndings(), t.ignoreTrailingWhitespace(),
                             t.ignoreAllWhitespaceOption()};
    for (int i = 0; i < 4; ++i) {
        m_chips[i] = new OptionChip(labels[i], tips[i], this);
        // The symbols say little when read out: the chip is named by what it ignores.
        m_chips[i]->setAccessibleName(tips[i]);
        m_chips[i]->setToggle(true);
        m_chips[i]->setOnTap([this, i] {
            // Flips one flag in a copy and sends it out; chip 2, for instance, flips
            // ignoreTrailingWhitespace. The chip itself keeps its look until setInputs brings the
            // new options back.
            DiffOptions o = m_options;
            bool *flags[4] = {&o.ignoreCase, &o.ignoreLineEndings, &o.ignoreTrailingWhitespace, &o.ignoreWhitespace};
            *flags[i] = !*flags[i];
            emitOptions(o);
        });
        row->addWidget(m_chips[i]);
    }
    row->addWidget(verticalDivider(this));
    // The label is a placeholder: setInputs, called at the end of the constructor, replaces it
    // with the title of the actual algorithm.
    m_algorithm = new OptionChip(QStringLiteral("Histogram"), t.diffAlgorithm(), this);
    m_algorithm->setDropDown(true);
    m_algorithm->setOnTap([this] { openAlgorithmMenu(); });
    row->addWidget(m_algorithm);
    row->addWidget(verticalDivider(this));
    m_moves = new OptionChip(t.moves(), t.detectMovedBlocksOption(), this);
    m_moves->setToggle(true);
    m_moves->setOnTap([this] {
        // Set while the semantic algorithm is chosen. The tap must then leave detectMoves as it
        // is.
        if (m_moves->isDisabledChip())
            return;
        emitOptions(m_options.withDetectMoves(!m_options.detectMoves));
    });
    row->addWidget(m_moves);
    m_anchorsDivider = verticalDivider(this);
    row->addWidget(m_anchorsDivider);
    auto *anchors = new TextLink(t.clearAnchors(), t.clearAllAnchorPairs(), this);
    m_anchors = anchors;
    anchors->setOnTap([this] { emitOptions(m_options.withAnchors({})); });
    row->addWidget(m_anchors);
    row->addWidget(verticalDivider(this));
    m_optionsChip = new OptionChip(t.optionsButton(), t.viewOptionsTooltip(), this);
    m_optionsChip->setOnTap([this] { openOptionsDialog(); });
    row->addWidget(m_optionsChip);
    row->addStretch(1);
    // Needs the child widgets above to exist. It gives the bar a defined look, with default
    // options and empty paths, before its owner passes real values.
    setInputs(DiffOptions(), ViewOptions(), QString(), QString());
}

// The one way state enters the bar. The options become the base for the next tap, so the owner
// must call this after accepting a change; otherwise later taps start from old values.
void DiffOptionsBar::setInputs(const DiffOptions &options, const ViewOptions &viewOptions, const QString &leftPath,
                               const QString &rightPath) {
    m_options = options;
    m_view = viewOptions;
    m_semantic = semanticLanguageOf(leftPath, rightPath);
    m_chips[0]->setActive(options.ignoreCase);
    m_chips[1]->setActive(options.ignoreLineEndings);
    m_chips[2]->setActive(options.ignoreTrailingWhitespace);
    m_chips[3]->setActive(options.ignoreWhitespace);
    m_algorithm->setLabel(algorithmTitle(options.algorithm));
    // Histogram counts as the normal state, so the chip lights up for the other algorithms.
    m_algorithm->setActive(options.algorithm != DiffAlgorithm::histogram);
    m_moves->setActive(options.detectMoves);
    // The active state is kept under the greyed look. Going from semantic back to another
    // algorithm shows the earlier choice again, because optionsWithAlgorithm does not touch
    // detectMoves.
    m_moves->setDisabled(options.algorithm == DiffAlgorithm::semantic);
    // The divider and the link appear together; without anchors both go, so no two dividers stand
    // side by side.
    m_anchorsDivider->setVisible(!options.anchors.isEmpty());
    m_anchors->setVisible(!options.anchors.isEmpty());
    // Lit when something behind the dialog differs from plain viewing, so one ignore pattern is
    // enough even with both boxes off.
    m_optionsChip->setActive(viewOptions.wrapLines || viewOptions.showWhitespace || !options.ignorePatterns.isEmpty());
}

// Does not store the options in m_options; that is left to the owner's setInputs.
void DiffOptionsBar::emitOptions(const DiffOptions &o) {
    if (onOptionsChanged)
        onOptionsChanged(o);
}

void DiffOptionsBar::openAlgorithmMenu() {
    // The options and the language are copied before the menu opens. A setInputs during the nested
    // loop could change the members, and the choice would then be combined with values the menu
    // did not show.
    const DiffOptions before = m_options;
    const std::optional<QString> semantic = m_semantic;
    QPointer<DiffOptionsBar> self(this);
    const std::optional<DiffAlgorithm> chosen = showAlgorithmMenu(m_algorithm, before, semantic);
    if (!self || !chosen)
        return;
    emitOptions(optionsWithAlgorithm(before, *chosen, semantic));
}

void DiffOptionsBar::openOptionsDialog() {
    // One dialog at a time. The pointer is still set while the callbacks run from apply(), so a
    // request to open made from there does nothing.
    if (m_dialog)
        return;
    QPointer<DiffOptionsBar> self(this);
    OptionsDialog dialog(
        m_options, m_view,
        [self](const DiffOptions &o) {
            if (self)
                self->emitOptions(o);
        },
        [self](const ViewOptions &v) {
            if (self && self->onViewOptionsChanged)
                self->onViewOptionsChanged(v);
        },
        this);
    m_dialog = &dialog;
    dialog.exec();
    // The dialog is a local object, so the pointer must be cleared before this function ends.
    if (self)
        m_dialog = nullptr;
}

void DiffOptionsBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(rect(), pal.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.border);
}

// ----- encoding bar -----

const QStringList &encodingChoices() {
    // These names are values as well as labels: the chosen one goes to onChoose as it stands and
    // is compared with the forced encoding to set the check mark. They are therefore not
    // translated, and renaming one changes what the owner receives.
    static const QStringList names = {QStringLiteral("UTF-8"), QStringLiteral("UTF-16 LE"), QStringLiteral("UTF-16 BE"),
                                      QStringLiteral("Latin-1")};
    return names;
}

EncodingSelector::EncodingSelector(QWidget *parent) : HoverControl(parent) {
    setClickCursor(true);
    setTooltipText(appLocalizationsOf().reinterpretEncoding());
    setTooltipDelayMs(600);
    setOnTap([this] { openMenu(); });
    setFixedHeight(23);
}

// The encoding is what the selector displays; the forced one decides the highlight and the check
// mark. With no forced encoding the menu marks "Auto", whatever encoding is displayed.
void EncodingSelector::setInputs(const std::optional<QString> &encoding, const std::optional<QString> &lineEnding,
                                 const std::optional<QString> &forced) {
    m_encoding = encoding;
    m_lineEnding = lineEnding;
    m_forced = forced;
    update();
}

// Serves the width calculation; paintEvent draws the same pieces in two fonts, so a change here
// must be made there too. UTF-8 without a known line ending reads "UTF-8 ▾  ·  –".
QString EncodingSelector::shownText() const {
    const QString dash = QStringLiteral("–");
    return m_encoding.value_or(dash) + QStringLiteral(" ▾") + QStringLiteral("  ·  ") + m_lineEnding.value_or(dash);
}

// Measures the whole text in the heavier weight used for a forced encoding, so the hint need not
// change with it. The 24 px are 12 on each side.
QSize EncodingSelector::sizeHint() const { return {QFontMetrics(uiFont(10, 600)).horizontalAdvance(shownText()) + 24, 23}; }

// The answer has two levels: an empty outer value means the menu was dismissed, and an empty inner
// value means "Auto". The entries write through the pointer, so it must stay valid as long as the
// menu can be used.
QMenu *EncodingSelector::buildMenu(QWidget *parent, EncodingChoice *answer) const {
    QMenu *menu = makeChoiceMenu(parent, QStringLiteral("encodingMenu"), new ChoiceMenuStyle(28, uiFont(11), uiFont(11)));
    const AppLocalizations &t = appLocalizationsOf();
    auto add = [&](const QString &text, std::optional<QString> value) {
        // Assigning the inner optional fills the outer one even when the inner is empty, which
        // keeps "Auto" apart from a dismissal. Two empty optionals compare equal, so "Auto" is
        // marked when nothing is forced.
        addChoice(menu, text, value == m_forced, true, [answer, value] { *answer = value; });
    };
    add(t.auto_(), std::nullopt);
    menu->addSeparator();
    for (const QString &name : encodingChoices())
        add(name, name);
    menu->setMinimumWidth(180);
    return menu;
}

void EncodingSelector::openMenu() {
    // Declared before the menu and so destroyed after it: the entries hold a pointer to this
    // variable.
    EncodingChoice answer;
    std::unique_ptr<QMenu> menu(buildMenu(this, &answer));
    QPointer<EncodingSelector> self(this);
    // The menu opens at the tap point; from the keyboard (no pointer over the control) below it.
    const QPoint at = rect().contains(mapFromGlobal(QCursor::pos())) ? QCursor::pos()
                                                                      : mapToGlobal(QPoint(0, height()));
    menu->exec(at);
    if (self)
        handleChoice(answer);
}

void EncodingSelector::handleChoice(const EncodingChoice &choice) {
    // Dismissed: nothing changes. Only "Auto" (an empty inner value) returns to detection.
    if (!choice)
        return;
    // Choosing the marked entry again calls nothing. With "Latin-1" forced, "Auto" differs from it
    // and reaches onChoose as an empty value.
    if (*choice == m_forced)
        return;
    if (onChoose)
        onChoose(*choice);
}

void EncodingSelector::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    if (isHovered())
        p.fillRect(rect(), pal.surfaceHover);
    const QString dash = QStringLiteral("–");
    const QString enc = m_encoding.value_or(dash) + QStringLiteral(" ▾");
    // The encoding stands out in weight and colour only when it was forced. This is why the text
    // is drawn in two parts, the line ending staying in the plain font.
    const QFont encFont = uiFont(10, m_forced ? 600 : 400);
    double x = 12;
    p.setFont(encFont);
    p.setPen(m_forced ? pal.accent : pal.textMuted);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, enc);
    // The second part starts where the first ends, measured in the font just used: after 50 px of
    // text it begins at 12 + 50 = 62.
    x += QFontMetricsF(encFont).horizontalAdvance(enc);
    p.setFont(uiFont(10));
    p.setPen(pal.textMuted);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("  ·  ") + m_lineEnding.value_or(dash));
}

EncodingBar::EncodingBar(QWidget *parent) : QWidget(parent) {
    setFixedHeight(24);
    auto *row = new QHBoxLayout(this);
    // The 1 px top margin leaves room for the border line of paintEvent; with the 23 px selectors
    // it makes up the bar's 24 px.
    row->setContentsMargins(0, 1, 0, 0);
    row->setSpacing(0);
    m_left = new EncodingSelector(this);
    m_right = new EncodingSelector(this);
    // The two selectors are told apart by their side, not by their place on the screen.
    const auto &t = appLocalizationsOf();
    m_left->setAccessibleName(t.onLeftSide(t.reinterpretEncoding()));
    m_right->setAccessibleName(t.onRightSide(t.reinterpretEncoding()));
    // Both selectors get the same stretch, so the bar's width is shared between them and the
    // divider stays in the middle.
    row->addWidget(m_left, 1);
    auto *divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, appPaletteOf(this).border);
    divider->setPalette(dp);
    row->addWidget(divider);
    row->addWidget(m_right, 1);
}

void EncodingBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(rect(), pal.surface);
    p.fillRect(QRect(0, 0, width(), 1), pal.border);
}

} // namespace pelidorn
