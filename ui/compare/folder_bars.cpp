/*
 * Provides the bars of a folder comparison: the counts per status, the status filter, and the
 * column header with its sort titles and width handles. The bars hold only a copy of the page's
 * state. Values come in through setCounts and setValues, and clicks, drags and keys go out through
 * callbacks as requests, which show once the owner hands the new values back. In the column
 * header, painting, mouse hits and screen reader rectangles share the geometry of titleRect and
 * handleRect, so a layout change belongs there.
 */
#include "ui/compare/folder_bars.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/path_labels.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtMath>

#include <algorithm>

namespace pelidorn {

namespace {

constexpr char32_t kCopyProgressIcon = 0xE173; // file_copy

// The bottom line is drawn on the last pixel row inside the bar, at height - 1; one row lower it
// would be clipped.
void paintBarBackground(QWidget *w) {
    const AppPalette &pal = appPaletteOf(w);
    QPainter p(w);
    p.fillRect(w->rect(), pal.surface);
    p.setPen(pal.border);
    p.drawLine(0, w->height() - 1, w->width(), w->height() - 1);
}

// The colour is written into the label's own palette once, at creation, and not read again at each
// paint.
QLabel *caption(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = uiFont(10, 700);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, appPaletteOf(parent).textSecondary);
    l->setPalette(p);
    return l;
}

} // namespace

// ---- StatusFilterChip ----

StatusFilterChip::StatusFilterChip(const QString &label, QWidget *parent) : HoverControl(parent) {
    setText(label);
    setAccessibleName(label);
    setClickCursor(true);
    setFocusPolicy(Qt::StrongFocus);
    setFocusMarkRadius(4);
    // As tall as its size hint wherever a layout places it, as the toolkit's buttons are.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

// The text width is rounded up and gets 8 px on either side: a text 41.3 px wide asks for 42 + 16
// = 58 px. The font must be the one paintEvent uses, or the label may not fit.
QSize StatusFilterChip::sizeHint() const {
    const QFontMetricsF fm(uiFont(11, 500));
    return QSize(qCeil(fm.horizontalAdvance(text())) + 16, 20);
}

void StatusFilterChip::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = isChecked();
    // The checked look wins over the hover look, so a checked chip does not change its fill under
    // the mouse.
    if (on)
        p.setBrush(withOpacity(pal.accent, 0.12));
    else if (isHovered())
        p.setBrush(pal.surfaceHover);
    else
        p.setBrush(Qt::NoBrush);
    p.setPen(QPen(on ? withOpacity(pal.accent, 0.7) : pal.border, 1));
    p.drawRoundedRect(box, 4, 4);
    p.setFont(uiFont(11, 500));
    p.setPen(on ? pal.accent : pal.textSecondary);
    p.drawText(box, Qt::AlignCenter, text());
}

// ---- StatusSummaryBar ----

StatusSummaryBar::StatusSummaryBar(std::function<void()> onRefresh, QWidget *parent) : QWidget(parent) {
    setFixedHeight(32);
    setAccessibleName(appLocalizationsOf().directoryDiffButton());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    row->addWidget(caption(appLocalizationsOf().directoryDiffButton(), this));
    row->addStretch(1);
    const AppPalette &pal = appPaletteOf(this);
    // The order of these colours (added, removed, modified, same) fixes the order of the labels in
    // m_counts, which setCounts addresses by index.
    for (const QColor &c : {pal.addedText, pal.removedText, pal.modifiedText, pal.textSecondary}) {
        auto *l = new QLabel(this);
        l->setFont(monoFont(11));
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, c);
        l->setPalette(lp);
        row->addWidget(l);
        m_counts.append(l);
    }
    auto *refresh = new SummaryRefreshButton(std::move(onRefresh), this);
    refresh->setAccessibleName(appLocalizationsOf().refresh());
    row->addWidget(refresh);
    // Gives the labels their zero texts at once. It has to follow the loop, as setCounts reads
    // four entries of m_counts.
    setCounts({});
}

void StatusSummaryBar::setCounts(const FolderStats &s) {
    const AppLocalizations &t = appLocalizationsOf();
    m_counts[0]->setText(t.addedCount(s.added));
    m_counts[1]->setText(t.removedCount(s.removed));
    m_counts[2]->setText(t.changedCount(s.modified));
    m_counts[3]->setText(t.unchangedCount(s.same));
}

QStringList StatusSummaryBar::countTexts() const {
    QStringList out;
    for (auto *l : m_counts)
        out << l->text();
    return out;
}

