// The folder page's state: the comparison of its roots, newest first, and its lifetime.
#include "ui/compare/folder_page_state.h"
#include "ui/compare/folder_tree_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <memory>

using namespace pelidorn;

namespace {

// Writes files below root; a name ending in "/" makes a folder.
void makeTree(const QString &root, const QList<QPair<QString, QByteArray>> &items) {
    for (const auto &[name, bytes] : items) {
        const QString path = root + "/" + name;
        if (name.endsWith('/')) {
            ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
            continue;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    }
}

struct TwoRoots {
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

QStringList names(const FolderEntryList &list) {
    QStringList out;
    for (const auto &e : list)
        out << e->name;
    return out;
}

FolderEntryPtr find(const FolderEntryList &list, const QString &name) {
    for (const auto &e : list)
        if (e->name == name)
            return e;
    return nullptr;
}

} // namespace

TEST(FolderPage, ComparisonOfTheRootsAndOnlyTheNewestCounts) {
    TwoRoots first({{"same.txt", "abc"}, {"edit.txt", "abc"}, {"gone.txt", "g"}, {"d/x", "1"}},
                   {{"same.txt", "abc"}, {"edit.txt", "abd"}, {"new.txt", "n"}, {"d/x", "1"}});
    TwoRoots second({{"only.txt", "o"}}, {});
    FolderPageState state;
    int rebuilds = 0;
    QObject::connect(&state, &FolderPageState::rebuilt, [&] { ++rebuilds; });
    int steps = 0;
    QObject::connect(&state, &FolderPageState::progressed, [&] { ++steps; });
    state.leftPath = first.left();
    state.rightPath = first.right();
    state.startComparison();
    // A newer comparison started before the first one answers replaces it entirely.
    state.leftPath = second.left();
    state.rightPath = second.right();
    state.startComparison();
    ASSERT_TRUE(waitUntil([&] { return !state.loading; }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(names(state.left), QStringList{"only.txt"});
    EXPECT_EQ(state.stats, (FolderStats{0, 1, 0, 0}));
    EXPECT_EQ(rebuilds, 1); // once listed; then the check says what it changed
    EXPECT_GE(steps, 1);

    state.leftPath = first.left();
    state.rightPath = first.right();
    state.startComparison();
    ASSERT_TRUE(waitUntil([&] { return !state.loading; }, 20000));
    EXPECT_EQ(find(state.left, "edit.txt")->status, DiffStatus::modified);
    EXPECT_EQ(find(state.left, "d")->status, DiffStatus::same);
    EXPECT_FALSE(find(state.left, "d")->checkPending);
    EXPECT_EQ(state.stats, (FolderStats{1, 1, 1, 2}));
}

// The listing and the checks of a page that is closed meanwhile go nowhere.
TEST(FolderPage, ResultsAfterThePageIsGoneAreDropped) {
    QList<QPair<QString, QByteArray>> files;
    for (int i = 0; i < 200; ++i)
        files.append({QStringLiteral("d%1/f.txt").arg(i % 10) + QString::number(i), QByteArray(64, 'x')});
    TwoRoots roots(files, files);
    int rebuilds = 0;
    auto state = std::make_unique<FolderPageState>();
    QObject::connect(state.get(), &FolderPageState::rebuilt, [&] { ++rebuilds; });
    state->leftPath = roots.left();
    state->rightPath = roots.right();
    state->startComparison();
    state.reset();
    QTest::qWait(300);
    EXPECT_EQ(rebuilds, 0);

    // Closed between the listing and the checks: the checks' answers are dropped as well.
    state = std::make_unique<FolderPageState>();
    QObject::connect(state.get(), &FolderPageState::rebuilt, [&] { ++rebuilds; });
    state->leftPath = roots.left();
    state->rightPath = roots.right();
    state->startComparison();
    ASSERT_TRUE(waitUntil([&] { return rebuilds >= 1; }, 20000));
    const int seen = rebuilds;
    state.reset();
    QTest::qWait(300);
    EXPECT_EQ(rebuilds, seen);
}

// A file that changed one level down, with its size kept, makes every folder above it changed,
// and the top-level counts say so once the check has gone down.
TEST(FolderPage, ADeepChangeReachesTheFoldersAboveAndTheCounts) {
    TwoRoots roots({{"top/mid/low/f.txt", "abc"}, {"top/same.txt", "s"}, {"quiet/x", "1"}},
                   {{"top/mid/low/f.txt", "abd"}, {"top/same.txt", "s"}, {"quiet/x", "1"}});
    FolderPageState state;
    state.leftPath = roots.left();
    state.rightPath = roots.right();
    state.startComparison();
    ASSERT_TRUE(waitUntil([&] { return state.listed && !state.loading; }, 20000));
    const FolderEntryPtr top = find(state.left, "top");
    EXPECT_EQ(top->status, DiffStatus::modified);
    EXPECT_EQ(find(top->children, "mid")->status, DiffStatus::modified);
    EXPECT_EQ(find(state.right, "top")->status, DiffStatus::modified);
    EXPECT_EQ(find(state.left, "quiet")->status, DiffStatus::same);
    EXPECT_EQ(state.stats, (FolderStats{0, 0, 1, 1}));
}

// A file opposite a folder of the same name is changed at every depth, and so are the folders
// holding it; a large level is paired in the background and still counted right.
TEST(FolderPage, AFileOppositeAFolderIsChangedAtAnyDepth) {
    QList<QPair<QString, QByteArray>> l{{"top/x", "file"}, {"top/y", "1"}, {"x", "file"}};
    QList<QPair<QString, QByteArray>> r{{"top/x/", ""}, {"top/y", "1"}, {"x/", ""}};
    for (int i = 0; i < 300; ++i) {
        l.append({QStringLiteral("big/f%1").arg(i), QByteArray::number(i)});
        r.append({QStringLiteral("big/f%1").arg(i), QByteArray::number(i % 100 == 7 ? -i : i)});
    }
    TwoRoots roots(l, r);
    FolderPageState state;
    state.leftPath = roots.left();
    state.rightPath = roots.right();
    state.startComparison();
    ASSERT_TRUE(waitUntil([&] { return state.listed && !state.loading; }, 20000));
    const FolderEntryPtr top = find(state.left, "top");
    EXPECT_EQ(find(top->children, "x")->status, DiffStatus::modified);
    EXPECT_EQ(find(top->children, "y")->status, DiffStatus::same);
    EXPECT_EQ(top->status, DiffStatus::modified);
    EXPECT_EQ(find(state.left, "x")->status, DiffStatus::modified);
    const FolderEntryPtr big = find(state.left, "big");
    int changed = 0;
    for (const auto &e : big->children)
        changed += e->status == DiffStatus::modified;
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(big->status, DiffStatus::modified);
}

// An empty left folder is a result (the tree shows, nothing is "still scanning"); a missing one is
// an error, and the previous lists stay.
TEST(FolderPage, EmptyAndMissingLeftFolders) {
    TwoRoots roots({}, {{"r.txt", "r"}});
    FolderPageState state;
    state.leftPath = roots.left();
    state.rightPath = roots.right();
    state.startComparison();
    ASSERT_TRUE(waitUntil([&] { return !state.loading; }, 20000));
    EXPECT_TRUE(state.listed);
    EXPECT_FALSE(state.errorText);
    EXPECT_EQ(state.stats, (FolderStats{1, 0, 0, 0}));

    state.leftPath = roots.left() + "/nowhere";
    state.startComparison();
    ASSERT_TRUE(waitUntil([&] { return !state.loading; }, 20000));
    ASSERT_TRUE(state.errorText);
    EXPECT_TRUE(state.errorText->contains("nowhere")) << state.errorText->toStdString();
    EXPECT_EQ(names(state.right), QStringList{"r.txt"});
}

// Expand all walks a copy in the background: the entries on screen are not touched meanwhile, and
// the whole tree, every level listed, expanded and checked, replaces them at the end.
TEST(FolderPage, ExpandAllRunsInTheBackgroundOnACopy) {
    TwoRoots roots({{"a/b/c/d.txt", "1"}, {"a/b/only-left.txt", "x"}, {"e/f.txt", "same"}},
                   {{"a/b/c/d.txt", "2"}, {"e/f.txt", "same"}});
    FolderPageState state;
    state.leftPath = roots.left();
    state.rightPath = roots.right();
    state.startComparison();
    ASSERT_TRUE(waitUntil([&] { return state.listed && !state.loading; }, 20000));
    state.toggleExpandAll(); // collapse
    EXPECT_FALSE(state.expandAll);
    EXPECT_FALSE(find(state.left, "a")->expanded);
    const FolderEntryList before = state.left;
    state.toggleExpandAll();
    EXPECT_TRUE(state.loading);
    EXPECT_FALSE(find(before, "a")->expanded); // the shown entries are not walked
    ASSERT_TRUE(waitUntil([&] { return !state.loading; }, 20000));
    EXPECT_TRUE(state.expandAll);
    const FolderEntryPtr a = find(state.left, "a");
    ASSERT_NE(a, find(before, "a"));
    EXPECT_TRUE(a->expanded);
    const FolderEntryPtr b = find(a->children, "b");
    EXPECT_TRUE(b->expanded && find(b->children, "c")->expanded);
    EXPECT_EQ(find(find(b->children, "c")->children, "d.txt")->status, DiffStatus::modified);
    EXPECT_EQ(find(b->children, "only-left.txt")->status, DiffStatus::removed);
    EXPECT_EQ(a->status, DiffStatus::modified);
    EXPECT_EQ(state.stats, (FolderStats{0, 0, 1, 1}));
}

// The shown rows follow the check as it goes, level by level, without being built again: each
// opened folder's rows go in below it, and at the end they are the rows a fresh build gives, with
// the statuses found deep down.
TEST(FolderPage, TheRowsFollowTheCheckWithoutARebuild) {
    QList<QPair<QString, QByteArray>> l, r;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 4; ++j) {
            const QString name = QStringLiteral("p%1/q%2/f.txt").arg(i).arg(j);
            l.append({name, QByteArray("same size")});
            r.append({name, QByteArray(i % 13 == 5 && j == 2 ? "SAME SIZE" : "same size")});
        }
    l.append({QStringLiteral("p3/only-left.txt"), QByteArray("x")});
    r.append({QStringLiteral("p7/q1/only-right.txt"), QByteArray("y")});
    TwoRoots roots(l, r);
    FolderPageState state;
    FolderTreeModel model;
    QObject::connect(&state, &FolderPageState::rebuilt, [&] {
        model.adoptLevelOrders(state.takeLevelOrders());
        state.takeTreeChanges();
        model.setInputs(&state.left, &state.right, state.shownStatuses, state.sortColumn, state.sortDirection);
    });
    int followed = 0;
    QObject::connect(&state, &FolderPageState::progressed, [&] {
        model.adoptLevelOrders(state.takeLevelOrders());
        followed += model.applyChanges(state.takeTreeChanges());
    });
    state.leftPath = roots.left();
    state.rightPath = roots.right();
    state.startComparison();
    ASSERT_TRUE(waitUntil([&] { return state.listed; }, 20000));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    // (Rows that outgrow the buffer at hand go in once a larger one is ready.)
    ASSERT_TRUE(waitUntil([&] { return !state.loading && !model.rebuildPending(); }, 20000));
    EXPECT_GE(followed, 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(inserts.count(), 1);
    EXPECT_EQ(model.rowCount(), 40 + 40 * 4 * 2 + 2);
    const QVector<FolderRow> fresh = flattenFolderPair(&state.left, &state.right, state.sortColumn, state.sortDirection);
    ASSERT_EQ(model.rows().size(), fresh.size());
    for (int i = 0; i < fresh.size(); ++i) {
        EXPECT_EQ(rowKey(model.rowAt(i)), rowKey(fresh[i])) << i;
        EXPECT_EQ(rowStatus(model.rowAt(i)), rowStatus(fresh[i])) << i;
    }
    EXPECT_EQ(find(state.left, "p5")->status, DiffStatus::modified);
    EXPECT_EQ(find(find(state.left, "p5")->children, "q2")->status, DiffStatus::modified);
    EXPECT_EQ(state.stats, (FolderStats{0, 2, 3, 35}));
}
