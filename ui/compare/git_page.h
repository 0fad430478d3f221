#pragma once
// The page of a Git tab, in two columns: branches above commits on the left; on the right the
// changed files of the chosen commit (with its details) above the diff of the chosen file. The
// rows are list views over models of the page's state with delegates that paint them; a drag on
// either divider moves it. F5 reloads; in the file list Return opens the pair as a file tab and
// Ctrl+R resolves a conflicted file as a merge tab.

#include "ui/compare/git_page_state.h"
#include "ui/shell/window/page_registry.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace pelidorn {

class LoadingStatusView;
class TextDiffView;

// The rows of one list of the page: branches, commits (the working tree first) or changed files.
class GitListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { branches, commits, files };
    enum Role { SelectedRole = Qt::UserRole + 1, SubtitleRole, ChipsRole, StatusRole, KindRole };
    GitListModel(Kind kind, const GitPageState &state, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Rebuilds from the state (the rows are few: at most 201 commits).
    void refresh();
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
    const GitPageState &m_state;
    int m_rows = 0;
};

class GitRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The resolve button of a conflicted file's row.
    static QRect resolveButtonRect(const QStyleOptionViewItem &option, const QModelIndex &index);
    std::function<void(int row)> onResolve;
};

// A divider between the columns (vertical) or between the files and the diff (horizontal).
class GitDivider : public QWidget {
    Q_OBJECT
public:
    GitDivider(Qt::Orientation orientation, QWidget *parent = nullptr);
    std::function<void(int delta)> onDrag;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    Qt::Orientation m_orientation;
    std::optional<QPoint> m_last;
};

class GitComparePage : public TabPage {
    Q_OBJECT
public:
    GitComparePage(GitPageEnvironment env, const ComparisonTab &tab, const TabPageContext &context,
                   QWidget *parent = nullptr);
    void tabChanged(const ComparisonTab &tab) override;

    GitPageState &state() { return *m_state; }
    QListView *branchList() const { return m_branchList; }
    QListView *commitList() const { return m_commitList; }
    QListView *fileList() const { return m_fileList; }
    TextDiffView *diffView() const { return m_diffView; }
    QWidget *currentBody() const;
    QWidget *mainLayout() const { return m_main; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *filesMessage() const { return m_filesMessage; }
    QLabel *diffMessage() const { return m_diffMessage; }
    QLabel *detailsHeader() const { return m_details; }
    GitDivider *columnDivider() const { return m_columnDivider; }
    GitDivider *rowDivider() const { return m_rowDivider; }

protected:
    void showEvent(QShowEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void sync();
    void layoutMain();
    void syncLists();
    void syncDiff();
    QWidget *buildMain();

    TabPageContext m_context;
    GitPageState *m_state;
    bool m_started = false;
    bool m_syncing = false;
    bool m_tookFocus = false;
    QPointer<QWidget> m_focusBeforeBusy;
    QStackedWidget *m_body;
    LoadingStatusView *m_loading;
    QLabel *m_error;
    QWidget *m_main;
    QWidget *m_left, *m_right, *m_filesPanel;
    GitDivider *m_columnDivider, *m_rowDivider;
    QWidget *m_branchPanel;
    QListView *m_branchList, *m_commitList, *m_fileList;
    GitListModel *m_branchModel, *m_commitModel, *m_fileModel;
    QLabel *m_details, *m_filesMessage;
    QProgressBar *m_filesSpinner;
    QStackedWidget *m_filesBody, *m_diffArea;
    QProgressBar *m_diffSpinner;
    QLabel *m_diffMessage;
    TextDiffView *m_diffView = nullptr;
    QString m_diffKey;
};

// The environment of a Git page in the window: pairs open as file tabs whose temporary folder
// goes with the tab (and at exit), conflicts open through the merge page's entry point.
GitPageEnvironment windowGitPageEnvironment(AppController &controller);

// Registers the Git page with the window's page registry.
void registerGitPage();

} // namespace pelidorn
