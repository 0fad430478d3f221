/*
 * Shows the start page: the brand, two path fields with a Compare button, and a list of recent
 * comparisons that unfolds below them. Typed paths, drops and recent tiles end in calls to the
 * controller or its tab manager, while the browse menus only fill a field and leave the start to
 * the user. The recent list is thrown away and built again whenever it is toggled, and when the
 * controller reports a change while it is open. Its model belongs to the page and is refilled for
 * each new list, and the tile delegate draws from that model.
 */
#include "ui/shell/window/welcome_page.h"

#include "engine/path_names.h"
#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/brand.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/row_list.h"
#include "ui/shell/window/drop_targets.h"
#include "ui/shell/window/toolbar.h"

#include <cmath>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace pelidorn {

namespace {

// The page background: the dot grid and the four corner brackets. It paints every pixel it
// covers, so the window need not fill the same area with its background colour first.
class WelcomeCanvas : public QWidget {
public:
    explicit WelcomeCanvas(QWidget *parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
protected:
    // The background goes first, limited to the exposed area; the dots and brackets are drawn over
    // it.
    void paintEvent(QPaintEvent *event) override {
        QPainter p(this);
        const AppPalette &pal = appPaletteOf(this);
        p.fillRect(event->rect(), pal.background);
        paintDotGrid(p, size(), withOpacity(pal.textPrimary, pal.isDark ? 0.05 : 0.12), event->rect());
        const QColor bracket = withOpacity(accentColor(), 0.4);
        // Moves the origin to the bracket's corner, since paintCornerBracket takes no position;
        // save and restore keep the four moves from adding up.
        const auto bracketAt = [&](qreal x, qreal y, bool top, bool left) {
            p.save();
            p.translate(x, y);
            paintCornerBracket(p, bracket, top, left);
            p.restore();
        };
        bracketAt(20, 20, true, true);
        // The right and bottom brackets start 40 before the edge, which leaves a margin of 20 for
        // a bracket 20 across: at a width of 800 the left one starts at 20 and the right one at
        // 760.
        bracketAt(width() - 40, 20, true, false);
        bracketAt(20, height() - 40, false, true);
        bracketAt(width() - 40, height() - 40, false, false);
    }
};

// Icons and labels of the content kinds, wrapped in centred lines at most 480 wide.
class SupportedKindsRow : public QWidget {
public:
    explicit SupportedKindsRow(QWidget *parent) : QWidget(parent) {
        const auto &t = appLocalizationsOf();
        m_items = {{icons::pdf, QStringLiteral("PDF")},  {icons::word, QStringLiteral("Word")},
                   {icons::excel, QStringLiteral("Excel")}, {icons::images, t.imagesKind()},
                   {icons::archive, t.archivesKind()},     {icons::gitLabel, QStringLiteral("Git")},
                   {icons::remote, t.remoteKind()}};
        setFixedWidth(480);
        // Runs after the items are set, because lines measures them. Lines are 16 high with 10
        // between them, so two lines take 42 and three take 68.
        setFixedHeight(int(lines().size() * 16 + (lines().size() - 1) * 10));
    }
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = appPaletteOf(this).textMuted;
        const QFont f = font11();
        qreal y = 0;
        for (const auto &line : lines()) {
            // Each line is centred by itself from its own measured width.
            qreal x = (width() - lineWidth(line)) / 2;
            for (int i : line) {
                paintIcon(p, QRectF(x, y, 13, 16), m_items[i].first, 13, c);
                p.setFont(f);
                p.setPen(c);
                const qreal w = labelWidth(i);
                p.drawText(QRectF(x + 18, y, w + 2, 16), Qt::AlignVCenter | Qt::AlignLeft, m_items[i].second);
                // An item is 13 of icon, 5 of gap and its label; 16 more lead to the next item.
                x += 18 + w + 16;
            }
            // 16 for the line and 10 for the gap, the same figures as the fixed height in the
            // constructor.
            y += 26;
        }
    }
private:
    // Measuring and painting both use this font with its letter spacing; a different one in either
    // place would put the line breaks and the centring off.
    static QFont font11() {
        QFont f = uiFont(11.5);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
        return f;
    }
    qreal labelWidth(int i) const { return QFontMetricsF(font11()).horizontalAdvance(m_items[i].second); }
    qreal itemWidth(int i) const { return 18 + labelWidth(i); }
    // There is one gap fewer than there are items: two items of 50 and 60 take 50 + 60 + 16 = 126.
    qreal lineWidth(const QList<int> &line) const {
        qreal w = 0;
        for (int i : line)
            w += itemWidth(i);
        return w + 16 * (line.size() - 1);
    }
    // Fills each line until the next item would pass 480 and gives indexes into m_items. With
    // items 150 wide the running width goes 150, 316, and the third would make it 482, so it opens
    // the next line.
    QList<QList<int>> lines() const {
        QList<QList<int>> out{{}};
        qreal w = 0;
        for (int i = 0; i < m_items.size(); ++i) {
            const qreal add = itemWidth(i) + (out.last().isEmpty() ? 0 : 16);
            // The check for an empty line lets an item wider than 480 still have a line to itself;
            // without it the loop would open new lines for that item without end.
            if (!out.last().isEmpty() && w + add > 480) {
                out.append(QList<int>());
                w = 0;
                // Steps back so that the same item is tried again on the new line, this time
                // without the leading gap.
                --i;
                continue;
            }
            out.last().append(i);
            w += add;
        }
        return out;
    }
    QList<QPair<char32_t, QString>> m_items;
};

} // namespace

