// The file tab's page offscreen: the viewer chosen for pairs of names and contents, the content test
// that never blocks on a FIFO, swapping sides, a left folder turning the tab into a folder
// comparison, dropped files, and the binary fallback that lasts until a path changes.

#include "app/app_controller.h"
#include "engine/edited_documents.h"
#include "engine/file_language.h"
#include "ui/shell/window/drop_targets.h"
#include "ui/text/file_comparison_page.h"
#include "ui/text/text_compare_page.h"
#include "ui/text/view/pane_file_header.h"
#include "remote/remote_source_service.h"
#include "tests/remote/test_servers.h"
#include "ui/text/view/text_diff_view.h"

#include "support/tab_round.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

using namespace pelidorn;

namespace {

TEST(FileViewChoice, PairsOfNamesAndSides) {
    const QString clip = kClipboardPath;
    const QString remote = QStringLiteral("https://example.test/a.txt");
    const struct {
        const char *name;
        QString left, right;
        std::optional<FileViewType> expected;
        bool forceBinary = false;
        bool remoteArrived = true;
    } cases[] = {
        {"empty left", "", "b.txt", FileViewType::empty},
        {"two text names", "/x/a.txt", "/y/b.cpp", FileViewType::text},
        {"dot files", "/x/.gitignore", "/y/.editorconfig", FileViewType::text},
        {"Makefile against makefile.bak", "/x/Makefile", "/y/makefile.bak", FileViewType::binary},
        {"two pdf", "/x/a.pdf", "/y/B.PDF", FileViewType::pdf},
        {"two images", "/x/a.png", "/y/b.jpeg", FileViewType::image},
        {"two word", "/x/a.docx", "/y/b.docx", FileViewType::word},
        {"word against text", "/x/a.docx", "/y/b.txt", FileViewType::binary},
        {"clipboard against pdf", clip, "/y/b.pdf", FileViewType::binary},
        {"clipboard against text", clip, "/y/b.md", FileViewType::text},
        {"forced binary", "/x/a.txt", "/y/b.txt", FileViewType::binary, true},
        {"remote not arrived", remote, "/y/b.txt", FileViewType::empty, false, false},
        {"remote fetched as text", remote, "/y/b.txt", FileViewType::text},
        {"no extension, content unknown yet", "/x/README", "/y/b.txt", std::nullopt},
        {"no extension, known not text", "/x/BLOB", "/y/b.txt", FileViewType::binary},
    };
    for (const auto &c : cases) {
        FileViewInputs in;
        in.leftPath = c.left;
        in.rightPath = c.right;
        in.forceBinary = c.forceBinary;
        in.isRemote = [](const QString &p) { return p.startsWith("https://"); };
        in.hasDocumentLines = [&](const QString &p) { return p == clip || (p.startsWith("https://") && c.remoteArrived); };
        in.hasSideBytes = [](const QString &) { return false; };
        in.remoteIsText = [](const QString &) -> std::optional<bool> { return true; };
        in.localIsText = [](const QString &p) -> std::optional<bool> {
            if (p.endsWith("README"))
                return std::nullopt;
            if (p.endsWith("BLOB"))
                return false;
            return isTextByFileName(p);
        };
        EXPECT_EQ(chooseFileViewType(in), c.expected) << c.name;
    }
}

struct FileTabFixture : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    std::unique_ptr<AppController> controller;

