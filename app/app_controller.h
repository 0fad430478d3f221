#pragma once
// The application state every screen reads: ignore profiles, recent comparisons, path history,
// the line-diff result cache, in-memory side contents and what the start asked for. It loads
// its lists from the settings store at start and writes each list back when it changes.

#include "app/diff_result_cache.h"
#include "app/merge_session.h"
#include "app/settings_store.h"
#include "app/single_instance.h"
#include "app/tab_manager.h"
#include "engine/diff_types.h"
#include "engine/edited_documents.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace pelidorn {

struct DiffProfile {
    QString id;
    QString name;
    bool ignoreCase = false;
    bool ignoreLineEndings = false;
    bool ignoreTrailingWhitespace = false;
    bool ignoreAllWhitespace = false;
    DiffAlgorithm diffAlgorithm = DiffAlgorithm::histogram;
    bool detectMoves = true;
    QString ignorePatterns; // one regular expression per line

    bool operator==(const DiffProfile &) const = default;
    DiffProfile withId(QString v) const { auto c = *this; c.id = std::move(v); return c; }
};

// The nine members in field order.
nlohmann::ordered_json profileToJson(const DiffProfile &profile);
// Missing members (and JSON null) take their defaults; a member of another type fails the whole
// read (none, with the reason in *error). An algorithm name that is no algorithm reads as
// histogram.
std::optional<DiffProfile> profileFromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
// The export file: one object per line, entries separated by ", ".
QString writeProfilesJson(const QList<DiffProfile> &profiles);

struct RecentComparison {
    QString leftPath;
    QString rightPath;
    ComparisonType type = ComparisonType::file;
    QDateTime timestamp;

    bool operator==(const RecentComparison &) const = default;
};

nlohmann::ordered_json recentComparisonToJson(const RecentComparison &recent);
// Requires both paths as texts and an ISO-8601 "timestamp"; a missing or unknown "type" is file.
std::optional<RecentComparison> recentFromJson(const nlohmann::ordered_json &json, QString *error = nullptr);

// A new profile id from the id source that tabs use too: the current time in microseconds since
// the epoch, moved on by one when the previous id of this run was not older.
QString newProfileId();

// A native file dialog: the title, the default file name (save only) and the allowed extensions
// without their dot. The picker gives the chosen path, or none when the dialog was cancelled.
struct FileDialogRequest {
    enum class Kind { open, save };
    Kind kind = Kind::open;
    QString title;
    QString defaultFileName;
    QStringList extensions;
};
using FilePicker = std::function<std::optional<QString>(const FileDialogRequest &)>;

struct AppStart {
    bool identicalPopup = false;
    bool isMergeLaunch = false;
    QStringList startPaths;
    std::optional<ComparisonType> startType;
    std::optional<MergeLaunchRequest> pendingMerge;
    // The autosaved session whose presence offers a restore; empty means the file of this user.
    QString autosavePath;
};

