/*
 * Shows two byte sequences side by side as rows of hexadecimal cells and characters, with a cursor
 * for typing over bytes. The scroll bar counts rows, and its position decides which rows a
 * background job reads into a cache that painting and hit testing use. Counting and searching run
 * as jobs too, and each answer carries the generation it was started under. New content or another
 * row length goes through resetRows, which raises the generation and thereby outdates the earlier
 * answers. Typed bytes are not stored here but passed to onByteWritten.
 */
#include "ui/compare/hex_view.h"

#include "engine/background_job.h"
#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/busy_ring.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/motion.h"
#include "ui/shell/window/commands.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelidorn {

namespace {
// Pixel widths within one side, from left to right: the change bar, the offset column, the line
// and space after the hexadecimal cells, and some slack behind the characters.
constexpr int kBar = 2, kOffsetColumn = 76, kDivider = 1, kGap = 6, kAsciiExtra = 4;
// Rows read beyond the visible ones in each direction, so that scrolling a little shows rows
// already read.
constexpr qint64 kRowMargin = 256;

const QColor kCursorCyan = QColor(0x22, 0xD3, 0xEE);

struct SideGeometry {
    double x = 0, width = 0;
    double hexX = 0, hexWidth = 0;
    double asciiX = 0, asciiWidth = 0;
};

// The header, the rows and hitAt all take their columns from here, so a click lands on the cell
// that was painted. The character area is fixed at the right edge and the hexadecimal area gets
// the rest. For x 0, width 600, 16 bytes and a character width of 8: asciiWidth is 132, hexX 78,
// hexWidth 383 and asciiX 468, which ends at 600. On a narrow side hexWidth stops at 0.
SideGeometry sideGeometry(double x, double width, int bytesPerRow, double charWidth) {
    SideGeometry g;
    g.x = x;
    g.width = width;
    g.asciiWidth = bytesPerRow * charWidth + kAsciiExtra;
    g.hexX = x + kBar + kOffsetColumn;
    g.hexWidth = std::max(0.0, width - kBar - kOffsetColumn - kDivider - kGap - g.asciiWidth);
    g.asciiX = g.hexX + g.hexWidth + kDivider + kGap;
    return g;
}

// At least eight digits, padded with zeros: offset 26 becomes 0000001A. A larger offset takes more
// digits and is not cut.
QString offsetText(qint64 offset) { return QStringLiteral("%1").arg(offset, 8, 16, QLatin1Char('0')).toUpper(); }

class GoToDialog : public QDialog {
public:
    explicit GoToDialog(QWidget *parent) : QDialog(parent) {
        const auto &t = appLocalizationsOf();
        setWindowTitle(t.goToByteOffset());
        setObjectName(QStringLiteral("goToDialog"));
        auto *col = new QVBoxLayout(this);
        field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("goToField"));
        field->setPlaceholderText(QStringLiteral("0x0000 or decimal"));
        field->setAccessibleName(t.goToByteOffset());
        col->addWidget(field);
        auto *buttons = new QDialogButtonBox(this);
        QPushButton *cancel = buttons->addButton(t.cancel(), QDialogButtonBox::RejectRole);
        QPushButton *go = buttons->addButton(t.go(), QDialogButtonBox::AcceptRole);
        go->setObjectName(QStringLiteral("goToGo"));
        // Enter in the field presses this button. Cancel gives up autoDefault below so that it
        // does not become the default button when it gets the focus.
        go->setDefault(true);
        QFont bold = go->font();
        bold.setWeight(qtFontWeight(600));
        go->setFont(bold);
        QPalette accent = go->palette();
        accent.setColor(QPalette::ButtonText, accentColor());
        go->setPalette(accent);
        cancel->setAutoDefault(false);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        col->addWidget(buttons);
    }
    // Read by openGoToDialog once the dialog is accepted. The dialog owns it as a child, so the
    // pointer must not outlive the dialog.
    QLineEdit *field;
};

// The column header of both sides: OFFSET, the byte column numbers, ASCII.
class HexHeader : public QWidget {
public:
    // The painting is passed in because it needs the view's row length and character widths. When
    // those change the header has to be updated as well, which resetRows does.
    HexHeader(HexView *view, std::function<void(QPainter &, const QRect &)> paint)
        : QWidget(view), m_paint(std::move(paint)) {
        setFixedHeight(HexView::kRowHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        m_paint(p, rect());
    }

private:
    std::function<void(QPainter &, const QRect &)> m_paint;
};
} // namespace

// ---- rows pane

