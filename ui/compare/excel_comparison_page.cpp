/*
 * Compares the two workbooks of a tab in the background and shows the outcome below a bar of
 * counts. A run is started by opening the page, by the reload command or by new paths; its
 * callback stores the result or the error, and sync then picks the one panel that fits the current
 * state. A path entered in a header goes to the controller, and the page itself takes over new
 * paths only in tabChanged. The run number in m_generation ties each answer to the run that is
 * still wanted.
 */
#include "ui/compare/excel_comparison_page.h"

#include "app/app_controller.h"
#include "engine/background_job.h"
#include "l10n/app_localizations.h"
#include "ui/compare/sheet_grid.h"
#include "ui/compare/workbook_view.h"
#include "ui/shell/controls/app_fonts.h"
#include "ui/shell/controls/app_palette.h"
#include "ui/shell/controls/file_picker.h"
#include "ui/shell/controls/status_views.h"
#include "ui/shell/window/commands.h"
#include "ui/text/view/pane_file_header.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pelidorn {

namespace {

// The summary bar's words; the chips' texts are English in every language.
struct SummaryPart {
    QString text;
    // True for a part drawn on a coloured chip, false for plain text.
    bool chip;
};

// Gives the parts in display order and leaves out kinds of change with a zero count, while the
// equal count is shown even at zero. With 2 modified, 0 added, 1 removed and 10 same the result is
// the title, "~2 modified", "−1 removed" and "10 same". The painted bar and its accessible name
// both come from here, so they agree.
std::vector<SummaryPart> summaryParts(qint64 modified, qint64 added, qint64 removed, qint64 same) {
    std::vector<SummaryPart> parts{{QStringLiteral("EXCEL DIFF"), false}};
    if (modified > 0)
        parts.push_back({QStringLiteral("~%1 modified").arg(modified), true});
    if (added > 0)
        parts.push_back({QStringLiteral("+%1 added").arg(added), true});
    if (removed > 0)
        parts.push_back({QStringLiteral("\u2212%1 removed").arg(removed), true});
    parts.push_back({QStringLiteral("%1 same").arg(same), false});
    return parts;
}

QFont titleFont() {
    QFont f = uiFont(11, 700);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return f;
}

} // namespace

ExcelSummaryBar::ExcelSummaryBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("excelSummaryBar"));
    setFixedHeight(30);
    // Qt then does not clear the background before a paint, so paintEvent has to cover the whole
    // rectangle, as its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Copies the counts, so the bar does not depend on how long the diff lives.
void ExcelSummaryBar::setDiff(const WorkbookDiff &diff) {
    m_modified = diff.modifiedCount;
    m_added = diff.addedCount;
    m_removed = diff.removedCount;
    m_same = diff.sameCount;
    setAccessibleName(parts().join(QStringLiteral(", ")));
    update();
}

QStringList ExcelSummaryBar::parts() const {
    QStringList out;
    for (const SummaryPart &p : summaryParts(m_modified, m_added, m_removed, m_same))
        out << p.text;
    return out;
}

QSize ExcelSummaryBar::sizeHint() const { return QSize(400, 30); }

void ExcelSummaryBar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette &pal = appPaletteOf(this);
    p.fillRect(rect(), pal.surfaceSunken);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.border);
    // x is the left edge of the next part. A chip whose text is 60 px wide is 72 px wide and moves
    // x on by 80; plain text of that width moves it by 72.
    qreal x = 14;
    for (const SummaryPart &part : summaryParts(m_modified, m_added, m_removed, m_same)) {
        // The title is recognised by its text, so this literal must stay equal to the one in
        // summaryParts.
        const bool title = part.text == QLatin1String("EXCEL DIFF");
        const QFont f = title ? titleFont() : uiFont(11, part.chip ? 600 : 400);
        const qreal w = QFontMetricsF(f).horizontalAdvance(part.text);
        p.setFont(f);
        if (part.chip) {
            const QRectF chip(x, 6, w + 12, height() - 13);
            p.setPen(Qt::NoPen);
            p.setBrush(pal.modifiedBackground);
            p.drawRoundedRect(chip, 4, 4);
            p.setPen(pal.modifiedText);
            p.drawText(chip, Qt::AlignCenter, part.text);
            x += chip.width() + 8;
        } else {
            p.setPen(pal.textMuted);
            p.drawText(QRectF(x, 0, w + 2, height() - 1), Qt::AlignVCenter | Qt::AlignLeft, part.text);
            x += w + 12;
        }
    }
}

