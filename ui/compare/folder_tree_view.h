#pragma once
// The two-sided folder tree: the column header above a list view over the flattened rows, a
// delegate that paints each row's two cells and the copy buttons between them, and the row
// actions that change the disk (rename, delete, copy to the other side). The entries and the
// filter and sort settings are the page's; the view keeps the selection, the anchor, the marked
// entry, the column widths and the running action.
//
// Disk work runs in a background job, one action at a time: while one runs, the copy buttons are
// disabled and rename and delete are refused, so no two actions ever overlap.

#include "ui/compare/folder_bars.h"
#include "ui/compare/folder_file_actions.h"
#include "ui/compare/folder_tree_model.h"
#include "ui/shell/window/dialogs.h"

#include <QDateTime>
#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;

namespace pelidorn {

class FolderTreeView;

struct FolderTreeCallbacks {
    std::function<void(DirSortColumn, DirSortDirection)> onSort;
    std::function<void(const FolderRow &)> onToggleExpand;
    std::function<void(const FolderRow &)> onOpenPair;
    std::function<void(const QString &, const QString &)> onCompareEntries;
    std::function<void(const QList<FolderCopyRecord> &)> onCopied;
    std::function<void()> onRefresh;
    std::function<void(const QString &)> onOpenInEditor;
    std::function<void(const std::optional<QString> &)> onProgress;
};

// The list part: takes the pointer and keys and hands them to the tree view.
class FolderTreeList : public QTreeView {
    Q_OBJECT
public:
    explicit FolderTreeList(FolderTreeView *owner);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QVector<int> &roles = QVector<int>()) override;

private:
    FolderTreeView *m_owner;
};

class FolderTreeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 26;

    explicit FolderTreeView(FolderTreeCallbacks callbacks, QWidget *parent = nullptr);
    ~FolderTreeView() override;

    // The page's entries and settings; the lists must stay valid until the next call.
    void setInputs(FolderEntryList *left, FolderEntryList *right, const QString &leftRoot, const QString &rightRoot,
                   const QSet<DiffStatus> &shown, DirSortColumn column, DirSortDirection direction);
    // The entries changed in place: rows are built again, vanished rows leave the selection.
    void refresh();
    // A running check changed what it lists: only those rows are inserted or repainted.
    void applyChanges(const FolderTreeChanges &changes);

    FolderTreeModel *model() const { return m_model; }
    FolderTreeList *list() const { return m_list; }
    FolderColumnHeader *header() const { return m_header; }

    // Replaceable for tests: the question dialogs and the notices.
    std::function<std::optional<int>(const ChoicePrompt &)> ask;
    std::function<void(const QString &)> notice;

    // Row actions, as the menus, buttons and keys start them.
    void selectRow(const FolderRow &row, bool leftSide, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void clearSelection();
    void selectAllRows();
    void startRename(const FolderRow &row, bool leftSide);
    void commitRename();
    void cancelRename();
    void deleteEntries(const FolderRow &row, bool leftSide);
    void copyEntries(const FolderRow &row, bool leftToRight);
    void toggleCompareMark(const FolderRow &row, bool leftSide);
    void compareWithMarked(const FolderRow &row, bool leftSide);
    void resizeSizeColumn(qreal delta);
    void moveSizeDateBoundary(qreal delta);
    // The context menu of one side of a row, as it would open (for tests: its action texts).
    QMenu *buildEntryMenu(const FolderRow &row, bool leftSide, QWidget *parent);

    bool actionRunning() const { return m_actionRunning; }
    const QSet<FolderRowKey> &selection() const { return m_selection; }
    std::optional<FolderRowKey> anchor() const { return m_anchor; }
    FolderEntryPtr markedEntry() const { return m_marked; }
    bool renameOpen() const { return m_renameRow.has_value(); }
    QLineEdit *renameField() const { return m_renameField; }
    qreal sizeColumnWidth() const { return m_sizeWidth; }
    qreal dateColumnWidth() const { return m_dateWidth; }
    FolderColumns columns() const;
    // Emitted when a background action has finished (tests wait on it).
    Q_SIGNAL void actionFinished();

    // Paints one row (the delegate's work).
    void paintRow(QPainter &p, const QRect &rect, int index, bool hovered) const;
    // The copy arrow under the pointer: its row and direction (none: row -1).
    struct HoveredArrow {
        int row = -1;
        bool toRight = false;
        bool operator==(const HoveredArrow &) const = default;
    };
    HoveredArrow hoveredArrow() const { return m_hoverArrow; }
    // Whether a row's copy arrow shows (the row differs) and whether it can be pressed now.
    static bool copyArrowShown(const FolderRow &row) { return rowStatus(row) != DiffStatus::same; }
    bool copyArrowEnabled(const FolderRow &row, bool toRight) const;
    // The tooltip of the copy arrow at a point of the list's viewport; empty elsewhere and over
    // an arrow that cannot be pressed.
    QString copyArrowTip(QPoint viewportPos) const;

private:
    friend class FolderTreeList;
    struct Hit {
        int index = -1;
        enum class Zone { none, left, right, copyToLeft, copyToRight } zone = Zone::none;
        qreal cellX = 0;
    };
    Hit hitAt(QPoint viewportPos) const;
    void handlePress(QMouseEvent *event);
    void showEntryMenu(int index, bool leftSide, QPoint globalPos);
    QList<FolderRow> targetsFor(const FolderRow &row) const;
    void runAction(std::function<QString()> job, std::function<void(const QString &)> done);
    // After the rows were built again: what is gone leaves the selection, the anchor and rename.
    void rowsRebuilt();
    void placeRenameField();
    void setProgress(const std::optional<QString> &text);
    bool rowIsSelected(const FolderRow &row) const { return m_selection.contains(rowKey(row)); }
    // Nothing on a remote side is changed from here: the user is told so. True when refused.
    bool refuseOnRemote(bool leftSide, bool rightSide);

    FolderTreeCallbacks m_cb;
    FolderColumnHeader *m_header;
    FolderTreeList *m_list;
    FolderTreeModel *m_model;
    QString m_leftRoot;
    QString m_rightRoot;
    bool m_remoteSide[2] = {false, false}; // left, right: a remote folder address
    DirSortColumn m_column = DirSortColumn::name;
    DirSortDirection m_direction = DirSortDirection::ascending;

    QSet<FolderRowKey> m_selection;
    std::optional<FolderRowKey> m_anchor;
    bool m_activeSide = true;
    FolderEntryPtr m_marked;
    std::optional<FolderRowKey> m_renameRow;
    bool m_renameSide = true;
    QLineEdit *m_renameField = nullptr;
    qreal m_sizeWidth = 60;
    qreal m_dateWidth = 100;
    std::optional<QString> m_progress;
    bool m_actionRunning = false;
    HoveredArrow m_hoverArrow;
    void setHoveredArrow(HoveredArrow arrow);

    struct Tap {
        FolderRowKey key;
        bool left = true;
        qint64 ms = 0;
    };
    std::optional<Tap> m_lastTap;

    // What painting rows needs again and again, made once (see the painting part).
    struct PaintCache;
    mutable std::unique_ptr<PaintCache> m_paint;
};

} // namespace pelidorn
