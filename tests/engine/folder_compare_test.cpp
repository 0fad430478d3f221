/*
 * Runs the folder comparison on real trees built in temporary folders, and in a few places on
 * entries made by hand. One path works level by level: a folder is listed, its entries are paired
 * by name and size, checked by content, and opened row by row. The other walks two whole trees and
 * returns a flat list. In the first path the statuses are written into the entries themselves, so
 * a second run starts from a fresh listing. Background work reports to a context object on the
 * test's thread, so the tests keep the event loop turning until the callback fires.
 */
#include "engine/folder_compare.h"

#include "engine/logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace pelidorn;

namespace {

// Writes files below root; a name ending in "/" makes a folder.
void makeTree(const QString &root, const QList<QPair<QString, QByteArray>> &items) {
    // A failed ASSERT in here ends this helper but not the test that called it, so the test goes
    // on with a partial tree.
    for (const auto &[name, bytes] : items) {
        const QString path = root + "/" + name;
        if (name.endsWith('/')) {
            ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
            continue;
        }
        // Missing parents are made on the way, so an item such as "top/d/a.txt" needs no items for
        // "top/" and "top/d/" before it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    }
}

// The target text is stored as given and need not exist. A relative target is resolved from the
// folder that holds the link, not from the working directory.
void symlinkTo(const QString &target, const QString &link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// Polls the condition for up to 20 seconds and returns false once that time is over. The condition
// is tested before the first wait, so one that already holds costs nothing.
bool waitUntil(const std::function<bool()> &condition) {
    QDeadlineTimer deadline(20000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // qWait runs the event loop while it waits. A plain sleep would keep the answers queued
        // for this thread from being delivered, and the condition could not come true.
        QTest::qWait(5);
    }
    return true;
}

// The name is matched exactly, case included, and an absent one gives nullptr. Callers that use
// the result at once rely on the entry being there; those looking for a partner on the other side
// test it first.
FolderEntryPtr find(const FolderEntryList &list, const QString &name) {
    for (const auto &e : list)
        if (e->name == name)
            return e;
    return nullptr;
}

QStringList names(const FolderEntryList &list) {
    QStringList out;
    for (const auto &e : list)
        out << e->name;
    return out;
}

// Builds an entry without touching the disk. Its size stays unset, so a test that needs a size has
// to fill it in itself.
FolderEntryPtr node(const QString &path, bool isDirectory, DiffStatus status = DiffStatus::same) {
    FolderEntry e;
    e.name = QFileInfo(path).fileName();
    e.path = path;
    e.isDirectory = isDirectory;
    e.status = status;
    return FolderEntry::make(std::move(e));
}

// The row keeps plain pointers to the two sibling lists, so both have to outlive it. They are not
// const because a copy can append the new entry to the list of the other side. The parents stay
// null for a row at the top level.
FolderRow rowOf(FolderEntryPtr left, FolderEntryPtr right, int depth, FolderEntryList *ls, FolderEntryList *rs,
                FolderEntryPtr lp = nullptr, FolderEntryPtr rp = nullptr) {
    FolderRow row;
    row.left = std::move(left);
    row.right = std::move(right);
    row.depth = depth;
    row.leftSiblings = ls;
    row.rightSiblings = rs;
    row.leftParent = std::move(lp);
    row.rightParent = std::move(rp);
    return row;
}

// Looks for a record with exactly this text among the recent ones. Older records count too, so a
// test clears the log before the step whose message it wants to see.
bool logged(const QString &message) {
    for (const auto &r : recentLogRecords())
        if (r.message == message)
            return true;
    return false;
}

// Two roots "L" and "R" in one temporary folder.
struct TwoRoots {
    // Set up before the constructor body runs, since left() and right() build on its path. Its
    // destructor removes both trees, so the object has to live as long as anything reads the
    // files.
    QTemporaryDir tmp;
    QString left() const { return tmp.path() + "/L"; }
    QString right() const { return tmp.path() + "/R"; }
    TwoRoots(const QList<QPair<QString, QByteArray>> &l, const QList<QPair<QString, QByteArray>> &r) {
        QDir().mkpath(left());
        QDir().mkpath(right());
        makeTree(left(), l);
        makeTree(right(), r);
    }
};

// Turns the background check into a blocking call. The callback writes to a local variable by
// reference, so the function must not return normally before it has run. A timeout fails the test
// but ends just this helper.
void compareAsync(const FolderEntryList &l, const FolderEntryList &r) {
    QObject context;
    bool done = false;
    compareEntriesByContent(l, r, &context, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

} // namespace

TEST(FolderListing, FoldersFirstThenNamesIgnoringCaseAndEntriesCarryTheirFacts) {
    QTemporaryDir tmp;
    // The items are created out of order and with mixed case, so the order expected below has to
    // come from the listing itself.
    makeTree(tmp.path(), {{"b.txt", "bb"}, {"A/", {}}, {"a.txt", "a"}, {"C/", {}}, {".hidden", "h"}});
    const FolderEntryList entries = listDirectoryEntries(tmp.path());
    EXPECT_EQ(names(entries), (QStringList{"A", "C", ".hidden", "a.txt", "b.txt"}));
    const auto file = find(entries, "b.txt");
    EXPECT_EQ(file->path, tmp.path() + "/b.txt");
    EXPECT_FALSE(file->isDirectory);
    EXPECT_EQ(file->size, 2);
    EXPECT_EQ(file->status, DiffStatus::same);
    EXPECT_TRUE(file->modified.isValid());
    const auto folder = find(entries, "A");
    EXPECT_TRUE(folder->isDirectory);
    // A folder has no size at all, rather than a size of 0, which would look like an empty file.
    EXPECT_FALSE(folder->size.has_value());
    EXPECT_FALSE(folder->expanded);

    // A missing folder, a path that is a file and an empty path all give an empty list instead of
    // an error, so the caller cannot tell them from an empty folder by the list alone.
    EXPECT_TRUE(listDirectory(tmp.path() + "/missing").isEmpty());
    EXPECT_TRUE(listDirectory(tmp.path() + "/a.txt").isEmpty());
    EXPECT_TRUE(listDirectory(QString()).isEmpty());
}

TEST(FolderListing, BackslashIsPartOfANameAndLinksAreFollowed) {
    QTemporaryDir tmp;
    makeTree(tmp.path(), {{"x\\y.txt", "1"}, {"real/inner.txt", "2"}});
    symlinkTo(tmp.path() + "/real", tmp.path() + "/link");
    const FolderEntryList entries = listDirectoryEntries(tmp.path());
    // The link sorts before "real" because it counts as the folder it points to; treated as a file
    // it would come after it.
    EXPECT_EQ(names(entries), (QStringList{"link", "real", "x\\y.txt"}));
    EXPECT_TRUE(find(entries, "link")->isDirectory);
}

TEST(FolderListing, BackgroundListingOfAPair) {
    TwoRoots roots({{"one.txt", "1"}}, {{"two/", {}}, {"three.txt", "3"}});
    auto future = listFolderPairInBackground(roots.left(), roots.right());
    // This blocks without running the event loop, so the listing must finish without any event
    // being delivered to this thread.
    future.waitForFinished();
    EXPECT_EQ(names(future.result().left), QStringList{"one.txt"});
    EXPECT_EQ(names(future.result().right), (QStringList{"two", "three.txt"}));
    auto single = buildChildEntries(roots.right());
    single.waitForFinished();
    EXPECT_EQ(names(single.result()), (QStringList{"two", "three.txt"}));
}

TEST(FolderCompare, StatusesByNameKindAndSize) {
    TwoRoots roots({{"same.txt", "abc"}, {"longer.txt", "abcd"}, {"dir/", {}}, {"kind", "file"}, {"gone.txt", "x"}},
                   {{"same.txt", "xyz"}, {"longer.txt", "abc"}, {"dir/", {}}, {"kind/", {}}, {"new.txt", "y"}});
    const auto l = listDirectoryEntries(roots.left());
    const auto r = listDirectoryEntries(roots.right());
    // This pass reads no bytes. "same.txt" holds "abc" against "xyz", but both are 3 bytes long,
    // so it stays same; "longer.txt" is 4 bytes against 3 and becomes modified. A file opposite a
    // folder of the same name is modified as well, not removed on one side and added on the other.
    compareEntryListsByName(l, r);
    const QList<QPair<QString, DiffStatus>> expectedLeft = {{"same.txt", DiffStatus::same},
                                                            {"longer.txt", DiffStatus::modified},
                                                            {"dir", DiffStatus::same},
                                                            {"kind", DiffStatus::modified},
                                                            {"gone.txt", DiffStatus::removed}};
    for (const auto &[name, status] : expectedLeft) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(find(l, name)->status, status);
        if (auto partner = find(r, name)) {
            EXPECT_EQ(partner->status, status);
        }
    }
    EXPECT_EQ(find(r, "new.txt")->status, DiffStatus::added);

    // A missing size never passes for equal.
    auto a = node("/x/f", false);
    auto b = node("/y/f", false);
    // Zero is the value a missing size would be taken for if it were read with a default, so this
    // pair would then pass as equal.
    b->size = 0;
    compareEntryListsByName({a}, {b});
    EXPECT_EQ(a->status, DiffStatus::modified);
}

TEST(FolderCompare, ContentChecksInBackgroundAndOnTheCallersThread) {
    const QByteArray ten = "0123456789";
    QByteArray tenOther = ten;
    // The length stays 10, so the pass by name and size calls this pair same and just reading the
    // bytes can turn it to modified.
    tenOther[5] = 'x';
    const QList<QPair<QString, QByteArray>> left = {
        {"equal.txt", ten}, {"onebyte.txt", ten}, {"length.txt", ten}, {"kind", "k"}, {"only-left.txt", "l"},
        {"dir/a.txt", "a"}};
    const QList<QPair<QString, QByteArray>> right = {
        {"equal.txt", ten}, {"onebyte.txt", tenOther}, {"length.txt", "012345678"}, {"kind/", {}},
        {"only-right.txt", "r"}, {"dir/a.txt", "abc"}};
    const QList<QPair<QString, DiffStatus>> expected = {
        {"equal.txt", DiffStatus::same}, {"onebyte.txt", DiffStatus::modified}, {"length.txt", DiffStatus::modified},
        {"only-left.txt", DiffStatus::removed}, {"dir", DiffStatus::modified}};

    // Both ways have to give the same statuses. The trees are built and listed anew in each round,
    // because the first round leaves its answers in the entries.
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "background" : "caller's thread");
        TwoRoots roots(left, right);
        const auto l = listDirectoryEntries(roots.left());
        const auto r = listDirectoryEntries(roots.right());
        compareEntryListsByName(l, r);
        // The check of a file opposite a folder keeps the pairing's answer, not "same".
        find(l, "kind")->status = DiffStatus::added;
        // Marks the folder pairs whose status is still to be worked out. The check has to clear
        // the mark on both sides again, whichever way it runs, as tested at the end of the round.
        markFolderPairsPending(l, r);
        EXPECT_TRUE(find(l, "dir")->checkPending);
        if (background)
            compareAsync(l, r);
        else
            compareEntriesByContentSync(l, r);
        for (const auto &[name, status] : expected) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(find(l, name)->status, status);
            if (auto partner = find(r, name)) {
                EXPECT_EQ(partner->status, status);
            }
        }
        EXPECT_EQ(find(l, "kind")->status, DiffStatus::added);
        EXPECT_EQ(find(r, "only-right.txt")->status, DiffStatus::added);
        EXPECT_FALSE(find(l, "dir")->checkPending);
        EXPECT_FALSE(find(r, "dir")->checkPending);
    }
}