    void SetUp() override {
        controller = std::make_unique<AppController>(store, AppStart{});
        controller->loadAppController();
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::unique_ptr<FileComparisonPage> open(const QString &left, const QString &right) {
        controller->openComparison(left, right);
        TextPageEnvironment env;
        env.controller = controller.get();
        auto page = std::make_unique<FileComparisonPage>(env, *controller->activeTab());
        // The window's host hands every new record of the tab to its page.
        QObject::connect(&controller->tabManager(), &TabManager::changed, page.get(), [this, p = page.get()] {
            for (const ComparisonTab &t : controller->tabManager().tabs())
                if (t.id == p->tab().id)
                    p->tabChanged(t);
        });
        page->resize(900, 600);
        page->show();
        return page;
    }
};

TEST_F(FileTabFixture, ExtensionlessFilesAreTestedOffTheUiThreadOnce) {
    write("README", "plain text\n");
    write("blob", QByteArray("a\0b", 3));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    // A FIFO is no regular file: answered at once, never opened (opening it would block).
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(TextContentProbe::shared().isText(path("pipe")), false);
    EXPECT_LT(clock.elapsed(), 5000);

    auto page = open(path("README"), path("b.txt"));
    write("b.txt", "x\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->viewType() == FileViewType::text; }, 30000));
    EXPECT_EQ(page->viewerKey(), "text_" + path("README") + "_" + path("b.txt"));
    ASSERT_TRUE(page->textPage());
    // Known now for this file as it is: no second test.
    EXPECT_EQ(TextContentProbe::shared().isText(path("README")), true);

    auto binary = open(path("blob"), path("b.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return binary->viewType() == FileViewType::binary; }, 30000));
    EXPECT_FALSE(binary->textPage()); // binary pairs show the empty state until that viewer exists
    EXPECT_EQ(binary->viewer()->objectName(), "emptyTabState");
}

TEST_F(FileTabFixture, SwapDropAndFallbackFollowThePaths) {
    write("a.txt", "a\n");
    write("b.txt", "b\n");
    write("c.txt", "c\n");
    auto page = open(path("a.txt"), path("b.txt"));
    ASSERT_EQ(page->viewType(), FileViewType::text);
    QPointer<QWidget> first = page->viewer();
    EXPECT_EQ(page->header(true)->inputs().sideLabel, "L");
    EXPECT_EQ(page->header(false)->inputs().path, path("b.txt"));

    // Swapping builds a new viewer (the key changes) and keeps both paths.
    QTest::mouseClick(page->swapButton(), Qt::LeftButton);
    EXPECT_EQ(page->tab().leftPath, path("b.txt"));
    EXPECT_EQ(page->tab().rightPath, path("a.txt"));
    EXPECT_EQ(page->viewerKey(), "text_" + path("b.txt") + "_" + path("a.txt"));
    QTest::qWait(0);
    EXPECT_TRUE(first.isNull());

    // One file dropped on the right half replaces only the right path; a folder is ignored.
    page->dropZone()->dropPaths({path("c.txt")}, QPoint(800, 300));
    EXPECT_EQ(page->tab().leftPath, path("b.txt"));
    EXPECT_EQ(page->tab().rightPath, path("c.txt"));
    QDir(dir.path()).mkdir("sub");
    page->dropZone()->dropPaths({path("sub")}, QPoint(100, 300));
    EXPECT_EQ(page->tab().leftPath, path("b.txt"));

    // A viewer that gave up stays binary through rebuilds, until a path changes.
    page->forceBinaryView();
    EXPECT_EQ(page->viewType(), FileViewType::binary);
    controller->setDocumentLines(path("b.txt"), {"edited"}); // a rebuild
    EXPECT_EQ(page->viewType(), FileViewType::binary);
    EXPECT_TRUE(page->header(true)->inputs().hasUnsavedEdits);
    controller->updateTab(page->tab().id, TabUpdate{.rightPath = path("a.txt")});
    EXPECT_FALSE(page->forceBinary());
    EXPECT_EQ(page->viewType(), FileViewType::text);
}

TEST_F(FileTabFixture, ALeftFolderTurnsTheTabIntoAFolderComparison) {
    QDir(dir.path()).mkpath("one/src");
    QDir(dir.path()).mkpath("two/src");
    auto page = open(path("one/src"), path("two/src"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->activeTab()->type == ComparisonType::directory; }, 5000));
    EXPECT_EQ(controller->activeTab()->title, "src");
    auto other = open(path("one"), path("two/src"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->activeTab()->type == ComparisonType::directory; }, 5000));
    EXPECT_EQ(controller->activeTab()->title, QString::fromUtf8("one \xE2\x86\x94 src"));
}

// The service's content goes where the window puts it: into the controller.
class ControllerTarget : public RemoteContentTarget {
public:
    explicit ControllerTarget(AppController &c) : m_c(c) {}
    void setSideBytes(const QString &p, const QByteArray &b) override { m_c.setSideBytes(p, b); }
    void setDocumentLines(const QString &p, const QStringList &l) override { m_c.setDocumentLines(p, l); }
    void discardDocumentEdits(const QString &p) override { m_c.discardDocumentEdits(p); }

private:
    AppController &m_c;
};

TEST_F(FileTabFixture, AnIdleRemoteSideIsFetchedAndCompared) {
    QDir(dir.path()).mkpath("www");
    write("www/remote.txt", "one\ntwo\n");
    write("local.txt", "one\nTWO\n");
    test::ServerProcess server("python3", {test::scriptsDir() + "/http_variants.py", path("www")});
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    const QString url = "http://127.0.0.1:" + QString::number(server.port()) + "/etag/remote.txt";
    ControllerTarget target(*controller);
    RemoteSourceService remote(&target, nullptr);
    controller->openComparison(url, path("local.txt"));
    TextPageEnvironment env;
    env.controller = controller.get();
    env.remote = &remote;
    FileComparisonPage page(env, *controller->activeTab());
    page.show();
    // Until its content arrives the remote side shows the empty state; then the text page compares.
    EXPECT_EQ(page.viewType(), FileViewType::empty);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.textPage() && page.textPage()->state()->changes()->size() == 3; },
                                60000))
        << enumName(remote.fetchStateOf(url).phase).toStdString() << " "
        << remote.fetchStateOf(url).message.value_or("").toStdString() << " " << enumName(page.viewType()).toStdString()
        << " " << (page.textPage() ? page.textPage()->state()->errorText().value_or("-").toStdString() : "no page");
    EXPECT_EQ(remote.fetchStateOf(url).phase, RemoteFetchPhase::success);
    EXPECT_EQ(page.textPage()->state()->changes()->at(1).status, DiffStatus::modified);
    EXPECT_FALSE(page.textPage()->state()->sideEditable(true));
    EXPECT_FALSE(page.header(true)->inputs().hasUnsavedEdits);
    // Ctrl+S writes only the local side; the remote one is never written.
    page.textPage()->state()->storeSideLines(false, {"one", "two", ""});
    ASSERT_FALSE(page.textPage()->state()->saveTextPageSides());
    QFile local(path("local.txt"));
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), "one\ntwo\n");
}

