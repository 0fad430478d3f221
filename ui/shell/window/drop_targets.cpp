/*
 * Accepts files and folders dragged onto a page and hands them to callbacks. DropTargetBase fills
 * itself with the page and an overlay, follows the drag events and passes the local paths to
 * dropPaths, where WelcomeDropArea and FileDropZone let decideDrop choose between one item, a pair
 * or a hint. FileDropZone also tracks which half the pointer is over and reports it with a single
 * item. The overlay only paints the state the target writes into it, so each change there is
 * followed by update().
 */
#include "ui/shell/window/drop_targets.h"

#include "l10n/app_localizations.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace pelidorn {

namespace {
// Shared by all drop targets and read when a hint starts, so a new value applies to later hints
// and not to one already showing.
int g_hintMs = 2000;

// Keeps the order of the drag and leaves out addresses that are not local files. A file dragged
// together with a web link therefore counts as one item.
QStringList localPaths(const QMimeData *mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

void drawShadowedBox(QPainter &p, const QRectF &box, qreal radius, const QColor &fill, const QColor &outline,
                     qreal shadowOpacity, qreal dy, qreal blur) {
    // A few widening translucent rounds stand in for a blurred shadow.
    for (int i = 3; i >= 1; --i) {
        // The largest round is drawn first. With a blur of 8 the rounds grow by 4, 2.7 and 1.3 px;
        // at a shadow opacity of 0.4 each has 0.1, and they add up where they overlap, so the
        // shadow is darkest next to the box.
        const qreal grow = blur * i / 6.0;
        QColor c(0, 0, 0);
        c.setAlphaF(shadowOpacity / 4.0);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(box.translated(0, dy).adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
    // The box goes on last and covers the middle of the shadow rounds.
    p.setBrush(fill);
    p.setPen(QPen(outline, 1));
    p.drawRoundedRect(box, radius, radius);
}
} // namespace

int dropHintDurationMs() { return g_hintMs; }
void setDropHintDurationMs(int ms) { g_hintMs = ms; }

// Looks only at the number of paths and, for two, at whether both are folders or both are not.
// isFolder is not called for a single path, so isDirectory says nothing there and the caller has
// to ask itself. The pair keeps the order of the drag: the first path becomes first, the second
// second.
DropDecision decideDrop(const QStringList &paths, const std::function<bool(const QString &)> &isFolder) {
    DropDecision d;
    if (paths.isEmpty())
        return d;
    if (paths.size() == 1) {
        d.kind = DropDecision::Kind::one;
        d.first = paths[0];
        return d;
    }
    if (paths.size() == 2) {
        const bool a = isFolder(paths[0]);
        const bool b = isFolder(paths[1]);
        // Exactly one of the two is a folder. A path that does not exist counts as a file with the
        // isFolder used here, so together with a folder it gives this hint too.
        if (a != b) {
            d.kind = DropDecision::Kind::hint;
            d.hint = QStringLiteral("Drop two files or two folders - not mixed");
            return d;
        }
        d.kind = DropDecision::Kind::two;
        d.first = paths[0];
        d.second = paths[1];
        d.isDirectory = a;
        return d;
    }
    d.kind = DropDecision::Kind::hint;
    d.hint = QStringLiteral("Drop 1 or 2 items at a time");
    return d;
}

// Paints over the target: the drag overlay and the rule hint. It never takes pointer input, so a
// drop reaches the target beneath.
class DropOverlayWidget : public QWidget {
public:
    enum class Mode { welcome, sides };
    // Being transparent for the mouse and painting no background, the overlay can cover the page
    // all the time without hiding it or catching clicks.
    DropOverlayWidget(Mode mode, QWidget *parent) : QWidget(parent), m_mode(mode) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    bool dragging = false;
    // Used only in sides mode. FileDropZone::updateSide writes it only when the side changes, so
    // it must start out equal to the target's m_droppedOnLeft.
    bool left = true;
    std::optional<QString> hint;

protected:
    void paintEvent(QPaintEvent *) override {
        if (!dragging && !hint)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette &pal = appPaletteOf(this);
        const QColor accent = accentColor();
        if (dragging && m_mode == Mode::welcome)
            paintWelcome(p, pal, accent);
        else if (dragging)
            paintSides(p, pal, accent);
        // Drawn last, so a hint still showing when the next drag begins lies over the drag
        // picture.
        if (hint)
            paintHint(p, pal);
    }

private:
    void paintWelcome(QPainter &p, const AppPalette &pal, const QColor &accent) {
        const QRectF box = QRectF(rect()).adjusted(20, 20, -20, -20);
        p.setBrush(withOpacity(accent, 0.06));
        p.setPen(QPen(withOpacity(accent, 0.5), 2));
        p.drawRoundedRect(box, 8, 8);
        const QString title = QStringLiteral("DROP TO COMPARE");
        const QString sub = QStringLiteral("Drop 1 item to open as left side · Drop 2 to compare directly");
        QFont tf = uiFont(12, 700);
        tf.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        const QFont sf = uiFont(11);
        // The icon, a gap of 10, the title, a gap of 4 and the second line are centred as one
        // block. With line heights of 15 and 14 this is 75, so the block starts 37.5 above the
        // middle.
        const qreal h = 32 + 10 + QFontMetricsF(tf).height() + 4 + QFontMetricsF(sf).height();
        qreal y = box.center().y() - h / 2;
        paintIcon(p, QRectF(box.center().x() - 16, y, 32, 32), icons::drop, 32, accent);
        // Past the icon and its gap: 32 + 10.
        y += 42;
        p.setFont(tf);
        p.setPen(accent);
        p.drawText(QRectF(box.left(), y, box.width(), QFontMetricsF(tf).height()), Qt::AlignCenter, title);
        y += QFontMetricsF(tf).height() + 4;
        p.setFont(sf);
        p.setPen(pal.textSecondary);
        p.drawText(QRectF(box.left(), y, box.width(), QFontMetricsF(sf).height()), Qt::AlignCenter, sub);
    }

    void paintSides(QPainter &p, const AppPalette &pal, const QColor &accent) {
        // Kept as a fraction so the halves meet without a gap: a width of 801 gives two halves of
        // 400.5.
        const qreal half = width() / 2.0;
        const QRectF box = left ? QRectF(0, 0, half, height()) : QRectF(half, 0, width() - half, height());
        p.setBrush(withOpacity(accent, 0.10));
        p.setPen(QPen(withOpacity(accent, 0.55), 2));
        // The 2 px pen is centred on the outline, so an inset of 1 keeps the whole border inside
        // the half.
        p.drawRect(box.adjusted(1, 1, -1, -1));
        const auto &t = appLocalizationsOf();
        const QString label = left ? t.dropLeft() : t.dropRight();
        QFont f = uiFont(11, 700);
        // The spacing is set before the metrics are taken, so the measured label width includes it
        // and the pill fits.
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        const QFontMetricsF fm(f);
        // Padding 12, icon 13, gap 6, the label, padding 12. A label of 60 px makes a pill of 103,
        // and its text starts at 12 + 13 + 6 = 31.
        const qreal w = 12 + 13 + 6 + fm.horizontalAdvance(label) + 12;
        const QRectF pill(box.center().x() - w / 2, box.center().y() - 15, w, 30);
        drawShadowedBox(p, pill, 6, pal.surface, withOpacity(accent, 0.7), 0.4, 2, 8);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        paintIcon(p, QRectF(pill.left() + 12, pill.top(), 13, pill.height()),
                  left ? icons::chevronLeft : icons::chevronRight, 13, accent, left && rtl);
        p.setFont(f);
        p.setPen(accent);
        p.drawText(QRectF(pill.left() + 31, pill.top(), w - 31, pill.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    }

    // Reads the hint without a check, so it may be called only while one is set, as paintEvent
    // does. The text starts at 40: padding 16, icon 16, gap 8.
    void paintHint(QPainter &p, const AppPalette &pal) {
        const QFont f = uiFont(12, 500);
        const QFontMetricsF fm(f);
        const qreal w = 16 + 16 + 8 + fm.horizontalAdvance(*hint) + 16;
        const qreal h = 40;
        const QRectF box(width() / 2.0 - w / 2, height() / 2.0 - h / 2, w, h);
        drawShadowedBox(p, box, 8, pal.removedBackground, withOpacity(pal.removedStrong, 0.6), 0.3, 4, 12);
        paintIcon(p, QRectF(box.left() + 16, box.top(), 16, h), icons::errorOutline, 16, pal.removedText);
        p.setFont(f);
        p.setPen(pal.removedText);
        p.drawText(QRectF(box.left() + 40, box.top(), w - 40, h), Qt::AlignVCenter | Qt::AlignLeft, *hint);
    }

    Mode m_mode;
};

// Takes over the child as its own. The overlay is left null here and made by the subclass
// constructor; setDragging and showHint use it unchecked, so a new subclass must create one before
// any drag arrives.
DropTargetBase::DropTargetBase(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child) {
    setAcceptDrops(true);
    if (child)
        child->setParent(this);
    m_overlay = nullptr;
    m_hintTimer.setSingleShot(true);
    // The hint is kept both in the target and in the overlay, so both copies are cleared when its
    // time is up.
    connect(&m_hintTimer, &QTimer::timeout, this, [this] {
        m_hint.reset();
        if (m_overlay) {
            m_overlay->hint.reset();
            m_overlay->update();
        }
    });
}

// Child and overlay are in no layout; this is where they get their size. The overlay is raised
// again so that it stays above the page.
void DropTargetBase::resizeEvent(QResizeEvent *event) {
    if (m_child)
        m_child->setGeometry(rect());
    if (m_overlay) {
        m_overlay->setGeometry(rect());
        m_overlay->raise();
    }
    QWidget::resizeEvent(event);
}

void DropTargetBase::setDragging(bool on) {
    m_dragging = on;
    m_overlay->dragging = on;
    m_overlay->raise();
    m_overlay->update();
}

// Replaces a hint that is still showing and starts the time afresh, so the old timeout cannot cut
// the new text short.
void DropTargetBase::showHint(const QString &text) {
    m_hintTimer.stop();
    m_hint = text;
    m_overlay->hint = text;
    m_overlay->raise();
    m_overlay->update();
    m_hintTimer.start(dropHintDurationMs());
}

void DropTargetBase::dragEnterEvent(QDragEnterEvent *event) {
    // Text, or web links alone, are refused here. After that Qt sends this widget no move or drop
    // events for the drag, and so the later handlers accept without checking again.
    if (localPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // This only schedules a repaint, so updateSide still runs before the first picture is drawn
    // and the half under the pointer is right from the start.
    setDragging(true);
    updateSide(event->pos());
}

void DropTargetBase::dragMoveEvent(QDragMoveEvent *event) {
    event->acceptProposedAction();
    updateSide(event->pos());
}

void DropTargetBase::dragLeaveEvent(QDragLeaveEvent *event) {
    setDragging(false);
    QWidget::dragLeaveEvent(event);
}

void DropTargetBase::dropEvent(QDropEvent *event) {
    // The drag picture is switched off before dropPaths runs, because a drop brings no leave event
    // and the callback may replace the page or show a hint.
    setDragging(false);
    const QStringList paths = localPaths(event->mimeData());
    event->acceptProposedAction();
    dropPaths(paths, event->pos());
}

// Asks the file system on each call. A link to a folder counts as a folder, a missing path does
// not.
static bool isFolder(const QString &path) { return QFileInfo(path).isDir(); }

WelcomeDropArea::WelcomeDropArea(QWidget *child, QWidget *parent) : DropTargetBase(child, parent) {
    m_overlay = new DropOverlayWidget(DropOverlayWidget::Mode::welcome, this);
}

// The position does not matter here: the whole area is one target. A callback that is not set
// makes the drop do nothing.
void WelcomeDropArea::dropPaths(const QStringList &paths, QPoint) {
    const DropDecision d = decideDrop(paths, isFolder);
    switch (d.kind) {
    case DropDecision::Kind::nothing:
        break;
    case DropDecision::Kind::one:
        if (onDropOne)
            onDropOne(d.first, isFolder(d.first));
        break;
    case DropDecision::Kind::two:
        if (onDropTwo)
            onDropTwo(d.first, d.second, d.isDirectory);
        break;
    case DropDecision::Kind::hint:
        showHint(d.hint);
        break;
    }
}

FileDropZone::FileDropZone(QWidget *child, QWidget *parent) : DropTargetBase(child, parent) {
    m_overlay = new DropOverlayWidget(DropOverlayWidget::Mode::sides, this);
}

// Compares the physical x position, the same way the overlay paints its halves, so a right-to-left
// layout does not swap the sides. With a width of 800, x = 399 is left and 400 is right. A repaint
// is asked for only when the side changes, not on each move.
void FileDropZone::updateSide(QPoint position) {
    if (width() <= 0)
        return;
    const bool left = position.x() < width() / 2.0;
    if (left != m_droppedOnLeft) {
        m_droppedOnLeft = left;
        m_overlay->left = left;
        m_overlay->update();
    }
}

void FileDropZone::dropPaths(const QStringList &paths, QPoint position) {
    const DropDecision d = decideDrop(paths, isFolder);
    switch (d.kind) {
    case DropDecision::Kind::nothing:
        break;
    case DropDecision::Kind::one:
        // The side is taken from the drop point itself, so the result does not depend on the last
        // move event. A pair ignores the position, since its order decides the sides.
        updateSide(position);
        if (onDropOne)
            onDropOne(d.first, m_droppedOnLeft);
        break;
    case DropDecision::Kind::two:
        if (onDropTwo)
            onDropTwo(d.first, d.second, d.isDirectory);
        break;
    case DropDecision::Kind::hint:
        showHint(d.hint);
        break;
    }
}

} // namespace pelidorn
