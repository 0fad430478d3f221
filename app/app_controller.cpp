/*
 * Holds the application's shared state and ties the tabs, edited documents, undo histories, merge
 * outputs, profiles and recent lists together. A queued load fills the lists from the settings
 * store and then opens what the start asked for. A text edit is noted in the active tab's undo
 * history before the edited documents take it, because the history needs the text as it was.
 * Changes to profiles and recent lists update memory first and are then written to the store.
 * Saving an output file also notes whether its merge was settled, and closing the tab later turns
 * that note into an exit code for whoever waits.
 */
#include "app/app_controller.h"

#include "engine/path_names.h"

#include "engine/json_read.h"
#include "engine/logging.h"
#include "engine/private_dir.h"
#include "engine/remote_path.h"
#include "engine/text_decoding.h"
#include "engine/write_guard.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <limits>
#include <utility>

namespace pelidorn {

namespace k = settings_keys;
using json = nlohmann::ordered_json;

namespace {

// A profile file larger than this is not a profile file.
constexpr qint64 maxImportBytes = 16 * 1024 * 1024;
// A profile has a dozen members; more in one import than a person could manage is not a profile file.
constexpr int maxImportedProfiles = 1000;
// Checked on the map-backed value, before an element is copied into the ordered type, where
// looking up a member by name walks the members one by one.
constexpr size_t maxProfileMembers = 64;

std::string utf8(const QString &s) { return s.toStdString(); }
QString fromUtf8(const std::string &s) { return QString::fromStdString(s); }

// An indent of -1 gives a single line. The replace handler turns invalid UTF-8 into the
// replacement character; the default handler would throw in the middle of a save.
std::string dumpCompact(const json &j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Reads an optional member: absent or null keeps the default; another type than the expected
// one is a fault of the whole record.
template <typename T>
bool readMember(const json &obj, const char *key, T &out, QString *error) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return true;
    // Every type other than bool takes the text branch, so a member of another kind, such as a
    // number, needs a branch of its own here.
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) {
            if (error) *error = QStringLiteral("\"%1\" is not a bool").arg(QLatin1String(key));
            return false;
        }
        out = it->template get<bool>();
    } else {
        if (!it->is_string()) {
            if (error) *error = QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
            return false;
        }
        out = fromUtf8(it->template get<std::string>());
    }
    return true;
}

std::optional<json> parseJson(const QByteArray &bytes) {
    return parseBoundedJson(bytes);
}

// A stored JSON list, each element read by `read` (which answers none, with the reason in *error,
// for an element it refuses); none with the reason when the text is not a JSON list or an element
// is refused.
template <typename T, typename Read>
std::optional<QList<T>> readJsonList(const QByteArray &bytes, Read read, QString *error) {
    const auto parsed = parseJson(bytes);
    if (!parsed) {
        *error = QStringLiteral("not JSON");
        return std::nullopt;
    }
    if (!parsed->is_array()) {
        *error = QStringLiteral("not a list");
        return std::nullopt;
    }
    QList<T> list;
    for (const auto &element : *parsed) {
        // The reader writes its reason into the same error text the caller sees. One refused
        // element gives up the whole list, so callers get either all elements or none.
        std::optional<T> value = read(element, error);
        if (!value)
            return std::nullopt;
        list << std::move(*value);
    }
    return list;
}

// Empty when there is no private runtime folder; loadAppController then has no file to look at and
// offers no restore.
QString defaultAutosavePath() {
    const auto dir = privateRuntimeDir();
    return dir ? *dir + QStringLiteral("/pelidorn_autosave.pelidorn") : QString();
}

} // namespace

json profileToJson(const DiffProfile &p) {
    json j = json::object();
    j["id"] = utf8(p.id);
    j["name"] = utf8(p.name);
    j["ignoreCase"] = p.ignoreCase;
    j["ignoreLineEndings"] = p.ignoreLineEndings;
    j["ignoreTrailingWhitespace"] = p.ignoreTrailingWhitespace;
    j["ignoreAllWhitespace"] = p.ignoreAllWhitespace;
    j["diffAlgorithm"] = utf8(enumName(p.diffAlgorithm));
    j["detectMoves"] = p.detectMoves;
    j["ignorePatterns"] = utf8(p.ignorePatterns);
    return j;
}

