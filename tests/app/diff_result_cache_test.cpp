#include "app/diff_result_cache.h"
#include "support/text_lines_block.h"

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

// The content hash as its definition reads: FNV-1a over the UTF-8 of the lines joined by line
// feeds (QString's own encoder), the sign bit cleared after every byte. The hash walks the units
// itself, without an encoded copy per line, and must give the same keys for every text: ASCII,
// two-, three- and four-byte characters, and lone surrogates (which the encoder writes as "?"),
// whether the lines are held as strings or cut from one block of units.
TEST(DiffResultCache, ContentHashIsTheHashOfTheEncodedJoinedText) {
    auto oracle = [](const QStringList &lines) {
        quint64 h = 0xcbf29ce484222325ULL;
        const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
        for (const char c : bytes)
            h = ((h ^ quint64(quint8(c))) * 0x100000001b3ULL) & 0x7fffffffffffffffULL;
        if (bytes.isEmpty())
            return QLatin1Char('-') + QString::number(~quint64(0xcbf29ce484222325ULL) + 1, 16);
        return QString::number(h, 16).rightJustified(15, QLatin1Char('0'));
    };
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00));
    const QList<QStringList> texts{
        {},
        {""},
        {"", ""},
        {"plain ascii", "second line"},
        {QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD"), QString::fromUtf8("\xF0\x9F\x98\x80 smile")},
        {QString(high) + "x", QString("y") + low, QString(high)},
        {QString(low) + high, QString(high) + high + low},
        {QString(QChar(char16_t(0x7F))) + QChar(char16_t(0x80)) + QChar(char16_t(0x7FF)) + QChar(char16_t(0x800)) +
         QChar(char16_t(0xFFFF))},
    };
    for (const QStringList &lines : texts) {
        EXPECT_EQ(textContentHash(lines), oracle(lines)) << lines.join('|').toStdString();
        EXPECT_EQ(textContentHashOf(test::blockOf(lines)), oracle(lines)) << lines.join('|').toStdString();
    }
}
