/*
 * Shows a merged result as a scrollable list of rows below a toolbar with an unresolved-conflict
 * count, step buttons and a save button. A new preview enters through the pane's setPreview, which
 * passes it to the list; the list splits it into sections and builds a table of first rows that
 * painting, hit testing, conflict stepping and button placement all read. Hovering a section
 * places an accept or revert button over it. Clicks change no merge data here: they go out through
 * the callbacks with the section's chunk id, and the rows change only with the next setPreview.
 */
#include "ui/compare/merge_output_pane.h"

#include "l10n/app_localizations.h"
#include "ui/compare/conflict_toolbar.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/hover_controls.h"
#include "ui/shell/controls/motion.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace pelidorn {

namespace {

constexpr char32_t kChevronUp = 0xE5CE;
constexpr char32_t kChevronDown = 0xE5CF;
constexpr char32_t kSave = 0xE161;
constexpr char32_t kWarning = 0xE002;

// Pixel sizes are whole numbers in QFont, so a fractional size is rounded: 11.5 becomes 12.
QFont uiFont(double size, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(int(std::round(size)));
    f.setWeight(weight);
    return f;
}

// The standard ease-in-out curve (cubic 0.42, 0, 0.58, 1).
QEasingCurve easeInOut() {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
}

} // namespace

MergeOutputList::MergeOutputList(QWidget *parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(appLocalizationsOf().outputHeader());
    // Hovering must follow the pointer with no button pressed, which Qt reports only when tracking
    // is on.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // Both overlay buttons are children of the viewport, so they lie over the painted rows and
    // share the coordinates of sectionRect. Only the hovered section has one, so a single instance
    // of each is moved about instead of one per section.
    m_accept = new ConflictAcceptButtons(viewport());
    m_accept->layout()->setContentsMargins(2, 0, 2, 0);
    m_accept->hide();
    // The chunk is read at the click, not when connecting, because placeOverlays gives the same
    // button a new chunk for each hovered section. A negative chunk means none has been assigned.
    connect(m_accept->chips(), &ConflictAcceptChips::accepted, this, [this](AcceptMode mode) {
        if (m_callbacks.resolveChunk && m_accept->chunk >= 0)
            m_callbacks.resolveChunk(m_accept->chunk, mode);
    });
    m_revert = new SectionRevertButton(viewport());
    m_revert->hide();
    connect(m_revert, &QAbstractButton::clicked, this, [this] {
        if (m_callbacks.revertChunk && m_revert->chunk >= 0)
            m_callbacks.revertChunk(m_revert->chunk);
    });
    m_scroll.setEasingCurve(easeInOut());
    connect(&m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { verticalScrollBar()->setValue(v.toInt()); });
    // The table holds one entry more than there are sections, the end of the last one. With no
    // sections that leaves the single 0.
    m_sectionFirstRow = {0};
}

// Rows have one whole-pixel height, so a row's position is a plain multiplication: a font size of
// 12 gives 19 px, and row 10 starts at 190.
int MergeOutputList::rowHeight() const { return int(std::round(m_fontSize + 7)); }

// Rebuilds all that is derived from the preview, but only when the list or the font size has
// changed, so a repeated call keeps the hovered section and the current conflict.
void MergeOutputList::setPreview(const QList<MergeOutputItem> &preview, double fontSize) {
    const bool fontChanged = fontSize != m_fontSize;
    m_fontSize = fontSize;
    // Lists are compared by the address of their first element, not by content: equal addresses
    // mean shared QList data. m_preview keeps that data alive, so another list cannot reuse the
    // address. std::as_const matters because a non-const access could detach the list and change
    // the address. A list with equal content but its own storage counts as new.
    if (!fontChanged && preview.size() == m_preview.size() &&
        (preview.isEmpty() || &preview.constFirst() == &std::as_const(m_preview).constFirst()))
        return; // the same list: sections and cursor stay
    m_preview = preview;
    // The generation is part of the layout key used in painting, so a layout made for a row of the
    // old list cannot match the same row number of the new one.
    ++m_generation;
    m_renderer.clearCache();
    m_sections = buildMergeSections(m_preview);
    m_startLines = sectionStartLines(m_sections);
    m_conflictSections = conflictSectionIndexes(m_sections);
    // Sections of 3, 1 and 4 items give the table 0, 3, 4, 8. The closing 8 equals m_rowCount and
    // lets the row loop in paintEvent look at section + 1 even in the last section.
    m_sectionFirstRow.resize(m_sections.size() + 1);
    int row = 0;
    for (int i = 0; i < m_sections.size(); ++i) {
        m_sectionFirstRow[i] = row;
        row += int(m_sections[i].items.size());
    }
    m_sectionFirstRow[m_sections.size()] = row;
    m_rowCount = row;
    // A new list starts at its first conflict again. Without conflicts the old index stays, so
    // code that reads it must first check that m_conflictSections is not empty.
    if (!m_conflictSections.isEmpty())
        m_currentConflict = 0;
    // The old index refers to the replaced sections. It must be cleared before placeOverlays,
    // which then hides both buttons until the next mouse move.
    m_hovered = -1;
    verticalScrollBar()->setSingleStep(rowHeight());
    updateScrollRange();
    placeOverlays();
    viewport()->update();
}