TEST(FolderCompare, PairsAreCheckedInBatchesOfTwenty) {
    QList<QPair<QString, QString>> pairs;
    for (int i = 0; i < 45; ++i)
        pairs.append({QString("l%1").arg(i), QString("r%1").arg(i)});
    // 45 pairs make batches of 20, 20 and 5, in their first order. The last batch starts at index
    // 40, hence "l40" as its first left path and "r44" as its last right one.
    const auto batches = cutIntoContentCheckBatches(pairs);
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[0].pairs.size(), 20);
    EXPECT_EQ(batches[1].pairs.size(), 20);
    EXPECT_EQ(batches[2].pairs.size(), 5);
    EXPECT_EQ(batches[2].pairs.first().first, "l40");
    EXPECT_EQ(batches[2].pairs.last().second, "r44");

    // Every answer of every batch lands on its own pair.
    QList<QPair<QString, QByteArray>> l, r;
    for (int i = 0; i < 45; ++i) {
        // Padding to two digits makes the order by name equal the order by number, so le[i] and
        // re[i] below are the pair made in round i. Without it "f10.txt" would sort before
        // "f2.txt".
        const QString name = QString("f%1.txt").arg(i, 2, 10, QChar('0'));
        l.append({name, "same-size"});
        // Both texts are 9 bytes long, so the size gives nothing away. The differing files are 3,
        // 10, 17, 24, 31 and 38: three in each full batch and none in the last, so answers shifted
        // by a batch or by one place would show.
        r.append({name, i % 7 == 3 ? "diff-size" : "same-size"});
    }
    TwoRoots roots(l, r);
    const auto le = listDirectoryEntries(roots.left());
    const auto re = listDirectoryEntries(roots.right());
    compareAsync(le, re);
    for (int i = 0; i < 45; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(le[i]->status, i % 7 == 3 ? DiffStatus::modified : DiffStatus::same);
        EXPECT_EQ(re[i]->status, le[i]->status);
    }
}

