// The guided tour over a real main page: its five steps, the sample comparison opened and closed
// by the id of the tab it opened, the card kept inside the window, and clicks taken by the overlay.
#include "ui/shell/tour/tour.h"

#include "support/wait_until.h"
#include "app/settings_model.h"
#include "engine/private_dir.h"
#include "l10n/app_localizations.h"
#include "ui/shell/controls/motion.h"
#include "ui/shell/window/main_window.h"
#include "ui/shell/window/toolbar.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pelidorn;

namespace {

// Each test drives a real main page and its tour through synthetic clicks, then reads the result
// back from the overlay, the settings and the controller's tabs. SetUp builds the chain in
// dependency order: store, settings and controller first, then the window with its page, and the
// tour last because it refers to all of them. Dialogs are replaced by callbacks that count picker
// calls, record prompts and hand out queued answers, so nothing blocks on user input. The tests
// move between steps with press(), which finds a button of the current card by object name and
// lets the resulting events run before the next check.
struct TourFixture : ::testing::Test {
    motion::ScopedNoAnimations noAnimations;
    QTemporaryDir dir;
    SettingsStore store{dir.filePath("settings.ini")};
    SettingsModel settings{store};
    std::unique_ptr<AppController> controller;
    std::unique_ptr<QWidget> window;
    MainWindowPage *page = nullptr;
    std::unique_ptr<TourController> tour;
    int pickerCalls = 0;
    QList<ChoicePrompt> asked;
    // Answers for s.ask, used first in, first out. An entry holding nullopt stands for a cancelled
    // prompt.
    QList<std::optional<int>> choiceAnswers;

    void SetUp() override {
        // The assertions compare English texts, so the locale is fixed before any widget builds
        // its labels.
        setAppLocale(QStringLiteral("en"));
        AppStart start;
        // The autosave path lies in the temporary folder, which keeps each test's session apart
        // from any other run.
        start.autosavePath = dir.filePath("pelidorn_autosave.pelidorn");
        controller = std::make_unique<AppController>(store, start);
        controller->loadAppController();
        settings.loadSettings();
        WindowServices s;
        s.pickFiles = [this](QWidget *, bool, const QString &) {
            ++pickerCalls;
            return QStringList();
        };
        s.pickFolder = [this](QWidget *, const QString &, const QString &) -> std::optional<QString> {
            ++pickerCalls;
            return std::nullopt;
        };
        s.ask = [this](QWidget *, const ChoicePrompt &p) -> std::optional<int> {
            asked << p;
            // An empty queue also yields nullopt, so a prompt the test did not foresee counts as
            // cancelled; its entry in asked still shows that it came up.
            return choiceAnswers.isEmpty() ? std::nullopt : choiceAnswers.takeFirst();
        };
        s.openExternally = [](const QString &) {};
        s.now = [] { return QDateTime::currentDateTime(); };
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new MainWindowPage(*controller, settings, s, window.get());
        page->setAutosavePath(start.autosavePath);
        layout->addWidget(page);
        window->resize(1100, 760);
        // A child widget reports isVisible() only when its ancestors are shown, and press() waits
        // for exactly that.
        window->show();
        tour = std::make_unique<TourController>(window.get(), *controller, settings, [this] { return page; });
    }
    // Ends the tour while the window, page and controller it refers to are still alive.
    void TearDown() override { tour.reset(); }