// Each unit is the elapsed time cut down to whole numbers, so 90 minutes read "1h ago". A
// timestamp later than now gives a negative span and falls under "Just now", as does an invalid
// one, for which msecsTo returns 0.
QString formatRelativeTime(const QDateTime &timestamp, const QDateTime &now) {
    const qint64 d = timestamp.msecsTo(now) * 1000; // whole microseconds
    const qint64 minutes = d / 60'000'000;
    if (minutes < 1)
        return QStringLiteral("Just now");
    if (minutes < 60)
        return QStringLiteral("%1m ago").arg(minutes);
    const qint64 hours = d / 3'600'000'000LL;
    if (hours < 24)
        return QStringLiteral("%1h ago").arg(hours);
    // Counts full spans of 24 hours, not calendar days: 25 and 47 hours both read "Yesterday", and
    // 48 hours read "2 days ago".
    const qint64 days = d / 86'400'000'000LL;
    if (days == 1)
        return QStringLiteral("Yesterday");
    if (days < 7)
        return QStringLiteral("%1 days ago").arg(days);
    // From seven full days on, the date stands as the timestamp itself holds it, without
    // conversion to the time zone of now.
    return timestamp.date().toString(QStringLiteral("yyyy-MM-dd"));
}

RecentToggleButton::RecentToggleButton(const QString &label, QWidget *parent) : HoverControl(parent), m_label(label) {
    setAccessibleName(label);
    setClickCursor(true);
    setHoverDurationMs(120);
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The first 10 + 14 + 6 make the 30 at which paintEvent starts the label; a label 100 wide gives
// 158 in all. The font has to be the one used there.
QSize RecentToggleButton::sizeHint() const {
    return {int(std::ceil(10 + 14 + 6 + QFontMetricsF(uiFont(12)).horizontalAdvance(m_label) + 4 + 14 + 10)), 30};
}

void RecentToggleButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette &pal = appPaletteOf(this);
    p.setPen(Qt::NoPen);
    p.setBrush(hoverMix(withOpacity(pal.surfaceHover, 0), pal.surfaceHover));
    p.drawRoundedRect(rect(), 6, 6);
    // Both icons depend on the open state, the left one as well as the arrow behind the label, so
    // the button has to be told of each change through setExpanded.
    paintIcon(p, QRectF(10, 0, 14, height()), m_expanded ? icons::expandLess : icons::history, 14, pal.textSecondary);
    p.setFont(uiFont(12));
    p.setPen(pal.textSecondary);
    const qreal w = QFontMetricsF(p.font()).horizontalAdvance(m_label);
    p.drawText(QRectF(30, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    paintIcon(p, QRectF(30 + w + 4, 0, 14, height()), m_expanded ? icons::arrowUp : icons::arrowDown, 14, pal.textMuted);
}

// The time texts are worked out once, against the given now, and stay as they are until the next
// call; they do not age while the list is open.
void RecentComparisonsModel::setEntries(QList<RecentComparison> entries, const QDateTime &now) {
    beginResetModel();
    m_entries = std::move(entries);
    // m_times runs parallel to m_entries, and data reads both by the same row. Both change within
    // the reset, so a view does not read one list against the other.
    m_times.clear();
    for (const RecentComparison &e : m_entries)
        m_times << formatRelativeTime(e.timestamp, now);
    endResetModel();
}

// A flat list: a valid parent is a row, and rows have no children.
int RecentComparisonsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant RecentComparisonsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const RecentComparison &e = m_entries[index.row()];
    const auto &t = appLocalizationsOf();
    // Whatever is not a file comparison is labelled as a folder one.
    const QString type = e.type == ComparisonType::file ? t.fileKind() : t.folderKind();
    switch (role) {
    case Qt::DisplayRole: return e.leftPath + QStringLiteral(" ↔ ") + e.rightPath;
    case Qt::ToolTipRole: return e.leftPath + QStringLiteral("\n") + e.rightPath;
    // Joins everything the tile shows into one spoken text, because the delegate paints the type
    // and the time itself instead of taking them from the display text.
    case Qt::AccessibleTextRole:
        return e.leftPath + QStringLiteral(" ↔ ") + e.rightPath + QStringLiteral(", ") + type +
               QStringLiteral(", ") + m_times[index.row()];
    case timeTextRole: return m_times[index.row()];
    case typeLabelRole: return type;
    default: return {};
    }
}

namespace {

// A recent comparison drawn as a tile: the kind's icon, the two paths, the kind chip and the time;
// the hover colour behind it while the pointer is over it, a thin line under all but the last.
class RecentTileDelegate : public RowListDelegate {
public:
    RecentTileDelegate(const RecentComparisonsModel &model, QObject *parent)
        : RowListDelegate(iconButtonLooks::listEntry(), parent), m_model(model) {}
    // The tiles sit 1 px inside the list's square fill; the first and the last row carry that
    // pixel above and below them.
    int rowHeight(const QModelIndex &index) const override {
        // A list of three rows has heights 49, 48 and 49; a single row is both first and last and
        // gets 50.
        return 48 + (index.row() == 0 ? 1 : 0) + (index.row() == m_model.rowCount() - 1 ? 1 : 0);
    }
    void paintRow(QPainter &p, const QRect &rowRect, const QModelIndex &index, bool hovered,
                  const AppPalette &pal) const override {
        // The tile is 48 high in every row: the first row's extra pixel is skipped above it, and
        // the last row's is left over below it.
        const QRect row(rowRect.x() + 1, rowRect.y() + (index.row() == 0 ? 1 : 0), rowRect.width() - 2, 48);
        const RecentComparison &entry = m_model.entry(index.row());
        const QString type = index.data(RecentComparisonsModel::typeLabelRole).toString();
        const QString time = index.data(RecentComparisonsModel::timeTextRole).toString();
        const bool last = index.row() == m_model.rowCount() - 1;
        // From here on, coordinates count from the tile's corner; the move is taken back at the
        // end, as the painter belongs to the caller.
        p.translate(row.topLeft());
        const qreal width = row.width(), height = row.height();
        if (hovered)
            p.fillRect(QRectF(0, 0, width, height), pal.surfaceHover);
        // A line half a unit high, which is one device pixel on a screen with a scale of 2.
        if (!last)
            p.fillRect(QRectF(0, height - 0.5, width, 0.5), pal.border);
        const qreal pad = 12;
        paintIcon(p, QRectF(pad, 0, 14, height), entry.type == ComparisonType::directory ? icons::folders : icons::files,
                  14, pal.textSecondary);
        // The end column: the kind chip over the time.
        const QFont chipFont = uiFont(9), timeFont = uiFont(10);
        // Chip and time share the right edge at the padding, and the wider of them sets the
        // column. In a tile 576 wide with a chip of 30 and a time of 60, the column starts at 504
        // and the chip at 534.
        const qreal chipW = QFontMetricsF(chipFont).horizontalAdvance(type) + 10;
        const qreal endW = std::max(chipW, QFontMetricsF(timeFont).horizontalAdvance(time));
        const qreal endX = width - pad - endW;
        const QRectF chip(width - pad - chipW, 8, chipW, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.surfaceSunken);
        p.drawRoundedRect(chip, 3, 3);
        p.setFont(chipFont);
        p.setPen(pal.textSecondary);
        p.drawText(chip, Qt::AlignCenter, type);
        p.setFont(timeFont);
        p.setPen(pal.textMuted);
        p.drawText(QRectF(endX, 25, endW, 14), Qt::AlignRight | Qt::AlignVCenter, time);
        // The middle column: left path over "↔  " and the right path.
        const qreal x = pad + 14 + 10;
        // What is left between the icon and the end column, less a gap of 10. With the column at
        // 504 the text runs from 36 over 458, so longer time texts shorten the paths.
        const qreal w = endX - 10 - x;
        const QFont f = uiFont(11);
        const QFontMetricsF fm(f);
        p.setFont(f);
        p.setPen(pal.textPrimary);
        p.drawText(QRectF(x, 7, w, 16), Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(entry.leftPath, Qt::ElideRight, w));
        const QString arrow = QStringLiteral("↔  ");
        // The arrow is measured so that the right path starts just behind it and is elided to the
        // width that remains.
        const qreal aw = fm.horizontalAdvance(arrow);
        p.setPen(pal.textMuted);
        p.drawText(QRectF(x, 24, aw + 1, 16), Qt::AlignVCenter | Qt::AlignLeft, arrow);
        p.setPen(pal.textSecondary);
        p.drawText(QRectF(x + aw, 24, w - aw, 16), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(entry.rightPath, Qt::ElideRight, w - aw));
        p.translate(-row.topLeft());
    }

private:
    // Held by reference, so the model has to be there whenever the delegate measures or paints a
    // row; the page hands in its own member.
    const RecentComparisonsModel &m_model;
};

// The Compare button keeps its own look (a style sheet) and draws the controls' focus mark over it,
// the mark for an accent fill.
class CompareButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override {
        QPushButton::paintEvent(event);
        // Comes after the base class has painted, or the style sheet's fill would cover the mark.
        if (showsFocusMark(this)) {
            QPainter p(this);
            paintFocusMark(p, QRectF(rect()), 6, appPaletteOf(this), FocusMarkOn::accent);
        }
    }
};

// A path field has no border of its own: the box around it turns to the accent while the field
// holds the focus, as the window's text fields do.
class FocusedBoxBorder : public QObject {
public:
    // The box owns this filter, so the two go together. Both style sheets come ready made, with
    // the colours they had when the field was built.
    FocusedBoxBorder(QFrame *box, QString resting, QString focused)
        : QObject(box), m_box(box), m_resting(std::move(resting)), m_focused(std::move(focused)) {}

protected:
    // Returns false for every event, so the field still handles its own focus change; only the
    // border around it is switched on the way.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            m_box->setStyleSheet(event->type() == QEvent::FocusIn ? m_focused : m_resting);
        return false;
    }

private:
    QFrame *m_box;
    QString m_resting, m_focused;
};

} // namespace