std::optional<DiffProfile> profileFromJson(const json &j, QString *error) {
    if (!j.is_object()) {
        if (error) *error = QStringLiteral("a profile is not an object");
        return std::nullopt;
    }
    DiffProfile p;
    QString algorithm;
    // The chain stops at the first member of a wrong type, so the error names that one: {"id":
    // "1", "name": 5} gives "name" is not a text, and the later members are not looked at.
    const bool ok = readMember(j, "id", p.id, error) && readMember(j, "name", p.name, error) &&
                    readMember(j, "ignoreCase", p.ignoreCase, error) &&
                    readMember(j, "ignoreLineEndings", p.ignoreLineEndings, error) &&
                    readMember(j, "ignoreTrailingWhitespace", p.ignoreTrailingWhitespace, error) &&
                    readMember(j, "ignoreAllWhitespace", p.ignoreAllWhitespace, error) &&
                    readMember(j, "diffAlgorithm", algorithm, error) &&
                    readMember(j, "detectMoves", p.detectMoves, error) &&
                    readMember(j, "ignorePatterns", p.ignorePatterns, error);
    if (!ok)
        return std::nullopt;
    p.diffAlgorithm = diffAlgorithmFromName(algorithm).value_or(DiffAlgorithm::histogram);
    return p;
}

// Put together by hand because the library's dump gives either one single line or one member per
// line, not one object per line. An empty list gives "[]".
QString writeProfilesJson(const QList<DiffProfile> &profiles) {
    QStringList objects;
    for (const DiffProfile &p : profiles) {
        QStringList entries;
        const json j = profileToJson(p);
        // Both texts go into one arg() call, which fills the two places at once: a "%1" inside a
        // profile's own text stays as it is. Keys are written without escaping, which holds as
        // long as profileToJson uses plain names.
        for (auto it = j.begin(); it != j.end(); ++it)
            entries << QStringLiteral("\"%1\": %2").arg(fromUtf8(it.key()), fromUtf8(dumpCompact(it.value())));
        objects << QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    return QLatin1Char('[') + objects.join(QStringLiteral(",\n")) + QLatin1Char(']');
}

json recentComparisonToJson(const RecentComparison &r) {
    json j = json::object();
    j["leftPath"] = utf8(r.leftPath);
    j["rightPath"] = utf8(r.rightPath);
    j["type"] = utf8(enumName(r.type));
    j["timestamp"] = utf8(isoTimeText(r.timestamp));
    return j;
}

// Strict about the paths and the timestamp, lenient about the type. A refusal here costs more than
// one entry: through readJsonList it refuses the whole stored list.
std::optional<RecentComparison> recentFromJson(const json &j, QString *error) {
    auto fail = [error](const QString &why) -> std::optional<RecentComparison> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!j.is_object())
        return fail(QStringLiteral("a recent comparison is not an object"));
    const auto left = j.find("leftPath");
    const auto right = j.find("rightPath");
    const auto stamp = j.find("timestamp");
    if (left == j.end() || !left->is_string() || right == j.end() || !right->is_string())
        return fail(QStringLiteral("a recent comparison lacks its paths"));
    if (stamp == j.end() || !stamp->is_string())
        return fail(QStringLiteral("a recent comparison lacks its timestamp"));
    const auto time = parseIsoTime(fromUtf8(stamp->get<std::string>()));
    if (!time)
        return fail(QStringLiteral("a recent comparison has an invalid timestamp"));
    RecentComparison r;
    r.leftPath = fromUtf8(left->get<std::string>());
    r.rightPath = fromUtf8(right->get<std::string>());
    const auto type = j.find("type");
    // A type that is present but not a text also reads as file instead of failing the record.
    r.type = (type != j.end() && type->is_string()) ? comparisonTypeFromName(fromUtf8(type->get<std::string>()))
                                                     : ComparisonType::file;
    r.timestamp = *time;
    return r;
}

QString newProfileId() { return appIdSource().next(); }

