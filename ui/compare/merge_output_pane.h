#pragma once
// The lower half of the merge page: the merged output as it will be written, in sections (plain
// lines, lines taken from the left, from the right, and one placeholder row per unsettled
// conflict chunk), under a toolbar that counts the open chunks, steps between them and saves.
// A hovered settled section offers "Revert", a hovered placeholder the accept chips, and a right
// click on settled text the settlement menu. Rows are painted by hand, only the visible ones.

#include "engine/three_way_merge.h"
#include "ui/compare/merge_sections.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/text/view/diff_line_renderer.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QVariantAnimation>
#include <QVector>
#include <QWidget>

#include <functional>

namespace pelidorn {

class ConflictAcceptButtons;
class SectionRevertButton;

struct MergeOutputCallbacks {
    std::function<void(int chunk, AcceptMode mode)> resolveChunk;
    std::function<void(int chunk)> revertChunk;
    std::function<void()> saveMergedResult;
};

class MergeOutputList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MergeOutputList(QWidget *parent = nullptr);
    // A different list rebuilds the sections; the conflict cursor returns to the first conflict.
    void setPreview(const QList<MergeOutputItem> &preview, double fontSize);
    void setCallbacks(MergeOutputCallbacks callbacks) { m_callbacks = std::move(callbacks); }

    const QList<MergeSection> &sections() const { return m_sections; }
    const QList<int> &conflictSections() const { return m_conflictSections; }
    int currentConflict() const { return m_currentConflict; }
    // The chunk of the current conflict section, or -1 when none is open.
    int currentConflictChunk() const;
    // Moves the cursor by delta, clamped (no wrap), and scrolls its section to the top.
    void stepConflict(int delta);
    int rowHeight() const;
    // The first row of a section and the section under a viewport y (-1 when none).
    int sectionFirstRow(int section) const { return m_sectionFirstRow.value(section); }
    int sectionAt(int y) const;
    int hoveredSection() const { return m_hovered; }
    void setHoveredSection(int section);
    ConflictAcceptButtons *acceptButtons() const { return m_accept; }
    SectionRevertButton *revertButton() const { return m_revert; }
    // The scroll position the list is moving to (its end when no animation runs).
    int targetScroll() const { return m_targetScroll; }
    void openSectionMenu(int section, QPoint globalPos);

protected:
    bool viewportEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;

private:
    void updateScrollRange();
    void placeOverlays();
    QRect sectionRect(int section) const; // viewport coordinates

    QList<MergeOutputItem> m_preview;
    QList<MergeSection> m_sections;
    QList<int> m_startLines;
    QList<int> m_conflictSections;
    QVector<int> m_sectionFirstRow; // size sections + 1
    int m_rowCount = 0;
    int m_currentConflict = 0;
    int m_hovered = -1;
    int m_targetScroll = 0;
    double m_fontSize = 13;
    quint64 m_generation = 0;
    MergeOutputCallbacks m_callbacks;
    ConflictAcceptButtons *m_accept;
    SectionRevertButton *m_revert;
    QVariantAnimation m_scroll;
    DiffLineRenderer m_renderer;
};

class MergeOutputPane : public QWidget {
    Q_OBJECT
public:
    explicit MergeOutputPane(QWidget *parent = nullptr);
    void setPreview(const QList<MergeOutputItem> &preview, int unresolvedCount, double fontSize);
    void setCallbacks(MergeOutputCallbacks callbacks);

    MergeOutputList *list() const { return m_list; }
    QAbstractButton *previousButton() const { return m_previous; }
    QAbstractButton *nextButton() const { return m_next; }
    QAbstractButton *saveButton() const { return m_save; }
    // The chip's text ("All resolved", "1 conflict", "3 conflicts").
    QString statusText() const;
    int unresolvedCount() const { return m_unresolved; }
    static constexpr int toolbarHeight = 32;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void layoutToolbar();
    QRectF chipRect() const;

    MergeOutputList *m_list;
    IconButton *m_previous, *m_next;
    ChipButton *m_save;
    int m_unresolved = 0;
    MergeOutputCallbacks m_callbacks;
};

} // namespace pelidorn
