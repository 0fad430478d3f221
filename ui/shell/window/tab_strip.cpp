/*
 * Draws the window's tab row and keeps one page widget for each open tab, both driven by the same
 * TabManager. A choice made in the bar is emitted as selected, the strip passes the index to the
 * manager, and the manager's changed signal makes the strip and the content host take in its tab
 * list again. The bar stays silent while it is refilled, so a refresh cannot come back as a new
 * selection. Close and add requests are only signalled, not carried out here. Tab widths are
 * measured and painted from the same numbers, which must change together.
 */
#include "ui/shell/window/tab_strip.h"

#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/motion.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/window/commands.h"

#include <algorithm>
#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <QVBoxLayout>

namespace pelidorn {

// A value outside the enum ends at the plain file icon, as archives do. The switch has no default
// label, so a compiler that checks enum switches can point out a type added without an icon.
char32_t tabTypeIcon(ComparisonType type) {
    switch (type) {
    case ComparisonType::directory: return icons::folderOpen;
    case ComparisonType::threeWay: return icons::merge;
    case ComparisonType::git: return icons::git;
    case ComparisonType::excel: return icons::excel;
    case ComparisonType::file:
    case ComparisonType::archive: return icons::fileTab;
    }
    return icons::fileTab;
}

TabCloseButton::TabCloseButton(QWidget *parent) : HoverControl(parent) {
    setClickCursor(true);
    setFixedSize(16, 16);
    // The tab bar is one Tab stop; Ctrl+W closes the tab from the keyboard.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(commandKeys(Command::closeTab).name);
}

void TabCloseButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette &pal = appPaletteOf(this);
    if (isHovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.removedBackground);
        p.drawRoundedRect(rect(), 3, 3);
    }
    paintIcon(p, rect(), icons::close, 12, isHovered() ? pal.removedText : pal.textMuted);
}

