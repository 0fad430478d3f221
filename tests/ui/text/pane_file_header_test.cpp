// The pane's path header: what it shows for local, clipboard and remote sides, how an edited path
// is committed, and the texts of failed fetches.

#include "ui/text/view/pane_file_header.h"

#include "support/tab_round.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

using namespace pelidorn;

namespace {

struct HeaderHarness {
    PaneFileHeader header;
    PaneFileHeaderInputs in;
    QStringList changed;
    QStringList history;
    int fetches = 0;

    HeaderHarness() {
        in.sideLabel = QStringLiteral("L");
        in.onPathChanged = [this](const QString &p) { changed << p; };
        in.pathHistory = [this] { return history; };
        in.addPathHistory = [this](const QString &p) {
            history.removeAll(p);
            history.prepend(p);
        };
        in.onFetch = [this] { ++fetches; };
        header.resize(600, 40);
        header.show();
    }
    void set(const QString &path) {
        in.path = path;
        header.setInputs(in);
        QApplication::processEvents();
    }
};

} // namespace

TEST(PaneFileHeader, LocalClipboardAndRemoteSides) {
    HeaderHarness h;
    h.set(QStringLiteral("/tmp/a.txt"));
    EXPECT_EQ(h.header.buttonTooltips(), (QStringList{"Recent paths", "Browse file"}));
    EXPECT_TRUE(h.header.badgeText().isEmpty());
    h.in.hasUnsavedEdits = true;
    h.set(QStringLiteral("/tmp/a.txt"));
    EXPECT_EQ(h.header.badgeText(), QStringLiteral("CHANGED"));
    h.in.folderMode = true;
    h.set(QStringLiteral("/tmp"));
    EXPECT_EQ(h.header.buttonTooltips().last(), QStringLiteral("Browse directory"));
    h.in.folderMode = false;

    // The clipboard side: no badge, no buttons, the copy entry still offered.
    h.set(QStringLiteral("__clipboard__"));
    EXPECT_TRUE(h.header.buttonTooltips().isEmpty());
    EXPECT_TRUE(h.header.badgeText().isEmpty());
    EXPECT_EQ(h.header.contextMenuEntries().first(), QStringLiteral("Copy path to clipboard"));
    h.set(QString());
    EXPECT_TRUE(h.header.contextMenuEntries().isEmpty());

    // A remote side through its fetch phases.
    h.in.hasUnsavedEdits = true; // never shows "CHANGED" on a remote side
    h.in.remote.phase = HeaderRemoteState::Phase::idle;
    h.set(QStringLiteral("https://example.org/a.txt"));
    EXPECT_EQ(h.header.buttonTooltips().last(), QStringLiteral("Fetch this remote source"));
    EXPECT_TRUE(h.header.badgeText().isEmpty());
    h.in.remote.phase = HeaderRemoteState::Phase::fetching;
    h.set(h.in.path);
    EXPECT_EQ(h.header.buttonTooltips().last(), QStringLiteral("Cancel"));
    EXPECT_TRUE(h.header.progressShown());
    h.in.remote.phase = HeaderRemoteState::Phase::success;
    h.set(h.in.path);
    EXPECT_EQ(h.header.badgeText(), QStringLiteral("Remote"));
    EXPECT_EQ(h.header.buttonTooltips(),
              (QStringList{"Recent paths", "Watch for changes", "Re-fetch from remote source (F5)"}));
    h.in.remote.watching = true;
    h.set(h.in.path);
    EXPECT_EQ(h.header.buttonTooltips()[1], QStringLiteral("Watching - click to stop"));
}

