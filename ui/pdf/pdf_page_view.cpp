/*
 * Draws a PDF document as a zoomable column of pages, with highlight boxes and a text selection on
 * top. The viewport controller holds scroll position, zoom and page tops; the view supplies the
 * layout and its own size, and renders and repaints when the controller reports a change. A new
 * path is opened in the background, after which the pages near the viewport are rendered by jobs
 * whose pictures land in m_pictures. Painting turns those pictures into pixmaps for the current
 * zoom. A generation number marks each opening, so that results for an earlier file are dropped.
 * Page text arrives with the rendered pages, so a selection can reach just the pages rendered so
 * far.
 */
#include "ui/pdf/pdf_page_view.h"

#include "pdf/pdf_document.h"

#include "engine/background_job.h"
#include "ui/pdf/pdf_viewport.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/window/commands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace pelidorn {

namespace {
// The document is set on success alone. pdfFailure tells an error of the PDF code from one of
// reading the file, since open() passes just the former to onFailure.
struct OpenOutcome {
    std::optional<PdfRenderDocument> document;
    QString failure;
    bool pdfFailure = false;
};

// Runs on a worker thread, so it touches no widget and returns errors as data instead of letting
// them escape. The document is moved into the outcome last, so an exception halfway through the
// pages leaves none behind.
OpenOutcome openForRendering(const QString &path) {
    OpenOutcome out;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            out.failure = file.errorString();
            return out;
        }
        PdfRenderDocument doc;
        doc.bytes = file.readAll();
        PdfDocument opened = openPdfDocument(doc.bytes);
        for (const PdfPage &page : opened.pages()) {
            const PdfRect &box = page.mediaBox();
            // The corners of the box may come in either order, hence the absolute values. Sizes
            // are stored as the page is seen: a box of 612 by 792 rotated by 90 degrees becomes
            // 792 by 612.
            double w = std::abs(box.x1 - box.x0), h = std::abs(box.y1 - box.y0);
            if (page.rotation() == 90 || page.rotation() == 270)
                std::swap(w, h);
            doc.pageSizes.emplace_back(w, h);
        }
        out.document = std::move(doc);
    } catch (const PdfException &e) {
        out.failure = e.toString();
        out.pdfFailure = true;
    } catch (const std::exception &e) {
        out.failure = QString::fromUtf8(e.what());
    }
    return out;
}
} // namespace

// Moves the text boxes from page coordinates into those of the whole column at zoom 1. Each page
// is centred, so with a content width of 800 a page 600 wide is shifted by 100. A selection is a
// range of positions in the returned list, which is why the list is sorted and why its indexes
// lose their meaning when it is rebuilt.
std::vector<PdfSelectableGlyph> buildPdfGlyphIndex(const std::map<int, std::vector<PdfTextFragment>> &pages,
                                                  const PdfPageSizes &sizes, double contentWidth,
                                                  const std::vector<double> &tops) {
    std::vector<PdfSelectableGlyph> glyphs;
    for (const auto &[page, fragments] : pages) {
        const double g = (contentWidth - pdfPageSize(sizes, page).first) / 2;
        const double t = page >= 0 && size_t(page) < tops.size() ? tops[size_t(page)] : 0;
        for (const PdfTextFragment &f : fragments) {
            // Single characters can be selected where there is exactly one box for each QChar of
            // the text. Otherwise the boxes cannot be matched to characters, and the whole
            // fragment becomes one entry.
            if (!f.charBoxes.empty() && int(f.charBoxes.size()) == f.text.size()) {
                for (int i = 0; i < f.text.size(); ++i) {
                    const PdfRect &b = f.charBoxes[size_t(i)];
                    glyphs.push_back({f.text.mid(i, 1), QRectF(QPointF(b.x0, b.y0), QPointF(b.x1, b.y1)).normalized().translated(g, t), page});
                }
            } else {
                glyphs.push_back({f.text, QRectF(QPointF(f.box.x0, f.box.y0), QPointF(f.box.x1, f.box.y1)).normalized().translated(g, t), page});
            }
        }
    }
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const PdfSelectableGlyph &a, const PdfSelectableGlyph &b) {
        if (a.page != b.page)
            return a.page < b.page;
        if (std::abs(a.rect.top() - b.rect.top()) > 4)
            return a.rect.top() < b.rect.top();
        return a.rect.left() < b.rect.left();
    });
    return glyphs;
}