namespace {

const QString kUnsavedMark = QStringLiteral("\u25CF"); // a filled dot
const QString kIdenticalMark = QStringLiteral("≡");
// The sizes are shared by tabSizeHint, the style's close button rectangle and paintTab. A change
// made in only one of these places would let the title run under the button or leave a gap.
constexpr int kTabHeight = 36;
constexpr int kTabMaxWidth = 260;
constexpr int kCloseSize = 16;
constexpr int kCloseEnd = 10; // from the close button to the tab's end
constexpr int kHoverMs = 100;

// Places each tab's close button where the tab's painting leaves room for it, whatever the
// platform style would do.
class TabStripStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // A tab 200 wide and 36 high at the bar's origin gets its button at x = 200 - 10 - 16 = 174
    // and y = (36 - 16) / 2 = 10. The left side gets an empty rectangle, as the bar sets buttons
    // on the right only.
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override {
        if (element == SE_TabBarTabRightButton) {
            const QRect tab = option->rect;
            return {tab.x() + tab.width() - kCloseEnd - kCloseSize, tab.y() + (tab.height() - kCloseSize) / 2, kCloseSize,
                    kCloseSize};
        }
        if (element == SE_TabBarTabLeftButton)
            return {};
        return QProxyStyle::subElementRect(element, option, widget);
    }
    // Zero shifts and overlaps keep the tab rectangles side by side and in place when selected.
    // paintTab relies on this, as it fills its whole rectangle and draws the separator in its last
    // pixel column.
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
        switch (metric) {
        case PM_TabBarTabShiftHorizontal:
        case PM_TabBarTabShiftVertical:
        case PM_TabBarBaseOverlap:
        case PM_TabBarTabOverlap:
            return 0;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

} // namespace

namespace {

// One tab of the strip to assistive technology: a page tab named by its title, selected while it
// is the current tab; its press action chooses it.
class TabStripTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds a position, not a tab id, so after the list changes it describes whichever tab now
    // stands there. It turns invalid when the bar is destroyed or the index lies past the last
    // tab.
    TabStripTabAccessible(TabStripBar *bar, int index) : m_bar(bar), m_index(index) {}
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    // The accessible name set by the bar carries the unsaved mark after the title; the bare tab
    // text is only the fallback.
    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        if (t == QAccessible::Name) {
            const QString name = m_bar->accessibleTabName(m_index);
            return name.isEmpty() ? m_bar->tabText(m_index) : name;
        }
        if (t == QAccessible::Description)
            return m_bar->tabToolTip(m_index);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect r = m_bar->tabRect(m_index);
        return QRect(m_bar->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const bool current = m_index == m_bar->currentIndex();
        s.invisible = !m_bar->isVisible();
        s.selectable = true;
        s.selected = current;
        s.focusable = true;
        s.focused = current && m_bar->hasFocus();
        return s;
    }
    // With two base classes the action part has its own address inside the object, so the pointer
    // must be converted by static_cast before it is returned untyped.
    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Changing the current index emits the bar's selected signal just as a click does, so the tab
    // manager learns of the choice.
    void doAction(const QString &name) override {
        if (name == pressAction() && isValid())
            m_bar->setCurrentIndex(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<TabStripBar> m_bar;
    int m_index;
};

// The strip's bar: a page tab list of its tabs.
class TabStripBarAccessible : public QAccessibleWidget {
public:
    explicit TabStripBarAccessible(TabStripBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    // The tab interfaces were handed to Qt's accessibility registry when they were created, so
    // they are released here by their ids.
    ~TabStripBarAccessible() override {
        for (QAccessible::Id id : qAsConst(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }
    TabStripBar *bar() const { return static_cast<TabStripBar *>(object()); }
    int childCount() const override { return bar()->count(); }
    // Interfaces are made on first request and kept by index, so a position keeps giving the same
    // object. When the bar shrinks, the entry stays but the count check hides it; it serves again
    // when the bar grows back.
    QAccessibleInterface *child(int index) const override {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        if (const QAccessible::Id id = m_tabs.value(index))
            return QAccessible::accessibleInterface(id);
        auto *tab = new TabStripTabAccessible(bar(), index);
        m_tabs.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        for (auto it = m_tabs.begin(); it != m_tabs.end(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    // The point comes in screen coordinates, while tabAt expects the bar's own.
    QAccessibleInterface *childAt(int x, int y) const override {
        const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }
    // The list is announced by the name of its current tab; without one, the widget's own text is
    // used.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && bar()->currentIndex() >= 0)
            return child(bar()->currentIndex())->text(t);
        return QAccessibleWidget::text(t);
    }

private:
    mutable QHash<int, QAccessible::Id> m_tabs;
};

// Qt asks the installed factories about each object it needs an interface for; null for anything
// but a TabStripBar lets it try the others.
QAccessibleInterface *tabStripAccessible(const QString &, QObject *object) {
    if (auto *bar = qobject_cast<TabStripBar *>(object))
        return new TabStripBarAccessible(bar);
    return nullptr;
}

} // namespace

TabStripBar::TabStripBar(QWidget *parent) : QTabBar(parent) {
    // The static local installs the factory with the first bar and skips it for later ones, since
    // one factory serves every bar of the process.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(tabStripAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    auto *style = new TabStripStyle;
    // setStyle does not take ownership, so the bar is made the parent that deletes the style.
    style->setParent(this);
    setStyle(style);
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(false); // the strip around the bar scrolls
    setElideMode(Qt::ElideNone); // each tab elides its own title when painted
    setMovable(false);
    // Without tracking, move events arrive only while a mouse button is held, and the hover fade
    // would not follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // currentChanged also fires when code adds, removes or selects tabs. The flag holds back the
    // changes made by setTabs, and the index -1 of an empty bar is dropped.
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_syncing && index >= 0)
            Q_EMIT selected(index);
    });
}

// An index without a record, such as -1 for no tab, gives an empty id, so hoverProgress falls back
// to a default state instead of reading past the list.
QString TabStripBar::tabId(int index) const {
    return index >= 0 && index < m_entries.size() ? m_entries[index].tab.id : QString();
}

bool TabStripBar::isUnsaved(int index) const { return index >= 0 && index < m_entries.size() && m_entries[index].unsaved; }

TabCloseButton *TabStripBar::closeButton(int index) const {
    return qobject_cast<TabCloseButton *>(tabButton(index, QTabBar::RightSide));
}

qreal TabStripBar::hoverProgress(int index) const { return m_hover.value(tabId(index)).progress; }

// Needed after a change that tabSizeHint reads but QTabBar cannot notice, such as a new unsaved
// mark.
void TabStripBar::relayout() {
    // The bar measures its tabs again when a text is set.
    if (count() > 0)
        setTabText(0, tabText(0));
    updateGeometry();
    update();
}

// Slots are reused by position: surplus ones go from the end, missing ones are appended, and each
// then takes the text of the record at its index. Going from A, B, C to A, C removes the third
// slot and renames the second to C. m_entries is replaced before slots are added, because the bar
// may measure them through tabSizeHint, which reads it.
void TabStripBar::setTabs(const QList<ComparisonTab> &tabs, int active) {
    // The earlier value is put back at the end, so a call made during another sync does not end
    // the silence too soon.
    const bool was = m_syncing;
    m_syncing = true;
    while (count() > tabs.size())
        removeTab(count() - 1);
    QList<Entry> entries;
    for (int i = 0; i < tabs.size(); ++i) {
        // The unsaved mark is carried over only where the same id stays at the same index. A tab
        // that moved loses it here until setUnsaved is called for it.
        Entry e{tabs[i], i < m_entries.size() && m_entries[i].tab.id == tabs[i].id && m_entries[i].unsaved};
        entries << e;
    }
    m_entries = entries;
    for (int i = 0; i < tabs.size(); ++i) {
        if (i >= count()) {
            addTab(QString());
            auto *close = new TabCloseButton(this);
            // The slot is searched for at the click instead of being captured at creation, so the
            // index sent is the one the button holds at that moment.
            connect(close, &QAbstractButton::clicked, this, [this, close] {
                for (int k = 0; k < count(); ++k)
                    if (tabButton(k, QTabBar::RightSide) == close)
                        Q_EMIT closeRequested(k);
            });
            setTabButton(i, QTabBar::RightSide, close);
        }
        setTabText(i, tabs[i].title);
        setTabToolTip(i, tabs[i].title);
        setAccessibleTabName(i, tabs[i].title + (m_entries[i].unsaved ? QStringLiteral(" ") + kUnsavedMark : QString()));
    }
    setCurrentIndex(active);
    // Hover states are keyed by tab id and so outlive a change of position. Those of closed tabs
    // are dropped together with their animations, which would otherwise keep running as children
    // of the bar.
    for (auto it = m_hover.begin(); it != m_hover.end();) {
        const bool live = std::any_of(tabs.begin(), tabs.end(), [&](const ComparisonTab &t) { return t.id == it.key(); });
        if (live) {
            ++it;
        } else {
            delete it->anim;
            it = m_hover.erase(it);
        }
    }
    m_syncing = was;
    relayout();
}

// An unchanged mark returns early, so refreshing the marks of all tabs does not measure the bar
// again for each one.
void TabStripBar::setUnsaved(int index, bool unsaved) {
    if (index < 0 || index >= m_entries.size() || m_entries[index].unsaved == unsaved)
        return;
    m_entries[index].unsaved = unsaved;
    setAccessibleTabName(index, m_entries[index].tab.title + (unsaved ? QStringLiteral(" ") + kUnsavedMark : QString()));
    relayout();
}

// The fixed parts add up to 12 + 14 + 6 + 6 + 16 + 10 = 64, so a title 100 wide gives a tab of
// 164. Without marks, a title wider than 196 meets the limit of 260 and is elided when painted.
// Rounding up keeps a lost fraction of a pixel from eliding a title that fits.
QSize TabStripBar::tabSizeHint(int index) const {
    if (index < 0 || index >= m_entries.size())
        return {0, kTabHeight};
    const Entry &e = m_entries[index];
    const bool active = index == currentIndex();
    const QFont f = uiFont(12, active ? 500 : 400);
    qreal w = 12 + 14 + 6 + QFontMetricsF(f).horizontalAdvance(e.tab.title) + 6 + kCloseSize + kCloseEnd;
    if (e.unsaved)
        w += 4 + QFontMetricsF(uiFont(9)).horizontalAdvance(kUnsavedMark);
    if (e.tab.isIdentical)
        w += 4 + QFontMetricsF(uiFont(11)).horizontalAdvance(kIdenticalMark);
    return {std::min(kTabMaxWidth, int(std::ceil(w))), kTabHeight};
}

// The base class paints nothing here. Each tab is drawn with its corner moved to the origin and
// the painter is restored afterwards, so the focus mark, drawn last in bar coordinates, lies on
// top of the current tab.
void TabStripBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count(); ++i) {
        p.save();
        p.translate(tabRect(i).topLeft());
        paintTab(p, i);
        p.restore();
    }
    const int current = currentIndex();
    if (current >= 0 && showsFocusMark(this))
        paintFocusMark(p, QRectF(tabRect(current)), 3, appPaletteOf(this));
}

void TabStripBar::paintTab(QPainter &p, int index) const {
    const Entry &e = m_entries[index];
    const bool active = index == currentIndex();
    const int width = tabRect(index).width(), height = tabRect(index).height();
    const QRect rect(0, 0, width, height);
    const AppPalette &pal = appPaletteOf(this);
    // Only inactive tabs show the hover fade. It starts from the hover colour at zero opacity, so
    // the strip's background shows through at progress 0.
    if (active)
        p.fillRect(rect, pal.surface);
    else
        p.fillRect(rect, mixColours(withOpacity(pal.surfaceHover, 0), pal.surfaceHover, hoverProgress(index)));
    p.fillRect(QRect(width - 1, 0, 1, height), pal.border);
    // The accent line stops one pixel short, so the separator column stays whole.
    if (active)
        p.fillRect(QRect(0, height - 2, width - 1, 2), accentColor());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    paintIcon(p, QRectF(12, 0, 14, height), tabTypeIcon(e.tab.type), 14, active ? accentColor() : pal.textMuted,
              e.tab.type == ComparisonType::threeWay && rtl);
    const qreal x = 12 + 14 + 6;
    // Room is given out from the end inwards: close button, identical mark, unsaved mark, and the
    // title takes the rest. In a tab of 164 without marks, right is 164 - 10 - 16 - 6 = 132 and x
    // is 32, which leaves the 100 the title was measured at.
    qreal right = width - kCloseEnd - kCloseSize - 6;
    if (e.tab.isIdentical) {
        const QFont mf = uiFont(11);
        const qreal mw = QFontMetricsF(mf).horizontalAdvance(kIdenticalMark);
        right -= mw;
        p.setFont(mf);
        p.setPen(pal.textMuted);
        p.drawText(QRectF(right, 0, mw + 1, height), Qt::AlignVCenter | Qt::AlignLeft, kIdenticalMark);
        // Matches the 4 that tabSizeHint adds for each mark; the unsaved mark below does the same.
        right -= 4;
    }
    if (e.unsaved) {
        const QFont mf = uiFont(9);
        const qreal mw = QFontMetricsF(mf).horizontalAdvance(kUnsavedMark);
        right -= mw;
        p.setFont(mf);
        p.setPen(accentColor());
        p.drawText(QRectF(right, 0, mw + 1, height), Qt::AlignVCenter | Qt::AlignLeft, kUnsavedMark);
        right -= 4;
    }
    const QFont f = uiFont(12, active ? 500 : 400);
    p.setFont(f);
    p.setPen(active ? pal.textPrimary : pal.textSecondary);
    const QString title = QFontMetricsF(f).elidedText(e.tab.title, Qt::ElideRight, std::max<qreal>(0, right - x));
    p.drawText(QRectF(x, 0, right - x, height), Qt::AlignVCenter | Qt::AlignLeft, title);
}

// Runs over all tabs, so one call both fades in the tab under the pointer and fades out the one it
// left. With -1 every tab fades out.
void TabStripBar::setHoveredIndex(int index) {
    const QString hoveredId = tabId(index);
    for (int i = 0; i < m_entries.size(); ++i) {
        const QString id = m_entries[i].tab.id;
        const bool on = id == hoveredId && index >= 0;
        Hover &h = m_hover[id];
        // Moving the pointer within one tab ends here, so its fade is not restarted by each move
        // event.
        if (h.hovered == on)
            continue;
        h.hovered = on;
        const int duration = motion::durationMs(kHoverMs);
        if (!h.anim) {
            h.anim = new QVariantAnimation(this);
            // The id is captured instead of the Hover reference, because a later insertion into
            // the hash can move its entries. Each tick looks the state up again and skips it when
            // it is gone.
            connect(h.anim, &QVariantAnimation::valueChanged, this, [this, id](const QVariant &v) {
                if (auto it = m_hover.find(id); it != m_hover.end())
                    it->progress = v.toReal();
                update();
            });
        }
        h.anim->stop();
        // Without a positive duration no animation runs, so the progress jumps straight to its end
        // value.
        if (duration <= 0) {
            h.progress = on ? 1.0 : 0.0;
        } else {
            // Starting from the present progress lets a fade turn round midway: a pointer that
            // leaves at 0.4 fades from 0.4 to 0 without a jump.
            h.anim->setStartValue(h.progress);
            h.anim->setEndValue(on ? 1.0 : 0.0);
            h.anim->setDuration(duration);
            h.anim->start();
        }
    }
    update();
}

void TabStripBar::mouseMoveEvent(QMouseEvent *event) {
    setHoveredIndex(tabAt(event->pos()));
    QTabBar::mouseMoveEvent(event);
}

void TabStripBar::leaveEvent(QEvent *event) {
    setHoveredIndex(-1);
    QTabBar::leaveEvent(event);
}

void TabStripBar::keyPressEvent(QKeyEvent *event) {
    // The first and the last tab, as in other lists of the window.
    if (count() > 0 && event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)) {
        setCurrentIndex(event->key() == Qt::Key_Home ? 0 : count() - 1);
        return;
    }
    QTabBar::keyPressEvent(event);
}

// The wheel scrolls the strip (see TabStrip); it does not switch tabs under the pointer.
void TabStripBar::wheelEvent(QWheelEvent *event) { event->ignore(); }

AddTabButton::AddTabButton(QWidget *parent) : HoverControl(parent) {
    setClickCursor(true);
    setHoverDurationMs(120);
    setFixedSize(36, 32);
    setToolTip(QStringLiteral("Ctrl+T"));
    setAccessibleName(commandKeys(Command::newTab).name);
}

void AddTabButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(rect(), hoverMix(withOpacity(pal.surface, 0), pal.surface));
    paintIcon(p, rect(), icons::add, 16, hoverMix(pal.textSecondary, pal.textPrimary));
}

