// The Word viewer of the file tab: paragraphs compared as lines, the identical mark, unreadable
// files, and runs numbered so that only the newest answer is shown.
#include "app/app_controller.h"
#include "app/settings_store.h"
#include "office/zip_writer.h"
#include "ui/text/file_comparison_page.h"
#include "ui/text/word_comparison_page.h"
#include "ui/text/view/pane_file_header.h"

#include "support/tab_round.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// Builds a small Word file from a content types entry and a document body. The paragraphs go in as
// raw XML without escaping, so callers must pass well-formed w:p elements.
QByteArray docx(const QByteArray &paragraphs) {
    return test::makeZip({{"[Content_Types].xml", "<Types/>"},
                          {"word/document.xml",
                           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                               paragraphs + "</w:body></w:document>"}});
}

// The member order matters: the store's path comes from dir, and the controller is built on the
// store. Destruction runs the other way, so the controller goes first and the folder last.
struct WordTab : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    std::unique_ptr<AppController> controller;
    void SetUp() override {
        controller = std::make_unique<AppController>(store, AppStart{});
        controller->loadAppController();
    }
    // Opening with WriteOnly empties an existing file, so a second call with the same name
    // replaces the document at the same path.
    QString write(const QString &name, const QByteArray &bytes) const {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    }
    // The page is built on the tab that openComparison has just made active. The caller owns the
    // page, and as a local of the test it is destroyed before the fixture's controller.
    std::unique_ptr<FileComparisonPage> open(const QString &left, const QString &right) {
        controller->openComparison(left, right);
        TextPageEnvironment env;
        env.controller = controller.get();
        auto page = std::make_unique<FileComparisonPage>(env, *controller->activeTab());
        page->resize(900, 600);
        page->show();
        return page;
    }
    // Gives null when the page chose another viewer, so the tests assert the result before using
    // it.
    static WordComparisonPage *wordPage(const FileComparisonPage &p) { return qobject_cast<WordComparisonPage *>(p.viewer()); }
};

} // namespace

TEST_F(WordTab, ParagraphsAreComparedAsLines) {
    const QString a = write("a.docx", docx("<w:p><w:r><w:t>same</w:t></w:r></w:p><w:p><w:r><w:t>old</w:t></w:r></w:p>"));
    // "same" is split here into a bold "sa" and a plain "me". The row is equal only if the runs of
    // a paragraph are joined and their formatting is left out.
    const QString b = write("b.docx", docx("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>sa</w:t></w:r><w:r><w:t>me</w:t></w:r></w:p>"
                                           "<w:p><w:r><w:t>new</w:t></w:r></w:p>"));
    auto page = open(a, b);
    ASSERT_EQ(page->viewType(), FileViewType::word);
    EXPECT_EQ(page->viewerKey(), "word_" + a + "_" + b);
    WordComparisonPage *word = wordPage(*page);
    ASSERT_TRUE(word);
    // The comparison is still running when open() returns, so rows and errors are read only once
    // busy() is false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !word->busy(); }, 30000));
    ASSERT_FALSE(word->errorText());
    // At least two, as "old" against "new" may be one changed row or a removed and an added one.
    ASSERT_GE(word->rows().size(), 2);
    EXPECT_EQ(word->rows()[0].status, DiffStatus::same);
    EXPECT_EQ(word->rows()[0].leftText, "same");
    EXPECT_NE(word->rows()[1].status, DiffStatus::same);
    EXPECT_FALSE(controller->activeTab()->isIdentical);
}

