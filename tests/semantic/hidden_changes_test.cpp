// Real edits that must never compare as identical. Each pair below once did: a line or a
// directive the front end dropped, a comment marker read inside a string that spans lines, a
// rewrite that equated two loops of different meaning, or a literal or token at the end of a
// file that the lexer or the parser swallowed.
#include "tests/semantic/semantic_pairs.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::semantic;

namespace {

// The members point at string literals or at other storage that outlives the pair, so copying a
// Pair copies four pointers. The order of the members matters, because the tables and the reversed
// pair below fill them by position.
struct Pair {
    const char *what;
    const char *language;
    const char *left;
    const char *right;
};

// Unpacks a Pair for the shared helper of the same name. The full qualification picks the helper
// in the testing namespace, which the using directives above do not bring in.
bool comparesAsIdentical(const Pair &pair) {
    return pelidorn::semantic::testing::comparesAsIdentical(QString::fromUtf8(pair.language),
                                                            QString::fromUtf8(pair.left), QString::fromUtf8(pair.right));
}

// Checks each pair in both directions, so a change that is noticed only when it stands on one
// particular side still fails. New cases need to be written in one order only. A failure names the
// language and the description and lets the remaining pairs run.
void expectAllDiffer(const std::vector<Pair> &pairs) {
    for (const Pair &pair : pairs) {
        EXPECT_FALSE(comparesAsIdentical(pair)) << pair.language << ": " << pair.what;
        // Only the two sources change places; the description stays the same, and the message
        // marks the direction.
        const Pair reversed{pair.what, pair.language, pair.right, pair.left};
        EXPECT_FALSE(comparesAsIdentical(reversed)) << pair.language << " (reversed): " << pair.what;
    }
}

} // namespace

// The places listed are those where a directive stands in the middle of a construct: after a
// label, inside an initialiser, or after a macro line with no semicolon to end it. Each pair
// changes one token, such as g(1) to g(2) or A to B, so if that line is lost on both sides nothing
// is left to tell the files apart.
TEST(HiddenChangesTest, PreprocessorLinesAfterLabelsInitialisersAndMacroLinesCount) {
    std::vector<Pair> pairs;
    // The nine pairs are valid in C and in C++, and each language name is checked separately. The
    // names are string literals, so the pointers kept in the pairs stay valid after the loop.
    for (const char *lang : {"c", "cpp"}) {
        // The first two pairs share their left source. One changes the code between #ifdef and
        // #endif, the other the #ifdef condition, so keeping the guarded code without its
        // directive is not enough to pass.
        const std::vector<Pair> forLanguage = {
            {"conditional code after a case label", lang,
             "int f(int x) {\n  switch (x) {\n  case 1:\n#ifdef A\n    g(1);\n#endif\n    break;\n  }\n  return 0;\n}\n",
             "int f(int x) {\n  switch (x) {\n  case 1:\n#ifdef A\n    g(2);\n#endif\n    break;\n  }\n  return 0;\n}\n"},
            {"the directive after a case label", lang,
             "int f(int x) {\n  switch (x) {\n  case 1:\n#ifdef A\n    g(1);\n#endif\n    break;\n  }\n  return 0;\n}\n",
             "int f(int x) {\n  switch (x) {\n  case 1:\n#ifdef B\n    g(1);\n#endif\n    break;\n  }\n  return 0;\n}\n"},
            {"conditional code after a goto label", lang,
             "int f(int x) {\nout:\n#if A\n  x = 1;\n#endif\n  return x;\n}\n",
             "int f(int x) {\nout:\n#if A\n  x = 2;\n#endif\n  return x;\n}\n"},
            {"conditional case directly inside switch", lang,
             "int f(int x) {\n  switch (x) {\n#if A\n  case 1: g(1); break;\n#endif\n  default: break;\n  }\n  return 0;\n}\n",
             "int f(int x) {\n  switch (x) {\n#if A\n  case 1: g(3); break;\n#endif\n  default: break;\n  }\n  return 0;\n}\n"},
            {"conditional value after = in an initialiser", lang,
             "int x =\n#ifdef A\n  1\n#else\n  2\n#endif\n  ;\nint y = 0;\n",
             "int x =\n#ifdef A\n  1\n#else\n  5\n#endif\n  ;\nint y = 0;\n"},
            {"conditional items in a brace initialiser", lang,
             "static const int table[] = {\n  1,\n#ifdef A\n  2,\n#endif\n  3,\n};\n",
             "static const int table[] = {\n  1,\n#ifdef A\n  4,\n#endif\n  3,\n};\n"},
            {"conditional function after a macro line without a semicolon", lang,
             "DECLARE_THING(foo)\n#ifdef A\nint g(void) { return 1; }\n#endif\nint h(void) { return 0; }\n",
             "DECLARE_THING(foo)\n#ifdef A\nint g(void) { return 2; }\n#endif\nint h(void) { return 0; }\n"},
            {"a define body after a macro line without a semicolon", lang,
             "DECLARE_THING(foo)\n#define LIMIT 10\nint h(void) { return 0; }\n",
             "DECLARE_THING(foo)\n#define LIMIT 11\nint h(void) { return 0; }\n"},
            {"the condition of a directive inside a body", lang,
             "int f(void) {\n#if defined(A)\n  return 1;\n#endif\n  return 0;\n}\n",
             "int f(void) {\n#if defined(B)\n  return 1;\n#endif\n  return 0;\n}\n"},
        };
        pairs.insert(pairs.end(), forLanguage.begin(), forLanguage.end());
    }
    // C has no try, so this pair stays outside the loop. With it the list holds 19 pairs, which
    // makes 38 comparisons.
    pairs.push_back({"conditional code directly inside try", "cpp",
                     "int f() {\n  try {\n#ifdef A\n    g(1);\n#endif\n  } catch (...) {\n  }\n  return 0;\n}\n",
                     "int f() {\n  try {\n#ifdef A\n    g(2);\n#endif\n  } catch (...) {\n  }\n  return 0;\n}\n"});
    expectAllDiffer(pairs);
}