void StatusSummaryBar::paintEvent(QPaintEvent *) { paintBarBackground(this); }

// ---- StatusFilterBar ----

namespace {
// A fixed 14 px box with a 12 px icon. The accent is read at each paint, so the icon follows a
// palette change.
class SmallIcon : public QWidget {
public:
    SmallIcon(char32_t icon, QWidget *parent) : QWidget(parent), m_icon(icon) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        paintIcon(p, QRectF(rect()), m_icon, 12, appPaletteOf(this).accent);
    }

private:
    char32_t m_icon;
};
} // namespace

StatusFilterBar::StatusFilterBar(std::function<void(const QSet<DiffStatus> &)> onChanged,
                                 std::function<void()> onToggleExpandAll, QWidget *parent)
    : QWidget(parent), m_onChanged(std::move(onChanged)) {
    setFixedHeight(32);
    const AppLocalizations &t = appLocalizationsOf();
    setAccessibleName(t.filterLabel());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    row->addWidget(caption(t.filterLabel(), this));
    row->addSpacing(6);
    // The statuses are seen from the left side to the right: an entry that exists only on the left
    // counts as removed, one only on the right as added.
    const QList<QPair<DiffStatus, QString>> chips{{DiffStatus::removed, t.leftOnlyFilter()},
                                                  {DiffStatus::added, t.rightOnlyFilter()},
                                                  {DiffStatus::modified, t.changedFilter()},
                                                  {DiffStatus::same, t.sameFilter()}};
    for (const auto &[status, label] : chips) {
        auto *chip = new StatusFilterChip(label, this);
        chip->setCheckable(true);
        // A plain copy, since a C++17 lambda cannot capture the structured binding itself.
        const DiffStatus s = status;
        // The chip's own checked state follows the page: a click asks for the new set.
        connect(chip, &QAbstractButton::clicked, this, [this, s, chip] {
            // Qt has already toggled the checkable chip when clicked arrives, so the old state is
            // put back first. With removed and added shown, a click on the chip for same asks for
            // removed, added and same, while m_shown still holds two entries until setValues
            // brings the new set.
            chip->setChecked(m_shown.contains(s));
            QSet<DiffStatus> next = m_shown;
            if (next.contains(s))
                next.remove(s);
            else
                next.insert(s);
            if (m_onChanged)
                m_onChanged(next);
        });
        row->addWidget(chip);
        m_chips.append({status, chip});
    }
    row->addSpacing(8);
    m_progressIcon = new SmallIcon(kCopyProgressIcon, this);
    row->addWidget(m_progressIcon);
    m_progress = new StartElidedPathLabel(QString(), TextStyle{monoFont(10), appPaletteOf(this).textSecondary},
                                          QString(), std::nullopt, this);
    m_progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The progress path takes the spare width, which keeps the expand chip at the right end
    // whether or not a path is shown.
    row->addWidget(m_progress, 1);
    // This chip is not made checkable, so it works as a plain button and is painted in the
    // unchecked look.
    m_toggle = new StatusFilterChip(t.collapseAll(), this);
    connect(m_toggle, &QAbstractButton::clicked, this, [onToggleExpandAll] {
        if (onToggleExpandAll)
            onToggleExpandAll();
    });
    row->addWidget(m_toggle);
    // Comes last because setValues touches the chips, the toggle and the progress widgets made
    // above.
    setValues(m_shown, true, QString());
}

// Brings the bar to the page's state. setChecked does not emit clicked, so this never calls
// onChanged and cannot loop back to the page.
void StatusFilterBar::setValues(const QSet<DiffStatus> &shown, bool expandAll, const QString &copyProgressPath) {
    m_shown = shown;
    for (const auto &[status, chip] : m_chips)
        chip->setChecked(shown.contains(status));
    const AppLocalizations &t = appLocalizationsOf();
    // The label names what a click will do, not the present state: while everything is expanded it
    // reads "collapse all".
    m_toggle->setText(expandAll ? t.collapseAll() : t.expandAll());
    m_toggle->setAccessibleName(m_toggle->text());
    // The size hint depends on the text, so the layout has to measure the chip again.
    m_toggle->updateGeometry();
    m_progress->setText(copyProgressPath);
    m_progressIcon->setVisible(!copyProgressPath.isEmpty());
}

// Null for a status without a chip; the constructor makes chips for removed, added, modified and
// same.
StatusFilterChip *StatusFilterBar::chip(DiffStatus status) const {
    for (const auto &[s, c] : m_chips)
        if (s == status)
            return c;
    return nullptr;
}