HexRowsPane::HexRowsPane(HexView *view) : QAbstractScrollArea(view), m_view(view) {
    setObjectName(QStringLiteral("hexRows"));
    setAccessibleName(appLocalizationsOf().hexRows());
    setFrameShape(QFrame::NoFrame);
    // The bar is shown at all times so that the viewport's width does not depend on the number of
    // rows. That width picks the bytes per row, which in turn sets the number of rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would arrive only while a button is held, and the hover mark
    // would not follow the pointer.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(1);
}

void HexRowsPane::paintEvent(QPaintEvent *event) {
    QPainter p(viewport());
    m_view->paintRows(p, event->rect());
    // Drawn after the rows, whose fills would otherwise cover it.
    if (showsFocusMark(this))
        paintFocusMark(p, QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 3, appPaletteOf(this));
}

// The rows show the keyboard focus with a mark around them: without a cursor nothing else does.
void HexRowsPane::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void HexRowsPane::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// The order matters: the width sets the bytes per row, that sets the row count behind the scroll
// range, and the range can move the position from which requestRows starts.
void HexRowsPane::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    m_view->layoutForWidth(viewport()->width());
    m_view->updateScrollRange();
    m_view->requestRows();
}

// The deltas are in rows, not pixels, so the viewport is painted anew instead of being shifted.
// Rows outside the cache stay blank until the read requested here arrives.
void HexRowsPane::scrollContentsBy(int, int) {
    viewport()->update();
    m_view->requestRows();
}

void HexRowsPane::wheelEvent(QWheelEvent *event) {
    // Three rows per notch, in rows rather than pixels: the scroll range counts rows.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    verticalScrollBar()->setValue(verticalScrollBar()->value() - notches * 3);
    event->accept();
}

// Finds the byte under a point, or nothing for the gutter, the offset column, a row not yet read
// or a side without bytes in that row. With hexX at 78 and cells 24 wide, x = 130 gives 52 / 24,
// so column 2. A point behind the last byte of a short row is clamped to that byte.
std::optional<HexRowsPane::Hit> HexRowsPane::hitAt(QPoint point) const {
    const double sideWidth = (viewport()->width() - HexView::kGutter) / 2.0;
    const bool isLeft = point.x() < sideWidth;
    const double x0 = isLeft ? 0 : sideWidth + HexView::kGutter;
    const SideGeometry g = sideGeometry(x0, sideWidth, m_view->m_bytesPerRow, m_view->m_charWidth);
    const qint64 row = m_view->firstVisibleRow() + point.y() / HexView::kRowHeight;
    if (row >= m_view->rowCount())
        return std::nullopt;
    const std::optional<HexRowDiff> r = m_view->cachedRow(row);
    if (!r)
        return std::nullopt;
    const auto &bytes = isLeft ? r->leftBytes : r->rightBytes;
    if (!bytes || bytes->isEmpty())
        return std::nullopt; // a placeholder
    const int last = int(bytes->size()) - 1;
    Hit hit{isLeft, row, 0, true};
    if (point.x() >= g.hexX && point.x() < g.hexX + g.hexWidth) {
        hit.column = std::clamp(int(std::floor((point.x() - g.hexX) / m_view->m_cellWidth)), 0, last);
    } else if (point.x() >= g.asciiX && point.x() < g.asciiX + g.asciiWidth) {
        hit.column = std::clamp(int(std::floor((point.x() - g.asciiX) / m_view->m_charWidth)), 0, last);
        hit.hexColumn = false;
    } else {
        return std::nullopt;
    }
    return hit;
}

// Passing over nothing clears the hover. Moves within one cell cost no repaint, since setHover
// ignores an equal value.
void HexRowsPane::mouseMoveEvent(QMouseEvent *event) {
    const auto hit = hitAt(event->pos());
    m_view->setHover(hit ? std::optional<HexHover>(HexHover{hit->column, hit->isLeft, hit->row}) : std::nullopt);
}

void HexRowsPane::leaveEvent(QEvent *event) {
    m_view->setHover(std::nullopt);
    QAbstractScrollArea::leaveEvent(event);
}

void HexRowsPane::mousePressEvent(QMouseEvent *event) {
    setFocus(Qt::MouseFocusReason);
    const auto hit = hitAt(event->pos());
    if (!hit)
        return;
    // Row 3 and column 5 at 16 bytes per row give offset 53. A click that hits no byte has
    // returned above and leaves the cursor where it was.
    m_view->m_selection = HexSelection{hit->row * m_view->m_bytesPerRow + hit->column, hit->hexColumn, hit->isLeft};
    // A half-typed digit belongs to the byte the cursor was on, so it is dropped wherever the
    // cursor is set anew.
    m_view->m_pendingNibble.reset();
    viewport()->update();
}

