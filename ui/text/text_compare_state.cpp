#include "ui/text/text_compare_state.h"

#include "app/app_controller.h"
#include "app/settings_model.h"
#include "engine/background_job.h"
#include "engine/edited_documents.h"
#include "engine/file_language.h"
#include "engine/line_diff.h"
#include "engine/logging.h"
#include "engine/remote_path.h"
#include "engine/write_guard.h"
#include "l10n/app_localizations.h"
#include "remote/remote_source_service.h"
#include "ui/text/side_file_watch.h"

#include <QDir>

#include <exception>

namespace pelidorn {

// One comparison run: its generation, whether it is silent, and the future its caller waits on.
struct TextComparePageState::Run {
    quint64 generation = 0;
    JobCancelToken cancel; // cancelled when a newer run takes its place or the page closes
    bool silent = false;
    QFutureInterface<void> done;
    std::optional<QString> leftLanguage, rightLanguage;
    TextComparisonResult compared;
    std::shared_ptr<DiffRows> rows;
    bool dark = false;
    // Where the job is, set on its thread: the loading view shows it at its next redraw.
    std::shared_ptr<std::atomic<TextComparisonStage>> stage =
        std::make_shared<std::atomic<TextComparisonStage>>(TextComparisonStage::reading);
    // The job: a result it has handed over but the page has not yet taken is held here too, so
    // that a closing page can leave it to be freed elsewhere.
    QFuture<JobOutcome<TextComparisonResult>> job;
};

namespace {
// Colours one side in its own worker; a side without lines or language gets no spans at once.
QFuture<JobOutcome<SideSpans>> colourSide(const SideHighlighter &highlight, const JobCancelToken &cancel,
                                          const std::optional<QStringList> &lines,
                                          const std::optional<QString> &language, bool dark) {
    if (!language || !lines) {
        QFutureInterface<JobOutcome<SideSpans>> ready;
        ready.reportStarted();
        ready.reportResult(JobOutcome<SideSpans>{JobEnd::done, SideSpans(), {}});
        ready.reportFinished();
        return ready.future();
    }
    return startJob<SideSpans>(QStringLiteral("syntax colouring"), cancel,
                               [highlight, lines = *lines, language = *language, dark] {
                                   return highlight(lines, language, dark);
                               });
}
} // namespace

TextComparePageState::TextComparePageState(TextPageEnvironment env, ComparisonTab tab, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_tab(std::move(tab)) {
    Q_ASSERT(m_env.controller);
    m_ticker.setInterval(250);
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        showRunStage();
        Q_EMIT changed();
    });
    if (m_env.remote)
        connect(m_env.remote, &RemoteSourceService::changed, this, &TextComparePageState::onRemoteChanged);
    connect(m_env.controller, &AppController::documentChanged, this, &TextComparePageState::onDocumentChanged);
    connect(m_env.controller, &AppController::linesEdited, this, &TextComparePageState::onLinesEdited);
    takeDocuments();
}

void TextComparePageState::takeDocuments() {
    auto documentOf = [this](const QString &path) -> std::shared_ptr<const TextDocument> {
        if (path.isEmpty() || isRemotePath(path))
            return nullptr;
        return m_env.controller->document(path);
    };
    m_leftDoc = documentOf(m_tab.leftPath);
    m_rightDoc = documentOf(m_tab.rightPath);
    m_leftShown.reset();
    m_rightShown.reset();
}

std::optional<QStringList> TextComparePageState::sideLines(bool left) const {
    const std::shared_ptr<const TextDocument> &doc = left ? m_leftDoc : m_rightDoc;
    if (doc && doc->hasLines())
        return doc->lines();
    return left ? m_leftLines : m_rightLines;
}