// Covers string forms that run over a line end, in which a later line holds what looks like a
// comment. A reader that judges each line alone would cut "key: a // one" and "key: a // two" down
// to the same "key: a" and lose the edit. The state of being inside a string therefore has to
// carry over from line to line.
TEST(HiddenChangesTest, CommentMarkersInsideStringsThatSpanLinesAreText) {
    // Most forms appear at the top level, and several again inside a function. In the C++ pair
    // with a delimiter, the )" on the first line does not close the string, since only )x" does;
    // closing early would turn the marker on the next line into a real comment. In the C pairs the
    // backslash before the line end keeps an ordinary string open.
    expectAllDiffer({
        {"Go raw string", "go", "package p\n\nvar s = `first\nkey: a // one\n`\n",
         "package p\n\nvar s = `first\nkey: a // two\n`\n"},
        {"Go raw string in a function", "go",
         "package p\n\nfunc f() string {\n\treturn `first\nkey: a // one\n`\n}\n",
         "package p\n\nfunc f() string {\n\treturn `first\nkey: a // two\n`\n}\n"},
        {"JavaScript template literal", "javascript", "const s = `first\nkey: a // one\n`;\n",
         "const s = `first\nkey: a // two\n`;\n"},
        {"JavaScript template literal in a function", "javascript",
         "function f() {\n  return `first\nkey: a // one\n`;\n}\n",
         "function f() {\n  return `first\nkey: a // two\n`;\n}\n"},
        {"TypeScript template literal", "typescript", "const s: string = `first\nkey: a // one\n`;\n",
         "const s: string = `first\nkey: a // two\n`;\n"},
        {"Python triple-quoted string", "python", "s = \"\"\"first\nkey: a # one\n\"\"\"\n",
         "s = \"\"\"first\nkey: a # two\n\"\"\"\n"},
        {"Python triple-quoted string in a function", "python",
         "def f():\n    return '''first\nkey: a # one\n'''\n", "def f():\n    return '''first\nkey: a # two\n'''\n"},
        {"Rust raw string", "rust", "const S: &str = r#\"first\nkey: a // one\n\"#;\n",
         "const S: &str = r#\"first\nkey: a // two\n\"#;\n"},
        {"Rust string over lines", "rust", "fn f() -> &'static str {\n    \"first\nkey: a // one\n\"\n}\n",
         "fn f() -> &'static str {\n    \"first\nkey: a // two\n\"\n}\n"},
        {"C++ raw string", "cpp", "const char *s = R\"(first\nkey: a // one\n)\";\n",
         "const char *s = R\"(first\nkey: a // two\n)\";\n"},
        {"C++ raw string with a delimiter", "cpp", "const char *s = R\"x(first )\"\nkey: a // one\n)x\";\n",
         "const char *s = R\"x(first )\"\nkey: a // two\n)x\";\n"},
        {"C string continued with a backslash", "c", "const char *s = \"first \\\nkey: a // one\";\n",
         "const char *s = \"first \\\nkey: a // two\";\n"},
        {"C++ string continued with a backslash", "cpp", "const char *s = \"first \\\nkey: a // one\";\n",
         "const char *s = \"first \\\nkey: a // two\";\n"},
        {"Java text block", "java", "class A {\n  String s = \"\"\"\n    key: a // one\n    \"\"\";\n}\n",
         "class A {\n  String s = \"\"\"\n    key: a // two\n    \"\"\";\n}\n"},
        {"Dart triple-quoted string", "dart", "var s = '''first\nkey: a // one\n''';\n",
         "var s = '''first\nkey: a // two\n''';\n"},
    });
}