AppController::AppController(SettingsStore &store, AppStart start, QObject *parent)
    : QObject(parent), m_store(store), m_start(std::move(start)) {
    // Copied out now because loadAppController resets the pending merge once it opens it, while
    // saveDocumentLines needs the output path for the rest of the run.
    if (m_start.isMergeLaunch && m_start.pendingMerge)
        m_mergeLaunchOutput = m_start.pendingMerge->output;
    // An edit concerns only the pages that show its path: it is not a change of everything.
    connect(&m_documents, &EditedDocuments::documentChanged, this, &AppController::documentChanged);
    connect(&m_documents, &EditedDocuments::linesEdited, this, &AppController::linesEdited);
    connect(&m_documents, &EditedDocuments::bookmarksChanged, this, &AppController::changed);
    connect(&m_tabManager, &TabManager::changed, this, &AppController::changed);
    // Connected after the signal that passes changes on, so listeners hear of a closed tab before
    // its waiting caller gets the outcome.
    connect(&m_tabManager, &TabManager::changed, this, &AppController::reportClosedAwaitedMerges);
    m_tabManager.setRecentRecorder([this](const QString &left, const QString &right, ComparisonType type) {
        recordRecentComparison(left, right, type);
    });
    // Queued, so the load runs from the event loop after the creator has had the chance to connect
    // to appStateLoaded() and changed(). With this object as the context, the call is dropped if
    // the controller is destroyed first.
    QMetaObject::invokeMethod(this, [this] { loadAppController(); }, Qt::QueuedConnection);
}

// Fills the lists before it opens any tab: a recent comparison recorded while a start tab opens
// then joins the loaded list, where the reverse order would let the load overwrite it.
void AppController::loadAppController() {
    if (m_loadStarted)
        return;
    // Set before any work, so a direct call followed by the queued one, or a call made from a
    // listener during the load, does not load twice.
    m_loadStarted = true;

    // A damaged path history is dropped with a warning; the rest of the state still loads.
    m_pathHistory.clear();
    {
        QString error;
        // This element reader gives no reason when it refuses an entry, which is why the warning
        // below uses a fixed text and not the error.
        const auto paths = readJsonList<QString>(
            m_store.getString(k::pathHistory).value_or(QStringLiteral("[]")).toUtf8(),
            [](const json &e, QString *) -> std::optional<QString> {
                if (!e.is_string())
                    return std::nullopt;
                return fromUtf8(e.get<std::string>());
            },
            &error);
        if (paths)
            m_pathHistory = *paths;
        else
            logWarning(QStringLiteral("Failed to parse path history"), QStringLiteral("not a list of texts"));
    }

    loadRecentComparisons();

    m_diffProfiles.clear();
    {
        QString error;
        const auto profiles = readJsonList<DiffProfile>(
            m_store.getString(k::diffProfiles).value_or(QStringLiteral("[]")).toUtf8(), profileFromJson, &error);
        if (profiles)
            m_diffProfiles = *profiles;
        else
            logWarning(QStringLiteral("Failed to parse diff profiles"), error);
    }

    const QString defaultId = m_store.getString(k::defaultProfileId).value_or(QString());
    // The store holds an empty text for "no default profile", as saveProfiles writes it, and it is
    // turned back into none here.
    m_defaultProfileId = defaultId.isEmpty() ? std::nullopt : std::optional<QString>(defaultId);

    const qint64 capacity = m_store.getInt(k::diffCacheSize).value_or(50);
    // Clamped before the narrowing to int: a stored -5 gives capacity 0, and a number above the
    // int range gives the largest int. This replaces the cache made at construction, so a holder
    // of the earlier pointer keeps the old one.
    m_cache = std::make_shared<DiffResultCache>(int(std::clamp<qint64>(capacity, 0, std::numeric_limits<int>::max())));

    const QString autosave = m_start.autosavePath.isEmpty() ? defaultAutosavePath() : m_start.autosavePath;
    // A restore is offered only when the start named no paths and the autosave is a regular file
    // with something in it; an empty file does not count.
    if (!autosave.isEmpty() && m_start.startPaths.isEmpty()) {
        const QFileInfo info(autosave);
        m_restoreOffered = info.isFile() && info.size() > 0;
    }

    // Set before the signals, so a listener that asks isAppStateLoaded() gets true. The start tabs
    // are not open yet at that moment.
    m_appStateLoaded = true;
    Q_EMIT appStateLoaded();
    Q_EMIT changed();

    if (!m_start.startPaths.isEmpty()) {
        // Two start paths name their tab as any opened pair is named ("a.txt ↔ b.txt").
        const QString left = m_start.startPaths.value(0), right = m_start.startPaths.value(1);
        // value() gives an empty text for a missing index, so a start with one path has an empty
        // right side and passes no title.
        const std::optional<QString> title =
            left.isEmpty() || right.isEmpty() ? std::nullopt : std::optional<QString>(sidePairTitle(left, right));
        if (m_start.startType == ComparisonType::archive)
            m_tabManager.openArchiveTab(left, right);
        else
            addComparisonTabFromUi(m_start.startType.value_or(ComparisonType::file), left, right, title);
    }
    if (m_start.pendingMerge) {
        // Taken out of the start data before the tab opens, so listeners notified by the new tab
        // already find no pending merge.
        const MergeLaunchRequest request = *m_start.pendingMerge;
        m_start.pendingMerge.reset();
        openMergeRequest(request);
    }
}