TextComparePageState::~TextComparePageState() {
    // The run of a closed page stops in its next loop round and gives its core back.
    if (m_currentRun && !m_currentRun->done.isFinished()) {
        m_currentRun->cancel.cancel();
        m_currentRun->done.reportCanceled();
        m_currentRun->done.reportFinished();
    }
    m_highlightCancel.cancel();
    if (m_env.remote)
        for (const QString &p : {m_tab.leftPath, m_tab.rightPath})
            if (!p.isEmpty() && isRemotePath(p))
                m_env.remote->stopWatchingRemote(p);
}

TextPageLeftovers TextComparePageState::takeLeftovers() {
    TextPageLeftovers leftovers;
    leftovers.rows = std::exchange(m_changes, std::make_shared<DiffRows>());
    leftovers.leftLines = std::exchange(m_leftLines, std::nullopt);
    leftovers.rightLines = std::exchange(m_rightLines, std::nullopt);
    m_lastPatch = RowsPatch();
    // The newest run, with what it read and compared (while it colours, or before its answer
    // reached the page).
    leftovers.run = m_currentRun;
    return leftovers;
}

bool TextComparePageState::sideEditable(bool left) const { return !isRemotePath(sidePath(left)); }

void TextComparePageState::start() {
    if (m_started)
        return;
    m_started = true;
    if (m_env.remote)
        for (const QString &p : {m_tab.leftPath, m_tab.rightPath})
            if (!p.isEmpty() && isRemotePath(p))
                m_lastRemotePhases.insert(p, int(m_env.remote->fetchStateOf(p).phase));
    if (!m_tab.leftPath.isEmpty() && !m_tab.rightPath.isEmpty()) {
        m_loading = true;
        QPointer<TextComparePageState> self(this);
        // After the first frame, so the window shows the loading view at once.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->refreshComparison();
        });
    }
    watchSideFiles();
    Q_EMIT changed();
}

void TextComparePageState::tabReplaced(const ComparisonTab &tab) {
    const ComparisonTab old = m_tab;
    m_tab = tab;
    if (old.leftPath == tab.leftPath && old.rightPath == tab.rightPath)
        return;
    takeDocuments();
    if (m_env.remote)
        for (const QString &p : {old.leftPath, old.rightPath})
            if (!p.isEmpty() && p != tab.leftPath && p != tab.rightPath && isRemotePath(p))
                m_env.remote->stopWatchingRemote(p);
    m_options = m_options.withAnchors({});
    if (tab.leftPath == old.rightPath && tab.rightPath == old.leftPath)
        std::swap(m_leftForced, m_rightForced);
    refreshComparison();
    watchSideFiles();
}

void TextComparePageState::startProgressTicker() {
    m_ticker.stop();
    m_stopwatch = QDateTime::currentDateTimeUtc();
    m_ticker.start();
}

void TextComparePageState::stopProgressTicker() {
    m_ticker.stop();
    m_stopwatch.reset();
}

bool TextComparePageState::isCurrent(const std::shared_ptr<Run> &run) const {
    return run->generation == m_runGeneration;
}

void TextComparePageState::finishRun(const std::shared_ptr<Run> &run) {
    if (isCurrent(run))
        m_settledGeneration = run->generation;
    else
        run->cancel.cancel();
    // A run that was overtaken or whose page closed ends "cancelled", never with rows.
    if (run->cancel.isCancelled())
        run->done.reportCanceled();
    run->done.reportFinished();
}

void TextComparePageState::failRun(const std::shared_ptr<Run> &run, const QString &text) {
    if (isCurrent(run)) {
        stopProgressTicker();
        m_errorText = appLocalizationsOf().errorPrefix(text);
        m_loading = false;
        m_progress.reset();
        m_statusText.reset();
        Q_EMIT changed();
    }
    finishRun(run);
}

