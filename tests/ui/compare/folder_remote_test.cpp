// Remote folders on the folder page against the real test servers: OpenSSH's sshd (SFTP),
// pyftpdlib (FTP) and the S3 emulator list a small tree with a changed, an added and a removed
// file; Expand all goes on through the sources; a file pair opens as remote paths; nothing on a
// remote side is changed; a wrong login asks again and ends with its error in the side's header.

#include "ui/compare/folder_comparison_page.h"

#include "app/app_controller.h"
#include "engine/path_names.h"
#include "l10n/app_localizations.h"
#include "remote/remote_source_service.h"
#include "ui/text/view/pane_file_header.h"

#include "tests/remote/ssh/ssh_test_support.h"
#include "tests/remote/test_servers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pelidorn;
using pelidorn::test::waitUntil;

namespace {

enum class Protocol { sftp, ftp, s3 };

std::string protocolName(const ::testing::TestParamInfo<Protocol> &info) {
    return info.param == Protocol::sftp ? "Sftp" : info.param == Protocol::ftp ? "Ftp" : "S3";
}

// The two sides of the tree, relative path → content. "changed.txt" and "sub/deep.txt" differ in
// size; "removed.txt" is only on the left, "added.txt" only on the right.
const QList<QPair<QString, QByteArray>> kLeftTree{{"same.txt", "same\n"},     {"changed.txt", "one\n"},
                                                  {"removed.txt", "gone\n"},  {"sub/deep.txt", "deep\n"},
                                                  {"sub/kept.txt", "kept\n"}};
const QList<QPair<QString, QByteArray>> kRightTree{{"same.txt", "same\n"},    {"changed.txt", "changed\n"},
                                                   {"added.txt", "new\n"},    {"sub/deep.txt", "deeper\n"},
                                                   {"sub/kept.txt", "kept\n"}};

// One protocol's server with the tree on it: the two folder addresses and the logins.
struct Served {
    QTemporaryDir dir;
    std::unique_ptr<test::ServerProcess> process; // FTP, S3
    std::unique_ptr<sshtest::TestSshd> sshd;       // SFTP
    QString left, right;
    RemoteCredential good = NoCredential{}, bad = NoCredential{};
    HostKeyCheck hostKeyCheck;
    QString failure; // why the server could not be started

