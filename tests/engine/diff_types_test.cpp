#include "engine/diff_types.h"

#include <gtest/gtest.h>

using namespace pelidorn;

TEST(DiffOptions, CacheKeyOfDefaults) { EXPECT_EQ(optionsCacheKey(defaultDiffOptions()), "000021||||0"); }

TEST(DiffOptions, CacheKeyWithAnchorsLanguageAndCase) {
    auto o = defaultDiffOptions().withAnchors({{3, 5}, {10, 12}}).withLanguage(QStringLiteral("go")).withIgnoreCase(true);
    EXPECT_EQ(optionsCacheKey(o), "1000213:5,10:12||go||0");
}

TEST(DiffOptions, CacheKeyKeepsPatternTextVerbatim) {
    auto o = defaultDiffOptions().withIgnorePatterns(QStringLiteral("a|b\nc")).withIgnoreHeadersFooters(true);
    EXPECT_EQ(optionsCacheKey(o), "000021|a|b\nc|||1");
}

TEST(DiffOptions, CopyWithDistinguishesNotGivenFromNone) {
    auto rust = defaultDiffOptions().withLanguage(QStringLiteral("rust"));
    DiffOptionsChanges clear;
    clear.language = std::optional<QString>{};
    EXPECT_FALSE(rust.copyWith(clear).language.has_value());
    DiffOptionsChanges other;
    other.ignoreCase = true;
    EXPECT_EQ(rust.copyWith(other).language, QStringLiteral("rust"));
}

TEST(DiffOptions, CopyWithOnlyDetectMoves) {
    DiffOptionsChanges c;
    c.detectMoves = false;
    auto o = defaultDiffOptions().copyWith(c);
    EXPECT_EQ(o.algorithm, DiffAlgorithm::histogram);
    EXPECT_FALSE(o.detectMoves);
    EXPECT_FALSE(o.ignoreCase || o.ignoreWhitespace || o.ignoreTrailingWhitespace || o.ignoreLineEndings);
    EXPECT_TRUE(o.anchors.isEmpty());
}

TEST(DiffEnums, NamesTextsAndLookup) {
    EXPECT_EQ(enumText(DiffAlgorithm::histogram), "DiffAlgorithm.histogram");
    EXPECT_EQ(enumText(DiffStatus::moved), "DiffStatus.moved");
    EXPECT_EQ(enumText(EntityKind::class_), "EntityKind.class");
    EXPECT_EQ(enumName(EntityKind::typeAlias), "typeAlias");
    EXPECT_EQ(diffAlgorithmFromName("semantic"), DiffAlgorithm::semantic);
    EXPECT_EQ(int(DiffAlgorithm::semantic), 3);
    EXPECT_EQ(entityKindFromName("enum"), EntityKind::enum_);
    EXPECT_FALSE(diffStatusFromName("Same").has_value());
}