// The cursor's keys come first, so that typing a digit is not taken as a command. Without a cursor
// handleKey declines everything, and keys that are no command reach the scroll area.
void HexRowsPane::keyPressEvent(QKeyEvent *event) {
    if (m_view->handleKey(event))
        return;
    // A key sent here directly (not through the shortcut map): the commands of the view and page.
    if (runCommandForKey(this, event))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}

// Tab and Shift+Tab do the same here, as there are just two places to switch between. Escape
// removes the cursor, after which Tab leaves the rows again.
bool HexRowsPane::focusNextPrevChild(bool next) {
    // With a cursor, Tab moves it between the hexadecimal cell and the character of its byte.
    if (m_view->m_selection) {
        m_view->m_selection->hexColumn = !m_view->m_selection->hexColumn;
        m_view->m_pendingNibble.reset();
        viewport()->update();
        return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// ---- view

HexView::HexView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hexView"));
    const auto &t = appLocalizationsOf();
    const QFontMetricsF metrics(monoFont(11));
    // A cell is two digits and a space in a fixed-width font, so a third of it is the width of one
    // character in the character area.
    m_cellWidth = metrics.horizontalAdvance(QStringLiteral("MM "));
    m_charWidth = m_cellWidth / 3;

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *toolbar = new QWidget(this);
    toolbar->setFixedHeight(32);
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    m_title = new QLabel(t.binaryHexHeader(), toolbar);
    m_title->setFont(uiFont(11, 600));
    row->addWidget(m_title);
    m_previous = new HoverIconButton(icons::arrowUp, t.previousDiff(), [this] { jumpToDifference(false); },
                                     HoverIconButton::Variant::binary, toolbar);
    m_previous->setObjectName(QStringLiteral("hexPreviousDiff"));
    m_next = new HoverIconButton(icons::arrowDown, t.nextDiff(), [this] { jumpToDifference(true); },
                                 HoverIconButton::Variant::binary, toolbar);
    m_next->setObjectName(QStringLiteral("hexNextDiff"));
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addStretch(1);
    m_goTo = new QToolButton(toolbar);
    m_goTo->setObjectName(QStringLiteral("hexGoTo"));
    m_goTo->setText(t.goToEllipsis());
    m_goTo->setAccessibleName(t.goToEllipsis());
    m_goTo->setAutoRaise(true);
    m_goTo->setFocusPolicy(Qt::StrongFocus);
    QPalette accent = m_goTo->palette();
    accent.setColor(QPalette::ButtonText, accentColor());
    m_goTo->setPalette(accent);
    clickOnEnter(m_goTo);
    connect(m_goTo, &QToolButton::clicked, this, &HexView::openGoToDialog);
    row->addWidget(m_goTo);
    m_summary = new QLabel(toolbar);
    m_summary->setObjectName(QStringLiteral("hexSummary"));
    m_summary->setFont(monoFont(11));
    // The ring turns while rows, the count or a search are computed, as the text view's does.
    m_busy = new BusyRing(toolbar);
    m_busy->setObjectName(QStringLiteral("hexBusy"));
    m_busy->setVisible(false);
    row->addWidget(m_busy);
    row->addWidget(m_summary);
    col->addWidget(toolbar);
    m_header = new HexHeader(this, [this](QPainter &p, const QRect &r) { paintHeader(p, r); });
    col->addWidget(m_header);
    m_pane = new HexRowsPane(this);
    col->addWidget(m_pane, 1);
    // A focus given to the view goes on to its rows. Not through a focus proxy: Tab would then
    // jump from the controls above the view straight into the rows, past the view's toolbar.

    addCommandAction(this, Command::nextDiff, [this] { jumpToDifference(true); });
    addCommandAction(this, Command::previousDiff, [this] { jumpToDifference(false); });
    addCommandAction(this, Command::goToOffset, [this] { openGoToDialog(); });
    setTabOrder(m_previous, m_next);
    setTabOrder(m_next, m_goTo);
    setTabOrder(m_goTo, m_pane);
    // Has to come after the label and both buttons exist, as it sets the text of the one and the
    // visibility of the others.
    updateToolbar();
}

// Tells the running row, count and search jobs to stop, as they share this token.
HexView::~HexView() { m_token.cancel(); }

void HexView::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    m_pane->setFocus(event->reason());
}

// Rounds up over the longer side: sizes 33 and 20 at 16 bytes per row give (33 + 15) / 16 = 3
// rows. Two empty sides give 0, which the other methods test for.
qint64 HexView::rowCount() const { return (std::max(m_left.size(), m_right.size()) + m_bytesPerRow - 1) / m_bytesPerRow; }