// The page's fetches ask the window's credential prompt: a side that needs a login is asked for
// one, and a failure after the answer shows in the side's error row with its Retry button.
TEST_F(FileTabFixture, RemoteSidesAskForCredentialsAndShowTheirFailure) {
    QDir(dir.path()).mkpath("www");
    write("local.txt", "one\n");
    test::ServerProcess server("python3", {test::scriptsDir() + "/http_variants.py", path("www")});
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    int closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    struct Case {
        const char *name;
        QString url;
        int answers; // how many prompts get a credential (kept for the session); later ones are declined
        QList<bool> expectedRetryFlags;
        RemoteFetchPhase phase;
        QString errorRow;
    };
    const QString http401 = "http://127.0.0.1:" + QString::number(server.port()) + "/status/401";
    const Case cases[] = {
        {"ssh side, nothing listening", "scp://tester@127.0.0.1:" + QString::number(closedPort) + "/x.txt", 1,
         {false}, RemoteFetchPhase::error, "Connection refused"},
        {"http 401, answered every time", http401, 100, {false, true}, RemoteFetchPhase::error,
         "Authentication failed"},
        {"http 401, declined", http401, 0, {false}, RemoteFetchPhase::idle, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerTarget target(*controller);
        RemoteSourceService remote(&target, nullptr);
        remote.setStepTimeoutMs(10000);
        controller->openComparison(path("local.txt"), c.url);
        QList<bool> asked;
        TextPageEnvironment env;
        env.controller = controller.get();
        env.remote = &remote;
        env.credentialPrompt = [&](const RemoteLocation &, bool isRetry) {
            asked << isRetry;
            std::optional<CredentialPromptResult> answer;
            if (asked.size() <= c.answers)
                answer = CredentialPromptResult{SshPasswordCredential{"wrong"}, RememberScope::session};
            if (std::holds_alternative<HttpLocation>(*parseRemoteLocation(c.url)) && answer)
                answer->credential = BasicCredential{"tester", "wrong"};
            return finishedFuture(answer);
        };
        FileComparisonPage page(env, *controller->activeTab());
        page.resize(1000, 600);
        page.show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !asked.isEmpty() && !remote.isFetchRunning(c.url) &&
                         remote.fetchStateOf(c.url).phase != RemoteFetchPhase::fetching; },
            60000));
        QTest::qWait(50);
        EXPECT_EQ(asked.mid(0, c.expectedRetryFlags.size()), c.expectedRetryFlags);
        EXPECT_EQ(remote.fetchStateOf(c.url).phase, c.phase);
        PaneFileHeader *right = page.header(false);
        if (c.errorRow.isEmpty())
            EXPECT_TRUE(right->errorText().isEmpty()) << right->errorText().toStdString();
        else
            EXPECT_TRUE(right->errorText().startsWith(c.errorRow)) << right->errorText().toStdString();
        EXPECT_EQ(right->retryButton()->isVisible(), !c.errorRow.isEmpty());
        // The two path bars stay on one line whether or not an error row shows under one.
        EXPECT_EQ(page.header(true)->geometry().top(), right->geometry().top());
        if (c.errorRow.isEmpty())
            continue;
        // Retry fetches again and the row keeps its text.
        const int before = asked.size();
        right->retryButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return remote.fetchStateOf(c.url).phase == RemoteFetchPhase::error &&
                                                 !remote.isFetchRunning(c.url); }, 60000));
        QTest::qWait(50);
        EXPECT_GE(asked.size(), before);
        EXPECT_TRUE(right->errorText().startsWith(c.errorRow)) << right->errorText().toStdString();
    }
}

} // namespace

// Tab from the pane headers reaches every control of a text comparison (options bar, the view's
// header buttons, both panes), none skipped.
TEST_F(FileTabFixture, TabReachesEveryControlOfATextComparison) {
    write("a.txt", "one\ntwo\n");
    write("b.txt", "one\nthree\n");
    auto page = open(path("a.txt"), path("b.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->textPage() && page->textPage()->view()->isVisible(); }, 20000));
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    const QList<QWidget *> round = pelidorn::testing::tabRound(page->header(true)->field());
    const QList<QWidget *> stops = pelidorn::testing::tabStopsUnder(page.get());
    EXPECT_TRUE(stops.contains(page->textPage()->view()));
    for (QWidget *stop : stops)
        EXPECT_TRUE(round.contains(stop)) << stop->metaObject()->className() << " " << stop->accessibleName().toStdString();
    // The headers read as they stand: the left side's path and buttons, the swap, the right side's.
    QStringList names;
    for (QWidget *w : round.mid(0, 7))
        names << w->accessibleName();
    EXPECT_EQ(names, (QStringList{"Path, left side", "Recent paths, left side", "Browse file, left side", "Swap sides",
                                  "Path, right side", "Recent paths, right side", "Browse file, right side"}));
}