ExcelComparisonPage::ExcelComparisonPage(const ComparisonTab &tab, const TabPageContext &context, QWidget *parent)
    : TabPage(parent), m_tab(tab), m_context(context) {
    setObjectName(QStringLiteral("excelComparisonPage"));
    setAccessibleName(appLocalizationsOf().excelComparison());
    // The page holds the focus for its keys when it opens, but Tab goes through its headers, sheet
    // tabs and grids (which show where the focus is), not through the page itself.
    setFocusPolicy(Qt::ClickFocus);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *headers = new QHBoxLayout;
    headers->setContentsMargins(0, 0, 0, 0);
    headers->setSpacing(0);
    m_leftHeader = new PaneFileHeader(this);
    m_rightHeader = new PaneFileHeader(this);
    headers->addWidget(m_leftHeader, 1);
    headers->addWidget(m_rightHeader, 1);
    col->addLayout(headers);
    m_summary = new ExcelSummaryBar(this);
    col->addWidget(m_summary);
    m_content = new QStackedWidget(this);
    m_empty = new EmptyStateView(EmptyStateView::Kind::filesNotChosen, m_content);
    m_error = new ThemedLabel(QString(), [](const AppPalette &p) { return p.textSecondary; }, nullptr, m_content);
    m_error->setObjectName(QStringLiteral("excelError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_error->setFont(uiFont(13));
    m_loading = new LoadingStatusView(appLocalizationsOf().computingDiff(), std::nullopt, std::nullopt, systemClock(), m_content);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_error);
    m_content->addWidget(m_loading);
    col->addWidget(m_content, 1);
    addCommandAction(this, Command::reload, [this] { recomputeWorkbookDiff(); });
    // From here on the member widgets are used, so these calls come after all of them exist. With
    // an empty path the last call starts no job and leaves the empty panel showing.
    setHeaderInputs();
    sync();
    recomputeWorkbookDiff();
}

ExcelComparisonPage::~ExcelComparisonPage() {
    // A run still working is stopped; its answer finds no page.
    m_generation = -1;
    // Runs are numbered from 1, so the -1 set above matches none of them.
    m_token.cancel();
}

// Fills both headers with the tab's current paths and the callbacks behind them; called again when
// the paths change.
void ExcelComparisonPage::setHeaderInputs() {
    QPointer<ExcelComparisonPage> self(this);
    for (bool left : {true, false}) {
        PaneFileHeaderInputs in;
        in.path = left ? m_tab.leftPath : m_tab.rightPath;
        in.sideLabel = left ? QStringLiteral("L") : QStringLiteral("R");
        in.onPathChanged = [self, left](const QString &path) {
            if (!self || !self->m_context.controller)
                return;
            TabUpdate u;
            (left ? u.leftPath : u.rightPath) = path;
            // m_tab is left alone here. The new path takes effect when the changed tab comes back
            // through tabChanged, which also starts the comparison.
            self->m_context.controller->updateTab(self->m_tab.id, u);
        };
        AppController *controller = m_context.controller;
        in.pathHistory = [controller] { return controller ? controller->pathHistory() : QStringList(); };
        in.addPathHistory = [controller](const QString &p) {
            if (controller)
                controller->addToPathHistory(p);
        };
        in.onBrowse = [self, left] {
            if (!self)
                return;
            const auto files = NativeFilePicker(self->window()).pickFiles(QString(), false);
            // The page may have closed while the picker was open, so the pointer is checked a
            // second time. A picked file then takes the same way as a typed path.
            if (self && files && !files->isEmpty())
                self->header(left)->inputs().onPathChanged(files->first());
        };
        (left ? m_leftHeader : m_rightHeader)->setInputs(in);
    }
}

// The tab data is taken over in any case, but only other paths start a run. An update such as the
// isIdentical flag this page reports must not do so, or each result could trigger the next
// comparison.
void ExcelComparisonPage::tabChanged(const ComparisonTab &tab) {
    const bool otherPaths = tab.leftPath != m_tab.leftPath || tab.rightPath != m_tab.rightPath;
    m_tab = tab;
    if (!otherPaths)
        return;
    setHeaderInputs();
    recomputeWorkbookDiff();
}

void ExcelComparisonPage::recomputeWorkbookDiff() {
    if (m_tab.leftPath.isEmpty() || m_tab.rightPath.isEmpty()) {
        // A run for the former paths no longer counts.
        if (m_busy) {
            // Raising the number makes a late answer fail the check in the callback, even if the
            // job does not stop at once.
            ++m_generation;
            m_token.cancel();
            m_busy = false;
        }
        sync();
        return;
    }
    // If run 2 is still working when run 3 starts, its callback holds 2, finds 3 in m_generation
    // and leaves the page untouched.
    const int run = ++m_generation;
    m_token.cancel();
    // The former token has just been cancelled, so the new run needs one of its own.
    m_token = JobCancelToken();
    m_busy = true;
    m_errorText.reset();
    m_startTime = QDateTime::currentDateTime();
    m_loading->setStatus(appLocalizationsOf().computingDiff(), std::nullopt, m_startTime);
    sync();
    // The job works on copies of the paths, as it runs in the background and must not read the
    // page's members.
    const QString left = m_tab.leftPath, right = m_tab.rightPath;
    auto future = startJob<WorkbookComparison>(QStringLiteral("workbook comparison"), m_token,
                                               [left, right] { return compareWorkbooks(left, right); });
    whenJobFinished(this, future, [this, run](const JobOutcome<WorkbookComparison> &outcome) {
        if (run != m_generation || outcome.cancelled())
            return; // a newer run took its place
        m_busy = false;
        if (!outcome.done()) {
            // The previous result stays, and its counts above the error.
            m_errorText = outcome.error;
        } else {
            const WorkbookComparison &c = *outcome.value;
            m_result = std::make_shared<const WorkbookDiff>(c.diff);
            // Null before the first result, where delete does nothing. Later the old view drops
            // out of the stack as it is destroyed, so the stack holds one workbook view at most.
            delete m_view;
            m_view = new WorkbookView(m_result, c.left, c.right, m_content);
            m_content->addWidget(m_view);
            m_summary->setDiff(*m_result);
            if (m_context.controller) {
                TabUpdate u;
                // Identical means that all three change counts are zero. A failed run does not
                // reach this line and leaves the tab's flag as it was.
                u.isIdentical = m_result->modifiedCount + m_result->addedCount + m_result->removedCount == 0;
                m_context.controller->updateTab(m_tab.id, u);
            }
        }
        // The panels are brought up to date before the signal, so a listener already sees the
        // final content. Success and failure both get here; a cancelled or outdated run does not.
        sync();
        Q_EMIT comparisonFinished();
    });
}

QString ExcelComparisonPage::shownContent() const {
    QWidget *w = m_content->currentWidget();
    if (w == m_empty)
        return QStringLiteral("empty");
    if (w == m_error)
        return QStringLiteral("error");
    if (w == m_loading)
        return QStringLiteral("loading");
    return QStringLiteral("workbook");
}

// The order of the tests is the order of precedence: a missing path hides an old error, an error
// hides an older workbook view, and a running job shows the loading panel. The last works because
// a new run clears the error before it calls this.
void ExcelComparisonPage::sync() {
    m_summary->setVisible(m_result && !m_busy);
    if (m_tab.leftPath.isEmpty() || m_tab.rightPath.isEmpty()) {
        m_content->setCurrentWidget(m_empty);
    } else if (m_errorText) {
        m_error->setText(appLocalizationsOf().errorPrefix(*m_errorText));
        m_content->setCurrentWidget(m_error);
    } else if (m_busy || !m_result || !m_view) {
        m_content->setCurrentWidget(m_loading);
    } else {
        m_content->setCurrentWidget(m_view);
    }
}

void ExcelComparisonPage::showEvent(QShowEvent *event) {
    TabPage::showEvent(event);
    // When a child of the page had the focus before, it is left in place; the page takes the focus
    // only if nothing in it has had it.
    if (!focusWidget())
        setFocus(Qt::OtherFocusReason);
}

void registerExcelPage() {
    registerTabPage(ComparisonType::excel, [](const ComparisonTab &tab, const TabPageContext &context, QWidget *parent) {
        return static_cast<QWidget *>(new ExcelComparisonPage(tab, context, parent));
    });
}

} // namespace pelidorn