TabStrip::TabStrip(TabManager &tabs, QWidget *parent) : QWidget(parent), m_tabs(tabs) {
    auto *outer = new QHBoxLayout(this);
    // The free bottom pixel shows the border line drawn in paintEvent; with a tab height of 36 it
    // makes up the 37 set in rebuild.
    outer->setContentsMargins(0, 0, 0, 1);
    m_scroll = new QScrollArea(this);
    // Only a frame around the tabs: Tab goes to the tabs themselves.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills at least the viewport, and its trailing stretch keeps the tabs and the add
    // button together at the start. Once the tabs need more than that, the row becomes wider and
    // scrolls.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_bar = new TabStripBar(m_row);
    m_bar->setObjectName(QStringLiteral("tabBar"));
    // A wheel turn over the tabs reaches the bar before the viewport, so both need the filter.
    m_bar->installEventFilter(this);
    row->addWidget(m_bar);
    m_add = new AddTabButton(m_row);
    m_add->setObjectName(QStringLiteral("addTabButton"));
    row->addWidget(m_add, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_scroll->setWidget(m_row);
    outer->addWidget(m_scroll);
    connect(m_bar, &TabStripBar::selected, this, [this](int index) { m_tabs.setActiveIndex(index); });
    connect(m_bar, &TabStripBar::closeRequested, this, &TabStrip::closeRequested);
    connect(m_add, &HoverControl::clicked, this, &TabStrip::addRequested);
    connect(&m_tabs, &TabManager::changed, this, &TabStrip::rebuild);
    // The signal reports later changes only, so tabs already in the manager are taken in here.
    rebuild();
}

// The marks are refreshed after setTabs, because they are stored in the records it has just
// replaced.
void TabStrip::rebuild() {
    // With no tab the strip takes no space.
    setVisible(m_tabs.count() > 0);
    setFixedHeight(m_tabs.count() > 0 ? 37 : 0);
    const int active = m_tabs.clampedActiveIndex();
    m_bar->setTabs(m_tabs.tabs(), active);
    refreshUnsavedMarks();
    // The bar takes its new width now; the scroll range follows once the row is resized.
    m_row->layout()->activate();
    // tabRect is in bar coordinates, so the bar's position moves it into those of the row. The
    // centre with half the width as margin asks for the whole tab: a tab 200 wide gets 101 on each
    // side. With the strip as context, the call is dropped if the strip is destroyed first.
    QTimer::singleShot(0, this, [this] {
        const int current = m_bar->currentIndex();
        if (current < 0)
            return;
        const QRect r = m_bar->tabRect(current).translated(m_bar->pos());
        m_scroll->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1, 0);
    });
    update();
}

