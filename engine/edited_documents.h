#pragma once
// The document map: per path, one document that every tab showing the path shares, holding the
// complete list of lines of a document changed in memory (and the file's own lines). Every page
// reads it before it reads the file, edits change it in place, and only an explicit save writes
// it back. The same map
// holds the clipboard side under a pseudo path and the text of fetched remote files under their
// path text. Owned by the application controller, which forwards changed() to its listeners.

#include "engine/diff_types.h"

#include "engine/write_guard.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pelidorn {

// The pseudo path of a side whose text came from the clipboard; never read from or written to disk.
inline const QString kClipboardPath = QStringLiteral("__clipboard__");

// One edit of a path's lines, kept to undo or redo it: from index `first` on, the lines `removed`
// were replaced by the lines `inserted`. Only the changed range is held, never the whole document,
// so a long history of a large document costs little.
struct UndoEntry {
    QString path;
    int first = 0;
    QStringList removed;
    QStringList inserted;

    bool changesNothing() const { return removed.isEmpty() && inserted.isEmpty(); }
    bool operator==(const UndoEntry &) const = default;
};

// The entry that turns `before` into `after` (their common start and end left out).
UndoEntry undoEntryBetween(const QString &path, const QStringList &before, const QStringList &after);
// The lines with the entry applied: forward (undone: its removed lines back in place of its
// inserted ones) or backward. None when the lines do not hold what the entry expects at its place,
// because an edit made elsewhere changed that range since: then it cannot be applied safely.
std::optional<QStringList> applyUndoEntry(const QStringList &lines, const UndoEntry &entry, bool forward);
// Whether the lines hold what the entry expects at its place (applyUndoEntry gives lines).
bool undoEntryFits(const QStringList &lines, const UndoEntry &entry, bool forward);

// The undo and redo stacks of one tab. Every copy of the tab shares one history: it belongs to
// the tab, not to one value of it. An entry names its own path, so one history mixes both sides
// in the order of the edits. Each stack keeps the newest maxEntries entries.
//
// The newest undo entry may still be open (a typing group): every later edit of its path widens
// it, until the next entry opens or the history is used. It grows from the edits as records
// (noteEdit), holding only the lines they changed, or, when opened with the lines before it, from
// every later state of its path's lines (noteLines); an entry that changed nothing is dropped
// when it closes.
class UndoHistory {
public:
    static constexpr int maxEntries = 200;

    const QList<UndoEntry> &undoStack() const { return m_undo; }
    const QList<UndoEntry> &redoStack() const { return m_redo; }

    // Opens a new entry for the path, whose lines are `before` now, and clears the redo stack.
    void openEdit(const QString &path, const QStringList &before);
    // Opens a new entry that the path's edits grow as records (noteEdit), holding no lines of
    // its own, and clears the redo stack.
    void openEdit(const QString &path);
    // A character typed into one side of the path, whose lines are `before` it. Characters typed
    // into the same side less than typingGroupMs apart (by typingClock) are one entry, so that
    // one undo takes back the burst; any other entry, an undo or a redo ends the burst. True when
    // the character opened a new entry.
    static constexpr qint64 typingGroupMs = 500;
    bool typeInto(const QString &path, bool leftSide, const QStringList &before);
    // The same with an entry grown by records (noteEdit).
    bool typeInto(const QString &path, bool leftSide);
    // The next character typed opens a new entry (a save, or the rows shown anew).
    void endTyping() { m_typing.reset(); }
    // Milliseconds of the clock that times typing bursts (tests replace it).
    static std::function<qint64()> &typingClock();
    // The path's lines after an edit: an open entry of that path now covers the change to them.
    void noteLines(const QString &path, const QStringList &after);
    // One edit of the path's lines, which were `before` it: `removed` lines from `first` on were
    // replaced by `inserted`. An open entry of that path takes the edit in: it then spans the
    // lines it changed and this edit's, and holds only those.
    void noteEdit(const QString &path, const QStringList &before, int first, int removed, const QStringList &inserted);
    // The newest entry is open and belongs to the path.
    bool isOpenFor(const QString &path) const;
    void closeEdit();

