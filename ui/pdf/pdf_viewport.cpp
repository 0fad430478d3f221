/*
 * Keeps the zoom and pan of a view as one transform, screen = document * zoom + offset. Zooming,
 * panning and page jumps compute a new offset, pass it through clamped() and emit changed() only
 * if something really moved. Layout and viewport size are merely stored, so the old offset stays
 * in force until reclamp() or the next move.
 */
#include "ui/pdf/pdf_viewport.h"

#include <algorithm>

namespace pelidorn {

void PdfViewportController::setLayout(std::vector<double> pageTops, double contentWidth, double contentHeight) {
    m_pageTops = std::move(pageTops);
    m_contentWidth = contentWidth;
    m_contentHeight = contentHeight;
}

void PdfViewportController::zoomBy(double zoom) {
    zoomBy(zoom, QPointF(m_viewportWidth / 2, m_viewportHeight / 2));
}

void PdfViewportController::zoomBy(double zoom, QPointF focal) {
    m_fitMode = false;
    setZoom(focal, zoom);
}

void PdfViewportController::setZoom(QPointF focal, double zoom) {
    const double z = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Read under the old zoom and offset, so it must precede their replacement. At zoom 1, offset
    // 0 and focal 100, doubling the zoom gives 100 - 100 * 2 = -100, which keeps that point in
    // place unless clamping shifts it.
    const QPointF p = documentPointAt(focal);
    const QPointF next = clamped(focal - p * z, z);
    if (z == m_zoom && next == m_offset)
        return;
    m_zoom = z;
    m_offset = next;
    Q_EMIT changed();
}

void PdfViewportController::fitWidth() {
    m_fitMode = true;
    setZoom(QPointF(0, 0), m_fitZoom);
}

void PdfViewportController::setFitZoom(double zoom) {
    m_fitZoom = zoom;
    if (m_fitMode)
        setZoom(QPointF(0, 0), zoom);
}

void PdfViewportController::setViewportSize(double width, double height) {
    m_viewportWidth = width;
    m_viewportHeight = height;
    m_hasSize = true;
}

void PdfViewportController::setOffset(QPointF offset) {
    const QPointF next = clamped(offset, m_zoom);
    if (next == m_offset)
        return;
    m_offset = next;
    Q_EMIT changed();
}

void PdfViewportController::scrollToPage(int index) {
    if (m_hasSize && index >= 0 && size_t(index) < m_pageTops.size())
        setVerticalPan(m_pageTops[size_t(index)] - 8);
}

QPointF PdfViewportController::clamped(QPointF offset, double zoom) const {
    auto axis = [zoom](double v, double content, double viewport) {
        const double scaled = content * zoom;
        // Content 1000 at zoom 2 in a viewport of 800 may sit from -1200 to 0; content 300 at zoom
        // 1 is centred at 250.
        if (scaled > viewport)
            return std::clamp(v, viewport - scaled, 0.0);
        return (viewport - scaled) / 2;
    };
    return QPointF(axis(offset.x(), m_contentWidth, m_viewportWidth), axis(offset.y(), m_contentHeight, m_viewportHeight));
}

} // namespace pelidorn