// Measures the squared distance to each rectangle, which is 0 inside it. A point 6 to the right of
// a glyph and 8 below it scores 36 + 64 = 100. Ties keep the earlier glyph. An empty list gives 0,
// which is no valid position, so callers test for that first.
int nearestPdfGlyph(const std::vector<PdfSelectableGlyph> &glyphs, QPointF p) {
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const QRectF &r = glyphs[i].rect;
        const double dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
        const double dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
        const double d = dx * dx + dy * dy;
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
        if (d == 0)
            break;
    }
    return best;
}

// Both ends are included and may come in either order, so dragging backwards gives the same text.
// Positions outside the list are clamped to it.
QString pdfSelectedText(const std::vector<PdfSelectableGlyph> &glyphs, int anchor, int extent) {
    if (glyphs.empty())
        return {};
    const int from = std::clamp(std::min(anchor, extent), 0, int(glyphs.size()) - 1);
    const int to = std::clamp(std::max(anchor, extent), 0, int(glyphs.size()) - 1);
    QString out;
    for (int i = from; i <= to; ++i) {
        const PdfSelectableGlyph &g = glyphs[size_t(i)];
        if (i > from) {
            const PdfSelectableGlyph &prev = glyphs[size_t(i - 1)];
            const double h = prev.rect.height();
            // The fragments need not carry line breaks or spaces, so these are derived from the
            // gaps. After a glyph 10 high, a top that differs by more than 6 starts a new line,
            // and a horizontal gap of more than 5 becomes a space.
            if (g.page != prev.page || std::abs(g.rect.top() - prev.rect.top()) > 0.6 * h)
                out += QLatin1Char('\n');
            else if (g.rect.left() - prev.rect.right() > 0.5 * h)
                out += QLatin1Char(' ');
        }
        out += g.text;
    }
    return out;
}

PdfPageView::PdfPageView(PdfViewportController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the widget before painting, so paintEvent() must fill the whole exposed
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
    connect(m_controller, &PdfViewportController::changed, this, [this] {
        renderVisiblePages();
        update();
    });
    m_copy = addCommandAction(this, Command::copy, [this] {
        const QString text = selectedText();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
    });
    // The copy action starts disabled; updateSelectionRects() enables it once the selection has
    // text, and clearSelection() disables it again.
    m_copy->setEnabled(false);
    m_copy->setAutoRepeat(false);
}

// With an unchanged path the rendered pages, texts and failures are kept, and just the layout is
// computed anew. With a new path everything derived from the old file goes first, since all of it
// is keyed by page index and would otherwise show up under the new document.
void PdfPageView::setDocument(const QString &path, const PdfPageSizes &sizes, int pageCount) {
    const bool newPath = path != m_path;
    m_path = path;
    m_sizes = sizes;
    m_pageCount = pageCount;
    if (newPath) {
        m_document.reset();
        m_loadFailure.clear();
        m_pictures.clear();
        m_recent.clear();
        m_texts.clear();
        m_raster.clear();
        m_inWork.clear();
        m_failures.clear();
        clearSelection();
        m_glyphs.clear();
        // No count of texts equals this value, so the stamp cannot match by chance.
        m_glyphStamp = size_t(-1);
    }
    layoutColumn();
    // A width of -1 gets reportSize() past its test for an unchanged size, because the fit zoom
    // also depends on the content width, which the new layout may have changed.
    m_lastWidth = m_lastHeight = -1;
    reportSize();
    if (newPath)
        open();
    update();
}

// The boxes are in page coordinates at zoom 1 and are scaled while painting, so a change of zoom
// needs no new boxes.
void PdfPageView::setHighlightBoxes(const PdfPageBoxes &boxes) {
    m_boxes = boxes;
    update();
}

void PdfPageView::setViewMode(PdfViewMode mode) {
    if (m_mode == PdfViewMode::select && mode == PdfViewMode::pan)
        clearSelection();
    m_mode = mode;
    setCursor(mode == PdfViewMode::select ? Qt::IBeamCursor : Qt::OpenHandCursor);
}