bool TabStrip::eventFilter(QObject *watched, QEvent *event) {
    // The wheel moves the tabs sideways when they do not all fit.
    if ((watched == m_scroll->viewport() || watched == m_bar) && event->type() == QEvent::Wheel) {
        const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
        QScrollBar *bar = m_scroll->horizontalScrollBar();
        // A usual wheel notch is 120, so turning it down, -120, moves the view 60 pixels onwards.
        // A sideways delta takes precedence over a vertical one, and the scroll bar clamps the
        // value to its range.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 2);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The isUnsaved callback may be empty, and then no tab is marked. The index is used in both lists,
// so both counts bound the loop.
void TabStrip::refreshUnsavedMarks() {
    for (int i = 0; i < m_bar->count() && i < m_tabs.count(); ++i)
        m_bar->setUnsaved(i, isUnsaved && isUnsaved(m_tabs.tabs()[i]));
}

void TabStrip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(rect(), pal.surfaceSunken);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.border);
}

TabContentHost::TabContentHost(TabManager &tabs, TabPageContext context, QWidget *parent)
    : QWidget(parent), m_tabs(tabs), m_context(context), m_stack(new QStackedLayout(this)) {
    connect(&m_tabs, &TabManager::changed, this, &TabContentHost::sync);
    sync();
}