// In the first pair the letter b is the only difference, and s.len() gives 1 for both, so nothing
// but the token's own text can show that the type of s changed.
TEST(HiddenChangesTest, AStringsPrefixCounts) {
    // The byte prefix of a raw string was left out of its token, so a byte string and a text
    // string read the same.
    expectAllDiffer({
        {"Rust byte raw string against a raw string", "rust", "fn f() -> usize {\n    let s = br\"x\";\n    s.len()\n}\n",
         "fn f() -> usize {\n    let s = r\"x\";\n    s.len()\n}\n"},
        {"Rust byte raw string with hashes", "rust", "const S: &[u8] = br#\"a\"#;\n", "const S: &str = r#\"a\"#;\n"},
    });
}

// With c false from the start, the do-while form calls g() once and the while form not at all.
// Body and condition are the same on both sides, so the kind of loop has to survive when loops are
// brought to a common form. Go, Rust and Python have no do-while and are left out.
TEST(HiddenChangesTest, DoWhileDiffersFromWhile) {
    expectAllDiffer({
        {"do-while", "c", "void f(void) {\n  do {\n    g();\n  } while (c);\n}\n",
         "void f(void) {\n  while (c) {\n    g();\n  }\n}\n"},
        {"do-while", "cpp", "void f() {\n  do {\n    g();\n  } while (c);\n}\n",
         "void f() {\n  while (c) {\n    g();\n  }\n}\n"},
        {"do-while", "java", "class A {\n  void f() {\n    do {\n      g();\n    } while (c);\n  }\n}\n",
         "class A {\n  void f() {\n    while (c) {\n      g();\n    }\n  }\n}\n"},
        {"do-while", "dart", "void f() {\n  do {\n    g();\n  } while (c);\n}\n",
         "void f() {\n  while (c) {\n    g();\n  }\n}\n"},
        {"do-while", "javascript", "function f() {\n  do {\n    g();\n  } while (c);\n}\n",
         "function f() {\n  while (c) {\n    g();\n  }\n}\n"},
        {"do-while", "typescript", "function f(): void {\n  do {\n    g();\n  } while (c);\n}\n",
         "function f(): void {\n  while (c) {\n    g();\n  }\n}\n"},
    });
}

