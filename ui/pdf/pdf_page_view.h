#pragma once
// One side of the rendered comparison: the document's pages as a column, drawn through the side's viewport.
// Only the pages near the visible area are rendered, each in a background job; rendered pictures are kept
// in a bounded cache (least recently used first out) and come back by rendering again when they are needed,
// so a long document does not hold every page. The text of a rendered page is kept for selection.

#include "pdf/pdf_render.h"
#include "ui/pdf/pdf_alignment.h"
#include "ui/pdf/pdf_toolbar.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <functional>
#include <list>
#include <map>
#include <optional>

class QAction;

namespace pelidorn {

class PdfViewportController;

struct PdfSelectableGlyph {
    QString text;
    QRectF rect; // column coordinates
    int page = 0;
};

// The glyph index of the selection over the given pages' fragments (pages ascending), in reading order.
std::vector<PdfSelectableGlyph> buildPdfGlyphIndex(const std::map<int, std::vector<PdfTextFragment>> &pages,
                                                  const PdfPageSizes &sizes, double contentWidth,
                                                  const std::vector<double> &tops);
// The glyph nearest to p (the first that contains it); 0 without glyphs.
int nearestPdfGlyph(const std::vector<PdfSelectableGlyph> &glyphs, QPointF p);
// The text of glyphs a..b (either order): line breaks between lines and pages, blanks across wide gaps.
QString pdfSelectedText(const std::vector<PdfSelectableGlyph> &glyphs, int anchor, int extent);

class PdfPageView : public QWidget {
    Q_OBJECT
public:
    // Pictures kept at once; the pages on screen are never evicted while they show.
    static constexpr int kDefaultCachedPages = 24;

    PdfPageView(PdfViewportController *controller, QWidget *parent = nullptr);

    // A new path reopens the document and starts over; the same path only lays out again.
    void setDocument(const QString &path, const PdfPageSizes &sizes, int pageCount);
    void setHighlightBoxes(const PdfPageBoxes &boxes);
    void setViewMode(PdfViewMode mode);
    void setCacheLimit(int pages) { m_cacheLimit = std::max(pages, 1); }

    // Called with the text of a PdfException that kept the document or a page from showing.
    std::function<void(const QString &)> onFailure;

    PdfViewportController *controller() const { return m_controller; }
    bool hasDocument() const { return m_document.has_value(); }
    const QString &loadFailure() const { return m_loadFailure; }
    bool isRendered(int page) const { return m_pictures.contains(page); }
    bool isInWork(int page) const { return m_inWork.contains(page); }
    bool hasFailed(int page) const { return m_failures.contains(page); }
    int cachedPageCount() const { return int(m_pictures.size()); }
    int renderStarts() const { return m_renderStarts; }
    int pageCount() const { return m_pageCount; }
    QString selectedText() const;
    void clearSelection();
    // Selects the glyphs between two column points, as a drag in select mode does.
    void selectBetween(QPointF from, QPointF to);
    QAction *copyAction() const { return m_copy; }

    // The pages whose extent reaches into one screen above to two screens below the top of the view.
    std::vector<int> pagesToRender() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutColumn();
    void open();
    void reportSize();
    void renderVisiblePages();
    void touch(int page);
    void evict();
    void buildGlyphIndex();
    void updateSelectionRects();
    QRectF pageRect(int page) const; // column coordinates

    PdfViewportController *m_controller;
    QString m_path;
    PdfPageSizes m_sizes;
    int m_pageCount = 0;
    double m_tallestPage = kPdfDefaultPageHeight;
    PdfPageBoxes m_boxes;
    PdfViewMode m_mode = PdfViewMode::pan;
    quint64 m_openGeneration = 0;

    std::optional<PdfRenderDocument> m_document;
    QString m_loadFailure;
    QHash<int, std::shared_ptr<const PdfRenderedPage>> m_pictures;
    std::list<int> m_recent; // most recently used first
    std::map<int, std::vector<PdfTextFragment>> m_texts;
    QSet<int> m_inWork;
    QHash<int, QString> m_failures;
    int m_cacheLimit = kDefaultCachedPages;
    int m_renderStarts = 0;
    double m_lastWidth = -1, m_lastHeight = -1;

    // Rasterized pages at the current zoom, so that scrolling only blits.
    QHash<int, QPixmap> m_raster;
    double m_rasterZoom = 0;

    std::vector<PdfSelectableGlyph> m_glyphs;
    size_t m_glyphStamp = size_t(-1);
    std::optional<int> m_anchor, m_extent;
    QHash<int, QVector<QRectF>> m_selection; // page coordinates
    QAction *m_copy;
    std::optional<QPoint> m_pressAt, m_lastMouse;
    bool m_dragging = false;
};

} // namespace pelidorn
