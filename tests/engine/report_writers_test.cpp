#include "engine/report_writers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QBuffer>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

using namespace pelidorn;

namespace {

// n same rows numbered 1..n on both sides, texts "l1", "l2", ...
DiffRows sameRows(int n) {
    DiffRows rows;
    for (int i = 1; i <= n; ++i)
        rows.append(DiffLine::same(i, i, QStringLiteral("l%1").arg(i), QStringLiteral("l%1").arg(i)));
    return rows;
}

DiffLine modifiedAt(int line) {
    return DiffLine::modified(line, line, QStringLiteral("old%1").arg(line), QStringLiteral("new%1").arg(line));
}

} // namespace

TEST(ReportWritersTest, GroupHunksFindsRunsOfChangedRows) {
    DiffRows rows = sameRows(6);
    EXPECT_TRUE(groupHunks(rows).isEmpty());
    EXPECT_TRUE(groupHunks({}).isEmpty());
    rows[0].status = DiffStatus::added;
    rows[2].status = DiffStatus::moved;
    rows[3].status = DiffStatus::removed;
    rows[5].status = DiffStatus::modified;
    EXPECT_EQ(groupHunks(rows), QList<HunkRange>({{0, 1}, {2, 4}, {5, 6}}));
}

TEST(ReportWritersTest, UnifiedDiffOfIdenticalRowsIsTheHeaderOnly) {
    EXPECT_EQ(writeUnifiedPatch(sameRows(4), "a/x.txt", "b y.txt"), "--- a/x.txt\n+++ b y.txt\n");
    EXPECT_EQ(writeUnifiedPatch({}, "l", "r"), "--- l\n+++ r\n");
}

TEST(ReportWritersTest, OneChangeGetsThreeRowsOfContext) {
    DiffRows rows = sameRows(101);
    rows[50] = modifiedAt(51);
    EXPECT_EQ(writeUnifiedPatch(rows, "L", "R"), "--- L\n+++ R\n"
                                                 "@@ -48,7 +48,7 @@\n"
                                                 " l48\n l49\n l50\n"
                                                 "-old51\n+new51\n"
                                                 " l52\n l53\n l54\n");
}

TEST(ReportWritersTest, HunksMergeWhenTheirContextTouches) {
    // Changes at rows 10 and 17 (six same rows between): one hunk from row 7 to row 20.
    DiffRows six = sameRows(30);
    six[10] = modifiedAt(11);
    six[17] = modifiedAt(18);
    const QStringList sixLines = writeUnifiedPatch(six, "L", "R").split('\n');
    EXPECT_EQ(sixLines.filter(QRegularExpression("^@@")), QStringList({"@@ -8,14 +8,14 @@"}));

    // Seven same rows between: two hunks, and the middle row of the seven is in neither.
    DiffRows seven = sameRows(30);
    seven[10] = modifiedAt(11);
    seven[18] = modifiedAt(19);
    const QStringList sevenLines = writeUnifiedPatch(seven, "L", "R").split('\n');
    EXPECT_EQ(sevenLines.filter(QRegularExpression("^@@")), QStringList({"@@ -8,7 +8,7 @@", "@@ -16,7 +16,7 @@"}));
    EXPECT_FALSE(sevenLines.contains(" l15"));
    EXPECT_TRUE(sevenLines.contains(" l14"));
    EXPECT_TRUE(sevenLines.contains(" l16"));
}

TEST(ReportWritersTest, ChangesAtTheEdgesAndOneSidedHunks) {
    DiffRows rows = sameRows(5);
    rows[0] = modifiedAt(1);
    rows[4] = modifiedAt(5);
    EXPECT_EQ(writeUnifiedPatch(rows, "L", "R"),
              "--- L\n+++ R\n@@ -1,5 +1,5 @@\n-old1\n+new1\n l2\n l3\n l4\n-old5\n+new5\n");

    // An empty left file against three lines.
    const DiffRows added = {DiffLine::added(1, "a"), DiffLine::added(2, "b"), DiffLine::added(3, "c")};
    EXPECT_EQ(writeUnifiedPatch(added, "L", "R"), "--- L\n+++ R\n@@ -0,0 +1,3 @@\n+a\n+b\n+c\n");

    // A moved row with only a right text prints one line; missing texts print as empty.
    DiffLine movedIn{std::nullopt, 2, std::nullopt, QString("m"), DiffStatus::moved};
    DiffLine movedOut{1, std::nullopt, QString("m"), std::nullopt, DiffStatus::moved};
    DiffLine removedNoText{2, std::nullopt, std::nullopt, std::nullopt, DiffStatus::removed};
    DiffLine sameNoText{3, 3, std::nullopt, std::nullopt, DiffStatus::same};
    EXPECT_EQ(writeUnifiedPatch({movedOut, movedIn, removedNoText, sameNoText}, "L", "R"),
              "--- L\n+++ R\n@@ -1,3 +2,2 @@\n-m\n+m\n-\n \n");
}

