#pragma once
// A finished PDF comparison: the toolbar above either the text view of the compared lines or the two page
// columns side by side, each with its zoom bar, page field and optional bookmarks, scrolled in step through
// the scroll anchors. F7 / Shift+F7 step through the page pairs that hold changes in the rendered mode.

#include "ui/pdf/pdf_alignment.h"
#include "ui/pdf/pdf_toolbar.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QLabel;
class QStackedWidget;
class QDialog;

namespace pelidorn {

class PdfViewportController;
class PdfPageView;
class PdfOutlinePanel;
class SettingsModel;
class TextDiffView;

// One side: the page view and its narrow scroll bar.
class PdfSidePane : public QWidget {
    Q_OBJECT
public:
    PdfSidePane(PdfPageView *view, PdfViewportController *controller, QWidget *parent = nullptr);
    void setContentHeight(double height) {
        m_contentHeight = height;
        update();
    }
    // (offset, extent) of the thumb on a track of height h; none without one.
    std::optional<std::pair<double, double>> thumbGeometry(double trackHeight) const;
    void jumpTo(double fraction);
    QWidget *track() const { return m_track; }

private:
    friend class PdfScrollTrack;
    PdfViewportController *m_controller;
    QWidget *m_track;
    double m_contentHeight = 0;
};

class PdfComparisonView : public QWidget {
    Q_OBJECT
public:
    PdfComparisonView(const QString &leftPath, const QString &rightPath, SettingsModel *settings,
                      QWidget *parent = nullptr);
    ~PdfComparisonView() override;

    // A new result (or options) for the same view: pairs, boxes and anchors anew, the current pair reset;
    // the same result object changes nothing.
    void setResult(std::shared_ptr<const PdfComparisonResult> result, const DiffOptions &options);
    std::function<void(const DiffOptions &)> onOptionsChanged;

    void setContentMode(PdfContentMode mode);
    void setViewMode(PdfViewMode mode);
    void toggleOutline();
    void goToNextPair();
    void goToPreviousPair();
    void onPageViewFailure(const QString &failure);
    // Submits a page field's text as the user's entry.
    void submitPageField(bool left, const QString &text);

    PdfContentMode contentMode() const { return m_contentMode; }
    PdfViewMode viewMode() const { return m_viewMode; }
    bool outlineShown() const { return m_outlineShown; }
    bool renderFailureNotice() const { return m_renderFailure; }
    int currentPair() const { return m_currentPair; }
    int currentPage(bool left) const { return left ? m_leftPage : m_rightPage; }
    const PdfAlignment &alignment() const { return m_alignment; }
    PdfCompareToolbar *toolbar() const { return m_toolbar; }
    PdfViewportController *viewport(bool left) const { return left ? m_leftViewport : m_rightViewport; }
    PdfPageView *pageView(bool left) const { return left ? m_leftView : m_rightView; }
    PdfSidePane *sidePane(bool left) const { return left ? m_leftPane : m_rightPane; }
    QLineEdit *pageField(bool left) const { return left ? m_leftField : m_rightField; }
    PdfOutlinePanel *outlinePanel(bool left) const;
    TextDiffView *textView() const;
    QWidget *renderedContent() const { return m_renderedHost; }
    QDialog *garbledDialog() const;
    const PdfComparisonResult *result() const { return m_result.get(); }

private:
    QWidget *buildSide(bool left);
    void syncScroll(bool fromLeft);
    void updatePageNumber(bool left);
    void refreshToolbar();
    void rebuildContent();
    void rebuildOutlines();
    void showGarbledWarning();
    void jumpToCurrentPair();

    QString m_leftPath, m_rightPath;
    SettingsModel *m_settings;
    std::shared_ptr<const PdfComparisonResult> m_result;
    DiffOptions m_options;
    PdfAlignment m_alignment;
    PdfViewportController *m_leftViewport, *m_rightViewport;
    bool m_syncing = false;
    int m_currentPair = -1;
    int m_leftPage = 1, m_rightPage = 1;
    PdfViewMode m_viewMode = PdfViewMode::pan;
    bool m_outlineShown = false;
    PdfContentMode m_contentMode = PdfContentMode::rendered;
    bool m_renderFailure = false;

    PdfCompareToolbar *m_toolbar;
    QStackedWidget *m_stack;
    QWidget *m_renderedHost;
    QWidget *m_textHost;
    QWidget *m_banner;
    QPointer<TextDiffView> m_textView;
    PdfPageView *m_leftView, *m_rightView;
    PdfSidePane *m_leftPane, *m_rightPane;
    QLineEdit *m_leftField, *m_rightField;
    QLabel *m_leftCount, *m_rightCount;
    QPointer<PdfOutlinePanel> m_leftOutline, m_rightOutline;
    QPointer<QDialog> m_garbled;
};

} // namespace pelidorn
