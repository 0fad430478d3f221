/*
 * Holds the text of edited paths, records their edits for undo and patches the diff rows on screen
 * to match. An edit enters through setDocumentLines or editLines, which takes a save baseline
 * before the path's first edit, changes the lines, raises the revision and only then emits
 * signals, so slots see the finished state. UndoHistory never touches the documents: its caller
 * reports edits to it and applies the entries it pops. Ranges use 0-based indexes into the list of
 * lines throughout, while diff rows carry 1-based line numbers, hence the +1 and -1 where the two
 * meet.
 */
#include "engine/edited_documents.h"

#include "engine/line_normalization.h"

#include <QElapsedTimer>

#include <algorithm>
#include <utility>

namespace pelidorn {

namespace {
// Two lines are equal; a line that shares its text with the other (one is a copy of the other)
// is equal without reading either. After an edit nearly every line of the lists before and after
// is such a copy, so comparing them reads only the lines that changed.
bool sameLine(const QString &a, const QString &b) { return a.isSharedWith(b) || a == b; }
} // namespace

// The size test has to come first: std::equal is given no end for b and would read past a shorter
// one.
bool sameLines(const QStringList &a, const QStringList &b) {
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin(), sameLine);
}

EditedDocuments::EditedDocuments(QObject *parent) : QObject(parent) {}

// The static empty list gives the reference something to point to when no text is known. The
// reference leads into the document's own optionals, so it must not be kept across a call that
// edits, drops or releases the lines.
const QStringList &TextDocument::lines() const {
    static const QStringList none;
    return m_edits ? *m_edits : m_fileLines ? *m_fileLines : none;
}

// Looks up without inserting, so asking about an unknown path leaves the map as it was. The
// pointer is non-const even from a const map, which is how the editing methods reach the document.
TextDocument *EditedDocuments::find(const QString &path) const {
    const auto it = m_documents.constFind(path);
    return it != m_documents.constEnd() ? it->get() : nullptr;
}

// operator[] inserts a null pointer for a new path, which is filled at once, so the other methods
// can dereference every stored pointer unchecked.
TextDocument &EditedDocuments::make(const QString &path) {
    std::shared_ptr<TextDocument> &slot = m_documents[path];
    if (!slot)
        slot = std::shared_ptr<TextDocument>(new TextDocument(path));
    return *slot;
}

// The returned copy raises the pointer's use count, and that count is what releaseUnusedFileLines
// goes by to see whether the document is still held.
std::shared_ptr<const TextDocument> EditedDocuments::document(const QString &path) {
    make(path);
    return m_documents.value(path);
}

const QStringList *EditedDocuments::currentLines(const QString &path) const {
    const TextDocument *doc = find(path);
    return doc && doc->hasLines() ? &doc->lines() : nullptr;
}

std::optional<QStringList> EditedDocuments::documentLines(const QString &path) const {
    const TextDocument *doc = find(path);
    if (!doc || !doc->m_edits)
        return std::nullopt;
    return *doc->m_edits;
}

bool EditedDocuments::hasDocumentLines(const QString &path) const {
    const TextDocument *doc = find(path);
    return doc && doc->m_edits;
}

void EditedDocuments::setDocumentLines(const QString &path, const QStringList &lines) {
    TextDocument &doc = make(path);
    // Text equal to the file's ends the edit instead of storing a second copy. removeDocumentLines
    // notifies only if there were edits, so storing the file's own text on an unedited path emits
    // nothing.
    if (doc.m_fileLines && sameLines(*doc.m_fileLines, lines)) {
        removeDocumentLines(path);
        return;
    }
    // Taken at the first edit only; later edits keep it, so it still describes the path as it was
    // before any of them.
    if (!doc.m_edits)
        doc.m_baseline = saveBaselineOf(path);
    // Must run before m_edits is assigned, since lines() would then return the new text and no
    // difference could be seen. Storing the same text again keeps the revision but still notifies.
    if (!doc.hasLines() || !sameLines(doc.lines(), lines))
        ++doc.m_revision;
    doc.m_edits = lines;
    notifyLines(path);
}

