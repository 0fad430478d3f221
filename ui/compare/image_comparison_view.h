#pragma once
// The viewer of a file tab whose two sides are images: the right image laid over the left one with
// an adjustable opacity and a pan offset, the pixel statistics (RMSE, largest channel difference,
// share of differing pixels) and a heat map of the differences beside the overlay. Both files are
// decoded once and compared in one background job of the view's generation (ui/compare/image_diff.h);
// the view never writes anything.

#include "engine/cancel_token.h"
#include "ui/compare/image_diff.h"

#include <QDateTime>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QSlider;
class QStackedLayout;
class QTimer;
class QToolButton;

namespace pelidorn {

class HoverIconButton;
class LoadingStatusView;
class ImageOverlayCanvas;
class HeatmapCanvas;

class ImageComparisonView : public QWidget {
    Q_OBJECT
public:
    ImageComparisonView(const QString &leftPath, const QString &rightPath, QWidget *parent = nullptr);
    ~ImageComparisonView() override;

    // New paths: a reset of the overlay settings and a new load; the same paths change nothing.
    void setPaths(const QString &leftPath, const QString &rightPath);

    bool loading() const { return m_loading; }
    QString errorText() const { return m_errorText; }
    const std::optional<PixelDiffResult> &result() const { return m_result; }
    const QImage &leftImage() const { return m_left; }
    const QImage &rightImage() const { return m_right; }
    // The chips' texts as shown, left to right.
    QStringList statTexts() const;

    double overlayOpacity() const { return m_opacity; }
    void setOverlayOpacity(double opacity);
    QPointF panOffset() const { return m_pan; }
    void setPanOffset(QPointF offset);
    bool showHeatmap() const { return m_showHeatmap; }
    void setShowHeatmap(bool on);
    double heatmapIntensity() const { return m_intensity; }
    void setHeatmapIntensity(double intensity);

    ImageOverlayCanvas *overlayCanvas() const { return m_overlay; }
    HeatmapCanvas *heatmapCanvas() const { return m_heat; }
    QAbstractButton *resetButton() const;
    QToolButton *heatmapToggle() const { return m_toggle; }

private:
    void loadAndDiffImages();
    void showState();
    void updateToolbar();
    void updateLoadingStatus();

    QString m_leftPath, m_rightPath;
    bool m_loading = false;
    QString m_errorText;
    QImage m_left, m_right;
    std::optional<PixelDiffResult> m_result;
    double m_opacity = 0.5;
    QPointF m_pan;
    bool m_showHeatmap = false;
    double m_intensity = 4.0;
    quint64 m_generation = 0;
    JobCancelToken m_token;
    std::shared_ptr<std::atomic_int> m_stage;
    QTimer *m_ticker;
    QDateTime m_startTime;

    QStackedLayout *m_stack;
    LoadingStatusView *m_loadingView;
    QLabel *m_error;
    QWidget *m_content;
    QWidget *m_chips;
    HoverIconButton *m_reset;
    QWidget *m_intensityGroup;
    QSlider *m_opacitySlider, *m_intensitySlider;
    QLabel *m_intensityValue;
    QToolButton *m_toggle;
    QWidget *m_overlayHeader, *m_heatPanel;
    ImageOverlayCanvas *m_overlay;
    HeatmapCanvas *m_heat;
};

// The overlay: the left image fitted into the area, the right one at the same scale over it,
// centred plus the pan offset, at the overlay's opacity. Dragging and the arrow keys pan.
class ImageOverlayCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ImageOverlayCanvas(ImageComparisonView *view);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ImageComparisonView *m_view;
    std::optional<QPointF> m_dragFrom;
};

// The heat map fitted into the area, its colours multiplied by the intensity when painted.
class HeatmapCanvas : public QWidget {
    Q_OBJECT
public:
    explicit HeatmapCanvas(ImageComparisonView *view);
    void invalidate() {
        m_cached = QImage();
        update();
    }
    // The picture last painted (for tests and screenshots).
    const QImage &painted() const { return m_cached; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ImageComparisonView *m_view;
    QImage m_cached; // the heat map at the painted size and intensity
    double m_cachedIntensity = 0;
};

void registerImageViewer();

} // namespace pelidorn