    void pushUndo(UndoEntry entry) { push(m_undo, std::move(entry)); }
    void pushRedo(UndoEntry entry) { push(m_redo, std::move(entry)); }
    // Pops close the open entry first.
    std::optional<UndoEntry> popUndo();
    std::optional<UndoEntry> popRedo();
    void clearRedo() { m_redo.clear(); }
    // Drops every entry of the path from both stacks (the path was saved or its edits discarded).
    void removePath(const QString &path);

private:
    static void push(QList<UndoEntry> &stack, UndoEntry entry);
    static std::optional<UndoEntry> pop(QList<UndoEntry> &stack);

    QList<UndoEntry> m_undo;
    QList<UndoEntry> m_redo;
    bool m_open = false;                     // the newest undo entry is still open
    bool m_openFresh = false;                // ... and no edit reached it yet
    std::optional<QStringList> m_openBefore; // the open entry's lines before, when it was opened with them
    struct Typing {
        QString path;
        bool leftSide = true;
        qint64 lastMs = 0;
    };
    std::optional<Typing> m_typing; // the burst the open entry holds, while typing goes on
};

// One bookmarked line of a file: its 1-based line on that side, its text when it was
// bookmarked, and a label the user may give it later.
struct Bookmark {
    int line = 0;
    QString text;
    std::optional<QString> label;

    bool operator==(const Bookmark &) const = default;
};

// The change list after an edit that kept the edited side's number of lines, without a new
// comparison: the first row that shows line lineIndex + 1 on the edited side takes that line's new
// text from editedLines (none past the end), keeps its line numbers and the other side's text,
// and is same or modified by the options' normalised texts (an added or removed row stays so);
// its move, group and entity marks are dropped. None when no row shows the line or that row
// is a moved one: then the comparison has to run again.
std::optional<DiffRows> rebuildChangeRow(const DiffRows &changes, bool isLeft, int lineIndex,
                                         const QStringList &editedLines, const DiffOptions &options);
// Its two steps: the first row that shows line lineIndex + 1 on the side (row `hint` is looked at
// first), and that row rebuilt (none for a moved row).
std::optional<int> changeRowOfLine(const DiffRows &changes, bool isLeft, int lineIndex, int hint = -1);
std::optional<DiffLine> rebuiltChangeRow(const DiffLine &row, bool isLeft, int lineIndex,
                                         const QStringList &editedLines, const DiffOptions &options);

// One edit of a side's lines: `removed` lines from index `first` on were replaced by `inserted`
// lines. Found by comparing the lines before and after the edit (their common start and end).
struct LineEdit {
    int first = 0;
    int removed = 0;
    int inserted = 0;

    bool operator==(const LineEdit &) const = default;
};
LineEdit lineEditBetween(const QStringList &before, const QStringList &after);
// Replaces `removed` lines from `first` on with `inserted` in place: the lines around keep their
// place in memory and are not copied (a list shared with another is copied once, as any write does).
void replaceLinesInPlace(QStringList &lines, int first, int removed, const QStringList &inserted);
// The two lists hold the same lines (lines that are copies of each other are not read).
bool sameLines(const QStringList &a, const QStringList &b);

// The change list right after an edit of one side, before the comparison runs again, so that the
// rows on screen always show the lines being edited: the edited range's rows take the new lines
// pairwise (same or modified against the other side's text), lines beyond that become one-sided
// rows, and every later line number of the side moves by the change in count. The next comparison
// replaces these rows with a proper alignment.
DiffRows rowsAfterLineEdit(const DiffRows &changes, bool isLeft, const LineEdit &edit, const QStringList &editedLines,
                           const DiffOptions &options);