// Gives -1 when there are no conflicts or the section has no id.
int MergeOutputList::currentConflictChunk() const {
    if (m_conflictSections.isEmpty())
        return -1;
    const int i = std::clamp(m_currentConflict, 0, int(m_conflictSections.size()) - 1);
    return m_sections[m_conflictSections[i]].conflictId.value_or(-1);
}

// Moves the current conflict by delta and scrolls its first row to the top. It stops at the first
// and last conflict instead of wrapping round.
void MergeOutputList::stepConflict(int delta) {
    if (m_conflictSections.isEmpty())
        return;
    m_currentConflict = std::clamp(m_currentConflict + delta, 0, int(m_conflictSections.size()) - 1);
    // A conflict near the end cannot reach the top: row 40 at 19 px is 760, but with a scroll
    // maximum of 600 the target is 600.
    const int target = std::min(m_sectionFirstRow[m_conflictSections[m_currentConflict]] * rowHeight(),
                                verticalScrollBar()->maximum());
    m_targetScroll = target;
    // A running animation is stopped first and the new one starts from the bar's present value, so
    // quick repeated steps go on from where the list stands.
    m_scroll.stop();
    const int ms = motion::durationMs(200);
    if (ms <= 0) {
        verticalScrollBar()->setValue(target);
    } else {
        m_scroll.setDuration(ms);
        m_scroll.setStartValue(verticalScrollBar()->value());
        m_scroll.setEndValue(target);
        m_scroll.start();
    }
    // The accent bar moves to another section even when the scroll position stays the same and
    // nothing else asks for a repaint.
    viewport()->update();
}

void MergeOutputList::updateScrollRange() {
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // 100 rows of 19 px in a viewport of 400 px scroll from 0 to 1500; a list that fits gets the
    // range 0 to 0.
    bar->setRange(0, std::max(0, m_rowCount * rowHeight() - viewport()->height()));
}

// The section under a viewport y, or -1 above the viewport's top or below the last row.
int MergeOutputList::sectionAt(int y) const {
    const int row = (y + verticalScrollBar()->value()) / rowHeight();
    if (y < 0 || row >= m_rowCount)
        return -1;
    // upper_bound finds the first section starting after the row, and the one before it holds the
    // row. With the table 0, 3, 4, 8, row 3 gives index 2 and so section 1.
    return int(std::upper_bound(m_sectionFirstRow.begin(), m_sectionFirstRow.end(), row) - m_sectionFirstRow.begin()) - 1;
}

// The section's whole area in viewport coordinates, which may reach beyond the visible part. The
// index must be valid; callers check it.
QRect MergeOutputList::sectionRect(int section) const {
    const int top = m_sectionFirstRow[section] * rowHeight() - verticalScrollBar()->value();
    return QRect(0, top, viewport()->width(), int(m_sections[section].items.size()) * rowHeight());
}

// The output list shows a focus mark around its rows when Tab brings the keyboard there.
bool MergeOutputList::viewportEvent(QEvent *event) {
    // The base class runs paintEvent from here, so the mark drawn afterwards lies over the rows.
    const bool handled = QAbstractScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Paint && showsFocusMark(this)) {
        QPainter p(viewport());
        paintFocusMark(p, QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 3, appPaletteOf(this));
    }
    return handled;
}