// Two situations are covered: code that follows an open literal, and an open literal that is the
// last thing in the file. In the first the return value changes from 1 to 2 on a later line, and
// it must count whether the lexer ends the literal at the line end or reads on.
TEST(HiddenChangesTest, WhatFollowsAnUnterminatedLiteralStillCounts) {
    std::vector<Pair> pairs;
    for (const char *lang : {"c", "cpp"}) {
        // The missing quote swallows the semicolon of its own line, so the declaration has no
        // visible end before f begins.
        pairs.push_back({"after an unterminated string", lang, "int a = 1;\nchar *s = \"abc;\nint f(void) { return 1; }\n",
                         "int a = 1;\nchar *s = \"abc;\nint f(void) { return 2; }\n"});
        pairs.push_back({"after an unterminated character", lang, "int a = 1;\nchar c = 'x;\nint f(void) { return 1; }\n",
                         "int a = 1;\nchar c = 'x;\nint f(void) { return 2; }\n"});
    }
    // The literal is the last thing in the file: what it holds still counts.
    for (const char *lang : {"c", "cpp", "dart", "java", "javascript", "typescript", "go", "rust", "python"}) {
        // The same text goes to all nine languages, though it is not a valid program in most of
        // them; the comparison has to cope with that. There is no line feed after the literal, so
        // the end of the input is the only thing that ends it, and a marker inside it is still
        // text.
        pairs.push_back({"an unterminated string at the end", lang, "x = 1;\ny = \"abc // one", "x = 1;\ny = \"abc // two"});
        // Only the very last character differs, which catches a lexer that stops short of the end
        // when the closing quote is missing.
        pairs.push_back({"an unterminated string at the end", lang, "x = 1;\ny = \"abc", "x = 1;\ny = \"abd"});
        // A single quote opens a string in some of these languages and a character in others, and
        // in Rust 'a can also be read as a lifetime. Whatever the reading, the letter after it
        // must count.
        pairs.push_back({"an unterminated character at the end", lang, "x = 1;\ny = 'a", "x = 1;\ny = 'b"});
    }
    // These three languages use the backtick for strings that may span lines. The line feed inside
    // is not an end, so the second line still belongs to the open literal.
    for (const char *lang : {"go", "javascript", "typescript"})
        pairs.push_back({"an unterminated raw or template string at the end", lang, "x = 1;\ny = `a\nb // one",
                         "x = 1;\ny = `a\nb // two"});
    // A C++ raw string ends only at its closing parenthesis and quote. Without them the literal
    // reaches to the end of the file, and both of its lines must be kept.
    pairs.push_back({"an unterminated raw string at the end", "cpp", "int x = 1;\nauto y = R\"(a\nb // one",
                     "int x = 1;\nauto y = R\"(a\nb // two"});
    pairs.push_back({"an unterminated raw string at the end", "rust", "const X: i32 = 1;\nconst Y: &str = r#\"a\nb // one",
                     "const X: i32 = 1;\nconst Y: &str = r#\"a\nb // two"});
    // Python needs its own pair because its comment marker is #.
    pairs.push_back({"an unterminated triple-quoted string at the end", "python", "x = 1\ny = \"\"\"a\nb # one",
                     "x = 1\ny = \"\"\"a\nb # two"});
    pairs.push_back({"an unterminated triple-quoted string at the end", "dart", "var x = 1;\nvar y = '''a\nb // one",
                     "var x = 1;\nvar y = '''a\nb // two"});
    // From here on each language gets its own source, because the code after the literal has to be
    // a function that the language's parser can recognise.
    pairs.push_back({"after an unterminated string", "dart", "var a = 1;\nvar s = 'abc;\nint f() { return 1; }\n",
                     "var a = 1;\nvar s = 'abc;\nint f() { return 2; }\n"});
    // Java has no free functions, so the open string and the method after it are both members of a
    // class.
    pairs.push_back({"after an unterminated string", "java",
                     "class A {\n  String s = \"abc;\n  int f() { return 1; }\n}\n",
                     "class A {\n  String s = \"abc;\n  int f() { return 2; }\n}\n"});
    pairs.push_back({"after an unterminated string", "go", "package p\n\nvar s = \"abc\nfunc f() int { return 1 }\n",
                     "package p\n\nvar s = \"abc\nfunc f() int { return 2 }\n"});
    pairs.push_back({"after an unterminated string", "javascript", "const s = 'abc;\nfunction f() { return 1; }\n",
                     "const s = 'abc;\nfunction f() { return 2; }\n"});
    pairs.push_back({"after an unterminated string", "python", "s = 'abc\ndef f():\n    return 1\n",
                     "s = 'abc\ndef f():\n    return 2\n"});
    expectAllDiffer(pairs);
}

// The left source is the start of the right one, which goes on for exactly one more token. A
// declaration cut off after its head has no body to parse, so a parser that gives up there could
// drop the last token without a trace. The complete function before it in most pairs gives both
// sides something that matches.
TEST(HiddenChangesTest, OneMoreTokenAtTheEndOfATruncatedFileCounts) {
    // The tokens are those that open a body or a section: a brace, or a colon in Python and after
    // a C++ access specifier. In the namespace pair the cut lies one level down, inside a
    // namespace that is itself still open. As each pair is also compared in reverse, losing the
    // token is covered as well as gaining it.
    expectAllDiffer({
        {"trailing {", "c", "int f(void) { return 1; }\nint g(void)", "int f(void) { return 1; }\nint g(void) {"},
        {"trailing {", "cpp", "int f() { return 1; }\nint g()", "int f() { return 1; }\nint g() {"},
        {"trailing {", "cpp", "namespace n {\nint f() { return 1; }\nclass A", "namespace n {\nint f() { return 1; }\nclass A {"},
        {"trailing {", "dart", "int f() { return 1; }\nint g()", "int f() { return 1; }\nint g() {"},
        {"trailing {", "rust", "fn f() -> i32 { 1 }\nfn g()", "fn f() -> i32 { 1 }\nfn g() {"},
        {"trailing {", "java", "class A {\n  int f() { return 1; }\n  int g()", "class A {\n  int f() { return 1; }\n  int g() {"},
        {"trailing {", "go", "package p\n\nfunc f() int { return 1 }\nfunc g()", "package p\n\nfunc f() int { return 1 }\nfunc g() {"},
        {"trailing {", "javascript", "function f() { return 1; }\nfunction g()", "function f() { return 1; }\nfunction g() {"},
        {"trailing {", "typescript", "function f(): number { return 1; }\nfunction g()",
         "function f(): number { return 1; }\nfunction g() {"},
        {"trailing :", "python", "def f():\n    return 1\ndef g()", "def f():\n    return 1\ndef g():"},
        {"trailing :", "python", "def f():\n    return 1\nclass A", "def f():\n    return 1\nclass A:"},
        {"trailing :", "cpp", "class A {\npublic", "class A {\npublic:"},
    });
}