QFuture<void> TextComparePageState::refreshComparison(bool silent) {
    auto run = std::make_shared<Run>();
    run->silent = silent;
    run->done.reportStarted();
    const QFuture<void> future = run->done.future();
    const QString leftPath = m_tab.leftPath, rightPath = m_tab.rightPath;
    if (leftPath.isEmpty() || rightPath.isEmpty()) {
        finishRun(run);
        return future;
    }
    run->generation = ++m_runGeneration;
    if (m_currentRun)
        m_currentRun->cancel.cancel();
    m_currentRun = run;
    AppController &controller = *m_env.controller;
    auto source = [&](bool left) {
        const QString &path = left ? leftPath : rightPath;
        const bool clipboard = path == kClipboardPath;
        TextSideSource side;
        side.path = path;
        // The clipboard side is always held (empty when there is none); a file side is held
        // while it has edits.
        side.heldLines = clipboard ? controller.documentLines(path).value_or(QStringList())
                                   : controller.documentLines(path);
        const std::shared_ptr<const TextDocument> &doc = document(left);
        bool &fromDocument = left ? m_leftFromDocument : m_rightFromDocument;
        if (fromDocument && !side.heldLines && doc && doc->hasLines())
            side.heldLines = doc->lines();
        fromDocument = false;
        side.forcedEncoding = left ? m_leftForced : m_rightForced;
        side.language = clipboard ? std::nullopt : languageIdForExtension(path);
        return side;
    };
    TextComparisonRequest request;
    request.left = source(true);
    request.right = source(false);
    request.options = m_options;
    request.semanticFallback = DiffAlgorithm::histogram;
    request.form = TextRowForm::document;
    request.cache = controller.sharedDiffResultCache();
    request.stage = run->stage;
    run->leftLanguage = request.left.language;
    run->rightLanguage = request.right.language;
    const auto &t = appLocalizationsOf();
    if (!silent)
        m_loading = true;
    m_progress = 0.0;
    m_statusText = t.readingFiles();
    m_errorText.reset();
    if (!silent)
        startProgressTicker();
    run->dark = m_env.isDark ? m_env.isDark() : false;
    Q_EMIT changed();

    run->job = startJob<TextComparisonResult>(QStringLiteral("text comparison"), run->cancel, [request] {
        TextComparisonResult result = runTextComparison(request);
        // The page edits its rows in place; rows still shared with the result cache would be
        // copied whole by the first keystroke, on this thread.
        result.rows.detach();
        return result;
    });
    whenJobFinished(this, run->job, [this, run](const JobOutcome<TextComparisonResult> &out) {
        // The page takes the result now: the future must not keep its rows shared (the first
        // edit in place would copy them all).
        run->job = QFuture<JobOutcome<TextComparisonResult>>();
        if (out.cancelled())
            return finishRun(run);
        if (!out.value)
            return failRun(run, out.error);
        afterCompare(run, *out.value);
    });
    return future;
}

void TextComparePageState::showRunStage() {
    if (!m_currentRun || !isCurrent(m_currentRun) || m_settledGeneration == m_runGeneration)
        return;
    if (m_currentRun->stage->load() == TextComparisonStage::comparing && m_progress == 0.0) {
        m_progress = 0.15;
        m_statusText = appLocalizationsOf().computingDiff();
    }
}

void TextComparePageState::afterCompare(const std::shared_ptr<Run> &run, const TextComparisonResult &compared) {
    if (!isCurrent(run))
        return finishRun(run);
    if (!compared.readable()) {
        stopProgressTicker();
        m_errorText = appLocalizationsOf().failedToReadFiles();
        m_loading = false;
        m_progress.reset();
        m_statusText.reset();
        Q_EMIT changed();
        return finishRun(run);
    }
    m_options = compared.options; // the semantic choice settled, shown by the options bar at once
    run->compared = compared;
    afterDiff(run, compared.rows);
}