    QWidget *card() const { return tour->overlay()->card(); }
    // -1 means there is no card. A card without the tourStep property would read as 0, because
    // toInt() on an invalid variant gives 0.
    int shownStep() const { return card() ? card()->property("tourStep").toInt() : -1; }
    QWidget *cardPart(const char *name) const { return card() ? card()->findChild<QWidget *>(QLatin1String(name)) : nullptr; }
    // Waits for a laid-out button, since the click point is half its width and height and a zero
    // width would give no usable centre. The button pointer is not used after the click, which may
    // replace the card. A failed ASSERT returns from this helper only; the calling test carries
    // on.
    void press(const char *name) {
        QWidget *w = cardPart(name);
        ASSERT_TRUE(w) << name;
        ASSERT_TRUE(waitUntil([w] { return w->isVisible() && w->width() > 0; })) << name;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
        // Several passes, because handling one queued event can post another that the next check
        // depends on.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QStringList titles() const {
        QStringList t;
        for (const auto &tab : controller->tabManager().tabs())
            t << tab.title;
        return t;
    }
};

TEST_F(TourFixture, FiveStepsWithTheSampleOpenedAndClosedByItsId) {
    EXPECT_FALSE(tour->overlay()->isVisible());
    settings.restartTour();
    ASSERT_TRUE(tour->overlay()->isVisible());
    EXPECT_EQ(shownStep(), 0);
    EXPECT_FALSE(cardPart("tourBack"));
    EXPECT_TRUE(cardPart("tourSkip"));
    EXPECT_FALSE(tour->overlay()->targetRect().has_value());

    press("tourNext");
    EXPECT_EQ(settings.tourStep(), std::optional<int>(1));
    ASSERT_TRUE(waitUntil([&] { return tour->overlay()->targetRect().has_value(); }));
    // The button's own position is relative to its parent, so it is mapped to window coordinates,
    // the system in which the spotlight is compared.
    const QRect files(page->toolbar()->filesButton()->mapTo(window.get(), QPoint(0, 0)),
                      page->toolbar()->filesButton()->size());
    EXPECT_EQ(*tour->overlay()->targetRect(), files);
    EXPECT_TRUE(cardPart("tourBody")->property("text").toString().contains(page->toolbar()->filesButton()->label()));

    // A tab the user titled "Sample" earlier is never the tour's.
    controller->addComparisonTabFromUi(ComparisonType::file, dir.filePath("mine.txt"), QString(), QStringLiteral("Sample"));
    // Two tabs will share the title "Sample", so from here on the id is what tells the user's tab
    // from the tour's.
    const QString mine = controller->activeTab()->id;
    press("tourNext");
    EXPECT_EQ(settings.tourStep(), std::optional<int>(2));
    ASSERT_TRUE(tour->sampleTabId());
    const std::optional<ComparisonTab> sample = controller->activeTab();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->id, *tour->sampleTabId());
    EXPECT_EQ(sample->title, QStringLiteral("Sample"));
    EXPECT_EQ(QFileInfo(sample->leftPath).fileName(), QStringLiteral("before.txt"));
    EXPECT_EQ(QFileInfo(sample->rightPath).fileName(), QStringLiteral("after.txt"));
    // The sample lives in a temporary folder removed at exit: it never joins the recent comparisons.
    EXPECT_TRUE(controller->recentComparisons().isEmpty());
    QFile left(sample->leftPath);
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    EXPECT_TRUE(left.readAll().startsWith("# Trip planner"));
    // The trailing slash in the prefix check below stops a sibling folder whose name merely begins
    // with the same text from matching.
    const QString privateDir = *privateRuntimeDir();
    EXPECT_TRUE(sample->leftPath.startsWith(privateDir + QLatin1Char('/'))) << sample->leftPath.toStdString();
    struct stat st {};
    // lstat looks at the entry itself and does not follow a symbolic link. The mask 0777 drops the
    // file type bits, leaving 0600 for the file and 0700 for its folder: access for the owner
    // alone.
    ASSERT_EQ(::lstat(QFile::encodeName(sample->leftPath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(sample->leftPath).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(waitUntil([&] { return tour->overlay()->targetRect().has_value(); }));

    // Back from step 2 closes the sample; Next opens a new one.
    press("tourBack");
    EXPECT_EQ(settings.tourStep(), std::optional<int>(1));
    // The titles alone cannot show which "Sample" survived; the id check that follows does.
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Sample")});
    EXPECT_EQ(controller->activeTab()->id, mine);
    press("tourNext");
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Sample"), QStringLiteral("Sample")}));
    // The mark a file page lays over its change buttons once they show (hidden until then).
    auto *mark = new QWidget(window.get());
    mark->setObjectName(QLatin1String(kTourNavigationTarget));
    mark->hide();
    press("tourNext");
    EXPECT_EQ(settings.tourStep(), std::optional<int>(3));
    // No file page shows change navigation here: no spotlight, the card at the bottom centre.
    ASSERT_TRUE(waitUntil([&] { return !tour->overlay()->targetRect().has_value(); }));
    EXPECT_EQ(card()->pos(), tourCardPosition(window->size(), std::nullopt, card()->height()));
    // Once the mark shows, the spotlight and the card follow it.
    mark->setGeometry(700, 120, 48, 24);
    mark->show();
    // An empty optional compares unequal to a QRect, so this wait covers both a missing spotlight
    // and one at the wrong place.
    ASSERT_TRUE(waitUntil([&] { return tour->overlay()->targetRect() == QRect(700, 120, 48, 24); }));
    EXPECT_EQ(card()->pos(), tourCardPosition(window->size(), QRect(700, 120, 48, 24), card()->height()));
    mark->hide();
    ASSERT_TRUE(waitUntil([&] { return !tour->overlay()->targetRect().has_value(); }));
    press("tourNext");
    EXPECT_EQ(settings.tourStep(), std::optional<int>(4));
    // Leaving step 3 forwards closes the sample as Back did from step 2, and the user's tab of the
    // same title remains.
    ASSERT_EQ(controller->tabManager().count(), 1);
    EXPECT_EQ(controller->tabManager().tabs()[0].id, mine);
    EXPECT_FALSE(tour->sampleTabId());

    EXPECT_FALSE(cardPart("tourSkip"));
    // The last step keeps the object name tourNext and changes just the label, so
    // press("tourNext") also finishes the tour.
    EXPECT_EQ(cardPart("tourNext")->accessibleName(), QStringLiteral("Done"));
    EXPECT_TRUE(cardPart("tourAction"));
    press("tourNext");
    EXPECT_FALSE(settings.tourStep().has_value());
    EXPECT_TRUE(settings.tutorialCompleted());
    // Reads the store directly as well, because the model could report completion from memory
    // without having written it.
    EXPECT_EQ(store.getBool(QStringLiteral("tutorialCompleted")), std::optional<bool>(true));
    EXPECT_FALSE(tour->overlay()->isVisible());
}

TEST_F(TourFixture, EditedSampleIsAskedAboutAndSkipKeepsIt) {
    settings.restartTour();
    press("tourNext");
    press("tourNext");
    ASSERT_TRUE(tour->sampleTabId());
    const ComparisonTab sample = *controller->activeTab();
    // Gives the sample unsaved lines, which is what makes closing its tab raise a prompt.
    controller->setDocumentLines(sample.leftPath, {QStringLiteral("edited")});
    // Back: the close flow asks; cancelling keeps the tab and its edits.
    choiceAnswers << std::nullopt;
    press("tourBack");
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(controller->tabManager().count(), 1);
    EXPECT_TRUE(controller->hasDocumentLines(sample.leftPath));
    // Drops the edits so that the rest of the test is not held up by another prompt, which the
    // empty answer queue would cancel.
    controller->discardDocumentEdits(sample.leftPath);

    // Restart jumps back to step 0; skip ends the tour and leaves a sample open.
    settings.restartTour();
    EXPECT_EQ(shownStep(), 0);
    press("tourNext");
    press("tourNext");
    // The count is taken just before skipping, so the check holds however many tabs the restart
    // left behind.
    const int tabs = controller->tabManager().count();
    press("tourSkip");
    EXPECT_FALSE(settings.tourStep().has_value());
    EXPECT_TRUE(settings.tutorialCompleted());
    EXPECT_EQ(controller->tabManager().count(), tabs);
}

TEST_F(TourFixture, ClicksAreTakenByTheOverlayEvenInsideTheHole) {
    settings.restartTour();
    press("tourNext");
    ASSERT_TRUE(waitUntil([&] { return tour->overlay()->targetRect().has_value(); }));
    const QPoint inHole = tour->overlay()->targetRect()->center();
    QTest::mouseClick(tour->overlay(), Qt::LeftButton, Qt::NoModifier, inHole);
    // The click above was sent straight to the overlay, so it shows that the overlay does not pass
    // it on. childAt covers the other half: it skips widgets that are transparent for mouse
    // events, so finding the overlay here means real clicks would land on it too.
    QWidget *under = window->childAt(inHole);
    EXPECT_EQ(under, tour->overlay());
    // A click that reached the Files button would have raised this count through the picker
    // callback.
    EXPECT_EQ(pickerCalls, 0);
}

TEST(TourCardPlacement, StaysInsideTheWindow) {
    const QSize w(1000, 700);
    // The card is 340 wide and 200 high here. It is centred under the target with a 12 px gap,
    // then clamped: for the target at 400,100 sized 200x100, x is 500 - 170 = 330 and y is 200 +
    // 12 = 212. For the target at x 100, 140 - 170 = -30 becomes 12. For the low target, 690 + 12
    // = 702 becomes 478. Without a target it is centred, 24 px above the bottom edge.
    const struct {
        std::optional<QRect> target;
        QPoint expected;
    } cases[] = {
        {std::nullopt, {330, 700 - 24 - 200}},
        {QRect(100, 10, 80, 30), {12, 52}},                // near the left edge
        {QRect(960, 10, 30, 30), {1000 - 340 - 12, 52}},   // far right: 12 px inside
        {QRect(400, 650, 100, 40), {280, 700 - 222}},      // near the bottom: no lower than Wh - 222
        {QRect(400, 100, 200, 100), {330, 212}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tourCardPosition(w, c.target, 200), c.expected) << (c.target ? c.target->x() : -1);
    // A window narrower than the card keeps the card at the left margin.
    EXPECT_EQ(tourCardPosition(QSize(300, 400), QRect(10, 10, 10, 10), 200).x(), 12);
}

TEST(TourSteps, TextsOfTheFiveSteps) {
    setAppLocale(QStringLiteral("en"));
    // The button labels are passed in and woven into the bodies of steps 1 and 4, so the texts
    // follow whatever the toolbar calls its buttons.
    const QList<TourStep> steps = buildTourSteps(QStringLiteral("Files"), QStringLiteral("Folders"), {});
    // Stops the test on a wrong count, since the lines below index up to 4.
    ASSERT_EQ(steps.size(), 5);
    EXPECT_EQ(steps[0].title, QStringLiteral("Welcome to Pelidorn"));
    EXPECT_EQ(steps[1].body, QStringLiteral("Click Files to compare any two text files - or drag and drop them directly "
                                            "onto the window."));
    EXPECT_TRUE(steps[4].body.startsWith(QStringLiteral("Click Folders to diff entire directory trees.")));
    EXPECT_TRUE(steps[4].body.contains(QStringLiteral("\n\nPelidorn also diffs PDFs")));
    EXPECT_EQ(steps[4].actionLabel, QStringLiteral("Read the docs \u2192"));
    const QStringList targets{steps[0].target, steps[1].target, steps[2].target, steps[3].target, steps[4].target};
    // The empty first target is what leaves the welcome step without a spotlight.
    EXPECT_EQ(targets, (QStringList{QString(), "filesButton", "contentArea", "changeNavigation", "foldersButton"}));
}

} // namespace
