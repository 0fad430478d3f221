// The TypeScript and JavaScript front end: lexer, statement and declaration parsers, converter
// and the two parse entries.
#include "semantic/front_end.h"
#include "semantic/lang/js/js_front_end.h"
#include "semantic/lang/js/js_lexer.h"
#include "tests/semantic/semantic_dump.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::semantic;
using namespace pelidorn::semantic::js;
using pelidorn::semantic::testing::dump;
using pelidorn::semantic::testing::dumpDecls;
using pelidorn::semantic::testing::dumpTokens;

namespace {

QString fixture(const char *name) {
    QFile f(QStringLiteral(PELIDORN_FIXTURES "/semantic/js/") + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString tsDecls(const char *source) { return dumpDecls(parseTypeScript(QString::fromUtf8(source))).join(QStringLiteral(" | ")); }
QString jsDecls(const char *source) { return dumpDecls(parseJavaScript(QString::fromUtf8(source))).join(QStringLiteral(" | ")); }

qint64 tsHash(const char *source) {
    auto root = parseTypeScript(QString::fromUtf8(source));
    return root && root->children.size() == 1 ? root->children[0]->hash : 0;
}

} // namespace

TEST(JsLexerTest, TokensSemicolonsAndRegularExpressions) {
    struct Case {
        const char *source;
        const char *tokens;
    };
    const Case cases[] = {
        {"", ""},
        {"a\nb", "ident:a semi:; ident:b semi:;"},
        {"f(a\n, b)", "ident:f lparen:( ident:a comma:, ident:b rparen:) semi:;"},
        {"{\n}\nx", "lbrace:{ rbrace:} semi:; ident:x semi:;"},
        {"i++\nj", "ident:i op:++ semi:; ident:j semi:;"},
        {"a +\nb", "ident:a op:+ ident:b semi:;"},
        {"return\nx", "keyword:return semi:; ident:x semi:;"},
        {"if\n(x)", "keyword:if lparen:( ident:x rparen:) semi:;"},
        {"x = a / b / c", "ident:x eq:= ident:a op:/ ident:b op:/ ident:c semi:;"},
        {"x = /ab+c/gi.test(s)", "ident:x eq:= regex:/ab+c/gi dot:. ident:test lparen:( ident:s rparen:) semi:;"},
        {"return /x/", "keyword:return op:/ ident:x op:/"},
        {"} /x/", "rbrace:} regex:/x/ semi:;"},
        {"/[/]/ typeof /a\\/b/", "regex:/[/]/ keyword:typeof regex:/a\\/b/ semi:;"},
        // A line that starts with an operator, "(", "[" or a template continues the one before.
        {"a = /x\n/", "ident:a eq:= op:/ ident:x op:/"},
        {"a = b\n(c).d\ne\n[1]\nf\n`t`\ng\n++h", "ident:a eq:= ident:b lparen:( ident:c rparen:) dot:. ident:d semi:; "
                                                "ident:e lbracket:[ number:1 rbracket:] semi:; ident:f string:`t` semi:; "
                                                "ident:g semi:; op:++ ident:h semi:;"},
        {"return\n(x)", "keyword:return semi:; lparen:( ident:x rparen:) semi:;"},
        {"`a ${'`'} ${`b ${c}`}` x", "string:`a ${'`'} ${`b ${c}`}` ident:x semi:;"},
        {"'abc\nx", "string:'abc semi:; ident:x semi:;"},
        {"#priv # x", "ident:#priv other:# ident:x semi:;"},
        {"0x1Fn 1_000 1.5e-3 10n 1. 1..toString",
         "number:0x1Fn number:1_000 number:1.5e-3 number:10n number:1. number:1. dot:. ident:toString semi:;"},
        {"a?.b a ?? b x ??= y x >>>= 2 ...r",
         "ident:a op:?. ident:b ident:a op:?? ident:b ident:x op:??= ident:y ident:x op:>>>= number:2 op:... "
         "ident:r semi:;"},
        {"a !== b != !c === d == e => f ? g : h @i", "ident:a op:!== ident:b op:!= bang:! ident:c op:=== ident:d "
                                                     "op:== ident:e arrow:=> ident:f question:? ident:g colon:: "
                                                     "ident:h at:@ ident:i semi:;"},
        {"a /* b\nc */ // d", "ident:a semi:;"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dumpTokens(lexJs(QString::fromUtf8(c.source))), QString::fromUtf8(c.tokens)) << c.source;

    // The TypeScript words are keywords only with the TypeScript set; that alone moves the ";".
    EXPECT_EQ(dumpTokens(lexJs(QStringLiteral("type\nX"))), QStringLiteral("ident:type semi:; ident:X semi:;"));
    EXPECT_EQ(dumpTokens(lexJs(QStringLiteral("type\nX"), tsKeywords())), QStringLiteral("keyword:type ident:X semi:;"));
    EXPECT_EQ(jsKeywords().size(), 44);
    EXPECT_EQ(tsKeywords().size(), 55);
}

TEST(JsLexerTest, LinesAndUnclosedLiterals) {
    const TokList toks = lexJs(QStringLiteral("a\n`x\ny`\nb /* c\nd */\n'e\\\nf'"));
    EXPECT_EQ(toks[0].line, 1);
    EXPECT_EQ(toks[1].line, 2); // the template opens on line 2 (and tags "a": no ";" between)
    EXPECT_EQ(toks[3].text, QStringLiteral("b"));
    EXPECT_EQ(toks[3].line, 4);
    EXPECT_EQ(toks.back().line, 7);
    EXPECT_EQ(lexJs(QString()).size(), 1u);
    EXPECT_EQ(lexJs(QString()).back().line, 1);
    // An unclosed template runs to the end and counts its lines; a deeply nested one is read
    // without recursion.
    EXPECT_EQ(lexJs(QStringLiteral("`a\nb\n")).back().line, 3);
    const TokList deep = lexJs(QStringLiteral("`${").repeated(100000) + QStringLiteral("x"));
    EXPECT_EQ(deep.front().kind, TokKind::string);
}

TEST(JsStatementTest, BodiesNormaliseIntoTheSharedShapes) {
    struct Case {
        const char *body;
        const char *tree;
        const char *rules;
    };
    const Case cases[] = {
        {"for (let i = 0; i < n; i++) x();", "while[expr:true, block[expr:x ( ) ;]]", "for→while"},
        {"for (const k in o) x();", "while[expr:true, block[expr:x ( ) ;]]", "for-in→while"},
        {"for (const v of xs) x();", "while[expr:true, block[expr:x ( ) ;]]", "for-of→while"},
        {"for await (const c of s) {}", "while[expr:true, block]", "for-of→while"},
        {"if (a) b(); else if (c) d();", "if[expr:a, block[expr:b ( ) ;], if[expr:c, block[expr:d ( ) ;]]]",
         "if-noblock"},
        {"do x(); while (y)\n", "while[expr:y, block[expr:x ( ) ;]]", "do-while→while"},
        {"do { x(); }", "while[expr:true, block[expr:x ( ) ;]]", "do-while→while"},
        {"return;", "return", ""},
        {"return c ? a : b;", "return[if[expr:c, expr:a, expr:b]]", "ternary→if"},
        {"return x ? y ? 1 : 2 : 3;", "return[if[expr:x, if[expr:y, expr:1, expr:2], expr:3]]", "ternary→if"},
        {"return a ?? b;", "return[expr:a ?? b]", ""},
        // An assignment binds looser than the conditional: no split.
        {"return a = b ? c : d;", "return[expr:a = b ? c : d]", ""},
        {"try { a(); } catch (e) { b(); } finally { c(); }",
         "expr:try { a ( ) ; }, expr:catch ( e ) { b ( ) ; }, expr:finally { c ( ) ; }", ""},
        {"switch (k) { case 1: f(); }", "expr:switch ( k ) { case 1 : f ( ) ; }", ""},
        {"if (!ok) return; a();", "if[expr:ok, block[expr:a ( ) ;]]", "guard-clause"},
        // A guard that returns a value is no guard clause here; it is turned around instead.
        {"if (!x) return null; a();", "if[expr:x, block, block[return[expr:null]]], expr:a ( ) ;",
         "if-noblock,if-neg-swap"},
        {"if (!a && b) { x(); }", "if[expr:! a && b, block[expr:x ( ) ;]]", ""},
        {"while (x);", "while[expr:x, block[expr:;]]", ""},
        {"a(b; c();", "expr:a ( b ; c ( ) ;", ""},
        // A stray closer neither hangs the reader nor vanishes from the comparison.
        {"f(1)); g();", "expr:f ( 1 ), expr:), expr:g ( ) ;", ""},
        {"{ f(1)); }", "block[expr:f ( 1 ), expr:)]", ""},
        {"while (true) { if (done) break; step(); }", "while[expr:! ( done ), block[expr:step ( ) ;]]",
         "while-true-break"},
        {"for (;;) { if (done) break; step(); }", "while[expr:! ( done ), block[expr:step ( ) ;]]",
         "for→while,while-true-break"},
        // A loop with a header is no endless loop: it keeps its break test.
        {"for (let i = 0; i < n; i++) { if (done) break; step(); }",
         "while[expr:true, block[if[expr:done, block[expr:break ;]], expr:step ( ) ;]]", "for→while,if-noblock"},
        {"while (true) { if (done) break outer; }", "while[expr:true, block[if[expr:done, block[expr:break outer ;]]]]",
         "if-noblock"},
        {"if (x) { return 1; } else { return 2; }", "return[if[expr:x, expr:1, expr:2]]", "return-if-fold,ternary→if"},
        {"if (!x) { return 1; } else { return 2; }", "return[if[expr:x, expr:2, expr:1]]",
         "if-neg-swap,return-if-fold,ternary→if"},
    };
    for (const Case &c : cases) {
        auto root = parseJavaScript(QStringLiteral("function f() { ") + QString::fromUtf8(c.body) + QStringLiteral(" }"));
        ASSERT_TRUE(root && root->children.size() == 1) << c.body;
        const UsirNode &fn = *root->children[0];
        QString tree = dump(fn);
        tree = tree.startsWith(QLatin1String("function[name:f, ")) ? tree.mid(17, tree.size() - 18) : tree;
        EXPECT_EQ(tree, QString::fromUtf8(c.tree)) << c.body;
        EXPECT_EQ(fn.normRules().join(QLatin1Char(',')), QString::fromUtf8(c.rules)) << c.body;
    }
}

TEST(JsDeclarationTest, DeclarationsOfEachForm) {
    struct Case {
        bool typeScript;
        const char *source;
        const char *decls;
    };
    const Case cases[] = {
        {false, "import x, { a } from './m'; import './side'; import x = require('y');",
         "import[name:./m] | import[name:./side] | import[name:]"},
        {false, "export { a, b }; export * from 'lib'; export default 42;",
         "import[name:export] | import[name:lib] | import[name:default]"},
        {false, "export default class {} export default function f() {}", "class[name:default] | function[name:f]"},
        {true, "export interface I { a: number }\ninterface J { a: number }", "import[name:export] | class[name:J]"},
        {false, "const f = (a, b) => a + b; const g = async function h() {}; const x = (a + b) * 2;",
         "function[name:f, block[return[expr:a + b]]] | function[name:g] | constant:( a + b ) * 2 ;[name:x]"},
        {false, "let x; let a = 1, b = 2; var { p, q } = o;",
         "variable[name:x] | variable:1 , b = 2 ;[name:a] | variable:o ;"},
        {false, "@Component({ selector: 'x' }) class A {}", "class[name:A]"},
        {false, "class A extends mix(B, C) { ; m() {} ; *gen() {} [k]() {} 'q'() {} }",
         "class[name:A, function[name:m], function[name:gen], function, function[name:'q']]"},
        // Methods named by a keyword stay members; a static block does not end the class.
        {true,
         "class C { private readonly x: number = 5; get value() { return 1; } get() {} delete(k) { return k; } "
         "static { init(); } after() {} }",
         "class[name:C, variable[name:x], function[name:value, return[expr:1]], function[name:get], "
         "function[name:delete, return[expr:k]], function[name:after]]"},
        {true, "abstract class A { abstract m(): void; }", "class[name:A, function[name:m]]"},
        {true, "namespace A.B { export const x = 1; namespace C { function g() {} } }",
         "ts.namespace[name:A.B, constant:1 ;[name:x], ts.namespace[name:C, function[name:g]]]"},
        {false, "namespace A.B { export const x = 1; }", ""},
        {true, "enum E { A = 1, B, 'c-d' } const enum F { G }", "enum[name:E, name:A, name:B, name:'c-d'] | enum[name:F, name:G]"},
        {true, "declare module 'fs' { export function f(): void; }",
         "variable:declare:module 'fs' { export function f ( ) : void ; }[name:module]"},
        {true, "type T<A> = A | null; function f(): void; x = 5; foo();",
         "type_alias:A | null[name:T] | function[name:f]"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.typeScript ? tsDecls(c.source) : jsDecls(c.source), QString::fromUtf8(c.decls)) << c.source;
    }
}

TEST(JsDeclarationTest, LinesOfDeclarations) {
    // A declaration that ends at its statement's ";" ends on the line where its last step began.
    auto obj = parseJavaScript(QStringLiteral("const obj = {\n  a: 1,\n};\n@Component({})\nclass A {\n}\n"));
    ASSERT_TRUE(obj);
    ASSERT_EQ(obj->children.size(), 2u);
    EXPECT_EQ(obj->children[0]->startLine, 0);
    EXPECT_EQ(obj->children[0]->endLine, 0);
    EXPECT_EQ(obj->children[1]->startLine, 4);
    EXPECT_EQ(obj->children[1]->endLine, 5);
    EXPECT_EQ(obj->endLine, 6);
    auto en = parseTypeScript(QStringLiteral("\nenum Color {\n  Red,\n  Green\n}"));
    ASSERT_TRUE(en);
    EXPECT_EQ(dump(*en->children[0]), QStringLiteral("enum[name:Color, name:Red, name:Green]"));
    EXPECT_EQ(en->children[0]->children[2]->startLine, 1);
    EXPECT_EQ(en->children[0]->children[2]->endLine, 4);
}

TEST(JsConverterTest, ClassesGatherTheirMethodsRules) {
    auto root = parseJavaScript(
        QStringLiteral("class A { m() { for (;;) { if (!ok) return; work(); } } n() { if (!x) { y(); } } }"));
    ASSERT_TRUE(root && root->children.size() == 1);
    EXPECT_EQ(dump(*root->children[0]),
              QStringLiteral("class[name:A, function[name:m, while[expr:true, block[if[expr:ok, block[expr:work ( ) ;], "
                             "block[return]]]]], "
                             "function[name:n, if[expr:x, block, block[expr:y ( ) ;]]]]"));
    EXPECT_EQ(root->children[0]->normRules(), (QStringList{QStringLiteral("for→while"), QStringLiteral("guard-clause"),
                                                           QStringLiteral("if-neg-swap")}));
    auto ns = parseTypeScript(QStringLiteral("namespace N { function f() { if (!x) { y(); } } }"));
    ASSERT_TRUE(ns && ns->children.size() == 1);
    EXPECT_TRUE(ns->children[0]->attrs.isEmpty());
    EXPECT_EQ(entityKindOf(*ns->children[0]), EntityKind::other);
}

TEST(JsConverterTest, EqualLogicHashesEqualAndEveryRealChangeDiffers) {
    struct Pair {
        const char *left;
        const char *right;
        bool equal;
    };
    const Pair pairs[] = {
        {"function f(x) { if (!x) { a(); } else { b(); } }", "function f(x) {\n  if (x) { b(); } else { a(); }\n}", true},
        {"function f() { for (;;) { if (d) break; s(); } }", "function f() { while (true) { if (d) break; s(); } }",
         true},
        {"function f() { while (true) { if (d) break; s(); } }", "function f() { while (!(d)) { s(); } }", true},
        {"function f(c) { return c ? 1 : 2; }", "function f(c) { if (c) { return 1; } else { return 2; } }", true},
        {"function f(x) { if (!x) return; a(); }", "function f(x) { if (x) { a(); } }", true},
        {"function f() { if (a) b(); }", "function f() { if (a) { b(); } }", true},
        {"function f() {\n  a()\n  b()\n}", "function f() { a(); b(); } // note", true},
        {"function f() { for (let i = 0; i < n; i++) x(); }", "function f() { for (let i = 0; i < m; i++) x(); }",
         false},
        {"function f() { for (const k in o) x(); }", "function f() { for (const k of o) x(); }", false},
        {"function f() { for await (const x of s) g(x); }", "function f() { for (const x of s) g(x); }", false},
        {"function f() { do { x(); } while (c); }", "function f() { while (c) { x(); } }", false},
        {"function f() { if (!a && b) { x(); } else { y(); } }", "function f() { if (a && b) { y(); } else { x(); } }",
         false},
        {"function f() { return a = b ? c : d; }", "function f() { if (a = b) { return c; } else { return d; } }",
         false},
        {"function f() { g(1)); }", "function f() { g(1); }", false},
        {"function f(a) {}", "function f(b) {}", false},
        {"function f(a: number) {}", "function f(a: string) {}", false},
        {"async function f() {}", "function f() {}", false},
        {"function f(): void;", "function f() {}", false},
        {"class A { x = 1; }", "class A { x = 2; }", false},
        {"class A { private x = 1; }", "class A { public x = 1; }", false},
        {"class A extends B {}", "class A extends C {}", false},
        {"class A { static m() {} }", "class A { m() {} }", false},
        {"@A() class C {}", "@B() class C {}", false},
        {"import { a } from './m';", "import { b } from './m';", false},
        {"export { a };", "export { b };", false},
        {"interface I { a: number }", "interface I { a: string }", false},
        {"enum E { A = 1 }", "enum E { A = 2 }", false},
        {"type T = A;", "type T = B;", false},
        {"namespace N { x = 1; }", "namespace N { x = 2; }", false},
        {"let x = 1;", "var x = 1;", false},
        {"const { a } = o;", "const { b } = o;", false},
        {"const f = function() {}.bind(a);", "const f = function() {}.bind(b);", false},
        {"const f = (a) => a;", "const f = (b) => a;", false},
    };
    for (const Pair &p : pairs) {
        const qint64 l = tsHash(p.left);
        const qint64 r = tsHash(p.right);
        ASSERT_NE(l, 0) << p.left;
        ASSERT_NE(r, 0) << p.right;
        EXPECT_EQ(l == r, p.equal) << p.left << "  vs  " << p.right;
    }
}

TEST(JsParseEntryTest, RealFilesOfBothLanguages) {
    const QString ts = fixture("shop.ts");
    const QString js = fixture("widget.js");
    ASSERT_FALSE(ts.isEmpty());
    ASSERT_FALSE(js.isEmpty());
    auto tsRoot = parseToUsir(QStringLiteral("typescript"), ts);
    ASSERT_TRUE(tsRoot);
    EXPECT_EQ(tsRoot->endLine, lineCountOf(ts) - 1);
    const QStringList tsDecls = dumpDecls(tsRoot);
    ASSERT_EQ(tsDecls.size(), 12);
    EXPECT_TRUE(tsDecls[9].startsWith(QLatin1String("class[name:Cart, variable[name:items]"))) << qPrintable(tsDecls[9]);
    // The same TypeScript read as JavaScript loses its TypeScript-only declarations.
    auto asJs = parseToUsir(QStringLiteral("javascript"), ts);
    ASSERT_TRUE(asJs);
    EXPECT_LT(asJs->children.size(), tsRoot->children.size());
    auto jsRoot = parseToUsir(QStringLiteral("javascript"), js);
    ASSERT_TRUE(jsRoot);
    EXPECT_EQ(dumpDecls(jsRoot).size(), 6);
    auto empty = parseJavaScript(QString());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->children.empty());
}

TEST(JsParseEntryTest, TruncatedAndGarbledSourcesAlwaysReturn) {
    for (const char *name : {"shop.ts", "widget.js"}) {
        const QString text = fixture(name);
        ASSERT_FALSE(text.isEmpty());
        for (int cut = 0; cut < text.size(); cut += 3) {
            (void)parseTypeScript(text.left(cut));
            (void)parseJavaScript(text.left(cut));
        }
        QStringList lines = text.split(QLatin1Char('\n'));
        std::reverse(lines.begin(), lines.end());
        (void)parseTypeScript(lines.join(QLatin1Char('\n')));
        QString shuffled = text;
        for (int i = 0; i + 7 < shuffled.size(); i += 11) {
            const QChar c = shuffled[i];
            shuffled[i] = shuffled[i + 7];
            shuffled[i + 7] = c;
        }
        (void)parseTypeScript(shuffled);
        (void)parseJavaScript(shuffled);
    }
    SUCCEED();
}

TEST(JsParseEntryTest, DeepNestingGivesNoResultInsteadOfACrash) {
    const int n = 20000;
    EXPECT_FALSE(parseJavaScript(QStringLiteral("function f() { ") + QString(n, QLatin1Char('{')) +
                                 QString(n, QLatin1Char('}')) + QStringLiteral(" }")));
    EXPECT_FALSE(parseTypeScript(QStringLiteral("namespace a { ").repeated(n) + QString(n, QLatin1Char('}'))));
    EXPECT_FALSE(parseJavaScript(QStringLiteral("function f() { if (") + QString(n, QLatin1Char('!')) +
                                 QStringLiteral("x) {} }")));
    EXPECT_FALSE(parseJavaScript(QStringLiteral("function f() { return ") + QStringLiteral("a ? ").repeated(n) +
                                 QStringLiteral("b") + QStringLiteral(" : c").repeated(n) + QStringLiteral("; }")));
    EXPECT_FALSE(parseJavaScript(QStringLiteral("function f() { ") + QStringLiteral("if (a) {} else ").repeated(n) +
                                 QStringLiteral("{} }")));
    EXPECT_TRUE(parseTypeScript(QStringLiteral("namespace a { ").repeated(50) + QString(50, QLatin1Char('}'))));
}
