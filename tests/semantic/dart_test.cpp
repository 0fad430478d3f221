// The Dart front end: lexer, parser records, converter shapes, and that no real change of Dart
// code hashes equal while the rewrite-rule equivalents still do.
#include "semantic/front_end.h"
#include "semantic/lang/dart/dart_front_end.h"
#include "semantic/rewrite_rules.h"

#include "tests/semantic/front_end_harness.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::semantic;
using namespace pelidorn::semantic::dart;
using namespace pelidorn::semantic::testing;

namespace {

QString fixture(const char *name) { return fixtureOf("dart", name); }

QStringList tokenForms(const char *src) { return tokenFormsOf(lexDart(q(src))); }

UsirNodePtr firstDecl(const QString &src) { return firstDeclOf(parseDart, src); }

QString describe(const AstDecl &d) {
    auto lines = QStringLiteral(" %1-%2").arg(d.startLine).arg(d.endLine);
    if (auto f = dynamic_cast<const AstFunctionDecl *>(&d))
        return QStringLiteral("fn ") + f->name.value_or("?") + lines;
    if (auto v = dynamic_cast<const AstVariableDecl *>(&d))
        return QStringLiteral("var ") + v->name.value_or("?") + QLatin1Char('=') + v->text + lines;
    if (auto t = dynamic_cast<const AstTypeAliasDecl *>(&d))
        return QStringLiteral("typedef ") + t->name.value_or("?") + lines;
    if (auto e = dynamic_cast<const AstEnumDecl *>(&d))
        return QStringLiteral("enum ") + e->name.value_or("?") + QLatin1Char(':') + e->members.join(',') + lines;
    if (auto c = dynamic_cast<const AstClassDecl *>(&d))
        return QStringLiteral("class ") + c->name.value_or("?") + lines;
    if (auto i = dynamic_cast<const AstImportDecl *>(&d))
        return QStringLiteral("import ") + i->path + lines;
    return QStringLiteral("?");
}

} // namespace

