#pragma once
// The page of an Excel tab: the two path headers, the counts of the workbook comparison and the
// workbook view. Reading both workbooks and comparing them run in a background job; each run has
// a number, and a result that arrives after a newer run started (or after the page closed) is
// dropped.

#include "engine/cancel_token.h"
#include "office/workbook_diff.h"
#include "ui/shell/window/page_registry.h"

#include <QDateTime>

#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace pelidorn {

class EmptyStateView;
class LoadingStatusView;
class PaneFileHeader;
class WorkbookView;

// "EXCEL DIFF", a chip per kind of change with changes, and the count of equal cells.
class ExcelSummaryBar : public QWidget {
    Q_OBJECT
public:
    explicit ExcelSummaryBar(QWidget *parent = nullptr);
    void setDiff(const WorkbookDiff &diff);
    // The bar's words in order ("EXCEL DIFF", "~2 modified", ..., "10 same").
    QStringList parts() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_modified = 0, m_added = 0, m_removed = 0, m_same = 0;
};

class ExcelComparisonPage : public TabPage {
    Q_OBJECT
public:
    ExcelComparisonPage(const ComparisonTab &tab, const TabPageContext &context, QWidget *parent = nullptr);
    ~ExcelComparisonPage() override;

    void tabChanged(const ComparisonTab &tab) override;
    // Compares the tab's two workbooks again (F5); does nothing while a path is empty.
    void recomputeWorkbookDiff();

    bool busy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_errorText; }
    const WorkbookDiff *result() const { return m_result.get(); }
    int generation() const { return m_generation; }
    // Which content is shown: "empty", "error", "loading" or "workbook".
    QString shownContent() const;
    WorkbookView *workbookView() const { return m_view; }
    ExcelSummaryBar *summaryBar() const { return m_summary; }
    PaneFileHeader *header(bool left) const { return left ? m_leftHeader : m_rightHeader; }

Q_SIGNALS:
    // After a run's result or failure reached the page.
    void comparisonFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sync();
    void setHeaderInputs();

    ComparisonTab m_tab;
    TabPageContext m_context;
    std::shared_ptr<const WorkbookDiff> m_result;
    bool m_busy = false;
    std::optional<QString> m_errorText;
    int m_generation = 0;
    JobCancelToken m_token;
    QDateTime m_startTime;
    PaneFileHeader *m_leftHeader, *m_rightHeader;
    ExcelSummaryBar *m_summary;
    QStackedWidget *m_content;
    EmptyStateView *m_empty;
    QLabel *m_error;
    LoadingStatusView *m_loading;
    WorkbookView *m_view = nullptr;
};

// Registers the Excel tab's page with the window's page registry.
void registerExcelPage();

} // namespace pelidorn
