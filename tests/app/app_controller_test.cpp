/*
 * Drives the application controller against a settings store and files in a temporary directory. A
 * test puts stored text in place or calls the controller's list operations, then checks both what
 * the controller holds and what went back into the store or an exported file. Loading must come
 * before the lists are used: one test lets the event loop deliver the load the constructor queued,
 * the others call it directly. File dialogs are replaced by callables that return a fixed answer,
 * so import and export run without a user.
 */
#include "app/app_controller.h"

#include "engine/logging.h"
#include "engine/write_guard.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidorn;
namespace k = settings_keys;
using json = nlohmann::ordered_json;

namespace {

// The tabs the controller's tab manager holds, one line each: type, paths and title.
QStringList tabLines(const AppController &c) {
    QStringList lines;
    // A merge tab is told by its kind and shows four paths in the order base, left, right, output.
    // The brackets around the paths of other tabs keep an unset side visible: one start path gives
    // "[/only/one] []".
    for (const ComparisonTab &t : c.tabManager().tabs()) {
        if (t.kind == TabKind::merge)
            lines << QString("merge %1 %2 %3 %4 \"%5\"").arg(t.basePath, t.leftPath, t.rightPath, t.outputPath, t.title);
        else
            lines << QString("tab %1 [%2] [%3] \"%4\"").arg(enumName(t.type), t.leftPath, t.rightPath, t.title);
    }
    return lines;
}

// The directory is declared before the store because members are initialised in that order and the
// store's path is taken from it. Destruction runs the other way, so the store is gone before its
// directory is removed. GoogleTest makes a new fixture for each test, so no settings carry over.
struct ControllerFixture : ::testing::Test {
    QTemporaryDir dir;
    SettingsStore store{dir.path() + "/settings.ini"};

    // The autosave path lies in the test's own directory, so a restore is offered only when the
    // test itself wrote that file.
    AppStart start(QStringList paths = {}) {
        AppStart s;
        s.startPaths = paths;
        s.autosavePath = dir.path() + "/pelidorn_autosave.pelidorn";
        return s;
    }
    // Matches the whole message, not a part of it. The records do not belong to the fixture, so a
    // test clears them before the action whose message it looks for.
    bool logged(const QString &message) {
        for (const LogRecord &r : recentLogRecords())
            if (r.message == message)
                return true;
        return false;
    }
    // An answer of nullopt acts as a cancelled dialog. The request is copied to `seen` when the
    // controller calls the picker, so that object must outlive the call.
    FilePicker pick(std::optional<QString> answer, FileDialogRequest *seen = nullptr) {
        return [answer, seen](const FileDialogRequest &r) {
            if (seen) *seen = r;
            return answer;
        };
    }
    // A file that cannot be opened yields a marker text, so a comparison with the expected content
    // fails with a readable reason.
    QString readFile(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
    }
};

// Sets only id and name; the other fields keep their defaults, which the expected export text
// below therefore spells out.
DiffProfile sampleProfile(const QString &id, const QString &name) {
    DiffProfile p;
    p.id = id;
    p.name = name;
    return p;
}

} // namespace