bool EditedDocuments::editLines(const QString &path, int first, int removed, const QStringList &inserted) {
    TextDocument *doc = find(path);
    // first may equal the number of lines when removed is 0: that appends. With 3 lines, first 3
    // and removed 0 passes, while first 3 and removed 1 is refused.
    if (!doc || !doc->hasLines() || first < 0 || removed < 0 || first + removed > doc->lines().size())
        return false;
    // hasLines() held and there are no edits, so m_fileLines is set and can be dereferenced here.
    if (!doc->m_edits) {
        doc->m_baseline = saveBaselineOf(path);
        doc->m_edits = *doc->m_fileLines; // shares the file's lines until the write below
    }
    QStringList &lines = *doc->m_edits;
    replaceLinesInPlace(lines, first, removed, inserted);
    // Goes up for every accepted call, even one that puts in the same text as before.
    ++doc->m_revision;
    // Back at the file's text: then the path holds no edit. Only possible when the edited lines
    // read as the file's do at their place, so the whole text is compared only then.
    const QStringList *file = doc->m_fileLines ? &*doc->m_fileLines : nullptr;
    // Reads only the inserted lines. It relies on both lists having the same size, tested just
    // before it is called; otherwise file->at() could run past the end.
    auto rangeIsFiles = [&] {
        for (int i = 0; i < inserted.size(); ++i)
            if (file->at(first + i) != lines.at(first + i))
                return false;
        return true;
    };
    // Ordered from cheap to costly: the sizes, then the edited range, then the whole text. Typing
    // a character in a long document normally stops at the second test.
    if (file && file->size() == lines.size() && rangeIsFiles() && sameLines(*file, lines)) {
        doc->m_edits.reset();
        doc->m_baseline.reset();
    }
    // Sent even when the edit was just dropped as equal to the file's text, because the lines on
    // screen changed all the same.
    Q_EMIT linesEdited(path, LineEdit{first, removed, int(inserted.size())});
    notifyLines(path);
    return true;
}

// Edits in memory are left alone and hide the new file text, so nothing is announced while they
// exist. The first file text of a path is not announced either; only a replacement that reads
// differently is.
void EditedDocuments::setFileLines(const QString &path, const QStringList &lines) {
    TextDocument &doc = make(path);
    // Whoever shows the file's text follows when it is other than before (the file changed on
    // disk, or another tab read it in another encoding).
    const bool changed = !doc.m_edits && doc.m_fileLines && !sameLines(*doc.m_fileLines, lines);
    doc.m_fileLines = lines;
    if (changed) {
        ++doc.m_revision;
        Q_EMIT documentChanged(path);
    }
}

std::optional<QStringList> EditedDocuments::fileLines(const QString &path) const {
    const TextDocument *doc = find(path);
    if (!doc || !doc->m_fileLines)
        return std::nullopt;
    return *doc->m_fileLines;
}

bool EditedDocuments::removeDocumentLines(const QString &path) {
    TextDocument *doc = find(path);
    if (!doc)
        return false;
    doc->m_baseline.reset();
    if (!doc->m_edits)
        return false;
    // Compared before the edits are reset, as the revision follows the visible text. If
    // setFileLines has already stored the same lines, as after a save, dropping the edits changes
    // nothing to read and the revision stays.
    if (!(doc->m_fileLines && sameLines(*doc->m_fileLines, *doc->m_edits)))
        ++doc->m_revision;
    doc->m_edits.reset();
    notifyLines(path);
    return true;
}

// A use count of 1 is the map's own pointer, so anything above it is an outside holder. Only the
// lines are moved out; the document stays in the map with its revision.
std::optional<QStringList> EditedDocuments::releaseUnusedFileLines(const QString &path) {
    const auto it = m_documents.constFind(path);
    if (it == m_documents.constEnd() || it->use_count() > 1 || (*it)->m_edits || !(*it)->m_fileLines)
        return std::nullopt;
    return std::exchange((*it)->m_fileLines, std::nullopt);
}

void EditedDocuments::notifyLines(const QString &path) {
    Q_EMIT documentChanged(path);
    Q_EMIT changed();
}

void EditedDocuments::notifyBookmarks() {
    Q_EMIT bookmarksChanged();
    Q_EMIT changed();
}

// Documents that were merely opened or read are in the map too, so those without edits are
// skipped.
QStringList EditedDocuments::paths() const {
    QStringList out;
    for (auto it = m_documents.cbegin(); it != m_documents.cend(); ++it)
        if ((*it)->m_edits)
            out << it.key();
    return out;
}

// Without a stored baseline, one is taken at the time of the call.
SaveBaseline EditedDocuments::saveBaseline(const QString &path) const {
    const TextDocument *doc = find(path);
    return doc && doc->m_baseline ? *doc->m_baseline : saveBaselineOf(path);
}

