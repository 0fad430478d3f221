// The Python front end: layout tokens, parser records, converter shapes, and that no real change
// of Python code hashes equal while the rewrite-rule equivalents still do.
#include "semantic/front_end.h"
#include "semantic/rewrite_rules.h"
#include "semantic/lang/python/python_front_end.h"

#include "tests/semantic/front_end_harness.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::semantic;
using namespace pelidorn::semantic::python;
using namespace pelidorn::semantic::testing;

namespace {

// Feeds small Python snippets and the orders.py fixture through the front end and checks what
// comes out at successive stages: tokens from the lexer, declaration and statement records from
// the parser, tree shapes, rule names and hashes from the converter, and exit results from a
// headless compare. The helpers here flatten tokens into text or wrap statements in a function, so
// that most tests are tables of source and expected form. Shape tests pin how a form is rewritten,
// and hash tests pin that the rewriting merges equivalent code without merging different code. The
// tests share no state, but expected line numbers and list positions depend on the fixture's exact
// layout.
QString fixture(const char *name) { return fixtureOf("python", name); }

// kind:text, with layout tokens as their kind name only; eof left out.
QString tokenForms(const char *src) {
    QStringList out;
    for (const Tok &t : lexPython(q(src))) {
        if (t.kind == TokKind::eof)
            continue;
        // Layout tokens are written in upper case and without text, so a NEWLINE in an expected
        // string cannot be confused with a kind:text token, and blanks or line feeds never leak
        // into the comparison.
        if (t.kind == TokKind::newline || t.kind == TokKind::indent || t.kind == TokKind::dedent)
            out << tokKindName(t.kind).toUpper();
        else
            out << tokKindName(t.kind) + QLatin1Char(':') + t.text.toString();
    }
    return out.join(' ');
}

UsirNodePtr firstDecl(const QString &src) { return firstDeclOf(parsePython, src); }

// The statements of "def f():" with this body (lines of the body indented by four spaces).
AstStmtList body(const char *src) {
    QString text = QStringLiteral("def f():\n");
    for (const QString &l : q(src).split('\n'))
        text += QStringLiteral("    ") + l + QLatin1Char('\n');
    auto r = parsePythonDecls(text);
    // A snippet that yields no declaration is reported with its source and gives an empty list, so
    // a caller should check the size before it indexes. The cast below is unchecked and holds
    // because the text starts with a def.
    if (r.decls.empty()) {
        ADD_FAILURE() << src;
        return {};
    }
    return std::static_pointer_cast<const AstFunctionDecl>(r.decls[0])->body;
}

} // namespace