WelcomePage::WelcomePage(AppController &controller, const WindowServices &services, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_services(services) {
    setObjectName(QStringLiteral("welcomePage"));
    const auto &t = appLocalizationsOf();
    // The style sheets below copy these colours as they are now; the canvas, the kinds row and the
    // toggle look theirs up at each paint.
    const AppPalette &pal = appPaletteOf(parent);
    auto *canvas = new WelcomeCanvas;
    // The drop area is in no layout of the page; resizeEvent gives it its size.
    m_drop = new WelcomeDropArea(canvas, this);
    m_drop->onDropOne = [this](const QString &path, bool dir) { onWelcomeDropOne(path, dir); };
    m_drop->onDropTwo = [this](const QString &l, const QString &r, bool dir) { onWelcomeDropTwo(l, r, dir); };

    auto *outer = new QVBoxLayout(canvas);
    // This stretch and its twin at the end keep the column in the middle vertically, and it is
    // centred afresh when the recent list makes it taller.
    outer->addStretch(1);
    auto *columnHost = new QWidget(canvas);
    // Kept as a member because rebuildRecent later adds the recent list to its end, below the
    // toggle.
    m_column = new QVBoxLayout(columnHost);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto centred = [&](QWidget *w) { m_column->addWidget(w, 0, Qt::AlignHCenter); };
    centred(new AppLogo(72, columnHost));
    m_column->addSpacing(24);
    centred(new Wordmark(22, 6, 900, 300, columnHost));
    m_column->addSpacing(8);
    auto *tagline = new QLabel(t.compareFilesFoldersAndMore(), columnHost);
    QFont tf = uiFont(13);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    tagline->setFont(tf);
    tagline->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(pal.textSecondary)));
    centred(tagline);
    m_column->addSpacing(18);
    centred(new SupportedKindsRow(columnHost));
    m_column->addSpacing(28);

    // The path panel, 460 wide.
    auto *panel = new QWidget(columnHost);
    panel->setFixedWidth(460);
    auto *pc = new QVBoxLayout(panel);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(0);
    // These two calls also create m_left and m_right, so they have to come before the connections
    // and the first refresh, which use both fields.
    pc->addWidget(sidePathField(QStringLiteral("L"), m_left));
    pc->addSpacing(8);
    pc->addWidget(sidePathField(QStringLiteral("R"), m_right));
    pc->addSpacing(16);
    m_compare = new CompareButton(t.compareButton(), panel);
    clickOnEnter(m_compare);
    m_compare->setObjectName(QStringLiteral("compareButton"));
    m_compare->setCursor(Qt::PointingHandCursor);
    m_compare->setFont(uiFont(13, 600));
    m_compare->setFixedHeight(36);
    m_compare->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 6px; }"
                                            "QPushButton:hover { background: %2; }"
                                            "QPushButton:disabled { background: %3; color: %4; }")
                                 .arg(cssColour(accentColor()), cssColour(accentColor().lighter(110)), cssColour(withOpacity(accentColor(), 0.35)),
                                      cssColour(withOpacity(QColor(Qt::white), 0.7))));
    pc->addWidget(m_compare);
    pc->addSpacing(10);
    auto *hint = new QLabel(t.orDropFilesAnywhere(), panel);
    hint->setFont(uiFont(11));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(pal.textMuted)));
    pc->addWidget(hint);
    centred(panel);
    m_column->addSpacing(20);
    m_toggle = new RecentToggleButton(t.recentComparisonsTitle(), columnHost);
    m_toggle->setObjectName(QStringLiteral("recentToggle"));
    centred(m_toggle);
    outer->addWidget(columnHost, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    // The button is enabled by the same condition that startWelcomeComparison checks, evaluated
    // again at each change of either text.
    auto refresh = [this] { m_compare->setEnabled(canStartWelcomeComparison()); };
    connect(m_left, &QLineEdit::textChanged, this, refresh);
    connect(m_right, &QLineEdit::textChanged, this, refresh);
    // Enter in a field does not pass through the button, so its disabled state does not hold this
    // path back; the start method checks the texts itself.
    connect(m_left, &QLineEdit::returnPressed, this, &WelcomePage::startWelcomeComparison);
    connect(m_right, &QLineEdit::returnPressed, this, &WelcomePage::startWelcomeComparison);
    connect(m_compare, &QPushButton::clicked, this, &WelcomePage::startWelcomeComparison);
    connect(m_toggle, &HoverControl::clicked, this, [this] { setShowRecent(!m_showRecent); });
    // A closed list needs no update, as opening it reads the entries afresh.
    connect(&m_controller, &AppController::changed, this, [this] {
        if (m_showRecent)
            rebuildRecent();
    });
    // textChanged has not fired yet, so the state for two empty fields is set here by hand.
    refresh();
}