// The text of one path as every tab that shows the path sees it: the lines its file held when last
// read or saved, and the edited lines while it has unsaved edits. Edits change the lines in place;
// the revision goes up whenever the text (the edited lines, else the file's) changes.
class TextDocument {
public:
    const QString &path() const { return m_path; }
    // The current text: the edited lines, else the file's, else no lines.
    const QStringList &lines() const;
    bool hasLines() const { return m_edits || m_fileLines; }
    bool isEdited() const { return m_edits.has_value(); }
    quint64 revision() const { return m_revision; }

private:
    friend class EditedDocuments;
    explicit TextDocument(QString path) : m_path(std::move(path)) {}
    QString m_path;
    std::optional<QStringList> m_fileLines;
    std::optional<QStringList> m_edits;
    std::optional<SaveBaseline> m_baseline; // what the path was on disk at its first edit
    quint64 m_revision = 0;
};

class EditedDocuments : public QObject {
    Q_OBJECT
public:
    explicit EditedDocuments(QObject *parent = nullptr);

    // The path's document, made on first use; it lives as long as this map (its file's lines
    // only while someone holds it or it has edits: releaseUnusedFileLines).
    std::shared_ptr<const TextDocument> document(const QString &path);
    // The path's current text (edited, else as its file holds it), or null when none is known.
    const QStringList *currentLines(const QString &path) const;
    // Replaces `removed` lines of the path's current text from `first` on with `inserted`, in
    // place: only those lines are written. False (and nothing changes) when the path has no text
    // or the range is not in it. Text back at the file's own is no edit, as for setDocumentLines.
    // Notifies linesEdited, then documentChanged.
    bool editLines(const QString &path, int first, int removed, const QStringList &inserted);

    // The lines held for the path, or none when it has no edits.
    std::optional<QStringList> documentLines(const QString &path) const;
    bool hasDocumentLines(const QString &path) const;
    // Stores the lines under the path, replacing earlier ones, and notifies. Lines equal to the
    // file's own (setFileLines) are no edit: the path's lines are dropped instead.
    void setDocumentLines(const QString &path, const QStringList &lines);
    // The lines of the path as its file holds them, when last read or saved: undoing back to
    // them leaves nothing unsaved.
    void setFileLines(const QString &path, const QStringList &lines);
    std::optional<QStringList> fileLines(const QString &path) const;
    // Drops the path's lines (saved or discarded); notifies when there were any.
    bool removeDocumentLines(const QString &path);
    // A document that nobody holds but this map and that has no edits keeps no copy of its file's
    // lines: they are handed to the caller to free (none when they stay). The next reader of the
    // path reads the file again. Nothing is notified: nobody shows the document.
    std::optional<QStringList> releaseUnusedFileLines(const QString &path);
    // The paths that hold lines, in no particular order.
    QStringList paths() const;
    // What the path was on disk when its first edit was stored; a save writes only through that.
    SaveBaseline saveBaseline(const QString &path) const;
    // The user chose to save over whatever the path holds now: the next save replaces it (a link
    // included, which is not followed).
    void acceptSaveTarget(const QString &path);

    // Bookmarks per path, shared by every tab that shows the path. Each change notifies, except
    // adding a line that already has one and renaming a line that has none.
    QList<Bookmark> bookmarksFor(const QString &path) const;
    bool hasBookmark(const QString &path, int line) const;
    void addBookmark(const QString &path, int line, const QString &text);
    void deleteBookmark(const QString &path, int line);
    void renameBookmark(const QString &path, int line, const std::optional<QString> &label);
    void clearBookmarks(const QString &path);

Q_SIGNALS:
    // Any change; documentChanged or bookmarksChanged comes first and says which.
    void changed();
    // The path's lines were stored or dropped.
    void documentChanged(const QString &path);
    // The path's text was edited in place (before documentChanged): the edit's lines, counted in
    // the text before it and after it.
    void linesEdited(const QString &path, const pelidorn::LineEdit &edit);
    void bookmarksChanged();

private:
    void notifyLines(const QString &path);
    void notifyBookmarks();

    TextDocument *find(const QString &path) const;
    TextDocument &make(const QString &path);

    QHash<QString, std::shared_ptr<TextDocument>> m_documents;
    QHash<QString, QList<Bookmark>> m_bookmarks;
};

} // namespace pelidorn
