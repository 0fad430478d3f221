#pragma once
// The strip of open tabs under the toolbar, and the host that shows the active tab's page while
// keeping every other tab's page alive.

#include "app/tab_manager.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/window/page_registry.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabBar>
#include <QVariantAnimation>

namespace pelidorn {

class TabCloseButton : public HoverControl {
    Q_OBJECT
public:
    explicit TabCloseButton(QWidget *parent = nullptr);
protected:
    void paintEvent(QPaintEvent *) override;
};

// The tabs of the open comparisons: a tab bar of the toolkit, so that the strip is one Tab stop,
// the arrow keys, Home and End move between the tabs, and a screen reader hears a page tab list
// whose tabs have names and a selected state. The program's look of each tab is painted here.
class TabStripBar : public QTabBar {
    Q_OBJECT
public:
    explicit TabStripBar(QWidget *parent = nullptr);
    // Shows the tabs with the one of index active selected; hover looks follow the tabs by id.
    void setTabs(const QList<ComparisonTab> &tabs, int active);
    QString tabId(int index) const;
    // A tab with edits not yet saved shows a dot after its title.
    bool isUnsaved(int index) const;
    void setUnsaved(int index, bool unsaved);
    TabCloseButton *closeButton(int index) const;
    // 0 at rest, 1 fully hovered, for the tab of the index.
    qreal hoverProgress(int index) const;

Q_SIGNALS:
    void selected(int index);
    void closeRequested(int index);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Entry {
        ComparisonTab tab;
        bool unsaved = false;
    };
    struct Hover {
        bool hovered = false;
        qreal progress = 0;
        QVariantAnimation *anim = nullptr;
    };
    void paintTab(QPainter &p, int index) const;
    void setHoveredIndex(int index);
    void relayout();
    QList<Entry> m_entries;
    QHash<QString, Hover> m_hover;
    bool m_syncing = false;
};

class AddTabButton : public HoverControl {
    Q_OBJECT
public:
    explicit AddTabButton(QWidget *parent = nullptr);
protected:
    void paintEvent(QPaintEvent *) override;
};

// The icon of a tab type.
char32_t tabTypeIcon(ComparisonType type);

class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(TabManager &tabs, QWidget *parent = nullptr);
    TabStripBar *bar() const { return m_bar; }
    AddTabButton *addButton() const { return m_add; }
    // Which tabs hold unsaved edits (none: no tab is marked); refreshUnsavedMarks asks again.
    std::function<bool(const ComparisonTab &tab)> isUnsaved;
    void refreshUnsavedMarks();

Q_SIGNALS:
    void closeRequested(int index);
    void addRequested();

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    TabManager &m_tabs;
    QScrollArea *m_scroll;
    QWidget *m_row;
    TabStripBar *m_bar;
    AddTabButton *m_add;
};

class TabContentHost : public QWidget {
    Q_OBJECT
public:
    TabContentHost(TabManager &tabs, TabPageContext context, QWidget *parent = nullptr);
    // The page of the tab with the id, or none.
    QWidget *pageFor(const QString &id) const { return m_pages.value(id).page; }
    QWidget *currentPage() const;
    void setNavigationAnchor(QWidget *anchor) { m_navigationAnchor = anchor; }

private:
    void sync();
    QWidget *build(const ComparisonTab &tab);
    struct Entry {
        QPointer<QWidget> page;
        ComparisonType type;
    };
    TabManager &m_tabs;
    TabPageContext m_context;
    QStackedLayout *m_stack;
    QHash<QString, Entry> m_pages;
    QPointer<QWidget> m_navigationAnchor;
};

// The view shown for a tab type without a registered page.
QWidget *makeEmptyTabState(const ComparisonTab &tab, QWidget *parent);

} // namespace pelidorn