void StatusFilterBar::paintEvent(QPaintEvent *) { paintBarBackground(this); }

// ---- FolderColumnHeader ----

qreal FolderColumns::metricsSpace(qreal totalWidth) { return std::max<qreal>(64, (totalWidth - kMiddle) / 2 - 12 - 80); }

// Fits the stored widths into one half of the header. For a half of 400 px the two columns share
// 400 - 12 - 80 = 308 px; a stored size width of 300 is cut to 276, which leaves the date its
// minimum of 32. The size column is served first, so the date gives way. The shared space is at
// least 64, and the inner max calls keep each upper bound at 32 or more, as std::clamp requires a
// bound not below the lower one.
FolderColumns FolderColumns::forWidth(qreal totalWidth, qreal storedSize, qreal storedDate) {
    FolderColumns c;
    c.half = std::max<qreal>(0, (totalWidth - kMiddle) / 2);
    const qreal space = metricsSpace(totalWidth);
    c.sizeWidth = std::clamp<qreal>(storedSize, 32, std::max<qreal>(32, space - 32));
    c.dateWidth = std::clamp<qreal>(storedDate, 32, std::max<qreal>(32, space - c.sizeWidth));
    return c;
}

namespace {

QString columnTitle(DirSortColumn column) {
    const AppLocalizations &t = appLocalizationsOf();
    switch (column) {
    case DirSortColumn::name: return t.nameColumn();
    case DirSortColumn::size: return t.sizeColumn();
    case DirSortColumn::modified: return t.modifiedColumn();
    }
    return {};
}

// One column title for screen readers: a column header with the sort state and a press action.
class ColumnTitleAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ColumnTitleAccessible(FolderColumnHeader *header, DirSortColumn column) : m_header(header), m_column(column) {}
    // A screen reader may still hold this object after the header is gone. The QPointer is null
    // then, and the methods that need the header test for it.
    bool isValid() const override { return !m_header.isNull(); }
    // A title is a painted area and not a QObject, so it is known to Qt only by the id it is
    // registered under.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override {
        return m_header ? QAccessible::queryAccessibleInterface(m_header.data())->window() : nullptr;
    }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_header.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!m_header)
            return {};
        if (t == QAccessible::Name)
            return columnTitle(m_column);
        // The sort state is read out as the description; it is empty for a column that does not
        // sort.
        if (t == QAccessible::Description)
            return m_header->titleDescription(m_column);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!m_header)
            return {};
        // Each title is painted in both halves, but a screen reader gets it once, at its place in
        // the left half.
        const QRect r = m_header->titleRect(m_column, true).toAlignedRect();
        return QRect(m_header->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        // Focused needs both: the header has the keyboard focus and its inner focus stands on this
        // column.
        s.focused = m_header && m_header->hasFocus() && m_header->focusColumn() == m_column;
        s.invisible = !m_header || !m_header->isVisible();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        // Qt asks here for the action interface; without this answer the press action would stay
        // unknown to it.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override {
        // A press takes the same path as a mouse click or the Space key.
        if (m_header && name == pressAction())
            m_header->activate(m_column);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<FolderColumnHeader> m_header;
    DirSortColumn m_column;
};

// Presents the header as a row with one child per column title. Each child is registered with Qt
// once in the constructor and kept as an id, so repeated queries return the same object, which
// indexOfChild relies on when it compares pointers. The destructor deletes the registered children
// again. The index doubles as the DirSortColumn value, so that enum has to count up from 0 in the
// order of the titles.
class ColumnHeaderAccessible : public QAccessibleWidget {
public:
    explicit ColumnHeaderAccessible(FolderColumnHeader *header) : QAccessibleWidget(header, QAccessible::Row) {
        for (int i = 0; i < FolderColumnHeader::kColumns; ++i)
            m_ids[i] = QAccessible::registerAccessibleInterface(new ColumnTitleAccessible(header, DirSortColumn(i)));
    }
    ~ColumnHeaderAccessible() override {
        for (const QAccessible::Id id : m_ids)
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return FolderColumnHeader::kColumns; }
    QAccessibleInterface *child(int index) const override {
        return index >= 0 && index < FolderColumnHeader::kColumns ? QAccessible::accessibleInterface(m_ids[index])
                                                                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        for (int i = 0; i < FolderColumnHeader::kColumns; ++i)
            if (QAccessible::accessibleInterface(m_ids[i]) == child)
                return i;
        return -1;
    }
    // Reports the title under the inner focus, as the keyboard focus itself stays on the header
    // widget.
    QAccessibleInterface *focusChild() const override {
        auto *h = static_cast<FolderColumnHeader *>(widget());
        return h->hasFocus() ? child(int(h->focusColumn())) : nullptr;
    }

private:
    QAccessible::Id m_ids[FolderColumnHeader::kColumns] = {};
};