// The answers of a large level are gathered and applied together on the owner's thread; an owner
// that goes while the batches still run gets none of them, and nothing touches it afterwards.
TEST(FolderCompare, ALargeLevelsAnswersArriveTogetherAndNotAfterTheOwnerWent) {
    QList<QPair<QString, QByteArray>> l, r;
    // At 20 pairs to a batch this makes 50 batches, enough for answers to come in from several at
    // once. The files that differ are 5, 102, 199 and so on up to 975, eleven in all.
    for (int i = 0; i < 1000; ++i) {
        const QString name = QString("f%1.txt").arg(i, 4, 10, QChar('0'));
        l.append({name, "same-size"});
        r.append({name, i % 97 == 5 ? "diff-size" : "same-size"});
    }
    TwoRoots roots(l, r);
    {
        const auto le = listDirectoryEntries(roots.left());
        const auto re = listDirectoryEntries(roots.right());
        compareAsync(le, re);
        for (int i = 0; i < le.size(); ++i)
            ASSERT_EQ(le[i]->status, i % 97 == 5 ? DiffStatus::modified : DiffStatus::same) << i;
    }
    const auto le = listDirectoryEntries(roots.left());
    const auto re = listDirectoryEntries(roots.right());
    // Held by pointer so that the test can destroy it at a chosen moment. The entries and the flag
    // stay alive to the end, so a late callback would show as a set flag.
    auto owner = std::make_unique<QObject>();
    bool done = false;
    compareEntriesByContent(le, re, owner.get(), [&] { done = true; });
    owner.reset(); // while the batches run
    // The pool has to run dry first and the events be processed after that. In the other order a
    // batch that ended late could still post its answer after the loop had been emptied, and the
    // check of the flag would prove nothing.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
}

