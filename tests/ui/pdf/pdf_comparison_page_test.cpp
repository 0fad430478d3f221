// The PDF page offscreen on documents reportlab made: the change blocks of two versions of one text, the
// boxes on the changed text, the file tab's choice of this page, documents the engine refuses never passing
// as identical, overlapping runs, the busy panel's ticker, and the text and rendered modes of the view.
#include "app/app_controller.h"
#include "app/settings_store.h"
#include "tests/ui/pdf/pdf_test_documents.h"
#include "ui/pdf/pdf_comparison_page.h"
#include "ui/pdf/pdf_comparison_view.h"
#include "ui/pdf/pdf_outline_panel.h"
#include "ui/pdf/pdf_page_view.h"
#include "ui/pdf/pdf_toolbar.h"
#include "ui/pdf/pdf_viewport.h"
#include "ui/text/file_comparison_page.h"
#include "ui/text/view/text_diff_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "support/tab_round.h"

using namespace pelidorn;

namespace {

// Drives the PDF page on real files: a test fills a temporary directory, open() makes the pair the
// controller's active tab and builds a page on it, and finish() runs the event loop until the page
// has stopped loading. The checks then read the page's result, the view, the tab's identical mark
// in the controller and the count of identical notices. So files must exist before open(), and a
// result may be checked only after finish(). The directory is declared first because the store's
// path comes from it, and it is destroyed last.
struct PdfPageFixture : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    std::unique_ptr<AppController> controller;
    int identicalNotices = 0;

