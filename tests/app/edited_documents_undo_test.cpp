#include "app/app_controller.h"
#include "engine/write_guard.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <random>

#include <gtest/gtest.h>

using namespace pelidorn;

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct UndoFixture : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.path() + "/settings.ini"};
    AppController controller{store, AppStart{}};

    QString readFile(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
    }
    QString writeFile(const QString &name, const QByteArray &content) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    const ComparisonTab &active() { return controller.tabManager().tabs().at(controller.clampedActiveIndex()); }
};

QStringList numbered(int n) { return {QString::number(n)}; }

} // namespace

TEST(UndoHistoryTest, EntriesHoldOnlyTheChangedLines) {
    const QStringList before{"a", "b", "c"}, after{"a", "B", "x", "c"};
    const UndoEntry entry = undoEntryBetween("/p", before, after);
    EXPECT_EQ(entry, (UndoEntry{"/p", 1, {"b"}, {"B", "x"}}));
    EXPECT_EQ(applyUndoEntry(after, entry, false), before);
    EXPECT_EQ(applyUndoEntry(before, entry, true), after);
    EXPECT_EQ(applyUndoEntry({"a", "b", "c", "d"}, entry, true), QStringList({"a", "B", "x", "c", "d"}));
    // Lines changed elsewhere at the entry's place, or too few of them: it does not apply.
    EXPECT_FALSE(applyUndoEntry({"a", "Z", "x", "c"}, entry, false));
    EXPECT_FALSE(applyUndoEntry({"a", "B"}, entry, false));
    EXPECT_TRUE(undoEntryBetween("/p", before, before).changesNothing());
    // Inserting at the end and removing everything.
    EXPECT_EQ(undoEntryBetween("/p", before, {"a", "b", "c", ""}), (UndoEntry{"/p", 3, {}, {""}}));
    EXPECT_EQ(applyUndoEntry({}, undoEntryBetween("/p", before, {}), false), before);
}

TEST(UndoHistoryTest, AnOpenEntryGrowsUntilTheNextAndStacksKeepTheNewestTwoHundred) {
    UndoHistory h;
    h.openEdit("/p", {"a"});
    h.noteLines("/p", {"ab"});
    h.noteLines("/q", {"other path"}); // not the open entry's path
    h.noteLines("/p", {"abc"});
    ASSERT_EQ(h.undoStack().size(), 1);
    EXPECT_EQ(h.undoStack().last(), (UndoEntry{"/p", 0, {"a"}, {"abc"}}));
    // An entry that changed nothing goes when it closes; one that changed something stays.
    h.openEdit("/p", {"abc"});
    h.closeEdit();
    EXPECT_EQ(h.undoStack().size(), 1);

    for (int i = 1; i <= 201; ++i) {
        h.openEdit("/p", numbered(i));
        h.noteLines("/p", numbered(i + 1));
    }
    ASSERT_EQ(h.undoStack().size(), 200);
    EXPECT_EQ(h.undoStack().first().removed, numbered(2)); // the oldest went
    EXPECT_EQ(h.popUndo()->removed, numbered(201));
    for (int i = 1; i <= 205; ++i)
        h.pushRedo(UndoEntry{i % 2 ? "/a" : "/b", 0, numbered(i), {}});
    EXPECT_EQ(h.redoStack().size(), 200);
    h.removePath("/a");
    EXPECT_EQ(h.redoStack().size(), 100);
    EXPECT_EQ(h.undoStack().size(), 199);
    EXPECT_EQ(h.popRedo()->path, "/b");
    // A new entry clears the redo stack.
    h.openEdit("/b", {"x"});
    EXPECT_TRUE(h.redoStack().isEmpty());
    UndoHistory empty;
    EXPECT_FALSE(empty.popUndo());
    EXPECT_FALSE(empty.popRedo());
}

