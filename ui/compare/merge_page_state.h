#pragma once
// The state of one merge page: the run of the merge, what the body shows, and the operations the
// views call. The rows, their settlements and the inputs they came from live in the tab's output
// document (held by the application controller), so a page built again finds them; the merged
// text is kept as the output path's edited lines after every change, for the close and exit
// checks and for saving.
//
// Each run carries a generation; the answer of an older run is dropped. The merge job runs on a
// copied request and reports to this object (its watcher is its child), so an answer that comes
// after the page is gone is dropped by Qt.

#include "app/app_controller.h"
#include "app/merge_session.h"
#include "engine/three_way_merge.h"
#include "remote/remote_source_service.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace pelidorn {

class RemoteSourceService;
class SettingsModel;
class SideFileWatch;
struct ChoicePrompt;

enum class MergeInput { base, left, right };

// What the page asks of the window; tests replace each.
struct MergePageEnvironment {
    AppController *controller = nullptr;
    SettingsModel *settings = nullptr;     // none: the default font size
    RemoteSourceService *remote = nullptr; // none: remote inputs are not fetched
    std::function<void(const QString &text)> notice;      // information, 2 s
    std::function<void(const QString &text)> errorNotice; // errors, 3 s
    // The question before a save that leaves conflicts; none or 0 cancels.
    std::function<std::optional<int>(const ChoicePrompt &prompt)> ask;
    std::function<std::optional<QString>(const FileDialogRequest &request)> pickSaveFile;
    // The file picker of the paths header's browse buttons; none: cancelled.
    std::function<std::optional<QString>()> pickInputFile;
    // Ends a --merge start after its output was saved (the window closes through its exit check).
    std::function<void()> endMergeLaunch;
    // Closes the tab of a merge that a later start handed over and waits for, after its output
    // was saved (the start then ends with the tab's outcome).
    std::function<void(const QString &tabId)> endAwaitedMerge;
    int watchDebounceMs = 300;
    // How a fetch of a remote input asks for credentials (the window's credentials dialog, which
    // may lead on to the host-key question); none asks nobody and an input that needs a login
    // stays idle.
    CredentialPrompt credentialPrompt;
    CredentialPrompt promptOrNone() const { return credentialPrompt ? credentialPrompt : noCredentialPrompt(); }
};

// What one merge job needs: for each input its path and, when held in memory, its lines.
struct MergeJobRequest {
    quint64 generation = 0;
    std::array<QString, 3> paths;
    std::array<std::optional<QStringList>, 3> lines;
    ArgbColour leftColour = 0, rightColour = 0;
};
// Its answer: the inputs as read, the settled rows, preview and merged text, or why it failed.
struct MergeJobResult {
    quint64 generation = 0;
    std::optional<QString> error;
    bool unreadable = false; // an input could not be read or decoded
    MergeInputs inputs;
    QVector<MergeLine> rows;
    QList<MergeOutputItem> preview;
    QStringList merged;
};
// Reads the inputs not held in memory, merges and settles the one-sided changes. Pure; runs on a
// worker.
MergeJobResult runMergeJob(const MergeJobRequest &request);

class MergePageState : public QObject {
    Q_OBJECT
public:
    MergePageState(MergePageEnvironment env, ComparisonTab tab, QObject *parent = nullptr);
    ~MergePageState() override;

    const ComparisonTab &tab() const { return m_tab; }
    const MergePageEnvironment &environment() const { return m_env; }
    MergeOutputDocument &document() { return *m_doc; }

    // What the body shows.
    bool busy = false;
    std::optional<QString> errorText;
    std::optional<double> progress;
    std::optional<QString> progressLabel;
    std::optional<QDateTime> progressStart;
    QList<MergeOutputItem> preview;
    double splitRatio = 0.55;
    bool draggingSplit = false;
    ArgbColour leftColour = 0xFF3B82F6;  // the palette's side colours; the page sets them
    ArgbColour rightColour = 0xFFA855F7;
    const QVector<MergeLine> &rows() const { return m_doc->rows(); }
    int unresolvedCount() const { return m_doc->unresolvedCount(); }
    quint64 generation() const { return m_generation; }

    // Start: busy with three paths, the first run from the event loop, the watches.
    void start();
    // The host hands a newer record of the tab; new input paths merge again.
    void tabReplaced(const ComparisonTab &tab);

    // One run; gives its generation (0 when a path is empty and nothing ran).
    quint64 recomputeMerge();
    // Applies a finished run unless a newer one was started since (then false).
    bool receiveMergeResult(const MergeJobResult &result);

    void resolveChunk(int chunk, AcceptMode mode);
    void revertChunk(int chunk);
    // Writes the merged text (asking first when conflicts are left); false when nothing was
    // written (cancelled, or failed: then "Save failed: …" is shown and everything stays).
    bool saveMergedResult();
    void undoOutputEdit();
    void redoOutputEdit();
    void changeInputPath(MergeInput input, const QString &path);
    void setSplitRatio(double ratio);
    void setDraggingSplit(bool dragging);

    QString contentSignature() const;
    bool allInputsReady() const;
    QString inputPath(MergeInput input) const;
    // The watch of an input, when its folder is watched.
    SideFileWatch *watchOf(MergeInput input) const { return m_watches[int(input)]; }

Q_SIGNALS:
    void changed();

private:
    void publish(); // preview and merged text from the document's rows, then changed()
    void stopTicker();
    void watchInputs();
    void fetchMissingInputs();
    void onRemoteChanged();

    MergePageEnvironment m_env;
    ComparisonTab m_tab;
    std::shared_ptr<MergeOutputDocument> m_doc;
    quint64 m_generation = 0;
    QString m_lastSignature;
    QTimer m_ticker;
    std::array<SideFileWatch *, 3> m_watches{};
    std::array<bool, 3> m_changedOutside{}; // the input's file changed since it was read
};

} // namespace pelidorn
