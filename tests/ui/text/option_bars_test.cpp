// The options bar, the algorithm menu, the options dialog and the encoding bar, driven offscreen
// with clicks and typed text.

#include "ui/shell/controls/motion.h"
#include "ui/text/option_bars.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

using namespace pelidorn;

namespace {

// Runs `pick` on the menu that opens next (inside its own event loop).
void whenMenuOpens(std::function<void(QMenu *)> pick) {
    QTimer::singleShot(0, [pick] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        pick(menu);
    });
}

// The entries of a choice menu (its separators left out).
QList<QAction *> choiceActions(QMenu *menu) {
    QList<QAction *> out;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            out << a;
    return out;
}

struct Bar {
    motion::ScopedNoAnimations noAnimations;
    DiffOptionsBar bar;
    QList<DiffOptions> options;
    QList<ViewOptions> views;
    Bar(const DiffOptions &o, const QString &left, const QString &right, ViewOptions v = {}) {
        bar.onOptionsChanged = [this](const DiffOptions &n) { options << n; };
        bar.onViewOptionsChanged = [this](const ViewOptions &n) { views << n; };
        bar.setInputs(o, v, left, right);
        bar.resize(900, 28);
        bar.show();
        QApplication::processEvents();
    }
    void tap(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }
};

TEST(OptionsBar, ChipsFlipOneFlagEach) {
    DiffOptions o;
    o.anchors = {AnchorPair{1, 2}, AnchorPair{5, 6}};
    Bar b(o, QStringLiteral("/a/x.txt"), QStringLiteral("/a/y.txt"));
    b.tap(b.bar.ignoreCaseChip());
    b.tap(b.bar.whitespaceChip());
    b.tap(b.bar.movesChip());
    ASSERT_EQ(b.options.size(), 3);
    EXPECT_EQ(b.options[0], o.withIgnoreCase(true));
    EXPECT_EQ(b.options[1], o.withIgnoreWhitespace(true));
    EXPECT_EQ(b.options[2], o.withDetectMoves(false));
    // The anchors link shows while anchors exist and removes all of them in one step.
    ASSERT_TRUE(b.bar.anchorsLink()->isVisible());
    b.tap(b.bar.anchorsLink());
    EXPECT_TRUE(b.options.last().anchors.isEmpty());
    b.bar.setInputs(o.withAnchors({}), {}, QString(), QString());
    EXPECT_FALSE(b.bar.anchorsLink()->isVisible());
    // The options chip is on for patterns alone.
    EXPECT_FALSE(b.bar.optionsChip()->isOn());
    b.bar.setInputs(o.withIgnorePatterns(QStringLiteral("^#")), {}, QString(), QString());
    EXPECT_TRUE(b.bar.optionsChip()->isOn());
}

