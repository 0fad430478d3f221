// The shapes of the merge views: output sections and their line numbers, where a chunk shows its
// toolbar, the settlement menus and the tints of the side cells.
#include "ui/compare/merge_sections.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {

// Checks the grouping of a flat list of merge output items into sections, then the toolbar, menu
// and tint rules for the cells beside it. Two small builders make either a text line or a conflict
// marker, and the section list is flattened to one string, so that a table row compares type,
// chunk and size in a single step. Start lines are compared separately, because markers count as
// sections but not as lines.
MergeOutputItem line(const QString &text, LineSource source = LineSource::unchanged, std::optional<int> chunk = {}) {
    return MergeOutputLine{text, std::nullopt, source, chunk};
}
MergeOutputItem marker(int chunk) { return UnresolvedConflictMarker{chunk}; }

// Sections as "type:chunk:count" words; types u, l, r, c.
QString shape(const QList<MergeSection> &sections) {
    QStringList out;
    // The letter is picked by the enum's numeric value, so the section types must keep the order
    // unchanged, left, right, conflict; a section without a chunk prints "-".
    for (const MergeSection &s : sections)
        out << QString("%1:%2:%3")
                   .arg(QString("ulrc")[int(s.type)])
                   .arg(s.conflictId ? QString::number(*s.conflictId) : QString("-"))
                   .arg(s.items.size());
    return out.join(' ');
}

TEST(MergeSections, BuiltFromThePreview) {
    const auto L = LineSource::left, R = LineSource::right;
    struct Case {
        const char *name;
        QList<MergeOutputItem> items;
        QString shape;
        QList<int> startLines;
    };
    const QList<Case> cases = {
        {"empty", {}, "", {}},
        {"plain lines join", {line("a"), line("b")}, "u:-:2", {0}},
        {"a marker stands alone and takes no number",
         {line("a"), marker(0), marker(1), line("b")}, "u:-:1 c:0:1 c:1:1 u:-:1", {0, 1, 1, 1}},
        {"both sides of one chunk: a section per side", {line("r", R, 0), line("l", L, 0)}, "r:0:1 l:0:1", {0, 1}},
        {"the same side of two chunks stays apart", {line("a", L, 0), line("b", L, 1)}, "l:0:1 l:1:1", {0, 1}},
        {"lines after a marker start anew", {line("a", L, 2), marker(3), line("b", L, 2)}, "l:2:1 c:3:1 l:2:1", {0, 1, 1}},
    };
    for (const Case &c : cases) {
        const auto sections = buildMergeSections(c.items);
        EXPECT_EQ(shape(sections), c.shape) << c.name;
        EXPECT_EQ(sectionStartLines(sections), c.startLines) << c.name;
    }
    // The result holds positions in the section list, not chunk ids: chunks 0 and 1 sit at
    // positions 1 and 3, after "a" and "b".
    EXPECT_EQ(conflictSectionIndexes(buildMergeSections({line("a"), marker(0), line("b"), marker(1)})),
              (QList<int>{1, 3}));
}

TEST(MergeSections, TheToolbarStandsOnlyAboveAnUnsettledConflictThatStartsItsChunk) {
    using S = ThreeWayStatus;
    auto row = [](S status, std::optional<int> chunk, bool settled = false) {
        MergeLine l;
        l.status = status;
        l.conflictId = chunk;
        if (settled)
            l.resolvedLines = QStringList{"x"};
        return l;
    };
    // A two-line conflict chunk; a chunk that starts with a one-sided line; a settled chunk; two
    // chunks that follow each other directly.
    const QVector<MergeLine> rows = {row(S::unchanged, {}),       row(S::conflict, 0), row(S::conflict, 0),
                                   row(S::unchanged, {}),       row(S::leftChanged, 1), row(S::conflict, 1),
                                   row(S::conflict, 2, true),   row(S::conflict, 3)};
    QString bars;
    for (int i = 0; i < rows.size(); ++i)
        bars += showsConflictToolbar(rows, i) ? 'T' : '.';
    // Row 2 continues chunk 0, row 5 is a conflict but its chunk began at row 4, and row 6 is
    // settled. Row 7 gets a bar although a conflict row precedes it, since the chunk id differs.
    EXPECT_EQ(bars, ".T.....T");
}

TEST(MergeSections, MenusAndTints) {
    // Passing true appends an empty entry and "clear"; each side offers only the orders that begin
    // with itself.
    EXPECT_EQ(sideCellMenuEntries(MergeCell::left, false), (QStringList{"left", "bothLR"}));
    EXPECT_EQ(sideCellMenuEntries(MergeCell::left, true), (QStringList{"left", "bothLR", "", "clear"}));
    EXPECT_EQ(sideCellMenuEntries(MergeCell::base, false), (QStringList{"left", "right", "bothLR", "bothRL"}));
    EXPECT_EQ(sideCellMenuEntries(MergeCell::right, true), (QStringList{"right", "bothRL", "", "clear"}));
    EXPECT_EQ(outputSectionMenuEntries(), (QStringList{"left", "right", "bothLR", "", "clear"}));
    // "clear" accepts no side, so it maps to no mode and has to be handled apart from the accept
    // entries.
    EXPECT_EQ(acceptModeOfMenuValue("bothRL"), AcceptMode::bothRightFirst);
    EXPECT_FALSE(acceptModeOfMenuValue("clear"));

    using S = ThreeWayStatus;
    using T = CellTint;
    // Each tuple is status, left, base, right. The base is tinted for every status but unchanged,
    // a side only where it differs from the base, so bothSame and conflict look alike.
    const QList<std::tuple<S, T, T, T>> tints = {
        {S::unchanged, T::none, T::none, T::none},       {S::leftChanged, T::left, T::modified, T::none},
        {S::rightChanged, T::none, T::modified, T::right}, {S::bothSame, T::left, T::modified, T::right},
        {S::conflict, T::left, T::modified, T::right},
    };
    for (const auto &[status, l, b, r] : tints) {
        EXPECT_EQ(sideCellTint(status, MergeCell::left), l) << enumName(status).toStdString();
        EXPECT_EQ(sideCellTint(status, MergeCell::base), b) << enumName(status).toStdString();
        EXPECT_EQ(sideCellTint(status, MergeCell::right), r) << enumName(status).toStdString();
    }
}

} // namespace