void TextComparePageState::afterDiff(const std::shared_ptr<Run> &run, const DiffRows &rows) {
    if (!isCurrent(run))
        return finishRun(run);
    auto shared = std::make_shared<DiffRows>(rows);
    run->compared.rows = DiffRows(); // the page's list is then the rows' only owner
    m_progress = 0.7;
    m_statusText = appLocalizationsOf().applyingSyntaxHighlighting();
    Q_EMIT changed();
    const bool colour = !m_env.settings || m_env.settings->syntaxHighlighting();
    const TextComparisonResult &compared = run->compared;
    run->rows = shared;
    if (!colour || !m_env.highlight || (!run->leftLanguage && !run->rightLanguage))
        return storeResult(run, nullptr, nullptr);
    auto leftFuture = colourSide(m_env.highlight, run->cancel, compared.left.lines, run->leftLanguage, run->dark);
    auto rightFuture = colourSide(m_env.highlight, run->cancel, compared.right.lines, run->rightLanguage, run->dark);
    whenJobFinished(this, leftFuture, [this, run, rightFuture](const JobOutcome<SideSpans> &leftOut) {
        whenJobFinished(this, rightFuture,
                        [this, run, leftSpans = leftOut.value.value_or(nullptr)](const JobOutcome<SideSpans> &rightOut) {
                            storeResult(run, leftSpans, rightOut.value.value_or(nullptr));
                        });
    });
}

void TextComparePageState::storeResult(const std::shared_ptr<Run> &run, SideSpans left, SideSpans right) {
    if (!isCurrent(run))
        return finishRun(run);
    stopProgressTicker();
    const TextComparisonResult &compared = run->compared;
    replaceRows(run->rows);
    m_rowsFollowEdits = run->silent;
    // Rows shown anew (not following edits): typing after them is a step of its own.
    if (!run->silent)
        endTypingGroup();
    m_loading = false;
    m_progress.reset();
    m_statusText.reset();
    m_errorText.reset();
    for (const bool left : {true, false}) {
        const TextSideRead &side = left ? compared.left : compared.right;
        const std::shared_ptr<const TextDocument> &doc = document(left);
        // A side with a document shows its text (every page of the path shares it); only a side
        // without one keeps the lines compared.
        (left ? m_leftLines : m_rightLines) = doc ? std::nullopt : side.lines;
        if (!doc)
            continue;
        // What the file holds: an edit undone back to it leaves the side unchanged. The run
        // read the document's newest text, so the rows show its revision now.
        if (side.fromFile && side.lines) {
            m_storingOwnLines = true;
            m_env.controller->editedDocuments().setFileLines(sidePath(left), *side.lines);
            m_storingOwnLines = false;
        }
        (left ? m_leftShown : m_rightShown) = doc->revision();
    }
    m_leftLanguage = run->leftLanguage;
    m_rightLanguage = run->rightLanguage;
    m_leftSpans = std::move(left);
    m_rightSpans = std::move(right);
    m_spansDark = run->dark;
    if (compared.left.encoding)
        m_leftEncoding = compared.left.encoding;
    if (compared.right.encoding)
        m_rightEncoding = compared.right.encoding;
    if (compared.left.lineEnding)
        m_leftLineEnding = compared.left.lineEnding;
    if (compared.right.lineEnding)
        m_rightLineEnding = compared.right.lineEnding;
    // A moved row is a difference; no rows at all (two empty files) is identical.
    const bool identical = m_differingRows == 0;
    const QString tabId = m_tab.id;
    Q_EMIT changed();
    m_env.controller->updateTab(tabId, TabUpdate{.isIdentical = identical});
    if (identical && !run->silent && m_env.showIdentical)
        m_env.showIdentical();
    // The run's copies of the lines go: a document edited in place would copy every line while
    // another list still shared them.
    run->compared.left.lines.reset();
    run->compared.right.lines.reset();
    finishRun(run);
}

void TextComparePageState::reloadTextPage() {
    QStringList fetched;
    if (m_env.remote)
        for (const QString &p : {m_tab.leftPath, m_tab.rightPath})
            if (!p.isEmpty() && isRemotePath(p) && m_env.remote->isRemoteFetched(p))
                fetched << p;
    if (fetched.isEmpty()) {
        refreshComparison();
        return;
    }
    // The finished fetch runs the comparison again (silently) through the service's change.
    for (const QString &p : fetched)
        m_env.remote->fetchRemote(p, m_env.promptOrNone());
}