TEST(ReportWritersTest, SinkAndDeviceGetTheSameLinesAsThePatch) {
    DiffRows rows = sameRows(3);
    rows[1] = DiffLine::modified(2, 2, "caf\u00e9", "\u20ac");
    QStringList lines;
    writeUnifiedDiff(rows, "L", "R", [&](const QString &line) { lines << line; });
    EXPECT_EQ(lines.size(), 7);
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const QString &l) { return l.endsWith('\n'); }));
    EXPECT_EQ(lines.join(QString()), writeUnifiedPatch(rows, "L", "R"));

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    writeUnifiedDiff(rows, "L", "R", out);
    EXPECT_EQ(out.data(), writeUnifiedPatch(rows, "L", "R").toUtf8());
}

TEST(ReportWritersTest, EscapeHtmlLeavesApostrophes) {
    EXPECT_EQ(escapeHtml("a&b<c>d\"e'f&amp;"), "a&amp;b&lt;c&gt;d&quot;e'f&amp;amp;");
}

TEST(ReportWritersTest, HtmlReportExactPage) {
    const DiffRows rows = {DiffLine::same(1, 1, "x", "x"), DiffLine::removed(2, "<b>&'"),
                           DiffLine{std::nullopt, 2, std::nullopt, QString("\"q\""), DiffStatus::moved}};
    const QString html = writeHtmlReport(rows, "/l/a&b.txt", "/r/<b>.txt", QDateTime(QDate(2026, 3, 7), QTime(9, 5, 59)));
    const QString expected = QString::fromUtf8(
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<title>Diff: /l/a&amp;b.txt \xE2\x86\x94 /r/&lt;b&gt;.txt</title>\n"
        "<style>\n"
        "*{box-sizing:border-box;margin:0;padding:0}\n"
        "body{font-family:system-ui,sans-serif;font-size:13px;background:#EDEEF1;color:#2C2D3A}\n"
        "h1{font-size:14px;font-weight:600;padding:12px 16px;background:#fff;border-bottom:1px solid #D1D1D8}\n"
        ".meta{font-size:11px;color:#6C6E7E;padding:6px 16px 10px;background:#fff;border-bottom:1px solid #D1D1D8}\n"
        "table{width:100%;border-collapse:collapse;font-family:monospace;font-size:12px}\n"
        "td{padding:1px 6px;vertical-align:top;white-space:pre-wrap;word-break:break-all}\n"
        "td.ln{width:48px;text-align:right;color:#A0A3B1;background:#E4E5E9;user-select:none;border-right:1px solid "
        "#D1D1D8;white-space:nowrap}\n"
        "tr.same td.ct{background:#fff}\n"
        "tr.modified td.ct,tr.added td.ct,tr.removed td.ct{background:#FEF3C7;color:#B45309}\n"
        "tr.moved td.ct{background:#E2E8F0;color:#334155}\n"
        ".footer{font-size:10px;color:#A0A3B1;text-align:right;padding:8px 16px;border-top:1px solid "
        "#D1D1D8;background:#fff}\n"
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<h1>Diff Report</h1>\n"
        "<div class=\"meta\">Left: /l/a&amp;b.txt<br>Right: /r/&lt;b&gt;.txt</div>\n"
        "<table>\n"
        "<colgroup><col style=\"width:48px\"><col><col style=\"width:48px\"><col></colgroup>\n"
        "<tbody>\n"
        "<tr class=\"same\"><td class=\"ln\">1</td><td class=\"ct\">x</td><td class=\"ln\">1</td><td "
        "class=\"ct\">x</td></tr>\n"
        "<tr class=\"removed\"><td class=\"ln\">2</td><td class=\"ct\">&lt;b&gt;&amp;'</td><td class=\"ln\"></td><td "
        "class=\"ct\"></td></tr>\n"
        "<tr class=\"moved\"><td class=\"ln\"></td><td class=\"ct\"></td><td class=\"ln\">2</td><td "
        "class=\"ct\">&quot;q&quot;</td></tr>\n"
        "</tbody>\n"
        "</table>\n"
        "<div class=\"footer\">Generated 2026-03-07 09:05 by Pelidorn</div>\n"
        "</body>\n"
        "</html>\n");
    EXPECT_EQ(html, expected);
}
