// The folder page's body and tree on real temporary folders: which body shows, copies, renames
// and deletes through the tree, the selection after a refresh, and one action at a time.
#include "ui/compare/archive_comparison_page.h"
#include "ui/compare/folder_comparison_page.h"

#include "app/app_controller.h"
#include "engine/path_names.h"
#include "l10n/app_localizations.h"
#include "ui/shell/window/drop_targets.h"
#include "ui/text/view/pane_file_header.h"
#include "ui/compare/folder_bars.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/compare/compare_test_files.h"

#include "support/tab_round.h"
#include "support/wait_until.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelidorn;

namespace {

struct Page {
    QTemporaryDir tmp;
    QString left() const { return tmp.path() + "/L"; }
    QString right() const { return tmp.path() + "/R"; }
    FolderComparisonBody body{FolderComparisonBody::Hooks{}};
    QStringList notices;
    QList<ChoicePrompt> asked;
    int answer = 1;
    Page() {
        QDir().mkpath(left());
        QDir().mkpath(right());
        body.resize(900, 500);
        body.show();
        body.tree()->notice = [this](const QString &t) { notices << t; };
        body.tree()->ask = [this](const ChoicePrompt &p) {
            asked << p;
            return std::optional<int>(answer);
        };
    }
    void compare() {
        body.setRoots(left(), right());
        body.start();
        ASSERT_TRUE(waitUntil([&] { return body.state()->listed && !body.state()->loading; }, 20000));
    }
    int rowOf(const QString &name) const {
        const auto &rows = body.tree()->model()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rowName(rows[i]) == name)
                return i;
        return -1;
    }
    FolderRow row(const QString &name) const { return body.tree()->model()->rowAt(rowOf(name)); }
    void waitAction() {
        ASSERT_TRUE(waitUntil([&] { return !body.tree()->actionRunning(); }, 20000));
        ASSERT_TRUE(waitUntil([&] { return !body.state()->loading; }, 20000));
    }
};

} // namespace

TEST(FolderPageBody, ShowsEmptyErrorOrTree) {
    Page p;
    p.body.update();
    EXPECT_EQ(p.body.shownBody(), "empty");
    // An empty left folder shows the tree and the counts at once, never "Scanning directories…".
    write(p.right() + "/only.txt", "r");
    p.compare();
    EXPECT_EQ(p.body.shownBody(), "tree");
    EXPECT_TRUE(p.body.summary()->isVisibleTo(&p.body));
    EXPECT_EQ(p.body.summary()->countTexts().first(), appLocalizationsOf().addedCount(1));
    // A folder that is gone: the error, in place of the tree.
    p.body.setRoots(p.left() + "/gone", p.right());
    p.body.start();
    ASSERT_TRUE(waitUntil([&] { return !p.body.state()->loading; }, 20000));
    EXPECT_EQ(p.body.shownBody(), "error");
    EXPECT_TRUE(p.body.errorShown().startsWith("Error loading directories: ")) << p.body.errorShown().toStdString();
}

TEST(FolderPageBody, CopiesToTheOtherSideAndAsksBeforeOverwriting) {
    Page p;
    write(p.left() + "/new.txt", "new");
    write(p.left() + "/docs/changed.txt", "left");
    write(p.right() + "/docs/changed.txt", "right");
    write(p.left() + "/docs/also.txt", "also");
    p.compare();
    ASSERT_GE(p.rowOf("new.txt"), 0);
    p.body.tree()->copyEntries(p.row("new.txt"), true);
    p.waitAction();
    EXPECT_TRUE(p.asked.isEmpty());
    EXPECT_EQ(read(p.right() + "/new.txt"), "new");
    EXPECT_EQ(rowStatus(p.row("new.txt")), DiffStatus::same);
    EXPECT_EQ(p.body.state()->stats.removed, 0);

    // The folder: one existing target, so one question; declined, nothing changes.
    p.answer = 0;
    p.body.tree()->copyEntries(p.row("docs"), true);
    ASSERT_EQ(p.asked.size(), 1);
    EXPECT_EQ(p.asked[0].body, appLocalizationsOf().targetsWillBeOverwritten(1));
    EXPECT_EQ(read(p.right() + "/docs/changed.txt"), "right");
    EXPECT_FALSE(p.body.tree()->actionRunning());
    p.answer = 1;
    p.body.tree()->copyEntries(p.row("docs"), true);
    p.waitAction();
    EXPECT_EQ(read(p.right() + "/docs/changed.txt"), "left");
    EXPECT_EQ(read(p.right() + "/docs/also.txt"), "also");
    EXPECT_TRUE(p.notices.isEmpty()) << p.notices.join("; ").toStdString();
}