std::optional<QString> TextComparePageState::saveTextPageSides() {
    AppController &controller = *m_env.controller;
    try {
        WriteGuard::run([&] {
            for (const bool left : {true, false}) {
                const QString path = sidePath(left);
                if (path.isEmpty() || path == kClipboardPath || isRemotePath(path) ||
                    !controller.hasDocumentLines(path))
                    continue;
                controller.saveDocumentLines(path, left ? m_leftForced : m_rightForced);
                // The page's own write is no change from outside.
                if (SideFileWatch *w = watch(left))
                    w->noteOwnWrite();
            }
        });
    } catch (const WriteTargetChangedError &e) {
        // Someone replaced the file (or put a link in its place) since the edits began: writing
        // through it could land in another file. Only an explicit choice overwrites; the default
        // keeps the edits in the window.
        const auto &t = appLocalizationsOf();
        QPointer<TextComparePageState> self(this);
        const std::optional<int> answer =
            m_env.ask ? m_env.ask(ChoicePrompt{t.fileReplacedOnDisk(),
                                               t.fileReplacedOnDiskPrompt(e.path()),
                                               {{t.keepMyChanges(), ChoiceButton::Tone::accent, true},
                                                {t.overwrite(), ChoiceButton::Tone::danger}},
                                               true})
                      : std::nullopt;
        if (!self)
            return QString::fromUtf8(e.what());
        if (answer != 1) {
            Q_EMIT changed();
            return t.saveFailed(QString::fromUtf8(e.what()));
        }
        controller.editedDocuments().acceptSaveTarget(e.path());
        return saveTextPageSides();
    } catch (const std::exception &e) {
        const QString text = appLocalizationsOf().saveFailed(QString::fromUtf8(e.what()));
        if (m_env.notice)
            m_env.notice(text);
        return text;
    }
    Q_EMIT changed();
    return std::nullopt;
}

void TextComparePageState::applyDiffOptions(const DiffOptions &options) {
    m_options = options;
    refreshComparison();
}

void TextComparePageState::applyViewOptions(const ViewOptions &options) {
    m_viewOptions = options;
    Q_EMIT changed();
}

void TextComparePageState::setSideEncoding(bool isLeft, const std::optional<QString> &encoding) {
    const QString path = sidePath(isLeft);
    if (!path.isEmpty())
        m_env.controller->discardDocumentEdits(path);
    (isLeft ? m_leftForced : m_rightForced) = encoding;
    refreshComparison();
}

void TextComparePageState::addAnchorPair(AnchorPair pair) {
    QList<AnchorPair> anchors = m_options.anchors;
    anchors.append(pair);
    m_options = m_options.withAnchors(anchors);
    refreshComparison();
}

void TextComparePageState::removeAnchorPair(AnchorPair pair) {
    QList<AnchorPair> anchors = m_options.anchors;
    anchors.removeAll(pair);
    m_options = m_options.withAnchors(anchors);
    refreshComparison();
}

void TextComparePageState::toggleBookmark(int line, bool isLeft, const QString &text) {
    const QString path = sidePath(isLeft);
    if (m_env.controller->hasBookmark(path, line))
        m_env.controller->deleteBookmark(path, line);
    else
        m_env.controller->addBookmark(path, line, text);
}

void TextComparePageState::renameBookmark(int line, bool isLeft, const std::optional<QString> &label) {
    m_env.controller->renameBookmark(sidePath(isLeft), line, label);
}

void TextComparePageState::clearBookmarks(std::optional<bool> isLeft) {
    if (!isLeft || *isLeft)
        m_env.controller->clearBookmarks(m_tab.leftPath);
    if (!isLeft || !*isLeft)
        m_env.controller->clearBookmarks(m_tab.rightPath);
}