TEST_F(ControllerFixture, LoadsStoredListsAndOpensTheStartPaths) {
    store.setString(k::pathHistory, R"(["/a","/b"])");
    // The two entries name the same pair of paths. The second has an unknown type and a time
    // without milliseconds, and neither may cost the entry its place in the list.
    store.setString(k::recentComparisons,
                    R"([{"leftPath":"/l","rightPath":"/r","type":"directory","timestamp":"2026-05-01T08:00:00.000"},)"
                    R"({"leftPath":"/l","rightPath":"/r","type":"nonsense","timestamp":"2026-04-01T08:00:00"}])");
    // Leaves out most fields on purpose: a stored profile need not be complete, and detectMoves is
    // checked below to come out true although it is absent here.
    store.setString(k::diffProfiles, R"([{"id":"7","name":"Loose","ignoreCase":true,"diffAlgorithm":"patience"}])");
    store.setString(k::defaultProfileId, "7");
    store.setInt(k::diffCacheSize, 3);

    AppStart s = start({"/only/one"});
    s.startType = ComparisonType::directory;
    s.pendingMerge = MergeLaunchRequest{"b", "l", "r", "o"};
    AppController controller(store, s);
    // Connecting after construction is early enough, since the queued load cannot run before
    // wait() enters the event loop.
    QSignalSpy loaded(&controller, &AppController::appStateLoaded);
    ASSERT_TRUE(loaded.wait(2000)); // queued by the constructor

    EXPECT_EQ(controller.pathHistory(), QStringList({"/a", "/b"}));
    ASSERT_EQ(controller.recentComparisons().size(), 2); // kept as stored, repeats included
    EXPECT_EQ(controller.recentComparisons()[0].type, ComparisonType::directory);
    // "nonsense" falls back to a file comparison instead of dropping the entry or the list.
    EXPECT_EQ(controller.recentComparisons()[1].type, ComparisonType::file);
    ASSERT_EQ(controller.diffProfiles().size(), 1);
    EXPECT_TRUE(controller.diffProfiles()[0].ignoreCase);
    EXPECT_EQ(controller.diffProfiles()[0].diffAlgorithm, DiffAlgorithm::patience);
    EXPECT_TRUE(controller.diffProfiles()[0].detectMoves);
    EXPECT_EQ(controller.defaultProfileId(), QString("7"));
    EXPECT_EQ(controller.diffResultCache().capacity(), 3);
    EXPECT_FALSE(controller.restoreOffered());
    EXPECT_EQ(tabLines(controller),
              QStringList({"tab directory [/only/one] [] \"Dir #1\"", "merge b l r o \"3-way: b\""}));
    // Opening the merge tab uses the request up, so it cannot be opened a second time.
    EXPECT_EQ(controller.pendingMerge(), std::nullopt);

    // An edit tells which document changed, and is no change of everything else.
    QSignalSpy changed(&controller, &AppController::changed);
    // Both spies are made after the load, so its signals do not count here.
    QSignalSpy documentChanged(&controller, &AppController::documentChanged);
    controller.setDocumentLines("/l", {"edited"});
    EXPECT_EQ(changed.count(), 0);
    ASSERT_EQ(documentChanged.count(), 1);
    EXPECT_EQ(documentChanged.at(0).at(0).toString(), "/l");
    EXPECT_EQ(controller.documentLines("/l"), QStringList({"edited"}));
}

TEST_F(ControllerFixture, DamagedStoredListsLoadEmptyWithAWarning) {
    clearLogRecords();
    // One element of the wrong type empties the whole history; the good "/a" is not kept.
    store.setString(k::pathHistory, R"(["/a", 5])");
    store.setString(k::recentComparisons, R"([{"leftPath":"/l","rightPath":"/r","timestamp":"yesterday"}])");
    store.setString(k::diffProfiles, "{not json");
    store.setString(k::defaultProfileId, "");
    QFile autosave(dir.path() + "/pelidorn_autosave.pelidorn");
    ASSERT_TRUE(autosave.open(QIODevice::WriteOnly));
    // An empty object is enough for the restore offer, and the offer alone opens no tab.
    autosave.write("{}");
    autosave.close();

    AppController controller(store, start());
    // Calling the load directly needs no event loop: the lists are ready when it returns.
    controller.loadAppController();
    EXPECT_TRUE(controller.isAppStateLoaded());
    EXPECT_TRUE(controller.pathHistory().isEmpty());
    EXPECT_TRUE(controller.recentComparisons().isEmpty());
    EXPECT_TRUE(controller.diffProfiles().isEmpty());
    EXPECT_EQ(controller.defaultProfileId(), std::nullopt);
    // No cache size is stored in this test, so the capacity is the default.
    EXPECT_EQ(controller.diffResultCache().capacity(), 50);
    EXPECT_TRUE(logged("Failed to parse recent comparisons"));
    EXPECT_TRUE(logged("Failed to parse diff profiles"));
    // The rest still loads after a damaged path history, the restore offer included.
    EXPECT_TRUE(controller.restoreOffered());
    EXPECT_TRUE(tabLines(controller).isEmpty());
}

