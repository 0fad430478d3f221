#pragma once
// The painted parts of the side-by-side view: the two panes, the centre gutter, the minimap
// strips, the header, the search bars and the change-label overlay. Each reads the view's state
// and paints only what its dirty rectangle needs; none owns comparison data.

#include "engine/cancel_token.h"
#include "ui/shell/controls/delayed_tip.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/text/view/minimap_image.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QLineEdit;
class QHBoxLayout;

namespace pelidorn {

class TextDiffView;
struct AppPalette;

class PaneView : public QWidget {
public:
    PaneView(TextDiffView *view, bool left);
    bool isLeft() const { return m_left; }
    // The display row at a widget y, -1 when none.
    int displayAt(int y) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    void paintFoldRow(QPainter &p, const QRect &r, int region, const AppPalette &pal);
    void paintPreedit(QPainter &p, const AppPalette &pal);
    TextDiffView *m_view;
    bool m_left;
    int m_pressRow = -1;
    int m_hoveredFold = -1;
};

// What one gutter row shows and where its buttons are.
struct GutterRowItems {
    enum class Kind { blockToLeft, lineCopy, blockToRight, selectionCopy, collapse };
    struct Button {
        Kind kind;
        QRectF box;
        QString tooltip;
        bool enabled = true;
        bool pointsRight = true;
    };
    std::vector<Button> buttons;
    bool anchorMark = false;
    bool anchorPending = false;
    bool movedMark = false;
    bool isCurrent = false;
};

class GutterView : public QWidget {
public:
    explicit GutterView(TextDiffView *view);
    GutterRowItems itemsFor(int row, const QRectF &box) const;
    int displayAt(int y) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    void paintConnectors(QPainter &p, const AppPalette &pal);
    TextDiffView *m_view;
    DelayedTip m_tip;
};

class MinimapStrip : public QWidget {
public:
    MinimapStrip(TextDiffView *view, bool left);
    // A picture still being drawn is given up.
    ~MinimapStrip() override;
    // Inputs changed: the picture is drawn again unless rows, spans, palette, side, row height
    // and bookmarks are all as before.
    void inputsChanged();
    // The change rows [from, to) changed in place and the shown rows stayed: a picture that is
    // otherwise current gets those rows drawn again at once, else a whole picture is scheduled.
    void rowsChanged(int from, int to);
    const QImage &image() const { return m_image; }
    bool renderPending() const { return m_watcher.isRunning() || m_scheduled; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void schedule();
    void check();
    void scrollTo(double y);
    // The picture shows the view as it is now (without `withRows`: but for rows changed since).
    bool pictureCurrent(bool withRows) const;
    // What the picture is drawn from now, with these rows.
    MinimapRequest request(std::shared_ptr<const DiffRows> rows) const;
    TextDiffView *m_view;
    bool m_left;
    QImage m_image;
    bool m_scheduled = false;
    std::shared_ptr<const MinimapGlyphAtlas> m_atlas;
    // What the picture was drawn from.
    std::shared_ptr<const DisplayModel> m_drawnDisplay;
    quint64 m_drawnRevision = 0;
    const void *m_drawnSpans = nullptr;
    const void *m_drawnAtlas = nullptr;
    const AppPalette *m_drawnPalette = nullptr;
    QSet<int> m_drawnBookmarks;
    int m_drawnHeight = -1;
    QFutureWatcher<QImage> m_watcher;
    JobCancelToken m_renderCancel; // of the picture being drawn
    QFutureWatcher<std::shared_ptr<const MinimapGlyphAtlas>> m_atlasWatcher;
};

// A small icon button of the search bar and the header: the icon in the secondary text colour
// (muted when disabled), a rounded hover area, its tooltip following the pointer after 600 ms.
// It acts on the press.
class SmallIconButton : public IconButton {
public:
    SmallIconButton(char32_t icon, int iconSize, QWidget *parent);
    void setEnabledAction(bool enabled) { setDimmed(!enabled); }
    bool actionEnabled() const { return !isDimmed(); }
    std::function<void()> onPressed;
};

class PaneSearchBar : public QWidget {
public:
    PaneSearchBar(TextDiffView *view, bool left);
    QLineEdit *field() const { return m_field; }
    QLabel *countLabel() const { return m_count; }
    SmallIconButton *previousButton() const { return m_prev; }
    SmallIconButton *nextButton() const { return m_next; }
    SmallIconButton *closeButton() const { return m_close; }
    void refresh();

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *, QEvent *) override;

private:
    TextDiffView *m_view;
    bool m_left;
    QLineEdit *m_field;
    QLabel *m_count;
    SmallIconButton *m_prev, *m_next, *m_close;
};

// The coloured "~3 changed" style count text of the header.
class StatusCountText : public QLabel {
public:
    explicit StatusCountText(QWidget *parent);
    void set(const QString &text, const QColor &colour);
};

class ViewHeader : public QWidget {
public:
    explicit ViewHeader(TextDiffView *view);
    void refresh();
    // Puts the lock column at x (over the view's gutter); the parts left and right of it take the
    // rest, and statistics that do not fit their part are left out, the least needed first.
    void alignCentre(int x);
    StatusCountText *changed() const { return m_changed; }
    StatusCountText *moved() const { return m_moved; }
    StatusCountText *unchanged() const { return m_unchanged; }
    StatusCountText *total() const { return m_total; }
    SmallIconButton *lockButton() const { return m_lock; }
    QWidget *foldAllButton() const { return m_foldAll; }
    SmallIconButton *previousButton() const { return m_prev; }
    SmallIconButton *nextButton() const { return m_next; }
    QWidget *exportButton() const { return m_export; }
    QWidget *bookmarksButton() const { return m_bookmarks; }
    QWidget *busyRing() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void fitStatistics();

    TextDiffView *m_view;
    QWidget *m_leftPart = nullptr, *m_rightPart = nullptr;
    int m_centreX = -1;
    QWidget *m_centre;
    QLabel *m_caption;
    StatusCountText *m_changed, *m_moved, *m_unchanged, *m_total;
    SmallIconButton *m_lock, *m_prev, *m_next;
    QWidget *m_foldAll, *m_export, *m_bookmarks, *m_busy;
};

class ChangeLabelOverlay : public QWidget {
public:
    explicit ChangeLabelOverlay(TextDiffView *view);
    void rebuildEntries();
    struct Placed {
        int entry;
        QRectF box;
        bool pinned;
        bool covered;
    };
    std::vector<Placed> placement() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TextDiffView *m_view;
    std::vector<ChangeLabelEntry> m_entries;
};

// The modal export choice: "Unified Patch (.patch)", "HTML Report (.html)" and "Cancel"; the chosen
// format ("patch" or "html"), none for Cancel.
std::optional<QString> showExportChoiceDialog(QWidget *parent);
// Tests answer the choice instead of a user, given the dialog built; empty: the dialog runs.
std::function<std::optional<QString>(QDialog *)> &exportChoiceHook();

// The 20 px strip that stands in for a row that could not be built: the failure's text in italics.
void paintRowErrorStrip(QPainter &p, const QRectF &box, const QString &message, const AppPalette &pal);

// Paints a change label card (kind badge, name, rule labels, status) into the box.
void paintChangeLabelCard(QPainter &p, const QRectF &box, const DiffLine &header, const AppPalette &pal, bool pinned);

} // namespace pelidorn
