#pragma once
// The page of a folder tab: the two path headers, the counts, the filter bar and the two-sided
// tree of the compared folders, with the empty, busy and error states in place of the tree.
// Also the shared body of the archive page, which compares its two extracted folders the same way.

#include "ui/compare/folder_page_state.h"
#include "ui/compare/folder_tree_view.h"
#include "ui/shell/window/page_registry.h"

#include <QTimer>

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace pelidorn {

class EmptyStateView;
class LoadingStatusView;
class StatusSummaryBar;
class StatusFilterBar;
class PaneFileHeader;
class FileDropZone;

// The comparison view below the headers: thin progress bar, counts, and by state the empty view,
// the error text, the busy view or the filter bar above the tree. It drives a FolderPageState.
class FolderComparisonBody : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString &, const QString &)> openFilePair;
        std::function<void(const QString &)> openInEditor;
        std::function<void(const QList<FolderCopyRecord> &)> copied; // after the state applied them
        bool showEmptyState = true;
    };
    FolderComparisonBody(Hooks hooks, QWidget *parent = nullptr);

    FolderPageState *state() const { return m_state; }
    FolderTreeView *tree() const { return m_tree; }
    StatusSummaryBar *summary() const { return m_summary; }
    StatusFilterBar *filter() const { return m_filter; }
    // Which body is shown: "empty", "error", "notListed", "loading" or "tree".
    QString shownBody() const;
    QString errorShown() const;

    void setRoots(const QString &left, const QString &right);
    void start();
    void update();
    // A running check went on: the counts, the busy state and the rows it changed.
    void progress();
    // A thin bar above the filter bar (the archive page's re-packing).
    void setExtraBusy(bool busy);

private:
    void openRow(const FolderRow &row);

    Hooks m_hooks;
    FolderPageState *m_state;
    QProgressBar *m_progress;
    QProgressBar *m_extraProgress;
    StatusSummaryBar *m_summary;
    QStackedWidget *m_stack;
    EmptyStateView *m_empty;
    QLabel *m_error;
    QLabel *m_notListed;
    LoadingStatusView *m_loading;
    QWidget *m_treeBox;
    StatusFilterBar *m_filter;
    FolderTreeView *m_tree;
    QTimer m_ticker;
};

class FolderComparisonPage : public TabPage {
    Q_OBJECT
public:
    FolderComparisonPage(const ComparisonTab &tab, const TabPageContext &context, QWidget *parent = nullptr);
    ~FolderComparisonPage() override;
    void tabChanged(const ComparisonTab &tab) override;
    FolderComparisonBody *body() const { return m_body; }
    PaneFileHeader *header(bool left) const { return left ? m_leftHeader : m_rightHeader; }
    FileDropZone *dropZone() const { return m_drop; }
    const ComparisonTab &tab() const { return m_tab; }

private:
    void setHeaderInputs();
    void startIfReady();

    ComparisonTab m_tab;
    TabPageContext m_context;
    PaneFileHeader *m_leftHeader;
    PaneFileHeader *m_rightHeader;
    FolderComparisonBody *m_body;
    FileDropZone *m_drop;
};

// Opens a file in the configured external editor; a failure is shown as a notice on the page.
std::function<void(const QString &)> externalEditorOpener(QWidget *page, const TabPageContext &context);

void registerComparePages();

} // namespace pelidorn
