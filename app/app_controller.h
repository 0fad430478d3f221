#pragma once
// The application state every screen reads: ignore profiles, recent comparisons, path history,
// the line-diff result cache, in-memory side contents and what the start asked for. It loads
// its lists from the settings store at start and writes each list back when it changes.

#include "app/diff_result_cache.h"
#include "app/settings_store.h"
#include "app/single_instance.h"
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

// A new profile id: the current time in microseconds since the epoch, moved on by one when the
// previous id of this run was not older, so ids stay unique within one microsecond.
QString newProfileId();

// What the controller needs of the window's tab model; the window supplies it.
class AppTabs {
public:
    virtual ~AppTabs() = default;
    // Adds a tab of the type for the two paths (either may be empty) with the default title.
    virtual void addComparisonTab(ComparisonType type, const QString &leftPath, const QString &rightPath) = 0;
    // Opens a comparison of the two paths, the tab kind chosen by the tab model.
    virtual void openComparison(const QString &leftPath, const QString &rightPath) = 0;
    virtual void openMergeRequest(const MergeLaunchRequest &request) = 0;
};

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
    AppController(SettingsStore &store, AppStart start, AppTabs *tabs = nullptr, QObject *parent = nullptr);

    // Loads the lists from the store, opens the start paths or the pending merge. Runs once.
    void loadAppController();
    bool isAppStateLoaded() const { return m_appStateLoaded; }

    bool identicalPopup() const { return m_start.identicalPopup; }
    bool isMergeLaunch() const { return m_start.isMergeLaunch; }
    QStringList startPaths() const { return m_start.startPaths; }
    std::optional<ComparisonType> startType() const { return m_start.startType; }
    std::optional<MergeLaunchRequest> pendingMerge() const { return m_start.pendingMerge; }
    bool restoreOffered() const { return m_restoreOffered; }

    // Tab requests from a second start or the file manager; nothing without a tab model.
    void openComparison(const QString &leftPath, const QString &rightPath);
    void openMergeRequest(const MergeLaunchRequest &request);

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
    bool saveRecentComparisons();

    // Paths typed into a pane header, newest first, at most twenty.
    QStringList pathHistory() const { return m_pathHistory; }
    void addToPathHistory(const QString &path);
    bool savePathHistory();

    // The line-diff result cache; its capacity comes from the store at load.
    DiffResultCache &diffResultCache() { return m_cache; }
    std::optional<DiffRows> getCachedDiff(const QString &key) { return m_cache.getCachedDiff(key); }
    void putCachedDiff(const QString &key, const DiffRows &rows) { m_cache.putCachedDiff(key, rows); }

    // Edited lines not yet saved, by path; their changes notify the controller's listeners.
    EditedDocuments &editedDocuments() { return m_documents; }
    std::optional<QStringList> documentLines(const QString &path) const { return m_documents.documentLines(path); }
    bool hasDocumentLines(const QString &path) const { return m_documents.hasDocumentLines(path); }
    void setDocumentLines(const QString &path, const QStringList &lines) { m_documents.setDocumentLines(path, lines); }

    // Contents held in memory in place of a file (a fetched remote side), by path text.
    std::optional<QByteArray> sideBytes(const QString &path) const;
    void setSideBytes(const QString &path, const QByteArray &bytes);

Q_SIGNALS:
    void changed();
    void appStateLoaded();

private:
    void loadRecentComparisons();

    SettingsStore &m_store;
    AppStart m_start;
    AppTabs *m_tabs;
    DiffResultCache m_cache{50};
    QList<DiffProfile> m_diffProfiles;
    std::optional<QString> m_defaultProfileId;
    QStringList m_pathHistory;
    QList<RecentComparison> m_recent;
    bool m_restoreOffered = false;
    bool m_appStateLoaded = false;
    bool m_loadStarted = false;
    EditedDocuments m_documents;
    QHash<QString, QByteArray> m_sideBytes;
};

} // namespace pelidorn
