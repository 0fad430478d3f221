#pragma once
// The pages of the tab host, one builder per tab type. The window never includes a page's header:
// each page library registers its builder when the window starts, and a type without one shows
// the empty state.

#include "app/tab_manager.h"

#include <QWidget>

#include <functional>

namespace pelidorn {

class AppController;
class SettingsModel;
class RemoteSourceService;

// A page may take updates of its tab record (new paths, title, identical flag) in place; the host
// keeps the page and hands it the new record as long as the tab keeps its id and its type.
class TabPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void tabChanged(const ComparisonTab &tab) { Q_UNUSED(tab); }
    // The active file tab's page gets the navigation anchor the guided tour points at.
    virtual void setNavigationAnchor(QWidget *anchor) { Q_UNUSED(anchor); }
};

struct TabPageContext {
    AppController *controller = nullptr;
    SettingsModel *settings = nullptr;
    RemoteSourceService *remote = nullptr;
};
using TabPageBuilder = std::function<QWidget *(const ComparisonTab &tab, const TabPageContext &context, QWidget *parent)>;

void registerTabPage(ComparisonType type, TabPageBuilder builder);
// None when no page of the type is registered.
const TabPageBuilder *tabPageBuilder(ComparisonType type);
void unregisterTabPage(ComparisonType type);

} // namespace pelidorn
