/*
 * Turns edits and finished merges into one published page state. Resolving a chunk, clearing one
 * and receiving a merge result meet in commitLines, which derives the preview, the merged text and
 * the conflict count from the same lines. A generation counter on the state decides which
 * background result may still land.
 */
#include "ui/text/merge_page_state.h"

#include "engine/background_job.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace pelidorn {

namespace {

// Pushes the current text as an undo step, takes the changed lines and publishes everything.
void commitLines(MergePageState &state, QList<MergeLine> lines, bool pushUndo) {
    // This must read state.lines before rebuild replaces them, or undo would restore the text
    // after the edit.
    if (pushUndo && state.documents.recordEdit)
        state.documents.recordEdit(state.outputPath, writeMergedText(state.lines));
    auto preview = buildMergePreview(lines, state.leftColour, state.rightColour);
    const QStringList merged = writeMergedText(lines);
    const int count = countUnresolvedConflicts(lines);
    if (state.documents.setDocumentLines)
        state.documents.setDocumentLines(state.outputPath, merged);
    // Comes last, so a slot on rebuilt() already finds the merged text among the edited documents.
    state.rebuild(std::move(lines), std::move(preview), count);
}

} // namespace

MergePageState::MergePageState(QObject *parent) : QObject(parent) {}

void MergePageState::rebuild(QList<MergeLine> newLines, QList<MergeOutputItem> newPreview, int newUnresolvedCount) {
    lines = std::move(newLines);
    preview = std::move(newPreview);
    unresolvedCount = newUnresolvedCount;
    Q_EMIT rebuilt();
}

void applyMergeResolution(MergePageState &state, int chunk, AcceptMode mode) {
    commitLines(state, withChunkResolved(state.lines, chunk, mode), true);
}

void clearMergeResolution(MergePageState &state, int chunk) {
    commitLines(state, withChunkCleared(state.lines, chunk), true);
}

quint64 startThreeWayMerge(MergePageState &state, const MergeRequest &request) {
    // After two quick starts the state holds 2; the first job returns with 1 and is dropped.
    const quint64 generation = ++state.generation;
    auto *watcher = new QFutureWatcher<MergeResult>(&state);
    MergePageState *target = &state;
    QObject::connect(watcher, &QFutureWatcherBase::finished, &state, [watcher, target, generation] {
        // Deferred, because the watcher is still emitting its signal here.
        watcher->deleteLater();
        receiveMergeResult(*target, generation, watcher->result());
    });
    // A failed merge shows no lines rather than ending the program.
    watcher->setFuture(QtConcurrent::run([request] {
        return runJobWithFallback(QStringLiteral("three-way merge"), [&] { return runThreeWayMergeJob(request); },
                                  MergeResult{});
    }));
    return generation;
}

bool receiveMergeResult(MergePageState &state, quint64 generation, const MergeResult &result) {
    if (generation != state.generation)
        return false;
    // No undo step: a fresh merge is the starting text, not an edit.
    commitLines(state, withDefaultResolutions(result.lines), false);
    return true;
}

} // namespace pelidorn