TEST(DartLexerTest, TokenForms) {
    struct Case { const char *src; QStringList forms; };
    const Case cases[] = {
        {"/* a /* b */ c */ x", {"ident:x"}},
        // A "}" inside a literal inside an interpolation closes the interpolation.
        {"'x ${ '}' } y' z", {"string:'x ${ '}'", "rbrace:}", "ident:y", "string:' z"}},
        {"\"${a ? 'q' : \"r\"}\" e", {"string:\"${a ? 'q' : \"r\"}\"", "ident:e"}},
        {"r'\\n' r\"", {"string:r'\\n'", "string:r\""}},
        {"a ?? b ??= c?.d ~/ e ~/= f => g", {"ident:a", "op:??", "ident:b", "op:??=", "ident:c", "op:?.", "ident:d",
                                              "op:~/", "ident:e", "op:~/=", "ident:f", "arrow:=>", "ident:g"}},
        {"x >>>= 1 ..y ... !z", {"ident:x", "op:>>>", "eq:=", "number:1", "op:..", "ident:y", "op:...", "bang:!",
                                 "ident:z"}},
        {"0xFF 1.5e3 2.isEven 3e", {"number:0xFF", "number:1.5e3", "number:2", "dot:.", "ident:isEven", "number:3e"}},
        {"late Function int \u00e9", {"keyword:late", "keyword:Function", "ident:int", "other:\u00e9"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokenForms(c.src), c.forms) << c.src;
    TokList t = lexDart(q("a '''x\ny''' \"${\n}\" b"));
    EXPECT_EQ(t[2].line, 2);
    EXPECT_EQ(t[3].line, 3); // "b" after two literals that span lines
    EXPECT_EQ(lexDart(QString()).size(), 1u);
}

TEST(DartParserTest, DeclarationRecords) {
    auto r = parseDartDecls(fixture("shapes.dart"));
    EXPECT_EQ(r.failedCount, 0);
    QStringList top;
    for (const auto &d : r.decls)
        top << describe(*d);
    EXPECT_EQ(top, (QStringList{"import  1-1", "import dart:math 3-3", "import package:flutter/widgets.dart 4-4",
                                "import src/raw.dart 5-5", "import shapes.g.dart 6-6", "typedef Mapper 8-8",
                                "enum Color:red,green,blue 11-11", "enum Planet:earth,mars 13-19",
                                "var greeting== 'Hello ${name.isEmpty ? \"you\" : '$name'}!' 21-21",
                                "var limit== 10 , other = 20 22-22", "class Shape 25-50", "class Drawable 52-54",
                                "class ShapeX 56-58", "fn main 60-66"}));
    auto shape = std::static_pointer_cast<const AstClassDecl>(r.decls[10]);
    QStringList members;
    for (const auto &m : shape->members)
        members << describe(*m);
    // Getters, setters and operators after a return type are named after the keyword.
    EXPECT_EQ(members, (QStringList{"var name= 26-26", "var Shape= 27-27", "var area= 30-30", "fn sides 32-32",
                                    "fn label 33-33", "fn perimeter 34-36", "fn == 37-37", "fn describe 39-49"}));
    auto sides = std::static_pointer_cast<const AstFunctionDecl>(shape->members[3]);
    ASSERT_EQ(sides->body.size(), 1u);
    EXPECT_EQ(sides->body[0]->kind, StmtKind::block);
}

TEST(DartParserTest, StatementRecords) {
    AstStmtList s = parseDartBody(q("if (!ok) return;\nfor (var i = 0; i < n; i++) x();\nfor (final a in b) x();\n"
                                    "do { y(); } while (c);\ndo y(); z();\nreturn a ? b : c;"));
    ASSERT_EQ(s.size(), 7u);
    auto swapped = std::static_pointer_cast<const AstIf>(s[0]);
    EXPECT_EQ(swapped->cond->text, q("ok"));
    EXPECT_EQ(swapped->normRules, (QStringList{rule::ifNoBlock, rule::ifNegSwap}));
    EXPECT_TRUE(std::static_pointer_cast<const AstBlock>(swapped->then)->stmts.empty());
    EXPECT_EQ(std::static_pointer_cast<const AstBlock>(swapped->else_)->stmts.at(0)->kind, StmtKind::return_);
    auto forC = std::static_pointer_cast<const AstWhile>(s[1]);
    EXPECT_EQ(forC->cond->text, q("true"));
    EXPECT_EQ(forC->normRules, QStringList{rule::forCToWhile});
    EXPECT_EQ(std::static_pointer_cast<const AstWhile>(s[2])->normRules, QStringList{rule::forInToWhile});
    EXPECT_EQ(std::static_pointer_cast<const AstWhile>(s[3])->cond->text, q("c"));
    EXPECT_EQ(std::static_pointer_cast<const AstWhile>(s[4])->cond->text, q("true"));
    EXPECT_EQ(std::static_pointer_cast<const AstWhile>(s[4])->normRules, QStringList{rule::doWhileToWhile});
    EXPECT_TRUE(std::static_pointer_cast<const AstReturn>(s[6])->value->isTernary());

    // A switch runs on to the next ";" at its level.
    s = parseDartBody(q("switch (x) { case 1: break; }\nnext();\nlast();"));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(std::static_pointer_cast<const AstSimpleStmt>(s[0])->text,
              q("switch ( x ) { case 1 : break ; } next ( ) ;"));
    EXPECT_FALSE(std::static_pointer_cast<const AstIf>(parseDartBody(q("if (!a && b) x();")).at(0))->cond->negatedInner);
}

TEST(DartConverterTest, Shapes) {
    struct Case { const char *src; const char *shape; QStringList rules; };
    const Case cases[] = {
        {"int f() { if (c) { return a; } else { return b; } }", "function[name(f) return[if[expr(c) expr(a) expr(b)]]]",
         {rule::returnIfFold, rule::ternaryToIf}},
        {"int f() { if (c) return a; else return b; }", "function[name(f) return[if[expr(c) expr(a) expr(b)]]]",
         {rule::ifNoBlock, rule::returnIfFold, rule::ternaryToIf}},
        {"int f() { g(); if (c) { return a; } else { return b; } }",
         "function[name(f) expr(g ( ) ;) if[expr(c) block[return[expr(a)]] block[return[expr(b)]]]]", {}},
        {"int f() => 1;", "function[name(f) block[return[expr(1)]]]", {}},
        {"enum E { a, b }", "enum[name(E) name(a) name(b)]", {}},
        {"library;", "import[name()]", {}},
        {"int x;", "variable[name(x)]", {}},
        {"sealed class S { void m() {} }", "class[name(S) function[name(m)]]", {}},
        {"final class F {}", "class[name(F)]", {}},
        {"extension type Id(int v) { int get next => v; }", "class[name(Id) function[name(next) block[return[expr(v)]]]]",
         {}},
        {"class A { Future get(String k) => f(k); int get size => 1; }",
         "class[name(A) function[name(get) block[return[expr(f ( k ))]]] function[name(size) block[return[expr(1)]]]]",
         {}},
        {"class A { void m() { for (;;) {} } int n() => c ? 1 : 2; }",
         "class[name(A) function[name(m) while[expr(true) block]] function[name(n) block[return[if[expr(c) expr(1) "
         "expr(2)]]]]]",
         {rule::forCToWhile, rule::ternaryToIf}},
    };
    for (const Case &c : cases) {
        auto d = firstDecl(q(c.src));
        EXPECT_EQ(shape(*d), q(c.shape)) << c.src;
        EXPECT_EQ(d->normRules(), c.rules) << c.src;
    }
    auto en = firstDecl(q("enum E {\n a,\n b\n}"));
    EXPECT_EQ(en->children[1]->startLine, 0);
    EXPECT_EQ(en->children[1]->endLine, 3);
}

TEST(DartConverterTest, EquivalentFormsHashEqualAndRealChangesDoNot) {
    struct Pair { const char *a; const char *b; bool equal; };
    const Pair pairs[] = {
        {"void f() { if (!c) { a(); } else { b(); } }", "void f() { if (c) { b(); } else { a(); } }", true},
        {"void f() { while (x) y(); }", "void f() {\n  while (x) {\n    y(); // step\n  }\n}", true},
        {"int f() { if (c) return 1; else return 2; }", "int f() { return c ? 1 : 2; }", true},
        {"void f(int a) {}", "void f(double a) {}", false},
        {"int f() => 1;", "double f() => 1;", false},
        {"Future<void> f() async {}", "Future<void> f() {}", false},
        {"class A extends B {}", "class A extends C {}", false},
        {"class A { A(this.x) : y = 1; }", "class A { A(this.x) : y = 2; }", false},
        {"int x = 1;", "double x = 1;", false},
        {"final x = 1;", "var x = 1;", false},
        {"import 'a.dart' show B;", "import 'a.dart' show C;", false},
        {"import 'a.dart';", "export 'a.dart';", false},
        {"typedef F = int Function(int);", "typedef F = int Function(String);", false},
        {"enum E { a(1), b }", "enum E { a(2), b }", false},
        {"void f() { for (var i = 0; i < 3; i++) g(); }", "void f() { for (var i = 1; i < 3; i++) g(); }", false},
        {"void f() { if (!a && b) x(); else y(); }", "void f() { if (a && b) y(); else x(); }", false},
        {"class A { int get x => 1; }", "class A { int get y => 1; }", false},
    };
    for (const Pair &p : pairs) {
        const qint64 a = firstDecl(q(p.a))->hash;
        const qint64 b = firstDecl(q(p.b))->hash;
        EXPECT_EQ(a == b, p.equal) << p.a << "  |  " << p.b;
    }
}

TEST(DartRobustnessTest, GarbledTruncatedAndDeepInputsReturn) {
    auto r = parseDart(q("}}} class A { } } } void f() { } }"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->children.size(), 2u);

    const QString src = fixture("shapes.dart");
    for (int cut = 0; cut < src.size(); cut += 13)
        parseDart(src.left(cut));
    QString garbled = src;
    for (int i = 0; i < garbled.size(); i += 17)
        garbled[i] = QLatin1Char("{}();@'<"[i % 8]);
    parseDart(garbled);

    const int n = 5000;
    EXPECT_FALSE(parseDart(q("void f() { ") + QString(n, '{') + QString(n, '}') + q(" }")));
    EXPECT_FALSE(parseDart(q("void f() { ") + QString("if (a) ").repeated(n) + q("x(); }")));
    EXPECT_FALSE(parseDart(q("int f() => ") + QString("a ? ").repeated(n) + q("1") + QString(" : 2").repeated(n) + q(";")));
}

TEST(DartFrontEndTest, RegisteredForTheSemanticDiff) {
    auto root = parseToUsir(q("dart"), fixture("shapes.dart"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->endLine, 66);
    EXPECT_EQ(root->children.size(), 14u);
}

TEST(DartFrontEndTest, HeadlessSemanticCompare) {
    const QString src = fixture("shapes.dart");
    const QString left = q("int f(bool c) {\n  if (c)\n    return 1;\n  else\n    return 2;\n}\n");
    const QString right = q("int f(bool c) {\n  return c ? 1 : 2;\n}\n");
    EXPECT_EQ(headlessCompare(left, right, "dart"), 0);
    EXPECT_EQ(headlessCompare(left, QString(left).replace(q("int f"), q("num f")), "dart"), 1);
    EXPECT_EQ(headlessCompare(src, src.left(src.size() / 2), "dart"), 1);
    EXPECT_EQ(headlessCompare(src, QString(src).replace(q("}"), q("{")), "dart"), 1);
}