TEST(FolderPageBody, RenameAndDeleteKeepTheSelectionTrue) {
    Page p;
    write(p.left() + "/a.txt", "a");
    write(p.left() + "/b.txt", "b");
    write(p.right() + "/a.txt", "A");
    p.compare();
    FolderTreeView *tree = p.body.tree();
    // Renaming onto an existing name is refused and changes nothing.
    tree->startRename(p.row("a.txt"), true);
    ASSERT_TRUE(tree->renameOpen());
    EXPECT_EQ(tree->renameField()->selectedText(), "a");
    tree->renameField()->setText("b.txt");
    tree->commitRename();
    p.waitAction();
    ASSERT_EQ(p.notices.size(), 1);
    EXPECT_TRUE(p.notices[0].startsWith(appLocalizationsOf().renameFailed(QString()))) << p.notices[0].toStdString();
    EXPECT_EQ(read(p.left() + "/b.txt"), "b");
    for (const QString bad : {"x/y", "..", "."}) {
        tree->startRename(p.row("a.txt"), true);
        tree->renameField()->setText(bad);
        tree->commitRename();
        p.waitAction();
    }
    EXPECT_EQ(p.notices.size(), 4);
    EXPECT_EQ(read(p.left() + "/a.txt"), "a");

    // Deleting the selected rows: they leave the selection with the refresh.
    tree->selectRow(p.row("a.txt"), true);
    tree->selectRow(p.row("b.txt"), true, Qt::ControlModifier);
    EXPECT_EQ(tree->selection().size(), 2);
    tree->deleteEntries(p.row("b.txt"), true);
    ASSERT_EQ(p.asked.size(), 1);
    EXPECT_EQ(p.asked[0].body, appLocalizationsOf().permanentlyDeleteItems(2));
    p.waitAction();
    EXPECT_FALSE(QFileInfo::exists(p.left() + "/a.txt"));
    EXPECT_FALSE(QFileInfo::exists(p.left() + "/b.txt"));
    EXPECT_EQ(read(p.right() + "/a.txt"), "A");
    EXPECT_TRUE(tree->selection().isEmpty());
    EXPECT_EQ(p.rowOf("b.txt"), -1);
}

// While one action runs, no other starts: the copy of a file that is still being written (a pipe)
// holds the tree busy, and delete, rename and another copy are refused meanwhile.
TEST(FolderPageBody, ActionsRunOneAtATime) {
    Page p;
    write(p.left() + "/other.txt", "o");
    const QByteArray fifo = QFile::encodeName(p.left() + "/slow");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    p.compare();
    FolderTreeView *tree = p.body.tree();
    tree->copyEntries(p.row("slow"), true);
    ASSERT_TRUE(tree->actionRunning());
    tree->deleteEntries(p.row("other.txt"), true);
    tree->copyEntries(p.row("other.txt"), true);
    tree->startRename(p.row("other.txt"), true);
    EXPECT_TRUE(p.asked.isEmpty());
    EXPECT_FALSE(tree->renameOpen());
    QMenu *menu = tree->buildEntryMenu(p.row("other.txt"), true, nullptr);
    for (QAction *a : menu->actions()) {
        if (a->text() == appLocalizationsOf().deleteEntry() || a->text() == appLocalizationsOf().rename()) {
            EXPECT_FALSE(a->isEnabled());
        }
    }
    delete menu;
    // The writer finishes; the copy ends and the other file is untouched.
    const int fd = ::open(fifo.constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "streamed", 8), 8);
    ::close(fd);
    p.waitAction();
    EXPECT_EQ(read(p.right() + "/slow"), "streamed");
    EXPECT_EQ(read(p.left() + "/other.txt"), "o");
    EXPECT_FALSE(QFileInfo::exists(p.right() + "/other.txt"));
}