// One refused entry leaves the list empty, with the reason in the warning, and the rest of the
// load goes on.
void AppController::loadRecentComparisons() {
    m_recent.clear();
    QString error;
    const auto list = readJsonList<RecentComparison>(
        m_store.getString(k::recentComparisons).value_or(QStringLiteral("[]")).toUtf8(), recentFromJson, &error);
    if (list)
        m_recent = *list;
    else
        logWarning(QStringLiteral("Failed to parse recent comparisons"), error);
}

void AppController::openComparison(const QString &leftPath, const QString &rightPath) {
    m_tabManager.openComparison(leftPath, rightPath);
}

void AppController::addComparisonTabFromUi(ComparisonType type, const QString &leftPath, const QString &rightPath,
                                           const std::optional<QString> &title) {
    m_tabManager.addComparisonTab(leftPath, rightPath, title, type);
}

void AppController::openFilePairTab(const QString &leftPath, const QString &rightPath) {
    m_tabManager.openFilePairTab(leftPath, rightPath);
}

void AppController::addMergeTab(const QString &base, const QString &left, const QString &right,
                                const QString &output, const std::optional<QString> &title) {
    m_tabManager.addMergeTab(base, left, right, output, title);
}

void AppController::openMergeRequest(const MergeLaunchRequest &request, std::function<void(int)> outcome) {
    m_tabManager.addMergeTab(request.base, request.left, request.right, request.output);
    // Relies on addMergeTab putting the new tab last. If tabs were ever inserted elsewhere, the
    // outcome would be tied to the wrong tab id.
    if (outcome && m_tabManager.count() > 0)
        m_awaitedMerges.insert(m_tabManager.tabs().last().id, AwaitedMerge{request.output, std::move(outcome)});
}

// Runs on every tab change and finds closed merges by comparison: an awaited id that is no longer
// among the open tabs has been closed, whichever way that happened.
void AppController::reportClosedAwaitedMerges() {
    if (m_awaitedMerges.isEmpty())
        return;
    QSet<QString> open;
    for (const ComparisonTab &tab : m_tabManager.tabs())
        open.insert(tab.id);
    for (auto it = m_awaitedMerges.begin(); it != m_awaitedMerges.end();) {
        if (open.contains(it.key())) {
            ++it;
            continue;
        }
        // Copied and erased before the callback runs. Erasing destroys the stored entry, and with
        // it gone a tab change caused by the callback cannot report this merge a second time.
        const AwaitedMerge done = *it;
        it = m_awaitedMerges.erase(it);
        // 0 when the last save left no conflict open; a tab closed without any save keeps the
        // initial false and gives 1.
        done.outcome(done.savedResolved ? 0 : 1);
    }
}

void AppController::settleAwaitedMerges() {
    // The table is emptied before the callbacks run, so tabs that close during or after this find
    // nothing left to report.
    const auto awaited = std::exchange(m_awaitedMerges, {});
    for (const AwaitedMerge &merge : awaited)
        merge.outcome(merge.savedResolved ? 0 : 1);
}

