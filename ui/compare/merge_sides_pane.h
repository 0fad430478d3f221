#pragma once
// The upper half of the merge page: the paths header with the three inputs, and the sides pane
// that shows every merge line as one row of left, base and right text, tinted by the line's
// state, with the conflict strip above each unsettled conflict chunk and a settlement menu on
// the lines of every chunk. The rows are painted by hand over a row model (only the visible ones);
// the strips are real button rows placed over the visible chunks.

#include "engine/three_way_merge.h"
#include "ui/compare/merge_sections.h"
#include "ui/text/view/diff_line_renderer.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QVector>
#include <QWidget>

#include <functional>

namespace pelidorn {

class ConflictBlockToolbar;
class PaneFileHeader;
struct PaneFileHeaderInputs;

// Three path headers: "LEFT (OURS)", "BASE", "RIGHT (THEIRS)".
class MergePathsHeader : public QWidget {
    Q_OBJECT
public:
    explicit MergePathsHeader(QWidget *parent = nullptr);
    // The inputs of the left, base and right header.
    void setInputs(const PaneFileHeaderInputs &left, const PaneFileHeaderInputs &base, const PaneFileHeaderInputs &right);
    PaneFileHeader *header(MergeCell cell) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    PaneFileHeader *m_left, *m_base, *m_right;
};

struct MergeSidesCallbacks {
    std::function<void(int chunk, AcceptMode mode)> resolveChunk;
    std::function<void(int chunk)> revertChunk;
};

class MergeSidesList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MergeSidesList(QWidget *parent = nullptr);
    void setRows(const QVector<MergeLine> &rows, double fontSize);
    void setCallbacks(MergeSidesCallbacks callbacks) { m_callbacks = std::move(callbacks); }

    int lineHeight() const;
    // The top of line i's block (its strip, when it has one), in list coordinates.
    int blockTop(int index) const { return m_tops.value(index); }
    int contentHeight() const { return m_tops.isEmpty() ? 0 : m_tops.last(); }
    // The line under a viewport y, or -1.
    int lineAt(int y) const;
    QRect cellRect(int index, MergeCell cell) const; // viewport coordinates
    QList<ConflictBlockToolbar *> visibleToolbars() const;
    void scrollToLine(int index);
    // Opens the settlement menu of a cell (as a right click does); nothing for an unchanged line.
    void openCellMenu(int index, MergeCell cell, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;

private:
    void updateScrollRange();
    void placeToolbars();

    QVector<MergeLine> m_rows;
    QVector<int> m_tops; // size rows + 1: the top of each block, then the end
    QVector<bool> m_toolbar;
    double m_fontSize = 13;
    quint64 m_generation = 0;
    MergeSidesCallbacks m_callbacks;
    QList<ConflictBlockToolbar *> m_pool;
    DiffLineRenderer m_renderers[3];
};

// The column header and the list, or the hint while there are no rows.
class MergeSidesPane : public QWidget {
    Q_OBJECT
public:
    explicit MergeSidesPane(QWidget *parent = nullptr);
    void setRows(const QVector<MergeLine> &rows, double fontSize);
    void setCallbacks(MergeSidesCallbacks callbacks) { m_list->setCallbacks(std::move(callbacks)); }
    MergeSidesList *list() const { return m_list; }
    bool showsHint() const { return m_showsHint; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    MergeSidesList *m_list;
    bool m_showsHint = true;
};

} // namespace pelidorn