TEST(OptionsBar, AlgorithmMenuOffersSemanticOnlyForASemanticLanguage) {
    // No semantic language: the entry is greyed with the "not available" text.
    {
        Bar b(DiffOptions(), QStringLiteral("/a/notes.txt"), QStringLiteral("/a/b.md"));
        EXPECT_FALSE(b.bar.semanticLanguage());
        const auto entries = algorithmMenuEntries(DiffOptions(), std::nullopt);
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_FALSE(entries[3].enabled);
        EXPECT_TRUE(entries[3].description.startsWith(QStringLiteral("Semantic diff is not available")));
        EXPECT_TRUE(entries[2].current);
        whenMenuOpens([](QMenu *menu) {
            EXPECT_EQ(menu->width(), 320);
            const auto actions = choiceActions(menu);
            ASSERT_EQ(actions.size(), 4);
            EXPECT_FALSE(actions[3]->isEnabled());
            actions[3]->trigger(); // disabled: no choice
            menu->close();
        });
        b.bar.openAlgorithmMenu();
        EXPECT_TRUE(b.options.isEmpty());
    }
    // A left .ts file: semantic is offered and chosen with the language; the Moves chip then
    // turns disabled and keeps its value.
    DiffOptions o;
    o.secondLanguage = QStringLiteral("javascript");
    Bar b(o, QStringLiteral("/src/app.ts"), QStringLiteral("/src/app.js"));
    EXPECT_EQ(b.bar.semanticLanguage(), QStringLiteral("typescript"));
    whenMenuOpens([](QMenu *menu) { choiceActions(menu)[3]->trigger(); });
    b.tap(b.bar.algorithmChip());
    ASSERT_EQ(b.options.size(), 1);
    EXPECT_EQ(b.options[0].algorithm, DiffAlgorithm::semantic);
    EXPECT_EQ(b.options[0].language, QStringLiteral("typescript"));
    b.bar.setInputs(b.options[0], {}, QStringLiteral("/src/app.ts"), QStringLiteral("/src/app.js"));
    EXPECT_EQ(b.bar.algorithmChip()->label(), QStringLiteral("Semantic"));
    EXPECT_TRUE(b.bar.movesChip()->isDisabledChip());
    b.tap(b.bar.movesChip());
    EXPECT_EQ(b.options.size(), 1);
    // Myers from semantic clears the language and keeps the second language.
    whenMenuOpens([](QMenu *menu) { choiceActions(menu)[0]->trigger(); });
    b.bar.openAlgorithmMenu();
    ASSERT_EQ(b.options.size(), 2);
    EXPECT_EQ(b.options[1].algorithm, DiffAlgorithm::myers);
    EXPECT_FALSE(b.options[1].language);
    EXPECT_EQ(b.options[1].secondLanguage, QStringLiteral("javascript"));
    b.bar.setInputs(b.options[1], {}, QStringLiteral("/src/app.ts"), QStringLiteral("/src/app.js"));
    EXPECT_FALSE(b.bar.movesChip()->isDisabledChip());
    EXPECT_TRUE(b.bar.movesChip()->isOn());
}

TEST(OptionsDialogTest, LiveValidationAndApply) {
    struct Case {
        QString text;
        std::optional<QString> error;
    } cases[] = {
        {QStringLiteral("^#.*$\n\n   \n"), std::nullopt},
        {QStringLiteral("ok\n  (unclosed  \nfine"), QStringLiteral("Invalid pattern: (unclosed")},
        {QStringLiteral("  ^a  \n\t^b"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(validateIgnorePatterns(c.text), c.error) << c.text.toStdString();

    DiffOptions o;
    o.ignorePatterns = QStringLiteral("(stored bad");
    QList<DiffOptions> applied;
    QList<ViewOptions> views;
    OptionsDialog d(o, ViewOptions{false, true}, [&](const DiffOptions &n) { applied << n; },
                    [&](const ViewOptions &v) { views << v; });
    d.show();
    QApplication::processEvents();
    // A stored pattern that does not compile shows no error until the text changes.
    EXPECT_FALSE(d.patternError());
    EXPECT_TRUE(d.applyButton()->isEnabled());
    d.patternField()->clear();
    QTest::keyClicks(d.patternField(), QStringLiteral("ok"));
    QTest::keyClick(d.patternField(), Qt::Key_Return);
    QTest::keyClicks(d.patternField(), QStringLiteral("a(b"));
    EXPECT_EQ(d.patternError(), QStringLiteral("Invalid pattern: a(b"));
    EXPECT_FALSE(d.applyButton()->isEnabled());
    QTest::keyClick(d.patternField(), Qt::Key_Backspace);
    QTest::keyClick(d.patternField(), Qt::Key_Backspace);
    EXPECT_FALSE(d.patternError());
    EXPECT_TRUE(d.applyButton()->isEnabled());
    // The wrap box flips on a tap of its label; Apply reports the view options, then the options.
    QTest::mouseClick(d.wrapBox(), Qt::LeftButton, {}, QPoint(d.wrapBox()->width() - 4, 8));
    QTest::mouseClick(d.applyButton(), Qt::LeftButton);
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views[0], (ViewOptions{true, true}));
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0].ignorePatterns, QStringLiteral("ok\na"));
    EXPECT_FALSE(d.isVisible());

    // Cancel changes nothing; Apply with unchanged text still reports both.
    OptionsDialog again(o, {}, [&](const DiffOptions &n) { applied << n; }, [&](const ViewOptions &v) { views << v; });
    again.apply();
    EXPECT_EQ(applied.size(), 2);
    EXPECT_EQ(applied[1], o);
    EXPECT_EQ(views.size(), 2);
}