class AppController : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRecentComparisons = 10;
    static constexpr int maxPathHistory = 20;

    // Queues loadAppController on the event loop; it may also be called directly.
    AppController(SettingsStore &store, AppStart start, QObject *parent = nullptr);

    // The clock of recent-comparison timestamps; tests set a fixed one.
    void setClock(const Clock &clock) { m_clock = &clock; }

    // Loads the lists from the store, opens the start paths or the pending merge. Runs once.
    void loadAppController();
    bool isAppStateLoaded() const { return m_appStateLoaded; }

    bool identicalPopup() const { return m_start.identicalPopup; }
    bool isMergeLaunch() const { return m_start.isMergeLaunch; }
    QStringList startPaths() const { return m_start.startPaths; }
    std::optional<ComparisonType> startType() const { return m_start.startType; }
    std::optional<MergeLaunchRequest> pendingMerge() const { return m_start.pendingMerge; }
    bool restoreOffered() const { return m_restoreOffered; }

    // The open tabs. Every change of the tab manager is passed on as changed().
    TabManager &tabManager() { return m_tabManager; }
    const TabManager &tabManager() const { return m_tabManager; }
    void openComparison(const QString &leftPath, const QString &rightPath);
    void addComparisonTabFromUi(ComparisonType type, const QString &leftPath = QString(),
                                const QString &rightPath = QString(),
                                const std::optional<QString> &title = std::nullopt);
    void openFilePairTab(const QString &leftPath, const QString &rightPath);
    void addMergeTab(const QString &base, const QString &left, const QString &right, const QString &output,
                     const std::optional<QString> &title = std::nullopt);
    // Opens a merge tab. With an outcome, somebody waits for it (a later start that handed the
    // merge over): it gets 0 once the tab is gone after its output was last saved with every
    // conflict settled, else 1.
    void openMergeRequest(const MergeLaunchRequest &request, std::function<void(int exitCode)> outcome = {});
    bool awaitsMergeOutcome(const QString &tabId) const { return m_awaitedMerges.contains(tabId); }
    // The window goes: every caller still waiting learns its tab's outcome.
    void settleAwaitedMerges();
    void openGitTab(const QString &repoPath);
    void updateTab(const QString &tabId, const TabUpdate &update);
    void closeTab(int index);
    void setActiveIndex(int index);
    std::optional<ComparisonTab> activeTab() const { return m_tabManager.activeTab(); }
    int clampedActiveIndex() const { return m_tabManager.clampedActiveIndex(); }
    // The clipboard text (the empty text when there is none) becomes the left side of a new file
    // tab titled "<clipboard>", held under the clipboard pseudo path; the right side is chosen
    // in the tab.
    void compareFromClipboard(const QString &clipboardText);

    // Ignore profiles. Each change replaces the list, notifies and then saves.
    QList<DiffProfile> diffProfiles() const { return m_diffProfiles; }
    std::optional<QString> defaultProfileId() const { return m_defaultProfileId; }
    void addProfile(const DiffProfile &profile);
    void updateProfile(const DiffProfile &profile);
    void deleteProfile(const QString &id);
    void setDefaultProfile(const std::optional<QString> &id);
    bool saveProfiles();

    // Asks for a file, adds every profile in it under a new id and gives the number added; none
    // when the dialog was cancelled or the file was unreadable or malformed (profiles added
    // before the fault stay).
    std::optional<int> importProfiles(const FilePicker &picker);
    // Asks for a path and writes the export file there inside a save flow. Gives an error text
    // when the write failed; none after success or a cancelled dialog.
    std::optional<QString> exportProfiles(const FilePicker &picker);

    // Recent comparisons, newest first, at most ten, one per pair of paths.
    QList<RecentComparison> recentComparisons() const { return m_recent; }
    void recordRecentComparison(const QString &leftPath, const QString &rightPath, ComparisonType type);
    // Drops the pair from the recent comparisons (the tour's sample, which lives in a temporary folder).
    void forgetRecentComparison(const QString &leftPath, const QString &rightPath);
    bool saveRecentComparisons();

    // Paths typed into a pane header, newest first, at most twenty.
    QStringList pathHistory() const { return m_pathHistory; }
    void addToPathHistory(const QString &path);
    bool savePathHistory();

    // The line-diff result cache; its capacity comes from the store at load.
    // Shared with the comparison jobs, which may outlive the controller.
    const std::shared_ptr<DiffResultCache> &sharedDiffResultCache() const { return m_cache; }
    DiffResultCache &diffResultCache() { return *m_cache; }
    std::optional<DiffRows> getCachedDiff(const QString &key) { return m_cache->getCachedDiff(key); }
    void putCachedDiff(const QString &key, const DiffRows &rows) { m_cache->putCachedDiff(key, rows); }

    // Edited lines not yet saved, by path; their changes notify through documentChanged.
    EditedDocuments &editedDocuments() { return m_documents; }
    std::optional<QStringList> documentLines(const QString &path) const { return m_documents.documentLines(path); }
    bool hasDocumentLines(const QString &path) const { return m_documents.hasDocumentLines(path); }
    // Stores the path's lines; an undo entry of the path opened in the active tab (recordEdit)
    // grows to cover the change.
    void setDocumentLines(const QString &path, const QStringList &lines);
    // The path's document (its text as every tab shows it), made on first use.
    std::shared_ptr<const TextDocument> document(const QString &path) { return m_documents.document(path); }
    // An edit of the path's text in place: `removed` lines from `first` on replaced by `inserted`.
    // An undo entry of the path opened in the active tab takes it in. False when the path has no
    // text or the range is not in it.
    bool editDocumentLines(const QString &path, int first, int removed, const QStringList &inserted);
    // Drops the path's edits and its entries in the active tab's undo and redo stacks. Cached
    // comparison results stay: they are keyed by content, not by path.
    void discardDocumentEdits(const QString &path);
    // Writes the path's edited lines; called inside a save flow (WriteGuard::run), outside it the
    // write fails. A failed write throws and keeps everything; after success the lines and their
    // undo and redo entries in the active tab are dropped.
    // The file keeps its encoding (the forced one when given) and its line breaks.
    void saveDocumentLines(const QString &path, const std::optional<QString> &forcedEncoding = std::nullopt);

    // The active tab's undo and redo stacks; nothing (or none) while no tab is open. recordEdit
    // opens an undo entry before an edit (one entry for a typing group: the edits stored until the
    // next entry opens all belong to it) and clears the redo stack. The entries hold the changed
    // lines only; the lines before are kept only while the path has no text known here.
    void recordEdit(const QString &path, const QStringList &linesBefore);
    // A character typed into one side of the path (lines before it): a burst of typing is one
    // entry (UndoHistory::typeInto). endTyping: the next character opens a new entry.
    void recordTyping(const QString &path, bool leftSide, const QStringList &linesBefore);
    void endTyping();
    // Undoes (redoes) the newest entry on the path's current lines, keeping it on the other
    // stack. Gives the path, or none when there was nothing to apply (then nothing needs to be
    // recomputed): an empty stack, or an entry whose lines were changed since by an edit made
    // elsewhere, which is dropped rather than applied to lines it does not fit. A path saved since
    // gets the entry applied to its saved lines as an edit in memory; the saved file is not touched.
    std::optional<QString> undoLastEdit();
    std::optional<QString> redoLastEdit();

    // Bookmarks per path, shared by every tab.
    QList<Bookmark> bookmarksFor(const QString &path) const { return m_documents.bookmarksFor(path); }
    bool hasBookmark(const QString &path, int line) const { return m_documents.hasBookmark(path, line); }
    void addBookmark(const QString &path, int line, const QString &text) { m_documents.addBookmark(path, line, text); }
    void deleteBookmark(const QString &path, int line) { m_documents.deleteBookmark(path, line); }
    void renameBookmark(const QString &path, int line, const std::optional<QString> &label) {
        m_documents.renameBookmark(path, line, label);
    }
    void clearBookmarks(const QString &path) { m_documents.clearBookmarks(path); }

    // Contents held in memory in place of a file (a fetched remote side, hex edits), by path.
    std::optional<QByteArray> sideBytes(const QString &path) const;
    bool hasSideBytes(const QString &path) const { return m_sideBytes.contains(path); }
    QStringList sideBytesPaths() const { return m_sideBytes.keys(); }
    void setSideBytes(const QString &path, const QByteArray &bytes);
    void removeFetchedContent(const QString &path);

    // The output document of a merge tab, made on first use and dropped when the tab closes.
    std::shared_ptr<MergeOutputDocument> mergeDocument(const QString &tabId);
    // The exit code of a --merge start: 0 only once the requested output was saved with every
    // conflict resolved, else 1, so that the caller (git) keeps the file conflicted.
    int mergeLaunchExitCode() const { return m_mergeLaunchResolved ? 0 : 1; }

