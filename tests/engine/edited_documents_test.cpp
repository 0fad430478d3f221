#include "engine/edited_documents.h"
#include "engine/line_diff.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace pelidorn;

TEST(EditedDocumentsTest, HoldsLinesPerPathAndNotifiesOnChange) {
    EditedDocuments docs;
    QSignalSpy spy(&docs, &EditedDocuments::changed);
    EXPECT_FALSE(docs.hasDocumentLines("/a"));
    EXPECT_FALSE(docs.documentLines("/a"));

    docs.setDocumentLines("/a", {"x", ""});
    docs.setDocumentLines("/a", {"y"}); // replaces
    docs.setDocumentLines(kClipboardPath, {});
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(docs.documentLines("/a"), QStringList({"y"}));
    // An empty list is still an edit (a side whose text was all deleted).
    EXPECT_TRUE(docs.hasDocumentLines(kClipboardPath));
    EXPECT_EQ(docs.documentLines(kClipboardPath), QStringList());
    // Paths are compared exactly.
    EXPECT_FALSE(docs.hasDocumentLines("/A"));

    EXPECT_TRUE(docs.removeDocumentLines("/a"));
    EXPECT_EQ(spy.count(), 4);
    EXPECT_FALSE(docs.removeDocumentLines("/a")); // nothing to drop: nobody is told
    EXPECT_EQ(spy.count(), 4);
    EXPECT_EQ(docs.paths(), QStringList({kClipboardPath}));
}

// A document that no page holds any more gives up its file's lines (a closed tab's text is
// not kept for nobody), but never while a page holds it, and never its unsaved edits.
TEST(EditedDocumentsTest, OnlyADocumentNobodyHoldsGivesUpItsFilesLines) {
    EditedDocuments docs;
    QSignalSpy spy(&docs, &EditedDocuments::changed);
    EXPECT_FALSE(docs.releaseUnusedFileLines("/unknown"));
    std::shared_ptr<const TextDocument> shown = docs.document("/a");
    docs.setFileLines("/a", {"one", "two"});
    EXPECT_FALSE(docs.releaseUnusedFileLines("/a")); // a page still shows it
    EXPECT_EQ(shown->lines(), QStringList({"one", "two"}));

    const quint64 revision = shown->revision();
    shown.reset();
    EXPECT_EQ(docs.releaseUnusedFileLines("/a"), QStringList({"one", "two"}));
    EXPECT_FALSE(docs.fileLines("/a"));
    EXPECT_FALSE(docs.releaseUnusedFileLines("/a"));
    EXPECT_EQ(spy.count(), 0); // nobody shows it: nobody is told
    // The next page of the path reads the file again.
    shown = docs.document("/a");
    EXPECT_FALSE(shown->hasLines());
    EXPECT_EQ(shown->revision(), revision);
    docs.setFileLines("/a", {"one", "two"});
    EXPECT_EQ(shown->lines(), QStringList({"one", "two"}));

    // Edits stay with their file's lines, held or not.
    docs.setDocumentLines("/a", {"edited"});
    shown.reset();
    EXPECT_FALSE(docs.releaseUnusedFileLines("/a"));
    EXPECT_EQ(docs.documentLines("/a"), QStringList({"edited"}));
    EXPECT_EQ(docs.fileLines("/a"), QStringList({"one", "two"}));
}

