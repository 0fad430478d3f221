#pragma once
// The page of a three-way merge tab: the paths header above the body, which shows the loading
// panel while the merge runs, the error panel when it failed, and otherwise the merge view (the
// sides pane and the output pane with a splitter between them). Every command is an action with
// its keys, active while the focus is inside the page.

#include "ui/compare/merge_page_state.h"
#include "ui/shell/window/page_registry.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace pelidorn {

class LoadingStatusView;
class MergeOutputPane;
class MergePathsHeader;
class MergeSidesPane;

// The splitter between the two panes: 6 px, a grip in its centre; a vertical drag moves the ratio
// of the body given to the sides pane, clamped to 0.2 … 0.8.
class MergeSplitter : public QWidget {
    Q_OBJECT
public:
    explicit MergeSplitter(QWidget *parent = nullptr);
    bool dragging = false;
    // The body height and the ratio at the start of a drag, set by the view.
    std::function<int()> bodyHeight;
    std::function<double()> ratio;
    std::function<void(double)> setRatio;
    std::function<void(bool)> setDragging;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    std::optional<double> m_dragStartY, m_ratioAtStart;
};

// The body once a result is there: sides pane, splitter, output pane.
class MergeView : public QWidget {
    Q_OBJECT
public:
    explicit MergeView(MergePageState &state, QWidget *parent = nullptr);
    void sync(double fontSize);
    MergeSidesPane *sidesPane() const { return m_sides; }
    MergeOutputPane *outputPane() const { return m_output; }
    MergeSplitter *splitter() const { return m_splitter; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void layoutPanes();

    MergePageState &m_state;
    MergeSidesPane *m_sides;
    MergeSplitter *m_splitter;
    MergeOutputPane *m_output;
};

class MergePage : public TabPage {
    Q_OBJECT
public:
    MergePage(MergePageEnvironment env, const ComparisonTab &tab, QWidget *parent = nullptr);

    void tabChanged(const ComparisonTab &tab) override;

    MergePageState &state() { return *m_state; }
    MergePathsHeader *pathsHeader() const { return m_header; }
    MergeView *mergeView() const { return m_view; }
    LoadingStatusView *loadingView() const { return m_loading; }
    // The widget the body shows now (loading view, error panel or merge view).
    QWidget *currentBody() const;
    QString shownErrorText() const;

    // The page's commands.
    QAction *refreshAction, *saveAction, *undoAction, *redoAction, *previousAction, *nextAction;
    QAction *acceptLeftAction, *acceptRightAction, *acceptBothAction, *acceptBothRightFirstAction;

protected:
    void showEvent(QShowEvent *) override;

private:
    void sync();
    void syncHeader();
    void acceptCurrent(AcceptMode mode);
    double fontSize() const;

    MergePageState *m_state;
    MergePathsHeader *m_header;
    QStackedWidget *m_body;
    LoadingStatusView *m_loading;
    QWidget *m_error;
    MergeView *m_view;
    bool m_started = false;
};

// The environment of a merge page in the window: dialogs and notices from the host.
MergePageEnvironment windowMergePageEnvironment(const TabPageContext &context, QWidget *host);

// Opens a merge tab for three inputs and an output, as the Git page does for a conflicted file:
// inputs given as lines are held in memory under their path (pseudo paths for the stages git
// keeps), the others are read from disk. The tab is titled as given, else "3-way: " + the base's
// name.
struct MergeTabRequest {
    QString basePath, leftPath, rightPath, outputPath;
    std::optional<QStringList> baseLines, leftLines, rightLines;
    std::optional<QString> title;
};
void openMergeTab(AppController &controller, const MergeTabRequest &request);

// Registers the merge page with the window's page registry.
void registerMergePage();

} // namespace pelidorn