void EditedDocuments::acceptSaveTarget(const QString &path) {
    TextDocument *doc = find(path);
    if (!doc || !doc->m_edits)
        return;
    // Replaces the baseline from the first edit with one taken now. A path without edits stores
    // none, as its next edit takes its own.
    SaveBaseline baseline = saveBaselineOf(path);
    baseline.followLink = false;
    doc->m_baseline = baseline;
}

} // namespace pelidorn

namespace pelidorn {

// For before [a, b, c] and after [a, x, y, c] the common start and end are one line each, giving
// first 1, removed [b] and inserted [x, y]. Equal lists give an entry that changes nothing.
UndoEntry undoEntryBetween(const QString &path, const QStringList &before, const QStringList &after) {
    const LineEdit edit = lineEditBetween(before, after);
    return UndoEntry{path, edit.first, before.mid(edit.first, edit.removed), after.mid(edit.first, edit.inserted)};
}

// Forward expects the removed lines at first, backward the inserted ones. With nothing expected,
// any first from 0 to the number of lines fits.
bool undoEntryFits(const QStringList &lines, const UndoEntry &entry, bool forward) {
    const QStringList &from = forward ? entry.removed : entry.inserted;
    if (entry.first < 0 || entry.first + from.size() > lines.size())
        return false;
    for (int i = 0; i < from.size(); ++i)
        if (lines.at(entry.first + i) != from.at(i))
            return false;
    return true;
}

std::optional<QStringList> applyUndoEntry(const QStringList &lines, const UndoEntry &entry, bool forward) {
    // Forward replaces removed by inserted, which is a redo; backward puts removed back, which is
    // an undo.
    const QStringList &from = forward ? entry.removed : entry.inserted;
    const QStringList &to = forward ? entry.inserted : entry.removed;
    if (!undoEntryFits(lines, entry, forward))
        return std::nullopt;
    QStringList out;
    out.reserve(lines.size() - from.size() + to.size());
    out.append(lines.mid(0, entry.first));
    out.append(to);
    out.append(lines.mid(entry.first + from.size()));
    return out;
}

// Returns a reference to the stored function so that assigning to it swaps the clock for every
// history. The default clock starts at its first call.
std::function<qint64()> &UndoHistory::typingClock() {
    static std::function<qint64()> clock = [] {
        static QElapsedTimer t;
        if (!t.isValid())
            t.start();
        return t.elapsed();
    };
    return clock;
}

// The gap is measured from the last character, not from the start of the burst: characters at 0,
// 400 and 800 ms make one entry, while a gap of exactly 500 ms opens a new one. The burst also
// needs its entry to be still open and on top of the undo stack.
bool UndoHistory::typeInto(const QString &path, bool leftSide, const QStringList &before) {
    const qint64 now = typingClock()();
    if (m_typing && m_typing->path == path && m_typing->leftSide == leftSide && now - m_typing->lastMs < typingGroupMs &&
        m_open && !m_undo.isEmpty() && m_undo.last().path == path) {
        m_typing->lastMs = now;
        return false;
    }
    openEdit(path, before);
    // Set after openEdit, because closeEdit inside it clears m_typing.
    m_typing = Typing{path, leftSide, now};
    return true;
}

// Groups by the same test as the other overload, but the entry opens without the lines before it,
// so noteLines passes it over and noteEdit has to report the edits.
bool UndoHistory::typeInto(const QString &path, bool leftSide) {
    const qint64 now = typingClock()();
    if (m_typing && m_typing->path == path && m_typing->leftSide == leftSide && now - m_typing->lastMs < typingGroupMs &&
        m_open && !m_undo.isEmpty() && m_undo.last().path == path) {
        m_typing->lastMs = now;
        return false;
    }
    openEdit(path);
    m_typing = Typing{path, leftSide, now};
    return true;
}

void UndoHistory::openEdit(const QString &path, const QStringList &before) {
    // Called first because it closes the previous entry and so clears m_openBefore; the lines for
    // the new entry can only be stored after it.
    openEdit(path);
    m_openBefore = before;
}

void UndoHistory::openEdit(const QString &path) {
    closeEdit();
    m_redo.clear();
    // An empty placeholder that later edits fill in. It counts towards maxEntries at once, so
    // opening an entry on a full stack drops the oldest.
    push(m_undo, UndoEntry{path, 0, {}, {}});
    m_open = true;
    m_openFresh = true;
}

void UndoHistory::noteLines(const QString &path, const QStringList &after) {
    if (m_open && m_openBefore && !m_undo.isEmpty() && m_undo.last().path == path) {
        // Worked out anew from the lines at opening, not added to the last result, so the entry
        // can shrink as well as grow. Typing a character and deleting it leaves an empty entry,
        // which closeEdit drops.
        m_undo.last() = undoEntryBetween(path, *m_openBefore, after);
        m_openFresh = false;
    }
}

bool UndoHistory::isOpenFor(const QString &path) const {
    return m_open && !m_undo.isEmpty() && m_undo.last().path == path;
}

void UndoHistory::noteEdit(const QString &path, const QStringList &before, int first, int removed,
                           const QStringList &inserted) {
    if (!m_open || m_undo.isEmpty() || m_undo.last().path != path)
        return;
    UndoEntry &entry = m_undo.last();
    // An entry whose lines are not where it left them was overtaken by an edit it did not see:
    // it stays as it is and takes no more.
    if (!m_openFresh && !undoEntryFits(before, entry, false)) {
        m_open = m_openFresh = false;
        m_openBefore.reset();
        return;
    }
    // The lines [a, b) of the text before this edit cover what the entry changed and what this
    // edit replaces; outside the entry's own lines they are as they were when it opened.
    const int entryFirst = m_openFresh ? first : entry.first;
    // A fresh entry counts as an empty range at first, so a and b then span just this edit.
    const int entryEnd = m_openFresh ? first : entry.first + int(entry.inserted.size());
    const int a = std::min(entryFirst, first);
    const int b = std::max(entryEnd, first + removed);
    // Because a and b are the outer bounds, no length passed to mid() here or below is negative;
    // mid() would read -1 as everything up to the end.
    QStringList was = before.mid(a, entryFirst - a);
    if (!m_openFresh)
        was.append(entry.removed);
    was.append(before.mid(entryEnd, b - entryEnd));
    QStringList now = before.mid(a, first - a);
    now.append(inserted);
    now.append(before.mid(first + removed, b - first - removed));
    // Trims lines that read the same in was and now, so an edit that takes back an earlier one
    // shrinks the entry, down to nothing if all is restored.
    entry = undoEntryBetween(path, was, now);
    // undoEntryBetween counted from the start of was, which is line a of the document.
    entry.first += a;
    m_openFresh = false;
}

void UndoHistory::closeEdit() {
    // Reset before the early return, so that a burst ends even when no entry is open.
    m_typing.reset();
    if (!m_open)
        return;
    m_open = false;
    m_openFresh = false;
    m_openBefore.reset();
    // Reached only for an entry that was open; entries pushed whole through pushUndo are not
    // tested here.
    if (!m_undo.isEmpty() && m_undo.last().changesNothing())
        m_undo.removeLast();
}

std::optional<UndoEntry> UndoHistory::popUndo() {
    // Closing may drop an empty newest entry, so the pop gives the last one that changed
    // something. The entry is not put on the redo stack here; that is left to the caller through
    // pushRedo.
    closeEdit();
    return pop(m_undo);
}

std::optional<UndoEntry> UndoHistory::popRedo() {
    closeEdit();
    return pop(m_redo);
}

void UndoHistory::push(QList<UndoEntry> &stack, UndoEntry entry) {
    stack.append(std::move(entry));
    while (stack.size() > maxEntries)
        stack.removeFirst();
}

std::optional<UndoEntry> UndoHistory::pop(QList<UndoEntry> &stack) {
    if (stack.isEmpty())
        return std::nullopt;
    return stack.takeLast();
}

void UndoHistory::removePath(const QString &path) {
    // The open state refers to whatever entry is last in m_undo. It has to end before that entry
    // is erased, or later edits could widen an older entry. An open entry of another path stays
    // last and stays open, as remove_if keeps the order.
    if (m_open && !m_undo.isEmpty() && m_undo.last().path == path) {
        m_open = m_openFresh = false;
        m_openBefore.reset();
    }
    if (m_typing && m_typing->path == path)
        m_typing.reset();
    auto drop = [&](QList<UndoEntry> &stack) {
        stack.erase(std::remove_if(stack.begin(), stack.end(), [&](const UndoEntry &e) { return e.path == path; }),
                    stack.end());
    };
    drop(m_undo);
    drop(m_redo);
}

QList<Bookmark> EditedDocuments::bookmarksFor(const QString &path) const { return m_bookmarks.value(path); }

bool EditedDocuments::hasBookmark(const QString &path, int line) const {
    const auto it = m_bookmarks.constFind(path);
    if (it == m_bookmarks.constEnd())
        return false;
    return std::any_of(it->begin(), it->end(), [line](const Bookmark &b) { return b.line == line; });
}

void EditedDocuments::addBookmark(const QString &path, int line, const QString &text) {
    if (hasBookmark(path, line))
        return;
    m_bookmarks[path].append(Bookmark{line, text, std::nullopt});
    notifyBookmarks();
}

// May leave an empty list under the path, which reads the same as having no bookmarks.
void EditedDocuments::deleteBookmark(const QString &path, int line) {
    const auto it = m_bookmarks.find(path);
    if (it != m_bookmarks.end())
        it->erase(std::remove_if(it->begin(), it->end(), [line](const Bookmark &b) { return b.line == line; }),
                  it->end());
    notifyBookmarks();
}

void EditedDocuments::renameBookmark(const QString &path, int line, const std::optional<QString> &label) {
    const auto it = m_bookmarks.find(path);
    if (it == m_bookmarks.end())
        return;
    // The first match is enough, since addBookmark keeps one bookmark per line. Returning right
    // after the notification also keeps the loop from going on over a list that a slot may have
    // changed.
    for (Bookmark &b : *it) {
        if (b.line == line) {
            b.label = label;
            notifyBookmarks();
            return;
        }
    }
}

void EditedDocuments::clearBookmarks(const QString &path) {
    m_bookmarks.remove(path);
    notifyBookmarks();
}

} // namespace pelidorn