bool AppController::savedMergeResolved(const QString &tabId, const QStringList &lines) const {
    // The merge document knows what is still open; without one (no page merged), the saved text
    // tells by its markers.
    const auto document = m_mergeDocuments.value(tabId);
    if (document && document->inputs)
        return document->unresolvedCount() == 0;
    return !holdsConflictMarkers(lines);
}

void AppController::openGitTab(const QString &repoPath) { m_tabManager.openGitTab(repoPath); }

void AppController::updateTab(const QString &tabId, const TabUpdate &update) { m_tabManager.updateTab(tabId, update); }

void AppController::closeTab(int index) {
    // The id has to be read before the tab goes, because afterwards the index means another tab or
    // none. Dropping the merge document loses no outcome: savedResolved was noted at the time of
    // the save.
    if (index >= 0 && index < m_tabManager.count())
        m_mergeDocuments.remove(m_tabManager.tabs()[index].id);
    m_tabManager.closeTab(index);
}

void AppController::setActiveIndex(int index) { m_tabManager.setActiveIndex(index); }

// "a\r\nb" becomes the lines "a\r" and "b", and an empty text becomes one empty line. The lines
// are stored before the tab opens, so the text is already there when the tab looks up the pseudo
// path.
void AppController::compareFromClipboard(const QString &clipboardText) {
    // Split at "\n" only: a carriage return before it stays at the end of its line.
    setDocumentLines(kClipboardPath, clipboardText.split(QLatin1Char('\n')));
    addComparisonTabFromUi(ComparisonType::file, kClipboardPath, QString(), QStringLiteral("<clipboard>"));
}

void AppController::discardDocumentEdits(const QString &path) {
    m_documents.removeDocumentLines(path);
    m_tabManager.removeUndoEntriesForPath(path);
    Q_EMIT changed();
}

void AppController::saveDocumentLines(const QString &path, const std::optional<QString> &forcedEncoding) {
    DocumentSaveHooks hooks;
    hooks.removeUndoEntriesForPath = [this](const QString &p) { m_tabManager.removeUndoEntriesForPath(p); };
    // Read before the save because a successful one drops the lines, and the conflict marker check
    // below still needs them. None means the path had no edits, and the noted merge results then
    // stay as they were.
    const std::optional<QStringList> lines = m_documents.documentLines(path);
    // The qualified name reaches the free function; without it the call would mean this method.
    // When it throws, nothing below runs, so a failed write does not mark a merge as resolved.
    pelidorn::saveDocumentLines(m_documents, path, hooks, forcedEncoding);
    if (lines && m_mergeLaunchOutput && path == *m_mergeLaunchOutput) {
        // The merge document knows what is still open; without one (no page merged), the saved
        // text tells by its markers.
        std::optional<bool> resolved;
        for (const auto &document : std::as_const(m_mergeDocuments))
            if (document->outputPath == path && document->inputs)
                resolved = document->unresolvedCount() == 0;
        // Each save sets the result anew: saving again with a conflict reopened turns the exit
        // code back to 1.
        m_mergeLaunchResolved = resolved.value_or(!holdsConflictMarkers(*lines));
    }
    // The awaited merges are matched by output path but judged by tab id, since the merge document
    // belongs to the tab.
    if (lines)
        for (auto it = m_awaitedMerges.begin(); it != m_awaitedMerges.end(); ++it)
            if (it->outputPath == path)
                it->savedResolved = savedMergeResolved(it.key(), *lines);
}

std::shared_ptr<MergeOutputDocument> AppController::mergeDocument(const QString &tabId) {
    // The reference points into the table, where the lookup has inserted a null pointer for a new
    // id. Assigning through it stores the new document, so later calls for the tab share the same
    // one.
    auto &document = m_mergeDocuments[tabId];
    if (!document)
        document = std::make_shared<MergeOutputDocument>();
    return document;
}

namespace {
// Null while no tab is open. The pointer is borrowed from the tab, so callers fetch it for each
// operation and do not keep it.
UndoHistory *activeHistory(TabManager &tabs) {
    if (tabs.count() == 0)
        return nullptr;
    return tabs.tabs().at(tabs.clampedActiveIndex()).history.get();
}
} // namespace

