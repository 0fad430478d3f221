#include "app/settings_model.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace pelidorn;
namespace k = settings_keys;

namespace {

struct SettingsFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.path() + "/settings.ini"; }
};

} // namespace

TEST_F(SettingsFixture, StoreReadsBackTypesAndRejectsOtherTypes) {
    {
        SettingsStore store(path());
        ASSERT_TRUE(store.setBool("b", true));
        ASSERT_TRUE(store.setInt("i", -42));
        ASSERT_TRUE(store.setDouble("d", 12.5));
        ASSERT_TRUE(store.setString("s", "[\"a,b\",\"c\"]"));
        ASSERT_TRUE(store.setString("word", "hello"));
    }
    SettingsStore store(path()); // a fresh instance reads the file
    EXPECT_EQ(store.getBool("b"), true);
    EXPECT_EQ(store.getInt("i"), -42);
    EXPECT_EQ(store.getDouble("d"), 12.5);
    EXPECT_EQ(store.getDouble("i"), -42.0);
    EXPECT_EQ(store.getString("s"), QString("[\"a,b\",\"c\"]"));
    EXPECT_EQ(store.getBool("word"), std::nullopt);
    EXPECT_EQ(store.getInt("word"), std::nullopt);
    EXPECT_EQ(store.getDouble("word"), std::nullopt);
    EXPECT_EQ(store.getString("missing"), std::nullopt);
}

