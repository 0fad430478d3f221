#pragma once
// The state of one merge page: what the page shows and where the merged text goes. The merge job
// reports to this object (its watcher is its child), so a result that arrives after the page and
// its state are gone is dropped by Qt instead of being written anywhere.

#include "engine/three_way_merge.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace pelidorn {

// The application controller's edited-document services the merge page writes through.
struct MergeDocumentHooks {
    // Pushes the lines as an undo step of the path.
    std::function<void(const QString &path, const QStringList &lines)> recordEdit;
    // Keeps the lines as the path's unsaved edited text.
    std::function<void(const QString &path, const QStringList &lines)> setDocumentLines;
};

class MergePageState : public QObject {
    Q_OBJECT
public:
    explicit MergePageState(QObject *parent = nullptr);

    QList<MergeLine> lines;
    QList<MergeOutputItem> preview;
    int unresolvedCount = 0;
    QString outputPath;          // of the page's merge tab
    ArgbColour leftColour = 0;   // palette colour of lines taken from the left version
    ArgbColour rightColour = 0;  // palette colour of lines taken from the right version
    MergeDocumentHooks documents;
    quint64 generation = 0;      // of the newest merge request; older results are dropped

    // Takes new lines, preview and count together, then lets the page redraw.
    void rebuild(QList<MergeLine> newLines, QList<MergeOutputItem> newPreview, int newUnresolvedCount);

Q_SIGNALS:
    // Lines, preview or count changed: the page redraws.
    void rebuilt();
};

// Resolves (or clears) every line of the chunk, pushes the text before as an undo step, keeps the
// merged text as the output's edited lines and rebuilds.
void applyMergeResolution(MergePageState &state, int chunk, AcceptMode mode);
void clearMergeResolution(MergePageState &state, int chunk);

// Starts the merge of a copied request in a background job and returns its generation; the
// result is handed to receiveMergeResult on the state's thread, or dropped with the state.
quint64 startThreeWayMerge(MergePageState &state, const MergeRequest &request);
// Takes a finished merge: drops it when a newer request was started since (answers false),
// else gives the default resolutions, builds preview, count and merged text, keeps the merged
// text as the output's edited lines and rebuilds.
bool receiveMergeResult(MergePageState &state, quint64 generation, const MergeResult &result);

} // namespace pelidorn
