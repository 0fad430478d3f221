/*
 * Compares two PDF files in a job and decides which of four panels is visible. recompute resets
 * the state and starts the job on copies of the paths and options; the job reports progress
 * through a shared atomic that the timer polls in tick. When the job ends, a callback stores the
 * extractions for reuse, keeps either a result or an error, and lets showState pick the panel. A
 * run counter ties each callback to its run, so the answer of an outdated run is dropped.
 */
#include "ui/pdf/pdf_comparison_page.h"

#include "app/app_controller.h"
#include "engine/background_job.h"
#include "engine/path_names.h"
#include "l10n/app_localizations.h"
#include "ui/pdf/pdf_comparison_view.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/window/commands.h"
#include "ui/text/file_comparison_page.h"

#include <QAction>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace pelidorn {

// Values are matched exactly, so 0.2, for instance, has no text and the panel falls back to the
// general comparing message.
std::optional<QString> pdfProgressText(double value) {
    const AppLocalizations &t = appLocalizationsOf();
    if (value == 0.05 || value == 0.1)
        return t.extractingLeftPdf();
    if (value == 0.35)
        return t.extractingRightPdf();
    if (value == 0.65 || value == 0.9)
        return t.computingDiff();
    return std::nullopt;
}

QString pdfReadFailureText(const PdfComparisonResult &result, const QString &leftPath, const QString &rightPath) {
    QStringList lines;
    if (result.leftFailed)
        lines << pathBaseName(leftPath) + QStringLiteral(": ") + result.leftFailure;
    if (result.rightFailed)
        lines << pathBaseName(rightPath) + QStringLiteral(": ") + result.rightFailure;
    return lines.join(QLatin1Char('\n'));
}

namespace {
// What a job hands back: the extractions travel with the result so that the page can cache them,
// and extracted tells a fresh read from a cached one.
struct RunOutput {
    std::shared_ptr<const PdfExtractionResult> left, right;
    bool extracted = false;
    PdfComparisonResult result;
};

class ErrorPanel : public QWidget {
public:
    explicit ErrorPanel(QLabel *&label, QWidget *parent) : QWidget(parent) {
        auto *col = new QVBoxLayout(this);
        col->addStretch(1);
        m_icon = new QLabel(this);
        m_icon->setFont(iconFont(32));
        m_icon->setText(QString(iconGlyph(icons::errorOutline)));
        m_icon->setAlignment(Qt::AlignCenter);
        col->addWidget(m_icon);
        col->addSpacing(12);
        label = new QLabel(this);
        label->setObjectName(QStringLiteral("pdfErrorText"));
        label->setFont(uiFont(12));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        col->addWidget(label);
        col->addStretch(1);
        m_label = label;
    }

protected:
    // Read at each show, so the red fits the palette in force at that moment.
    void showEvent(QShowEvent *) override {
        const QString red = appPaletteOf(this).removedStrong.name();
        m_icon->setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(red));
        m_label->setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(red));
    }

private:
    QLabel *m_icon, *m_label;
};
} // namespace

PdfComparisonPage::PdfComparisonPage(TextPageEnvironment env, const ComparisonTab &tab, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_tab(tab), m_reported(std::make_shared<std::atomic<double>>(-1)) {
    setObjectName(QStringLiteral("pdfComparisonPage"));
    setAccessibleName(appLocalizationsOf().pdfComparison());
    m_ticker = new QTimer(this);
    m_ticker->setInterval(kTickerMs);
    connect(m_ticker, &QTimer::timeout, this, &PdfComparisonPage::tick);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_loadingView = new LoadingStatusView(appLocalizationsOf().comparingFiles(), std::nullopt, std::nullopt,
                                          systemClock(), this);
    m_errorPanel = new ErrorPanel(m_errorLabel, this);
    m_errorPanel->setObjectName(QStringLiteral("pdfErrorPanel"));
    m_empty = new QWidget(this);
    m_stack->addWidget(m_loadingView);
    m_stack->addWidget(m_errorPanel);
    m_stack->addWidget(m_empty);

    // F5 reads both documents again; a held key does not start a run per repeat.
    addCommandAction(this, Command::reload, [this] { recompute(true); })->setAutoRepeat(false);

    // Busy from the start, so the first panel selected is the loading one and not the empty one.
    m_loading = true;
    showState();
    QPointer<PdfComparisonPage> self(this);
    // The first run waits for the event loop, which gives the creator time to connect to
    // runFinished.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->recompute(false);
    });
}

PdfComparisonPage::~PdfComparisonPage() { stopTicker(); }

bool PdfComparisonPage::tickerActive() const { return m_ticker->isActive(); }

void PdfComparisonPage::stopTicker() {
    m_ticker->stop();
    m_jobStart.reset();
}

// New options affect only the comparison, so when the cached texts fit they are reused and neither
// file is read again.
void PdfComparisonPage::applyDiffOptions(const DiffOptions &options) {
    m_options = options;
    recompute(false);
}