qint64 HexView::firstVisibleRow() const { return m_pane->verticalScrollBar()->value(); }

// The cache is one unbroken run of rows starting at m_cacheFirst. The generation is not checked,
// so after new content the old rows stay visible until their replacements arrive instead of the
// pane going blank.
std::optional<HexRowDiff> HexView::cachedRow(qint64 row) const {
    if (row < m_cacheFirst || row >= m_cacheFirst + m_cache.size())
        return std::nullopt;
    return m_cache.at(int(row - m_cacheFirst));
}

bool HexView::working() const { return m_jobs > 0; }

QWidget *HexView::busyRing() const { return m_busy; }

// Counts the jobs, since rows, count and search can overlap: the ring appears with the first and
// goes with the last. Each handler calls jobFinished before it looks at the generation, because an
// outdated job was counted too and would otherwise leave the ring turning.
void HexView::jobStarted() {
    if (m_jobs++ == 0)
        m_busy->setVisible(true);
}

void HexView::jobFinished() {
    if (--m_jobs == 0)
        m_busy->setVisible(false);
}

// Empty until the count of differing rows has arrived.
QString HexView::summaryText() const {
    if (!m_differing)
        return QString();
    return appLocalizationsOf().binaryDiffSummary(std::max(m_left.size(), m_right.size()), *m_differing);
}

// With keepCursor the cursor stays at its byte offset and a half-typed digit survives, which lets
// the content be replaced in the middle of typing.
void HexView::setSides(const ByteSide &left, const ByteSide &right, bool keepCursor) {
    m_left = left;
    m_right = right;
    if (!keepCursor) {
        m_selection.reset();
        m_pendingNibble.reset();
    }
    resetRows();
}

void HexView::resetRows() {
    // A new generation: answers of older jobs are dropped, and their scans stop.
    m_token.cancel();
    // The new token and generation must be in place before requestRows and countRows below, which
    // hand both to their jobs.
    m_token = JobCancelToken();
    ++m_generation;
    m_differing.reset();
    // The job recorded here has just been cancelled. If the record stayed, requestRows would take
    // the rows as being read and start nothing.
    m_rowsAsked.reset();
    updateScrollRange();
    updateToolbar();
    requestRows();
    countRows();
    m_pane->viewport()->update();
    m_header->update();
}

void HexView::layoutForWidth(int width) {
    const int n = bytesPerRowForWidth(width, m_cellWidth, m_charWidth);
    if (n == m_bytesPerRow)
        return;
    // The first shown byte stays in view across the change.
    const qint64 firstByte = firstVisibleRow() * m_bytesPerRow;
    m_bytesPerRow = n;
    m_selection.reset();
    m_pendingNibble.reset();
    // Cached rows are cut to the old length and would be painted at wrong offsets, so unlike in
    // resetRows they cannot stay.
    m_cache.clear();
    m_cacheFirst = 0;
    resetRows();
    m_pane->verticalScrollBar()->setValue(int(std::min<qint64>(firstByte / n, INT_MAX)));
}

// The maximum is the first row of the last full page: 100 rows with 20 visible give 80. Even a
// very low pane counts as one row. The bar takes an int, hence the limit.
void HexView::updateScrollRange() {
    const int visible = std::max(1, m_pane->viewport()->height() / kRowHeight);
    const qint64 maximum = std::max<qint64>(0, rowCount() - visible);
    QScrollBar *bar = m_pane->verticalScrollBar();
    bar->setRange(0, int(std::min<qint64>(maximum, INT_MAX)));
    bar->setPageStep(visible);
}

