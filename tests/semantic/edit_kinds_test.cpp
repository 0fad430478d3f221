// Kinds of real edit that a language's reader once dropped or misread, so that the semantic
// comparison called two different programs identical. Each pair must differ in both
// directions: in the rows (the check of every "same" on the two sides' tokens) and in the
// declarations' trees too, so that the reader itself sees the edit and the rows pair as they
// should.
#include "semantic/front_end.h"
#include "semantic/matcher.h"
#include "semantic/scanner.h"
#include "tests/semantic/semantic_pairs.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::semantic;
namespace pairs = pelidorn::semantic::testing;

namespace {

// Holds source pairs that the semantic comparison must tell apart and puts them through two tests.
// One asks comparesAsIdentical in both directions and compares the hashes of the two trees; the
// other cuts each side at each offset and follows the line numbers through the rows. A row added
// to the table enters both tests, and its length sets how many cuts are run. A second, smaller
// table lists pairs that must stay identical, so a comparison that called all pairs different
// would fail too.
struct EditPair {
    // Only a label for failure messages; it never reaches a parse.
    const char *what;
    // Picks the front end for both sides. It must be a name that frontEndFor knows, because
    // proofTokens dereferences the result without a check.
    const char *language;
    // The text as it stands after C++ has read its own escapes: a line feed is real here, while
    // the doubled backslash before u000a leaves one backslash for the Java front end to find.
    const char *left;
    const char *right;
};

// Built on the first call and kept for the rest of the run, so the returned reference stays valid
// and both tests walk the same rows. The rows point to string literals, which live as long as the
// program.
const std::vector<EditPair> &editPairs() {
    static const std::vector<EditPair> pairs = {
        // A line break ends a statement only where no operand or call can follow.
        {"a call on the next line", "javascript", "function f() {\n  const a = b\n  (c || d).run()\n}\n",
         "function f() {\n  const a = b;\n  (c || d).run()\n}\n"},
        {"an index on the next line", "typescript", "function f() {\n  let a = b\n  [1, 2].forEach(g)\n}\n",
         "function f() {\n  let a = b;\n  [1, 2].forEach(g)\n}\n"},
        {"a template on the next line", "javascript", "function f() {\n  x = tag\n  `text`\n}\n",
         "function f() {\n  x = tag;\n  `text`\n}\n"},
        {"a sign on the next line", "typescript", "function f() {\n  let a = b\n  - c\n}\n",
         "function f() {\n  let a = b;\n  - c\n}\n"},
        {"a plus on the next line", "javascript", "function f() {\n  let a = b\n  + c\n}\n",
         "function f() {\n  let a = b;\n  + c\n}\n"},
        {"a slash on the next line", "javascript", "function f() {\n  let a = b\n  /c/g.exec(s)\n}\n",
         "function f() {\n  let a = b;\n  /c/g.exec(s)\n}\n"},
        {"a slash on the next line (TypeScript)", "typescript", "function f() {\n  let a = b\n  /c/g.exec(s)\n}\n",
         "function f() {\n  let a = b;\n  /c/g.exec(s)\n}\n"},
        // Indentation decides where a Python statement belongs.
        {"an assignment moved out of an if", "python", "if c:\n    x = 1\n    y = 2\n", "if c:\n    x = 1\ny = 2\n"},
        {"an import moved into a try", "python", "try:\n    import a\nexcept E:\n    pass\nimport b\n",
         "try:\n    import a\nexcept E:\n    pass\n    import b\n"},
        {"a def moved into an else", "python", "if c:\n    pass\nelse:\n    pass\ndef f():\n    return 1\n",
         "if c:\n    pass\nelse:\n    pass\n    def f():\n        return 1\n"},
        {"a class moved into a with", "python", "with a:\n    x = 1\nclass C:\n    pass\n",
         "with a:\n    x = 1\n    class C:\n        pass\n"},
        {"a def moved out of a for", "python", "for i in r:\n    g(i)\n    def f():\n        return i\n",
         "for i in r:\n    g(i)\ndef f():\n    return i\n"},
        {"the condition of a module-level if", "python", "if a:\n    import x\n", "if b:\n    import x\n"},
        // Preprocessor lines in structs and bodies.
        {"a field under #if in a struct", "c", "struct s {\n#if A\n  int x;\n#endif\n};\n",
         "struct s {\n#if A\n  long x;\n#endif\n};\n"},
        {"the condition of #if in a struct", "c", "struct s {\n#if A\n  int x;\n#endif\n};\n",
         "struct s {\n#if B\n  int x;\n#endif\n};\n"},
        {"#pragma in a function", "cpp", "void f() {\n#pragma omp parallel\n  g();\n}\n",
         "void f() {\n#pragma omp single\n  g();\n}\n"},
        {"#undef in a namespace", "cpp", "namespace n {\n#undef A\nint x;\n}\n", "namespace n {\n#undef B\nint x;\n}\n"},
        {"#error in an enum", "c", "enum e {\n  A,\n#error one\n  B\n};\n", "enum e {\n  A,\n#error two\n  B\n};\n"},
        {"#line in an initialiser", "c", "int t[] = {\n  1,\n#line 10\n  2\n};\n", "int t[] = {\n  1,\n#line 20\n  2\n};\n"},
        {"#define in a struct", "c", "struct s {\n  int x;\n#define X 1\n};\n", "struct s {\n  int x;\n#define X 2\n};\n"},
        {"#define in a typedef struct", "c", "typedef struct {\n  int x;\n#\tdefine X 1\n#\tdefine Y 2\n  int y;\n} s;\n",
         "typedef struct {\n  int x;\n#\tdefine X 1Edited\n#\tdefine Y 2\n  int y;\n} s;\n"},
        {"a field under #ifdef in a union", "c", "union u {\n  int a;\n#ifdef A\n  char b;\n#endif\n};\n",
         "union u {\n  int a;\n#ifdef A\n  short b;\n#endif\n};\n"},
        {"#pragma in a struct", "c", "struct s {\n#pragma pack(1)\n  int x;\n};\n", "struct s {\n#pragma pack(2)\n  int x;\n};\n"},
        {"#warning in a class", "cpp", "class A {\n#warning one\n  int x;\n};\n", "class A {\n#warning two\n  int x;\n};\n"},
        {"#undef in a function", "c", "int f(void) {\n#undef A\n  return 1;\n}\n", "int f(void) {\n#undef B\n  return 1;\n}\n"},
        // Literals whose contents look like comments or quotes.
        {"// inside a regular expression", "javascript", "function f(s) {\n  return s.split(/[//]/); g(1)\n}\n",
         "function f(s) {\n  return s.split(/[//]/); g(2)\n}\n"},
        {"a quote inside a regular expression", "typescript",
         "function f(s) {\n  s.replace(/'/g, '');\n  return 'a b';\n}\n",
         "function f(s) {\n  s.replace(/'/g, '');\n  return 'a  b';\n}\n"},
        // Comment boundaries only the language knows.
        {"a // comment spliced onto the next line", "cpp", "int f() {\n  // note \\\n  g();\n  return 1;\n}\n",
         "int f() {\n  // note\n  g();\n  return 1;\n}\n"},
        {"a // comment spliced onto the next line (C)", "c", "int f(void) {\n  // note \\\n  g();\n  return 1;\n}\n",
         "int f(void) {\n  // note\n  g();\n  return 1;\n}\n"},
        {"a // comment spliced onto a constructor", "cpp",
         "class A {\n  /// doc\n  A(int x)\n  : y(x) { }\n  int y;\n};\n",
         "class A {\n  /// doc \\\n  A(int x)\n  : y(x) { }\n  int y;\n};\n"},
        {"a // comment spliced inside #if", "cpp", "#if A\nclass B {\n  // doc\n  int f();\n};\n#endif\n",
         "#if A\nclass B {\n  // doc \\\n  int f();\n};\n#endif\n"},
        {"a // comment spliced onto a template", "cpp", "/// doc\ntemplate<typename T>\ninline bool f(T x) { return x; }\n",
         "/// doc \\\ntemplate<typename T>\ninline bool f(T x) { return x; }\n"},
        {"an escaped line feed ends a Java comment", "java",
         "class A {\n  int f() {\n    // x \\u000a g();\n    return 1;\n  }\n}\n",
         "class A {\n  int f() {\n    // x \\u000a h();\n    return 1;\n  }\n}\n"},
        {"an escaped */ ends a Java comment", "java", "class A {\n  /* a \\u002a/ int x = 1; /* b */\n}\n",
         "class A {\n  /* a \\u002a/ int x = 2; /* b */\n}\n"},
        // What the preprocessor tells apart.
        {"function-like against object-like macro", "c", "#define F(x) (x)\n", "#define F (x) (x)\n"},
        {"<x> against \"x\"", "cpp", "#include <x.h>\nint a;\n", "#include \"x.h\"\nint a;\n"},
        {"function-like against object-like macro (C++)", "cpp", "#define F(x) (x)\nint a;\n", "#define F (x) (x)\nint a;\n"},
        {"<x> against \"x\" (C)", "c", "#include <x.h>\nint a;\n", "#include \"x.h\"\nint a;\n"},
        // White space inside a literal that an odd quote came before.
        {"a ''' string holding an apostrophe", "python", "s = '''it's  two'''\n", "s = '''it's two'''\n"},
        {"a \"\"\" string holding one quote", "python", "s = \"\"\"a \" b  c\"\"\"\n", "s = \"\"\"a \" b c\"\"\"\n"},
        {"a Dart ''' string", "dart", "var s = '''it's  two''';\n", "var s = '''it's two''';\n"},
        {"a string after a digit separator", "cpp", "int n = 1'000;\nconst char *s = \"a  b\";\n",
         "int n = 1'000;\nconst char *s = \"a b\";\n"},
        // A comment marker read inside a literal.
        {"a Dart raw string ending in a backslash", "dart", "var a = r'x\\'; var b = 1; // c\n",
         "var a = r'x\\'; var b = 2; // c\n"},
        {"a raw string over lines inside #if", "cpp", "#if A\nconst char *s = R\"(\n// x\n)\";\n#endif\n",
         "#if A\nconst char *s = R\"(\n// y\n)\";\n#endif\n"},
        {"a digit separator inside #if", "cpp", "#if A\nint n = 1'000; int m = 1;\n#endif\n",
         "#if A\nint n = 1'000; int m = 2;\n#endif\n"},
        {"inline namespace", "cpp", "inline namespace v1 {\nint x;\n}\n", "namespace v1 {\nint x;\n}\n"},
        {"inline namespace inside a namespace", "cpp", "namespace a {\ninline namespace v1 {\nint x;\n}\n}\n",
         "namespace a {\nnamespace v1 {\nint x;\n}\n}\n"},
        // An unterminated literal at the end of the text, after a complete declaration.
        {"an open string at the end (C)", "c", "int x = 1; \"abc def", "int x = 1; \"abc xyz"},
        {"an open character literal at the end", "cpp", "int x = 1; 'abc def", "int x = 1; 'abc xyz"},
        {"an open string at the end (Go)", "go", "package p\nvar x = 1; \"abc def", "package p\nvar x = 1; \"abc xyz"},
        {"an open string at the end (JavaScript)", "javascript", "let x = 1; \"abc def", "let x = 1; \"abc xyz"},
        {"an open string at the end (Rust)", "rust", "fn f() {} \"abc def", "fn f() {} \"abc xyz"},
        {"an open string at the end (TypeScript)", "typescript", "let x: number = 1; \"abc def", "let x: number = 1; \"abc xyz"},
        {"an open string at the end (Java)", "java", "class A {} \"abc def", "class A {} \"abc xyz"},
        {"an open string at the end (Dart)", "dart", "var x = 1; 'abc def", "var x = 1; 'abc xyz"},
        {"an open string at the end (Python)", "python", "x = 1; 'abc def", "x = 1; 'abc xyz"},
        // Comments that the language's tools read as instructions.
        {"a //go: directive", "go", "package p\n//go:noinline\nfunc f() {}\n", "package p\n//go:nosplit\nfunc f() {}\n"},
        {"a +build line", "go", "// +build linux\n\npackage p\n", "// +build windows\n\npackage p\n"},
        {"the cgo preamble", "go", "package p\n// #include <a.h>\nimport \"C\"\n",
         "package p\n// #include <b.h>\nimport \"C\"\n"},
        {"a reference directive", "typescript", "/// <reference path=\"a.d.ts\" />\nlet x = 1;\n",
         "/// <reference path=\"b.d.ts\" />\nlet x = 1;\n"},
        {"the shebang", "python", "#!/usr/bin/python2\nx = 1\n", "#!/usr/bin/python3\nx = 1\n"},
        {"the coding line", "python", "# -*- coding: latin-1 -*-\nx = 1\n", "# -*- coding: utf-8 -*-\nx = 1\n"},
    };
    return pairs;
}

// Compares the two root hashes instead of walking the trees, so it relies on a root's hash
// reflecting the nodes below it. A side without a tree gives false, the same answer as two trees
// that differ.
bool treesEqual(const EditPair &pair) {
    const auto left = parseToUsir(QString::fromUtf8(pair.language), QString::fromUtf8(pair.left));
    const auto right = parseToUsir(QString::fromUtf8(pair.language), QString::fromUtf8(pair.right));
    return left && right && left->hash == right->hash;
}

// A text's tokens as the check of a "same" reads them, each as its kind and what it says.
QStringList proofTokens(const QString &language, const QString &text) {
    // An entry joins kind and content, as in ident:x, so tokens of different kinds stay different
    // even when they say the same. A token's body, where the scan gives it one, stands in for its
    // source text.
    QStringList out;
    // The tokens are views into text, which the caller keeps alive during the loop; the strings
    // appended are built anew and don't depend on it afterwards.
    for (const Tok &t : scanProofTokens(text, *frontEndFor(language)->description))
        out.append(tokKindName(t.kind) + QLatin1Char(':') + (t.body ? *t.body : t.text.toString()));
    return out;
}

} // namespace

