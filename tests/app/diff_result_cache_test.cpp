#include "app/diff_result_cache.h"

#include <gtest/gtest.h>

using namespace pelidorn;

namespace {
DiffRows rows(const QString &text) { return {DiffLine::same(1, 1, text, text)}; }
} // namespace

TEST(DiffResultCache, EvictsTheLeastRecentlyUsed) {
    DiffResultCache cache(2);
    cache.putCachedDiff("A", rows("a"));
    cache.putCachedDiff("B", rows("b"));
    ASSERT_TRUE(cache.getCachedDiff("A"));
    cache.putCachedDiff("C", rows("c"));
    EXPECT_FALSE(cache.getCachedDiff("B"));
    EXPECT_EQ(cache.getCachedDiff("A"), rows("a"));
    EXPECT_EQ(cache.getCachedDiff("C"), rows("c"));

    // Replacing a present key evicts nothing and makes it the newest.
    cache.putCachedDiff("A", rows("a2"));
    EXPECT_EQ(cache.size(), 2);
    EXPECT_EQ(cache.order(), QStringList({"C", "A"}));
    EXPECT_EQ(cache.getCachedDiff("A"), rows("a2"));
}

TEST(DiffResultCache, RemovesEntriesNamingAPathAndKeepsNothingWithoutCapacity) {
    DiffResultCache cache(5);
    cache.putCachedDiff("x_/home/u/a.txt_1", rows("1"));
    cache.putCachedDiff("/home/u/b.txt", rows("2"));
    cache.putCachedDiff("y_/home/u/a.txt", rows("3"));
    cache.removeEntriesForPath("/home/u/a.txt");
    EXPECT_EQ(cache.order(), QStringList({"/home/u/b.txt"}));

    DiffResultCache none(0);
    none.putCachedDiff("k", rows("1"));
    EXPECT_FALSE(none.getCachedDiff("k"));
}

TEST(DiffResultCache, KeysHashContentAndNameOptionsAndEncodings) {
    EXPECT_EQ(textContentHash({"abc"}), "671fa2190541574b");
    EXPECT_EQ(textContentHash({}), "-340d631b7bdddcdb"); // the start value, negative when signed
    EXPECT_EQ(textContentHash({""}), "-340d631b7bdddcdb");
    EXPECT_NE(textContentHash({"a", "b"}), textContentHash({"a\nb", ""}));
    EXPECT_EQ(textContentHash({"a", "", "é"}), "613304cc69469fe8"); // the lines joined by line feeds
    for (const QStringList &text : {QStringList{"x"}, QStringList{"é", "ü"}, QStringList{"a", "", "b"}}) {
        const QString h = textContentHash(text);
        EXPECT_GE(h.size(), 15);
        EXPECT_FALSE(h.startsWith('-'));
    }

    const QStringList left{"one"}, right{"two"};
    const DiffOptions opts;
    EXPECT_EQ(diffOptionsCacheKey(opts), "000021||||0");
    const QString detected = diffCacheKey(left, right, opts, std::nullopt, std::nullopt);
    EXPECT_TRUE(detected.endsWith("_000021||||0_auto_auto"));
    EXPECT_NE(detected, diffCacheKey(left, right, opts, QString("UTF-8"), std::nullopt));
    EXPECT_NE(diffCacheKey(left, right, opts.withAnchors({{3, 5}, {10, 12}}), {}, {}),
              diffCacheKey(left, right, opts.withAnchors({{10, 12}, {3, 5}}), {}, {}));
    EXPECT_EQ(diffOptionsCacheKey(opts.withAnchors({{3, 5}, {10, 12}})), "0000213:5,10:12||||0");
}