// Besides handing the column to the controller, this finds an upper bound for the page height. The
// binary searches over the page tops step back by that much, so a tall page that starts far above
// the range is not missed.
void PdfPageView::layoutColumn() {
    m_tallestPage = kPdfDefaultPageHeight;
    for (int i = 0; i < m_pageCount; ++i)
        m_tallestPage = std::max(m_tallestPage, pdfPageSize(m_sizes, i).second);
    m_controller->setLayout(pdfColumnPageTops(m_sizes, m_pageCount), pdfColumnWidth(m_sizes, m_pageCount),
                            pdfColumnHeight(m_sizes, m_pageCount));
}

// Raising the generation makes the results of earlier openings and page jobs stale. The worker
// gets its own copy of the path, as it must not read members of the view from another thread.
void PdfPageView::open() {
    const quint64 generation = ++m_openGeneration;
    const QString path = m_path;
    whenJobFinished(this, QtConcurrent::run([path] { return openForRendering(path); }),
                    [this, generation, path](OpenOutcome out) {
        if (generation != m_openGeneration)
            return;
        if (!out.document) {
            qDebug().noquote() << QStringLiteral("PdfPageView: failed to open ") + path + QStringLiteral(": ") + out.failure;
            m_loadFailure = out.failure;
            update();
            if (out.pdfFailure && onFailure)
                onFailure(out.failure);
            return;
        }
        // The document must be in place before the call below, which returns at once without one.
        m_document = std::move(out.document);
        renderVisiblePages();
        update();
    });
}

void PdfPageView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    reportSize();
}

// The order matters: the controller needs the viewport size and the fit zoom before it can clamp
// the scroll position, and the pages to render follow from that position. A view 900 wide over
// content 600 wide gives a fit zoom of 1.5, if the zoom limits allow it; an empty column gives
// 1.0.
void PdfPageView::reportSize() {
    const double w = width(), h = height();
    if (w == m_lastWidth && h == m_lastHeight)
        return;
    m_lastWidth = w;
    m_lastHeight = h;
    m_controller->setViewportSize(w, h);
    const double cw = m_controller->contentWidth();
    m_controller->setFitZoom(cw > 0 ? std::clamp(w / cw, PdfViewportController::kMinZoom, PdfViewportController::kMaxZoom) : 1.0);
    m_controller->reclamp();
    renderVisiblePages();
}

// Returns, in ascending order, the pages that touch the range from one viewport height before the
// scroll position to two after it. A viewport 800 high at zoom 2 spans 400 document units, so at
// position 1000 the range runs from 600 to 1800.
std::vector<int> PdfPageView::pagesToRender() const {
    std::vector<int> out;
    const double zoom = m_controller->zoom();
    if (m_controller->viewportHeight() <= 0 || zoom <= 0)
        return out;
    const double position = m_controller->scrollPosition();
    const double u = m_controller->viewportHeight() / zoom;
    const std::vector<double> &tops = m_controller->pageTops();
    // The tops ascend: start at the first page whose bottom can reach the range.
    size_t f = size_t(std::lower_bound(tops.begin(), tops.end(), position - u - m_tallestPage) - tops.begin());
    for (; f < tops.size() && int(f) < m_pageCount; ++f) {
        const double top = tops[f];
        if (top > position + 2 * u)
            break;
        if (top + pdfPageSize(m_sizes, int(f)).second >= position - u)
            out.push_back(int(f));
    }
    return out;
}