TEST(PatternHelp, TablesKeepTheirSpaces) {
    const auto &ref = PatternHelpPanel::quickReference();
    ASSERT_EQ(ref.size(), 7u);
    EXPECT_STREQ(ref[4].meaning, "whitespace  \\d   digit");
    EXPECT_STREQ(ref[5].meaning, "word char   |    or");
    EXPECT_EQ(PatternHelpPanel::examples().size(), 5u);
}

TEST(EncodingBarTest, DismissKeepsTheForcedEncodingAutoDetects) {
    EncodingBar bar;
    EncodingSelector *s = bar.selector(true);
    QList<std::optional<QString>> chosen;
    s->onChoose = [&](const std::optional<QString> &e) { chosen << e; };
    s->setInputs(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(s->shownText(), QStringLiteral("– ▾  ·  –"));
    s->setInputs(QStringLiteral("Latin-1"), QStringLiteral("CRLF"), QStringLiteral("Latin-1"));

    // The menu offers Auto, then the four encodings; the forced one is current.
    EncodingChoice answer;
    std::unique_ptr<QMenu> menu(s->buildMenu(&bar, &answer));
    const auto actions = choiceActions(menu.get());
    ASSERT_EQ(actions.size(), 5);
    actions[2]->trigger(); // UTF-16 LE
    EXPECT_EQ(answer, EncodingChoice(std::optional<QString>(QStringLiteral("UTF-16 LE"))));

    s->handleChoice(std::nullopt); // dismissed
    EXPECT_TRUE(chosen.isEmpty());
    s->handleChoice(EncodingChoice(std::optional<QString>(QStringLiteral("Latin-1")))); // already forced
    EXPECT_TRUE(chosen.isEmpty());
    s->handleChoice(EncodingChoice(std::optional<QString>())); // Auto
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_FALSE(chosen[0]);

    // Through the real menu: a dismissal calls nothing.
    bar.show();
    whenMenuOpens([](QMenu *m) { m->close(); });
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(chosen.size(), 1);
    whenMenuOpens([](QMenu *m) { choiceActions(m)[1]->trigger(); });
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[1], QStringLiteral("UTF-8"));
}

TEST(OptionsBar, ChoiceMenusShowTheirEntriesAndAnswerTheKeyboard) {
    Bar b(DiffOptions(), QStringLiteral("/a/notes.txt"), QStringLiteral("/a/b.txt"));
    b.bar.show();
    // The menu has room for its four entries; Down, Down and Enter choose the second.
    whenMenuOpens([](QMenu *menu) {
        EXPECT_GT(menu->height(), 4 * 40);
        for (QAction *a : choiceActions(menu))
            EXPECT_GE(menu->actionGeometry(a).height(), 40) << a->text().toStdString();
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    b.bar.openAlgorithmMenu();
    ASSERT_EQ(b.options.size(), 1);
    EXPECT_EQ(b.options[0].algorithm, DiffAlgorithm::patience);

    // The encoding selector opens its menu from Space; Escape dismisses it and nothing changes.
    EncodingBar bar;
    EncodingSelector *s = bar.selector(false);
    QList<std::optional<QString>> chosen;
    s->onChoose = [&](const std::optional<QString> &e) { chosen << e; };
    s->setInputs(QStringLiteral("UTF-8"), QStringLiteral("LF"), std::nullopt);
    bar.show();
    whenMenuOpens([](QMenu *menu) {
        EXPECT_GT(menu->height(), 5 * 20);
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    QTest::keyClick(s, Qt::Key_Space);
    EXPECT_TRUE(chosen.isEmpty());
    // The menu opens on no entry: Down reaches "Auto", the next Down "UTF-8" (over the divider).
    whenMenuOpens([](QMenu *menu) {
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(s, Qt::Key_Space);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0], QStringLiteral("UTF-8"));
}

} // namespace