void TextComparePageState::storeSideLines(bool isLeft, const QStringList &lines) {
    const QString path = sidePath(isLeft);
    if (path.isEmpty())
        return;
    const std::shared_ptr<const TextDocument> &doc = document(isLeft);
    std::optional<QStringList> &held = isLeft ? m_leftLines : m_rightLines;
    const QStringList *before = doc && doc->hasLines() ? &doc->lines() : held ? &*held : nullptr;
    // The rows on screen follow an edit that changed the line count at once: keys typed before
    // the next comparison ends act on the lines the user sees, never on rows of the old lines.
    const bool newCount = before && before->size() != lines.size();
    if (newCount) {
        const LineEdit edit = lineEditBetween(*before, lines);
        replaceRows(std::make_shared<DiffRows>(rowsAfterLineEdit(*m_changes, isLeft, edit, lines, m_options)));
        m_rowsFollowEdits = true;
    }
    if (!doc)
        held = lines;
    m_storingOwnLines = true;
    m_env.controller->setDocumentLines(path, lines);
    m_storingOwnLines = false;
    if (doc)
        (isLeft ? m_leftShown : m_rightShown) = doc->revision();
    if (newCount)
        Q_EMIT changed();
}

bool TextComparePageState::editSideLines(bool isLeft, int first, int removed, const QStringList &inserted) {
    const QString path = sidePath(isLeft);
    const std::shared_ptr<const TextDocument> doc = document(isLeft);
    if (path.isEmpty() || !doc)
        return false;
    QPointer<TextComparePageState> self(this);
    m_storingOwnLines = true;
    m_ownEditSide = isLeft;
    const bool done = m_env.controller->editDocumentLines(path, first, removed, inserted);
    if (!self)
        return done;
    m_storingOwnLines = false;
    m_ownEditSide.reset();
    if (done)
        (isLeft ? m_leftShown : m_rightShown) = doc->revision();
    return done;
}

void TextComparePageState::onLinesEdited(const QString &path, const LineEdit &edit) {
    if (!m_started || path.isEmpty())
        return;
    bool follow = false;
    for (const bool left : {true, false}) {
        const std::shared_ptr<const TextDocument> &doc = document(left);
        // Rows of no result yet have nothing to follow: the run under way reads the new text.
        if (sidePath(left) != path || !doc || !(left ? m_leftShown : m_rightShown))
            continue;
        const QStringList &lines = doc->lines();
        // The rows follow the document at once, so the view never reads its lines on rows of
        // older ones. An edit that moved lines gets rows that a run aligns properly later.
        if (edit.removed != edit.inserted) {
            replaceRows(std::make_shared<DiffRows>(rowsAfterLineEdit(*m_changes, left, edit, lines, m_options)));
            if (m_ownEditSide != left)
                m_followedEdit = FollowedLineEdit{m_rowsRevision, left, edit};
            follow = true;
        } else if (m_ownEditSide != left) {
            // The view patches the row of its own edit itself (patchChangeRows).
            for (int i = 0; i < edit.inserted; ++i) {
                const std::optional<int> row = changeRowOfLine(*m_changes, left, edit.first + i, m_lastPatchedRow);
                std::optional<DiffLine> rebuilt =
                    row ? rebuiltChangeRow(m_changes->at(*row), left, edit.first + i, lines, m_options) : std::nullopt;
                if (!rebuilt)
                    continue;
                patchRows(*row, 1, DiffRows{std::move(*rebuilt)});
                m_lastPatchedRow = *row;
                follow = true;
            }
        }
    }
    if (!follow)
        return;
    m_rowsFollowEdits = true;
    Q_EMIT changed();
}

void TextComparePageState::recordSideEdit(bool isLeft, const QStringList &linesBefore) {
    const QString path = sidePath(isLeft);
    if (!path.isEmpty())
        m_env.controller->recordEdit(path, linesBefore);
}

void TextComparePageState::recordSideTyping(bool isLeft, const QStringList &linesBefore) {
    const QString path = sidePath(isLeft);
    if (!path.isEmpty())
        m_env.controller->recordTyping(path, isLeft, linesBefore);
}

