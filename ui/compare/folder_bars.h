#pragma once
// The bars around the folder tree of the folder and archive pages: the counts with a refresh
// button, the status filter chips with the copy progress and the Expand all toggle, and the
// column header with the sort titles and the two column handles. They keep no comparison state:
// values come from the page, actions go back through callbacks.

#include "ui/compare/folder_page_state.h"

#include "ui/shell/controls/hover_controls.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;
class QHBoxLayout;

namespace pelidorn {

class StartElidedPathLabel;

// A small outlined chip; checked chips are drawn in the accent.
class StatusFilterChip : public HoverControl {
    Q_OBJECT
public:
    StatusFilterChip(const QString &label, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class StatusSummaryBar : public QWidget {
    Q_OBJECT
public:
    StatusSummaryBar(std::function<void()> onRefresh, QWidget *parent = nullptr);
    void setCounts(const FolderStats &stats);
    // The four count texts, in order added, removed, changed, unchanged.
    QStringList countTexts() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QLabel *> m_counts;
};

class StatusFilterBar : public QWidget {
    Q_OBJECT
public:
    StatusFilterBar(std::function<void(const QSet<DiffStatus> &)> onChanged, std::function<void()> onToggleExpandAll,
                    QWidget *parent = nullptr);
    void setValues(const QSet<DiffStatus> &shown, bool expandAll, const QString &copyProgressPath);
    StatusFilterChip *chip(DiffStatus status) const;
    StatusFilterChip *expandToggle() const { return m_toggle; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QPair<DiffStatus, StatusFilterChip *>> m_chips;
    StatusFilterChip *m_toggle;
    StartElidedPathLabel *m_progress;
    QWidget *m_progressIcon;
    QSet<DiffStatus> m_shown;
    std::function<void(const QSet<DiffStatus> &)> m_onChanged;
};

// The header's geometry, shared with the rows so that the columns line up.
struct FolderColumns {
    qreal half = 0;      // width of one side
    qreal sizeWidth = 0; // shown widths
    qreal dateWidth = 0;
    static constexpr qreal kMiddle = 44;
    static constexpr qreal kHandle = 6;
    // The room of one side for its size and date columns.
    static qreal metricsSpace(qreal totalWidth);
    static FolderColumns forWidth(qreal totalWidth, qreal storedSize, qreal storedDate);
};

// The column titles of both halves (one set of columns: a title sorts both halves) and the
// handles between them. One stop in the Tab order, like a tab bar: Left/Right (Home/End) move
// between the titles, Space or Enter sorts by the one in focus (again: the other direction), and
// Ctrl+Left/Right narrow or widen its column. Screen readers see the titles as column headers
// with their sort state and a press action.
class FolderColumnHeader : public QWidget {
    Q_OBJECT
public:
    FolderColumnHeader(QWidget *parent = nullptr);
    void setValues(bool busy, DirSortColumn column, DirSortDirection direction, qreal storedSize, qreal storedDate);
    std::function<void(DirSortColumn, DirSortDirection)> onSort;
    std::function<void(qreal)> onResizeSize;
    std::function<void(qreal)> onResizeDate;
    QSize sizeHint() const override { return {400, 30}; }
    // Where a title or handle lies (left half), for tests and hit testing.
    QRectF titleRect(DirSortColumn column, bool leftHalf) const;
    QRectF handleRect(bool sizeHandle, bool leftHalf) const;

    static constexpr int kColumns = 3; // name, size, modified
    static constexpr qreal kKeyResizeStep = 8;
    DirSortColumn focusColumn() const { return m_focusColumn; }
    // A title as clicked: sorts by its column, or turns the order around when it sorts already.
    void activate(DirSortColumn column);
    // Widens (or, negative, narrows) a column by the given pixels, taking the room from its
    // neighbour.
    void widen(DirSortColumn column, qreal pixels);
    // What the title says to a screen reader: its name and, when it sorts, the direction.
    QString titleDescription(DirSortColumn column) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setFocusColumn(DirSortColumn column);
    DirSortColumn m_focusColumn = DirSortColumn::name;
    int handleAt(QPointF pos) const; // 0 none, 1 size handle, 2 date handle
    qreal badgeWidth(bool leftHalf) const;
    bool m_busy = false;
    DirSortColumn m_column = DirSortColumn::name;
    DirSortDirection m_direction = DirSortDirection::ascending;
    qreal m_storedSize = 60;
    qreal m_storedDate = 100;
    int m_dragHandle = 0;
    int m_hoverHandle = 0;
    qreal m_lastX = 0;
};

} // namespace pelidorn