// Qt offers objects of other classes to this factory too. Null means "not mine" and lets it look
// further; the class name has to match before the cast.
QAccessibleInterface *columnHeaderAccessible(const QString &className, QObject *object) {
    if (className == QLatin1String(FolderColumnHeader::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new ColumnHeaderAccessible(static_cast<FolderColumnHeader *>(object));
    return nullptr;
}

} // namespace

FolderColumnHeader::FolderColumnHeader(QWidget *parent) : QWidget(parent) {
    // The static makes the installation run once per process, when the first header is built,
    // however many headers follow.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(columnHeaderAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFixedHeight(30);
    // Without tracking, Qt sends moves only while a button is held, and the handles could not
    // light up under the mouse.
    setMouseTracking(true);
    // Tab reaches the titles; a click sorts without leaving a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(appLocalizationsOf().nameColumn() + QStringLiteral(", ") + appLocalizationsOf().sizeColumn() +
                      QStringLiteral(", ") + appLocalizationsOf().modifiedColumn());
}

QString FolderColumnHeader::titleDescription(DirSortColumn column) const {
    if (column != m_column)
        return {};
    const AppLocalizations &t = appLocalizationsOf();
    return m_direction == DirSortDirection::ascending ? t.sortedAscending() : t.sortedDescending();
}

// Turns a press into a sort request: the sorted column flips its direction, another column starts
// ascending. With size ascending, a press on size asks for size descending and a press on name for
// name ascending. The header's own sort state stays until setValues.
void FolderColumnHeader::activate(DirSortColumn column) {
    if (!onSort)
        return;
    if (column == m_column)
        onSort(column, m_direction == DirSortDirection::ascending ? DirSortDirection::descending
                                                                  : DirSortDirection::ascending);
    else
        onSort(column, DirSortDirection::ascending);
}

void FolderColumnHeader::widen(DirSortColumn column, qreal pixels) {
    // The size handle sits left of the size column and the other between size and date: a drag
    // to the left widens the column right of a handle.
    switch (column) {
    // The callbacks take the distance the handle travels, positive to the right. The name column
    // ends at the size handle, so widening it by 10 moves that handle 10 to the right, at the cost
    // of the size column. The other two columns grow when the handle on their left travels left,
    // hence the minus sign below.
    case DirSortColumn::name:
        if (onResizeSize)
            onResizeSize(pixels);
        break;
    case DirSortColumn::size:
        if (onResizeSize)
            onResizeSize(-pixels);
        break;
    case DirSortColumn::modified:
        if (onResizeDate)
            onResizeDate(-pixels);
        break;
    }
}

