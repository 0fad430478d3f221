// The folder tree's rows: both trees flattened into one list, sorted per level with folders
// first, cut down by the status filter; and the size and date texts of the cells.
#include "ui/compare/folder_tree_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

FolderEntryPtr file(const QString &name, DiffStatus status = DiffStatus::same, qint64 size = 0,
                    qint64 secs = 0) {
    FolderEntry e;
    e.name = name;
    e.path = "/" + name;
    e.status = status;
    e.size = size;
    e.modified = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    return FolderEntry::make(e);
}

FolderEntryPtr folder(const QString &name, DiffStatus status, FolderEntryList children, bool expanded = true) {
    FolderEntry e;
    e.name = name;
    e.path = "/" + name;
    e.isDirectory = true;
    e.status = status;
    e.expanded = expanded;
    e.children = std::move(children);
    return FolderEntry::make(e);
}

// "depth name status" per row, the name of the side present.
QStringList describe(const QVector<FolderRow> &rows) {
    static const char *const st[] = {"same", "added", "removed", "modified", "moved"};
    QStringList out;
    for (const auto &r : rows)
        out << QStringLiteral("%1 %2 %3").arg(r.depth).arg(rowName(r), st[int(rowStatus(r))]);
    return out;
}

} // namespace

TEST(FolderTreeRows, FlattenPairsByNameAndSortsFoldersFirst) {
    const DirSortColumn N = DirSortColumn::name, S = DirSortColumn::size, M = DirSortColumn::modified;
    const DirSortDirection A = DirSortDirection::ascending, D = DirSortDirection::descending;
    struct Case {
        const char *what;
        DirSortColumn column;
        DirSortDirection direction;
        QStringList rows;
    };
    const QList<Case> cases{
        {"by name, folders first, case-insensitive order", N, A,
         {"0 onlyLeftDir removed", "0 sub same", "1 inner.txt modified", "0 b.txt same", "0 C.txt same", "0 c.txt added",
          "0 z.txt removed"}},
        // Descending turns the names around, never the folders-first rule.
        {"by name, descending", N, D,
         {"0 sub same", "1 inner.txt modified", "0 onlyLeftDir removed", "0 z.txt removed", "0 C.txt same",
          "0 c.txt added", "0 b.txt same"}},
        {"by size, ties by name", S, A,
         {"0 onlyLeftDir removed", "0 sub same", "1 inner.txt modified", "0 C.txt same", "0 c.txt added",
          "0 z.txt removed", "0 b.txt same"}},
        {"by time, descending", M, D,
         {"0 sub same", "1 inner.txt modified", "0 onlyLeftDir removed", "0 b.txt same", "0 z.txt removed",
          "0 c.txt added", "0 C.txt same"}},
    };
    for (const auto &c : cases) {
        // Two names differing only in case are two rows that sort as equals (stable: left first).
        FolderEntryList left{file("b.txt", DiffStatus::same, 30, 300), file("C.txt", DiffStatus::same, 10, 100),
                             file("z.txt", DiffStatus::removed, 20, 200),
                             folder("sub", DiffStatus::same, {file("inner.txt", DiffStatus::modified)}),
                             folder("onlyLeftDir", DiffStatus::removed, {}, false)};
        FolderEntryList right{file("b.txt", DiffStatus::same, 30, 300), file("c.txt", DiffStatus::added, 10, 150),
                              file("C.txt", DiffStatus::same, 10, 100),
                              folder("sub", DiffStatus::same, {file("inner.txt", DiffStatus::modified)}, false)};
        EXPECT_EQ(describe(flattenFolderPair(&left, &right, c.column, c.direction)), c.rows) << c.what;
    }
}

