#pragma once
// The page a file tab shows for two local PDF files: it extracts and compares both documents in a
// background job, shows the busy panel while that runs (redrawn every 250 ms), then the failure or the
// comparison view; it marks the tab identical only when both documents were read and nothing differs.

#include "pdf/pdf_text_layout.h"
#include "ui/text/text_compare_state.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QStackedLayout;
class QTimer;
class QLabel;

namespace pelidorn {

class LoadingStatusView;
class PdfComparisonView;

// The busy panel's step text for a progress value; none for values without one.
std::optional<QString> pdfProgressText(double value);
// The failure text of a result one of whose documents could not be read; empty when both were read.
QString pdfReadFailureText(const PdfComparisonResult &result, const QString &leftPath, const QString &rightPath);

class PdfComparisonPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTickerMs = 250;

    PdfComparisonPage(TextPageEnvironment env, const ComparisonTab &tab, QWidget *parent = nullptr);
    ~PdfComparisonPage() override;

    // One run; force reads both documents again even when the cached extractions fit.
    void recompute(bool force = false);
    void applyDiffOptions(const DiffOptions &options);

    bool isLoading() const { return m_loading; }
    const QString &errorText() const { return m_error; }
    std::shared_ptr<const PdfComparisonResult> result() const { return m_result; }
    const DiffOptions &options() const { return m_options; }
    bool tickerActive() const;
    quint64 runCount() const { return m_run; }
    int extractionCount() const { return m_extractions; }
    PdfComparisonView *view() const { return m_view; }
    LoadingStatusView *loadingView() const { return m_loadingView; }
    std::optional<QString> progressText() const { return m_progressText; }

Q_SIGNALS:
    // A run ended (shown or failed); for tests and the window's tests.
    void runFinished();

private:
    void showState();
    void tick();
    void stopTicker();

    TextPageEnvironment m_env;
    ComparisonTab m_tab;
    DiffOptions m_options;
    std::shared_ptr<const PdfComparisonResult> m_result;
    std::shared_ptr<const PdfExtractionResult> m_cachedLeft, m_cachedRight;
    QString m_cachedLeftPath, m_cachedRightPath;
    bool m_loading = false;
    QString m_error;
    std::optional<double> m_progress;
    std::optional<QString> m_progressText;
    std::shared_ptr<std::atomic<double>> m_reported;
    std::optional<QDateTime> m_jobStart;
    quint64 m_run = 0;
    int m_extractions = 0;

    QTimer *m_ticker;
    QStackedLayout *m_stack;
    LoadingStatusView *m_loadingView;
    QWidget *m_errorPanel;
    QLabel *m_errorLabel;
    QWidget *m_empty;
    PdfComparisonView *m_view = nullptr;
};

// Lets the file tab show this page for PDF pairs.
void registerPdfPages();

} // namespace pelidorn