// The checks are EXPECT, so one failing row doesn't hide the rows after it, and the message tells
// which of the three questions failed.
TEST(EditKindsTest, EveryKindShowsInBothDirections) {
    for (const EditPair &pair : editPairs()) {
        const QString language = QString::fromUtf8(pair.language);
        const QString left = QString::fromUtf8(pair.left), right = QString::fromUtf8(pair.right);
        EXPECT_FALSE(pairs::comparesAsIdentical(language, left, right)) << pair.language << ": " << pair.what;
        // The comparison takes a left and a right side, and its answer for one order doesn't prove
        // the answer for the other.
        EXPECT_FALSE(pairs::comparesAsIdentical(language, right, left)) << pair.language << " (reversed): " << pair.what;
        // Asked once, since equality of two hashes doesn't depend on order. The rows can't answer
        // for it: the token check may tell a pair apart whose trees still hash equal.
        EXPECT_FALSE(treesEqual(pair)) << pair.language << ", the reader: " << pair.what;
    }
}

// Equal on purpose: layout, comments and the semicolons the language inserts itself.
TEST(EditKindsTest, LayoutCommentsAndInsertedSemicolonsStaySame) {
    // Near neighbours of the rows above that must not count as edits. The break before c() does
    // end a = b, because a name can't continue that expression, and return ends at its line break
    // even though a parenthesis follows. The Go comments are no directives, unlike //go:noinline,
    // and the blank line and the changed comment in Python leave the indentation alone.
    const struct {
        const char *language, *left, *right;
    } pairs[] = {
        {"javascript", "function f() {\n  a = b\n  c()\n}\n", "function f() {\n  a = b;\n  c()\n}\n"},
        {"javascript", "function f() {\n  return\n  (x)\n}\n", "function f() {\n  return;\n  (x)\n}\n"},
        {"cpp", "int f() {\n  return 1; // one\n}\n", "int f() {\n  return  1; // uno\n}\n"},
        {"go", "package p\n// plain\nfunc f() {}\n", "package p\n// other\nfunc f() {}\n"},
        {"python", "x = 1  # a\n\ny = 2\n", "x = 1  # b\ny = 2\n"},
    };
    // The array hides the namespace alias of the same name for ordinary use only. Before :: the
    // language ignores variables, so pairs::comparesAsIdentical still reaches the helper.
    for (const auto &pair : pairs)
        EXPECT_TRUE(pairs::comparesAsIdentical(QString::fromUtf8(pair.language), QString::fromUtf8(pair.left),
                                                 QString::fromUtf8(pair.right)))
            << pair.language << ": " << pair.left;
}

