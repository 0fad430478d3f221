// The shared statement reader of the C-like languages, through every language that uses it:
// statement forms that end where the reader must stop early (a "do" without its "while", an
// "else" with nothing after it, a return or loop body without ";" before "}", a stray closer,
// an unclosed condition) must be read without a crash, and an edit inside them must never
// compare as identical.
#include "semantic/c_like_statements.h"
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

// Where a plain statement ends, by the form it is read in: which groups are passed whole, what
// counts a level, and whether the block that closes it ends it.
class PlainReader : public CLikeParser {
public:
    explicit PlainReader(TokList tokens) : CLikeParser(std::move(tokens), syntax()) {}
    int endOf(SimpleStatementForm form) {
        readPlainStatement(form);
        return pos;
    }

protected:
    AstExprPtr buildExpr(int, int, int startLine, int endLine) override { return makeExpr(startLine, endLine, QString()); }
    ForHeader readForHeader() override { return {}; }

private:
    static const CLikeSyntax &syntax() {
        static const CLikeSyntax s;
        return s;
    }
};

TEST(CLikeStatementsTest, PlainStatementsEndWhereTheirFormSays) {
    using K = TokKind;
    using G = SimpleStatementForm::Groups;
    struct Case {
        G groups;
        bool endsWithBlock;
        std::vector<K> kinds;
        int end; // the position after reading
    };
    const Case cases[] = {
        {G::none, false, {K::ident, K::lparen, K::semi, K::rparen, K::semi}, 3},
        {G::parens, false, {K::ident, K::lparen, K::semi, K::rparen, K::semi}, 5},
        {G::parens, false, {K::ident, K::lbracket, K::semi, K::rbracket, K::semi}, 3},
        {G::parensBrackets, false, {K::ident, K::lbracket, K::semi, K::rbracket, K::semi}, 5},
        {G::counted, false, {K::ident, K::lparen, K::semi, K::rparen, K::semi}, 5},
        {G::counted, false, {K::lbracket, K::lbrace, K::rbrace, K::rbracket, K::semi, K::ident}, 5},
        {G::counted, false, {K::ident, K::rparen, K::semi}, 1},
        {G::parens, false, {K::ident, K::rparen, K::semi}, 3},
        {G::none, false, {K::ident, K::rbrace, K::semi}, 1},
        {G::none, false, {K::lbrace, K::semi, K::rbrace, K::ident, K::semi, K::ident}, 5},
        {G::none, true, {K::lbrace, K::semi, K::rbrace, K::ident, K::semi}, 3},
        {G::parens, true, {K::ident, K::lparen, K::rparen, K::lbrace, K::lbrace, K::rbrace, K::rbrace, K::ident}, 7},
        {G::parens, false, {K::ident, K::lparen, K::ident}, 3},
        {G::parensBrackets, false, {K::ident, K::eof, K::semi}, 1},
        {G::counted, false, {K::lparen, K::lparen, K::rparen}, 3},
    };
    for (const Case &c : cases) {
        TokList list;
        for (K k : c.kinds) {
            Tok t;
            t.kind = k;
            t.text = u"t";
            list.push_back(t);
        }
        PlainReader reader(list);
        EXPECT_EQ(reader.endOf(SimpleStatementForm{c.groups, c.endsWithBlock}), c.end)
            << int(c.groups) << " " << c.endsWithBlock << " " << c.kinds.size();
    }
}

} // namespace
