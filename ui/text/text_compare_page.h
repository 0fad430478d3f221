#pragma once
// The page a file tab shows when both sides are text: a thin progress line while it loads, the
// body (the loading view, the error panel or the side-by-side view) and the encodings of both
// sides. F5 reloads, Ctrl+S (or Meta+S) saves the edited sides.

#include "engine/edited_documents.h"
#include "ui/text/text_compare_state.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace pelidorn {

class LoadingStatusView;
class TextDiffView;
class ProgressLine;
class EncodingBar;
class DiffOptionsBar;

class TextComparePage : public QWidget {
    Q_OBJECT
public:
    TextComparePage(TextPageEnvironment env, const ComparisonTab &tab, QWidget *parent = nullptr);
    // Hands the page's rows and lines (and its documents' lines, where no other page shows them)
    // to a background job that frees them: closing a large comparison returns at once.
    ~TextComparePage() override;

    TextComparePageState *state() const { return m_state; }
    TextDiffView *view() const { return m_view; }
    LoadingStatusView *loadingView() const { return m_loading; }
    QWidget *errorPanel() const { return m_errorPanel; }
    QString errorPanelText() const;
    QWidget *progressLine() const;
    // What the encoding line shows ("UTF-8 · LF" per side), empty while no label is known.
    QString encodingText(bool left) const;
    EncodingBar *encodingBar() const { return m_encodingBar; }
    DiffOptionsBar *optionsBar() const { return m_optionsBar; }
    // The tour's mark for "jump between changes": while the page holds it, it lies over the view's
    // previous and next change buttons (hidden while they are).
    void setNavigationAnchor(QWidget *anchor);

    void tabChanged(const ComparisonTab &tab) { m_state->tabReplaced(tab); }

    // Asks for a target and writes the rows as "html" or "patch" (the view's export button).
    void exportComparisonFromTextPage(const QString &format);

    // The page's keys (F5, Ctrl+S and Meta+S) for an event that reaches the page directly; the
    // shortcut map runs the same actions while the focus is inside the page. Handled: true.
    bool handleTextPageKey(QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();
    void syncView();
    void placeNavigationAnchor();

    TextComparePageState *m_state;
    ProgressLine *m_progressLine;
    QStackedWidget *m_body;
    LoadingStatusView *m_loading;
    QWidget *m_errorPanel;
    QLabel *m_errorText;
    TextDiffView *m_view;
    DiffOptionsBar *m_optionsBar;
    EncodingBar *m_encodingBar;
    QPointer<QWidget> m_navigationAnchor;
    QList<Bookmark> m_leftMarks, m_rightMarks;
    std::shared_ptr<const QList<Bookmark>> m_leftMarksShared, m_rightMarksShared;
};

} // namespace pelidorn