TEST(FolderPageBody, EntryMenuOfAnUnselectedRowInAMultipleSelection) {
    Page p;
    for (const char *n : {"a.txt", "b.txt", "c.txt"}) {
        write(p.left() + "/" + n, "l");
        write(p.right() + "/" + n, "r");
    }
    p.compare();
    FolderTreeView *tree = p.body.tree();
    tree->selectRow(p.row("a.txt"), true);
    tree->selectRow(p.row("b.txt"), true, Qt::ControlModifier);
    QMenu *menu = tree->buildEntryMenu(p.row("c.txt"), true, nullptr);
    QStringList texts;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    delete menu;
    const AppLocalizations &t = appLocalizationsOf();
    EXPECT_EQ(texts, (QStringList{t.copyToRight(), t.deleteEntry(), t.openInExternalEditorAction(),
                                  t.selectForComparison()}));
    EXPECT_TRUE(tree->selection().isEmpty());
}

TEST(FolderPageBody, FilterChipsAndSortTitles) {
    Page p;
    write(p.left() + "/same.txt", "s");
    write(p.right() + "/same.txt", "s");
    write(p.left() + "/left.txt", "l");
    p.compare();
    EXPECT_EQ(p.body.tree()->model()->rowCount(), 2);
    p.body.filter()->chip(DiffStatus::same)->click();
    EXPECT_EQ(p.body.tree()->model()->rowCount(), 1);
    p.body.filter()->chip(DiffStatus::removed)->click();
    EXPECT_EQ(p.body.tree()->model()->rowCount(), 0);
    p.body.filter()->chip(DiffStatus::same)->click();
    ASSERT_EQ(p.body.tree()->model()->rowCount(), 1);
    EXPECT_EQ(rowName(p.body.tree()->model()->rowAt(0)), "same.txt");
    // The name title turns the order around; the size title sorts by size, ascending.
    FolderColumnHeader *h = p.body.tree()->header();
    const QPointF name = h->titleRect(DirSortColumn::name, false).center();
    QTest::mouseClick(h, Qt::LeftButton, {}, name.toPoint());
    EXPECT_EQ(p.body.state()->sortDirection, DirSortDirection::descending);
    QTest::mouseClick(h, Qt::LeftButton, {}, h->titleRect(DirSortColumn::size, true).center().toPoint());
    EXPECT_EQ(p.body.state()->sortColumn, DirSortColumn::size);
    EXPECT_EQ(p.body.state()->sortDirection, DirSortDirection::ascending);
}

// The column titles by keyboard and for screen readers: Tab reaches them after the filter bar and
// leads on to the rows; arrows move between them, Space and Enter sort, Ctrl+arrows resize; a
// screen reader finds three column headers with their sort state and a press action.
TEST(FolderPageBody, ColumnTitlesByKeyboardAndForScreenReaders) {
    Page p;
    write(p.left() + "/a.txt", "aaaa");
    write(p.right() + "/a.txt", "aaaa");
    write(p.left() + "/b.txt", "b");
    p.compare();
    QApplication::setActiveWindow(&p.body);
    FolderColumnHeader *h = p.body.tree()->header();
    p.body.filter()->expandToggle()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), h);
    QTest::keyClick(h, Qt::Key_Right);
    EXPECT_EQ(h->focusColumn(), DirSortColumn::size);
    QTest::keyClick(h, Qt::Key_Space);
    EXPECT_EQ(p.body.state()->sortColumn, DirSortColumn::size);
    EXPECT_EQ(p.body.state()->sortDirection, DirSortDirection::ascending);
    EXPECT_EQ(rowName(p.body.tree()->model()->rowAt(0)), "b.txt");
    QTest::keyClick(h, Qt::Key_Return);
    EXPECT_EQ(p.body.state()->sortDirection, DirSortDirection::descending);
    EXPECT_EQ(rowName(p.body.tree()->model()->rowAt(0)), "a.txt");

    const qreal size = p.body.tree()->sizeColumnWidth();
    const qreal date = p.body.tree()->dateColumnWidth();
    QTest::keyClick(h, Qt::Key_Right, Qt::ControlModifier); // the size column, wider
    EXPECT_EQ(p.body.tree()->sizeColumnWidth(), size + FolderColumnHeader::kKeyResizeStep);
    QTest::keyClick(h, Qt::Key_End);
    QTest::keyClick(h, Qt::Key_Right, Qt::ControlModifier); // the date column takes it back
    EXPECT_EQ(p.body.tree()->sizeColumnWidth(), size);
    EXPECT_EQ(p.body.tree()->dateColumnWidth(), date + FolderColumnHeader::kKeyResizeStep);
    QTest::keyClick(h, Qt::Key_Right); // the last title stays in focus
    EXPECT_EQ(h->focusColumn(), DirSortColumn::modified);

    QAccessibleInterface *header = QAccessible::queryAccessibleInterface(h);
    ASSERT_TRUE(header);
    ASSERT_EQ(header->childCount(), FolderColumnHeader::kColumns);
    const QStringList names{"Name", "Size", "Modified"};
    for (int i = 0; i < FolderColumnHeader::kColumns; ++i) {
        QAccessibleInterface *title = header->child(i);
        ASSERT_TRUE(title);
        EXPECT_EQ(title->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(title->text(QAccessible::Name), names[i]);
        EXPECT_EQ(title->text(QAccessible::Description), i == 1 ? "Sorted descending" : "");
        EXPECT_EQ(title->parent(), header);
        EXPECT_EQ(header->indexOfChild(title), i);
    }
    EXPECT_EQ(header->focusChild(), header->child(2));
    header->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(p.body.state()->sortColumn, DirSortColumn::modified);
    EXPECT_EQ(header->child(2)->text(QAccessible::Description), "Sorted ascending");

    QTest::keyClick(h, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), p.body.tree()->list());
}

