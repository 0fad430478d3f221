#pragma once
// The state of one text comparison page: its options, the decoded sides, the rows the view shows
// and the progress of the running comparison. A run reads, decodes and hashes both sides, looks
// the pair up in the result cache, diffs and colours off the UI thread; every run takes the next
// generation, and a result of an older run never reaches the page. The reading and comparing is
// the comparison job the console runs too (app/text_comparison.h). The state also saves the edited
// sides, follows the files on disk and answers the page's keys.

#include "app/app_controller.h"
#include "app/tab_manager.h"
#include "app/text_comparison.h"
#include "engine/cancel_token.h"
#include "engine/diff_types.h"
#include "remote/remote_source_service.h"
#include "ui/shell/window/dialogs.h"
#include "ui/text/option_bars.h"
#include "ui/text/side_file_watch.h"
#include "ui/text/view/row_model.h"
#include "ui/text/view/syntax_spans.h"

#include <QDateTime>
#include <QFuture>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace pelidorn {

class AppController;
class SettingsModel;
class RemoteSourceService;

// Colours one side: per line its spans, or null.
using SideHighlighter = std::function<SideSpans(const QStringList &lines, const QString &languageId, bool dark)>;

// What the page takes from the window; every member but the controller may be left empty.
struct TextPageEnvironment {
    AppController *controller = nullptr;
    SettingsModel *settings = nullptr;    // none: colouring on, default font and minimap
    RemoteSourceService *remote = nullptr; // none: remote sides are never fetched here
    std::function<bool()> isDark;
    std::function<void()> showIdentical;
    std::function<std::optional<int>(const ChoicePrompt &prompt)> ask;
    std::function<void(const QString &text)> notice;
    SideHighlighter highlight;
    // The save dialog of an export (none: cancelled); without one nothing is exported.
    std::function<std::optional<QString>(const FileDialogRequest &request)> pickSaveFile;
    int watchDebounceMs = 300;
    // How a fetch the user starts here asks for credentials (the window's credentials dialog,
    // which may lead on to the host-key question); none asks nobody and a side that needs a
    // login stays idle.
    CredentialPrompt credentialPrompt;
    CredentialPrompt promptOrNone() const { return credentialPrompt ? credentialPrompt : noCredentialPrompt(); }
};

// What a closing page leaves to be freed: its rows, the lines it holds and its run's result. A
// large comparison's are millions of small blocks, so a background job frees them (see
// TextComparePage's destructor).
struct TextPageLeftovers {
    std::shared_ptr<const DiffRows> rows;
    std::optional<QStringList> leftLines, rightLines;
    std::shared_ptr<void> run;
    std::optional<QStringList> leftDocumentLines, rightDocumentLines;
};

class TextComparePageState : public QObject {
    Q_OBJECT
public:
    TextComparePageState(TextPageEnvironment env, ComparisonTab tab, QObject *parent = nullptr);
    ~TextComparePageState() override;

    const ComparisonTab &tab() const { return m_tab; }
    const TextPageEnvironment &environment() const { return m_env; }

    // Start: loading when both paths are set, the first run after the first frame, the watches.
    void start();
    // The host hands a newer record of the tab; other paths start again.
    void tabReplaced(const ComparisonTab &tab);

    // One comparison run; the future ends when this run ended or was overtaken. A silent run
    // (after an edit or a fetch) keeps the view, starts no ticker and shows no identical notice.
    QFuture<void> refreshComparison(bool silent = false);
    // F5: fetch fetched remote sides again, else a visible run.
    void reloadTextPage();
    // Ctrl+S: writes the local edited sides, left first, in one save flow. A failure is shown as
    // "Save failed: …" and keeps the edits; the text is also returned.
    std::optional<QString> saveTextPageSides();