TEST(FolderCompare, IdenticalCheckReadsPastChunkBoundaries) {
    QTemporaryDir tmp;
    QByteArray big(300 * 1024 + 17, 'q');
    // The values repeat every 251 bytes, which does not divide 64 KiB, so blocks of that size
    // differ from one another. A reader that compared the wrong blocks would notice, as it would
    // not with a file of one repeated byte.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 % 251);
    QByteArray lastDiffers = big;
    lastDiffers[lastDiffers.size() - 1] = char(lastDiffers.back() + 1);
    QByteArray boundaryDiffers = big;
    // Index 65536 is the first byte after 64 KiB. This file and the one that differs in its last
    // byte keep the full length of 307217 bytes, so size cannot settle either pair.
    boundaryDiffers[64 * 1024] = char(boundaryDiffers[64 * 1024] + 1);
    makeTree(tmp.path(), {{"a", big}, {"b", big}, {"c", lastDiffers}, {"d", boundaryDiffers}, {"e", {}}, {"f", {}}});
    const QString p = tmp.path() + "/";
    EXPECT_TRUE(readBytesForIdenticalCheck(p + "a", p + "b"));
    EXPECT_FALSE(readBytesForIdenticalCheck(p + "a", p + "c"));
    EXPECT_FALSE(readBytesForIdenticalCheck(p + "a", p + "d"));
    EXPECT_TRUE(readBytesForIdenticalCheck(p + "e", p + "f"));
    // The batch gives one answer for each pair, in the order of the pairs. The two empty files
    // count as identical.
    EXPECT_EQ(runContentCheckBatch({{{p + "a", p + "b"}, {p + "a", p + "c"}, {p + "e", p + "f"}}}),
              (QList<bool>{true, false, true}));
}

TEST(FolderCompare, UnreadableOrSpecialFilesAreModifiedNeverSameAndNeverBlock) {
    // Broken links of equal names, and pipes that would block a reader forever.
    TwoRoots roots({}, {});
    for (const QString &root : {roots.left(), roots.right()}) {
        symlinkTo(root + "/nowhere", root + "/broken");
        ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600), 0);
    }
    clearLogRecords();
    // Opening a pipe for reading waits for a writer, and there is none here, so a check that tried
    // it would hang this test instead of failing it.
    EXPECT_FALSE(readBytesForIdenticalCheck(roots.left() + "/pipe", roots.right() + "/pipe"));
    EXPECT_TRUE(logged("Failed to read file bytes for identical check"));

    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "background" : "caller's thread");
        // Cleared in each round, so a message left by the round before cannot satisfy the check at
        // the end.
        clearLogRecords();
        const auto l = listDirectoryEntries(roots.left());
        const auto r = listDirectoryEntries(roots.right());
        // Both the broken link and the pipe have to be listed. If they were dropped, the loop over
        // the entries would have nothing to check and would pass.
        ASSERT_EQ(l.size(), 2);
        if (background)
            compareAsync(l, r);
        else
            compareEntriesByContentSync(l, r);
        for (const auto &e : l + r)
            EXPECT_EQ(e->status, DiffStatus::modified) << e->path.toStdString();
        // The two ways fail at different steps and so log different messages: the background one
        // when it asks for the file's facts, the other when it reads the bytes.
        EXPECT_TRUE(logged(background ? "Failed to stat file in dir diff" : "Failed to read file bytes in dir diff"));
    }
}