QWidget *TabContentHost::currentPage() const { return m_stack->currentWidget(); }

// A type without a builder and a builder that returns null both end at the empty state, so the
// caller gets a page in either case. The tab id is left on the widget as a property.
QWidget *TabContentHost::build(const ComparisonTab &tab) {
    QWidget *page = nullptr;
    if (const TabPageBuilder *builder = tabPageBuilder(tab.type))
        page = (*builder)(tab, m_context, this);
    if (!page)
        page = makeEmptyTabState(tab, this);
    page->setProperty("tabId", tab.id);
    return page;
}

// Pages are matched to tabs by id, so moving a tab keeps its page and the state in it. Every tab
// gets its page here, not only the active one, and the pages of closed tabs are deleted
// afterwards.
void TabContentHost::sync() {
    QSet<QString> live;
    for (const ComparisonTab &tab : m_tabs.tabs()) {
        live.insert(tab.id);
        auto it = m_pages.find(tab.id);
        if (it != m_pages.end() && it->page && it->type != tab.type) {
            // A retyped tab gets a page of its new kind.
            delete it->page;
            m_pages.erase(it);
            it = m_pages.end();
        }
        // The page pointer is guarded and turns null if the widget was destroyed elsewhere; such a
        // tab gets a fresh page. A new page is not sent tabChanged, since its builder already
        // received the record.
        if (it == m_pages.end() || !it->page) {
            QWidget *page = build(tab);
            m_stack->addWidget(page);
            m_pages.insert(tab.id, Entry{page, tab.type});
        } else if (auto *tp = qobject_cast<TabPage *>(it->page.data())) {
            tp->tabChanged(tab);
        }
    }
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (!live.contains(it.key())) {
            delete it->page;
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
    const auto active = m_tabs.activeTab();
    // Without an active tab the host hides itself and leaves the anchor step out.
    setVisible(active.has_value());
    if (!active)
        return;
    QWidget *page = m_pages.value(active->id).page;
    if (page)
        m_stack->setCurrentWidget(page);
    // Every TabPage is told, not just the active one, so a page that was active before gives up
    // the anchor. It goes to the active tab only if that is a file tab; the others get null.
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
        if (auto *tp = qobject_cast<TabPage *>(it->page.data()))
            tp->setNavigationAnchor(it.key() == active->id && active->type == ComparisonType::file ? m_navigationAnchor.data()
                                                                                                  : nullptr);
}

QWidget *makeEmptyTabState(const ComparisonTab &tab, QWidget *parent) {
    // File and folder tabs show the shared "not chosen" states until their pages land.
    if (tab.type == ComparisonType::file || tab.type == ComparisonType::directory) {
        auto *e = new EmptyStateView(tab.type == ComparisonType::file ? EmptyStateView::Kind::filesNotChosen
                                                                      : EmptyStateView::Kind::foldersNotChosen,
                                     parent);
        e->setObjectName(QStringLiteral("emptyTabState"));
        return e;
    }
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("emptyTabState"));
    auto *col = new QVBoxLayout(w);
    // This stretch and the one at the end share the spare height, which centres the icon and the
    // title vertically.
    col->addStretch(1);
    const AppPalette &pal = appPaletteOf(parent);
    auto *icon = new QLabel(QString(iconGlyph(tabTypeIcon(tab.type))), w);
    icon->setFont(iconFont(40));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textMuted.name()));
    col->addWidget(icon);
    auto *text = new QLabel(tab.title, w);
    text->setFont(uiFont(13));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textSecondary.name()));
    col->addWidget(text);
    col->addStretch(1);
    return w;
}

} // namespace pelidorn