// Every prefix of each side of the pairs above (a file cut anywhere, inside a literal, a
// directive or a block) against the whole: the comparison ends, and its rows hold every line of
// both sides once, in order, so that no text is lost.
TEST(EditKindsTest, TruncatedInputsEndAndLoseNoLine) {
    // A text of n characters gives n + 1 comparisons, so a long row costs far more here than in
    // the first test.
    for (const EditPair &pair : editPairs()) {
        const QString language = QString::fromUtf8(pair.language);
        for (const char *side : {pair.left, pair.right}) {
            const QString whole = QString::fromUtf8(side);
            // split keeps the empty piece after a final line feed, so "x = 1" with a line feed
            // counts as two lines. The rows have to hold that empty line as well, or the count at
            // the end falls short.
            const QStringList wholeLines = whole.split(QLatin1Char('\n'));
            // Both ends are included: cut 0 is an empty text, which split still gives as one empty
            // line, and the last cut compares the whole with itself.
            for (int cut = 0; cut <= whole.size(); ++cut) {
                const QStringList cutLines = whole.left(cut).split(QLatin1Char('\n'));
                DiffOptions options;
                options.language = language;
                // When no rows come back, the loop goes on to the next cut, and neither the row
                // checks nor the token check below run for this one.
                const auto rows = trySemanticDiff(cutLines, wholeLines, language, options);
                if (!rows)
                    continue; // the line diff, which holds every line
                // The last line number seen on each side. Numbers start at 1 and ++ gives the next
                // one expected: after 1 and 2, a row with 2 again or with 4 fails against 3.
                int left = 0, right = 0;
                for (const DiffLine &row : *rows) {
                    if (row.isEntityHeader)
                        continue;
                    // A row may hold a line of one side only, so each counter moves on its own; a
                    // row with both lines moves both.
                    if (row.leftLine) {
                        EXPECT_EQ(*row.leftLine, ++left) << pair.what << " cut at " << cut;
                    }
                    if (row.rightLine) {
                        EXPECT_EQ(*row.rightLine, ++right) << pair.what << " cut at " << cut;
                    }
                }
                // Catches lines missing at the end. Rows 1 and 2 of a three-line text pass the
                // checks in the loop, and only comparing 2 with 3 here shows the loss.
                EXPECT_EQ(left, int(cutLines.size())) << pair.language << ": " << pair.what << " cut at " << cut;
                EXPECT_EQ(right, int(wholeLines.size())) << pair.language << ": " << pair.what << " cut at " << cut;
                // What was cut off counts unless it held no token (a comment, blanks, a semicolon
                // the language inserts itself).
                if (proofTokens(language, whole.left(cut)) != proofTokens(language, whole)) {
                    // At the last cut the two token lists are the same, so a text is never asked
                    // to differ from itself.
                    EXPECT_FALSE(pairs::comparesAsIdentical(language, whole.left(cut), whole))
                        << pair.language << ": " << pair.what << " cut at " << cut;
                }
            }
        }
    }
}