TEST(FolderCompare, ShallowFolderStatus) {
    struct Case {
        const char *what;
        QList<QPair<QString, QByteArray>> left, right;
        DiffStatus expected;
    };
    // The status looks at one level and reads no file. A file of another length gives modified and
    // wins over a difference in structure; an extra, missing or renamed entry, or another kind,
    // gives removed, even when the extra entry is on the right. "a.txt" with "1" against "2" is 1
    // byte on both sides and passes as same.
    const QList<Case> cases = {
        {"same names and lengths", {{"a.txt", "1"}, {"s/", {}}}, {{"a.txt", "2"}, {"s/", {}}}, DiffStatus::same},
        {"deeper change unseen", {{"s/x", "1"}}, {{"s/x", "22"}}, DiffStatus::same},
        {"extra file on the right", {{"a.txt", "1"}}, {{"a.txt", "1"}, {"b.txt", "2"}}, DiffStatus::removed},
        {"renamed", {{"a.txt", "1"}}, {{"b.txt", "1"}}, DiffStatus::removed},
        {"file against folder", {{"a", "1"}}, {{"a/", {}}}, DiffStatus::removed},
        {"length differs", {{"a.txt", "1"}}, {{"a.txt", "12"}}, DiffStatus::modified},
        {"length beats structure", {{"a.txt", "1"}}, {{"a.txt", "12"}, {"b", "x"}}, DiffStatus::modified},
        {"both empty", {}, {}, DiffStatus::same},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TwoRoots roots(c.left, c.right);
        EXPECT_EQ(shallowFolderStatus(roots.left(), roots.right()), c.expected);
    }
    // Two folders that cannot be read list as empty; they must not pass for identical.
    clearLogRecords();
    QTemporaryDir tmp;
    // Compare the row with two empty folders above, which gives same: the lists are equally empty
    // here, so the failure to read must be noticed apart from them.
    EXPECT_EQ(shallowFolderStatus(tmp.path() + "/no1", tmp.path() + "/no2"), DiffStatus::modified);
    EXPECT_TRUE(logged("Failed to determine shallow dir status"));
}

TEST(FolderTree, ExpandingAOneSidedFolderMarksItsChildren) {
    for (const bool leftSide : {true, false}) {
        for (const bool background : {true, false}) {
            SCOPED_TRACE(std::string(leftSide ? "left" : "right") + (background ? " background" : " sync"));
            const QList<QPair<QString, QByteArray>> tree = {{"solo/a.txt", "a"}, {"solo/sub/", {}}};
            TwoRoots roots(leftSide ? tree : QList<QPair<QString, QByteArray>>{},
                           leftSide ? QList<QPair<QString, QByteArray>>{} : tree);
            auto l = listDirectoryEntries(roots.left());
            auto r = listDirectoryEntries(roots.right());
            // The folder needs its one-sided status before it is opened, as the check below
            // confirms.
            compareAsync(l, r);
            const auto solo = leftSide ? l.first() : r.first();
            const DiffStatus oneSided = leftSide ? DiffStatus::removed : DiffStatus::added;
            EXPECT_EQ(solo->status, oneSided);
            // The absent side is null, yet both sibling lists are passed, since the row has a
            // place in each.
            FolderRow row = rowOf(leftSide ? solo : nullptr, leftSide ? nullptr : solo, 0, &l, &r);
            if (background) {
                QObject context;
                bool done = false;
                expandFolderRow(row, &context, [&] { done = true; });
                ASSERT_TRUE(waitUntil([&] { return done; }));
            } else {
                // Without a callback this does the whole job on this thread: it lists the
                // children, sets their statuses and marks the folder as expanded, which is why the
                // checks below hold for both ways.
                refreshRowStatuses(row);
            }
            EXPECT_TRUE(solo->expanded);
            // Children are present once the row is open, folders first. The ASSERT also keeps the
            // loop below from passing on an empty list.
            ASSERT_EQ(names(solo->children), (QStringList{"sub", "a.txt"}));
            for (const auto &c : solo->children)
                EXPECT_EQ(c->status, oneSided);
            EXPECT_EQ(solo->status, oneSided);
            EXPECT_TRUE(solo->hasOneSidedBelow);
            collapseFolderRow(row);
            EXPECT_FALSE(solo->expanded);
        }
    }
}

TEST(FolderTree, ExtraFileInAFolderKeepsItRemovedWithOneSidedBelow) {
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "background" : "sync");
        TwoRoots roots({{"top/d/a.txt", "a"}}, {{"top/d/a.txt", "a"}, {"top/d/extra.txt", "e"}});
        auto l = listDirectoryEntries(roots.left());
        auto r = listDirectoryEntries(roots.right());
        compareEntriesByContentSync(l, r);
        // Open "top", then "d" below it.
        FolderRow top = rowOf(l[0], r[0], 0, &l, &r);
        refreshRowStatuses(top);
        ASSERT_EQ(l[0]->children.size(), 1);
        const auto dl = l[0]->children[0];
        const auto dr = r[0]->children[0];
        // Known before "d" is opened: the shallow look at "d" already finds one name on the left
        // against two on the right.
        EXPECT_EQ(dl->status, DiffStatus::removed);
        // The sibling pointers lead into the children that refreshing "top" has just filled in, so
        // this row cannot be built earlier. Passing l[0] and r[0] as parents is what lets the
        // change travel upwards.
        FolderRow d = rowOf(dl, dr, 1, &l[0]->children, &r[0]->children, l[0], r[0]);
        if (background) {
            QObject context;
            bool done = false;
            expandFolderRow(d, &context, [&] { done = true; });
            ASSERT_TRUE(waitUntil([&] { return done; }));
        } else {
            refreshRowStatuses(d);
        }
        EXPECT_EQ(find(dr->children, "extra.txt")->status, DiffStatus::added);
        EXPECT_EQ(find(dr->children, "a.txt")->status, DiffStatus::same);
        EXPECT_EQ(dl->status, DiffStatus::removed);
        // The folder pair shares one status. The right folder is removed as well, although the
        // file causing it is itself marked added.
        EXPECT_EQ(dr->status, DiffStatus::removed);
        EXPECT_TRUE(dr->hasOneSidedBelow);
        // The news reaches the folder above the expanded row.
        EXPECT_TRUE(l[0]->hasOneSidedBelow);
        EXPECT_EQ(l[0]->status, DiffStatus::removed);
    }
}