TEST_F(ControllerFixture, ProfileJsonRoundTripAndTypeFaults) {
    DiffProfile p = sampleProfile("1", "Tab \"quoted\"");
    p.ignoreTrailingWhitespace = true;
    p.diffAlgorithm = DiffAlgorithm::myers;
    p.detectMoves = false;
    p.ignorePatterns = "^\\s*//\n\\d+";
    const json j = profileToJson(p);
    // ordered_json keeps keys in insertion order, which makes the exact text comparable. In the
    // raw string \\s is JSON for one backslash and an s, and \n is the line feed between the two
    // patterns.
    EXPECT_EQ(j.dump(), R"({"id":"1","name":"Tab \"quoted\"","ignoreCase":false,"ignoreLineEndings":false,)"
                        R"("ignoreTrailingWhitespace":true,"ignoreAllWhitespace":false,"diffAlgorithm":"myers",)"
                        R"("detectMoves":false,"ignorePatterns":"^\\s*//\n\\d+"})");
    EXPECT_EQ(profileFromJson(j), p);

    // A null counts as absent, so detectMoves takes its default of true; the missing id does not
    // matter either.
    EXPECT_EQ(profileFromJson(json::parse(R"({"name":"n","detectMoves":null})"))->detectMoves, true);
    // A field of the wrong type refuses the whole profile rather than falling back to a default.
    // Nothing is converted: the text "true" is no boolean.
    EXPECT_FALSE(profileFromJson(json::parse(R"({"name":1})")));
    EXPECT_FALSE(profileFromJson(json::parse(R"({"ignoreCase":"true"})")));
    EXPECT_FALSE(profileFromJson(json::parse(R"({"diffAlgorithm":2})")));
    EXPECT_FALSE(profileFromJson(json::parse(R"([])")));
}

TEST_F(ControllerFixture, ImportAddsProfilesUnderNewUniqueIds) {
    AppController controller(store, start());
    controller.loadAppController();
    FileDialogRequest seen;
    // The result is the number of profiles added; nullopt means that nothing was imported, whether
    // through a fault or a cancelled dialog.
    const auto added = controller.importProfiles(pick(QString(PELIDORN_FIXTURES "/app/two_profiles.json"), &seen));
    EXPECT_EQ(seen.extensions, QStringList({"json"}));
    ASSERT_EQ(added, 2);
    const auto profiles = controller.diffProfiles();
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_NE(profiles[0].id, profiles[1].id);
    EXPECT_FALSE(profiles[0].id.isEmpty());
    EXPECT_EQ(profiles[1].diffAlgorithm, DiffAlgorithm::histogram);
    EXPECT_TRUE(profiles[1].ignoreCase);
    // Saved at once in the compact stored form.
    const json stored = json::parse(store.getString(k::diffProfiles)->toStdString());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1]["name"], "Odd algorithm");

    // Three ways to get nothing: valid JSON that is not a list, a file that does not exist and a
    // cancelled dialog. None of them may touch the two profiles already there.
    EXPECT_EQ(controller.importProfiles(pick(QString(PELIDORN_FIXTURES "/app/object_not_list.json"))), std::nullopt);
    EXPECT_EQ(controller.importProfiles(pick(dir.path() + "/missing.json")), std::nullopt);
    EXPECT_EQ(controller.importProfiles(pick(std::nullopt)), std::nullopt);
    EXPECT_EQ(controller.diffProfiles().size(), 2);
    // A bad profile ends the import and adds none of the file's profiles; an element that is not
    // an object is skipped.
    EXPECT_EQ(controller.importProfiles(pick(QString(PELIDORN_FIXTURES "/app/bad_second_profile.json"))),
              std::nullopt);
    EXPECT_EQ(controller.diffProfiles().size(), 2);
    const QString junk = dir.path() + "/junk.json";
    QFile junkFile(junk);
    ASSERT_TRUE(junkFile.open(QIODevice::WriteOnly));
    junkFile.write(R"([{"name":"A"}, 42, "text", null, {"name":"B"}])");
    junkFile.close();
    // Two of the five elements are objects, so two are added to the two present, which makes four.
    EXPECT_EQ(controller.importProfiles(pick(junk)), 2);
    EXPECT_EQ(controller.diffProfiles().size(), 4);

    // Too many profiles, or an object far larger than a profile, are refused whole.
    QByteArray many = "[";
    for (int i = 0; i < 1001; ++i)
        many += QByteArray(i ? "," : "") + R"({"name":"p"})";
    // A single profile with 200001 keys: a limit on the number of profiles alone would let it
    // through.
    QByteArray wide = R"([{"name":"w")";
    for (int i = 0; i < 200000; ++i)
        wide += ",\"k" + QByteArray::number(i) + "\":0";
    // The closing brackets are added here, so both texts are well-formed JSON and are refused for
    // their size, not for their syntax.
    for (const QByteArray &content : {many + "]", wide + "}]"}) {
        ASSERT_TRUE(junkFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        junkFile.write(content);
        junkFile.close();
        EXPECT_EQ(controller.importProfiles(pick(junk)), std::nullopt);
    }
    EXPECT_EQ(controller.diffProfiles().size(), 4);

    QSet<QString> ids;
    // The set drops repeats, so a size below 1000 would show a clash. Ids made in such a tight
    // loop cannot rest on a coarse clock alone.
    for (int i = 0; i < 1000; ++i)
        ids.insert(newProfileId());
    EXPECT_EQ(ids.size(), 1000);
}

