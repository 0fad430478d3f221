#include "ui/shell/window/tab_strip.h"

#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/window/commands.h"

#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QVariant>
#include <QVBoxLayout>

namespace pelidorn {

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

TabStripItem::TabStripItem(const ComparisonTab &tab, bool active, QWidget *parent)
    : HoverControl(parent), m_tab(tab), m_active(active), m_close(new TabCloseButton(this)) {
    setClickCursor(true);
    setHoverDurationMs(100);
    setMaximumWidth(260);
    setFixedHeight(36);
    setToolTip(tab.title);
    connect(m_close, &HoverControl::clicked, this, &TabStripItem::closeRequested);
}

namespace {
const QString kUnsavedMark = QStringLiteral("\u25CF"); // a filled dot
}

void TabStripItem::setUnsaved(bool unsaved) {
    if (unsaved == m_unsaved)
        return;
    m_unsaved = unsaved;
    setAccessibleName(m_tab.title + (unsaved ? QStringLiteral(" ") + kUnsavedMark : QString()));
    updateGeometry();
    update();
}

QSize TabStripItem::sizeHint() const {
    const QFont f = uiFont(12, m_active ? 500 : 400);
    qreal w = 12 + 14 + 6 + QFontMetricsF(f).horizontalAdvance(m_tab.title) + 6 + 16 + 10;
    if (m_unsaved)
        w += 4 + QFontMetricsF(uiFont(9)).horizontalAdvance(kUnsavedMark);
    if (m_tab.isIdentical)
        w += 4 + QFontMetricsF(uiFont(11)).horizontalAdvance(QStringLiteral("≡"));
    return {std::min(260, int(std::ceil(w))), 36};
}

void TabStripItem::resizeEvent(QResizeEvent *) { m_close->move(width() - 10 - 16, (height() - 16) / 2); }

void TabStripItem::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette &pal = appPaletteOf(this);
    if (m_active)
        p.fillRect(rect(), pal.surface);
    else
        p.fillRect(rect(), hoverMix(withOpacity(pal.surfaceHover, 0), pal.surfaceHover));
    p.fillRect(QRect(width() - 1, 0, 1, height()), pal.border);
    if (m_active)
        p.fillRect(QRect(0, height() - 2, width() - 1, 2), accentColor());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    paintIcon(p, QRectF(12, 0, 14, height()), tabTypeIcon(m_tab.type), 14, m_active ? accentColor() : pal.textMuted,
              m_tab.type == ComparisonType::threeWay && rtl);
    qreal x = 12 + 14 + 6;
    qreal right = m_close->x() - 6;
    if (m_tab.isIdentical) {
        const QFont mf = uiFont(11);
        const qreal mw = QFontMetricsF(mf).horizontalAdvance(QStringLiteral("≡"));
        right -= mw;
        p.setFont(mf);
        p.setPen(pal.textMuted);
        p.drawText(QRectF(right, 0, mw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("≡"));
        right -= 4;
    }
    if (m_unsaved) {
        const QFont mf = uiFont(9);
        const qreal mw = QFontMetricsF(mf).horizontalAdvance(kUnsavedMark);
        right -= mw;
        p.setFont(mf);
        p.setPen(accentColor());
        p.drawText(QRectF(right, 0, mw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, kUnsavedMark);
        right -= 4;
    }
    const QFont f = uiFont(12, m_active ? 500 : 400);
    p.setFont(f);
    p.setPen(m_active ? pal.textPrimary : pal.textSecondary);
    const QString title = QFontMetricsF(f).elidedText(m_tab.title, Qt::ElideRight, std::max<qreal>(0, right - x));
    p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
}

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
    outer->setContentsMargins(0, 0, 0, 1);
    m_scroll = new QScrollArea(this);
    // Only a frame around the tabs: Tab goes to the tabs themselves.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_scroll->setWidget(m_row);
    outer->addWidget(m_scroll);
    connect(&m_tabs, &TabManager::changed, this, &TabStrip::rebuild);
    rebuild();
}

void TabStrip::rebuild() {
    // With no tab the strip takes no space.
    setVisible(m_tabs.count() > 0);
    setFixedHeight(m_tabs.count() > 0 ? 37 : 0);
    delete m_row->layout();
    qDeleteAll(m_items);
    m_items.clear();
    delete m_add;
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const int active = m_tabs.clampedActiveIndex();
    for (int i = 0; i < m_tabs.count(); ++i) {
        auto *item = new TabStripItem(m_tabs.tabs()[i], i == active, m_row);
        const QString id = m_tabs.tabs()[i].id;
        // Resolved by id when the signal arrives: the list may have changed since the item was made.
        auto indexOf = [this, id] {
            for (int k = 0; k < m_tabs.count(); ++k)
                if (m_tabs.tabs()[k].id == id)
                    return k;
            return -1;
        };
        connect(item, &HoverControl::clicked, this, [this, indexOf] {
            if (const int k = indexOf(); k >= 0)
                m_tabs.setActiveIndex(k);
        });
        connect(item, &TabStripItem::closeRequested, this, [this, indexOf] {
            if (const int k = indexOf(); k >= 0)
                Q_EMIT closeRequested(k);
        });
        row->addWidget(item);
        m_items << item;
    }
    m_add = new AddTabButton(m_row);
    m_add->setObjectName(QStringLiteral("addTabButton"));
    connect(m_add, &HoverControl::clicked, this, &TabStrip::addRequested);
    row->addWidget(m_add, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (active >= 0 && active < m_items.size())
        m_scroll->ensureWidgetVisible(m_items[active], 0, 0);
    refreshUnsavedMarks();
    update();
}

void TabStrip::refreshUnsavedMarks() {
    for (int i = 0; i < m_items.size() && i < m_tabs.count(); ++i)
        m_items[i]->setUnsaved(isUnsaved && isUnsaved(m_tabs.tabs()[i]));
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

QWidget *TabContentHost::build(const ComparisonTab &tab) {
    QWidget *page = nullptr;
    if (const TabPageBuilder *builder = tabPageBuilder(tab.type))
        page = (*builder)(tab, m_context, this);
    if (!page)
        page = makeEmptyTabState(tab, this);
    page->setProperty("tabId", tab.id);
    return page;
}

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
    setVisible(active.has_value());
    if (!active)
        return;
    QWidget *page = m_pages.value(active->id).page;
    if (page)
        m_stack->setCurrentWidget(page);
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