TEST(PaneFileHeader, FetchErrorTexts) {
    struct Case {
        HeaderFetchError kind;
        std::optional<int> status;
        QString message;
        QString text;
    };
    const Case cases[] = {
        {HeaderFetchError::notFound, std::nullopt, {}, "Not found (404)"},
        {HeaderFetchError::notFound, 410, {}, "Not found (410)"},
        {HeaderFetchError::unauthorized, {}, {}, "Authentication failed"},
        {HeaderFetchError::hostKeyMismatch, {}, {}, "Host key mismatch - possible MITM"},
        {HeaderFetchError::hostKeyNotTrusted, {}, {}, "Host key not trusted - not connected"},
        {HeaderFetchError::tooLarge, {}, {}, "File too large - 50 MB limit for remote sources"},
        {HeaderFetchError::unknown, {}, "Not a recognised remote path", "Fetch failed: Not a recognised remote path"},
        {HeaderFetchError::cancelled, {}, {}, ""},
        {HeaderFetchError::isDirectory, {}, {}, ""},
    };
    for (const Case &c : cases) {
        HeaderRemoteState s;
        s.phase = HeaderRemoteState::Phase::error;
        s.error = c.kind;
        s.httpStatus = c.status;
        s.message = c.message;
        EXPECT_EQ(headerFetchErrorText(s), c.text);
    }
}

TEST(PaneFileHeader, EditingCommitsOnSubmitAndOnLeavingTheField) {
    HeaderHarness h;
    h.set(QStringLiteral("/tmp/a.txt"));
    QTest::mouseClick(&h.header, Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_TRUE(h.header.isEditing());
    h.header.field()->setText(QStringLiteral("  /tmp/b.txt  "));
    h.header.submit(h.header.field()->text());
    EXPECT_EQ(h.changed.first(), QStringLiteral("/tmp/b.txt"));
    EXPECT_EQ(h.history, (QStringList{"/tmp/b.txt"}));
    EXPECT_EQ(h.fetches, 0);
    // A remote path submitted in a file header is fetched at once; in folder mode it is not.
    h.header.submit(QStringLiteral("https://example.org/x.txt"));
    EXPECT_EQ(h.fetches, 1);
    h.in.folderMode = true;
    h.set(QStringLiteral("/tmp"));
    h.header.submit(QStringLiteral("https://example.org/dir/"));
    EXPECT_EQ(h.fetches, 1);
    // An empty path still reaches the page but not the history; a known one moves to the front.
    h.header.commitEditedPath(QStringLiteral("   "));
    EXPECT_EQ(h.changed.last(), QString());
    h.header.commitEditedPath(QStringLiteral("/tmp/b.txt"));
    EXPECT_EQ(h.history.first(), QStringLiteral("/tmp/b.txt"));
    EXPECT_EQ(h.history.size(), 3);
    EXPECT_EQ(h.header.historyMenuEntries(), h.history);
    h.history.clear();
    EXPECT_EQ(h.header.historyMenuEntries(), (QStringList{"No recent paths"}));
}

// A failed fetch shows the error row with a Retry button: named for assistive technology, described
// by the error, and fetching again on a click, Space or Enter.
TEST(PaneFileHeader, FailedFetchOffersRetryByPointerAndKeyboard) {
    HeaderHarness h;
    h.header.resize(600, 68);
    h.in.remote.phase = HeaderRemoteState::Phase::error;
    h.in.remote.error = HeaderFetchError::connectionRefused;
    h.set(QStringLiteral("https://example.org/a.txt"));
    QAbstractButton *retry = h.header.retryButton();
    ASSERT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->accessibleName(), QStringLiteral("Retry"));
    EXPECT_EQ(retry->accessibleDescription(), QStringLiteral("Connection refused"));
    EXPECT_EQ(retry->geometry(), QRect(600 - 70, 42, 60, 24));
    const int before = h.fetches;
    QTest::mouseClick(retry, Qt::LeftButton);
    retry->setFocus(Qt::TabFocusReason);
    QTest::keyClick(retry, Qt::Key_Space);
    QTest::keyClick(retry, Qt::Key_Return);
    EXPECT_EQ(h.fetches, before + 3);
    // Once the fetch succeeds the row and its button go.
    h.in.remote.phase = HeaderRemoteState::Phase::success;
    h.set(h.in.path);
    EXPECT_FALSE(retry->isVisible());
}