TEST(UndoHistoryTest, EditRecordsGrowAnOpenEntryThatUndoesThemAll) {
    // Random bursts of edits on short texts of repeated lines (so that common starts and ends
    // are ambiguous): the entry grown from the records alone must turn the text after the burst
    // back into the one before it, and forward again, and change nothing only for the same text.
    std::mt19937 random(36);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto someLines = [&](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << QString(QChar('a' + pick(3)));
        return out;
    };
    for (int trial = 0; trial < 2000; ++trial) {
        const QStringList before = someLines(pick(6));
        QStringList lines = before;
        UndoHistory h;
        h.openEdit("/p");
        const int edits = 1 + pick(4);
        for (int e = 0; e < edits; ++e) {
            const int first = pick(int(lines.size()) + 1);
            const int removed = pick(int(lines.size()) - first + 1);
            const QStringList inserted = someLines(pick(3));
            h.noteEdit("/p", lines, first, removed, inserted);
            lines = lines.mid(0, first) + inserted + lines.mid(first + removed);
        }
        h.closeEdit();
        const QString at = QString("trial %1: %2 -> %3").arg(trial).arg(before.join(',')).arg(lines.join(','));
        if (before == lines) {
            EXPECT_TRUE(h.undoStack().isEmpty()) << at.toStdString();
            continue;
        }
        ASSERT_EQ(h.undoStack().size(), 1) << at.toStdString();
        const UndoEntry entry = h.undoStack().first();
        EXPECT_EQ(applyUndoEntry(lines, entry, false), before) << at.toStdString();
        EXPECT_EQ(applyUndoEntry(before, entry, true), lines) << at.toStdString();
    }
}

TEST(EditedDocumentsTest, EditsChangeTheTextInPlaceAndTheFilesTextIsNoEdit) {
    EditedDocuments documents;
    const auto doc = documents.document("/f.txt");
    EXPECT_FALSE(documents.editLines("/f.txt", 0, 0, {"x"})); // no text known yet
    documents.setFileLines("/f.txt", {"one", "two", "three"});
    QList<LineEdit> edited;
    QObject::connect(&documents, &EditedDocuments::linesEdited, [&](const QString &, const LineEdit &e) { edited << e; });
    QSignalSpy changed(&documents, &EditedDocuments::documentChanged);
    const quint64 revision = doc->revision();

    ASSERT_TRUE(documents.editLines("/f.txt", 1, 1, {"2", "2b"}));
    EXPECT_EQ(doc->lines(), QStringList({"one", "2", "2b", "three"}));
    EXPECT_TRUE(doc->isEdited());
    EXPECT_EQ(documents.fileLines("/f.txt"), QStringList({"one", "two", "three"}));
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited[0], (LineEdit{1, 1, 2}));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_GT(doc->revision(), revision);

    // Further edits write into the same list: no line of it is copied.
    const QString *firstLine = &doc->lines().at(0);
    ASSERT_TRUE(documents.editLines("/f.txt", 3, 1, {"3"}));
    EXPECT_EQ(&doc->lines().at(0), firstLine);
    EXPECT_FALSE(documents.editLines("/f.txt", 3, 2, {})); // past the end: nothing changes
    EXPECT_EQ(doc->lines(), QStringList({"one", "2", "2b", "3"}));

    // Edited back to what the file holds: nothing is unsaved.
    ASSERT_TRUE(documents.editLines("/f.txt", 1, 3, {"two", "three"}));
    EXPECT_FALSE(doc->isEdited());
    EXPECT_FALSE(documents.hasDocumentLines("/f.txt"));
    EXPECT_EQ(doc->lines(), QStringList({"one", "two", "three"}));
}

TEST_F(UndoFixture, ATypingGroupIsOneStepAndANewEditClearsRedo) {
    controller.addComparisonTabFromUi(ComparisonType::file, "/l.txt", "/r.txt");
    controller.recordEdit("/l.txt", {"a", "b"});
    controller.setDocumentLines("/l.txt", {"ax", "b"});
    controller.setDocumentLines("/l.txt", {"axy", "b"});
    controller.setDocumentLines("/l.txt", {"axy", "", "b"});
    EXPECT_EQ(controller.undoLastEdit(), QString("/l.txt"));
    EXPECT_EQ(controller.documentLines("/l.txt"), QStringList({"a", "b"}));
    EXPECT_FALSE(controller.undoLastEdit());
    ASSERT_EQ(active().redoStack().size(), 1);
    controller.recordEdit("/l.txt", {"a", "b"});
    controller.setDocumentLines("/l.txt", {"a", "c"});
    EXPECT_TRUE(active().redoStack().isEmpty());
    EXPECT_FALSE(controller.redoLastEdit());
    EXPECT_EQ(controller.documentLines("/l.txt"), QStringList({"a", "c"}));
}