TEST_F(ControllerFixture, ExportWritesTheFileFormatAndImportsBack) {
    AppController controller(store, start());
    controller.loadAppController();
    DiffProfile a = sampleProfile("1", "First");
    a.ignorePatterns = "^#\n\\s+$";
    DiffProfile b = sampleProfile("2", "Sec\"ond");
    b.ignoreCase = true;
    // Adding keeps the id it is given, unlike importing, so the export below shows "1" and "2".
    controller.addProfile(a);
    controller.addProfile(b);

    FileDialogRequest seen;
    const QString chosen = dir.path() + "/out";
    // Here nullopt means success and a value reports a failure, the reverse of importProfiles.
    EXPECT_EQ(controller.exportProfiles(pick(chosen, &seen)), std::nullopt);
    EXPECT_EQ(seen.defaultFileName, "pelidorn_profiles.json");
    EXPECT_EQ(seen.kind, FileDialogRequest::Kind::save);
    const QString text = readFile(chosen + ".json");
    // The file form puts one profile on a line with spaces after colons and commas, unlike the
    // compact text in the store. Four backslashes in this literal are two in the file and one in
    // the pattern.
    EXPECT_EQ(text,
              "[{\"id\": \"1\", \"name\": \"First\", \"ignoreCase\": false, \"ignoreLineEndings\": false, "
              "\"ignoreTrailingWhitespace\": false, \"ignoreAllWhitespace\": false, \"diffAlgorithm\": \"histogram\", "
              "\"detectMoves\": true, \"ignorePatterns\": \"^#\\n\\\\s+$\"},\n"
              "{\"id\": \"2\", \"name\": \"Sec\\\"ond\", \"ignoreCase\": true, \"ignoreLineEndings\": false, "
              "\"ignoreTrailingWhitespace\": false, \"ignoreAllWhitespace\": false, \"diffAlgorithm\": \"histogram\", "
              "\"detectMoves\": true, \"ignorePatterns\": \"\"}]");
    ASSERT_EQ(controller.importProfiles(pick(chosen + ".json")), 2);
    // Imported profiles go after the two existing ones, so index 2 is the copy of the first; its
    // pattern must survive both escapings.
    EXPECT_EQ(controller.diffProfiles()[2].ignorePatterns, a.ignorePatterns);
    EXPECT_NE(controller.diffProfiles()[2].id, "1");

    // The extension test is case-sensitive.
    EXPECT_EQ(controller.exportProfiles(pick(dir.path() + "/caps.JSON")), std::nullopt);
    EXPECT_TRUE(QFile::exists(dir.path() + "/caps.JSON.json"));
    // A write while another save flow runs is refused and reported, and writes nothing.
    const auto refused =
        WriteGuard::run([&] { return controller.exportProfiles(pick(dir.path() + "/nested.json")); });
    EXPECT_TRUE(refused.has_value());
    EXPECT_FALSE(QFile::exists(dir.path() + "/nested.json"));
    // A failed write is reported, not taken for success.
    EXPECT_TRUE(controller.exportProfiles(pick(dir.path() + "/no/such/folder/p.json")).has_value());

    // This controller is never loaded, so its list is empty although the shared store already
    // holds profiles. An empty list still writes a valid file.
    AppController empty(store, start());
    EXPECT_EQ(empty.exportProfiles(pick(dir.path() + "/empty.json")), std::nullopt);
    EXPECT_EQ(readFile(dir.path() + "/empty.json"), "[]");
}