void MergeOutputList::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    // The focus mark is drawn in the viewport, so a change of focus has to repaint it there.
    viewport()->update();
}

void MergeOutputList::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void MergeOutputList::paintEvent(QPaintEvent *event) {
    QPainter p(viewport());
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(event->rect(), pal.surface);
    if (m_rowCount == 0)
        return;
    const int rh = rowHeight();
    const int scroll = verticalScrollBar()->value();
    // Only the rows touching the exposed area are painted. If that area lies wholly below the last
    // row, firstRow exceeds lastRow and the loop does not run.
    const int firstRow = std::max(0, (event->rect().top() + scroll) / rh);
    const int lastRow = std::min(m_rowCount - 1, (event->rect().bottom() + scroll) / rh);
    int section = int(std::upper_bound(m_sectionFirstRow.begin(), m_sectionFirstRow.end(), firstRow) -
                      m_sectionFirstRow.begin()) - 1;
    const int w = viewport()->width();
    const int currentSection = m_conflictSections.isEmpty() ? -1 : m_conflictSections.value(m_currentConflict, -1);
    for (int row = firstRow; row <= lastRow; ++row) {
        // A loop rather than a single step, so that sections without items are passed over. It
        // ends because row stays below m_rowCount, the table's last entry.
        while (row >= m_sectionFirstRow[section + 1])
            ++section;
        const MergeSection &s = m_sections[section];
        const int pos = row - m_sectionFirstRow[section];
        const QRect r(0, row * rh - scroll, w, rh);
        if (s.type == MergeBlockType::conflict) {
            p.fillRect(r, pal.removedBackground);
            p.fillRect(QRect(0, r.top(), 66, rh), pal.surfaceSunken);
            if (section == currentSection)
                p.fillRect(QRect(0, r.top(), 3, rh), accentColor());
            const double size = m_fontSize - 1;
            paintIcon(p, QRectF(70, r.top(), size, rh), kWarning, size, pal.removedText);
            p.setFont(uiFont(size, QFont::Medium));
            p.setPen(pal.removedText);
            p.drawText(QRectF(70 + size + 4, r.top(), w, rh), Qt::AlignVCenter | Qt::AlignLeft,
                       appLocalizationsOf().unresolvedConflict());
            continue;
        }
        // std::get throws if the item holds another type, so outside conflict sections each item
        // has to be a MergeOutputLine. Conflict rows have left the loop body by now.
        const auto &line = std::get<MergeOutputLine>(s.items[pos]);
        if (line.colour)
            p.fillRect(r, QColor::fromRgba(*line.colour));
        DiffLineInputs in;
        in.lineNumber = m_startLines[section] + pos + 1;
        in.text = line.text;
        in.fontSize = m_fontSize;
        // The renderer works on the shared painter; restoring it keeps its changes out of the
        // following rows and the outline.
        p.save();
        m_renderer.paint(p, r, in, pal, LineLayoutKey{m_generation, row, true});
        p.restore();
    }
    // The hovered section's outline, over its lines.
    if (m_hovered >= 0 && m_hovered < m_sections.size() && m_sections[m_hovered].type != MergeBlockType::unchanged) {
        const MergeBlockType type = m_sections[m_hovered].type;
        const QColor c = type == MergeBlockType::left    ? pal.mergeLeftStrong
                         : type == MergeBlockType::right ? pal.mergeRightStrong
                                                         : pal.removedStrong;
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(c, 1.5));
        p.setBrush(Qt::NoBrush);
        // The 1.5 px stroke is centred on the rectangle's edge, so an inset of half its width
        // keeps it inside the section.
        p.drawRect(QRectF(sectionRect(m_hovered)).adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

void MergeOutputList::setHoveredSection(int section) {
    if (section == m_hovered)
        return;
    m_hovered = section;
    placeOverlays();
    viewport()->update();
}

// Both buttons are hidden first and at most one is shown again. It has to run whenever the hovered
// section, the scroll position, the viewport's size or the list changes, since the positions
// depend on them all.
void MergeOutputList::placeOverlays() {
    m_accept->hide();
    m_revert->hide();
    if (m_hovered < 0 || m_hovered >= m_sections.size())
        return;
    const MergeSection &s = m_sections[m_hovered];
    const QRect r = sectionRect(m_hovered);
    if (s.type == MergeBlockType::conflict && s.conflictId) {
        m_accept->chunk = *s.conflictId;
        const QSize size = m_accept->sizeHint();
        const int h = std::min(size.height(), r.height() - 2);
        // QRect::bottom() is the last pixel inside, hence the + 1. The buttons end 2 px above the
        // section's lower edge: a 19 px row at 100 allows a height of 17, from 100 to 117.
        m_accept->setGeometry(74, r.bottom() + 1 - 2 - h, size.width(), h);
        m_accept->show();
        m_accept->raise();
    } else if ((s.type == MergeBlockType::left || s.type == MergeBlockType::right) && s.conflictId) {
        m_revert->chunk = *s.conflictId;
        const QSize size = m_revert->sizeHint();
        const int h = std::min(size.height(), r.height());
        // The button sits 4 px above the lower edge, but never starts above its section: in a 19
        // px row at 100, a 19 px button would begin at 96 and is moved to 100.
        m_revert->setGeometry(4, std::max(r.top(), r.bottom() + 1 - 4 - h), size.width(), h);
        m_revert->show();
        m_revert->raise();
    }
}

void MergeOutputList::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    placeOverlays();
}

// The buttons do not scroll with the painted rows, so they are placed anew from the new scroll
// value.
void MergeOutputList::scrollContentsBy(int, int) {
    placeOverlays();
    viewport()->update();
}

void MergeOutputList::mouseMoveEvent(QMouseEvent *event) {
    setHoveredSection(sectionAt(event->pos().y()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void MergeOutputList::leaveEvent(QEvent *event) {
    // Moving onto an overlay button leaves the viewport but not the section.
    const QPoint local = viewport()->mapFromGlobal(QCursor::pos());
    if (!viewport()->rect().contains(local))
        setHoveredSection(-1);
    QAbstractScrollArea::leaveEvent(event);
}

// The menu opens only for a left or right section with a chunk id; other sections and the -1 of
// sectionAt are ignored.
void MergeOutputList::openSectionMenu(int section, QPoint globalPos) {
    if (section < 0 || section >= m_sections.size())
        return;
    const MergeSection &s = m_sections[section];
    if (!s.conflictId || (s.type != MergeBlockType::left && s.type != MergeBlockType::right))
        return;
    showConflictMenu(this, globalPos, outputSectionMenuEntries(), *s.conflictId, m_callbacks.resolveChunk,
                     m_callbacks.revertChunk);
}

void MergeOutputList::contextMenuEvent(QContextMenuEvent *event) {
    openSectionMenu(sectionAt(event->pos().y()), event->globalPos());
}

namespace {

// The accent text button "Save output": its icon and label in the accent, a tint while hovered.
ChipButton *newSaveButton(QWidget *parent) {
    ChipButtonLook look;
    look.height = 26;
    look.radius = 4;
    look.inset = 1;
    look.padStart = 8;
    look.iconSize = 14;
    look.gap = 6;
    look.padEnd = 8;
    look.font = uiFont(11, QFont::DemiBold);
    auto *save = new ChipButton(kSave, appLocalizationsOf().saveOutput(), look, [](const AppPalette &) {
        return ChipButtonColours{std::nullopt, withOpacity(accentColor(), 0.1), withOpacity(accentColor(), 0.2),
                                 std::nullopt, accentColor()};
    }, parent);
    save->setAccessibleName(save->text());
    return save;
}

// A previous or next step of the toolbar, named by its tooltip.
IconButton *newStepButton(char32_t icon, const QString &tooltip, QWidget *parent) {
    // The button shows only an icon, so the tooltip's text also serves as its name for screen
    // readers.
    auto *step = new IconButton(icon, iconButtonLooks::mergeOutputStep(), parent);
    step->setAccessibleName(tooltip);
    step->setToolTip(tooltip);
    step->setFocusPolicy(Qt::StrongFocus);
    return step;
}

} // namespace

MergeOutputPane::MergeOutputPane(QWidget *parent) : QWidget(parent) {
    const auto &t = appLocalizationsOf();
    m_list = new MergeOutputList(this);
    m_previous = newStepButton(kChevronUp, t.previousConflict(), this);
    m_next = newStepButton(kChevronDown, t.nextConflict(), this);
    m_save = newSaveButton(this);
    connect(m_previous, &QAbstractButton::clicked, this, [this] { m_list->stepConflict(-1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { m_list->stepConflict(+1); });
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        if (m_callbacks.saveMergedResult)
            m_callbacks.saveMergedResult();
    });
    // Tab order would otherwise follow creation, which puts the list before the toolbar's buttons.
    setTabOrder(m_previous, m_next);
    setTabOrder(m_next, m_save);
    setTabOrder(m_save, m_list);
}

void MergeOutputPane::setCallbacks(MergeOutputCallbacks callbacks) {
    // The pane keeps a copy for its save button before the argument is moved into the list.
    m_callbacks = callbacks;
    m_list->setCallbacks(std::move(callbacks));
}

QString MergeOutputPane::statusText() const {
    const auto &t = appLocalizationsOf();
    return m_unresolved == 0 ? t.allResolved() : t.conflictCount(m_unresolved);
}

// The count is stored first because layoutToolbar measures the status text made from it. It is
// applied even when the list finds its preview unchanged and returns early.
void MergeOutputPane::setPreview(const QList<MergeOutputItem> &preview, int unresolvedCount, double fontSize) {
    m_unresolved = unresolvedCount;
    m_previous->setVisible(unresolvedCount > 0);
    m_next->setVisible(unresolvedCount > 0);
    m_list->setPreview(preview, fontSize);
    layoutToolbar();
    update();
}

// Measured from the texts, so the chip follows language and count. The 0.5 * 6 allows for the
// letter spacing that paintEvent gives the header and this font lacks: a header 40 px wide puts
// the chip at 12 + 40 + 3 + 12 = 67.
QRectF MergeOutputPane::chipRect() const {
    const QFontMetricsF label(uiFont(10, QFont::DemiBold));
    const double x = 12 + label.horizontalAdvance(appLocalizationsOf().outputHeader()) + 0.5 * 6 + 12;
    const double w = label.horizontalAdvance(statusText()) + 12;
    return QRectF(x, (toolbarHeight - 18) / 2.0, w, 18);
}

// The step buttons follow the chip's right edge, so this must run after each change of the status
// text as well as on resizing. A chip ending at 117 puts them at 125 and 151.
void MergeOutputPane::layoutToolbar() {
    const QRectF chip = chipRect();
    const int y = (toolbarHeight - 24) / 2;
    m_previous->setGeometry(int(chip.right() + 8), y, 24, 24);
    m_next->setGeometry(int(chip.right() + 8 + 24 + 2), y, 24, 24);
    const QSize s = m_save->sizeHint();
    m_save->setGeometry(width() - 8 - s.width(), (toolbarHeight - s.height()) / 2, s.width(), s.height());
    // A pane lower than its toolbar gives the list a height of 0 instead of a negative one.
    m_list->setGeometry(0, toolbarHeight, width(), std::max(0, height() - toolbarHeight));
}

void MergeOutputPane::resizeEvent(QResizeEvent *) { layoutToolbar(); }

void MergeOutputPane::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(QRect(0, 0, width(), toolbarHeight), pal.surfaceSunken);
    p.fillRect(QRect(0, 0, width(), 1), pal.border);
    p.fillRect(QRect(0, toolbarHeight - 1, width(), 1), pal.border);
    QFont label = uiFont(10, QFont::DemiBold);
    label.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    p.setFont(label);
    p.setPen(pal.textMuted);
    p.drawText(QRectF(12, 0, width(), toolbarHeight), Qt::AlignVCenter | Qt::AlignLeft,
               appLocalizationsOf().outputHeader());
    const QColor c = m_unresolved == 0 ? pal.addedStrong : pal.removedStrong;
    const QRectF chip = chipRect();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(withOpacity(c, 0.4), 1));
    p.setBrush(withOpacity(c, 0.12));
    // The half-pixel inset keeps the 1 px outline within the chip's rectangle.
    p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setFont(uiFont(10, QFont::DemiBold));
    p.setPen(c);
    p.drawText(chip, Qt::AlignCenter, statusText());
}

} // namespace pelidorn