namespace pelidorn {

std::optional<int> changeRowOfLine(const DiffRows &changes, bool isLeft, int lineIndex, int hint) {
    const int target = lineIndex + 1;
    auto shows = [&](int i) { return (isLeft ? changes.at(i).leftLine : changes.at(i).rightLine) == target; };
    // A side's line is shown by one row only: the row that showed it at the last look usually
    // still does, and then the search over every row is saved.
    if (hint >= 0 && hint < changes.size() && shows(hint))
        return hint;
    for (int i = 0; i < changes.size(); ++i)
        if (shows(i))
            return i;
    return std::nullopt;
}

std::optional<DiffLine> rebuiltChangeRow(const DiffLine &row, bool isLeft, int lineIndex,
                                         const QStringList &editedLines, const DiffOptions &options) {
    if (row.status == DiffStatus::moved)
        return std::nullopt;
    // An index outside the edited lines gives no text, which is compared as an empty string
    // further down.
    const std::optional<QString> edited = lineIndex >= 0 && lineIndex < editedLines.size()
                                              ? std::optional<QString>(editedLines.at(lineIndex))
                                              : std::nullopt;
    DiffLine rebuilt;
    rebuilt.leftLine = row.leftLine;
    rebuilt.rightLine = row.rightLine;
    rebuilt.leftText = isLeft ? edited : row.leftText;
    rebuilt.rightText = isLeft ? row.rightText : edited;
    // These rows have no line on the other side to compare with, so a new text cannot change their
    // status.
    if (row.status == DiffStatus::added || row.status == DiffStatus::removed) {
        rebuilt.status = row.status;
    } else {
        const bool equal = normalizeLine(rebuilt.leftText.value_or(QString()), options) ==
                           normalizeLine(rebuilt.rightText.value_or(QString()), options);
        rebuilt.status = equal ? DiffStatus::same : DiffStatus::modified;
    }
    return rebuilt;
}

std::optional<DiffRows> rebuildChangeRow(const DiffRows &changes, bool isLeft, int lineIndex,
                                         const QStringList &editedLines, const DiffOptions &options) {
    const std::optional<int> i = changeRowOfLine(changes, isLeft, lineIndex);
    if (!i)
        return std::nullopt;
    std::optional<DiffLine> rebuilt = rebuiltChangeRow(changes.at(*i), isLeft, lineIndex, editedLines, options);
    if (!rebuilt)
        return std::nullopt;
    // The caller's rows stay untouched: the list is shared until the write to the one row detaches
    // it.
    DiffRows result = changes;
    result[*i] = std::move(*rebuilt);
    return result;
}

} // namespace pelidorn