    QString local(const QString &name) const { return dir.filePath(name); }
    void writeTrees() {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        for (const auto &[side, tree] : {qMakePair(QString("left"), kLeftTree), qMakePair(QString("right"), kRightTree)})
            for (const auto &[name, bytes] : tree) {
                const QString path = local("tree/" + side + "/" + name);
                QDir().mkpath(QFileInfo(path).absolutePath());
                sshtest::writeFile(path, bytes, sshtest::kWorldReadable);
            }
        for (const QString &d : {"tree", "tree/left", "tree/right", "tree/left/sub", "tree/right/sub"})
            QFile::setPermissions(local(d), sshtest::kWorldListable);
    }
};

std::unique_ptr<Served> serve(Protocol protocol) {
    auto s = std::make_unique<Served>();
    s->writeTrees();
    if (protocol == Protocol::sftp) {
        s->sshd = std::make_unique<sshtest::TestSshd>();
        if (!s->sshd->start()) {
            s->failure = s->sshd->startError;
            return s;
        }
        const QString base = "scp://" + s->sshd->user + "@127.0.0.1:" + QString::number(s->sshd->port) + s->local("tree");
        s->left = base + "/left";
        s->right = base + "/right";
        s->good = SshPasswordCredential{s->sshd->password};
        s->bad = SshPasswordCredential{"not-the-password"};
        // This server's own host keys, and no other.
        const QList<QByteArray> keys{s->sshd->hostPublicKeyBlob("ed25519"), s->sshd->hostPublicKeyBlob("rsa")};
        s->hostKeyCheck = [keys](const QString &, int, const QByteArray &blob) {
            if (!keys.contains(blob))
                throw RemoteFetchException(RemoteFetchErrorKind::hostKeyNotTrusted, "unknown host key");
        };
    } else if (protocol == Protocol::ftp) {
        s->process = std::make_unique<test::ServerProcess>(
            "/usr/bin/python3", QStringList{test::scriptsDir() + "/../ftp_test_server.py", "pyftpdlib", "--root",
                                            s->local("tree"), "--user", "tester", "--password", "ftp-secret-7"});
        if (!s->process->ok()) {
            s->failure = s->process->error();
            return s;
        }
        const QString base = "ftp://tester@127.0.0.1:" + QString::number(s->process->port());
        s->left = base + "/left/";
        s->right = base + "/right";
        s->good = FtpCredential{"tester", "ftp-secret-7"};
        s->bad = FtpCredential{"tester", "wrong"};
    } else {
        s->process = std::make_unique<test::ServerProcess>(
            "bash", QStringList{test::scriptsDir() + "/npm_servers.sh", "s3rver", s->local("s3")});
        if (!s->process->ok()) {
            s->failure = s->process->error();
            return s;
        }
        test::NginxServers::waitForPort(s->process->port());
        const QString endpoint = "http://127.0.0.1:" + QString::number(s->process->port());
        QStringList items;
        for (const auto &[side, tree] : {qMakePair(QString("left"), kLeftTree), qMakePair(QString("right"), kRightTree)})
            for (const auto &[name, bytes] : tree)
                items << side + "/" + name + "=" + s->local("tree/" + side + "/" + name);
        QProcess put;
        put.start("python3", QStringList{test::scriptsDir() + "/cloud_put.py", "s3", endpoint, "S3RVER", "S3RVER", "trees"} +
                                 items);
        if (!put.waitForFinished(300000) || put.exitCode() != 0) {
            s->failure = "cloud_put.py: " + QString::fromUtf8(put.readAllStandardError());
            return s;
        }
        s->left = "s3://trees/left/";
        s->right = "s3://trees/right";
        s->good = AwsKeysCredential{"S3RVER", "S3RVER", "", std::nullopt, endpoint};
        s->bad = AwsKeysCredential{"NOBODY", "S3RVER", "", std::nullopt, endpoint};
    }
    return s;
}

// The window's pieces the folder page works with: the controller, the remote service with the
// server's host key check, and a prompt that answers with the given login and records its calls.
struct RemotePage {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    AppController controller{store, AppStart{}};
    RemoteSourceService remote{nullptr, nullptr};
    std::unique_ptr<FolderComparisonPage> page;
    QList<bool> asked; // the retry flag of each question
    std::optional<RemoteCredential> answer;
    QStringList notices;

    RemotePage() {
        controller.loadAppController();
        remote.setStepTimeoutMs(20000);
    }
    FolderPageState *state() const { return page->body()->state(); }
    void open(const QString &left, const QString &right) {
        controller.addComparisonTabFromUi(ComparisonType::directory, left, right);
        TabPageContext context;
        context.controller = &controller;
        context.remote = &remote;
        page = std::make_unique<FolderComparisonPage>(*controller.activeTab(), context);
        // Before the first frame, when the page starts: the test answers in place of the dialog.
        state()->credentialPrompt = [this](const RemoteLocation &, bool isRetry) {
            asked << isRetry;
            return finishedFuture(answer ? std::optional<CredentialPromptResult>(
                                               CredentialPromptResult{*answer, RememberScope::session})
                                         : std::nullopt);
        };
        page->body()->tree()->notice = [this](const QString &t) { notices << t; };
        page->body()->tree()->ask = [](const ChoicePrompt &) -> std::optional<int> {
            ADD_FAILURE() << "a question was asked for a remote side";
            return 1;
        };
        page->resize(1000, 600);
        page->show();
    }
    bool settled() const {
        return !state()->loading && (state()->listed || state()->errorText || state()->notListed);
    }
    int rowOf(const QString &name) const {
        const auto &rows = page->body()->tree()->model()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rowName(rows[i]) == name)
                return i;
        return -1;
    }
    FolderRow row(const QString &name) const { return page->body()->tree()->model()->rowAt(rowOf(name)); }
    // name → (status, depth) of every shown row.
    QMap<QString, QPair<DiffStatus, int>> shownRows() const {
        QMap<QString, QPair<DiffStatus, int>> out;
        for (const FolderRow &r : page->body()->tree()->model()->rows())
            out.insert(rowName(r), {rowStatus(r), r.depth});
        return out;
    }
};