void TextComparePageState::endTypingGroup() { m_env.controller->endTyping(); }

void TextComparePageState::patchChangeRows(bool isLeft, int lineIndex, const QStringList &lines) {
    // The rows on screen always show the edited lines (see storeSideLines), so the one row can be
    // patched even while a run is under way; that run read older lines, so a newer one replaces it.
    const std::optional<int> row = changeRowOfLine(*m_changes, isLeft, lineIndex, m_lastPatchedRow);
    std::optional<DiffLine> rebuilt =
        row ? rebuiltChangeRow(m_changes->at(*row), isLeft, lineIndex, lines, m_options) : std::nullopt;
    if (!rebuilt || m_settledGeneration != m_runGeneration) {
        refreshComparison(true);
        if (!rebuilt)
            return;
    }
    m_lastPatchedRow = *row;
    patchRows(*row, 1, DiffRows{std::move(*rebuilt)});
    m_rowsFollowEdits = true;
    const bool identical = m_differingRows == 0;
    Q_EMIT changed();
    m_env.controller->updateTab(m_tab.id, TabUpdate{.isIdentical = identical});
}

namespace {
int differingRows(const DiffRows &rows) {
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const DiffLine &r) { return r.status != DiffStatus::same; }));
}
} // namespace

void TextComparePageState::replaceRows(std::shared_ptr<DiffRows> rows) {
    m_changes = std::move(rows);
    ++m_rowsRevision;
    m_differingRows = differingRows(*m_changes);
    m_lastPatchedRow = -1;
}

void TextComparePageState::patchRows(int first, int removed, const DiffRows &inserted) {
    RowsPatch patch;
    patch.revision = ++m_rowsRevision;
    patch.first = first;
    patch.before = m_changes->mid(first, removed);
    patch.inserted = int(inserted.size());
    m_differingRows += differingRows(inserted) - differingRows(patch.before);
    // Written through the one list the view also reads: no copy of the other rows. (A list that
    // still shares its rows with another, such as the result cache's, is copied once here.)
    DiffRows &rows = *m_changes;
    const int common = std::min(removed, patch.inserted);
    for (int i = 0; i < common; ++i)
        rows[first + i] = inserted.at(i);
    if (removed > common)
        rows.erase(rows.begin() + first + common, rows.begin() + first + removed);
    for (int i = common; i < patch.inserted; ++i)
        rows.insert(first + i, inserted.at(i));
    m_lastPatch = std::move(patch);
}

// The restored lines reach every page that shows their path through onDocumentChanged.
void TextComparePageState::undoLastEdit() { m_env.controller->undoLastEdit(); }

void TextComparePageState::redoLastEdit() { m_env.controller->redoLastEdit(); }

void TextComparePageState::onDocumentChanged(const QString &path) {
    if (!m_started || m_storingOwnLines || path.isEmpty() || (path != m_tab.leftPath && path != m_tab.rightPath))
        return;
    // Another page's edit, an undo, a redo, a save or a discard. When no run is under way and the
    // side already shows the path's lines (a save of them), there is nothing to compare again; a
    // run under way may have read the lines before the change.
    if (m_settledGeneration == m_runGeneration) {
        bool shown = true;
        for (const bool left : {true, false}) {
            if (sidePath(left) != path)
                continue;
            const std::shared_ptr<const TextDocument> &doc = document(left);
            const std::optional<quint64> &revision = left ? m_leftShown : m_rightShown;
            shown = shown && doc && revision && *revision == doc->revision();
        }
        if (shown)
            return;
    }
    // A file's text that another tab read anew is shown as it read it.
    for (const bool left : {true, false}) {
        const std::shared_ptr<const TextDocument> &doc = document(left);
        if (sidePath(left) == path && doc && !doc->isEdited())
            (left ? m_leftFromDocument : m_rightFromDocument) = true;
    }
    refreshComparison(true);
}

