// The pane's path header: what it shows for local, clipboard and remote sides, how an edited path
// is committed, and the texts of failed fetches.

#include "ui/text/view/pane_file_header.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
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