TEST_F(SettingsFixture, DefaultsWhenEmptyAndTheLoadCreatesNoKey) {
    SettingsStore store(path());
    SettingsModel model(store);
    QSignalSpy changed(&model, &SettingsModel::changed);
    EXPECT_FALSE(model.isLoaded());
    bool ran = false;
    model.whenLoaded(&model, [&] { ran = true; });
    ASSERT_TRUE(waitUntil([&] { return model.isLoaded(); }, 2000)); // the constructor queued the load
    EXPECT_TRUE(ran);
    EXPECT_EQ(changed.count(), 1);

    EXPECT_EQ(model.themeMode(), ThemeMode::system);
    EXPECT_EQ(model.locale(), std::nullopt);
    EXPECT_TRUE(model.syntaxHighlighting());
    EXPECT_TRUE(model.showMinimap());
    EXPECT_TRUE(model.autoCheckUpdates());
    EXPECT_EQ(model.skippedUpdateVersion(), std::nullopt);
    EXPECT_EQ(model.lastUpdateCheck(), std::nullopt);
    EXPECT_EQ(model.fontSize(), 13.0);
    EXPECT_FALSE(model.eulaAccepted());
    EXPECT_FALSE(model.tutorialCompleted());
    EXPECT_EQ(model.externalEditor(), "");
    EXPECT_EQ(model.remoteWatchIntervalSeconds(), 60);
    EXPECT_EQ(model.tourStep(), std::nullopt);
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(SettingsFixture, StoredValuesAreClampedAndMatchedOnLoad) {
    struct Case {
        const char *key;
        const char *stored;
        std::function<void(const SettingsModel &)> check;
    };
    const std::vector<Case> cases = {
        {k::fontSize, "25", [](auto &m) { EXPECT_EQ(m.fontSize(), 20.0); }},
        {k::fontSize, "9.5", [](auto &m) { EXPECT_EQ(m.fontSize(), 10.0); }},
        {k::fontSize, "14.5", [](auto &m) { EXPECT_EQ(m.fontSize(), 14.5); }},
        {k::remoteWatchIntervalSeconds, "0", [](auto &m) { EXPECT_EQ(m.remoteWatchIntervalSeconds(), 5); }},
        {k::remoteWatchIntervalSeconds, "9000", [](auto &m) { EXPECT_EQ(m.remoteWatchIntervalSeconds(), 600); }},
        {k::themeMode, "Dark", [](auto &m) { EXPECT_EQ(m.themeMode(), ThemeMode::system); }},
        {k::themeMode, "dark", [](auto &m) { EXPECT_EQ(m.themeMode(), ThemeMode::dark); }},
        {k::locale, "", [](auto &m) { EXPECT_EQ(m.locale(), std::nullopt); }},
        {k::locale, "pt-BR", [](auto &m) { EXPECT_EQ(m.locale(), QString("pt-BR")); }},
        {k::lastUpdateCheck, "not a date", [](auto &m) { EXPECT_EQ(m.lastUpdateCheck(), std::nullopt); }},
        {k::lastUpdateCheck, "2026-03-01T10:20:30.123",
         [](auto &m) {
             ASSERT_TRUE(m.lastUpdateCheck());
             EXPECT_EQ(m.lastUpdateCheck()->toString(Qt::ISODateWithMs), "2026-03-01T10:20:30.123");
         }},
        {k::syntaxHighlighting, "false", [](auto &m) { EXPECT_FALSE(m.syntaxHighlighting()); }},
        {k::eulaAccepted, "true", [](auto &m) { EXPECT_TRUE(m.eulaAccepted()); }},
        {k::skippedUpdateVersion, "1.2.0", [](auto &m) { EXPECT_EQ(m.skippedUpdateVersion(), QString("1.2.0")); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
        SettingsStore store(dir.path() + QString("/case%1.ini").arg(n++));
        store.setString(c.key, c.stored);
        SettingsModel model(store);
        model.loadSettings();
        c.check(model);
    }
}

TEST_F(SettingsFixture, SettersNotifyAndWriteOnlyWhenTheyShould) {
    SettingsStore store(path());
    SettingsModel model(store);
    model.loadSettings();
    QSignalSpy changed(&model, &SettingsModel::changed);

    model.setFontSize(30);
    EXPECT_EQ(model.fontSize(), 20.0);
    EXPECT_EQ(store.getDouble(k::fontSize), 20.0);
    EXPECT_EQ(changed.count(), 1);
    store.setDouble(k::fontSize, 11); // a write by the next call would overwrite this
    model.setFontSize(30);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.getDouble(k::fontSize), 11.0);

    model.setRemoteWatchInterval(1000);
    EXPECT_EQ(store.getInt(k::remoteWatchIntervalSeconds), 600);
    model.setShowMinimap(true); // unchanged: nothing
    EXPECT_FALSE(store.contains(k::showMinimap));
    EXPECT_EQ(changed.count(), 2);

    // The theme and the language are written and announced even when unchanged.
    store.setString(k::themeMode, "tampered");
    model.setThemeMode(ThemeMode::system);
    EXPECT_EQ(store.getString(k::themeMode), QString("system"));
    model.setLocale("de");
    model.setLocale("de");
    EXPECT_EQ(store.getString(k::locale), QString("de"));
    EXPECT_EQ(changed.count(), 5);

    // Bookkeeping of the update check is written without a notification.
    const QDateTime when = QDateTime::fromString("2026-01-02T03:04:05.006", Qt::ISODateWithMs);
    model.setSkippedUpdateVersion("2.0.0");
    model.setLastUpdateCheck(when);
    EXPECT_EQ(changed.count(), 5);
    SettingsModel reread(store);
    reread.loadSettings();
    EXPECT_EQ(reread.skippedUpdateVersion(), QString("2.0.0"));
    EXPECT_EQ(reread.lastUpdateCheck(), when);
    EXPECT_EQ(reread.locale(), QString("de"));
    EXPECT_EQ(reread.fontSize(), 11.0);
}

TEST_F(SettingsFixture, TourClosesEvenWhenTheStoreCannotWrite) {
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsStore store(dir.path() + "/file/settings.ini"); // its folder is a file
    SettingsModel model(store);
    model.loadSettings();
    model.restartTour();
    EXPECT_EQ(model.tourStep(), 0);
    model.markTutorialCompleted();
    EXPECT_EQ(model.tourStep(), std::nullopt);
    EXPECT_TRUE(model.tutorialCompleted());
    EXPECT_FALSE(store.setBool(k::eulaAccepted, true));
}

TEST(SettingsStoreFiles, FileAndFolderAreTheUsersAloneWhateverTheUmask) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const mode_t old = ::umask(0);
    const QString folder = dir.path() + "/config/pelidorn";
    {
        SettingsStore store(folder + "/settings.ini");
        ASSERT_TRUE(store.setString("recentComparisons", "[\"/home/a/secret-plans.txt\"]"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(folder + "/settings.ini").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Files an older version left readable by others are tightened on the next write.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(folder + "/settings.ini").constData(), 0644);
    {
        SettingsStore store(folder + "/settings.ini");
        ASSERT_TRUE(store.setBool("showMinimap", true));
        EXPECT_EQ(store.getString("recentComparisons").value_or(""), "[\"/home/a/secret-plans.txt\"]");
    }
    ::umask(old);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(folder + "/settings.ini").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
