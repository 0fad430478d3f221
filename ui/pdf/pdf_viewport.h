#pragma once
// The zoom and pan of one side of the rendered comparison: the page view lays its column out into it and
// draws through its transform, the scroll bar, the zoom bar and the comparison view move it.

#include <QObject>
#include <QPointF>

#include <vector>

namespace pelidorn {

class PdfViewportController : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.1, kMaxZoom = 8.0;

    explicit PdfViewportController(QObject *parent = nullptr) : QObject(parent) {}

    // Written by the page view, without notification.
    void setLayout(std::vector<double> pageTops, double contentWidth, double contentHeight);
    const std::vector<double> &pageTops() const { return m_pageTops; }
    double contentWidth() const { return m_contentWidth; }
    double contentHeight() const { return m_contentHeight; }

    double viewportWidth() const { return m_viewportWidth; }
    double viewportHeight() const { return m_viewportHeight; }
    bool hasSize() const { return m_hasSize; }
    double zoom() const { return m_zoom; }
    double fitZoom() const { return m_fitZoom; }
    bool fitMode() const { return m_fitMode; }
    QPointF offset() const { return m_offset; }

    // Document units at the top of the viewport.
    double scrollPosition() const { return m_zoom <= 0 ? 0 : -m_offset.y() / m_zoom; }
    QPointF documentPointAt(QPointF screen) const {
        return m_zoom <= 0 ? QPointF() : (screen - m_offset) / m_zoom;
    }

    // Fit mode off, then the zoom about the focal point (the viewport's centre by default).
    void zoomBy(double zoom);
    void zoomBy(double zoom, QPointF focal);
    void setZoom(QPointF focal, double zoom);
    void fitWidth();
    void setFitZoom(double zoom);
    void setViewportSize(double width, double height);
    void setOffset(QPointF offset);
    void panBy(QPointF delta) { setOffset(m_offset + delta); }
    void reclamp() { setOffset(m_offset); }
    void setVerticalPan(double position) { setOffset(QPointF(m_offset.x(), -position * m_zoom)); }
    void scrollToPage(int index);

    QPointF clamped(QPointF offset, double zoom) const;

Q_SIGNALS:
    void changed();

private:
    std::vector<double> m_pageTops;
    double m_contentHeight = 0, m_contentWidth = 0;
    double m_viewportWidth = 0, m_viewportHeight = 0;
    bool m_hasSize = false;
    double m_zoom = 1.0, m_fitZoom = 1.0;
    bool m_fitMode = true;
    QPointF m_offset;
};

} // namespace pelidorn