TEST_F(UndoFixture, UndoAndRedoSwapTheLinesOfTheEntrysPath) {
    controller.addComparisonTabFromUi(ComparisonType::file, "/l.txt", "/r.txt");
    // Typing "a" then "ab" on the left, then "x" on the right.
    controller.recordEdit("/l.txt", {""});
    controller.setDocumentLines("/l.txt", {"a"});
    controller.recordEdit("/l.txt", {"a"});
    controller.setDocumentLines("/l.txt", {"ab"});
    controller.recordEdit("/r.txt", {"r0"});
    controller.setDocumentLines("/r.txt", {"x"});

    EXPECT_EQ(controller.undoLastEdit(), QString("/r.txt"));
    EXPECT_EQ(controller.documentLines("/r.txt"), QStringList({"r0"}));
    EXPECT_EQ(controller.undoLastEdit(), QString("/l.txt"));
    EXPECT_EQ(controller.documentLines("/l.txt"), QStringList({"a"}));
    ASSERT_EQ(active().redoStack().size(), 2);

    EXPECT_EQ(controller.redoLastEdit(), QString("/l.txt"));
    EXPECT_EQ(controller.documentLines("/l.txt"), QStringList({"ab"}));
    EXPECT_EQ(active().redoStack().size(), 1); // redo does not clear the rest of the redo stack
    EXPECT_EQ(controller.redoLastEdit(), QString("/r.txt"));
    EXPECT_EQ(controller.documentLines("/r.txt"), QStringList({"x"}));
    EXPECT_EQ(active().undoStack().size(), 3);
    // Restoring lines equal to the file's still leaves the path edited.
    controller.undoLastEdit();
    controller.undoLastEdit();
    controller.undoLastEdit();
    EXPECT_EQ(controller.documentLines("/l.txt"), QStringList({""}));
    EXPECT_TRUE(controller.hasDocumentLines("/l.txt"));
}

TEST_F(UndoFixture, NothingToUndoChangesNothing) {
    QSignalSpy changed(&controller, &AppController::changed);
    EXPECT_FALSE(controller.undoLastEdit()); // no tab
    EXPECT_FALSE(controller.redoLastEdit());
    controller.recordEdit("/l.txt", {"lost"}); // no tab: nowhere to record
    controller.addComparisonTabFromUi(ComparisonType::file, "/l.txt", "/r.txt");
    EXPECT_TRUE(active().undoStack().isEmpty());
    changed.clear();
    EXPECT_FALSE(controller.undoLastEdit()); // empty stack
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(controller.hasDocumentLines("/l.txt"));
}

TEST_F(UndoFixture, StacksBelongToTheirTabAndDiscardClearsTheActiveOne) {
    controller.addComparisonTabFromUi(ComparisonType::file, "/l.txt", "/r.txt", QString("A"));
    controller.recordEdit("/l.txt", {"a0"});
    controller.addComparisonTabFromUi(ComparisonType::file, "/l.txt", "/z.txt", QString("B"));
    controller.recordEdit("/l.txt", {"b0"});
    controller.recordEdit("/z.txt", {"z0"});
    controller.setDocumentLines("/l.txt", {"now"});

    controller.discardDocumentEdits("/l.txt");
    EXPECT_FALSE(controller.hasDocumentLines("/l.txt"));
    ASSERT_EQ(active().undoStack().size(), 1);
    EXPECT_EQ(active().undoStack().first().path, "/z.txt");
    controller.setActiveIndex(0);
    EXPECT_EQ(active().undoStack().size(), 1); // the other tab keeps its entry
}

TEST_F(UndoFixture, UndoAfterASaveElsewhereRestoresTheEditAndLeavesTheFile) {
    const QString path = writeFile("f.txt", "one\r\ntwo\r\n");
    controller.addComparisonTabFromUi(ComparisonType::file, path, "", QString("A"));
    controller.recordEdit(path, {"one", "two"});
    controller.setDocumentLines(path, {"one", "2"});
    controller.addComparisonTabFromUi(ComparisonType::file, path, "", QString("B"));
    controller.recordEdit(path, {"one", "2"});
    controller.setDocumentLines(path, {"one", "2", "three"});

    // Saved in tab B: the file takes its own line break, B's entries of the path go.
    WriteGuard::run([&] { controller.saveDocumentLines(path); });
    EXPECT_EQ(readFile(path), "one\r\n2\r\nthree");
    EXPECT_FALSE(controller.hasDocumentLines(path));
    EXPECT_TRUE(active().undoStack().isEmpty());

    // Tab A still has its entry: undo takes back A's own edit, as an edit in memory only; the
    // line added and saved in B stays.
    controller.setActiveIndex(0);
    EXPECT_EQ(controller.undoLastEdit(), path);
    EXPECT_EQ(controller.documentLines(path), QStringList({"one", "two", "three"}));
    EXPECT_EQ(readFile(path), "one\r\n2\r\nthree");
    // Redo goes back to the saved text, and that is nothing unsaved.
    ASSERT_EQ(active().redoStack().size(), 1);
    EXPECT_EQ(controller.redoLastEdit(), path);
    EXPECT_FALSE(controller.hasDocumentLines(path));
    EXPECT_EQ(readFile(path), "one\r\n2\r\nthree");
}