TEST(PythonLexerTest, LayoutAndTokenForms) {
    struct Case { const char *src; const char *forms; };
    // Empty input gives no token besides eof, while a last line without a line feed still gets its
    // NEWLINE. Blank and comment lines leave no layout token, and a line feed inside brackets or
    // after a backslash ends nothing. In the row with widths 0, 4, 2, 0, the step from 4 to 2
    // gives the one DEDENT, and the step from 2 to 0 gives none because 2 already stands for the
    // bottom level.
    const Case cases[] = {
        {"", ""},
        {"x = 1", "ident:x eq:= number:1 NEWLINE"},
        {"if a:\n\n  # note\n    \n  b\nc\n", "keyword:if ident:a colon:: NEWLINE INDENT ident:b NEWLINE DEDENT ident:c NEWLINE"},
        {"f(a,\n      b)\nx = 1 + \\\n        2\n", "ident:f lparen:( ident:a comma:, ident:b rparen:) NEWLINE ident:x eq:= "
                                                   "number:1 op:+ number:2 NEWLINE"},
        // A tab and eight spaces are the same level.
        {"if a:\n\tb\n        c\n", "keyword:if ident:a colon:: NEWLINE INDENT ident:b NEWLINE ident:c NEWLINE DEDENT"},
        // Dedenting to a width between two levels closes one and takes the place of the level below.
        {"a\n    b\n  c\nd\n", "ident:a NEWLINE INDENT ident:b NEWLINE DEDENT ident:c NEWLINE ident:d NEWLINE"},
        {"rb'abc' f'{a}' bar'x'", "string:rb'abc' string:f'{a}' ident:bar string:'x' NEWLINE"},
        {"0B1 0x1f 1.e5 1j x:=2 a->b ;", "number:0 ident:B1 number:0x1f number:1.e5 number:1 ident:j ident:x colon:: "
                                         "eq:= number:2 ident:a op:-> ident:b other:; NEWLINE"},
        {"not a != b ** c //= d", "keyword:not ident:a op:!= ident:b op:** ident:c op:// eq:= ident:d NEWLINE"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokenForms(c.src), q(c.forms)) << c.src;
}

TEST(PythonLexerTest, LinesAfterContinuationsAndStrings) {
    // A backslash continuation and an escaped line feed inside a literal both count their line;
    // an open triple-quoted literal runs to the end, an open single-quoted one to its line end.
    TokList t = lexPython(q("a = 'x\\\ny'\nb = \"\"\"p\nq\"\"\" \\\n  + c\nd = 'open\ne = '''never"));
    QStringList forms;
    for (const Tok &k : t)
        if (k.kind == TokKind::ident || k.kind == TokKind::string)
            forms << k.text.toString() + QLatin1Char('@') + QString::number(k.line);
    EXPECT_EQ(forms, (QStringList{"a@1", "'x\\\ny'@1", "b@3", "\"\"\"p\nq\"\"\"@3", "c@5", "d@6", "'open@6", "e@7",
                                  "'''never@7"}));
}

TEST(PythonParserTest, DeclarationRecords) {
    auto r = parsePythonDecls(fixture("orders.py"));
    EXPECT_EQ(r.failedCount, 0);
    QStringList top;
    for (const auto &d : r.decls) {
        // The name fallback "?" turns a missing name into a readable mismatch. A declaration that
        // matches none of these casts adds nothing to the list, so a new record type needs its own
        // branch here to be noticed.
        if (auto f = std::dynamic_pointer_cast<const PythonFunctionDecl>(d))
            top << QStringLiteral("def %1 %2-%3").arg(f->name.value_or("?")).arg(f->startLine).arg(f->endLine);
        else if (auto c = std::dynamic_pointer_cast<const PythonClassDecl>(d))
            top << QStringLiteral("class %1 %2-%3 @%4").arg(c->name.value_or("?")).arg(c->startLine).arg(c->endLine)
                       .arg(c->decorators.join(','));
        else if (auto v = std::dynamic_pointer_cast<const AstVariableDecl>(d))
            top << QStringLiteral("var %1 %2").arg(v->name.value_or("?"), v->text);
        else if (auto i = std::dynamic_pointer_cast<const AstImportDecl>(d))
            top << QStringLiteral("import %1").arg(i->path);
    }
    // The ending "if __name__" line is skipped; its block's call declares nothing.
    EXPECT_EQ(top, (QStringList{"import import os", "import from collections import defaultdict as dd",
                                "var LIMIT : int = 10", "var names = [ ] , { }", "class Order 10-27 @dataclass",
                                "def summarize 30-46"}));
    // Index 4 follows from the list checked above: two imports, two variables, then Order. A
    // declaration added to the fixture before the class moves this index.
    auto order = std::static_pointer_cast<const PythonClassDecl>(r.decls[4]);
    QStringList members;
    for (const auto &m : order->members) {
        if (auto f = std::dynamic_pointer_cast<const PythonFunctionDecl>(m))
            members << QStringLiteral("def %1 %2-%3 %4").arg(f->name.value_or("?")).arg(f->startLine).arg(f->endLine)
                           .arg(f->decorators.join(','));
        else if (auto c = std::dynamic_pointer_cast<const PythonClassDecl>(m))
            members << QStringLiteral("class %1").arg(c->name.value_or("?"));
        else if (auto v = std::dynamic_pointer_cast<const AstVariableDecl>(m))
            members << QStringLiteral("var %1 %2").arg(v->name.value_or("-"), v->text);
    }
    // The docstring is kept as a variable without a name whose text is the literal, hence the "-".
    // Methods without decorators end in a blank, because the joined decorator list is empty.
    EXPECT_EQ(members, (QStringList{"var - \"\"\"One order.\"\"\"", "var total = 0", "def __init__ 14-15 ",
                                    "def size 18-19 property", "def fetch 21-24 ", "class Line"}));
}

TEST(PythonParserTest, StatementRecords) {
    AstStmtList s = body("while True:\n    if done: break\n    step()\nwhile 1:\n    if done: break");
    ASSERT_EQ(s.size(), 2u);
    // The leading "if done: break" moves into the loop condition as its negation, which leaves
    // step() as the single statement of the body.
    auto folded = std::static_pointer_cast<const AstWhile>(s[0]);
    EXPECT_EQ(folded->normRules, QStringList{rule::whileTrueBreak});
    // The loop runs while the break test is false.
    EXPECT_EQ(folded->cond->text, q("not ( done )"));
    EXPECT_EQ(std::static_pointer_cast<const AstBlock>(folded->body)->stmts.size(), 1u);
    // This loop is written with 1 instead of True and has nothing after the break test; its record
    // carries no rewrite rule.
    EXPECT_TRUE(std::static_pointer_cast<const AstWhile>(s[1])->normRules.isEmpty());

    s = body("for x in items: total += x\nafter()");
    ASSERT_EQ(s.size(), 2u);
    // A for loop is recorded as a while whose condition is the constant true. The condition is
    // therefore the same for any iterable, and the header kept in detail is what tells two such
    // loops apart.
    auto loop = std::static_pointer_cast<const AstWhile>(s[0]);
    EXPECT_EQ(loop->cond->text, q("true"));
    EXPECT_EQ(loop->detail, q("for x in items"));
    EXPECT_EQ(std::static_pointer_cast<const AstBlock>(loop->body)->stmts.size(), 1u);

    struct Ternary { const char *src; bool split; };
    // The conditional is split when it is the whole returned value. Inside a comprehension or a
    // lambda it is just a part of a larger expression, and splitting there would tear that
    // expression apart.
    for (Ternary c : {Ternary{"return a if c else b", true}, Ternary{"return [a if c else b for x in y]", false},
                      Ternary{"return lambda: a if c else b", false}}) {
        auto ret = std::static_pointer_cast<const AstReturn>(body(c.src).at(0));
        EXPECT_EQ(ret->value->isTernary(), c.split) << c.src;
        if (c.split) {
            // Python writes the then value first: "a if c else b" has c as its condition, a as
            // then and b as else.
            EXPECT_EQ(ret->value->ternaryCond->text, q("c"));
            EXPECT_EQ(ret->value->ternaryThen->text, q("a"));
            EXPECT_EQ(ret->value->ternaryElse->text, q("b"));
        }
    }

    s = body("if x:\n    a()\nelif y:\n    b()\nelse:\n    c()");
    ASSERT_EQ(s.size(), 1u);
    auto chain = std::static_pointer_cast<const AstIf>(s[0]);
    ASSERT_EQ(chain->else_->kind, StmtKind::if_);
    EXPECT_EQ(std::static_pointer_cast<const AstIf>(chain->else_)->else_->kind, StmtKind::block);
    EXPECT_EQ(chain->endLine, 7);
    // "not" binds tighter than "and", so this reads (not a) and b. Treating it as the negation of
    // "a and b" would be wrong: with a and b both false, the condition is false but that negation
    // is true.
    EXPECT_FALSE(std::static_pointer_cast<const AstIf>(body("if not a and b: x()").at(0))->cond->negatedInner);
}

TEST(PythonParserTest, CompoundStatementsAndUnexpectedIndents) {
    // A with block is one statement that holds its block and ends on the block's last line; a
    // nested def's block stays in the same suite, so the function goes on after it.
    auto r = parsePythonDecls(q("def f():\n    with a:\n        b()\n\n\n    def g():\n        return 1\n"
                                "    return g\n\n\nx = 1\n"));
    ASSERT_EQ(r.decls.size(), 2u);
    auto f = std::static_pointer_cast<const AstFunctionDecl>(r.decls[0]);
    EXPECT_EQ(f->endLine, 8);
    ASSERT_EQ(f->body.size(), 4u);
    auto with = std::static_pointer_cast<const AstSimpleStmt>(f->body[0]);
    // The block is flattened into the statement's text with braces and semicolons, so a change
    // inside a with block changes the text of the statement.
    EXPECT_EQ(with->text, q("with a : { b ( ) ; }"));
    EXPECT_EQ(with->endLine, 3);
    EXPECT_EQ(std::static_pointer_cast<const AstSimpleStmt>(f->body[1])->text, q("def g ( ) :"));
    EXPECT_EQ(f->body[2]->kind, StmtKind::block);
    EXPECT_EQ(f->body[3]->kind, StmtKind::return_);
}

TEST(PythonConverterTest, Shapes) {
    struct Case { const char *src; const char *shape; QStringList rules; };
    // The expected rules are compared in order. Guard clause: "if not ok: return" followed by a()
    // and b() becomes an if on ok that holds both calls. The if/else with two returns and the
    // conditional return reach the same shape but list different rules. A negated if without an
    // else gets an empty then block, and its old body moves to the else side.
    const Case cases[] = {
        {"def f():\n    if not ok: return\n    a()\n    b()\n", "function[name(f) if[expr(ok) block[expr(a ( )) expr(b ( ))]]]",
         {rule::guardClause}},
        {"def f():\n    if c: return a\n    else: return b\n", "function[name(f) return[if[expr(c) expr(a) expr(b)]]]",
         {rule::returnIfFold, rule::ternaryToIf}},
        {"def f():\n    return a if c else b\n", "function[name(f) return[if[expr(c) expr(a) expr(b)]]]",
         {rule::ternaryToIf}},
        {"def f():\n    if not x:\n        y()\n    z()\n", "function[name(f) if[expr(x) block block[expr(y ( ))]] expr(z ( ))]",
         {rule::ifNegSwap}},
        {"x: int = 5\n", "variable(: int = 5)[name(x)]", {}},
        {"import os\n", "import[name(import os)]", {}},
        {"class A:\n    @staticmethod\n    def m():\n        for x in y: pass\n",
         "class[name(A) function[name(m) annotation(staticmethod) while[expr(true) block[expr(pass)]]]]",
         {rule::forInToWhile}},
    };
    for (const Case &c : cases) {
        auto d = firstDecl(q(c.src));
        EXPECT_EQ(shape(*d), q(c.shape)) << c.src;
        EXPECT_EQ(d->normRules(), c.rules) << c.src;
    }
}

TEST(PythonConverterTest, EquivalentFormsHashEqualAndRealChangesDoNot) {
    struct Pair { const char *a; const char *b; bool equal; };
    // The unequal pairs each change one thing that a rewrite or a flattened record could lose,
    // such as a parameter, a return type, async, a decorator argument, a base class or a
    // docstring. The "while True" pair guards the direction of the fold: the first loop runs until
    // done holds, the second as long as it holds.
    const Pair pairs[] = {
        {"def f():\n    if not c:\n        a()\n    else:\n        b()\n",
         "def f():\n    if c:\n        b()\n    else:\n        a()\n", true},
        {"def f():\n    if c:\n        return 1\n    else:\n        return 2\n", "def f():\n    return 1 if c else 2\n",
         true},
        {"def f():\n    x = 1  # note\n\n    return x\n", "def f():\n    x = 1\n    return x\n", true},
        {"def f(a):\n    pass\n", "def f(a, b):\n    pass\n", false},
        {"def f() -> int:\n    pass\n", "def f() -> str:\n    pass\n", false},
        {"async def f():\n    pass\n", "def f():\n    pass\n", false},
        {"@app.route('/a')\ndef f():\n    pass\n", "@app.route('/b')\ndef f():\n    pass\n", false},
        {"class A(B):\n    pass\n", "class A(C):\n    pass\n", false},
        {"class A:\n    '''one'''\n", "class A:\n    '''two'''\n", false},
        {"class A:\n    x += 1\n", "class A:\n    x += 2\n", false},
        {"class A: x = 1\n", "class A: x = 2\n", false},
        {"def f():\n    for x in a:\n        g(x)\n", "def f():\n    for x in b:\n        g(x)\n", false},
        {"def f():\n    with open(a) as h:\n        h.read()\n", "def f():\n    with open(a) as h:\n        h.write()\n",
         false},
        {"def f():\n    try:\n        a()\n    except E:\n        b()\n",
         "def f():\n    try:\n        a()\n    except E:\n        c()\n", false},
        {"a, b = 1, 2\n", "a, c = 1, 2\n", false},
        {"def f():\n    if not a and b:\n        x()\n    else:\n        y()\n",
         "def f():\n    if a and b:\n        y()\n    else:\n        x()\n", false},
        {"def f():\n    while True:\n        if done: break\n        step()\n", "def f():\n    while done:\n        step()\n",
         false},
        {"def f():\n    def g():\n        return 1\n    return g\n", "def f():\n    def g():\n        return 2\n    return g\n",
         false},
    };
    for (const Pair &p : pairs) {
        // The hash covers the first declaration of the source, so the difference within a pair has
        // to lie inside that declaration to be tested.
        const qint64 a = firstDecl(q(p.a))->hash;
        const qint64 b = firstDecl(q(p.b))->hash;
        EXPECT_EQ(a == b, p.equal) << p.a << "  |  " << p.b;
    }
}

TEST(PythonRobustnessTest, GarbledTruncatedAndDeepInputsReturn) {
    const QString src = fixture("orders.py");
    // For the cut and garbled sources the check is that parsing returns at all; the result is
    // ignored, since a damaged source may or may not give a tree.
    for (int cut = 0; cut < src.size(); cut += 11)
        parsePython(src.left(cut));
    QString garbled = src;
    // The step 13 shares no factor with 8, so eight successive edits use all eight characters: i =
    // 0, 13, 26, 39 pick positions 0, 5, 2, 7. A step of 16 would insert nothing but colons.
    for (int i = 0; i < garbled.size(); i += 13)
        garbled[i] = QLatin1Char(":\n\t (@'\""[i % 8]);
    parsePython(garbled);
    EXPECT_TRUE(parsePython(q(")]} def f():\n  return 1\n     x = 2\n   y = 3\n")));

    // Nesting this deep has to give a null result instead of exhausting the stack. Level i is
    // indented by i blanks, so each "if" opens a block inside the one before.
    const int n = 3000;
    QString deep = QStringLiteral("def f():\n");
    for (int i = 1; i <= n; ++i)
        deep += QString(i, ' ') + QStringLiteral("if a:\n");
    deep += QString(n + 1, ' ') + QStringLiteral("pass\n");
    EXPECT_FALSE(parsePython(deep));
    // The text of this chain is flat, but each elif becomes an if inside the previous else, so the
    // tree would be about 20000 levels deep. A limit on indentation alone would not catch it.
    QString chain = QStringLiteral("def f():\n    if a: pass\n");
    for (int i = 0; i < 20000; ++i)
        chain += QStringLiteral("    elif a: pass\n");
    EXPECT_FALSE(parsePython(chain));
    // Classes nest through their member lists instead of statements, so their depth needs a check
    // of its own.
    QString classes;
    for (int i = 0; i < n; ++i)
        classes += QString(i, ' ') + QStringLiteral("class A:\n");
    EXPECT_FALSE(parsePython(classes));
}

TEST(PythonFrontEndTest, RegisteredForTheSemanticDiff) {
    auto root = parseToUsir(q("python"), fixture("orders.py"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->endLine, 50);
    EXPECT_EQ(lineSyntaxFor(q("python")).commentMarker, q("#"));
    EXPECT_TRUE(lineSyntaxFor(q("python")).significantIndentation);
}

TEST(PythonFrontEndTest, HeadlessSemanticCompare) {
    const QString src = fixture("orders.py");
    // The two sides differ by a negated condition with swapped branches and by a comment, which
    // together must compare as equal, giving 0. Changing a() to a(1) must give 1, which shows that
    // the 0 does not come from ignoring the bodies.
    const QString left = q("def f(c):\n    if not c:\n        a()\n    else:\n        b()\n");
    const QString right = q("def f(c):\n    if c:  # swapped\n        b()\n    else:\n        a()\n");
    for (const char *ext : {"py", "pyw"}) {
        EXPECT_EQ(headlessCompare(left, right, ext), 0) << ext;
        EXPECT_EQ(headlessCompare(left, QString(left).replace(q("a()"), q("a(1)")), ext), 1) << ext;
    }
    EXPECT_EQ(headlessCompare(src, src.left(src.size() / 2), "py"), 1);
    // The same blocks indented otherwise are layout; a line moved out of its block is not.
    EXPECT_EQ(headlessCompare(src, QString(src).replace(q("    "), q("  \t")), "py"), 0);
    // The line keeps its tokens and loses just its indentation. The fixture must contain this call
    // with four blanks before it, as a replacement that finds nothing would compare the source
    // with itself.
    EXPECT_EQ(headlessCompare(src, QString(src).replace(q("    summarize([])"), q("summarize([])")), "py"), 1);
}