void PdfPageView::renderVisiblePages() {
    if (!m_document)
        return;
    const std::vector<int> wanted = pagesToRender();
    // Going backwards leaves the first wanted page at the front of the recent list: touching 5, 4,
    // 3 ends as 3, 4, 5.
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it)
        if (m_pictures.contains(*it))
            touch(*it);
    // Rasterised pages are large: only those near the viewport are kept; the others draw again from their
    // pictures when they come back.
    for (auto it = m_raster.begin(); it != m_raster.end();)
        it = std::find(wanted.begin(), wanted.end(), it.key()) == wanted.end() ? m_raster.erase(it) : std::next(it);
    for (const int f : wanted) {
        // A page that is present, in work or already failed is not started again, as this method
        // runs on every change of the viewport.
        if (m_pictures.contains(f) || m_inWork.contains(f) || m_failures.contains(f))
            continue;
        if (f >= m_document->pageCount()) {
            // The file changed since it was compared and has fewer pages now.
            m_failures.insert(f, QStringLiteral("Page index %1 out of range.").arg(f));
            continue;
        }
        m_inWork.insert(f);
        ++m_renderStarts;
        const quint64 generation = m_openGeneration;
        auto *watcher = new QFutureWatcher<PdfRenderedPage>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, f] {
            watcher->deleteLater();
            // This test has to come before m_inWork is touched: the set was emptied for the new
            // file, and the same index may be in work there by now.
            if (generation != m_openGeneration)
                return;
            m_inWork.remove(f);
            try {
                // result() rethrows here what the job threw, which is why taking it sits inside
                // the try block.
                auto page = std::make_shared<const PdfRenderedPage>(watcher->result());
                m_texts[f] = page->fragments;
                m_pictures.insert(f, page);
                // The page is marked as recent before evict() runs, so that the newcomer is not
                // the first to go.
                touch(f);
                evict();
            } catch (const PdfException &e) {
                qDebug().noquote() << QStringLiteral("PdfPageView: renderPage(%1) failed: %2").arg(f).arg(e.toString());
                m_failures.insert(f, e.toString());
                if (onFailure)
                    onFailure(e.toString());
            } catch (const std::exception &e) {
                qDebug().noquote() << QStringLiteral("PdfPageView: renderPage(%1) failed: %2").arg(f).arg(QString::fromUtf8(e.what()));
                m_failures.insert(f, QString::fromUtf8(e.what()));
            }
            update();
        });
        // The future is set after the connection is made, so that a job that finishes at once is
        // still noticed.
        watcher->setFuture(renderPage(*m_document, f));
    }
}

// Removing the page first keeps it in the list just once; the front is the page used last.
void PdfPageView::touch(int page) {
    m_recent.remove(page);
    m_recent.push_front(page);
}

// Walks from the page unused for longest towards the front and stops once the limit is met. Pages
// near the viewport are passed over, so the cache may stay above its limit when many are wanted at
// once. The texts are kept, which leaves evicted pages selectable.
void PdfPageView::evict() {
    if (int(m_pictures.size()) <= m_cacheLimit)
        return;
    const std::vector<int> wanted = pagesToRender();
    for (auto it = m_recent.end(); it != m_recent.begin() && int(m_pictures.size()) > m_cacheLimit;) {
        --it;
        if (std::find(wanted.begin(), wanted.end(), *it) != wanted.end())
            continue;
        m_pictures.remove(*it);
        m_raster.remove(*it);
        // erase() returns the element after the removed one, and the decrement at the head of the
        // loop then moves to the next older-to-newer candidate.
        it = m_recent.erase(it);
    }
}

// Gives the page's place in the column at zoom 1. The centring and the tops must agree with
// buildPdfGlyphIndex(), because updateSelectionRects() subtracts this corner from the glyph
// rectangles.
QRectF PdfPageView::pageRect(int page) const {
    const auto [w, h] = pdfPageSize(m_sizes, page);
    const std::vector<double> &tops = m_controller->pageTops();
    const double top = page >= 0 && size_t(page) < tops.size() ? tops[size_t(page)] : 0;
    return QRectF((m_controller->contentWidth() - w) / 2, top, w, h);
}