TEST(FolderTree, ExpandAllPropagatesDeepChangesUpAndCollapseAllResets) {
    TwoRoots roots({{"a/b/c/file.txt", "left"}, {"a/b/same.txt", "s"}, {"z/only/left.txt", "x"}, {"top.txt", "t"}},
                   {{"a/b/c/file.txt", "rite"}, {"a/b/same.txt", "s"}, {"z/", {}}, {"top.txt", "t"}});
    auto l = listDirectoryEntries(roots.left());
    auto r = listDirectoryEntries(roots.right());
    compareEntriesByContentSync(l, r);
    // Same names and lengths at every level: only the walk can find the change.
    EXPECT_EQ(find(l, "a")->status, DiffStatus::same);
    // Opens and compares each level down to the files. "left" and "rite" are both 4 bytes long, so
    // the bytes of the deepest file have to be read, and its status then has to climb through "c"
    // and "b" to "a".
    compareFolderTrees(l, r);
    const auto a = find(l, "a");
    const auto b = find(a->children, "b");
    const auto c = find(b->children, "c");
    EXPECT_EQ(find(c->children, "file.txt")->status, DiffStatus::modified);
    for (const auto &e : {a, b, c, find(r, "a")}) {
        EXPECT_EQ(e->status, DiffStatus::modified) << e->path.toStdString();
        EXPECT_TRUE(e->expanded) << e->path.toStdString();
    }
    EXPECT_EQ(find(b->children, "same.txt")->status, DiffStatus::same);
    // The left-only folder below "z" is walked too, its contents removed.
    const auto z = find(l, "z");
    const auto only = find(z->children, "only");
    EXPECT_EQ(only->status, DiffStatus::removed);
    EXPECT_TRUE(only->expanded);
    EXPECT_EQ(find(only->children, "left.txt")->status, DiffStatus::removed);
    EXPECT_TRUE(z->hasOneSidedBelow);
    // "z" exists on both sides but holds a folder that the right one lacks, so its status is the
    // one for a difference in structure.
    EXPECT_EQ(z->status, DiffStatus::removed);

    resetFolderFlags(l);
    resetFolderFlags(r);
    // The entries taken before the reset let the loop look at nested folders too: "c" lies three
    // levels down, so clearing the flag on the top entries alone would fail here.
    for (const auto &e : {a, b, c, z, only, find(r, "a")})
        EXPECT_FALSE(e->expanded) << e->path.toStdString();
}

TEST(FolderTree, ExpandAllFollowsLinksButNotRoundACycle) {
    TwoRoots roots({{"d/f.txt", "1"}, {"outside/g.txt", "1"}}, {{"d/f.txt", "1"}, {"outside/g.txt", "2"}});
    for (const QString &root : {roots.left(), roots.right()}) {
        symlinkTo(root + "/d", root + "/d/loop");   // back to its own folder
        symlinkTo(root, root + "/d/up");             // back to the root
        // This link leads to a folder beside "d", not above it. It closes no circle and has to be
        // opened, even though its target is also met at the top level.
        symlinkTo(root + "/outside", root + "/d/out");
    }
    auto l = listDirectoryEntries(roots.left());
    auto r = listDirectoryEntries(roots.right());
    compareEntriesByContentSync(l, r);
    compareFolderTrees(l, r); // returning at all is the main point
    const auto d = find(l, "d");
    EXPECT_TRUE(d->expanded);
    // Links that close a circle stay in the list as folders but are not opened.
    EXPECT_FALSE(find(d->children, "loop")->expanded);
    EXPECT_FALSE(find(d->children, "up")->expanded);
    const auto out = find(d->children, "out");
    EXPECT_TRUE(out->expanded);
    // The file holds "1" against "2", equal in length, so this shows that the walk went through
    // the link and read the bytes. The change then reaches "d", which has no other difference.
    EXPECT_EQ(find(out->children, "g.txt")->status, DiffStatus::modified);
    EXPECT_EQ(d->status, DiffStatus::modified);
}

TEST(FolderStats, CountsOnlyTheTwoGivenLists) {
    auto entry = [](DiffStatus s) {
        auto e = node("/p/n", true, s);
        // Each entry carries a removed child. If the count went below the given lists, the totals
        // would rise above 1.
        e->children = {node("/p/n/c", false, DiffStatus::removed)};
        return e;
    };
    // Starting from 9 shows that the old numbers are replaced and not added to.
    FolderStats stats{9, 9, 9, 9};
    recountFolderStats(stats,
                       {entry(DiffStatus::same), entry(DiffStatus::removed), entry(DiffStatus::modified),
                        entry(DiffStatus::added), entry(DiffStatus::moved)},
                       {entry(DiffStatus::added), entry(DiffStatus::same)});
    // Both lists hold one added entry, yet no counter ends at 2, so the two sides are not simply
    // summed. Entries with the status same raise none of them.
    EXPECT_EQ(stats, (FolderStats{1, 1, 1, 1}));
}