// Moves the inner focus among the titles. They are not widgets, so Qt reports no focus change for
// them and the event is sent by hand, and only while an accessibility client is active.
void FolderColumnHeader::setFocusColumn(DirSortColumn column) {
    m_focusColumn = column;
    update();
    if (QAccessible::isActive()) {
        if (QAccessibleInterface *me = QAccessible::queryAccessibleInterface(this)) {
            QAccessibleEvent event(me->child(int(column)), QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void FolderColumnHeader::keyPressEvent(QKeyEvent *e) {
    const int current = int(m_focusColumn);
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int step = e->key() == Qt::Key_Right ? 1 : -1;
        // With Ctrl the arrow changes the width of the focused column, Right widening and Left
        // narrowing it. Without Ctrl it moves the focus, and the clamp stops it at the first and
        // last title instead of wrapping round.
        if (ctrl)
            widen(m_focusColumn, step * kKeyResizeStep);
        else
            setFocusColumn(DirSortColumn(std::clamp(current + step, 0, kColumns - 1)));
        return;
    }
    case Qt::Key_Home: setFocusColumn(DirSortColumn::name); return;
    case Qt::Key_End: setFocusColumn(DirSortColumn::modified); return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: activate(m_focusColumn); return;
    // Other keys go to the base class, which ignores them so that the parent can handle them.
    default: QWidget::keyPressEvent(e);
    }
}

void FolderColumnHeader::focusInEvent(QFocusEvent *e) {
    QWidget::focusInEvent(e);
    // The column stays the same; the call repaints the ring and tells a screen reader which title
    // is focused, not just that the header is.
    setFocusColumn(m_focusColumn);
}

void FolderColumnHeader::focusOutEvent(QFocusEvent *e) {
    QWidget::focusOutEvent(e);
    update();
}

// Stores the widths as they were asked for. They are fitted at each use by forWidth, so a narrow
// window squeezes the columns without losing the wish, and they return to it when there is room.
void FolderColumnHeader::setValues(bool busy, DirSortColumn column, DirSortDirection direction, qreal storedSize,
                                   qreal storedDate) {
    m_busy = busy;
    m_column = column;
    m_direction = direction;
    m_storedSize = storedSize;
    m_storedDate = storedDate;
    update();
}

// Text width plus 10 px, capped at 64: a text of 30 gives 40, one of 70 gives 64. The name title
// starts after the badge, so painting and hit areas both depend on this value.
qreal FolderColumnHeader::badgeWidth(bool leftHalf) const {
    const AppLocalizations &t = appLocalizationsOf();
    const QFontMetricsF fm(uiFont(9, 700));
    return std::min<qreal>(fm.horizontalAdvance(leftHalf ? t.leftSide() : t.rightSide()) + 10, 64);
}

// Lays a half out from its right edge: the date ends there, then follow a handle, the size column
// and another handle, and the name gets what lies between that and the badge. In a left half of
// 400 px with a date of 120 and a size of 80, the date starts at 280 and the size at 200 minus one
// handle width; with a badge of 40 the name starts at 54. The name's width stops at 0 when space
// runs out.
QRectF FolderColumnHeader::titleRect(DirSortColumn column, bool leftHalf) const {
    const FolderColumns c = FolderColumns::forWidth(width(), m_storedSize, m_storedDate);
    const qreal x0 = leftHalf ? 0 : c.half + FolderColumns::kMiddle;
    const qreal dateX = x0 + c.half - c.dateWidth;
    const qreal sizeX = dateX - FolderColumns::kHandle - c.sizeWidth;
    const qreal nameX = x0 + 8 + badgeWidth(leftHalf) + 6;
    switch (column) {
    case DirSortColumn::name:
        return QRectF(nameX, 0, std::max<qreal>(0, sizeX - FolderColumns::kHandle - nameX), height());
    case DirSortColumn::size: return QRectF(sizeX, 0, c.sizeWidth, height());
    case DirSortColumn::modified: return QRectF(dateX, 0, c.dateWidth, height());
    }
    return {};
}

// A handle is the gap directly left of its column, so it moves along with titleRect.
QRectF FolderColumnHeader::handleRect(bool sizeHandle, bool leftHalf) const {
    const QRectF t = titleRect(sizeHandle ? DirSortColumn::size : DirSortColumn::modified, leftHalf);
    return QRectF(t.left() - FolderColumns::kHandle, 0, FolderColumns::kHandle, height());
}

// Returns 1 for the size handle, 2 for the date handle and 0 for none. Both halves give the same
// numbers, as they share one pair of widths.
int FolderColumnHeader::handleAt(QPointF pos) const {
    for (bool left : {true, false}) {
        if (handleRect(true, left).contains(pos))
            return 1;
        if (handleRect(false, left).contains(pos))
            return 2;
    }
    return 0;
}

void FolderColumnHeader::paintEvent(QPaintEvent *) {
    const AppPalette &pal = appPaletteOf(this);
    const AppLocalizations &t = appLocalizationsOf();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.surfaceSunken);
    p.setPen(pal.border);
    p.drawLine(0, height() - 1, width(), height() - 1);
    const FolderColumns c = FolderColumns::forWidth(width(), m_storedSize, m_storedDate);
    QFont title = uiFont(10, 600);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    // Both halves are drawn with the same titles, arrow, focus ring and handles; only the starting
    // x and the badge differ.
    for (bool left : {true, false}) {
        const qreal x0 = left ? 0 : c.half + FolderColumns::kMiddle;
        // Side badge.
        const QString badge = left ? t.leftSide() : t.rightSide();
        p.setFont(uiFont(9, 700));
        const QRectF badgeBox(x0 + 8, 7, badgeWidth(left), 16);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(pal.accent, 0.15));
        p.drawRoundedRect(badgeBox, 3, 3);
        p.setPen(pal.accent);
        p.drawText(badgeBox, Qt::AlignCenter, badge);
        const QList<QPair<DirSortColumn, QString>> titles{{DirSortColumn::name, t.nameColumn()},
                                                          {DirSortColumn::size, t.sizeColumn()},
                                                          {DirSortColumn::modified, t.modifiedColumn()}};
        for (const auto &[col, text] : titles) {
            const QRectF r = titleRect(col, left).adjusted(4, 0, -2, 0);
            const bool active = col == m_column;
            QFont f = title;
            if (active)
                f.setWeight(QFont::Bold);
            p.setFont(f);
            p.setPen(active ? pal.accent : pal.textSecondary);
            // The arrow joins the text before it is shortened, so in a narrow column the arrow is
            // the first thing cut off.
            const QString shown = active ? text + (m_direction == DirSortDirection::ascending ? QStringLiteral(" ▲")
                                                                                               : QStringLiteral(" ▼"))
                                         : text;
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetricsF(f).elidedText(shown, Qt::ElideRight, std::max<qreal>(0, r.width())));
        }
        if (hasFocus()) {
            p.setPen(QPen(pal.accent, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(titleRect(m_focusColumn, left).adjusted(1, 4, -1, -4), 3, 3);
        }
        for (bool sizeHandle : {true, false}) {
            const QRectF h = handleRect(sizeHandle, left);
            const int which = sizeHandle ? 1 : 2;
            // The numbers are the ones handleAt returns. As they do not tell the halves apart, a
            // handle under the mouse lights up in both.
            p.setPen(QPen(m_hoverHandle == which || m_dragHandle == which ? pal.accent : pal.border, 1));
            p.drawLine(QPointF(h.center().x(), 6), QPointF(h.center().x(), height() - 6));
        }
    }
    const QRectF mid(c.half, 0, FolderColumns::kMiddle, height());
    if (m_busy) {
        p.setPen(QPen(pal.accent, 1.5));
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counterclockwise from 3 o'clock. This one
        // starts at the top and runs 270 degrees, leaving the upper right quarter open.
        p.drawArc(QRectF(mid.center().x() - 5, mid.center().y() - 5, 10, 10), 90 * 16, 270 * 16);
    } else {
        p.setFont(uiFont(13));
        p.setPen(pal.textMuted);
        p.drawText(mid, Qt::AlignCenter, QStringLiteral("⇄"));
    }
}

void FolderColumnHeader::mousePressEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton)
        return;
    // Handles are tested before titles: the rectangles touch, and a press on the shared edge
    // should resize and not sort.
    if (const int h = handleAt(e->localPos())) {
        m_dragHandle = h;
        m_lastX = e->localPos().x();
        return;
    }
    for (bool left : {true, false})
        for (DirSortColumn col : {DirSortColumn::name, DirSortColumn::size, DirSortColumn::modified})
            if (titleRect(col, left).contains(e->localPos())) {
                // The inner focus follows the click without a focus event, since the header takes
                // no keyboard focus from the mouse. A later Tab into the header starts at this
                // title.
                m_focusColumn = col;
                activate(col);
                return;
            }
}