    void applyDiffOptions(const DiffOptions &options);
    void applyViewOptions(const ViewOptions &options);
    void setSideEncoding(bool isLeft, const std::optional<QString> &encoding);
    void addAnchorPair(AnchorPair pair);
    void removeAnchorPair(AnchorPair pair);
    void toggleBookmark(int line, bool isLeft, const QString &text);
    void renameBookmark(int line, bool isLeft, const std::optional<QString> &label);
    // One side's bookmarks, or both sides' (none).
    void clearBookmarks(std::optional<bool> isLeft);
    // The view's edits of one side: its new lines, and its lines before an edit for undo.
    void storeSideLines(bool isLeft, const QStringList &lines);
    // The view's edit of a side's document in place: `removed` lines from `first` on replaced by
    // `inserted`. The rows follow at once.
    bool editSideLines(bool isLeft, int first, int removed, const QStringList &inserted);
    void recordSideEdit(bool isLeft, const QStringList &linesBefore);
    // A character typed into a side (its lines before it): the document's undo history makes a
    // burst of typing one step. endTypingGroup: the next character starts a step of its own.
    void recordSideTyping(bool isLeft, const QStringList &linesBefore);
    void endTypingGroup();
    // An edit that kept the side's line count: the one row is patched in place, without a run,
    // when it can be; otherwise a silent run.
    void patchChangeRows(bool isLeft, int lineIndex, const QStringList &lines);
    // The tab's undo and redo: the restored side is compared again silently.
    void undoLastEdit();
    void redoLastEdit();
    // The theme's brightness changed: colour both sides again.
    void rehighlightSides();
    // A side's file changed on disk (after the watch settled): asks what to do and does it.
    void handleExternalChange(bool isLeft);

    // The page's fields. An edit changes the rows in place (the list stays the same object and
    // its revision goes up; lastRowsPatch says which rows); a comparison run hands a new list.
    std::shared_ptr<const DiffRows> changes() const { return m_changes; }
    quint64 rowsRevision() const { return m_rowsRevision; }
    const RowsPatch &lastRowsPatch() const { return m_lastPatch; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_errorText; }
    const DiffOptions &options() const { return m_options; }
    const ViewOptions &viewOptions() const { return m_viewOptions; }
    // The lines a side shows: its document's text, or for a side without one (remote) the lines
    // last compared.
    std::optional<QStringList> leftLines() const { return sideLines(true); }
    std::optional<QStringList> rightLines() const { return sideLines(false); }
    // The document a side shows (every page of that path shares it and the view reads it), or
    // null for a side without one (no path, or remote).
    std::shared_ptr<const TextDocument> document(bool left) const { return left ? m_leftDoc : m_rightDoc; }
    std::optional<QString> leftLanguage() const { return m_leftLanguage; }
    std::optional<QString> rightLanguage() const { return m_rightLanguage; }
    SideSpans leftSpans() const { return m_leftSpans; }
    SideSpans rightSpans() const { return m_rightSpans; }
    std::optional<QString> encoding(bool left) const { return left ? m_leftEncoding : m_rightEncoding; }
    std::optional<QString> lineEnding(bool left) const { return left ? m_leftLineEnding : m_rightLineEnding; }
    std::optional<QString> forcedEncoding(bool left) const { return left ? m_leftForced : m_rightForced; }
    std::optional<double> progressFraction() const { return m_progress; }
    std::optional<QString> statusText() const { return m_statusText; }
    std::optional<QDateTime> stopwatch() const { return m_stopwatch; }
    bool tickerRunning() const { return m_ticker.isActive(); }
    quint64 runGeneration() const { return m_runGeneration; }
    quint64 settledGeneration() const { return m_settledGeneration; }
    // The rows compare the same documents as before, after an edit, an undo or a fetch: the view
    // keeps its caret and folds on their lines.
    bool rowsFollowEdits() const { return m_rowsFollowEdits; }
    // The edit made elsewhere that the rows last followed (see TextDiffViewInputs).
    const std::optional<FollowedLineEdit> &followedEdit() const { return m_followedEdit; }
    bool changeDialogOpen() const { return m_changeDialogOpen; }
    SideFileWatch *watch(bool left) const { return left ? m_leftWatch.data() : m_rightWatch.data(); }

