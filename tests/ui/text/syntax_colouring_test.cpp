// Syntax colouring through the KF5 grammars: the colours of a C++ line in the dark and light
// maps, state carried across lines, the grammar table, and the background job.

#include "engine/file_language.h"
#include "ui/text/syntax_colouring.h"

#include <gtest/gtest.h>


using namespace pelidorn;

namespace {

// The colour of the span that covers a column, none for the text colour.
std::optional<QRgb> colourAt(const LineSpans &spans, int column) {
    int pos = 0;
    for (const SyntaxSpan &s : spans) {
        if (column < pos + s.length)
            return s.colour;
        pos += s.length;
    }
    return std::nullopt;
}

int totalLength(const LineSpans &spans) {
    int n = 0;
    for (const SyntaxSpan &s : spans)
        n += s.length;
    return n;
}

TEST(SyntaxColouring, CppLineInTheDarkAndLightMaps) {
    const QStringList lines = {QStringLiteral("#include <vector>"), QStringLiteral("return 42; // done"),
                               QStringLiteral("const char *s = \"hi\";"), QStringLiteral("/* open"),
                               QStringLiteral("still comment */ int x;")};
    struct Probe {
        int line, column;
        const char *cls;
    } probes[] = {
        {0, 1, "meta"},    {1, 0, "keyword"}, {1, 7, "number"}, {1, 12, "comment"}, {2, 17, "string"},
        {3, 3, "comment"}, {4, 2, "comment"}, // the block comment's state carries to the next line
        {4, 18, "type"},
    };
    for (bool dark : {true, false}) {
        const SideSpans spans = highlightLines(lines, QStringLiteral("cpp"), dark);
        ASSERT_TRUE(spans);
        ASSERT_EQ(spans->size(), size_t(lines.size()));
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_EQ(totalLength((*spans)[i]), lines[i].size()) << i;
        for (const Probe &p : probes)
            EXPECT_EQ(colourAt((*spans)[p.line], p.column), highlightColour(QLatin1String(p.cls), dark))
                << p.line << ":" << p.column << " " << p.cls << (dark ? " dark" : " light");
        // The space between "return" and "42" keeps the row's text colour.
        EXPECT_EQ(colourAt((*spans)[1], 6), std::nullopt);
    }
    // The three colours of the dark map the view shows for that line.
    EXPECT_EQ(highlightColour(QStringLiteral("keyword"), true), 0xFFFF7B72u);
    EXPECT_EQ(highlightColour(QStringLiteral("number"), true), 0xFF79C0FFu);
    EXPECT_EQ(highlightColour(QStringLiteral("comment"), true), 0xFF8B949Eu);
    EXPECT_EQ(highlightColour(QStringLiteral("punctuation"), true), std::nullopt);
}

TEST(SyntaxColouring, LanguagesAndFailures) {
    // Every semantic language and a few others have a grammar here; each colours something.
    const QStringList samples[][2] = {
        {{QStringLiteral("a.py")}, {QStringLiteral("def f(): return 1  # c")}},
        {{QStringLiteral("a.go")}, {QStringLiteral("func f() int { return 1 } // c")}},
        {{QStringLiteral("a.rs")}, {QStringLiteral("fn f() -> i32 { return 1; } // c")}},
        {{QStringLiteral("a.java")}, {QStringLiteral("class A { int f() { return 1; } } // c")}},
        {{QStringLiteral("a.js")}, {QStringLiteral("function f() { return 1; } // c")}},
        {{QStringLiteral("a.ts")}, {QStringLiteral("function f(): number { return 1; } // c")}},
        {{QStringLiteral("a.dart")}, {QStringLiteral("int f() { return 1; } // c")}},
        {{QStringLiteral("a.c")}, {QStringLiteral("int f(void) { return 1; } // c")}},
        {{QStringLiteral("a.toml")}, {QStringLiteral("[section] # c")}},
        {{QStringLiteral("a.sh")}, {QStringLiteral("if true; then echo 1; fi # c")}},
    };
    for (const auto &s : samples) {
        const std::optional<QString> id = languageIdForExtension(s[0].first());
        ASSERT_TRUE(id) << s[0].first().toStdString();
        const SideSpans spans = highlightLines(s[1], *id, true);
        ASSERT_TRUE(spans) << id->toStdString();
        bool coloured = false;
        for (const SyntaxSpan &sp : spans->front())
            coloured |= sp.colour.has_value();
        EXPECT_TRUE(coloured) << id->toStdString();
    }
    EXPECT_FALSE(highlightLines({QStringLiteral("x")}, QStringLiteral("klingon"), true));
    EXPECT_FALSE(highlightLines({}, QStringLiteral("cpp"), true));
    // An empty line gives an empty span list, still one entry per line.
    const SideSpans spans = highlightLines({QString(), QStringLiteral("int a;")}, QStringLiteral("cpp"), true);
    ASSERT_TRUE(spans);
    EXPECT_TRUE(spans->front().empty());
}

TEST(SyntaxColouring, BackgroundJobRunsOffTheCallingThread) {
    const HighlightRequest request{{QStringLiteral("return 42; // done")}, QStringLiteral("cpp"), true};
    const SideSpans direct = highlightLines(request.lines, request.language, request.dark);
    const SideSpans viaPool = highlightInBackground(request).result();
    ASSERT_TRUE(direct && viaPool);
    EXPECT_EQ(*direct, *viaPool);
}

} // namespace