void HexView::requestRows() {
    const qint64 first = firstVisibleRow();
    // One more row than fits in full, for the row cut off at the lower edge.
    const qint64 visible = m_pane->viewport()->height() / kRowHeight + 1;
    const qint64 last = std::min(rowCount(), first + visible);
    // The cache serves if it is of the current generation and covers the whole visible range; one
    // row short is enough to start a read.
    const bool cached = m_cacheGeneration == m_generation && first >= m_cacheFirst &&
                        last <= m_cacheFirst + m_cache.size() && !m_cache.isEmpty();
    if ((cached && !m_rowsAsked) || rowCount() == 0) {
        if (rowCount() == 0)
            m_cache.clear();
        return;
    }
    if (m_rowsAsked && first >= m_rowsAsked->first && last <= m_rowsAsked->first + m_rowsAsked->second)
        return; // the running job reads them
    // With first 1000, visible 41 and a margin of 256, last is 1041, from is 744 and count is 553,
    // so the job reads rows 744 to 1296. At the top from stops at 0. The count is not cut at the
    // end of the data.
    const qint64 from = std::max<qint64>(0, first - kRowMargin);
    const qint64 count = last - from + kRowMargin;
    m_rowsAsked = std::make_pair(from, count);
    const BytePair pair = this->pair();
    const quint64 generation = m_generation;
    jobStarted();
    whenJobFinished(this, startJob<QList<HexRowDiff>>(QStringLiteral("hex rows"), m_token, [pair, from, count] {
                        return pair.rows(from, count);
                    }),
                    [this, generation, from](const JobOutcome<QList<HexRowDiff>> &out) {
                        jobFinished();
                        if (generation != m_generation)
                            return;
                        // Cleared before the outcome is looked at, so that a failed read does not
                        // block the next request, and before requestRows is called again below,
                        // which would otherwise see this job as still running.
                        m_rowsAsked.reset();
                        if (!out.done())
                            return; // the pane keeps its last rows; a failed read shows no rows
                        m_cacheFirst = from;
                        m_cache = *out.value;
                        m_cacheGeneration = generation;
                        m_pane->viewport()->update();
                        requestRows(); // the pane may have scrolled on meanwhile
                    });
}

// Looks at the whole pair, not just the visible rows. If it fails, m_differing stays unset: the
// summary remains empty and the jump buttons remain visible.
void HexView::countRows() {
    const BytePair pair = this->pair();
    const quint64 generation = m_generation;
    jobStarted();
    whenJobFinished(this, startJob<qint64>(QStringLiteral("hex row count"), m_token, [pair] {
                        return pair.countDifferingRows();
                    }),
                    [this, generation](const JobOutcome<qint64> &out) {
                        jobFinished();
                        if (generation != m_generation || !out.done())
                            return;
                        m_differing = *out.value;
                        updateToolbar();
                        Q_EMIT differingRowsCounted(*m_differing);
                    });
}

void HexView::updateToolbar() {
    m_summary->setText(summaryText());
    // The buttons stay while the count runs: F7 works without it.
    const bool differences = !m_differing || *m_differing > 0;
    m_previous->setVisible(differences && rowCount() > 0);
    m_next->setVisible(differences && rowCount() > 0);
}

// Shared by the difference jumps and the go-to command. findRow runs in the job, so it must
// capture plain values and keep away from the widget. The row found is read in the same job,
// because it may lie outside the cache and its contents decide the cursor's side and column.
void HexView::locate(std::function<std::optional<qint64>(const BytePair &)> findRow,
                     std::optional<qint64> exactOffset) {
    struct Located {
        qint64 row = 0;
        HexRowDiff diff;
    };
    const BytePair pair = this->pair();
    const quint64 generation = m_generation;
    jobStarted();
    whenJobFinished(this, startJob<std::optional<Located>>(QStringLiteral("hex search"), m_token, [pair, findRow] {
                        const std::optional<qint64> row = findRow(pair);
                        if (!row)
                            return std::optional<Located>();
                        const QList<HexRowDiff> rows = pair.rows(*row, 1);
                        if (rows.isEmpty())
                            return std::optional<Located>();
                        return std::optional<Located>(Located{*row, rows.first()});
                    }),
                    [this, generation, exactOffset](const JobOutcome<std::optional<Located>> &out) {
                        jobFinished();
                        if (generation != m_generation || !out.done() || !*out.value)
                            return;
                        const Located &at = **out.value;
                        scrollToHexRow(at.row);
                        // An added row has bytes on the right alone, so the cursor goes there; for
                        // the other kinds it goes to the left.
                        const bool isLeft = at.diff.status != DiffStatus::added;
                        qint64 offset = 0;
                        if (exactOffset) {
                            offset = *exactOffset;
                        } else {
                            int column = 0;
                            if (at.diff.byteDiffers) {
                                const auto &flags = *at.diff.byteDiffers;
                                // The cursor goes to the first differing byte: flags false, false,
                                // true give column 2, and in row 5 at 16 bytes per row offset 82.
                                // With no flag set indexOf gives -1, raised to 0. The row length
                                // is still the one the search used, as changing it raises the
                                // generation.
                                column = std::max(0, int(flags.indexOf(true)));
                            }
                            offset = at.row * m_bytesPerRow + column;
                        }
                        m_selection = HexSelection{offset, true, isLeft};
                        m_pendingNibble.reset();
                        m_pane->setFocus(Qt::OtherFocusReason);
                        m_pane->viewport()->update();
                    });
}

