/*
 * Keeps one merge page in step with its inputs and with the rows stored in the tab's output
 * document. recomputeMerge copies paths, colours and lines held in memory into a request, a worker
 * runs the merge, and receiveMergeResult takes the answer if its generation is still the current
 * one. Settling, reverting, undo and redo change the document's rows and then go through publish,
 * which rebuilds preview and output text from them. A replaced tab, a settled file watch and a
 * remote change lead back to recomputeMerge, the last one after comparing content signatures.
 */
#include "ui/compare/merge_page_state.h"

#include "engine/background_job.h"
#include "engine/logging.h"
#include "engine/remote_path.h"
#include "engine/text_decoding.h"
#include "engine/write_guard.h"
#include "l10n/app_localizations.h"
#include "remote/remote_source_service.h"
#include "ui/shell/window/dialogs.h"
#include "ui/text/side_file_watch.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace pelidorn {

// Lines given in the request win over the file, so edits held in memory are merged and not what is
// on disk. The colours matter to the preview alone.
MergeJobResult runMergeJob(const MergeJobRequest &request) {
    MergeJobResult out;
    out.generation = request.generation;
    // The base first; then the two versions not held in memory side by side, sharing the lines
    // they have alike with the base (one string for most lines of all three, and far less to
    // decode: reading is most of a large merge's wait).
    std::array<QStringList, 3> lines;
    // Success is kept apart from the lines, because an empty file also gives an empty list. Each
    // call of readInput writes its own index, so two calls may run at the same time.
    std::array<bool, 3> read{};
    auto readInput = [&](int i, const KnownLines *known) {
        if (request.lines[i]) {
            lines[i] = *request.lines[i];
            read[i] = true;
        } else if (auto decoded = readTextFile(request.paths[i], false, known)) {
            lines[i] = std::move(decoded->lines);
            read[i] = true;
        }
    };
    readInput(0, nullptr);
    // With no base there is nothing to merge against, so the other two inputs are not read and the
    // test below reports the run as unreadable.
    if (read[0]) {
        const KnownLines known(lines[0]);
        QFuture<void> left = QtConcurrent::run([&] { readInput(1, &known); });
        readInput(2, &known);
        // The task refers to known, lines and read in this frame. It must end before known goes
        // out of scope and before read[1] is looked at.
        left.waitForFinished();
    }
    if (!read[0] || !read[1] || !read[2]) {
        out.unreadable = true;
        return out;
    }
    // The lines are kept as they went into the merge. A later run compares against them, and
    // reuses them when an input path is also the output path.
    out.inputs = MergeInputs{request.paths[0], request.paths[1], request.paths[2], lines[0], lines[1], lines[2]};
    // Preview and merged text are both made from the settled rows, so the two agree.
    out.rows = withDefaultResolutions(threeWayMerge(lines[0], lines[1], lines[2]).lines);
    out.preview = buildMergePreview(out.rows, request.leftColour, request.rightColour);
    out.merged = writeMergedText(out.rows);
    return out;
}