TEST_F(WordTab, SameTextInOtherFormattingIsIdentical) {
    const QString a = write("a.docx", docx("<w:p><w:r><w:t>Hello world</w:t></w:r></w:p>"));
    // Centring, italics and the split into "Hello " and "world" all differ from the left side,
    // while the joined text is the same.
    const QString b = write("b.docx", docx("<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:i/></w:rPr>"
                                           "<w:t>Hello </w:t></w:r><w:r><w:t>world</w:t></w:r></w:p>"));
    auto page = open(a, b);
    WordComparisonPage *word = wordPage(*page);
    ASSERT_TRUE(word);
    // Waits for the mark itself, so a run that ends without setting it fails here by running out
    // of time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->activeTab()->isIdentical; }, 30000));
    EXPECT_FALSE(word->errorText());
}

TEST_F(WordTab, AnUnreadableSideShowsTheErrorWithItsReason) {
    const QString a = write("a.docx", docx("<w:p><w:r><w:t>x</w:t></w:r></w:p>"));
    // Has the docx name but holds plain text, so opening it as an archive must fail.
    const QString b = write("b.docx", "plain text, no archive");
    auto page = open(a, b);
    WordComparisonPage *word = wordPage(*page);
    ASSERT_TRUE(word);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !word->busy(); }, 30000));
    ASSERT_TRUE(word->errorText());
    EXPECT_TRUE(word->errorText()->startsWith("Failed to read one or both files.")) << word->errorText()->toStdString();
    EXPECT_TRUE(word->errorText()->contains("no ZIP archive"));
    // The readable left side must not appear alone: one failed side leaves no rows at all.
    EXPECT_TRUE(word->rows().isEmpty());
}

TEST_F(WordTab, OnlyTheNewestRunIsShown) {
    QByteArray many;
    // Twenty thousand paragraphs keep the first run busy long enough for the second to be started
    // meanwhile.
    for (int i = 0; i < 20000; ++i)
        many += "<w:p><w:r><w:t>paragraph " + QByteArray::number(i) + "</w:t></w:r></w:p>";
    const QString a = write("a.docx", docx(many));
    const QString b = write("b.docx", docx("<w:p><w:r><w:t>short</w:t></w:r></w:p>"));
    auto page = open(a, b);
    WordComparisonPage *word = wordPage(*page);
    ASSERT_TRUE(word);
    QSignalSpy finished(word, &WordComparisonPage::comparisonFinished);
    // The slow first run is overtaken by a second run on a small pair: its answer is dropped.
    word->compareWordDocuments();
    // Replaces the large document under the same path, so the next run compares "short" with
    // "short".
    write("a.docx", docx("<w:p><w:r><w:t>short</w:t></w:r></w:p>"));
    word->compareWordDocuments();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 1; }, 30000));
    // Leaves time for a late answer of an older run to arrive; without this pause the count below
    // could be read too early to notice it.
    QTest::qWait(1500);
    EXPECT_EQ(finished.count(), 1);
    // One row tells the runs apart, as the large document would give thousands.
    ASSERT_EQ(word->rows().size(), 1);
    EXPECT_EQ(word->rows()[0].status, DiffStatus::same);
    EXPECT_TRUE(controller->activeTab()->isIdentical);
}

// Tab from the pane headers reaches every control of the Word viewer (the view's header buttons
// and both panes), none skipped.
TEST_F(WordTab, TabReachesEveryControl) {
    const QString a = write("a.docx", docx("<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>"));
    const QString b = write("b.docx", docx("<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>three</w:t></w:r></w:p>"));
    auto page = open(a, b);
    WordComparisonPage *word = wordPage(*page);
    ASSERT_TRUE(word);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !word->busy(); }, 30000));
    // Keyboard focus moves only within an active window, so the walk with Tab has to wait for
    // activation.
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    const QList<QWidget *> round = pelidorn::testing::tabRound(page->header(true));
    const QList<QWidget *> stops = pelidorn::testing::tabStopsUnder(page.get());
    // Keeps the loop below from passing on an empty or nearly empty list of stops.
    EXPECT_GT(int(stops.size()), 5);
    for (QWidget *stop : stops)
        EXPECT_TRUE(round.contains(stop)) << stop->metaObject()->className() << " " << stop->accessibleName().toStdString();
}
