/*
 * Checks a JSON reader with a nesting limit: accepted text must give the same value as nlohmann's
 * own parser, in ordered and in sorted form, and bad or too deep text gives an empty result.
 */
#include "engine/json_read.h"

#include <gtest/gtest.h>

using namespace pelidorn;

TEST(BoundedJson, ReadsLikeTheLibraryWithinTheLimits) {
    const char *texts[] = {
        R"({"a":1,"b":[true,null,"x",2.5,-3],"c":{"d":{}}})",
        R"([[],{},[{"k":[1]}]])",
        R"("plain")",
        "18446744073709551615",
    };
    for (const char *text : texts) {
        const auto ordered = parseBoundedJson(text);
        ASSERT_TRUE(ordered) << text;
        EXPECT_EQ(*ordered, nlohmann::ordered_json::parse(text)) << text;
        const auto map = parseBoundedJsonMap(text);
        ASSERT_TRUE(map) << text;
        EXPECT_EQ(*map, nlohmann::json::parse(text)) << text;
    }
    // A repeated member keeps its first place and takes the last value, as the library does.
    EXPECT_EQ(parseBoundedJson(R"({"a":1,"b":2,"a":3})")->dump(), R"({"a":3,"b":2})");
}

TEST(BoundedJson, RefusesBadTextAndDeepNesting) {
    for (const char *text : {"", "{", "[1,]", R"({"a" 1})", "[1] [2]", "nul"})
        EXPECT_FALSE(parseBoundedJson(text)) << text;

    auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    EXPECT_TRUE(parseBoundedJson(nested(kMaxJsonDepth)));
    EXPECT_FALSE(parseBoundedJson(nested(kMaxJsonDepth + 1)));
    // Four million open brackets must be refused without using up the call stack, as recursing
    // once per bracket would.
    EXPECT_FALSE(parseBoundedJson(QByteArray(4'000'000, '[')));
    EXPECT_FALSE(parseBoundedJsonMap(QByteArray(4'000'000, '[')));
    EXPECT_TRUE(parseBoundedJson(nested(3), 3));
    // Objects count towards the depth as arrays do: three objects and the inner array make 4.
    EXPECT_FALSE(parseBoundedJson(QByteArray(R"({"a":{"b":{"c":[]}}})"), 3));
}

TEST(BoundedJson, WideObjectKeepsMemberOrder) {
    QByteArray text = "{";
    // Keys count down from k199999 to k0, so the order of the text differs from the sorted order
    // and the first member shows which was kept.
    for (int i = 0; i < 200000; ++i)
        text += (i ? ",\"k" : "\"k") + QByteArray::number(199999 - i) + "\":" + QByteArray::number(i);
    text += "}";
    const auto parsed = parseBoundedJson(text);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 200000u);
    EXPECT_EQ(parsed->begin().key(), "k199999");
    EXPECT_EQ((*parsed)["k0"], 199999);
}
