// The export flow of a comparison page: target, save flow and notices.
#include "ui/text/comparison_export.h"

#include "engine/write_guard.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// n same rows numbered 1..n on both sides, texts "l1", "l2", ...
DiffRows sameRows(int n) {
    // Line numbers start at 1, and n = 0 gives no rows.
    DiffRows rows;
    for (int i = 1; i <= n; ++i)
        rows.append(DiffLine::same(i, i, QStringLiteral("l%1").arg(i), QStringLiteral("l%1").arg(i)));
    return rows;
}

} // namespace

namespace {

// Plays the comparison page for exportComparison: the fields set beforehand are its answers, and
// the two lists record what it was asked and told. The tests read those lists right after the call
// returns, so they rely on the export being finished by then.
class FakeExportPage : public ComparisonExportHost {
public:
    DiffRows rows;
    // Left unset, it stands for a cancelled dialog.
    std::optional<QString> chosenPath;
    bool shown = true;
    bool hideWhileDialogOpen = false;
    QStringList dialogs;
    QList<ExportNotice> notices;

    DiffRows exportRows() const override { return rows; }
    QString exportLeftPath() const override { return "left.txt"; }
    QString exportRightPath() const override { return "right.txt"; }
    std::optional<QString> askExportPath(const QString &defaultFileName, const QString &extension) override {
        dialogs << defaultFileName + " " + extension;
        // The page goes away while the dialog is open, yet the path is still returned, so only a
        // look at isPageShown after the dialog can stop the export.
        if (hideWhileDialogOpen)
            shown = false;
        return chosenPath;
    }
    bool isPageShown() const override { return shown; }
    void showExportNotice(const ExportNotice &notice) override { notices << notice; }
};

// A file that can't be opened reads as empty bytes, the same as an empty file; tests that need a
// file to be absent ask QFile::exists instead.
QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ReportExportTest, WritesTheChosenExportAndReportsSuccess) {
    QTemporaryDir dir;
    FakeExportPage page;
    page.rows = {DiffLine::modified(1, 1, "a", "b")};
    page.chosenPath = dir.filePath("out.patch");
    exportComparison(page, "patch");
    EXPECT_EQ(page.dialogs, QStringList({"comparison.patch patch"}));
    EXPECT_EQ(fileBytes(*page.chosenPath), "--- left.txt\n+++ right.txt\n@@ -1,1 +1,1 @@\n-a\n+b\n");
    ASSERT_EQ(page.notices.size(), 1);
    EXPECT_EQ(page.notices[0].text, "Exported successfully");
    EXPECT_EQ(page.notices[0].durationMs, 2000);
    EXPECT_FALSE(page.notices[0].isError);

    page.chosenPath = dir.filePath("out.html");
    exportComparison(page, "html");
    EXPECT_EQ(page.dialogs.last(), "comparison.html html");
    EXPECT_TRUE(fileBytes(*page.chosenPath).startsWith("<!DOCTYPE html>\n"));
}

TEST(ReportExportTest, NothingHappensWithoutRowsACancelledDialogOrALeftPage) {
    QTemporaryDir dir;
    FakeExportPage empty;
    // The path is set so that the missing rows are the only thing that can stop this export; the
    // empty dialog list shows it stops before asking.
    empty.chosenPath = dir.filePath("x.patch");
    exportComparison(empty, "patch");
    EXPECT_TRUE(empty.dialogs.isEmpty());

    FakeExportPage cancelled;
    cancelled.rows = sameRows(1);
    // No path was chosen, so the dialog is asked once and the cancel ends quietly, without a
    // notice.
    exportComparison(cancelled, "patch");
    EXPECT_EQ(cancelled.dialogs.size(), 1);
    EXPECT_TRUE(cancelled.notices.isEmpty());

    FakeExportPage left;
    left.rows = sameRows(1);
    left.chosenPath = dir.filePath("x.patch");
    left.hideWhileDialogOpen = true;
    exportComparison(left, "patch");
    EXPECT_FALSE(QFile::exists(*left.chosenPath));
    EXPECT_TRUE(left.notices.isEmpty());
}

TEST(ReportExportTest, FailuresAreReportedNeverSilent) {
    QTemporaryDir dir;
    FakeExportPage page;
    page.rows = sameRows(1);
    // The folders above the target do not exist, so opening it for writing fails and the error has
    // to come back as a notice, which stays longer than the success one (3000 ms against 2000).
    page.chosenPath = dir.filePath("missing/dir/x.patch");
    exportComparison(page, "patch");
    ASSERT_EQ(page.notices.size(), 1);
    EXPECT_TRUE(page.notices[0].text.startsWith("Export failed: Could not write \"")) << page.notices[0].text.toStdString();
    EXPECT_EQ(page.notices[0].durationMs, 3000);
    EXPECT_TRUE(page.notices[0].isError);

    // Another save flow is running: the guard refuses and the target is not touched.
    page.notices.clear();
    // This target could be written, so the refusal can only come from the guard.
    page.chosenPath = dir.filePath("x.patch");
    // The export runs inside a save flow that is already open, so its own entry into the guard is
    // a nested one. The refusal must end up as an error notice on the page and not escape from the
    // call.
    WriteGuard::run([&] { exportComparison(page, "patch"); });
    ASSERT_EQ(page.notices.size(), 1);
    EXPECT_EQ(page.notices[0].text,
              "Export failed: WriteGuard.run is not reentrant. A save flow is already in progress.");
    EXPECT_FALSE(QFile::exists(*page.chosenPath));
}