    void SetUp() override {
        controller = std::make_unique<AppController>(store, AppStart{});
        controller->loadAppController();
    }
    // Pages made in a test body are gone by now, but their pool tasks may still run; waiting here
    // keeps the temporary directory in place until the last of them has ended.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }
    QString path(const QString &name) const { return dir.filePath(name); }
    // QFile::copy fails when the target exists, so a name can be used once per test. A failed
    // assertion in this helper ends the helper, not the calling test.
    void copy(const QString &from, const QString &name) const { ASSERT_TRUE(QFile::copy(from, path(name))); }
    void write(const QString &name, const QByteArray &bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The tab has to be opened first, since the page is constructed from activeTab(). The page is
    // sized but not shown; tests that send keys or walk the focus call show() themselves.
    std::unique_ptr<PdfComparisonPage> open(const QString &left, const QString &right) {
        controller->openComparison(left, right);
        TextPageEnvironment env;
        env.controller = controller.get();
        env.showIdentical = [this] { ++identicalNotices; };
        auto page = std::make_unique<PdfComparisonPage>(env, *controller->activeTab());
        page->resize(1200, 800);
        return page;
    }
    // qWaitFor processes events while it waits, which lets answers from the pool reach the page.
    // It returns false after 60 seconds, so callers assert on it; a page that is not loading gives
    // true at once.
    static bool finish(PdfComparisonPage &page) {
        return QTest::qWaitFor([&] { return !page.isLoading(); }, 60000);
    }
    bool tabIdentical() const { return controller->activeTab()->isIdentical; }
};

TEST_F(PdfPageFixture, TwoVersionsOfOneTextGiveOneModifiedAndOneAddedBlockWithBoxesOnTheChangedText) {
    const QString error = pelidorn::testing::makeTextVersions(dir.path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto page = open(path("old.pdf"), path("new.pdf"));
    ASSERT_TRUE(finish(*page));
    ASSERT_TRUE(page->errorText().isEmpty()) << page->errorText().toStdString();
    const auto result = page->result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->modifiedCount, 1);
    EXPECT_EQ(result->addedCount, 1);
    EXPECT_EQ(result->removedCount, 0);
    ASSERT_EQ(result->blocks.size(), 2u);
    EXPECT_EQ(result->blocks[0].kind, DiffStatus::modified);
    EXPECT_EQ(result->blocks[1].kind, DiffStatus::added);
    EXPECT_FALSE(tabIdentical());
    EXPECT_EQ(identicalNotices, 0);

    // The boxes: the changed sentence on each side, and the added paragraph on the right.
    PdfComparisonView *view = page->view();
    ASSERT_TRUE(view);
    const PdfAlignment &a = view->alignment();
    QStringList changedLeft, changedRight;
    for (const PdfChangeBlock &b : result->blocks) {
        for (size_t i = 0; i < b.leftFragments.size(); ++i)
            if (b.leftChanged[i])
                changedLeft << b.leftFragments[i].text;
        for (size_t i = 0; i < b.rightFragments.size(); ++i)
            if (b.rightChanged[i])
                changedRight << b.rightFragments[i].text;
    }
    // Joined with blanks so that a phrase split over fragments, such as "four" and "times", is
    // still found.
    EXPECT_EQ(changedLeft.join(' ').contains("twice"), true) << changedLeft.join('|').toStdString();
    EXPECT_EQ(changedRight.join(' ').contains("four times"), true) << changedRight.join('|').toStdString();
    EXPECT_EQ(changedRight.join(' ').contains("pilots"), true);
    EXPECT_FALSE(changedLeft.join(' ').contains("harbour master")) << "unchanged text gets no box";
    // One box per changed fragment: the pages pair up as {0, 0}, so page 0 must hold as many boxes
    // as the loop collected for its side.
    EXPECT_EQ(a.leftBoxes.value(0).size(), changedLeft.size());
    EXPECT_EQ(a.rightBoxes.value(0).size(), changedRight.size());
    EXPECT_EQ(a.pairs, (std::vector<PdfPagePair>{{0, 0}}));
    EXPECT_EQ(view->currentPair(), 0);
    // The badge counts added blocks too: 1 modified + 1 added = 2.
    EXPECT_EQ(view->toolbar()->badge()->text(), QStringLiteral("2 modified region(s)"));

    // Text mode shows the line rows; back in rendered mode the text view is gone.
    view->setContentMode(PdfContentMode::text);
    ASSERT_TRUE(view->textView());
    EXPECT_EQ(view->textView()->inputs().changes->size(), result->rows.size());
    EXPECT_FALSE(view->textView()->inputs().leftEditable);
    // A QPointer turns null if the widget is deleted, so a rebuilt text view could not pass as the
    // old one.
    QPointer<TextDiffView> text = view->textView();
    view->toolbar()->textSegment()->click();
    EXPECT_EQ(view->textView(), text.data()) << "choosing the mode already shown keeps the text view";
    view->setContentMode(PdfContentMode::rendered);
    EXPECT_FALSE(view->textView());
}

TEST_F(PdfPageFixture, DocumentsTheEngineRefusesNeverCompareIdentical) {
    const QString encrypted = QStringLiteral(PELIDORN_FIXTURES "/pdf/encrypted.pdf");
    const QString error = pelidorn::testing::makeTextVersions(dir.path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Byte-for-byte copies under two names: equal bytes alone must not count as identical, and the
    // names tell which file the error mentions.
    copy(encrypted, "enc1.pdf");
    copy(encrypted, "enc2.pdf");
    write("text1.pdf", "plain text, not a PDF\n");
    write("text2.pdf", "plain text, not a PDF\n");
    write("empty.pdf", "");
    const struct {
        const char *left, *right, *mentions;
    } cases[] = {
        {"enc1.pdf", "enc2.pdf", "enc1.pdf"},
        {"text1.pdf", "text2.pdf", "text2.pdf"},
        {"empty.pdf", "empty.pdf", "empty.pdf"},
        {"enc1.pdf", "old.pdf", "enc1.pdf"},
        {"old.pdf", "text1.pdf", "text1.pdf"},
    };
    for (const auto &c : cases) {
        // Start from an identical mark, as a tab that compared before would have it.
        TabUpdate u;
        auto page = open(path(c.left), path(c.right));
        // Set after open(), which makes the tab active, and before finish() lets the answer in.
        // Without it the mark could be false from the start and the check below would prove
        // nothing.
        u.isIdentical = true;
        controller->updateTab(controller->activeTab()->id, u);
        ASSERT_TRUE(finish(*page)) << c.left;
        EXPECT_FALSE(tabIdentical()) << c.left << " / " << c.right;
        EXPECT_EQ(identicalNotices, 0) << c.left;
        EXPECT_FALSE(page->result()) << "no comparison is shown for " << c.left;
        EXPECT_TRUE(page->errorText().contains(QString::fromUtf8(c.mentions))) << page->errorText().toStdString();
    }
}

TEST_F(PdfPageFixture, IdenticalFilesMarkTheTabAndShowTheNoticeOnce) {
    const QString error = pelidorn::testing::makeTextVersions(dir.path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    copy(path("new.pdf"), "copy.pdf");
    auto page = open(path("new.pdf"), path("copy.pdf"));
    ASSERT_TRUE(finish(*page));
    EXPECT_TRUE(tabIdentical());
    EXPECT_EQ(identicalNotices, 1);
    // -1 means that no pair is current. The next lines ask isHidden() because this page is never
    // shown, and isVisible() would be false for its children anyway.
    EXPECT_EQ(page->view()->currentPair(), -1);
    EXPECT_TRUE(page->view()->toolbar()->badge()->isHidden());
    EXPECT_TRUE(page->view()->toolbar()->nextButton()->isHidden());
}

TEST_F(PdfPageFixture, OverlappingRunsTakeOnlyTheNewestAnswerAndTheTickerStopsWithThePage) {
    const QString error = pelidorn::testing::makeTextVersions(dir.path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto page = open(path("old.pdf"), path("new.pdf"));
    ASSERT_TRUE(finish(*page));
    EXPECT_EQ(page->extractionCount(), 1);
    EXPECT_FALSE(page->tickerActive());

    // Connected after the first run, so it counts only the runs started below.
    QSignalSpy finished(page.get(), &PdfComparisonPage::runFinished);
    page->recompute(true); // F5: reads both documents again
    EXPECT_TRUE(page->isLoading());
    EXPECT_TRUE(page->tickerActive());
    DiffOptions headers;
    headers.ignoreHeadersFooters = true;
    page->applyDiffOptions(headers); // overtakes the F5 run, reusing nothing yet
    ASSERT_TRUE(finish(*page));
    // The overtaken run may end later than the one finish() saw. Waiting for the pool and then
    // running the event loop gives its answer time to arrive, so a second runFinished would be
    // counted.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 1) << "the overtaken run's answer is dropped";
    EXPECT_FALSE(page->isLoading());
    EXPECT_FALSE(page->tickerActive());
    EXPECT_TRUE(page->result());
    // 1 is the first run's count: neither the overtaken F5 nor the option change has raised it.
    EXPECT_EQ(page->extractionCount(), 1) << "an option change reuses the cached extraction";

    // A page closed while it runs stops its ticker and drops the late answer.
    page->recompute(true);
    EXPECT_TRUE(page->tickerActive());
    // Takes the first QTimer below the page; the QPointer turns null when the timer is deleted.
    QPointer<QTimer> ticker = page->findChild<QTimer *>();
    page.reset();
    EXPECT_FALSE(ticker);
    // The run ends with the page already gone. There is nothing left to compare; the test only has
    // to get through this without a crash.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
}

TEST_F(PdfPageFixture, F5InsideThePageReadsBothDocumentsAgain) {
    const QString error = pelidorn::testing::makeTextVersions(dir.path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto page = open(path("old.pdf"), path("new.pdf"));
    page->show();
    ASSERT_TRUE(finish(*page));
    ASSERT_TRUE(page->view());
    // Sent to the left page view and not to the page, so the test also covers how the key gets
    // from there to the reload.
    QTest::keyClick(page->view()->pageView(true), Qt::Key_F5);
    EXPECT_TRUE(page->isLoading());
    ASSERT_TRUE(finish(*page));
    EXPECT_EQ(page->extractionCount(), 2) << "F5 re-reads although the paths did not change";
    page->view()->toolbar()->headersChip()->click();
    EXPECT_TRUE(page->options().ignoreHeadersFooters);
    ASSERT_TRUE(finish(*page));
    EXPECT_EQ(page->extractionCount(), 2) << "the H/F chip only lays out and compares again";
}

// Tab from the toolbar's last chip reaches every control of the rendered view: each side's pages,
// then its page field, the left side before the right one.
TEST_F(PdfPageFixture, TabReachesEveryControlSideBySide) {
    const QString error = pelidorn::testing::makeTextVersions(dir.path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto page = open(path("old.pdf"), path("new.pdf"));
    page->show();
    ASSERT_TRUE(finish(*page));
    ASSERT_TRUE(page->view());
    // Widgets get the keyboard focus only in the active window, so the Tab round has to wait for
    // it.
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    PdfComparisonView *view = page->view();
    const QList<QWidget *> round = pelidorn::testing::tabRound(view->toolbar()->headersChip());
    for (QWidget *stop : pelidorn::testing::tabStopsUnder(page.get()))
        EXPECT_TRUE(round.contains(stop)) << stop->metaObject()->className() << " " << stop->accessibleName().toStdString();
    const QList<QWidget *> order{view->pageView(true), view->pageField(true), view->pageView(false), view->pageField(false)};
    for (int i = 1; i < order.size(); ++i)
        EXPECT_LT(round.indexOf(order[i - 1]), round.indexOf(order[i])) << i;
    // indexOf() gives -1 for a missing widget, and -1 < 3 would pass the loop. A first index above
    // 0 closes that gap: the later ones are greater still, so all four are in the round.
    EXPECT_GT(round.indexOf(order[0]), 0);
}

TEST_F(PdfPageFixture, TheFileTabShowsThisPageForTwoPdfFiles) {
    // Needed only here: the other tests construct the page directly, while this one leaves the
    // choice of viewer to FileComparisonPage.
    registerPdfPages();
    const QString error = pelidorn::testing::makeTextVersions(dir.path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    controller->openComparison(path("old.pdf"), path("new.pdf"));
    TextPageEnvironment env;
    env.controller = controller.get();
    FileComparisonPage tab(env, *controller->activeTab());
    EXPECT_EQ(tab.viewType(), FileViewType::pdf);
    auto *page = qobject_cast<PdfComparisonPage *>(tab.viewer());
    ASSERT_TRUE(page);
    ASSERT_TRUE(finish(*page));
    EXPECT_TRUE(page->result());
}

} // namespace