class RemoteFolders : public ::testing::TestWithParam<Protocol> {};

TEST_P(RemoteFolders, ListTheTreeExpandAllOpenAPairAndRefuseChanges) {
    const auto served = serve(GetParam());
    ASSERT_TRUE(served->failure.isEmpty()) << served->failure.toStdString();
    RemotePage p;
    p.remote.setHostKeyCheck(served->hostKeyCheck);
    p.answer = served->good;
    p.open(served->left, served->right);
    ASSERT_TRUE(waitUntil([&] { return p.settled(); }, 120000));
    ASSERT_FALSE(p.state()->errorText) << p.state()->errorText->toStdString();
    EXPECT_EQ(p.page->body()->shownBody(), "tree");
    // Both sides share one login: asked once, as a first question.
    EXPECT_EQ(p.asked, QList<bool>{false});

    using S = DiffStatus;
    const QMap<QString, QPair<S, int>> top{{"same.txt", {S::same, 0}},       {"changed.txt", {S::modified, 0}},
                                           {"removed.txt", {S::removed, 0}}, {"added.txt", {S::added, 0}},
                                           {"sub", {S::same, 0}}};
    EXPECT_EQ(p.shownRows(), top);
    const FolderStats &stats = p.state()->stats;
    EXPECT_EQ((QList<int>{stats.added, stats.removed, stats.modified, stats.same}), (QList<int>{1, 1, 1, 2}));
    for (bool left : {true, false}) {
        EXPECT_EQ(p.page->header(left)->badgeText(), appLocalizationsOf().remoteKind());
        EXPECT_TRUE(p.page->header(left)->errorText().isEmpty());
        // Listed, not watched: the header offers the history and listing again, nothing else.
        EXPECT_EQ(p.page->header(left)->buttonTooltips(),
                  (QStringList{appLocalizationsOf().recentPaths(), appLocalizationsOf().refetchRemoteSource()}));
    }
    EXPECT_FALSE(p.state()->expandAll); // a remote comparison starts collapsed

    // Expand all lists the folder on both sides; the size change below reaches "sub" and the counts.
    p.state()->toggleExpandAll();
    ASSERT_TRUE(waitUntil([&] { return !p.state()->loading; }, 120000));
    QMap<QString, QPair<S, int>> all = top;
    all["sub"] = {S::modified, 0};
    all["deep.txt"] = {S::modified, 1};
    all["kept.txt"] = {S::same, 1};
    EXPECT_EQ(p.shownRows(), all);
    EXPECT_EQ((QList<int>{stats.added, stats.removed, stats.modified, stats.same}), (QList<int>{1, 1, 2, 1}));
    EXPECT_TRUE(p.notices.isEmpty()) << p.notices.join("; ").toStdString();

    // A double click on a file pair opens a file tab of the two remote paths, which fetch the files.
    FolderTreeList *list = p.page->body()->tree()->list();
    const QRect cell = list->visualRect(p.page->body()->tree()->model()->index(p.rowOf("deep.txt")));
    const QPoint onLeftName(cell.left() + 120, cell.center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onLeftName);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onLeftName, 50);
    const auto opened = p.controller.activeTab();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->type, ComparisonType::file);
    EXPECT_EQ(opened->leftPath, p.row("deep.txt").left->path);
    for (const auto &[path, bytes] : {qMakePair(opened->leftPath, QByteArray("deep\n")),
                                      qMakePair(opened->rightPath, QByteArray("deeper\n"))}) {
        const auto location = parseRemoteLocation(path);
        ASSERT_TRUE(location) << path.toStdString();
        RemoteFetchRequest request = p.remote.requestFor(*location);
        EXPECT_EQ(test::await(dispatchFetch(request)).bytes, bytes) << path.toStdString();
    }

    // Nothing on a remote side is copied, renamed or deleted: each says so and asks nothing.
    FolderTreeView *tree = p.page->body()->tree();
    const FolderRow changed = p.row("changed.txt");
    const std::function<void()> actions[] = {
        [&] { tree->copyEntries(changed, true); },     [&] { tree->copyEntries(changed, false); },
        [&] { tree->deleteEntries(changed, true); },   [&] { tree->startRename(changed, false); },
    };
    for (const auto &action : actions) {
        p.notices.clear();
        action();
        EXPECT_EQ(p.notices, QStringList{appLocalizationsOf().remoteFolderActionRefused()});
        EXPECT_FALSE(tree->actionRunning());
        EXPECT_FALSE(tree->renameOpen());
    }
    for (const auto &[side, files] : {qMakePair(QString("left"), kLeftTree), qMakePair(QString("right"), kRightTree)})
        for (const auto &[name, bytes] : files)
            EXPECT_EQ(sshtest::readFile(served->local("tree/" + side + "/" + name)), bytes);
}