namespace pelidorn {

LineEdit lineEditBetween(const QStringList &before, const QStringList &after) {
    const int shorter = int(std::min(before.size(), after.size()));
    int prefix = 0;
    while (prefix < shorter && sameLine(before.at(prefix), after.at(prefix)))
        ++prefix;
    int suffix = 0;
    // The suffix may not reach into the prefix. For [a, a] and [a, a, a] the prefix takes 2,
    // leaving 0 for the suffix and giving first 2, removed 0, inserted 1; without the limit the
    // suffix would also be 2 and removed would be -2.
    while (suffix < shorter - prefix &&
           sameLine(before.at(before.size() - 1 - suffix), after.at(after.size() - 1 - suffix)))
        ++suffix;
    return {prefix, int(before.size()) - prefix - suffix, int(after.size()) - prefix - suffix};
}

// Needs first and removed to lie within the list, which editLines checks beforehand. Overwrites as
// many lines as both sides have, then either erases or inserts the rest: removed 3 with 1 inserted
// overwrites one line and erases two.
void replaceLinesInPlace(QStringList &lines, int first, int removed, const QStringList &inserted) {
    const int common = std::min(removed, int(inserted.size()));
    for (int i = 0; i < common; ++i)
        lines[first + i] = inserted.at(i);
    if (removed > common)
        lines.erase(lines.begin() + first + common, lines.begin() + first + removed);
    for (int i = common; i < inserted.size(); ++i)
        lines.insert(first + i, inserted.at(i));
}

DiffRows rowsAfterLineEdit(const DiffRows &changes, bool isLeft, const LineEdit &edit, const QStringList &editedLines,
                           const DiffOptions &options) {
    const int paired = std::min(edit.removed, edit.inserted);
    const int shift = edit.inserted - edit.removed;
    auto ownLine = [isLeft](DiffLine &row) -> std::optional<int> & { return isLeft ? row.leftLine : row.rightLine; };
    auto ownText = [isLeft](DiffLine &row) -> std::optional<QString> & { return isLeft ? row.leftText : row.rightText; };
    const DiffStatus oneSided = isLeft ? DiffStatus::removed : DiffStatus::added;

    DiffRows out;
    out.reserve(changes.size() + std::max(0, shift));
    // True from the start when no inserted lines are left over after pairing, which turns off all
    // three places that could add them.
    bool placed = edit.inserted == paired;
    auto placeInserted = [&] {
        for (int k = paired; k < edit.inserted; ++k) {
            const int index = edit.first + k;
            if (index < 0 || index >= editedLines.size())
                break;
            DiffLine row;
            ownLine(row) = index + 1;
            ownText(row) = editedLines.at(index);
            row.status = oneSided;
            out.append(row);
        }
        placed = true;
    };
    // The leftover lines start the side's text, so no row of this side comes before them and the
    // loop would never find their place.
    if (!placed && edit.first + paired == 0)
        placeInserted();
    for (const DiffLine &original : changes) {
        const std::optional<int> line = isLeft ? original.leftLine : original.rightLine;
        // Shows only the other side, whose text and numbers the edit does not touch.
        if (!line) {
            out.append(original);
            continue;
        }
        const int index = *line - 1;
        if (index < edit.first) {
            out.append(original);
        } else if (index < edit.first + paired) {
            // Built fresh instead of copied, so marks that described the old text are not carried
            // over to the new one.
            DiffLine row;
            row.leftLine = original.leftLine;
            row.rightLine = original.rightLine;
            row.leftText = original.leftText;
            row.rightText = original.rightText;
            ownText(row) = index < editedLines.size() ? editedLines.at(index) : QString();
            const std::optional<QString> &other = isLeft ? row.rightText : row.leftText;
            if (!other)
                row.status = oneSided;
            else
                row.status = normalizeLine(row.leftText.value_or(QString()), options) ==
                                     normalizeLine(row.rightText.value_or(QString()), options)
                                 ? DiffStatus::same
                                 : DiffStatus::modified;
            out.append(row);
        } else if (index < edit.first + edit.removed) {
            // The side's line is gone: a row that still shows the other side keeps only that.
            if (!(isLeft ? original.rightText : original.leftText))
                continue;
            DiffLine row;
            row.leftLine = isLeft ? std::nullopt : original.leftLine;
            row.rightLine = isLeft ? original.rightLine : std::nullopt;
            row.leftText = isLeft ? std::nullopt : original.leftText;
            row.rightText = isLeft ? original.rightText : std::nullopt;
            row.status = isLeft ? DiffStatus::added : DiffStatus::removed;
            out.append(row);
        } else {
            DiffLine row = original;
            ownLine(row) = *line + shift;
            out.append(row);
        }
        // This was the last line ahead of the leftover ones: the last paired line or, with no
        // pairs, the line just before the edit.
        if (!placed && index == edit.first + paired - 1)
            placeInserted();
    }
    // No row showed that line, so the leftover lines go to the end and are not lost.
    if (!placed)
        placeInserted();
    return out;
}

} // namespace pelidorn