// The path field is a Tab stop of its own, before the side's buttons: Tab selects the path to type
// over, Escape gives up what was typed (and only then keeps the key), leaving with Tab commits what
// was typed and nothing when only passing through. Each control's name says its side.
TEST(PaneFileHeader, KeyboardReachesEditsAndAbandonsThePath) {
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *left = new PaneFileHeader(&window);
    auto *right = new PaneFileHeader(&window);
    row->addWidget(left);
    row->addWidget(right);
    QStringList changed, history;
    int escapesPassedOn = 0;
    const auto inputs = [&](const QString &label, const QString &path) {
        PaneFileHeaderInputs in;
        in.sideLabel = label;
        in.path = path;
        in.onPathChanged = [&changed](const QString &p) { changed << p; };
        in.pathHistory = [&history] { return history; };
        in.addPathHistory = [&history](const QString &p) { history.prepend(p); };
        return in;
    };
    left->setInputs(inputs("L", "/tmp/a.txt"));
    right->setInputs(inputs("R", "/tmp/b.txt"));
    struct EscapeWatch : QObject {
        int *count;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
                ++*count;
            return false;
        }
    } watch;
    watch.count = &escapesPassedOn;
    window.installEventFilter(&watch);
    window.resize(1000, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const QList<QWidget *> round = pelidorn::testing::tabRound(left->field());
    QStringList names;
    for (QWidget *w : round)
        names << w->accessibleName();
    EXPECT_EQ(names, (QStringList{"Path, left side", "Recent paths, left side", "Browse file, left side",
                                  "Path, right side", "Recent paths, right side", "Browse file, right side"}));

    // Through with Tab and back: nothing typed, nothing committed.
    left->field()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(left->isEditing());
    EXPECT_EQ(left->field()->selectedText(), QStringLiteral("/tmp/a.txt"));
    QTest::keyClick(left->field(), Qt::Key_Tab);
    EXPECT_FALSE(left->isEditing());
    EXPECT_TRUE(changed.isEmpty());

    // Typed over, then Escape: the path is back, nothing committed, the key stays with the field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), left->field());
    QTest::keyClicks(left->field(), QStringLiteral("/nowhere"));
    QTest::keyClick(left->field(), Qt::Key_Escape);
    EXPECT_EQ(left->field()->text(), QStringLiteral("/tmp/a.txt"));
    EXPECT_EQ(escapesPassedOn, 0);
    EXPECT_TRUE(left->isEditing());
    // A second Escape has no edit to give up: it goes on to the page.
    QTest::keyClick(left->field(), Qt::Key_Escape);
    EXPECT_EQ(escapesPassedOn, 1);
    QTest::keyClick(left->field(), Qt::Key_Tab);
    EXPECT_TRUE(changed.isEmpty());

    // Typed and left with Tab: committed once, trimmed, and kept in the history.
    right->field()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(right->field(), QStringLiteral(" /tmp/c.txt "));
    QTest::keyClick(right->field(), Qt::Key_Tab);
    EXPECT_EQ(changed, (QStringList{"/tmp/c.txt"}));
    EXPECT_EQ(history, (QStringList{"/tmp/c.txt"}));
    // Enter commits and keeps the focus in the field; leaving afterwards commits nothing more.
    right->field()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(right->field(), QStringLiteral("/tmp/d.txt"));
    QTest::keyClick(right->field(), Qt::Key_Return);
    EXPECT_EQ(changed.last(), QStringLiteral("/tmp/d.txt"));
    EXPECT_EQ(QApplication::focusWidget(), right->field());
    QTest::keyClick(right->field(), Qt::Key_Tab);
    EXPECT_EQ(changed.size(), 2);

    // A side named by its page (the merge page's base) names its controls by that name; the
    // clipboard side has no field to reach.
    left->setInputs(inputs("BASE", "/tmp/a.txt"));
    EXPECT_EQ(left->field()->accessibleName(), QStringLiteral("Path, BASE"));
    left->setInputs(inputs("L", QStringLiteral("__clipboard__")));
    EXPECT_FALSE(left->field()->isVisible());
}