void AppController::setDocumentLines(const QString &path, const QStringList &lines) {
    UndoHistory *h = activeHistory(m_tabManager);
    // An entry grown by records learns what this whole new text changed.
    if (const QStringList *current = m_documents.currentLines(path); h && current && h->isOpenFor(path)) {
        // Must happen before the documents take the new lines, because current points at the text
        // being replaced. An edit with first 1, removed 1 and inserted 2 passes lines.mid(1, 2),
        // the second and third of the new lines.
        const LineEdit edit = lineEditBetween(*current, lines);
        h->noteEdit(path, *current, edit.first, edit.removed, lines.mid(edit.first, edit.inserted));
    }
    m_documents.setDocumentLines(path, lines);
    if (h)
        h->noteLines(path, lines);
}

bool AppController::editDocumentLines(const QString &path, int first, int removed, const QStringList &inserted) {
    const QStringList *current = m_documents.currentLines(path);
    // The end of the text is a valid place: with 5 lines, first 5 and removed 0 appends, while
    // first 4 and removed 2 is refused because 6 is past the end.
    if (!current || first < 0 || removed < 0 || first + removed > current->size())
        return false;
    // Noted first, while current still holds the lines the edit removes. With no tab open the edit
    // is made all the same, without an undo entry.
    if (UndoHistory *h = activeHistory(m_tabManager))
        h->noteEdit(path, *current, first, removed, inserted);
    return m_documents.editLines(path, first, removed, inserted);
}

void AppController::recordEdit(const QString &path, const QStringList &linesBefore) {
    UndoHistory *h = activeHistory(m_tabManager);
    if (!h)
        return;
    // A path whose text is known grows its entry from the edits themselves: no copy of the lines.
    if (m_documents.currentLines(path))
        h->openEdit(path);
    else
        h->openEdit(path, linesBefore);
}

// Chooses like recordEdit: the given lines are passed on only when the path has no text held here.
void AppController::recordTyping(const QString &path, bool leftSide, const QStringList &linesBefore) {
    UndoHistory *h = activeHistory(m_tabManager);
    if (!h)
        return;
    if (m_documents.currentLines(path))
        h->typeInto(path, leftSide);
    else
        h->typeInto(path, leftSide, linesBefore);
}

void AppController::endTyping() {
    if (UndoHistory *h = activeHistory(m_tabManager))
        h->endTyping();
}

std::optional<QString> AppController::applyHistoryStep(bool undo) {
    UndoHistory *h = activeHistory(m_tabManager);
    if (!h)
        return std::nullopt;
    // Popping takes the entry off its stack at once, so each return of none below this point drops
    // it for good.
    const std::optional<UndoEntry> entry = undo ? h->popUndo() : h->popRedo();
    if (!entry)
        return std::nullopt;
    // A path back at its file's text holds no lines; the file's lines are its current text then.
    const QStringList *current = m_documents.currentLines(entry->path);
    if (!current || !undoEntryFits(*current, *entry, !undo))
        return std::nullopt;
    // The entry moves to the other stack unchanged; the direction is chosen when it is applied, so
    // one entry serves undo and redo in turn.
    if (undo)
        h->pushRedo(*entry);
    else
        h->pushUndo(*entry);
    // An entry with first 3, removed [a] and inserted [x, y] is undone by replacing the two lines
    // from 3 on with [a], and redone by replacing that one line with [x, y].
    const QStringList &from = undo ? entry->inserted : entry->removed;
    const QStringList &to = undo ? entry->removed : entry->inserted;
    // Goes straight to the documents and not through editDocumentLines, which would note the step
    // in the history as a new edit.
    m_documents.editLines(entry->path, entry->first, int(from.size()), to);
    return entry->path;
}

std::optional<QString> AppController::undoLastEdit() { return applyHistoryStep(true); }

std::optional<QString> AppController::redoLastEdit() { return applyHistoryStep(false); }

void AppController::addProfile(const DiffProfile &profile) {
    QList<DiffProfile> next = m_diffProfiles;
    next << profile;
    m_diffProfiles = next;
    Q_EMIT changed();
    saveProfiles();
}

