/*
 * Extracts the text of two .docx files, diffs it as lines and shows the result in a read-only
 * side-by-side view. The page is a stack of three widgets (loading, error, view), and sync() picks
 * one from m_busy and m_error and hands the view its rows. A run starts from the constructor's
 * timer, the reload command or a change of paths; it works on a background job and comes back
 * through whenJobFinished, which sets the state first and then calls sync(). Export goes the other
 * way: the view calls back with a format, and a short-lived host object answers the exporter's
 * questions from the page.
 */
#include "ui/text/word_comparison_page.h"

#include "app/app_controller.h"
#include "app/settings_model.h"
#include "engine/line_diff.h"
#include "l10n/app_localizations.h"
#include "office/docx_text.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_icons.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/window/commands.h"
#include "ui/text/comparison_export.h"
#include "ui/text/view/text_diff_view.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace pelidorn {

// Both sides are tried even when the first fails, so the user sees both problems at once: two
// unreadable files give two reasons joined by a newline and no rows. The caller tells failure from
// success by whether rows is set, so two empty documents still count as a success. Only
// OfficeFileError is turned into a reason; another exception type leaves the function.
WordComparisonResult runWordComparison(const QString &leftPath, const QString &rightPath) {
    WordComparisonResult result;
    QStringList sides[2];
    const QString paths[2] = {leftPath, rightPath};
    QStringList reasons;
    for (int i = 0; i < 2; ++i) {
        try {
            sides[i] = extractDocxText(paths[i]);
        } catch (const OfficeFileError &e) {
            reasons << e.text();
        }
    }
    if (!reasons.isEmpty()) {
        result.failure = reasons.join(QLatin1Char('\n'));
        return result;
    }
    result.rows = computeLineDiff(sides[0], sides[1]);
    return result;
}

WordComparisonPage::WordComparisonPage(TextPageEnvironment env, const ComparisonTab &tab, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_tab(tab) {
    setObjectName(QStringLiteral("wordComparisonPage"));
    setAccessibleName(appLocalizationsOf().wordComparison());
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_body = new QStackedWidget(this);
    m_loading = new LoadingStatusView(appLocalizationsOf().comparingFiles(), std::nullopt, std::nullopt, systemClock(), m_body);
    m_errorPanel = new QWidget(m_body);
    m_errorPanel->setObjectName(QStringLiteral("wordPageError"));
    {
        auto *ec = new QVBoxLayout(m_errorPanel);
        ec->addStretch(1);
        m_errorIcon = new QLabel(QString(iconGlyph(icons::errorOutline)), m_errorPanel);
        m_errorIcon->setFont(iconFont(32));
        m_errorIcon->setAlignment(Qt::AlignCenter);
        ec->addWidget(m_errorIcon);
        m_errorText = new QLabel(m_errorPanel);
        m_errorText->setFont(uiFont(12));
        m_errorText->setAlignment(Qt::AlignCenter);
        m_errorText->setWordWrap(true);
        m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        ec->addWidget(m_errorText);
        ec->addStretch(1);
    }
    // Needs both labels, so it comes after they are built.
    applyErrorColours();
    m_view = new TextDiffView(m_body);
    m_body->addWidget(m_loading);
    m_body->addWidget(m_errorPanel);
    m_body->addWidget(m_view);
    col->addWidget(m_body, 1);

    // The view keeps these callbacks, so they hold a guarded pointer that turns null once the page
    // is destroyed.
    QPointer<WordComparisonPage> self(this);
    TextDiffViewInputs in;
    // Paragraph text is shown, not edited: the page cannot write a .docx back.
    in.leftEditable = false;
    in.rightEditable = false;
    in.onExport = [self](const QString &format) {
        if (self)
            self->exportRows(format);
    };
    // The size is written to the settings and not to the view; sync() reads it back from there,
    // which keeps the settings the one source.
    in.onFontSizeChange = [self](double size) {
        if (self && self->m_env.settings)
            self->m_env.settings->setFontSize(size);
    };
    // The callbacks and the read-only flags are set only here. sync() starts from the view's
    // current inputs and so carries them along.
    m_view->setInputs(in);
    if (m_env.settings)
        connect(m_env.settings, &SettingsModel::changed, this, &WordComparisonPage::sync);
    addCommandAction(this, Command::reload, [this] { compareWordDocuments(); });
    setFocusProxy(m_view);

    // Busy from the start; the first run after the first frame.
    m_busy = true;
    sync();
    // The zero timer fires once control is back in the event loop, so the creator can connect to
    // comparisonFinished before the first run starts.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->compareWordDocuments();
    });
}

// The colour is written into the style sheets as fixed text and would not follow a theme change by
// itself, so changeEvent() calls this again.
void WordComparisonPage::applyErrorColours() {
    const QString colour = QStringLiteral("color: %1;").arg(appPaletteOf(this).removedText.name());
    m_errorIcon->setStyleSheet(colour);
    m_errorText->setStyleSheet(colour);
}

void WordComparisonPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyErrorColours();
}

