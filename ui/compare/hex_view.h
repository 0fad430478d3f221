#pragma once
// The two sides of a binary comparison as hex rows: per side the offset, the bytes in hexadecimal
// and as ASCII, changed rows and bytes coloured; a toolbar with the previous/next difference
// buttons, "Go to…" and the summary. Rows are row i against row i (engine/byte_sides.h); the view
// asks a background job only for the rows it shows (and a margin), so a file of any size costs
// the same. Searches for the next or previous difference and the count of differing rows run in
// background jobs as well; each job carries the view's generation and a stale answer is dropped.

#include "engine/byte_sides.h"
#include "engine/cancel_token.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QToolButton;

namespace pelidorn {

class BusyRing;
class HoverIconButton;

struct HexSelection {
    qint64 offset = 0;
    bool hexColumn = true; // the hexadecimal cell has the cursor (false: the ASCII character)
    bool isLeft = true;
    bool operator==(const HexSelection &) const = default;
};

struct HexHover {
    int column = 0;
    bool isLeft = true;
    qint64 row = 0;
    bool operator==(const HexHover &) const = default;
};

class HexView;

// The rows pane: paints the visible rows, maps the pointer to bytes, takes the keys.
class HexRowsPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit HexRowsPane(HexView *view);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The byte under a point of the viewport: side, row, column and area (hex or ASCII).
    struct Hit {
        bool isLeft = true;
        qint64 row = 0;
        int column = 0;
        bool hexColumn = true;
    };
    std::optional<Hit> hitAt(QPoint point) const;
    HexView *m_view;
};

class HexView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 22;
    static constexpr int kGutter = 10;

    explicit HexView(QWidget *parent = nullptr);
    ~HexView() override;

    // New sides. A reload (keepCursor false) clears the cursor; an edit keeps it, so typing goes
    // on byte after byte.
    void setSides(const ByteSide &left, const ByteSide &right, bool keepCursor = false);
    const ByteSide &left() const { return m_left; }
    const ByteSide &right() const { return m_right; }
    // Receives each overwritten byte: the side (true for left), its offset and new value.
    std::function<void(bool isLeft, qint64 offset, char value)> onByteWritten;

    int bytesPerRow() const { return m_bytesPerRow; }
    qint64 rowCount() const;
    // The differing rows at the current width; none while they are being counted.
    std::optional<qint64> differingRows() const { return m_differing; }
    std::optional<HexSelection> selection() const { return m_selection; }
    std::optional<QChar> pendingNibble() const { return m_pendingNibble; }
    std::optional<HexHover> hover() const { return m_hover; }
    qint64 firstVisibleRow() const;
    // A row as last computed, none while its piece is being read.
    std::optional<HexRowDiff> cachedRow(qint64 row) const;
    // True while a row, count or search job of the current generation runs.
    bool working() const;
    double cellWidth() const { return m_cellWidth; }
    double charWidth() const { return m_charWidth; }
    QString summaryText() const;

    HexRowsPane *rowsPane() const { return m_pane; }
    QToolButton *goToButton() const { return m_goTo; }
    QWidget *busyRing() const;

    void jumpToDifference(bool forward);
    // Runs the go-to with the typed text (what "Go" does).
    void goToOffset(const QString &text);
    void openGoToDialog();
    void selectByte(bool isLeft, qint64 offset, bool hexColumn);
    void writeByteAt(bool isLeft, qint64 offset, quint8 value);
    void scrollToHexRow(qint64 row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

Q_SIGNALS:
    // The count of differing rows at the current width, once known.
    void differingRowsCounted(qint64 rows);

private:
    friend class HexRowsPane;
    void layoutForWidth(int width);
    void resetRows();
    void requestRows();
    void countRows();
    // Moves the cursor to a located row (by a job) and focuses the rows.
    void locate(std::function<std::optional<qint64>(const BytePair &)> findRow, std::optional<qint64> exactOffset);
    void updateToolbar();
    void jobStarted();
    void jobFinished();
    void updateScrollRange();
    bool handleKey(QKeyEvent *event);
    void setHover(std::optional<HexHover> hover);
    void paintRows(QPainter &painter, const QRect &area);
    void paintHeader(QPainter &painter, const QRect &area);
    BytePair pair() const { return BytePair(m_left, m_right, m_bytesPerRow); }

    ByteSide m_left, m_right;
    int m_bytesPerRow = 8;
    double m_cellWidth = 19.8, m_charWidth = 6.6;
    std::optional<HexSelection> m_selection;
    std::optional<QChar> m_pendingNibble;
    std::optional<HexHover> m_hover;
    std::optional<qint64> m_differing;
    // Rows [m_cacheFirst, m_cacheFirst + m_cache.size()) as read for the current generation.
    qint64 m_cacheFirst = 0;
    QList<HexRowDiff> m_cache;
    quint64 m_cacheGeneration = 0; // the cache shows older sides until the new rows arrive
    std::optional<std::pair<qint64, qint64>> m_rowsAsked; // the piece a running job reads
    quint64 m_generation = 0;
    int m_jobs = 0;
    JobCancelToken m_token; // cancelled with each new generation and with the view
    QWidget *m_header;
    HexRowsPane *m_pane;
    QLabel *m_title, *m_summary;
    HoverIconButton *m_previous, *m_next;
    QToolButton *m_goTo;
    BusyRing *m_busy;
    QPropertyAnimation *m_scroll = nullptr; // the jump's scroll
};

} // namespace pelidorn
