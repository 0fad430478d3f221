/*
 * Exercises the path of a session from open tabs to JSON and back: tabs are written as text or to
 * a file, read into workspace data, then turned into restored tabs with titles, ids and an active
 * index. Further tests cover the autosave file, the list of edited paths to ask about on exit, and
 * how command-line arguments and the system locale decide the way the program starts. Tests that
 * touch the disk each use their own temporary folder, so they share no state and can run in any
 * order.
 */
#include "app/workspace.h"

#include "app/window_start.h"
#include "engine/edited_documents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pelidorn;
using json = nlohmann::ordered_json;

namespace {

// Leaves kind and type at their defaults, which the writer stores as "file".
WorkspaceTab fileTab(QString l, QString r) {
    WorkspaceTab t;
    t.leftPath = l;
    t.rightPath = r;
    return t;
}
WorkspaceTab mergeTab(QString base, QString l, QString r, QString out) {
    WorkspaceTab t;
    t.kind = WorkspaceTab::Kind::merge;
    t.type = ComparisonType::threeWay;
    t.basePath = base;
    t.leftPath = l;
    t.rightPath = r;
    t.outputPath = out;
    return t;
}

// Parses without going through a file, so format errors reach the test as exceptions;
// readWorkspaceFile instead reports them as an empty result.
WorkspaceData readText(const char *text) { return readWorkspaceJson(json::parse(text)); }

} // namespace