// A refused login is asked for again (as a retry) and, refused three times, shows its kind in the
// side's header and the server's text as the page's error; Retry starts over.
TEST_P(RemoteFolders, AWrongLoginShowsItsErrorInTheSideHeader) {
    const auto served = serve(GetParam());
    ASSERT_TRUE(served->failure.isEmpty()) << served->failure.toStdString();
    RemotePage p;
    p.remote.setHostKeyCheck(served->hostKeyCheck);
    p.answer = served->bad;
    p.open(served->left, served->right);
    ASSERT_TRUE(waitUntil([&] { return p.settled(); }, 120000));
    EXPECT_EQ(p.asked, (QList<bool>{false, true, true}));
    EXPECT_EQ(p.page->body()->shownBody(), "error");
    PaneFileHeader *header = p.page->header(true);
    EXPECT_EQ(header->errorText(), appLocalizationsOf().authenticationFailed());
    ASSERT_TRUE(header->retryButton()->isVisibleTo(p.page.get()));
    EXPECT_TRUE(p.page->header(false)->errorText().isEmpty());
    EXPECT_TRUE(p.page->body()->errorShown().startsWith(appLocalizationsOf().errorLoadingDirectories(QString())));

    // The right login this time: Retry lists the tree.
    p.answer = served->good;
    header->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return p.settled() && p.state()->listed; }, 120000));
    EXPECT_EQ(p.page->body()->shownBody(), "tree");
    EXPECT_TRUE(header->errorText().isEmpty());
    EXPECT_EQ(p.rowOf("added.txt") >= 0, true);
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteFolders, ::testing::Values(Protocol::sftp, Protocol::ftp, Protocol::s3),
                         protocolName);

// An SSH server that takes the connection and closes it after its identification: the side's
// header tells that, not "Connection refused".
TEST(RemoteFolderClosed, AConnectionClosedByTheServerIsNoRefusal) {
    test::ServerProcess server("python3", {test::scriptsDir() + "/hostile_servers.py", "ssh-close-banner"});
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    QTemporaryDir local;
    RemotePage p;
    p.answer = SshPasswordCredential{"pw"};
    p.open("scp://me@127.0.0.1:" + QString::number(server.port()) + "/left", local.path());
    ASSERT_TRUE(waitUntil([&] { return p.settled(); }, 60000));
    EXPECT_EQ(p.page->body()->shownBody(), "error");
    // Closing while the client still sends makes the client's socket see a reset instead.
    QStringList closed;
    for (const char *reason : {"connection closed by remote host", "Connection reset by peer", "Broken pipe"})
        closed << appLocalizationsOf().fetchFailed(reason);
    EXPECT_TRUE(closed.contains(p.page->header(true)->errorText())) << p.page->header(true)->errorText().toStdString();
}