void WordComparisonPage::tabChanged(const ComparisonTab &tab) {
    // Compared before m_tab is overwritten. Changes to other tab fields, such as the identical
    // flag a finished run reports, must not start a new run.
    const bool otherPaths = tab.leftPath != m_tab.leftPath || tab.rightPath != m_tab.rightPath;
    m_tab = tab;
    if (otherPaths)
        compareWordDocuments();
}

void WordComparisonPage::compareWordDocuments() {
    if (m_tab.leftPath.isEmpty() || m_tab.rightPath.isEmpty())
        return;
    // Example: run 1 is still reading when a reload makes this 2; when run 1 answers, 1 != 2 and
    // its result is dropped before it touches any state.
    const int run = ++m_generation;
    // The old run's token is cancelled first and then replaced, so that the new job does not start
    // with a cancelled one.
    m_token.cancel();
    m_token = JobCancelToken();
    m_busy = true;
    m_error.reset();
    m_startTime = QDateTime::currentDateTime();
    m_loading->setStatus(appLocalizationsOf().extractingDocumentText(), 0.1, m_startTime);
    sync();
    // Copied for the job, which must not read m_tab from its thread while the page may change it.
    const QString left = m_tab.leftPath, right = m_tab.rightPath;
    auto future = startJob<WordComparisonResult>(QStringLiteral("Word comparison"), m_token,
                                                 [left, right] { return runWordComparison(left, right); });
    whenJobFinished(this, future, [this, run](const JobOutcome<WordComparisonResult> &outcome) {
        if (run != m_generation)
            return; // a newer run took its place
        m_busy = false;
        const auto &t = appLocalizationsOf();
        if (outcome.cancelled()) {
            return;
        } else if (!outcome.done()) {
            m_error = t.errorPrefix(outcome.error);
        } else if (!outcome.value->rows) {
            m_error = t.failedToReadFiles() + QLatin1Char('\n') + outcome.value->failure;
        } else {
            // A new list is made for each run and never changed afterwards, because the view
            // shares the pointer through its inputs. A failed run leaves the previous rows in
            // place behind the error panel.
            m_rows = std::make_shared<const DiffRows>(*outcome.value->rows);
            const bool identical =
                std::all_of(m_rows->begin(), m_rows->end(), [](const DiffLine &l) { return l.status == DiffStatus::same; });
            if (m_env.controller) {
                TabUpdate u;
                u.isIdentical = identical;
                m_env.controller->updateTab(m_tab.id, u);
            }
            if (identical && m_env.showIdentical)
                m_env.showIdentical();
        }
        sync();
        Q_EMIT comparisonFinished();
    });
}

// Busy wins over an error, and an error over the rows. It also runs on each settings change, so it
// must stay cheap to repeat and must not start a comparison.
void WordComparisonPage::sync() {
    if (m_busy) {
        m_body->setCurrentWidget(m_loading);
    } else if (m_error) {
        m_errorText->setText(*m_error);
        m_body->setCurrentWidget(m_errorPanel);
    } else {
        m_body->setCurrentWidget(m_view);
    }
    TextDiffViewInputs in = m_view->inputs();
    in.changes = m_rows;
    in.showMinimap = m_env.settings ? m_env.settings->showMinimap() : true;
    in.fontSize = m_env.settings ? m_env.settings->fontSize() : 13;
    in.showWhitespace = false;
    m_view->setInputs(in);
}

namespace {
// Lives on the stack of exportRows() for one export. It watches the page through a guarded pointer
// and, once the page is gone, gives empty rows, reports it as not shown and drops notices. The tab
// is a copy, so the paths stay the same during the export.
class WordExportHost : public ComparisonExportHost {
public:
    WordExportHost(WordComparisonPage *page, const TextPageEnvironment &env, const ComparisonTab &tab)
        : m_page(page), m_env(env), m_tab(tab) {}
    // Returned by value, so a run that replaces the page's rows does not alter what the exporter
    // holds.
    DiffRows exportRows() const override { return m_page ? m_page->rows() : DiffRows(); }
    QString exportLeftPath() const override { return m_tab.leftPath; }
    QString exportRightPath() const override { return m_tab.rightPath; }
    std::optional<QString> askExportPath(const QString &defaultFileName, const QString &extension) override {
        if (!m_env.pickSaveFile)
            return std::nullopt;
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::save;
        request.defaultFileName = defaultFileName;
        request.extensions = QStringList{extension};
        return m_env.pickSaveFile(request);
    }
    bool isPageShown() const override { return m_page && m_page->isVisible(); }
    void showExportNotice(const ExportNotice &notice) override {
        if (m_page && m_env.notice)
            m_env.notice(notice.text);
    }
    ExportTexts exportTexts() const override {
        const auto &t = appLocalizationsOf();
        return {t.exportedSuccessfully(), t.exportFailed(QString())};
    }

private:
    QPointer<WordComparisonPage> m_page;
    const TextPageEnvironment &m_env;
    ComparisonTab m_tab;
};
} // namespace

void WordComparisonPage::exportRows(const QString &format) {
    // m_rows starts as an empty list, never null, so this also covers an export asked for before
    // the first result.
    if (m_rows->isEmpty())
        return;
    WordExportHost host(this, m_env, m_tab);
    exportComparison(host, format);
}

} // namespace pelidorn