TEST(Workspace, WriterPutsKeysInOrderPerKind) {
    WorkspaceTab dir;
    dir.type = ComparisonType::directory;
    dir.leftPath = "/a";
    dir.rightPath = "/b";
    WorkspaceTab git;
    git.kind = WorkspaceTab::Kind::git;
    git.repoPath = "/repo";
    WorkspaceTab archive;
    archive.kind = WorkspaceTab::Kind::archive;
    archive.leftArchivePath = "/x.zip";
    archive.rightArchivePath = "/y.zip";
    // The active index 9 is past the five tabs and must be stored as 4, the last valid position.
    const json j = sessionToJson({fileTab("/l.txt", "/r.txt"), dir, mergeTab("b", "l", "r", "o"), git, archive}, 9,
                                 QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    // Comparing the dumped text rather than the parsed values also fixes the key order, which
    // ordered_json keeps as inserted. Each kind writes just its own paths, and a merge tab puts
    // basePath after the left and right paths.
    EXPECT_EQ(j.dump(),
              R"({"version":1,"savedAt":"2026-01-02T03:04:05.000","activeIndex":4,"tabs":[)"
              R"({"type":"file","leftPath":"/l.txt","rightPath":"/r.txt"},)"
              R"({"type":"directory","leftPath":"/a","rightPath":"/b"},)"
              R"({"type":"threeWay","leftPath":"l","rightPath":"r","basePath":"b","outputPath":"o"},)"
              R"({"type":"git","repoPath":"/repo"},)"
              R"({"type":"archive","leftArchivePath":"/x.zip","rightArchivePath":"/y.zip"}]})");
    // With no tabs there is no valid position, so the index falls back to 0.
    EXPECT_EQ(sessionToJson({}, 3)["activeIndex"], 0);
}

TEST(Workspace, StoredTabsKeepNoPasswordOrSignature) {
    const json j = sessionToJson({fileTab("ftp://bob:hunter2@h/a.txt", "https://b.s3.example/k?X-Amz-Signature=abc"),
                                  mergeTab("b", "scp://me:pw@h/l", "r", "o")},
                                 0);
    const std::string text = j.dump();
    // Searching the whole text catches a secret in whichever field it might end up, not just in
    // the paths checked below.
    for (const char *secret : {"hunter2", "abc", ":pw@"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    // The user name and the rest of the address survive; the password alone becomes ***.
    EXPECT_EQ(j["tabs"][0]["leftPath"], "ftp://bob:***@h/a.txt");
}

TEST(Workspace, ReaderVersionsAndDefaults) {
    // A missing version is accepted, and so is a tab without any keys.
    EXPECT_EQ(readText(R"({"tabs":[{}]})").tabs.size(), 1);
    // A fractional version is cut to its whole part, so 1.9 counts as 1; the active index 2.7
    // below becomes 2 in the same way.
    EXPECT_NO_THROW(readText(R"({"version":1.9})"));
    EXPECT_EQ(readText(R"({})").activeIndex, 0);
    EXPECT_TRUE(readText(R"({})").tabs.isEmpty());
    EXPECT_EQ(readText(R"({"activeIndex":2.7})").activeIndex, 2);
    // Caught by hand rather than with EXPECT_THROW because the message is checked too. FAIL
    // returns from the test if nothing was thrown.
    try {
        readText(R"({"version":2})");
        FAIL() << "version 2 read";
    } catch (const WorkspaceFormatError &e) {
        EXPECT_STREQ(e.what(), "Unsupported workspace version 2 (max 1)");
    }
    // Each text is valid JSON with one value of the wrong type: a string version, a boolean index,
    // an object for the tab list, a number for a tab, and a list at the top level.
    for (const char *bad : {R"({"version":"1"})", R"({"activeIndex":true})", R"({"tabs":{}})", R"({"tabs":[1]})",
                            R"([1,2])"})
        EXPECT_THROW(readText(bad), WorkspaceFormatError) << bad;
}

TEST(Workspace, FileRoundTripAppendsExtensionAndRefusesBadFiles) {
    QTemporaryDir dir;
    QString written;
    QString error;
    ASSERT_TRUE(writeSessionFile(dir.filePath("work"), {fileTab("/l", "/r"), mergeTab("", "", "", "/o")}, 1, &error,
                                 &written))
        << error.toStdString();
    // The extension is added when absent and not doubled when present, so callers must use the
    // returned path rather than the one they passed in.
    EXPECT_EQ(written, dir.filePath("work.pelidorn"));
    ASSERT_TRUE(writeSessionFile(dir.filePath("other.pelidorn"), {fileTab("/l", "/r")}, 0, &error, &written));
    EXPECT_EQ(written, dir.filePath("other.pelidorn"));

    const auto data = readWorkspaceFile(dir.filePath("work.pelidorn"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->activeIndex, 1);
    const RestoredSession s = restoredSession(*data);
    ASSERT_EQ(s.tabs.size(), 2);
    EXPECT_EQ(s.tabs[0].tab, fileTab("/l", "/r"));
    EXPECT_EQ(s.tabs[1].tab, mergeTab("", "", "", "/o"));
    // The title of a merge tab is built from its base path, so a tab that has just an output path
    // ends in nothing after the colon.
    EXPECT_EQ(s.tabs[1].title, "3-way: ");

    // The QFile is closed when the lambda returns, so the bytes are on disk before
    // readWorkspaceFile opens the path.
    auto writeRaw = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    EXPECT_FALSE(readWorkspaceFile(writeRaw("notjson.pelidorn", "{tabs")));
    EXPECT_FALSE(readWorkspaceFile(writeRaw("list.pelidorn", "[]")));
    EXPECT_FALSE(readWorkspaceFile(writeRaw("v2.pelidorn", R"({"version":2,"tabs":[]})")));
    EXPECT_FALSE(readWorkspaceFile(dir.filePath("missing.pelidorn")));
    // Deep nesting inside a tab is refused (copying such a value overflowed the stack); a tab
    // with a very wide object is read.
    EXPECT_FALSE(readWorkspaceFile(writeRaw("deep.pelidorn", R"({"tabs":[{"x":)" + QByteArray(100000, '[') + "]}")));
    // The 200000 unknown keys sit between the two paths, so the right path is found only if the
    // reader gets through all of them.
    QByteArray wide = R"({"tabs":[{"type":"file","leftPath":"/w",)";
    for (int i = 0; i < 200000; ++i)
        wide += "\"k" + QByteArray::number(i) + "\":0,";
    wide += R"("rightPath":"/v"}]})";
    const auto wideRead = readWorkspaceFile(writeRaw("wide.pelidorn", wide));
    ASSERT_TRUE(wideRead);
    EXPECT_EQ(restoredSession(*wideRead).tabs.value(0).tab, fileTab("/w", "/v"));

    // A save into a folder that does not exist fails with a reason and leaves nothing behind.
    EXPECT_FALSE(writeSessionFile(dir.filePath("no/such/folder/w"), {fileTab("/l", "/r")}, 0, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Workspace, RestoreTitlesKindsAndDistinctIds) {
    const WorkspaceData data = readText(R"({"activeIndex":7,"tabs":[
        {"leftPath":"/a/x.txt","rightPath":"/b/x.txt"},
        {"type":"directory","leftPath":"/a","rightPath":"/b"},
        {"type":"file","leftPath":"/a/one.txt","rightPath":"/b/two.txt"},
        {"type":"excel","leftPath":"/a.xlsx","rightPath":"/b.xlsx"},
        {"type":"nonsense","leftPath":"C:\\w\\p.txt"},
        {"type":"git","repoPath":"/src/proj/"},
        {"type":"archive","leftArchivePath":"/a/k.zip","rightArchivePath":"/b/k.zip"},
        {"type":"threeWay","basePath":"/m/base.c"}]})");
    // A frozen clock: every tab asks for the same microsecond.
    const RestoredSession s = restoredSession(data, [] { return qint64(1000); });
    ASSERT_EQ(s.tabs.size(), 8);
    const QStringList titles = [&] {
        QStringList t;
        for (const auto &r : s.tabs)
            t << r.title;
        return t;
    }();
    // Equal file names on both sides collapse to one, and different names are joined by the arrow.
    // "Dir #2" carries the tab's position counted from 1. Backslashes also separate folders, a
    // missing right path leaves an empty name, and the trailing slash of the repository path is
    // ignored.
    EXPECT_EQ(titles, QStringList({"x.txt", "Dir #2", "one.txt ↔ two.txt", "a.xlsx ↔ b.xlsx", "p.txt ↔ ", "Git: proj",
                                   "k.zip", "3-way: base.c"}));
    EXPECT_EQ(s.tabs[3].tab.type, ComparisonType::excel);
    // An unknown type name is read as a file comparison instead of making the whole session fail.
    EXPECT_EQ(s.tabs[4].tab.type, ComparisonType::file);
    EXPECT_EQ(s.activeIndex, 7);
    // One more than the eight restored tabs.
    EXPECT_EQ(s.tabCounter, 9);
    QSet<QString> ids;
    for (const auto &r : s.tabs)
        ids.insert(r.id);
    // A set drops duplicates, so a size of 8 proves that the ids differ even though the clock
    // never advances.
    EXPECT_EQ(ids.size(), 8);

    // The index is limited to the tabs that exist: 7 with three tabs gives 2, and -3 with none
    // gives 0.
    EXPECT_EQ(restoredSession(readText(R"({"activeIndex":7,"tabs":[{},{},{}]})")).activeIndex, 2);
    EXPECT_EQ(restoredSession(readText(R"({"activeIndex":-3})")).activeIndex, 0);
}

TEST(Workspace, AutosaveIsPrivateAndAtomicAndClearedWithoutTabs) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pelidorn_autosave.pelidorn");
    EXPECT_FALSE(autosaveExists(path));
    autosaveTabs(path, {fileTab("/l", "/r")}, 0);
    ASSERT_TRUE(autosaveExists(path));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask removes the file type bits, leaving read and write for the owner and nothing for
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    autosaveTabs(path, {fileTab("/l", "/r"), fileTab("/x", "/y")}, 1);
    EXPECT_EQ(readWorkspaceFile(path)->tabs.size(), 2);
    // No temporary file stays beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"pelidorn_autosave.pelidorn"}));
    // Saving an empty list removes the file, so no old session is left to be offered again.
    autosaveTabs(path, {}, 0);
    EXPECT_FALSE(QFileInfo::exists(path));

    // The default place is the private runtime folder, never the shared temp folder itself.
    const QString own = autosaveFilePath();
    ASSERT_FALSE(own.isEmpty());
    EXPECT_NE(QFileInfo(own).absolutePath(), QDir::tempPath());
    EXPECT_TRUE(own.endsWith("/pelidorn_autosave.pelidorn"));
}

TEST(Workspace, ExitCheckCollectsEveryEditedLocalPath) {
    EditedDocuments docs;
    docs.setDocumentLines("/open/left.txt", {"a"});
    docs.setDocumentLines("/closed/tab.txt", {"b"}); // its tab was closed or replaced
    docs.setDocumentLines("https://host/remote.txt", {"c"});
    docs.setDocumentLines(kClipboardPath, {"d"});
    docs.setDocumentLines("/merge/out.txt", {"e"});
    const QList<WorkspaceTab> open = {fileTab("/open/left.txt", "https://host/remote.txt"),
                                      fileTab("/open/left.txt", "/open/right.txt"),
                                      mergeTab("/m/b", "/m/l", "/m/r", "/merge/out.txt")};
    // Edited paths of open tabs come first in tab order, then the extra list, then edited
    // documents that no open tab shows. The left file is open in two tabs but listed once, the
    // unedited right file is left out, and remote and clipboard documents are skipped.
    EXPECT_EQ(unsavedPathsForExit(open, docs, {"/bin/edited.bin"}),
              QStringList({"/open/left.txt", "/merge/out.txt", "/bin/edited.bin", "/closed/tab.txt"}));
    EditedDocuments none;
    none.setDocumentLines("https://host/remote.txt", {"c"});
    EXPECT_TRUE(unsavedPathsForExit(open, none).isEmpty());
}

TEST(WindowStart, ArgumentsGiveStartPathsTypeAndMerge) {
    QTemporaryDir dir;
    // The unknown option is skipped and does not take the next argument as its value; paths after
    // the second are dropped.
    AppStart s = appStartFromArguments({"a.txt", "-x", "b.txt", "c.txt"});
    EXPECT_EQ(s.startPaths, QStringList({"a.txt", "b.txt"}));
    EXPECT_EQ(s.startType, ComparisonType::file);
    EXPECT_FALSE(s.isMergeLaunch);

    s = appStartFromArguments({dir.path(), "other", "--identical-popup"});
    EXPECT_EQ(s.startType, ComparisonType::directory);
    EXPECT_TRUE(s.identicalPopup);

    // Two archive files open as archives; a name that only looks like one stays a file pair.
    for (const char *name : {"l.zip", "r.tar.bz2"}) {
        // Opening for writing creates an empty file, so the archive type must follow from the name
        // and the file's existence, not from its content.
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    s = appStartFromArguments({dir.filePath("l.zip"), dir.filePath("r.tar.bz2")});
    EXPECT_EQ(s.startType, ComparisonType::archive);
    s = appStartFromArguments({dir.filePath("l.zip"), dir.filePath("missing.zip")});
    EXPECT_EQ(s.startType, ComparisonType::file);

    // Two workbooks open the Excel page; one missing workbook leaves a file pair.
    for (const char *name : {"a.xlsx", "B.XLSX"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The second name is in upper case, so the extension has to match regardless of case.
    s = appStartFromArguments({dir.filePath("a.xlsx"), dir.filePath("B.XLSX")});
    EXPECT_EQ(s.startType, ComparisonType::excel);
    s = appStartFromArguments({dir.filePath("a.xlsx"), dir.filePath("gone.xlsx")});
    EXPECT_EQ(s.startType, ComparisonType::file);

    s = appStartFromArguments({});
    EXPECT_TRUE(s.startPaths.isEmpty());
    // The type stays unset without paths, which differs from a file comparison.
    EXPECT_FALSE(s.startType);

    // Both spellings of an option are covered: value after an equals sign and value as the next
    // argument. None of the values may leak into the start paths.
    s = appStartFromArguments({"--merge", "--base=b.txt", "--left", "l.txt", "--right", "r.txt", "--output", "o.txt"});
    EXPECT_TRUE(s.isMergeLaunch);
    EXPECT_TRUE(s.startPaths.isEmpty());
    ASSERT_TRUE(s.pendingMerge);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(*s.pendingMerge, (MergeLaunchRequest{"b.txt", "l.txt", "r.txt", "o.txt"}));
}

TEST(WindowStart, LocaleResolution) {
    // The language is the part before an underscore or hyphen, so "ja_JP.UTF-8" gives "ja" and
    // "de-AT" gives "de". Languages without a match here, such as "ko", fall back to "en", as does
    // a missing locale.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QString("pt_BR"), "pt"}, {QString("en_GB"), "en"}, {QString("ko"), "en"}, {QString("iw"), "en"},
        {QString("zh_TW"), "zh"}, {QString("ja_JP.UTF-8"), "ja"}, {QString("de-AT"), "de"}, {std::nullopt, "en"},
        {QString(""), "en"},
    };
    for (const auto &[system, expected] : cases)
        EXPECT_EQ(resolveAppLocale(system), expected) << system.value_or("none").toStdString();
}