void WelcomePage::resizeEvent(QResizeEvent *) { m_drop->setGeometry(rect()); }

// Gives back the whole box and hands the new line edit out through field. The badge also picks the
// side: "L" means left, and any other text is taken as right.
QWidget *WelcomePage::sidePathField(const QString &badge, QLineEdit *&field) {
    const AppPalette &pal = appPaletteOf(parentWidget());
    const auto &t = appLocalizationsOf();
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("sidePathField"));
    // The selector by object name keeps the border and the radius on the box; without it the
    // label, also a frame, would take them too. The template is filled three times: at once, and
    // for the filter's two states.
    const QString boxStyle =
        QStringLiteral("QFrame#sidePathField { background: %1; border: 1px solid %2; border-radius: 8px; }");
    box->setStyleSheet(boxStyle.arg(cssColour(pal.surface), cssColour(pal.border)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 4, 6, 4);
    row->setSpacing(0);
    auto *chip = new QLabel(badge, box);
    QFont bf = uiFont(10, 700);
    bf.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    chip->setFont(bf);
    chip->setAlignment(Qt::AlignCenter);
    chip->setFixedSize(18, 18);
    chip->setStyleSheet(QStringLiteral("background: %1; color: black; border-radius: 3px;").arg(cssColour(accentColor())));
    row->addWidget(chip);
    row->addSpacing(10);
    field = new QLineEdit(box);
    field->setObjectName(badge == QLatin1String("L") ? QStringLiteral("leftPathField") : QStringLiteral("rightPathField"));
    field->setFont(monoFont(12));
    field->setPlaceholderText(t.filePathOrUrlHint());
    field->setAccessibleName(badge == QLatin1String("L") ? t.leftSide() : t.rightSide());
    field->setFrame(false);
    QPalette fp = field->palette();
    fp.setColor(QPalette::PlaceholderText, pal.textMuted);
    fp.setColor(QPalette::Text, pal.textPrimary);
    // The field shows no background of its own, so the box's surface is seen through it.
    fp.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(fp);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The resting style equals the one set on the box above, so losing the focus brings back
    // exactly the first look.
    field->installEventFilter(new FocusedBoxBorder(box, boxStyle.arg(cssColour(pal.surface), cssColour(pal.border)),
                                                   boxStyle.arg(cssColour(pal.surface), cssColour(accentColor()))));
    row->addWidget(field, 1);
    auto *browse = new IconButton(icons::browse, iconButtonLooks::browse(), box);
    browse->setToolTip(t.browseFileOrFolder());
    // One tooltip for both; the name a screen reader speaks says which side.
    browse->setAccessibleName(badge == QLatin1String("L") ? t.onLeftSide(t.browseFileOrFolder())
                                                          : t.onRightSide(t.browseFileOrFolder()));
    QLineEdit *target = field;
    // A dismissed menu gives an empty value, which matches neither branch and leaves the field as
    // it was.
    connect(browse, &HoverControl::clicked, this, [this, browse, target] {
        const auto &tt = appLocalizationsOf();
        const QString v = execToolbarMenu(browse, {{QStringLiteral("file"), icons::files, tt.browseFile()},
                                                   {QStringLiteral("dir"), icons::folders, tt.browseDirectory()}});
        if (v == QLatin1String("file"))
            browseFileIntoField(target);
        else if (v == QLatin1String("dir"))
            browseFolderIntoField(target);
    });
    row->addWidget(browse);
    box->setFixedHeight(40);
    return box;
}

