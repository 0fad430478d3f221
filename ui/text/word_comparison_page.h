#pragma once
// The Word viewer of a file tab: the paragraph text of two .docx files compared as lines in the
// side-by-side text view. Reading both documents and the line diff run in one background job;
// each run has a number and only the newest run's answer is shown, so a slow older run can never
// overwrite a newer one.

#include "engine/background_job.h"
#include "engine/diff_types.h"
#include "ui/text/text_compare_state.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace pelidorn {

class LoadingStatusView;
class TextDiffView;

// One run's answer: the rows, or why a side could not be read.
struct WordComparisonResult {
    std::optional<DiffRows> rows;
    QString failure; // the reader's reason, for the error view
};
// Reads both documents and compares their paragraphs (the background job's body).
WordComparisonResult runWordComparison(const QString &leftPath, const QString &rightPath);

class WordComparisonPage : public QWidget {
    Q_OBJECT
public:
    WordComparisonPage(TextPageEnvironment env, const ComparisonTab &tab, QWidget *parent = nullptr);

    void tabChanged(const ComparisonTab &tab);
    // Runs the comparison again (F5).
    void compareWordDocuments();

    bool busy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_error; }
    const DiffRows &rows() const { return *m_rows; }
    int generation() const { return m_generation; }
    TextDiffView *view() const { return m_view; }

Q_SIGNALS:
    // After each run that reached the page (rows or error).
    void comparisonFinished();

protected:
    void changeEvent(QEvent *event) override;

private:
    void sync();
    void applyErrorColours();
    void exportRows(const QString &format);

    TextPageEnvironment m_env;
    ComparisonTab m_tab;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::shared_ptr<const DiffRows> m_rows = std::make_shared<const DiffRows>();
    int m_generation = 0;
    JobCancelToken m_token;
    QDateTime m_startTime;
    QStackedWidget *m_body;
    LoadingStatusView *m_loading;
    QWidget *m_errorPanel;
    QLabel *m_errorIcon;
    QLabel *m_errorText;
    TextDiffView *m_view;
};

} // namespace pelidorn