TEST(FolderTreeRows, FilterKeepsFoldersWithShownRowsBelow) {
    FolderEntryList left{
        folder("changedInside", DiffStatus::same,
               {folder("deeper", DiffStatus::same, {file("x.txt", DiffStatus::modified), file("y.txt")}), file("a")}),
        folder("collapsed", DiffStatus::same, {file("hidden.txt", DiffStatus::modified)}, false),
        file("same.txt"), file("gone.txt", DiffStatus::removed)};
    FolderEntryList right = left;
    right.removeLast();
    right.append(file("new.txt", DiffStatus::added));
    const auto rows = flattenFolderPair(&left, &right, DirSortColumn::name, DirSortDirection::ascending);
    struct Case {
        QSet<DiffStatus> shown;
        QStringList rows;
    };
    const QList<Case> cases{
        {{DiffStatus::modified},
         // A collapsed same folder hides even though changed files lie in it.
         {"0 changedInside same", "1 deeper same", "2 x.txt modified"}},
        {{DiffStatus::added, DiffStatus::removed}, {"0 gone.txt removed", "0 new.txt added"}},
        {{}, {}},
        {{DiffStatus::same},
         {"0 changedInside same", "1 deeper same", "2 y.txt same", "1 a same", "0 collapsed same", "0 same.txt same"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(filterFolderRows(rows, c.shown)), c.rows);
}

TEST(FolderTreeRows, ModelRebuildsAndKeepsRowIdentities) {
    FolderEntryList left{folder("d", DiffStatus::same, {file("f")}, false), file("g")};
    FolderEntryList right{folder("d", DiffStatus::same, {file("f")}, false)};
    FolderTreeModel model;
    model.setInputs(&left, &right, {DiffStatus::same, DiffStatus::added, DiffStatus::removed, DiffStatus::modified},
                    DirSortColumn::name, DirSortDirection::ascending);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.indexOf(rowKey(model.rowAt(1))), 1);
    left[0]->expanded = true;
    model.rebuild();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(2), Qt::DisplayRole).toString(), QStringLiteral("g — only left"));
}

// The model keeps each level's pairing and order between rebuilds, and takes orders made in a
// background job; either is used only while the level's lists hold the same entries.
TEST(FolderTreeRows, KeptAndAdoptedLevelOrdersFollowChangedLists) {
    const QSet<DiffStatus> all{DiffStatus::same, DiffStatus::added, DiffStatus::removed, DiffStatus::modified};
    FolderEntryList left{file("b"), folder("d", DiffStatus::same, {file("y"), file("x")}), file("a")};
    FolderEntryList right{file("b"), folder("d", DiffStatus::same, {file("x")}), file("c", DiffStatus::added)};
    FolderTreeModel model;
    // Made in the background for the lists as they are now, then the lists change before the
    // rows are built: the old order must not be shown.
    model.adoptLevelOrders(orderExpandedLevels(left, right, &left, &right, DirSortColumn::name,
                                               DirSortDirection::ascending));
    left.removeLast();
    left[1]->children.append(file("w", DiffStatus::removed));
    model.setInputs(&left, &right, all, DirSortColumn::name, DirSortDirection::ascending);
    QStringList shown;
    for (const auto &r : model.rows())
        shown << QStringLiteral("%1 %2").arg(r.depth).arg(rowName(r));
    EXPECT_EQ(shown, (QStringList{"0 d", "1 w", "1 x", "1 y", "0 b", "0 c"}));

    // Kept between rebuilds while unchanged; an entry copied in (a new entry in the list), a new
    // sort and a collapsed folder are followed.
    right.append(file("a2"));
    model.rebuild();
    EXPECT_EQ(model.rowCount(), 7);
    EXPECT_EQ(rowName(model.rowAt(4)), QStringLiteral("a2"));
    model.setInputs(&left, &right, all, DirSortColumn::name, DirSortDirection::descending);
    EXPECT_EQ(rowName(model.rowAt(1)), QStringLiteral("y"));
    EXPECT_EQ(rowName(model.rowAt(6)), QStringLiteral("a2"));
    left[1]->expanded = false;
    right[1]->expanded = false;
    model.rebuild();
    EXPECT_EQ(model.rowCount(), 4);
    // What an unchanged adopted order says is what ordering afresh says.
    EXPECT_EQ(describe(flattenFolderPair(&left, &right, DirSortColumn::name, DirSortDirection::descending)),
              describe(model.rows()));
}