TEST_F(UndoFixture, AnEntryWhoseLinesWereChangedElsewhereIsNotApplied) {
    controller.addComparisonTabFromUi(ComparisonType::file, "/l.txt", "/r.txt", QString("A"));
    controller.recordEdit("/l.txt", {"one", "two"});
    controller.setDocumentLines("/l.txt", {"one", "2"});
    controller.addComparisonTabFromUi(ComparisonType::file, "/l.txt", "/z.txt", QString("B"));
    controller.recordEdit("/l.txt", {"one", "2"});
    controller.setDocumentLines("/l.txt", {"one", "II"});
    controller.setActiveIndex(0);
    // A's entry would put "two" where it left "2", which B has replaced: B's edit is kept.
    EXPECT_FALSE(controller.undoLastEdit());
    EXPECT_EQ(controller.documentLines("/l.txt"), QStringList({"one", "II"}));
    EXPECT_TRUE(active().undoStack().isEmpty());
    controller.setActiveIndex(1);
    EXPECT_EQ(controller.undoLastEdit(), QString("/l.txt"));
    EXPECT_EQ(controller.documentLines("/l.txt"), QStringList({"one", "2"}));
}

TEST_F(UndoFixture, AFailedSaveKeepsTheEditsAndTheirHistory) {
    const QString path = dir.path() + "/missing-folder/f.txt";
    controller.addComparisonTabFromUi(ComparisonType::file, path, "");
    controller.recordEdit(path, {"old"});
    controller.setDocumentLines(path, {"new"});
    EXPECT_ANY_THROW(WriteGuard::run([&] { controller.saveDocumentLines(path); }));
    EXPECT_TRUE(controller.hasDocumentLines(path));
    EXPECT_EQ(active().undoStack().size(), 1);
    // Outside a save flow the write is refused and nothing is dropped either.
    const QString real = writeFile("g.txt", "x");
    controller.setDocumentLines(real, {"y"});
    EXPECT_ANY_THROW(controller.saveDocumentLines(real));
    EXPECT_EQ(readFile(real), "x");
    EXPECT_TRUE(controller.hasDocumentLines(real));
}

TEST_F(UndoFixture, BookmarksArePerPathAndSharedByTabs) {
    QSignalSpy changed(&controller, &AppController::changed);
    controller.addComparisonTabFromUi(ComparisonType::file, "/l.txt", "/r.txt");
    changed.clear();
    controller.addBookmark("/l.txt", 3, "three");
    controller.addBookmark("/l.txt", 3, "again"); // one per line
    controller.addBookmark("/l.txt", 1, "one");
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(controller.bookmarksFor("/l.txt").size(), 2);
    EXPECT_EQ(controller.bookmarksFor("/l.txt")[0], (Bookmark{3, "three", std::nullopt}));
    EXPECT_TRUE(controller.bookmarksFor("/r.txt").isEmpty());

    changed.clear();
    controller.renameBookmark("/l.txt", 9, QString("none here"));
    controller.renameBookmark("/other", 1, QString("no list"));
    EXPECT_EQ(changed.count(), 0);
    controller.renameBookmark("/l.txt", 1, QString("start"));
    EXPECT_EQ(controller.bookmarksFor("/l.txt")[1].label, QString("start"));
    controller.renameBookmark("/l.txt", 1, std::nullopt);
    EXPECT_EQ(controller.bookmarksFor("/l.txt")[1].label, std::nullopt);

    // Another tab on the same path sees the same bookmarks.
    controller.addComparisonTabFromUi(ComparisonType::file, "/l.txt", "/q.txt");
    EXPECT_TRUE(controller.hasBookmark("/l.txt", 3));

    changed.clear();
    controller.deleteBookmark("/l.txt", 42); // notifies even when nothing matched
    controller.deleteBookmark("/l.txt", 3);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(controller.hasBookmark("/l.txt", 3));
    controller.clearBookmarks("/l.txt");
    EXPECT_TRUE(controller.bookmarksFor("/l.txt").isEmpty());
}