// One filled side is enough. Texts are trimmed first, so a field with only spaces counts as empty.
bool WelcomePage::canStartWelcomeComparison() const {
    return !m_left->text().trimmed().isEmpty() || !m_right->text().trimmed().isEmpty();
}

// Either side may be empty in the call to the controller, but not both. The paths are passed on
// trimmed.
void WelcomePage::startWelcomeComparison() {
    const QString l = m_left->text().trimmed();
    const QString r = m_right->text().trimmed();
    if (l.isEmpty() && r.isEmpty())
        return;
    m_controller.openComparison(l, r);
}

void WelcomePage::browseFileIntoField(QLineEdit *field) {
    // The field may be gone by the time the picker returns; the guarded pointer is then null and
    // the choice is dropped.
    QPointer<QLineEdit> f(field);
    const QStringList picked = m_services.pickFiles(this, false, QString());
    // Only the first path is used. Setting it fires textChanged, which in turn enables the Compare
    // button.
    if (f && !picked.isEmpty() && !picked.first().isEmpty())
        f->setText(picked.first());
}

void WelcomePage::browseFolderIntoField(QLineEdit *field) {
    QPointer<QLineEdit> f(field);
    const auto picked = m_services.pickFolder(this, QString(), QString());
    // Both no result and an empty path leave the field's text untouched.
    if (f && picked && !picked->isEmpty())
        f->setText(*picked);
}

