// The shared statement reader of the C-like languages, through every language that uses it:
// statement forms that end where the reader must stop early (a "do" without its "while", an
// "else" with nothing after it, a return or loop body without ";" before "}", a stray closer,
// an unclosed condition) must be read without a crash, and an edit inside them must never
// compare as identical.
#include "tests/semantic/semantic_pairs.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::semantic;
using pelidorn::semantic::testing::comparesAsIdentical;

namespace {

TEST(CLikeStatementsTest, EditsInStatementsThatEndEarlyAlwaysCount) {
    struct Language {
        const char *id;
        const char *wrapper; // %1 stands for the body
    };
    const Language languages[] = {
        {"c", "int f() {\n%1\n}\n"},
        {"cpp", "int f() {\n%1\n}\n"},
        {"java", "class A {\n  void f() {\n%1\n  }\n}\n"},
        {"dart", "void f() {\n%1\n}\n"},
        {"javascript", "function f() {\n%1\n}\n"},
        {"typescript", "function f(): void {\n%1\n}\n"},
        {"go", "package p\n\nfunc f() {\n%1\n}\n"},
        {"rust", "fn f() {\n%1\n}\n"},
    };
    struct Body {
        const char *left;
        const char *right;
    };
    const Body bodies[] = {
        {"do x();", "do y();"},
        {"do { x(); }", "do { y(); }"},
        {"if (a) x(); else", "if (a) y(); else"},
        {"if (a) { x(); } else if (b) { x(); }", "if (a) { x(); } else if (c) { x(); }"},
        {"return x", "return y"},
        {"while (a) x()", "while (a) y()"},
        {"for (;;) x();", "for (;;) y();"},
        {"label: x();", "label: y();"},
        {"try { x(); } catch (e) { x(); } z();", "try { x(); } catch (e) { x(); } w();"},
        {"f(1)); x();", "f(1)); y();"},
        {"if ((a) x();", "if ((b) x();"},
        {"if (!a) x(); else y();", "if (!a) y(); else x();"},
    };
    for (const Language &language : languages) {
        const QString wrapper = QString::fromUtf8(language.wrapper);
        const QString id = QString::fromUtf8(language.id);
        for (const Body &body : bodies) {
            const QString left = wrapper.arg(QString::fromUtf8(body.left));
            const QString right = wrapper.arg(QString::fromUtf8(body.right));
            EXPECT_FALSE(comparesAsIdentical(id, left, right)) << language.id << ": " << body.left;
            EXPECT_FALSE(comparesAsIdentical(id, right, left)) << language.id << " (reversed): " << body.left;
        }
    }
}

} // namespace
