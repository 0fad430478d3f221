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