TEST(RebuildChangeRowTest, AnEditWithinALineUpdatesItsRowWithoutARecomputation) {
    DiffLine moved = DiffLine::modified(4, 4, "m", "n");
    moved.status = DiffStatus::moved;
    moved.moveId = 1;
    DiffLine grouped = DiffLine::modified(2, 2, "b", "B");
    grouped.groupId = 3;
    grouped.isGroupStart = true;
    const DiffRows rows = {DiffLine::same(1, 1, "a", "a"), grouped, DiffLine::removed(3, "gone"), moved,
                           DiffLine::added(5, "new")};
    DiffOptions options;

    struct Case {
        const char *what;
        bool isLeft;
        int lineIndex;
        QStringList lines;
        std::optional<DiffStatus> status; // none: the comparison has to run again
    };
    const Case cases[] = {
        {"edited back to the other side's text", true, 1, {"a", "B", "gone", "m"}, DiffStatus::same},
        {"a same line edited", true, 0, {"x", "b", "gone", "m"}, DiffStatus::modified},
        {"a removed row stays removed", true, 2, {"a", "b", "other", "m"}, DiffStatus::removed},
        {"an added row stays added", false, 4, {"a", "B", "m", "n", "changed"}, DiffStatus::added},
        {"a moved row", true, 3, {"a", "b", "gone", "mm"}, std::nullopt},
        {"a line no row shows", true, 9, {"a"}, std::nullopt},
        {"an index past the edited lines", true, 1, {"a"}, DiffStatus::modified},
    };
    for (const Case &c : cases) {
        const auto result = rebuildChangeRow(rows, c.isLeft, c.lineIndex, c.lines, options);
        ASSERT_EQ(result.has_value(), c.status.has_value()) << c.what;
        if (!result)
            continue;
        ASSERT_EQ(result->size(), rows.size()) << c.what;
        const int i = [&] {
            for (int k = 0; k < rows.size(); ++k)
                if ((c.isLeft ? rows[k].leftLine : rows[k].rightLine) == c.lineIndex + 1)
                    return k;
            return -1;
        }();
        const DiffLine &row = (*result)[i];
        EXPECT_EQ(row.status, *c.status) << c.what;
        EXPECT_EQ(row.leftLine, rows[i].leftLine) << c.what;
        EXPECT_EQ(row.rightLine, rows[i].rightLine) << c.what;
        const std::optional<QString> edited =
            c.lineIndex < c.lines.size() ? std::optional<QString>(c.lines[c.lineIndex]) : std::nullopt;
        EXPECT_EQ(c.isLeft ? row.leftText : row.rightText, edited) << c.what;
        EXPECT_EQ(c.isLeft ? row.rightText : row.leftText, c.isLeft ? rows[i].rightText : rows[i].leftText) << c.what;
        EXPECT_FALSE(row.groupId) << c.what;
        EXPECT_FALSE(row.isGroupStart) << c.what;
        for (int k = 0; k < rows.size(); ++k)
            if (k != i)
                EXPECT_EQ((*result)[k], rows[k]) << c.what;
    }
    // The ignore options decide sameness.
    options.ignoreCase = true;
    const auto loose = rebuildChangeRow(rows, true, 1, {"a", "B"}, options);
    ASSERT_TRUE(loose);
    EXPECT_EQ((*loose)[1].status, DiffStatus::same);
    const auto looseOther = rebuildChangeRow(rows, true, 1, {"a", "b"}, options);
    EXPECT_EQ((*looseOther)[1].status, DiffStatus::same);
}

TEST(EditedDocumentsTest, RowsAfterAnEditShowTheEditedLinesAtOnce) {
    // Whatever the edit, the interim rows hold the edited side's new lines in order and numbered
    // 1..n, leave the other side as it was, and mark a row same only when both texts are equal.
    const QStringList left{"a", "b", "c", "d", "e"};
    const QStringList right{"a", "B", "c", "x", "d", "e"};
    struct Case {
        const char *what;
        bool isLeft;
        QStringList after;
        LineEdit edit;
    };
    const QList<Case> cases{
        {"a line break at the end of a line", false, {"a", "B", "", "c", "x", "d", "e"}, {2, 0, 1}},
        {"a line added after the last", false, {"a", "B", "c", "x", "d", "e", "!"}, {6, 0, 1}},
        {"a line broken in its middle", true, {"a", "b", "c", "d", "e1", "e2"}, {4, 1, 2}},
        {"two lines joined", false, {"a", "Bc", "x", "d", "e"}, {1, 2, 1}},
        {"a new first line", true, {"new", "a", "b", "c", "d", "e"}, {0, 0, 1}},
        {"every line deleted", false, {""}, {0, 6, 1}},
        {"lines pasted over a range", true, {"a", "p", "q", "r", "s", "d", "e"}, {1, 2, 4}},
    };
    for (const Case &c : cases) {
        const QStringList &before = c.isLeft ? left : right;
        EXPECT_EQ(lineEditBetween(before, c.after), c.edit) << c.what;
        const DiffRows rows = computeLineDiff(left, right, defaultDiffOptions());
        const DiffRows out = rowsAfterLineEdit(rows, c.isLeft, c.edit, c.after, defaultDiffOptions());
        QStringList own, other;
        QList<int> ownNumbers;
        for (const DiffLine &row : out) {
            const auto &ownText = c.isLeft ? row.leftText : row.rightText;
            const auto &otherText = c.isLeft ? row.rightText : row.leftText;
            ASSERT_TRUE(ownText || otherText) << c.what;
            if (ownText) {
                own << *ownText;
                ownNumbers << *(c.isLeft ? row.leftLine : row.rightLine);
            }
            if (otherText)
                other << *otherText;
            if (ownText && otherText)
                EXPECT_EQ(row.status == DiffStatus::same, *ownText == *otherText) << c.what;
            else if (row.status != DiffStatus::moved)
                EXPECT_EQ(row.status, row.leftText ? DiffStatus::removed : DiffStatus::added) << c.what;
        }
        EXPECT_EQ(own, c.after) << c.what;
        QList<int> expectedNumbers;
        for (int i = 1; i <= c.after.size(); ++i)
            expectedNumbers << i;
        EXPECT_EQ(ownNumbers, expectedNumbers) << c.what;
        EXPECT_EQ(other, c.isLeft ? right : left) << c.what;
    }
}