// Replaces every profile with the same id. An unknown id changes nothing in the list, yet the
// notice and the save still follow.
void AppController::updateProfile(const DiffProfile &profile) {
    QList<DiffProfile> next = m_diffProfiles;
    for (DiffProfile &p : next)
        if (p.id == profile.id)
            p = profile;
    m_diffProfiles = next;
    Q_EMIT changed();
    saveProfiles();
}

void AppController::deleteProfile(const QString &id) {
    QList<DiffProfile> next;
    for (const DiffProfile &p : m_diffProfiles)
        if (p.id != id)
            next << p;
    m_diffProfiles = next;
    // A default that named the deleted profile is cleared along with it, so no id without a
    // profile is saved. With no default set the comparison is false.
    if (m_defaultProfileId == id)
        m_defaultProfileId.reset();
    Q_EMIT changed();
    saveProfiles();
}

void AppController::setDefaultProfile(const std::optional<QString> &id) {
    m_defaultProfileId = id;
    Q_EMIT changed();
    saveProfiles();
}

bool AppController::saveProfiles() {
    json list = json::array();
    for (const DiffProfile &p : m_diffProfiles)
        list.push_back(profileToJson(p));
    // Both writes are made before the results are joined; joining the calls themselves with &&
    // would skip the default id whenever the list failed to save.
    const bool a = m_store.setString(k::diffProfiles, fromUtf8(dumpCompact(list)));
    const bool b = m_store.setString(k::defaultProfileId, m_defaultProfileId.value_or(QString()));
    return a && b;
}

std::optional<int> AppController::importProfiles(const FilePicker &picker) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::open;
    request.extensions = QStringList{QStringLiteral("json")};
    // A picker that holds no function counts as a cancelled dialog.
    const auto path = picker ? picker(request) : std::nullopt;
    if (!path || path->isEmpty())
        return std::nullopt;

    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxImportBytes)
        return std::nullopt;
    // Asks for one byte more than the limit, 16777217 in all, because the size checked above may
    // be out of date or unknown: a file that has grown since shows itself by that extra byte.
    const QByteArray bytes = file.read(maxImportBytes + 1);
    if (bytes.size() > maxImportBytes)
        return std::nullopt;
    // Read with the map-backed JSON type: the ordered one looks members up one by one, so a file
    // with a large object would take minutes to parse.
    const auto read = parseBoundedJsonMap(bytes);
    if (!read || !read->is_array() || read->size() > size_t(maxImportedProfiles))
        return std::nullopt;
    const nlohmann::json &parsed = *read;
    // All or nothing: a file that fails half-way adds no profile, and the list is written once.
    QList<DiffProfile> imported;
    for (const auto &element : parsed) {
        // Entries that are not objects are passed over, not refused: [1, {"name": "x"}] adds one
        // profile and gives 1.
        if (!element.is_object())
            continue; // not a profile at all
        if (element.size() > maxProfileMembers)
            return std::nullopt;
        // profileFromJson takes the ordered type, hence the conversion. It looks members up by
        // name, so the sorted order left by the map-backed type does not matter.
        const auto profile = profileFromJson(json(element));
        if (!profile)
            return std::nullopt;
        // The id in the file is replaced because it may already be in use, for example when the
        // same file is imported twice, and updateProfile and deleteProfile act on every profile
        // with a matching id.
        imported << profile->withId(newProfileId());
    }
    // A list without profiles gives 0, not none, and causes neither a notice nor a write.
    if (!imported.isEmpty()) {
        m_diffProfiles = m_diffProfiles + imported;
        Q_EMIT changed();
        saveProfiles();
    }
    return int(imported.size());
}