    bool sideEditable(bool left) const;

    // The page closes: its rows, held lines and run go to the caller (the state shows nothing
    // after this; only its destruction follows).
    TextPageLeftovers takeLeftovers();

Q_SIGNALS:
    // Any field changed: the page redraws.
    void changed();

private:
    struct Run;
    void startProgressTicker();
    void stopProgressTicker();
    void watchSideFiles();
    void stopWatchingSides();
    void onRemoteChanged();
    void onDocumentChanged(const QString &path);
    void onLinesEdited(const QString &path, const LineEdit &edit);
    void takeDocuments();
    std::optional<QStringList> sideLines(bool left) const;
    void finishRun(const std::shared_ptr<Run> &run);
    void failRun(const std::shared_ptr<Run> &run, const QString &text);
    void afterCompare(const std::shared_ptr<Run> &run, const TextComparisonResult &compared);
    void showRunStage();
    void afterDiff(const std::shared_ptr<Run> &run, const DiffRows &rows);
    void storeResult(const std::shared_ptr<Run> &run, SideSpans left, SideSpans right);
    bool isCurrent(const std::shared_ptr<Run> &run) const;
    // A new list of rows, or the rows [first, first + removed) replaced by `inserted` in place.
    void replaceRows(std::shared_ptr<DiffRows> rows);
    void patchRows(int first, int removed, const DiffRows &inserted);
    QString sidePath(bool left) const { return left ? m_tab.leftPath : m_tab.rightPath; }

    TextPageEnvironment m_env;
    ComparisonTab m_tab;

    std::shared_ptr<DiffRows> m_changes = std::make_shared<DiffRows>();
    quint64 m_rowsRevision = 0;
    RowsPatch m_lastPatch;
    int m_differingRows = 0; // rows that are not "same": none means identical
    int m_lastPatchedRow = -1;
    bool m_loading = false;
    bool m_rowsFollowEdits = false;
    std::optional<FollowedLineEdit> m_followedEdit;
    std::optional<QString> m_errorText;
    DiffOptions m_options;
    ViewOptions m_viewOptions;
    std::optional<QStringList> m_leftLines, m_rightLines; // sides without a document only
    std::shared_ptr<const TextDocument> m_leftDoc, m_rightDoc;
    // The document revision each side's rows show (they follow its own edits at once).
    std::optional<quint64> m_leftShown, m_rightShown;
    // The next run takes the side's text from its document, not from the file: another tab read
    // the file anew. (Reading the file again here could give yet other lines and set that tab
    // running in turn.)
    bool m_leftFromDocument = false, m_rightFromDocument = false;
    std::optional<QString> m_leftLanguage, m_rightLanguage;
    SideSpans m_leftSpans, m_rightSpans;
    bool m_spansDark = false;
    std::optional<QString> m_leftEncoding, m_rightEncoding;
    std::optional<QString> m_leftLineEnding, m_rightLineEnding;
    std::optional<QString> m_leftForced, m_rightForced;
    std::optional<double> m_progress;
    std::optional<QString> m_statusText;
    std::optional<QDateTime> m_stopwatch;
    QTimer m_ticker;
    quint64 m_runGeneration = 0;
    quint64 m_settledGeneration = 0; // the newest run that has ended
    quint64 m_highlightGeneration = 0;
    std::shared_ptr<Run> m_currentRun; // the newest run, cancelled when it is overtaken
    JobCancelToken m_highlightCancel;
    QHash<QString, int> m_lastRemotePhases;
    QPointer<SideFileWatch> m_leftWatch, m_rightWatch;
    bool m_changeDialogOpen = false;
    bool m_started = false;
    bool m_storingOwnLines = false; // while this page stores its own edit, which it shows already
    std::optional<bool> m_ownEditSide; // the side of the own edit being stored
};

} // namespace pelidorn
