#include "engine/edited_documents.h"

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