TEST_F(ControllerFixture, ProfileListOperationsKeepTheDefaultConsistent) {
    AppController controller(store, start());
    controller.loadAppController();
    controller.addProfile(sampleProfile("1", "one"));
    controller.addProfile(sampleProfile("2", "two"));
    controller.setDefaultProfile(QString("2"));
    // The profile is found by its id and replaced in place, so it stays at index 1 and remains the
    // default.
    controller.updateProfile(sampleProfile("2", "renamed"));
    EXPECT_EQ(controller.diffProfiles()[1].name, "renamed");
    EXPECT_EQ(store.getString(k::defaultProfileId), QString("2"));
    controller.deleteProfile("2");
    EXPECT_EQ(controller.defaultProfileId(), std::nullopt);
    EXPECT_EQ(store.getString(k::defaultProfileId), QString(""));

    // A second controller on the same store sees just what the first one saved, so this checks
    // that the deletion was written too.
    AppController reloaded(store, start());
    reloaded.loadAppController();
    ASSERT_EQ(reloaded.diffProfiles().size(), 1);
    EXPECT_EQ(reloaded.diffProfiles()[0], sampleProfile("1", "one"));
}

TEST_F(ControllerFixture, RecentComparisonsAndPathHistoryStayBoundedNewestFirst) {
    AppController controller(store, start());
    controller.loadAppController();
    // Twelve pairs pass the limit of ten, so /l0 and /l1 fall out and /l11 to /l2 remain.
    for (int i = 0; i < 12; ++i)
        controller.recordRecentComparison(QString("/l%1").arg(i), QString("/r%1").arg(i), ComparisonType::file);
    controller.recordRecentComparison("/l5", "/r5", ComparisonType::directory); // same pair: moved to the front
    controller.recordRecentComparison("", "/r", ComparisonType::file);           // ignored
    auto recent = controller.recentComparisons();
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent[0].leftPath, "/l5");
    // The two paths alone identify an entry; the later type replaces the earlier one.
    EXPECT_EQ(recent[0].type, ComparisonType::directory);
    EXPECT_EQ(recent[1].leftPath, "/l11");
    // Moving /l5 forward adds no entry, so nothing more is dropped: /l5, then /l11 down to /l6,
    // then /l4, /l3 and /l2.
    EXPECT_EQ(recent[9].leftPath, "/l2");

    const json stored = json::parse(store.getString(k::recentComparisons)->toStdString());
    ASSERT_EQ(stored.size(), 10u);
    EXPECT_EQ(stored[0]["type"], "directory");
    // An entry read back from its stored JSON must equal the one in memory.
    EXPECT_EQ(recentFromJson(stored[0]), recent[0]);

    // Of /p0 to /p21 the newest twenty stay, /p21 to /p2. Adding /p10 again moves it to the front
    // and leaves the count at twenty.
    for (int i = 0; i < 22; ++i)
        controller.addToPathHistory(QString("/p%1").arg(i));
    controller.addToPathHistory("/p10");
    controller.addToPathHistory("");
    const QStringList history = controller.pathHistory();
    ASSERT_EQ(history.size(), 20);
    // This also shows that the empty path added last was ignored, since it would otherwise stand
    // first.
    EXPECT_EQ(history[0], "/p10");
    EXPECT_EQ(history.count("/p10"), 1);
    EXPECT_EQ(history[1], "/p21");
    const QString storedHistory = *store.getString(k::pathHistory);
    // The stored text has the same order as the list in memory, newest first, so a reload needs no
    // sorting.
    EXPECT_TRUE(storedHistory.startsWith("[\"/p10\",\"/p21\",\"/p20\","));
    EXPECT_EQ(json::parse(storedHistory.toStdString()).size(), 20u);
}