TEST(FolderCopy, LeftOnlyFolderIsCopiedIntoTheRightList) {
    TwoRoots roots({{"top/solo/file.txt", "abc"}}, {{"top/", {}}});
    auto l = listDirectoryEntries(roots.left());
    auto r = listDirectoryEntries(roots.right());
    FolderRow top = rowOf(l[0], r[0], 0, &l, &r);
    refreshRowStatuses(top);
    const auto solo = l[0]->children[0];
    FolderRow soloRow = rowOf(solo, nullptr, 1, &l[0]->children, &r[0]->children, l[0], r[0]);
    // Opens the folder so that it has children in memory; the copy is then expected to bring them
    // along.
    refreshRowStatuses(soloRow);
    ASSERT_EQ(solo->children.size(), 1);
    EXPECT_TRUE(l[0]->hasOneSidedBelow);
    EXPECT_EQ(l[0]->status, DiffStatus::removed);

    const QString target = roots.right() + "/top/solo";
    // The first argument is true for a copy from left to right. The row is changed by the call:
    // its right side becomes the new entry, which is also appended to the right sibling list.
    copyEntryToOtherSide(true, soloRow, target);
    ASSERT_EQ(r[0]->children.size(), 1);
    const auto copy = r[0]->children[0];
    EXPECT_EQ(soloRow.right, copy);
    EXPECT_EQ(copy->name, "solo");
    EXPECT_EQ(copy->path, target);
    EXPECT_TRUE(copy->isDirectory);
    EXPECT_TRUE(copy->expanded);
    EXPECT_EQ(copy->status, DiffStatus::same);
    ASSERT_EQ(copy->children.size(), 1);
    // The child's path is rebuilt from the target, while its size of 3 is taken over unchanged.
    EXPECT_EQ(copy->children[0]->path, target + "/file.txt");
    EXPECT_EQ(copy->children[0]->size, 3);
    EXPECT_EQ(copy->children[0]->status, DiffStatus::same);
    EXPECT_NE(copy->children[0], solo->children[0]); // a copy, not the same node
    EXPECT_EQ(solo->status, DiffStatus::same);
    EXPECT_EQ(solo->children[0]->status, DiffStatus::same);
    // The parents were refreshed: nothing one-sided is left below them.
    EXPECT_FALSE(l[0]->hasOneSidedBelow);
    EXPECT_FALSE(r[0]->hasOneSidedBelow);
    // The new entry belongs in the list of its parent, not among the roots.
    EXPECT_EQ(r.size(), 1);

    // A row without the source side does nothing.
    FolderRow empty = rowOf(nullptr, copy, 1, &l[0]->children, &r[0]->children, l[0], r[0]);
    // The source is the left side, which is null in this row, so neither the list nor the row may
    // change.
    copyEntryToOtherSide(true, empty, "/never");
    EXPECT_EQ(l[0]->children.size(), 1);
    EXPECT_EQ(empty.left, nullptr);
}

TEST(FolderCopy, OverAnExistingFolderMarksBothSubtreesSame) {
    // The whole test works on entries in memory; none of these paths is created on disk.
    auto child = [](const QString &path, DiffStatus s) { return node(path, false, s); };
    auto lp = node("/l/p", true, DiffStatus::modified);
    auto rp = node("/r/p", true, DiffStatus::modified);
    auto ld = node("/l/p/d", true, DiffStatus::modified);
    auto rd = node("/r/p/d", true, DiffStatus::modified);
    ld->children = {child("/l/p/d/x", DiffStatus::modified), child("/l/p/d/y", DiffStatus::removed)};
    // "y" has no partner here and is removed on the left. After the copy it has to be same like
    // the others, although nothing on the right matches it.
    rd->children = {child("/r/p/d/x", DiffStatus::modified)};
    ld->hasOneSidedBelow = true;
    lp->children = {ld};
    rp->children = {rd};
    FolderRow row = rowOf(ld, rd, 1, &lp->children, &rp->children, lp, rp);
    // False copies from right to left. The left folder is already in its parent's list, so it is
    // updated in place and the list keeps its single entry.
    copyEntryToOtherSide(false, row, "/l/p/d");
    for (const auto &e : ld->children + rd->children + FolderEntryList{ld, rd})
        EXPECT_EQ(e->status, DiffStatus::same) << e->path.toStdString();
    EXPECT_EQ(lp->children.size(), 1);
    EXPECT_FALSE(lp->hasOneSidedBelow);
}