// A single archive opens in an archive tab with its other side empty. The directory test comes
// first, so a folder with an archive's name is still treated as a folder; everything else gets a
// comparison tab with just this path.
void WelcomePage::onWelcomeDropOne(const QString &path, bool isDirectory) {
    if (!isDirectory && isArchivePath(path)) {
        m_controller.tabManager().openArchiveTab(path, QString());
        return;
    }
    m_controller.addComparisonTabFromUi(isDirectory ? ComparisonType::directory : ComparisonType::file, path);
}

// The directory flag is not used: openComparison gets the two paths alone, as it does from the
// fields and the recent list.
void WelcomePage::onWelcomeDropTwo(const QString &left, const QString &right, bool) {
    m_controller.openComparison(left, right);
}

// The list is closed first. With m_showRecent off, a change reported during openComparison does
// not rebuild the list or refill the model the entry came from.
void WelcomePage::openRecentEntry(const RecentComparison &entry) {
    setShowRecent(false);
    m_controller.openComparison(entry.leftPath, entry.rightPath);
}

void WelcomePage::setShowRecent(bool on) {
    // Set before the rebuild, which reads it to decide whether a new list is made.
    m_showRecent = on;
    m_toggle->setExpanded(on);
    rebuildRecent();
}

// Takes the old list away in any case, then stops if the list is closed. Otherwise it builds a new
// one from the controller's current entries.
void WelcomePage::rebuildRecent() {
    if (m_recentBox) {
        // Deleted later: the rebuild may run inside a click or key of the list it replaces.
        m_recentBox->hide();
        m_recentBox->deleteLater();
    }
    // Cleared at once, so that another rebuild before the deferred deletion does not reach for the
    // old widgets.
    m_recentBox = nullptr;
    m_recentView = nullptr;
    if (!m_showRecent)
        return;
    const auto &t = appLocalizationsOf();
    const AppPalette &pal = appPaletteOf(this);
    const QList<RecentComparison> list = m_controller.recentComparisons();
    // Has no parent yet; adding it to the column at the end gives it one. The 12 above the list is
    // the host's own margin, so that gap disappears along with the list.
    auto *host = new QWidget;
    host->setObjectName(QStringLiteral("recentList"));
    auto *hl = new QVBoxLayout(host);
    hl->setContentsMargins(0, 12, 0, 0);
    if (list.isEmpty()) {
        auto *none = new QLabel(t.noRecentComparisons(), host);
        none->setObjectName(QStringLiteral("noRecent"));
        none->setFont(uiFont(12));
        none->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(pal.textMuted)));
        hl->addWidget(none, 0, Qt::AlignHCenter);
    } else {
        auto *box = new RowListView(host);
        box->setObjectName(QStringLiteral("recentBox"));
        box->setAccessibleName(t.recentComparisonsTitle());
        box->setFixedWidth(580);
        box->setStyleSheet(QStringLiteral("QListView#recentBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                               .arg(cssColour(pal.surface), cssColour(pal.border)));
        // The rows' square fill inside the rounded border.
        box->viewport()->setStyleSheet(QStringLiteral("background: %1;").arg(cssColour(pal.surface)));
        box->setRowsClickable(true);
        box->setRowDelegate(new RecentTileDelegate(m_recentModel, box));
        // The 2 are the border's top and bottom pixel, so the box stays within 280. Five tiles
        // need 5 * 48 + 2 = 242 and fit; six would need 290 and do not.
        box->setRowsHeightLimit(280 - 2);
        // Filled before the view gets the model, so the view starts out with the finished rows.
        // The clock comes from the services when they supply one, otherwise from the system.
        m_recentModel.setEntries(list, m_services.now ? m_services.now() : QDateTime::currentDateTime());
        box->setModel(&m_recentModel);
        // A click on a tile or Enter on the current one opens the pair.
        connect(box, &RowListView::rowActivated, this, [this](int row) {
            // The row is checked against the model's present size before it is used to fetch an
            // entry.
            if (row >= 0 && row < m_recentModel.rowCount())
                openRecentEntry(m_recentModel.entry(row));
        });
        m_recentView = box;
        hl->addWidget(box, 0, Qt::AlignHCenter);
    }
    m_recentBox = host;
    m_column->addWidget(host, 0, Qt::AlignHCenter);
}

} // namespace pelidorn