void PdfPageView::paintEvent(QPaintEvent *event) {
    const AppPalette &pal = appPaletteOf(this);
    QPainter p(this);
    p.fillRect(event->rect(), pal.surfaceSunken);
    if (!m_loadFailure.isEmpty()) {
        p.setPen(QColor(0xF4, 0x43, 0x36));
        p.setFont(uiFont(12));
        p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("Could not load PDF: ") + m_loadFailure);
        return;
    }
    const double zoom = m_controller->zoom();
    if (zoom <= 0)
        return;
    // A pixmap fits one zoom only. The pictures do not depend on it and stay, so a new zoom just
    // draws them again.
    if (zoom != m_rasterZoom) {
        m_raster.clear();
        m_rasterZoom = zoom;
    }
    const QPointF offset = m_controller->offset();
    const std::vector<double> &tops = m_controller->pageTops();
    // Turns the exposed strip into document units. Rows 0 to 799 with a vertical offset of -1000
    // at zoom 2 give 500 to 900; the added 1 is there because QRect::bottom() names the last row
    // inside the rectangle.
    const double viewTop = (event->rect().top() - offset.y()) / zoom;
    const double viewBottom = (event->rect().bottom() + 1 - offset.y()) / zoom;
    size_t first = size_t(std::lower_bound(tops.begin(), tops.end(), viewTop - m_tallestPage) - tops.begin());
    const qreal dpr = devicePixelRatioF();
    for (size_t i = first; i < tops.size() && tops[i] <= viewBottom; ++i) {
        const int page = int(i);
        const QRectF doc = pageRect(page);
        if (doc.bottom() < viewTop)
            continue;
        const QRectF screen(offset + doc.topLeft() * zoom, doc.size() * zoom);
        p.fillRect(screen, Qt::white);
        const auto picture = m_pictures.value(page);
        if (picture) {
            const QSize px = (screen.size() * dpr).toSize();
            // The limit bounds the memory of one cached page. A page of 612 by 792 on a screen
            // with ratio 2 takes about 7.8 million pixels at zoom 2 and is cached; at zoom 3 it
            // would take 17.4 million and is drawn directly instead. The product is formed in 64
            // bits so that it cannot overflow an int.
            if (qint64(px.width()) * px.height() <= 16'000'000) {
                auto it = m_raster.find(page);
                if (it == m_raster.end()) {
                    QPixmap pm(px);
                    pm.setDevicePixelRatio(dpr);
                    pm.fill(Qt::white);
                    QPainter pp(&pm);
                    pp.setRenderHint(QPainter::Antialiasing);
                    pp.scale(zoom, zoom);
                    picture->picture.play(pp);
                    // Painting on the pixmap must end before it is copied into the cache and
                    // drawn.
                    pp.end();
                    it = m_raster.insert(page, pm);
                }
                p.drawPixmap(screen.topLeft(), *it);
            } else {
                p.save();
                // A pixmap cuts off whatever lies outside the page by itself; direct drawing needs
                // the clip for that.
                p.setClipRect(screen);
                p.translate(screen.topLeft());
                p.scale(zoom, zoom);
                p.setRenderHint(QPainter::Antialiasing);
                picture->picture.play(p);
                p.restore();
            }
        } else {
            const bool failed = m_failures.contains(page);
            p.setPen(failed ? QColor(0xB4, 0x53, 0x09) : pal.textMuted);
            p.setFont(uiFont(12));
            p.drawText(screen.adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap,
                       failed ? QStringLiteral("Could not render this page") : QStringLiteral("Rendering\u2026"));
        }
        // From here on the painter works in page coordinates, so the overlays and their pen widths
        // grow with the zoom. The restore at the end gives the next page an unscaled painter.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(screen.topLeft());
        p.scale(zoom, zoom);
        p.setPen(QPen(pal.border, 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0, 0, doc.width(), doc.height()));
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(accentColor(), 0.30));
        for (const QRectF &r : m_selection.value(page))
            p.drawRect(r);
        p.setBrush(withOpacity(pal.modifiedBackground, 0.55));
        p.setPen(QPen(withOpacity(pal.modifiedStrong, 0.75), 0.75));
        for (const QRectF &r : m_boxes.value(page))
            p.drawRect(r.adjusted(-2, -2, 2, 2));
        p.restore();
    }
    if (hasFocus()) {
        p.setPen(QPen(accentColor(), 1));
        p.setBrush(Qt::NoBrush);
        // The inset of half a pixel puts the line, 1 wide, onto the outermost pixels of the
        // widget.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// paintEvent() draws the focus frame, so gaining or losing the focus needs a repaint.
void PdfPageView::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    update();
}

void PdfPageView::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    update();
}

// One notch is 120 units and moves the page by 60 pixels. Turning the wheel by -120 gives a notch
// of -1 and dy = 60, so the content pans up by 60, or sideways with Shift. With Ctrl the same turn
// divides the zoom by 1.1, and the opposite one multiplies it, about the pointer's position.
void PdfPageView::wheelEvent(QWheelEvent *event) {
    const QPoint angle = event->angleDelta();
    const double notch = (angle.y() != 0 ? angle.y() : angle.x()) / 120.0;
    const double dy = -notch * 60; // positive: towards the end of the document
    if (event->modifiers() & Qt::ControlModifier) {
        const double zoom = m_controller->zoom();
        m_controller->zoomBy(dy >= 0 ? zoom * (1 / 1.1) : zoom * 1.1, event->position());
    } else if (event->modifiers() & Qt::ShiftModifier) {
        m_controller->panBy(QPointF(-dy, 0));
    } else {
        m_controller->panBy(QPointF(0, -dy));
    }
    event->accept();
}

