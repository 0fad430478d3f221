/*
 * Checks the text search on one side of a list of comparison rows. Small row lists built from
 * literal text pairs go through searchSide, which is expected to give hits as row index, start
 * column and exclusive end column, ordered by row and then column. Columns count UTF-16 units of
 * the unfolded text, and hitsOfRow is then checked on such an ordered list.
 */
#include "ui/text/view/text_search.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {
// A null pointer means the side has no line in that row. The counter advances for every row, so
// line numbers are row index plus one and skip absent lines.
DiffRows rowsOf(std::initializer_list<std::pair<const char *, const char *>> texts) {
    DiffRows rows;
    int n = 0;
    for (auto [l, r] : texts) {
        DiffLine d;
        ++n;
        if (l) {
            d.leftLine = n;
            d.leftText = QString::fromUtf8(l);
        }
        if (r) {
            d.rightLine = n;
            d.rightText = QString::fromUtf8(r);
        }
        // Text is not compared: {"bar", "foo"} still counts as same.
        d.status = l && r ? DiffStatus::same : (l ? DiffStatus::removed : DiffStatus::added);
        rows << d;
    }
    return rows;
}
} // namespace

TEST(TextSearch, CaseInsensitiveOverlappingAndPerSide) {
    const DiffRows rows = rowsOf({{"aaaa", "x"}, {"Foo FOO fOo", nullptr}, {nullptr, "foo"}, {"bar", "foo"}});
    EXPECT_EQ(searchSide(rows, QStringLiteral("aa"), true),
              (std::vector<SearchHit>{{0, 0, 2}, {0, 1, 3}, {0, 2, 4}}));
    EXPECT_EQ(searchSide(rows, QStringLiteral("foo"), true),
              (std::vector<SearchHit>{{1, 0, 3}, {1, 4, 7}, {1, 8, 11}}));
    // The right side holds foo only in rows 2 and 3.
    EXPECT_EQ(searchSide(rows, QStringLiteral("FOO"), false), (std::vector<SearchHit>{{2, 0, 3}, {3, 0, 3}}));
    EXPECT_TRUE(searchSide(rows, QString(), true).empty());
    EXPECT_TRUE(searchSide(rows, QStringLiteral("zzz"), true).empty());
}

TEST(TextSearch, ColumnsStayThoseOfTheOriginalText) {
    // "İ" lower-cases to two units in a whole-string conversion; hits after it must not shift.
    const DiffRows rows = rowsOf({{"İİ x İx", "ẞ Straße x"}, {"𐐀𐐨 x", nullptr}});
    const auto left = searchSide(rows, QStringLiteral("x"), true);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0], (SearchHit{0, 3, 4}));
    EXPECT_EQ(left[1], (SearchHit{0, 6, 7}));
    EXPECT_EQ(left[2], (SearchHit{1, 5, 6})); // two surrogate pairs before it
    // A query with a capital from beyond the basic plane finds the small letter.
    EXPECT_EQ(searchSide(rows, QString::fromUtf8("𐐀"), true),
              (std::vector<SearchHit>{{1, 0, 2}, {1, 2, 4}}));
    const QString s = QString::fromUtf8("İStraẞe");
    EXPECT_EQ(foldCaseKeepingLength(s).size(), s.size());
    EXPECT_EQ(searchSide(rows, QStringLiteral("STRA"), false), (std::vector<SearchHit>{{0, 2, 6}}));
}

TEST(TextSearch, HitsOfRow) {
    const std::vector<SearchHit> hits{{0, 0, 1}, {2, 0, 1}, {2, 3, 4}, {5, 1, 2}};
    // The pair is a half-open index range into hits. A row without hits gives an empty range where
    // its hits would be inserted: row 3 gives {3, 3}.
    EXPECT_EQ(hitsOfRow(hits, 2), (std::pair<int, int>{1, 3}));
    EXPECT_EQ(hitsOfRow(hits, 3), (std::pair<int, int>{3, 3}));
    EXPECT_EQ(hitsOfRow(hits, 9), (std::pair<int, int>{4, 4}));
}