// Starts from the cursor's row, for example row 5 for offset 82, or from no row at all without a
// cursor. While the count is still unknown the search runs anyway.
void HexView::jumpToDifference(bool forward) {
    if (rowCount() == 0 || (m_differing && *m_differing == 0))
        return;
    const std::optional<qint64> current =
        m_selection ? std::optional<qint64>(m_selection->offset / m_bytesPerRow) : std::nullopt;
    locate([current, forward](const BytePair &pair) { return pair.jumpTarget(current, forward); }, std::nullopt);
}

// Text that is no number and offsets outside the longer side are ignored: for 100 bytes, 0 to 99
// are accepted. The row is known from a division, so the search function returns it without
// looking at the bytes.
void HexView::goToOffset(const QString &text) {
    const std::optional<qint64> value = parseByteOffset(text);
    if (!value || *value < 0 || *value >= std::max(m_left.size(), m_right.size()))
        return;
    const qint64 row = *value / m_bytesPerRow;
    locate([row](const BytePair &) { return std::optional<qint64>(row); }, *value);
}

void HexView::openGoToDialog() {
    auto *dialog = new GoToDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QLineEdit *field = dialog->field;
    connect(dialog, &QDialog::accepted, this, [this, field] { goToOffset(field->text()); });
    // Closed either way, the dialog hands the keys back to the control that opened it (without a
    // window manager nothing else makes the window active again, and every key would be lost).
    QPointer<QWidget> opener = QApplication::focusWidget();
    connect(dialog, &QDialog::finished, this, [this, opener] {
        window()->activateWindow();
        (opener && isAncestorOf(opener) ? opener.data() : static_cast<QWidget *>(m_pane))->setFocus(Qt::OtherFocusReason);
    });
    // Returns at once, so the results arrive through the connections above, which must be made
    // first.
    dialog->open();
}

// Moves the row to the top, or as near to it as the range allows. A running animation is stopped
// first, as its next step would overwrite a position set directly.
void HexView::scrollToHexRow(qint64 row) {
    QScrollBar *bar = m_pane->verticalScrollBar();
    const int target = int(std::clamp<qint64>(row, 0, bar->maximum()));
    const int ms = motion::durationMs(150);
    if (m_scroll)
        m_scroll->stop();
    if (ms <= 0 || target == bar->value()) {
        bar->setValue(target);
        return;
    }
    // Ease-out, cubic (0, 0, 0.58, 1).
    if (!m_scroll) {
        // Made once and reused. It drives the bar's value, so each step passes through
        // scrollContentsBy and requests the rows on the way.
        m_scroll = new QPropertyAnimation(bar, "value", this);
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        m_scroll->setEasingCurve(curve);
    }
    m_scroll->setDuration(ms);
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(target);
    m_scroll->start();
}

// An offset outside the side leaves the cursor where it is, which is how the arrow keys stop at
// the first and last byte.
void HexView::selectByte(bool isLeft, qint64 offset, bool hexColumn) {
    const qint64 size = isLeft ? m_left.size() : m_right.size();
    if (offset < 0 || offset >= size)
        return;
    m_selection = HexSelection{offset, hexColumn, isLeft};
    m_pendingNibble.reset();
    // The cursor stays in view.
    const qint64 row = offset / m_bytesPerRow;
    const qint64 first = firstVisibleRow();
    const qint64 visible = std::max(1, m_pane->viewport()->height() / kRowHeight);
    if (row < first)
        scrollToHexRow(row);
    else if (row >= first + visible)
        scrollToHexRow(row - visible + 1);
    m_pane->viewport()->update();
}

// The cursor moves on before the callback runs, so a callback that sets new sides with keepCursor
// keeps the advanced position. On the last byte it stays put.
void HexView::writeByteAt(bool isLeft, qint64 offset, quint8 value) {
    const qint64 size = isLeft ? m_left.size() : m_right.size();
    if (offset < 0 || offset >= size)
        return;
    const bool hexColumn = m_selection ? m_selection->hexColumn : true;
    m_pendingNibble.reset();
    m_selection = HexSelection{std::min(offset + 1, size - 1), hexColumn, isLeft};
    if (onByteWritten)
        onByteWritten(isLeft, offset, char(value));
    m_pane->viewport()->update();
}