void PdfPageView::keyPressEvent(QKeyEvent *event) {
    // Keys sent to the view itself (not through the window's shortcut map) still reach its commands and
    // those of the comparison around it (F7, Ctrl+C).
    if (runCommandForKey(this, event))
        return;
    QWidget::keyPressEvent(event);
}

// A press in select mode just drops the old selection and notes the spot; the new one begins with
// the first movement, so a plain click selects nothing.
void PdfPageView::mousePressEvent(QMouseEvent *event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    if (m_mode == PdfViewMode::select && m_anchor)
        clearSelection();
    m_pressAt = event->pos();
    m_lastMouse = event->pos();
    m_dragging = false;
    if (m_mode == PdfViewMode::pan)
        setCursor(Qt::ClosedHandCursor);
}

void PdfPageView::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    // The first movement starts the drag. The anchor is taken from the point of the press and not
    // from the current one, or the first glyphs passed over would be missing. The index is not
    // rebuilt during later movements, which keeps anchor and extent valid while pages are still
    // arriving.
    if (!m_dragging) {
        m_dragging = true;
        if (m_mode == PdfViewMode::select) {
            buildGlyphIndex();
            if (!m_glyphs.empty()) {
                m_anchor = m_extent = nearestPdfGlyph(m_glyphs, m_controller->documentPointAt(*m_pressAt));
                updateSelectionRects();
            }
        }
    }
    if (m_mode == PdfViewMode::pan) {
        m_controller->panBy(QPointF(event->pos() - *m_lastMouse));
    } else if (!m_glyphs.empty()) {
        const int j = nearestPdfGlyph(m_glyphs, m_controller->documentPointAt(event->pos()));
        // Many movements stay on the same glyph; the rectangles are rebuilt when the glyph
        // changes.
        if (!m_extent || j != *m_extent) {
            m_extent = j;
            updateSelectionRects();
        }
    }
    m_lastMouse = event->pos();
}

void PdfPageView::mouseReleaseEvent(QMouseEvent *) {
    m_pressAt.reset();
    m_dragging = false;
    if (m_mode == PdfViewMode::pan)
        setCursor(Qt::OpenHandCursor);
}

// Does in one step what a mouse drag does, but takes its points in document coordinates, not
// widget ones.
void PdfPageView::selectBetween(QPointF from, QPointF to) {
    buildGlyphIndex();
    if (m_glyphs.empty())
        return;
    m_anchor = nearestPdfGlyph(m_glyphs, from);
    m_extent = nearestPdfGlyph(m_glyphs, to);
    updateSelectionRects();
}

// For one path m_texts gains pages and loses none, so its size tells whether the index is out of
// date. Anchor and extent are positions in the old list and must go with it.
void PdfPageView::buildGlyphIndex() {
    if (!m_glyphs.empty() && m_glyphStamp == m_texts.size())
        return;
    m_glyphs = buildPdfGlyphIndex(m_texts, m_sizes, m_controller->contentWidth(), m_controller->pageTops());
    m_glyphStamp = m_texts.size();
    m_anchor.reset();
    m_extent.reset();
}

// Stores the rectangles by page and relative to the page's corner, as paintEvent() draws them: a
// glyph at x 120 on a page whose left edge is at 100 is kept at 20.
void PdfPageView::updateSelectionRects() {
    m_selection.clear();
    if (m_anchor && m_extent && !m_glyphs.empty()) {
        const int from = std::clamp(std::min(*m_anchor, *m_extent), 0, int(m_glyphs.size()) - 1);
        const int to = std::clamp(std::max(*m_anchor, *m_extent), 0, int(m_glyphs.size()) - 1);
        for (int i = from; i <= to; ++i) {
            const PdfSelectableGlyph &g = m_glyphs[size_t(i)];
            const QRectF page = pageRect(g.page);
            m_selection[g.page].push_back(g.rect.translated(-page.left(), -page.top()));
        }
    }
    m_copy->setEnabled(!selectedText().isEmpty());
    update();
}

QString PdfPageView::selectedText() const {
    if (!m_anchor || !m_extent)
        return {};
    return pdfSelectedText(m_glyphs, *m_anchor, *m_extent);
}

// Returns early when there is nothing to clear, which saves a repaint.
void PdfPageView::clearSelection() {
    if (!m_anchor && !m_extent && m_selection.isEmpty())
        return;
    m_anchor.reset();
    m_extent.reset();
    m_selection.clear();
    m_copy->setEnabled(false);
    update();
}

} // namespace pelidorn