std::optional<QString> AppController::exportProfiles(const FilePicker &picker) {
    // Copied before the dialog opens, so the file holds the profiles as they were then, even if
    // the list changes while the dialog is up.
    const QList<DiffProfile> profiles = m_diffProfiles;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::save;
    request.defaultFileName = QStringLiteral("pelidorn_profiles.json");
    request.extensions = QStringList{QStringLiteral("json")};
    const auto chosen = picker ? picker(request) : std::nullopt;
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    QString path = *chosen;
    // The ending is compared with case: "mine" becomes "mine.json" and "mine.JSON" becomes
    // "mine.JSON.json".
    if (!path.endsWith(QLatin1String(".json")))
        path += QLatin1String(".json");

    try {
        // The write has to run inside WriteGuard::run to be let through. The two kinds of error
        // caught below become the returned text; any other exception passes on to the caller.
        WriteGuard::run([&] { writeUserTextFile(path, writeProfilesJson(profiles)); });
    } catch (const FileWriteError &e) {
        return e.message();
    } catch (const StateError &e) {
        return e.message();
    }
    return std::nullopt;
}

void AppController::recordRecentComparison(const QString &givenLeft, const QString &givenRight, ComparisonType type) {
    if (givenLeft.isEmpty() || givenRight.isEmpty())
        return;
    // Stored lists never keep a password or a signature; the session keeps the credential.
    const QString leftPath = maskLocationSecrets(givenLeft);
    const QString rightPath = maskLocationSecrets(givenRight);
    QList<RecentComparison> next;
    // The new entry goes first and an older one for the same pair is left out, whatever its type:
    // recording C, D on top of [A-B, C-D] gives [C-D, A-B]. The same paths with the sides swapped
    // count as another pair.
    next << RecentComparison{leftPath, rightPath, type, m_clock->now()};
    for (const RecentComparison &r : m_recent)
        if (!(r.leftPath == leftPath && r.rightPath == rightPath))
            next << r;
    while (next.size() > maxRecentComparisons)
        next.removeLast();
    m_recent = next;
    Q_EMIT changed();
    saveRecentComparisons();
}

void AppController::forgetRecentComparison(const QString &givenLeft, const QString &givenRight) {
    // Stored paths are masked, so the given ones must be masked the same way or a location with a
    // password would not match its entry.
    const QString leftPath = maskLocationSecrets(givenLeft);
    const QString rightPath = maskLocationSecrets(givenRight);
    const auto before = m_recent.size();
    m_recent.erase(std::remove_if(m_recent.begin(), m_recent.end(),
                                  [&](const RecentComparison &r) { return r.leftPath == leftPath && r.rightPath == rightPath; }),
                   m_recent.end());
    // An unknown pair leaves the size as it was, and then nothing is announced or written.
    if (m_recent.size() == before)
        return;
    Q_EMIT changed();
    saveRecentComparisons();
}

bool AppController::saveRecentComparisons() {
    json list = json::array();
    for (const RecentComparison &r : m_recent)
        list.push_back(recentComparisonToJson(r));
    return m_store.setString(k::recentComparisons, fromUtf8(dumpCompact(list)));
}

// Moves a known path to the front instead of listing it twice. Unlike the recent comparisons this
// sends no changed(), so a view that keeps its own copy has to read pathHistory() again.
void AppController::addToPathHistory(const QString &givenPath) {
    if (givenPath.isEmpty())
        return;
    const QString path = maskLocationSecrets(givenPath);
    QStringList next = m_pathHistory;
    next.removeAll(path);
    next.prepend(path);
    while (next.size() > maxPathHistory)
        next.removeLast();
    m_pathHistory = next;
    savePathHistory();
}

bool AppController::savePathHistory() {
    json list = json::array();
    for (const QString &p : m_pathHistory)
        list.push_back(utf8(p));
    return m_store.setString(k::pathHistory, fromUtf8(dumpCompact(list)));
}

// None means nothing is held for the path, which is different from held content that is empty.
std::optional<QByteArray> AppController::sideBytes(const QString &path) const {
    const auto it = m_sideBytes.constFind(path);
    if (it == m_sideBytes.constEnd())
        return std::nullopt;
    return it.value();
}

void AppController::setSideBytes(const QString &path, const QByteArray &bytes) {
    m_sideBytes.insert(path, bytes);
    Q_EMIT changed();
}

// Sends changed() even when nothing was held for the path.
void AppController::removeFetchedContent(const QString &path) {
    m_sideBytes.remove(path);
    Q_EMIT changed();
}

} // namespace pelidorn