void PdfComparisonPage::recompute(bool force) {
    if (m_tab.leftPath.isEmpty() || m_tab.rightPath.isEmpty())
        return;
    // Runs can overlap (an option change or F5 while one runs): only the newest run's answer is taken.
    const quint64 run = ++m_run;
    m_loading = true;
    m_progress = 0.05;
    m_progressText = pdfProgressText(0.05);
    // Error and result are both cleared here; the callback relies on that and sets just one of
    // them.
    m_error.clear();
    m_result.reset();
    // -1 means nothing reported yet; without it tick would take over the last value of the
    // previous run.
    m_reported->store(-1);
    m_jobStart = QDateTime::currentDateTime();
    m_ticker->start();
    showState();

    const QString leftPath = m_tab.leftPath, rightPath = m_tab.rightPath;
    // The cache counts only as a pair: with one side absent or under another path, both documents
    // are extracted again.
    const bool useCache = !force && m_cachedLeft && m_cachedRight && m_cachedLeftPath == leftPath &&
                          m_cachedRightPath == rightPath;
    std::shared_ptr<const PdfExtractionResult> cachedLeft = useCache ? m_cachedLeft : nullptr;
    std::shared_ptr<const PdfExtractionResult> cachedRight = useCache ? m_cachedRight : nullptr;
    const DiffOptions options = m_options;
    // The job holds its own reference to the atomic, so reporting stays valid even if the page is
    // destroyed first.
    const auto reported = m_reported;
    auto future = startJob<RunOutput>(
        QStringLiteral("PDF comparison"), cancelledWithOwner(this),
        [leftPath, rightPath, cachedLeft, cachedRight, options, reported]() {
            auto progress = [reported](double v) { reported->store(v); };
            RunOutput out;
            if (cachedLeft && cachedRight) {
                out.left = cachedLeft;
                out.right = cachedRight;
            } else {
                auto both = extractBothDocuments(leftPath, rightPath, progress);
                out.left = std::make_shared<const PdfExtractionResult>(std::move(both.first));
                out.right = std::make_shared<const PdfExtractionResult>(std::move(both.second));
                out.extracted = true;
            }
            out.result = comparePdfTexts(*out.left, *out.right, options, progress);
            return out;
        });
    whenJobFinished(this, future, [this, run, leftPath, rightPath](const JobOutcome<RunOutput> &outcome) {
        // Leaving here before stopTicker matters: timer, loading flag and progress already belong
        // to the newer run.
        if (run != m_run)
            return; // a newer run has started: its answer decides
        stopTicker();
        m_loading = false;
        m_progress.reset();
        m_progressText.reset();
        if (!outcome.done() || !outcome.value) {
            m_error = outcome.cancelled() ? QStringLiteral("Cancelled") : outcome.error;
            showState();
            Q_EMIT runFinished();
            return;
        }
        const RunOutput &out = *outcome.value;
        // A run on cached texts leaves the cache as it is; a fresh one replaces both sides and
        // their paths together.
        if (out.extracted) {
            ++m_extractions;
            m_cachedLeft = out.left;
            m_cachedRight = out.right;
            m_cachedLeftPath = leftPath;
            m_cachedRightPath = rightPath;
        }
        auto result = std::make_shared<const PdfComparisonResult>(out.result);
        const bool identical = result->identical();
        TabUpdate u;
        u.isIdentical = identical;
        if (m_env.controller)
            m_env.controller->updateTab(m_tab.id, u);
        // A document the engine refused was not compared: say so instead of showing an empty comparison.
        const QString failure = pdfReadFailureText(*result, leftPath, rightPath);
        if (!failure.isEmpty())
            m_error = failure;
        else
            m_result = result;
        // The panel is switched before the identical notice, and runFinished comes last so that
        // its listeners find the final state.
        showState();
        if (identical && m_env.showIdentical)
            m_env.showIdentical();
        Q_EMIT runFinished();
    });
}

void PdfComparisonPage::tick() {
    const double v = m_reported->load();
    if (v >= 0 && (!m_progress || v != *m_progress)) {
        m_progress = v;
        m_progressText = pdfProgressText(v);
    }
    // Set at every tick while loading, even with the same progress value, so the panel does not
    // stand still during long steps.
    if (m_loading)
        m_loadingView->setStatus(m_progressText.value_or(appLocalizationsOf().comparingFiles()), m_progress, m_jobStart);
}

// The order of the tests is the priority: loading, then error, then no result, and the comparison
// view last.
void PdfComparisonPage::showState() {
    if (m_loading) {
        m_loadingView->setStatus(m_progressText.value_or(appLocalizationsOf().comparingFiles()), m_progress, m_jobStart);
        m_stack->setCurrentWidget(m_loadingView);
        return;
    }
    if (!m_error.isEmpty()) {
        m_errorLabel->setText(m_error);
        m_stack->setCurrentWidget(m_errorPanel);
        return;
    }
    if (!m_result) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    // Built with the first result and kept for later runs, so view mode, content mode and the
    // outline switch survive a reload.
    if (!m_view) {
        m_view = new PdfComparisonView(m_tab.leftPath, m_tab.rightPath, m_env.settings, this);
        // Closes the loop: a toolbar change reaches applyDiffOptions, and the new result comes
        // back through setResult.
        m_view->onOptionsChanged = [this](const DiffOptions &o) { applyDiffOptions(o); };
        m_stack->addWidget(m_view);
    }
    m_view->setResult(m_result, m_options);
    m_stack->setCurrentWidget(m_view);
}

void registerPdfPages() {
    // The factory makes one page per call and gives it to the parent, which owns it as a Qt child.
    registerFileViewer(FileViewType::pdf, [](const TextPageEnvironment &env, const ComparisonTab &tab, QWidget *parent) {
        return static_cast<QWidget *>(new PdfComparisonPage(env, tab, parent));
    });
}

} // namespace pelidorn