// While a check runs, the rows follow what it reports: the rows of opened folders go in below
// them (several places at once, each announced with the rows the views then see), changed rows
// are repainted, and the rows are what building them afresh gives. What cannot be followed so
// (a filter that hides rows) is built again.
TEST(FolderTreeRows, ChangesOfACheckAreFollowedWithoutARebuild) {
    const QSet<DiffStatus> all{DiffStatus::same, DiffStatus::added, DiffStatus::removed, DiffStatus::modified};
    struct Case {
        const char *what;
        QSet<DiffStatus> shown;
        QStringList opened; // folders opened by the check, by name ("p/q": q inside p)
        bool followed;      // rows only added, no rebuild
        int inserted;       // ranges announced
    };
    const QList<Case> cases{
        {"two siblings and a folder of the top level", all, {"a", "b", "z"}, true, 3},
        {"a folder and one inside it at once", all, {"a", "a/deep"}, true, 1},
        {"inside a closed folder: nothing shown", all, {"closed/in"}, true, 0},
        {"a filter that hides rows", {DiffStatus::modified}, {"a", "b"}, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FolderEntryPtr deepL = folder("deep", DiffStatus::same, {file("d1"), file("d2", DiffStatus::modified)}, false);
        FolderEntryPtr deepR = folder("deep", DiffStatus::same, {file("d1"), file("d2", DiffStatus::modified)}, false);
        FolderEntryPtr inL = folder("in", DiffStatus::same, {file("i")}, false);
        FolderEntryPtr inR = folder("in", DiffStatus::same, {file("i")}, false);
        FolderEntryList left{folder("a", DiffStatus::same, {deepL, file("a1"), file("a2", DiffStatus::removed)}, false),
                             folder("b", DiffStatus::same, {file("b1")}, false),
                             folder("closed", DiffStatus::same, {inL}, false), file("m"),
                             folder("z", DiffStatus::same, {file("z1")}, false)};
        FolderEntryList right{folder("a", DiffStatus::same, {deepR, file("a1")}, false),
                              folder("b", DiffStatus::same, {file("b1"), file("b2", DiffStatus::added)}, false),
                              folder("closed", DiffStatus::same, {inR}, false), file("m"),
                              folder("z", DiffStatus::same, {file("z1", DiffStatus::modified)}, false)};
        FolderTreeModel model;
        model.setInputs(&left, &right, c.shown, DirSortColumn::name, DirSortDirection::ascending);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        int announced = 0;
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
            ++announced;
            // What the views see now: the new rows right below their folder, one level deeper.
            ASSERT_GT(first, 0);
            const FolderRow &parent = model.rowAt(first - 1);
            EXPECT_TRUE(isFolderRow(parent) && isRowExpanded(parent));
            for (int i = first; i <= last; ++i)
                EXPECT_GT(model.rowAt(i).depth, parent.depth);
            if (last + 1 < model.rowCount())
                EXPECT_LE(model.rowAt(last + 1).depth, parent.depth);
        });
        // The check opens folders and changes statuses in place, then says so.
        FolderTreeChanges changes;
        auto pairOf = [&](const QString &path) {
            FolderEntryList *l = &left, *r = &right;
            FolderEntryPtr pl, pr;
            for (const QString &name : path.split('/')) {
                auto byName = [&](FolderEntryList *list) {
                    for (const auto &e : *list)
                        if (e->name == name)
                            return e;
                    return FolderEntryPtr();
                };
                pl = byName(l);
                pr = byName(r);
                l = &pl->children;
                r = &pr->children;
            }
            return FolderTreeChanges::Pair{pl, pr};
        };
        for (const QString &path : c.opened) {
            const auto pair = pairOf(path);
            pair.first->expanded = pair.second->expanded = true;
            changes.opened.append(pair);
            changes.checked.append(pair);
        }
        left[0]->status = right[0]->status = DiffStatus::modified;
        changes.refreshed.append({left[0], right[0]});
        EXPECT_EQ(model.applyChanges(changes), c.followed);
        EXPECT_EQ(resets.count(), c.followed ? 0 : 1);
        EXPECT_EQ(announced, c.inserted);
        EXPECT_EQ(describe(model.rows()),
                  describe(filterFolderRows(flattenFolderPair(&left, &right, DirSortColumn::name,
                                                              DirSortDirection::ascending),
                                            c.shown)));
        // The rows are found again by their identity after the inserts.
        for (int i = 0; i < model.rowCount(); ++i)
            EXPECT_EQ(model.indexOf(rowKey(model.rowAt(i))), i);
    }
}

TEST(FolderTreeRows, SizeAndDateTexts) {
    const QList<QPair<qint64, QString>> sizes{{0, "0B"},           {1023, "1023B"},        {1024, "1.0KB"},
                                              {1536, "1.5KB"},     {1048576, "1.0MB"},     {2097152, "2.0MB"},
                                              {1073741823, "1024.0MB"}, {1073741824, "1.0GB"}};
    for (const auto &[n, text] : sizes)
        EXPECT_EQ(formatEntrySize(n), text) << n;
    EXPECT_EQ(formatEntryDate(QDateTime()), QString());
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 9, 41), Qt::LocalTime);
    EXPECT_EQ(formatEntryDate(t), QStringLiteral("2024-03-05 07:09"));
    // Seconds apart within one minute read alike, so they are not marked as different.
    EXPECT_EQ(formatEntryDate(t), formatEntryDate(t.addSecs(-20)));
}