// The copy arrows between the sides: the one under the pointer looks pressable, says what it does
// in a tooltip, and the row's accessible description names what its arrows offer.
TEST(FolderPageBody, CopyArrowsHoverTooltipsAndDescriptions) {
    Page p;
    write(p.left() + "/only-left.txt", "l");
    write(p.left() + "/same.txt", "s");
    write(p.right() + "/same.txt", "s");
    write(p.left() + "/changed.txt", "a");
    write(p.right() + "/changed.txt", "bb");
    p.compare();
    FolderTreeView *tree = p.body.tree();
    QWidget *vp = tree->list()->viewport();
    const qreal gap = (FolderColumns::kMiddle - 36) / 3;
    auto arrowAt = [&](const QString &name, bool toRight) {
        const QRect r = tree->list()->visualRect(tree->model()->index(p.rowOf(name)));
        return QPoint(int(tree->columns().half + (toRight ? 2 * gap + 18 : gap) + 9), r.center().y());
    };
    auto moveTo = [&](QPoint pos) {
        QMouseEvent move(QEvent::MouseMove, pos, vp->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QApplication::processEvents();
    };
    moveTo(arrowAt("only-left.txt", false)); // nothing on the right to copy: no hover look
    EXPECT_EQ(tree->hoveredArrow().row, -1);
    const QImage rowHovered = vp->grab().toImage();
    moveTo(arrowAt("only-left.txt", true));
    EXPECT_EQ(tree->hoveredArrow(), (FolderTreeView::HoveredArrow{p.rowOf("only-left.txt"), true}));
    EXPECT_NE(vp->grab().toImage(), rowHovered);
    moveTo(arrowAt("only-left.txt", false));
    EXPECT_EQ(vp->grab().toImage(), rowHovered);

    const struct {
        const char *name;
        bool toRight;
        QString tip;
    } tips[] = {{"only-left.txt", true, "Copy to right"}, {"only-left.txt", false, ""},
                {"changed.txt", false, "Copy to left"},   {"changed.txt", true, "Copy to right"},
                {"same.txt", true, ""}};
    for (const auto &c : tips)
        EXPECT_EQ(tree->copyArrowTip(arrowAt(c.name, c.toRight)), c.tip) << c.name << c.toRight;
    const QPoint at = arrowAt("changed.txt", false);
    QHelpEvent help(QEvent::ToolTip, at, vp->mapToGlobal(at));
    QApplication::sendEvent(vp, &help);
    EXPECT_EQ(QToolTip::text(), "Copy to left");
    QToolTip::hideText();

    auto description = [&](const QString &name) {
        return tree->model()->data(tree->model()->index(p.rowOf(name)), Qt::AccessibleDescriptionRole).toString();
    };
    EXPECT_EQ(description("only-left.txt"), "Copy to right");
    EXPECT_EQ(description("changed.txt"), "Copy to left, Copy to right");
    EXPECT_EQ(description("same.txt"), "");
}

// The folder tab's page with the window's controller: its path fields, what is dropped on it,
// and a file pair typed into a folder tab.
struct FolderTabFixture : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    std::unique_ptr<AppController> controller;
    std::unique_ptr<FolderComparisonPage> page;

    void SetUp() override {
        controller = std::make_unique<AppController>(store, AppStart{});
        controller->loadAppController();
        for (const char *f : {"one/a.txt", "two/a.txt", "three/b.txt", "x.txt", "y.txt"})
            write(path(f), f);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    const ComparisonTab &tab() const { return page->tab(); }
    void open(const QString &left, const QString &right) {
        controller->openComparison(left, right);
        ASSERT_EQ(controller->activeTab()->type, ComparisonType::directory);
        TabPageContext context;
        context.controller = controller.get();
        page = std::make_unique<FolderComparisonPage>(*controller->activeTab(), context);
        // The window's host hands every new record of the tab to its page.
        QObject::connect(&controller->tabManager(), &TabManager::changed, page.get(), [this] {
            for (const ComparisonTab &t : controller->tabManager().tabs())
                if (t.id == page->tab().id)
                    page->tabChanged(t);
        });
        page->resize(900, 600);
        page->show();
        waitListed();
    }
    void waitListed() {
        FolderPageState *s = page->body()->state();
        ASSERT_TRUE(waitUntil([&] { return s->listed && !s->loading && s->rightPath == tab().rightPath &&
                                           s->leftPath == tab().leftPath; }, 20000));
    }
    QStringList rowNames() const {
        QStringList out;
        for (const auto &r : page->body()->tree()->model()->rows())
            out << rowName(r);
        return out;
    }
    // Types into a path field as the user does: the field opens, the text goes in, Enter.
    void type(bool left, const QString &text) {
        PaneFileHeader *h = page->header(left);
        h->startEditing();
        h->field()->setText(text);
        QTest::keyClick(h->field(), Qt::Key_Return);
    }
};

TEST_F(FolderTabFixture, PathFieldsAndDropsChangeTheComparedFolders) {
    open(path("one"), path("two"));
    EXPECT_EQ(rowNames(), QStringList{"a.txt"});
    // A folder typed into the right field is compared; its path goes into the history.
    type(false, "  " + path("three") + " ");
    EXPECT_EQ(tab().rightPath, path("three"));
    EXPECT_TRUE(controller->pathHistory().contains(path("three")));
    waitListed();
    EXPECT_EQ(rowNames(), (QStringList{"a.txt", "b.txt"}));

    // One folder dropped on a half replaces that side; a file dropped alone is not a folder.
    FileDropZone *drop = page->dropZone();
    drop->dropPaths({path("two")}, QPoint(100, 300));
    EXPECT_EQ(tab().leftPath, path("two"));
    EXPECT_EQ(tab().rightPath, path("three"));
    drop->dropPaths({path("x.txt")}, QPoint(800, 300));
    EXPECT_EQ(tab().rightPath, path("three"));
    waitListed();
    // Two dropped together open a comparison of their own.
    const qsizetype tabs = controller->tabManager().tabs().size();
    drop->dropPaths({path("one"), path("three")}, QPoint(400, 300));
    ASSERT_EQ(controller->tabManager().tabs().size(), tabs + 1);
    EXPECT_EQ(controller->activeTab()->leftPath, path("one"));
    EXPECT_EQ(controller->activeTab()->rightPath, path("three"));
    EXPECT_EQ(controller->activeTab()->type, ComparisonType::directory);
    EXPECT_EQ(tab().leftPath, path("two"));
}

// Tab reaches every control of the page, the column titles and then the rows last; in the rows
// Escape first closes a rename (the row stays selected), then clears the selection.
TEST_F(FolderTabFixture, TabReachesEveryControlAndEscapeStepsBack) {
    open(path("one"), path("three"));
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    FolderTreeView *tree = page->body()->tree();
    // From the rows Tab goes round the page and comes back to them from the column titles.
    const QList<QWidget *> round = pelidorn::testing::tabRound(tree->list());
    for (QWidget *stop : pelidorn::testing::tabStopsUnder(page.get()))
        EXPECT_TRUE(round.contains(stop)) << stop->metaObject()->className() << " " << stop->accessibleName().toStdString();
    ASSERT_GT(round.size(), 2);
    EXPECT_EQ(round.last(), tree->header());

    const FolderRow row = tree->model()->rowAt(0);
    tree->selectRow(row, true);
    tree->startRename(row, true);
    ASSERT_TRUE(tree->renameOpen());
    QTest::keyClick(tree->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(tree->renameOpen());
    EXPECT_EQ(tree->selection().size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), tree->list());
    QTest::keyClick(tree->list(), Qt::Key_Escape);
    EXPECT_TRUE(tree->selection().isEmpty());
}

// A file pair typed into a folder tab turns it into a file comparison of the pair.
TEST_F(FolderTabFixture, ARetypedFilePairBecomesAFileComparison) {
    open(path("one"), path("two"));
    type(false, path("y.txt"));
    EXPECT_EQ(tab().type, ComparisonType::directory); // a folder on the left still compares folders
    type(true, path("x.txt"));
    EXPECT_EQ(tab().type, ComparisonType::file);
    EXPECT_EQ(tab().leftPath, path("x.txt"));
    EXPECT_EQ(tab().rightPath, path("y.txt"));
    EXPECT_EQ(tab().title, pairTitle(path("x.txt"), path("y.txt")));
}

// Two ZIP archives on the archive page: extracted, compared, a file copied into the right one is
// written back into it after the question.
TEST(ArchivePage, ExtractsComparesAndWritesBack) {
    QTemporaryDir tmp;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tmp.path() + "/run"));
    QDir().mkpath(tmp.path() + "/run");
    ::chmod(QFile::encodeName(tmp.path() + "/run").constData(), 0700);
    const QString l = tmp.path() + "/l.zip", r = tmp.path() + "/r.zip";
    QProcess py;
    py.start("python3", {"-c", QStringLiteral("import zipfile\n"
                                              "with zipfile.ZipFile('%1','w') as z:\n"
                                              "  z.writestr('keep.txt','k'); z.writestr('only-left.txt','L')\n"
                                              "with zipfile.ZipFile('%2','w') as z:\n"
                                              "  z.writestr('keep.txt','k')\n")
                                   .arg(l, r)});
    ASSERT_TRUE(py.waitForFinished(30000) && py.exitCode() == 0);
    ComparisonTab tab;
    tab.id = "t";
    tab.type = ComparisonType::archive;
    tab.leftArchivePath = l;
    tab.rightArchivePath = r;
    auto page = std::make_unique<ArchiveComparisonPage>(tab, TabPageContext{});
    page->resize(900, 500);
    bool asked = false;
    page->confirmRewrite = [&](const QString &names) {
        asked = names == "r.zip";
        return true;
    };
    ASSERT_TRUE(waitUntil([&] { return page->extractionState() == ExtractionState::done; }, 20000));
    FolderComparisonBody *body = page->body();
    ASSERT_TRUE(waitUntil([&] { return body->state()->listed && !body->state()->loading; }, 20000));
    EXPECT_TRUE(body->isVisibleTo(page.get()));
    EXPECT_EQ(body->shownBody(), "tree");
    EXPECT_EQ(body->state()->stats, (FolderStats{0, 1, 0, 1}));
    const QString leftTemp = page->leftTempFolder();
    EXPECT_TRUE(leftTemp.startsWith(tmp.path() + "/run/pelidorn/pelidorn_archive_")) << leftTemp.toStdString();
    FolderTreeView *tree = body->tree();
    int row = -1;
    for (int i = 0; i < tree->model()->rowCount(); ++i)
        if (rowName(tree->model()->rowAt(i)) == "only-left.txt")
            row = i;
    ASSERT_GE(row, 0);
    QSignalSpy done(page.get(), &ArchiveComparisonPage::repackFinished);
    tree->copyEntries(tree->model()->rowAt(row), true);
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }, 20000));
    EXPECT_TRUE(asked);
    EXPECT_EQ(archiveEntryNames(r), (QStringList{"keep.txt", "only-left.txt"}));
    EXPECT_EQ(archiveEntryNames(l), (QStringList{"keep.txt", "only-left.txt"}));
    // Closing the page removes its extraction folders.
    page.reset();
    EXPECT_FALSE(QFileInfo::exists(leftTemp));

    // Closed while extracting: nothing is left behind once the jobs have ended.
    page = std::make_unique<ArchiveComparisonPage>(tab, TabPageContext{});
    QTest::qWait(5);
    page.reset();
    QTest::qWait(500);
    QDirIterator it(tmp.path() + "/run/pelidorn", {"pelidorn_archive_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}