namespace pelidorn {
// googletest finds this through the namespace of its argument and uses it when a comparison fails,
// so it has to stay in the same namespace as the type. Without it a failed list would be printed
// as raw bytes.
void PrintTo(const FolderDifference &e, std::ostream *os) {
    *os << (e.isDirectory ? "dir " : "file ") << e.path.toStdString() << " " << enumName(e.status).toStdString();
}
} // namespace pelidorn

TEST(WholeFolderTrees, OneSidedSubtreesAndCaseOrder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir root(tmp.path());
    for (const char *d : {"r/docs/api", "l/B", "r/b"})
        root.mkpath(d);
    for (const char *f : {"r/docs/api/x.md", "r/docs/a.txt", "l/a.txt", "r/A.txt"}) {
        QFile file(root.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto entries = compareWholeFolderTrees(root.filePath("l"), root.filePath("r"), QString());
    // The order is part of the result. A folder comes right before its contents, names are sorted
    // ignoring case, and names that differ in case alone put the capital first, whichever side it
    // is on: "A.txt" from the right precedes "a.txt" from the left. Such names are two entries and
    // are not paired.
    const QList<FolderDifference> expected{
        {true, "B", DiffStatus::removed},
        {true, "b", DiffStatus::added},
        {true, "docs", DiffStatus::added},
        {true, "docs/api", DiffStatus::added}, // folders first at every level
        {false, "docs/api/x.md", DiffStatus::added},
        {false, "docs/a.txt", DiffStatus::added},
        {false, "A.txt", DiffStatus::added},
        {false, "a.txt", DiffStatus::removed},
    };
    // In the call after this one the empty left path stands for a side that does not exist, so
    // what lies on the right is added.
    EXPECT_EQ(entries, expected);
    // A prefix is put before every relative path.
    EXPECT_EQ(compareWholeFolderTrees(QString(), root.filePath("r/docs/api"), "docs/api"),
              (QList<FolderDifference>{{false, "docs/api/x.md", DiffStatus::added}}));
}

TEST(WholeFolderTrees, FilesEqual) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The file is closed when the lambda returns, so both files of a pair are complete before the
    // check opens them.
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(tmp.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QByteArray big(200000, 'x');
    QByteArray bigChanged = big;
    // Index 150000 lies in the third block of 64 KiB, and the length is unchanged.
    bigChanged[150000] = 'y';
    EXPECT_TRUE(readBytesForIdenticalCheck(write("a", big), write("b", big)));
    EXPECT_FALSE(readBytesForIdenticalCheck(write("c", big), write("d", bigChanged))); // past the first chunk read
    EXPECT_FALSE(readBytesForIdenticalCheck(write("e", "abc"), write("f", "abcd")));
    // An empty path is not read as an empty file, although "g" holds no bytes.
    EXPECT_FALSE(readBytesForIdenticalCheck(QString(), write("g", "")));
    // The same path twice is still not identical when it cannot be read, so equal paths are no
    // shortcut.
    EXPECT_FALSE(readBytesForIdenticalCheck(tmp.filePath("missing"), tmp.filePath("missing")));
    EXPECT_FALSE(readBytesForIdenticalCheck(tmp.path(), tmp.path())); // folders are not files
    EXPECT_TRUE(readBytesForIdenticalCheck(write("h", ""), write("i", "")));
}

// A tree against its own copy made with links and special files kept as they are (cp -a): the
// same tree, without following a link or opening a pipe.
TEST(WholeFolderTrees, LinksAndSpecialFilesCompareAsEntries) {
    TwoRoots roots({{"f.txt", "x"}}, {{"f.txt", "x"}});
    for (const QString &root : {roots.left(), roots.right()}) {
        // Relative targets give the links the same text under both roots. An absolute target would
        // contain "L" or "R" and differ. The second link points to itself and could not be
        // resolved.
        symlinkTo("nowhere", root + "/broken");
        symlinkTo("loop", root + "/loop");
        symlinkTo("f.txt", root + "/to_file");
        ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600), 0);
    }
    symlinkTo("elsewhere", roots.left() + "/moved");
    symlinkTo("somewhere", roots.right() + "/moved");
    ASSERT_EQ(::mkfifo(QFile::encodeName(roots.left() + "/pipe_or_file").constData(), 0600), 0);
    // An empty regular file opposite the pipe, so the kind of the entry has to tell them apart,
    // not the length of its content.
    makeTree(roots.right(), {{"pipe_or_file", ""}});
    const QList<FolderDifference> expected{
        {false, "broken", DiffStatus::same},  {false, "f.txt", DiffStatus::same},
        {false, "loop", DiffStatus::same},    {false, "moved", DiffStatus::modified},
        {false, "pipe", DiffStatus::same},    {false, "pipe_or_file", DiffStatus::modified},
        {false, "to_file", DiffStatus::same},
    };
    // "moved" is modified because the two link texts differ, though neither target exists. The
    // broken link and the pipe are same here, while the level by level check above calls such
    // entries modified.
    EXPECT_EQ(compareWholeFolderTrees(roots.left(), roots.right()), expected);
}
