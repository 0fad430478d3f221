#pragma once
// Workspace files and the autosaved session: one JSON format for the list of open tabs, its
// writer and reader, the autosave file in the private runtime folder, the tabs a restore makes,
// and the paths the exit check asks about.

#include "engine/diff_types.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>

namespace pelidorn {

class EditedDocuments;

inline constexpr int kWorkspaceVersion = 1;
inline const QString kWorkspaceExtension = QStringLiteral(".pelidorn");

// What a workspace file keeps of one tab. The kind decides which paths are written.
struct WorkspaceTab {
    enum class Kind { comparison, merge, git, archive };
    Kind kind = Kind::comparison;
    ComparisonType type = ComparisonType::file; // comparison tabs only
    QString leftPath;
    QString rightPath;
    QString basePath;        // merge
    QString outputPath;      // merge
    QString repoPath;        // git
    QString leftArchivePath; // archive
    QString rightArchivePath;

    bool operator==(const WorkspaceTab &) const = default;
};

struct WorkspaceData {
    QList<nlohmann::ordered_json> tabs; // the tab objects as read
    int activeIndex = 0;
};

// A workspace that cannot be read: not JSON, not an object, members of the wrong type, or a
// version this program does not know.
class WorkspaceFormatError : public std::runtime_error {
public:
    explicit WorkspaceFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

int clampActiveIndex(int index, int tabCount);

nlohmann::ordered_json sessionToJson(const QList<WorkspaceTab> &tabs, int activeIndex,
                                     const QDateTime &savedAt = QDateTime::currentDateTime());
// Throws WorkspaceFormatError.
WorkspaceData readWorkspaceJson(const nlohmann::ordered_json &json);
// None for any failure (unreadable, not JSON, not an object, wrong members, newer version).
std::optional<WorkspaceData> readWorkspaceFile(const QString &path);

// The path with ".pelidorn" appended unless it already ends so.
QString workspacePathWithExtension(const QString &path);
// Writes the file atomically (temporary file beside it, flushed, then renamed over it); false with
// the reason when it could not. Gives the path actually written in *writtenPath.
bool writeSessionFile(const QString &path, const QList<WorkspaceTab> &tabs, int activeIndex,
                      QString *error = nullptr, QString *writtenPath = nullptr);

// The autosave file of this user: "pelidorn_autosave.pelidorn" in the private runtime folder;
// empty when that folder is unusable.
QString autosaveFilePath();
bool autosaveExists(const QString &path);
// The session written to the autosave path, created with mode 0600 and replaced atomically; with
// no tab the file is deleted. Failures are logged as warnings ("Autosave failed", "Autosave
// clear failed") and otherwise ignored.
void autosaveTabs(const QString &path, const QList<WorkspaceTab> &tabs, int activeIndex);

// One tab made by a restore, with the title the restore gives it.
struct RestoredTab {
    QString id;
    QString title;
    WorkspaceTab tab;
};
struct RestoredSession {
    QList<RestoredTab> tabs;
    int activeIndex = 0;
    int tabCounter = 1; // the counter after the restore
};
// The last non-empty segment of the path split at "/" and "\".
QString workspaceBaseName(const QString &path);
// Tabs from a read workspace, each with a distinct id (the clock in microseconds, moved on when
// two tabs would share it).
RestoredSession restoredSession(const WorkspaceData &data,
                                const std::function<qint64()> &nowMicros = {});

// The paths the exit check asks about, without repeats: first those of the open tabs in tab
// order (a file tab's local sides, a merge tab's output), then every other local path that still
// holds edited lines or edited bytes, so that edits of closed or replaced tabs are not lost.
// The clipboard side and remote texts are never files to save.
QStringList unsavedPathsForExit(const QList<WorkspaceTab> &openTabs, const EditedDocuments &documents,
                                const QStringList &editedBytePaths = {});

} // namespace pelidorn