// Returns true for a key that was used up; false passes it on to the commands. The arrows are
// matched before the modifiers are tested, so Ctrl+Left moves the cursor like Left.
bool HexView::handleKey(QKeyEvent *event) {
    if (!m_selection)
        return false;
    const HexSelection sel = *m_selection;
    switch (event->key()) {
    case Qt::Key_Escape:
        m_selection.reset();
        m_pendingNibble.reset();
        m_pane->viewport()->update();
        return true;
    case Qt::Key_Left: selectByte(sel.isLeft, sel.offset - 1, sel.hexColumn); return true;
    case Qt::Key_Right: selectByte(sel.isLeft, sel.offset + 1, sel.hexColumn); return true;
    case Qt::Key_Up: selectByte(sel.isLeft, sel.offset - m_bytesPerRow, sel.hexColumn); return true;
    case Qt::Key_Down: selectByte(sel.isLeft, sel.offset + m_bytesPerRow, sel.hexColumn); return true;
    default: break;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
        return false; // the page's keys (Ctrl+S) pass
    const QString text = event->text();
    if (!sel.hexColumn) {
        // Accepts the printable ASCII characters 32 to 126, the same range that paintRows shows as
        // themselves and not as a dot.
        if (text.size() != 1 || text.at(0).unicode() < 32 || text.at(0).unicode() > 126)
            return false;
        writeByteAt(sel.isLeft, sel.offset, quint8(text.at(0).unicode()));
        return true;
    }
    const QString digit = text.toLower();
    if (digit.size() != 1 || !((digit[0] >= QLatin1Char('0') && digit[0] <= QLatin1Char('9')) ||
                               (digit[0] >= QLatin1Char('a') && digit[0] <= QLatin1Char('f'))))
        return false;
    // A byte needs two digits. The first is held and shown, and nothing is written yet; "4"
    // followed by "a" then writes 0x4A, which is 74.
    if (!m_pendingNibble) {
        m_pendingNibble = digit.at(0);
        m_pane->viewport()->update();
        return true;
    }
    const quint8 value = quint8((QString(*m_pendingNibble) + digit).toUInt(nullptr, 16));
    writeByteAt(sel.isLeft, sel.offset, value);
    return true;
}

void HexView::setHover(std::optional<HexHover> hover) {
    if (hover == m_hover)
        return;
    m_hover = hover;
    m_pane->viewport()->update();
}

void HexView::paintHeader(QPainter &p, const QRect &area) {
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(area, pal.surfaceSunken);
    // The header reaches over the scroll bar while the rows do not, so the bar's width is taken
    // off to keep both sets of columns in line.
    const double sideWidth = (area.width() - m_pane->verticalScrollBar()->width() - kGutter) / 2.0;
    const QFont mono = monoFont(11);
    const QFont small = monoFont(9);
    for (int s = 0; s < 2; ++s) {
        const SideGeometry g = sideGeometry(s == 0 ? 0 : sideWidth + kGutter, sideWidth, m_bytesPerRow, m_charWidth);
        p.setPen(pal.textMuted);
        p.setFont(mono);
        p.drawText(QRectF(g.x + kBar, 0, kOffsetColumn, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("OFFSET"));
        p.save();
        // On a narrow side the numbers need more room than hexWidth and would run into the
        // character area without the clip.
        p.setClipRect(QRectF(g.hexX, 0, g.hexWidth, kRowHeight));
        for (int k = 0; k < m_bytesPerRow; ++k)
            p.drawText(QRectF(g.hexX + k * m_cellWidth, 0, m_cellWidth, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("%1").arg(k, 2, 16, QLatin1Char('0')).toUpper());
        p.restore();
        p.fillRect(QRectF(g.hexX + g.hexWidth, 0, kDivider, kRowHeight), pal.border);
        p.setFont(small);
        p.drawText(QRectF(g.asciiX, 0, g.asciiWidth, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("ASCII"));
    }
}

void HexView::paintRows(QPainter &p, const QRect &area) {
    const AppPalette &pal = appPaletteOf(this);
    const int width = m_pane->viewport()->width();
    p.fillRect(area, pal.background);
    const double sideWidth = (width - kGutter) / 2.0;
    const QFont mono = monoFont(11);
    p.setFont(mono);
    const qint64 first = firstVisibleRow();
    // Only the lines touched by the exposed area are painted, counted from the top of the viewport
    // and turned into row numbers by adding the first visible row.
    const int firstLine = area.top() / kRowHeight;
    const int lastLine = area.bottom() / kRowHeight;
    for (int line = firstLine; line <= lastLine; ++line) {
        const qint64 index = first + line;
        if (index >= rowCount())
            break;
        const double y = line * kRowHeight;
        const std::optional<HexRowDiff> row = cachedRow(index);
        if (!row)
            continue; // being read; painted when its piece arrives
        const bool same = row->status == DiffStatus::same;
        p.fillRect(QRectF(sideWidth, y, kGutter, kRowHeight),
                   same ? pal.surfaceSunken : withOpacity(pal.modifiedStrong, 0.15));
        for (int s = 0; s < 2; ++s) {
            const bool isLeft = s == 0;
            const SideGeometry g = sideGeometry(isLeft ? 0 : sideWidth + kGutter, sideWidth, m_bytesPerRow, m_charWidth);
            const auto &bytes = isLeft ? row->leftBytes : row->rightBytes;
            const auto &offset = isLeft ? row->leftOffset : row->rightOffset;
            const QRectF box(g.x, y, g.width, kRowHeight);
            if (!bytes) {
                p.fillRect(box, pal.surfaceSunken); // a placeholder: this side has no such row
                continue;
            }
            // A modified row gets a plain background because its differing bytes are marked one by
            // one. An added or removed row is coloured as a whole.
            if (row->status == DiffStatus::modified)
                p.fillRect(box, pal.surface);
            else if (!same)
                p.fillRect(box, pal.modifiedBackground);
            if (!same)
                p.fillRect(QRectF(g.x, y, kBar, kRowHeight), withOpacity(pal.modifiedStrong, 0.6));
            p.setPen(pal.lineNumberText);
            p.drawText(QRectF(g.x + kBar, y, kOffsetColumn, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                       offsetText(offset.value_or(0)));
            const bool cursorRow = m_selection && m_selection->isLeft == isLeft &&
                                   m_selection->offset / m_bytesPerRow == index;
            // -1 matches no column, so rows without the cursor need no further test.
            const int cursorColumn = cursorRow ? int(m_selection->offset % m_bytesPerRow) : -1;
            const bool hoverRow = m_hover && m_hover->isLeft == isLeft && m_hover->row == index;
            // The order sets which mark wins: hover, then cursor, then difference. The hover marks
            // a byte in both areas, the cursor just in the area it stands in.
            auto background = [&](int k, bool hexArea) -> std::optional<QColor> {
                if (hoverRow && m_hover->column == k)
                    return withOpacity(accentColor(), 0.22);
                if (k == cursorColumn && m_selection->hexColumn == hexArea)
                    return withOpacity(kCursorCyan, 0.45);
                if (row->byteDiffers && k < row->byteDiffers->size() && row->byteDiffers->at(k))
                    return pal.modifiedBackground;
                return std::nullopt;
            };
            auto textColour = [&](int k) {
                if (k >= bytes->size())
                    return pal.textMuted;
                if (row->status == DiffStatus::added || row->status == DiffStatus::removed)
                    return pal.modifiedText;
                if (row->byteDiffers && k < row->byteDiffers->size() && row->byteDiffers->at(k))
                    return pal.modifiedText;
                return pal.textPrimary;
            };
            p.save();
            p.setClipRect(QRectF(g.hexX, y, g.hexWidth, kRowHeight));
            // Runs over the full row length, so a short last row still gets blank cells. The
            // character loop below ends with the bytes.
            for (int k = 0; k < m_bytesPerRow; ++k) {
                const QRectF cell(g.hexX + k * m_cellWidth, y, m_cellWidth, kRowHeight);
                if (const auto bg = background(k, true))
                    p.fillRect(cell.adjusted(0, 2, -2, -2), *bg);
                QString text = k < bytes->size()
                                   ? QStringLiteral("%1").arg(quint8(bytes->at(k)), 2, 16, QLatin1Char('0')).toUpper()
                                   : QStringLiteral("  ");
                // After the first digit "a" the cell shows "A_" in place of the stored byte, which
                // is still unchanged.
                if (k == cursorColumn && m_selection->hexColumn && m_pendingNibble)
                    text = QString(m_pendingNibble->toUpper()) + QLatin1Char('_');
                p.setPen(textColour(k));
                p.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft, text);
            }
            p.restore();
            p.fillRect(QRectF(g.hexX + g.hexWidth, y, kDivider, kRowHeight), pal.border);
            for (int k = 0; k < bytes->size(); ++k) {
                const QRectF cell(g.asciiX + k * m_charWidth, y, m_charWidth, kRowHeight);
                if (const auto bg = background(k, false))
                    p.fillRect(cell.adjusted(0, 2, 0, -2), *bg);
                const uchar b = uchar(bytes->at(k));
                p.setPen(withOpacity(textColour(k), 0.65));
                p.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft,
                           b >= 32 && b <= 126 ? QString(QChar(b)) : QStringLiteral("."));
            }
        }
    }
}

// For keys that reach the view itself, for instance from a toolbar control that did not use them.
// What is no command goes on to the base class.
void HexView::keyPressEvent(QKeyEvent *event) {
    if (!runCommandForKey(this, event))
        QWidget::keyPressEvent(event);
}


} // namespace pelidorn