MergePageState::MergePageState(MergePageEnvironment env, ComparisonTab tab, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_tab(std::move(tab)) {
    // The document is looked up by tab id and outlives the page, so the rows and settlements of an
    // earlier page over the same tab may already be in it.
    m_doc = m_env.controller->mergeDocument(m_tab.id);
    m_doc->outputPath = m_tab.outputPath;
    // While a run is on, changed goes out four times a second, so a view can show the time passed
    // since progressStart.
    m_ticker.setInterval(250);
    connect(&m_ticker, &QTimer::timeout, this, &MergePageState::changed);
    if (m_env.remote)
        connect(m_env.remote, &RemoteSourceService::changed, this, &MergePageState::onRemoteChanged);
    // The preview belongs to the page and not to the document, so it is rebuilt for rows found
    // there. At this point the colours still have their default values.
    if (m_doc->inputs)
        preview = buildMergePreview(m_doc->rows(), leftColour, rightColour);
}

// The watches are children of this object and are deleted by Qt; m_watches owns nothing.
MergePageState::~MergePageState() = default;

// The enum order, base 0, left 1, right 2, is also the index order of the request's arrays,
// m_watches and m_changedOutside. The loops that cast an int to MergeInput depend on it.
QString MergePageState::inputPath(MergeInput input) const {
    switch (input) {
    case MergeInput::base: return m_tab.basePath;
    case MergeInput::left: return m_tab.leftPath;
    case MergeInput::right: return m_tab.rightPath;
    }
    return QString();
}

void MergePageState::start() {
    const bool complete = !m_tab.basePath.isEmpty() && !m_tab.leftPath.isEmpty() && !m_tab.rightPath.isEmpty();
    // A page built again over a merged tab shows the rows it left; anything else merges first.
    if (complete && !m_doc->inputs) {
        // Set before the event loop runs, so the page is already busy when it is first painted.
        busy = true;
        QTimer::singleShot(0, this, [this] {
            if (allInputsReady())
                recomputeMerge();
            else
                fetchMissingInputs();
        });
    }
    watchInputs();
}

void MergePageState::tabReplaced(const ComparisonTab &tab) {
    // Compared before m_tab is overwritten, or the old paths would be lost.
    const bool samePaths =
        tab.basePath == m_tab.basePath && tab.leftPath == m_tab.leftPath && tab.rightPath == m_tab.rightPath;
    m_tab = tab;
    m_doc->outputPath = tab.outputPath;
    if (samePaths)
        return;
    // A watch is bound to the path it was made for, so new paths need new watches.
    watchInputs();
    if (allInputsReady())
        recomputeMerge();
    else
        QTimer::singleShot(0, this, [this] { fetchMissingInputs(); });
}

// A local path counts as ready without a look at the disk; if it cannot be read, the run itself
// reports that. A remote path needs its lines or its bytes in the controller.
bool MergePageState::allInputsReady() const {
    for (MergeInput i : {MergeInput::base, MergeInput::left, MergeInput::right}) {
        const QString p = inputPath(i);
        if (p.isEmpty())
            return false;
        if (isRemotePath(p) && !m_env.controller->hasDocumentLines(p) && !m_env.controller->hasSideBytes(p))
            return false;
    }
    return true;
}

QString MergePageState::contentSignature() const {
    QStringList parts;
    for (MergeInput i : {MergeInput::base, MergeInput::left, MergeInput::right}) {
        const QString p = inputPath(i);
        // publish stores new output lines after each settlement. A fixed mark keeps those from
        // looking like a changed input.
        if (m_doc->inputs && !m_tab.outputPath.isEmpty() && p == m_tab.outputPath) {
            // Its lines in memory are this page's output, read from the inputs kept apart.
            parts << p + QStringLiteral("#output");
            continue;
        }
        // An empty list has no first element to point at and gives 0. A path without lines in
        // memory gives a fixed mark, so a rewritten local file does not show here; its watch
        // reports that.
        const auto lines = m_env.controller->documentLines(p);
        // The list's storage identifies it: a list stored anew has new storage, a copy shares it.
        parts << (lines ? p + QLatin1Char('#') + QString::number(lines->isEmpty() ? quintptr(0) : quintptr(&lines->constFirst()))
                        : p + QStringLiteral("#local"));
    }
    return parts.join(QLatin1Char('|'));
}

quint64 MergePageState::recomputeMerge() {
    if (m_tab.basePath.isEmpty() || m_tab.leftPath.isEmpty() || m_tab.rightPath.isEmpty())
        return 0;
    MergeJobRequest request;
    // Raising the number makes the answers of earlier runs stale. Those runs are not stopped: they
    // finish and are dropped on arrival.
    request.generation = ++m_generation;
    request.leftColour = leftColour;
    request.rightColour = rightColour;
    const std::optional<MergeInputs> &before = m_doc->inputs;
    for (int i = 0; i < 3; ++i) {
        const QString p = inputPath(MergeInput(i));
        request.paths[i] = p;
        const bool isOutput = !m_tab.outputPath.isEmpty() && p == m_tab.outputPath;
        if (isOutput && before) {
            // The output path's lines in memory are the merge's own output: merging them again
            // would nest markers. The input stays as it was read, unless another program changed
            // its file since; then the file is read again.
            const QString &was = i == 0 ? before->basePath : i == 1 ? before->leftPath : before->rightPath;
            // If this test fails the entry stays empty, and the worker reads the file. On a first
            // run nothing has been kept yet, and the output path is handled like the others.
            if (was == p && !m_changedOutside[i])
                request.lines[i] = i == 0 ? before->base : i == 1 ? before->left : before->right;
            continue;
        }
        request.lines[i] = m_env.controller->documentLines(p);
    }
    // Taken from the same state the request was filled from, so content that arrives during the
    // run differs from it and starts another run.
    m_lastSignature = contentSignature();
    busy = true;
    errorText.reset();
    progress = 0.0;
    progressLabel = appLocalizationsOf().readingFiles();
    progressStart = QDateTime::currentDateTime();
    m_ticker.start();
    Q_EMIT changed();

    const quint64 generation = request.generation;
    // The request is captured by value, since the worker goes on after this function has returned.
    whenJobFinished(this, startJob<MergeJobResult>(QStringLiteral("three-way merge"), JobCancelToken(),
                                                   [request] { return runMergeJob(request); }),
                    [this, generation](const JobOutcome<MergeJobResult> &out) {
                        if (out.value)
                            return void(receiveMergeResult(*out.value));
                        // A job that ended without a value still carries its generation, so an old
                        // failure cannot overwrite the state of a newer run.
                        MergeJobResult failed;
                        failed.generation = generation;
                        failed.error = out.error;
                        receiveMergeResult(failed);
                    });
    return request.generation;
}

void MergePageState::stopTicker() {
    m_ticker.stop();
    progressStart.reset();
}

bool MergePageState::receiveMergeResult(const MergeJobResult &result) {
    // If runs 4 and 5 were started, the answer of 4 is dropped here, and busy and the ticker stay
    // on for 5.
    if (result.generation != m_generation)
        return false;
    stopTicker();
    busy = false;
    progress.reset();
    progressLabel.reset();
    // On failure the rows, inputs and preview stay as they were. m_changedOutside stays too, so
    // the next run reads a changed file again.
    if (result.unreadable || result.error) {
        errorText = result.unreadable ? appLocalizationsOf().failedToReadFiles() : *result.error;
        Q_EMIT changed();
        return true;
    }
    errorText.reset();
    // Cleared only by a current and successful answer. A file that settles during a run starts a
    // newer one, so the older answer never gets as far as clearing its flag.
    m_changedOutside = {};
    if (m_doc->inputs && *m_doc->inputs == result.inputs) {
        // Nothing changed in the inputs: the settlements stay.
        publish();
        return true;
    }
    // The inputs differ, so settlements made on the old rows give way to the new ones. The job's
    // preview and merged text belong to these rows and are used as they are.
    m_doc->reset(result.rows);
    m_doc->inputs = result.inputs;
    preview = result.preview;
    if (!m_tab.outputPath.isEmpty())
        m_env.controller->setDocumentLines(m_tab.outputPath, result.merged);
    Q_EMIT changed();
    return true;
}

// The signal comes last, so listeners find preview and output lines that already match the rows.
void MergePageState::publish() {
    preview = buildMergePreview(m_doc->rows(), leftColour, rightColour);
    if (!m_tab.outputPath.isEmpty())
        m_env.controller->setDocumentLines(m_tab.outputPath, writeMergedText(m_doc->rows()));
    Q_EMIT changed();
}

// applyChunkChange gets a whole new row list and tells whether it took it; without a change there
// is nothing to publish.
void MergePageState::resolveChunk(int chunk, AcceptMode mode) {
    if (m_doc->applyChunkChange(chunk, withChunkResolved(m_doc->rows(), chunk, mode)))
        publish();
}

// Clearing is applied as a further change to the document, not as a step back through undo.
void MergePageState::revertChunk(int chunk) {
    if (m_doc->applyChunkChange(chunk, withChunkCleared(m_doc->rows(), chunk)))
        publish();
}

void MergePageState::undoOutputEdit() {
    if (m_doc->undo())
        publish();
}

void MergePageState::redoOutputEdit() {
    if (m_doc->redo())
        publish();
}

bool MergePageState::saveMergedResult() {
    const auto &t = appLocalizationsOf();
    // A remote output path is treated as no path, so the target comes from the file picker.
    QString target = isRemotePath(m_tab.outputPath) ? QString() : m_tab.outputPath;
    if (target.isEmpty()) {
        const auto chosen = m_env.pickSaveFile
                                ? m_env.pickSaveFile({FileDialogRequest::Kind::save, t.saveOutputAs(),
                                                      QStringLiteral("merged.txt"), {}})
                                : std::nullopt;
        if (!chosen || chosen->isEmpty())
            return false;
        // The choice holds for this save; m_tab.outputPath is left as it is.
        target = *chosen;
    }
    if (m_doc->unresolvedCount() > 0 && m_env.ask) {
        // A file saved with markers is not a resolved file: say so before writing it.
        const ChoicePrompt prompt{t.saveWithConflictsTitle(), t.saveWithConflictsPrompt(m_doc->unresolvedCount()),
                                  {{t.cancel(), ChoiceButton::Tone::muted}, {t.save(), ChoiceButton::Tone::accent, true}},
                                  false};
        // The answer is the index of a button: 0 is cancel and 1 is save. A dialog closed without
        // an answer counts as cancel.
        const auto answer = m_env.ask(prompt);
        if (!answer || *answer != 1)
            return false;
    }
    // saveDocumentLines is given only the path, so the text must be with the controller before it
    // is called.
    m_env.controller->setDocumentLines(target, writeMergedText(m_doc->rows()));
    try {
        WriteGuard::run([&] { m_env.controller->saveDocumentLines(target); });
    } catch (const std::exception &e) {
        if (m_env.errorNotice)
            m_env.errorNotice(t.saveFailed(QString::fromUtf8(e.what())));
        return false;
    }
    // When the target is also an input, its watch would take this write for an outside change and
    // merge the saved output as an input.
    for (SideFileWatch *w : m_watches)
        if (w && w->path() == target)
            w->noteOwnWrite();
    if (m_env.notice)
        m_env.notice(t.outputSaved());
    // An awaited tab ends by itself, even in a window started for a merge. This comes last because
    // it may close the tab this page belongs to.
    if (m_env.controller->awaitsMergeOutcome(m_tab.id)) {
        if (m_env.endAwaitedMerge)
            m_env.endAwaitedMerge(m_tab.id);
    } else if (m_env.controller->isMergeLaunch() && m_env.endMergeLaunch) {
        m_env.endMergeLaunch();
    }
    return true;
}

void MergePageState::changeInputPath(MergeInput input, const QString &path) {
    const QString present = inputPath(input);
    // A remote path that is left behind takes its watch, fetch, edits and fetched content with it.
    // This must use the old path, before the tab is updated.
    if (path != present && isRemotePath(present)) {
        if (m_env.remote) {
            m_env.remote->stopWatchingRemote(present);
            m_env.remote->cancelRemoteFetch(present);
        }
        m_env.controller->discardDocumentEdits(present);
        m_env.controller->removeFetchedContent(present);
    }
    TabUpdate u;
    switch (input) {
    case MergeInput::base: u.basePath = path; break;
    case MergeInput::left: u.leftPath = path; break;
    case MergeInput::right: u.rightPath = path; break;
    }
    // m_tab is not changed here; the new path takes effect when the host passes the updated record
    // to tabReplaced.
    m_env.controller->updateTab(m_tab.id, u);
}

void MergePageState::setSplitRatio(double ratio) {
    splitRatio = ratio;
    Q_EMIT changed();
}

void MergePageState::setDraggingSplit(bool dragging) {
    draggingSplit = dragging;
    Q_EMIT changed();
}

void MergePageState::watchInputs() {
    // The loop variable is a reference to the pointer, so the slot itself is cleared. Inputs
    // skipped below then have no watch instead of a dangling one.
    for (SideFileWatch *&w : m_watches) {
        delete w;
        w = nullptr;
    }
    for (int i = 0; i < 3; ++i) {
        const QString p = inputPath(MergeInput(i));
        if (p.isEmpty() || isRemotePath(p) || p == kClipboardPath)
            continue;
        auto *w = new SideFileWatch(p, m_env.watchDebounceMs, this);
        if (!w->isWatching()) {
            delete w; // a folder that cannot be watched is simply not watched
            continue;
        }
        // The flag is set first because recomputeMerge reads it to decide whether an input that is
        // also the output must be read again.
        connect(w, &SideFileWatch::settled, this, [this, i] {
            m_changedOutside[i] = true;
            recomputeMerge();
        });
        m_watches[i] = w;
    }
}

void MergePageState::fetchMissingInputs() {
    if (!m_env.remote)
        return;
    for (int i = 0; i < 3; ++i) {
        const QString p = inputPath(MergeInput(i));
        // A fetch that has left the idle phase is not asked for again, whatever its state.
        if (p.trimmed().isEmpty() || !isRemotePath(p) || m_env.controller->hasDocumentLines(p) ||
            m_env.controller->hasSideBytes(p) || m_env.remote->fetchStateOf(p).phase != RemoteFetchPhase::idle)
            continue;
        m_env.remote->fetchRemote(p, m_env.promptOrNone());
    }
}

// The signal also comes while inputs are still missing or when nothing relevant has changed. A run
// starts once the three are ready and the signature differs from that of the last run.
void MergePageState::onRemoteChanged() {
    if (!allInputsReady())
        return;
    if (contentSignature() != m_lastSignature)
        recomputeMerge();
}

} // namespace pelidorn