void FolderColumnHeader::mouseMoveEvent(QMouseEvent *e) {
    if (m_dragHandle && (e->buttons() & Qt::LeftButton)) {
        // Sends the distance since the last move, not since the press: from x = 100 over 104 to
        // 103 the callback gets 4 and then -1. The receiver has to add them up. The hover state is
        // left alone during a drag.
        const qreal delta = e->localPos().x() - m_lastX;
        m_lastX = e->localPos().x();
        if (m_dragHandle == 1 && onResizeSize)
            onResizeSize(delta);
        else if (m_dragHandle == 2 && onResizeDate)
            onResizeDate(delta);
        return;
    }
    const int h = handleAt(e->localPos());
    // Cursor and repaint follow only when another handle, or none, is under the mouse, not at each
    // move.
    if (h != m_hoverHandle) {
        m_hoverHandle = h;
        setCursor(h ? Qt::SplitHCursor : Qt::ArrowCursor);
        update();
    }
}

void FolderColumnHeader::mouseReleaseEvent(QMouseEvent *) {
    // Releasing any button ends the drag; the repaint takes the highlight off the handle unless
    // the mouse still hovers it.
    m_dragHandle = 0;
    update();
}

void FolderColumnHeader::leaveEvent(QEvent *) {
    m_hoverHandle = 0;
    update();
}

} // namespace pelidorn
