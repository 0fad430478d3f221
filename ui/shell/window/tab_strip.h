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

namespace pelidorn {

class TabCloseButton : public HoverControl {
    Q_OBJECT
public:
    explicit TabCloseButton(QWidget *parent = nullptr);
protected:
    void paintEvent(QPaintEvent *) override;
};

class TabStripItem : public HoverControl {
    Q_OBJECT
public:
    TabStripItem(const ComparisonTab &tab, bool active, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    TabCloseButton *closeButton() const { return m_close; }
    QString tabId() const { return m_tab.id; }
    bool isActive() const { return m_active; }
    // A tab with edits not yet saved shows a dot after its title.
    bool isUnsaved() const { return m_unsaved; }
    void setUnsaved(bool unsaved);
protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
Q_SIGNALS:
    void closeRequested();
private:
    ComparisonTab m_tab;
    bool m_active;
    bool m_unsaved = false;
    TabCloseButton *m_close;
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
    QList<TabStripItem *> items() const { return m_items; }
    AddTabButton *addButton() const { return m_add; }
    // Which tabs hold unsaved edits (none: no tab is marked); refreshUnsavedMarks asks again.
    std::function<bool(const ComparisonTab &tab)> isUnsaved;
    void refreshUnsavedMarks();

Q_SIGNALS:
    void closeRequested(int index);
    void addRequested();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();
    TabManager &m_tabs;
    QScrollArea *m_scroll;
    QWidget *m_row;
    QList<TabStripItem *> m_items;
    AddTabButton *m_add = nullptr;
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