void TextComparePageState::rehighlightSides() {
    if (!sideLines(true) || !m_env.highlight)
        return;
    const bool dark = m_env.isDark ? m_env.isDark() : false;
    if (dark == m_spansDark)
        return;
    m_spansDark = dark;
    const quint64 generation = ++m_highlightGeneration;
    m_highlightCancel.cancel();
    m_highlightCancel = JobCancelToken();
    auto leftFuture = colourSide(m_env.highlight, m_highlightCancel, sideLines(true), m_leftLanguage, dark);
    auto rightFuture = colourSide(m_env.highlight, m_highlightCancel, sideLines(false), m_rightLanguage, dark);
    whenJobFinished(this, leftFuture, [this, generation, rightFuture](const JobOutcome<SideSpans> &leftOut) {
        whenJobFinished(this, rightFuture, [this, generation, leftSpans = leftOut.value.value_or(nullptr)](const JobOutcome<SideSpans> &rightOut) {
            if (generation != m_highlightGeneration)
                return;
            m_leftSpans = leftSpans;
            m_rightSpans = rightOut.value.value_or(nullptr);
            Q_EMIT changed();
        });
    });
}

void TextComparePageState::onRemoteChanged() {
    if (!m_env.remote)
        return;
    bool due = false;
    for (const QString &p : {m_tab.leftPath, m_tab.rightPath}) {
        if (p.isEmpty() || !isRemotePath(p))
            continue;
        const int phase = int(m_env.remote->fetchStateOf(p).phase);
        const auto last = m_lastRemotePhases.constFind(p);
        if (phase == int(RemoteFetchPhase::success) &&
            (last == m_lastRemotePhases.constEnd() || *last != int(RemoteFetchPhase::success)))
            due = true;
        m_lastRemotePhases.insert(p, phase);
    }
    if (due)
        refreshComparison(true);
}

void TextComparePageState::stopWatchingSides() {
    delete m_leftWatch.data();
    delete m_rightWatch.data();
}

void TextComparePageState::watchSideFiles() {
    stopWatchingSides();
    for (const bool left : {true, false}) {
        const QString path = sidePath(left);
        if (path.isEmpty() || path == kClipboardPath || isRemotePath(path))
            continue;
        auto *w = new SideFileWatch(path, m_env.watchDebounceMs, this);
        if (!w->isWatching()) {
            delete w; // a side that cannot be watched never raises the dialog
            continue;
        }
        connect(w, &SideFileWatch::settled, this, [this, left] { handleExternalChange(left); });
        (left ? m_leftWatch : m_rightWatch) = w;
    }
}

void TextComparePageState::handleExternalChange(bool isLeft) {
    if (m_changeDialogOpen || !m_env.ask)
        return;
    const auto &t = appLocalizationsOf();
    m_changeDialogOpen = true;
    QPointer<TextComparePageState> self(this);
    // The question names the file: with two sides open the user must know which one changed.
    const QString changed = sidePath(isLeft);
    const std::optional<int> answer =
        m_env.ask(ChoicePrompt{t.fileModifiedExternally(),
                               QDir::toNativeSeparators(changed) + QStringLiteral("\n\n") +
                                   t.fileModifiedExternallyPrompt(),
                               {{t.reload(), ChoiceButton::Tone::accent, true},
                                {t.keepMyChanges(), ChoiceButton::Tone::plain},
                                {t.discardMyChanges(), ChoiceButton::Tone::danger}},
                               false});
    if (!self)
        return; // the page closed while the dialog was open
    m_changeDialogOpen = false;
    const QString path = sidePath(isLeft);
    if (!answer || *answer == 1 || path.isEmpty() || path != changed)
        return;
    m_env.controller->discardDocumentEdits(path);
    // Reload reads the file again; discarding refreshes at once too, so the rows stop showing
    // the edits that are gone.
    refreshComparison(*answer == 2);
}

} // namespace pelidorn