Q_SIGNALS:
    // Tabs, settings, profiles, bookmarks, held bytes: listeners look again at what they show.
    void changed();
    // The path's edited lines were stored or dropped (an edit, undo, redo, save or discard); only
    // what shows that path needs to follow.
    void documentChanged(const QString &path);
    // The path's text was edited in place (an edit, undo or redo), before documentChanged.
    void linesEdited(const QString &path, const pelidorn::LineEdit &edit);
    void appStateLoaded();

private:
    std::optional<QString> applyHistoryStep(bool undo);
    void loadRecentComparisons();
    void reportClosedAwaitedMerges();
    // Whether the merge tab's output, just saved as `lines`, has every conflict settled.
    bool savedMergeResolved(const QString &tabId, const QStringList &lines) const;

    SettingsStore &m_store;
    AppStart m_start;
    TabManager m_tabManager;
    const Clock *m_clock = &systemClock();
    std::shared_ptr<DiffResultCache> m_cache = std::make_shared<DiffResultCache>(50);
    QList<DiffProfile> m_diffProfiles;
    std::optional<QString> m_defaultProfileId;
    QStringList m_pathHistory;
    QList<RecentComparison> m_recent;
    bool m_restoreOffered = false;
    bool m_appStateLoaded = false;
    bool m_loadStarted = false;
    EditedDocuments m_documents;
    QHash<QString, QByteArray> m_sideBytes;
    QHash<QString, std::shared_ptr<MergeOutputDocument>> m_mergeDocuments;
    std::optional<QString> m_mergeLaunchOutput; // the output a --merge start was asked for
    bool m_mergeLaunchResolved = false;
    struct AwaitedMerge {
        QString outputPath;
        std::function<void(int exitCode)> outcome;
        bool savedResolved = false;
    };
    QHash<QString, AwaitedMerge> m_awaitedMerges; // by tab id
};

} // namespace pelidorn