// A local folder against an FTP folder whose address carries the password: listed without a
// question, and the password shows nowhere (header, entry paths, the tab opened from a row).
TEST(RemoteFolderPassword, ALocalFolderAgainstAnFtpAddressWithItsPassword) {
    const auto served = serve(Protocol::ftp);
    ASSERT_TRUE(served->failure.isEmpty()) << served->failure.toStdString();
    RemotePage p;
    const QString secret = "ftp-secret-7";
    QString right = served->right;
    right.replace("ftp://tester@", "ftp://tester:" + secret + "@");
    p.open(served->local("tree/left"), right);
    ASSERT_TRUE(waitUntil([&] { return p.settled(); }, 120000));
    ASSERT_FALSE(p.state()->errorText) << p.state()->errorText->toStdString();
    EXPECT_TRUE(p.asked.isEmpty());
    EXPECT_EQ(p.rowOf("added.txt") >= 0 && p.rowOf("removed.txt") >= 0, true);
    EXPECT_EQ(rowStatus(p.row("changed.txt")), DiffStatus::modified);
    EXPECT_FALSE(p.page->header(false)->field()->text().contains(secret));
    for (const FolderRow &r : p.page->body()->tree()->model()->rows()) {
        if (r.right)
            EXPECT_FALSE(r.right->path.contains(secret)) << r.right->path.toStdString();
    }
    // The local side stays local: its entries can still be deleted.
    EXPECT_TRUE(p.row("removed.txt").left->path.startsWith(served->local("tree/left")));

    // Collapse all while Expand all still lists: the walk stops and the header is at rest again.
    p.state()->toggleExpandAll();
    EXPECT_TRUE(p.page->header(false)->progressShown());
    p.state()->toggleExpandAll();
    EXPECT_FALSE(p.state()->loading);
    EXPECT_FALSE(p.page->header(false)->progressShown());
    QTest::qWait(500);
    EXPECT_FALSE(p.state()->loading);
    EXPECT_EQ(p.rowOf("deep.txt"), -1);
}

// A declined login lists nothing and says so, without an error; nothing is left running.
TEST(RemoteFolderDeclined, ADeclinedLoginShowsTheNotListedText) {
    RemotePage p;
    p.open("s3://bucket/left/", "s3://bucket/right/");
    ASSERT_TRUE(waitUntil([&] { return p.settled(); }, 20000));
    EXPECT_EQ(p.asked, QList<bool>{false});
    EXPECT_EQ(p.page->body()->shownBody(), "notListed");
    EXPECT_FALSE(p.state()->errorText);
    for (bool left : {true, false}) {
        EXPECT_FALSE(p.page->header(left)->progressShown());
        EXPECT_TRUE(p.page->header(left)->errorText().isEmpty());
    }
}

} // namespace

// The side's header cancels a listing that is still running (a server that drips its greeting):
// the page says the folder was not listed, nothing failed, and nothing stays busy.
TEST(RemoteFolderCancel, TheHeadersCancelStopsARunningListing) {
    test::ServerProcess drip("python3", {test::scriptsDir() + "/hostile_servers.py", "ftp-drip"});
    ASSERT_TRUE(drip.ok()) << drip.error().toStdString();
    RemotePage p;
    p.answer = FtpCredential{"tester", "pw"};
    p.open(p.dir.path(), "ftp://tester@127.0.0.1:" + QString::number(drip.port()) + "/right/");
    PaneFileHeader *header = p.page->header(false);
    ASSERT_TRUE(waitUntil([&] { return header->progressShown(); }, 20000));
    QTest::qWait(300);
    ASSERT_TRUE(p.state()->loading);
    QElapsedTimer clock;
    clock.start();
    header->inputs().onCancelFetch();
    ASSERT_TRUE(waitUntil([&] { return p.settled(); }, 10000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(p.page->body()->shownBody(), "notListed");
    EXPECT_FALSE(p.state()->errorText);
    EXPECT_FALSE(header->progressShown());
    EXPECT_TRUE(header->errorText().isEmpty());
}
