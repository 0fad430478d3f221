// The Java front end: lexer, parser records, converter shapes, and that no real change of Java
// code hashes equal while the rewrite-rule equivalents still do.
#include "semantic/front_end.h"
#include "semantic/rewrite_rules.h"
#include "semantic/lang/java/java_front_end.h"

#include "tests/semantic/front_end_harness.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::semantic;
using namespace pelidorn::semantic::java;
using namespace pelidorn::semantic::testing;

namespace {

QString fixture(const char *name) { return fixtureOf("java", name); }

QStringList tokenForms(const char *src) { return tokenFormsOf(lexJava(q(src))); }

UsirNodePtr firstDecl(const QString &src) { return firstDeclOf(parseJava, src); }

UsirNodePtr method(const char *body) {
    // Child 0 of a class is its name node, so the first member is child 1.
    return firstDecl(QStringLiteral("class C {\nvoid m() {\n") + q(body) + QStringLiteral("\n}\n}\n"))->children.at(1);
}

} // namespace

TEST(JavaLexerTest, TokenForms) {
    struct Case { const char *src; QStringList forms; };
    // Some splits are easy to break. A dot joins a number only with digits on both sides, so 1.f
    // gives three tokens and .5 gives two, while 1.5f stays whole. The assignment >>>= splits into
    // >>> and =. Primitive types are plain identifiers, and non-sealed is three tokens. An open
    // block comment takes everything up to the end.
    const Case cases[] = {
        {"a/**/b", {"ident:a", "ident:b"}},
        {"a /* open", {"ident:a"}},
        {"x >>>= 1", {"ident:x", "op:>>>", "eq:=", "number:1"}},
        {"1.f 1.5f 0x1FL .5 1e5", {"number:1", "dot:.", "ident:f", "number:1.5f", "number:0x1FL", "dot:.",
                                   "number:5", "number:1e5"}},
        {"non-sealed class", {"ident:non", "op:-", "keyword:sealed", "keyword:class"}},
        {"a->b :: c ... !x != y", {"ident:a", "arrow:->", "ident:b", "op:::", "ident:c", "op:...", "bang:!",
                                   "ident:x", "op:!=", "ident:y"}},
        {"int boolean var", {"ident:int", "ident:boolean", "keyword:var"}},
        {"'\\'' \"a\\\"b\"", {"string:'\\''", "string:\"a\\\"b\""}},
        {"@A #", {"at:@", "ident:A", "other:#"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokenForms(c.src), c.forms) << c.src;
}

TEST(JavaLexerTest, LinesSurviveCommentsStringsAndTextBlocks) {
    TokList t = lexJava(QString());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].line, 1);

    // An unterminated string ends at its line; a text block counts every line feed inside it,
    // also one after a continuation backslash; so do block comments.
    t = lexJava(q("a//x\nb \"open\nc \"\"\"\n x \\\n y\n\"\"\" d /*\n\n*/ e"));
    QStringList forms;
    for (const Tok &k : t)
        forms << k.text.toString() + QLatin1Char('@') + QString::number(k.line);
    EXPECT_EQ(forms, (QStringList{"a@1", "b@2", "\"open@2", "c@3", "\"\"\"\n x \\\n y\n\"\"\"@3", "d@6", "e@8",
                                  "@8"}));
    // A text block left open ends two characters before the end; those are read again.
    t = lexJava(q("\"\"\"abc x;"));
    // The source has 9 characters. The block keeps the first 7, up to and including the space, and
    // x and the semicolon come out as tokens of their own.
    EXPECT_EQ(t[0].text, q("\"\"\"abc "));
    EXPECT_EQ(t[1].text, q("x"));
}

TEST(JavaParserTest, DeclarationRecords) {
    // A package line and comments give no declarations, which is also why the fixture's package
    // line is not counted below.
    EXPECT_TRUE(parseJavaDecls(q("package a.b; // only\n/* c */")).decls.empty());

    auto r = parseJavaDecls(fixture("Inventory.java"));
    EXPECT_EQ(r.failedCount, 0);
    ASSERT_EQ(r.decls.size(), 6u); // three imports, the class, the interface, the enum
    // The static import keeps its keyword in detail and not in path. Without that, an import and a
    // static import of the same name would look alike.
    auto imp = std::dynamic_pointer_cast<const AstImportDecl>(r.decls[2]);
    ASSERT_TRUE(imp);
    EXPECT_EQ(imp->path, q("java.util.Objects.requireNonNull"));
    EXPECT_EQ(imp->detail, q("static"));

    auto cls = std::dynamic_pointer_cast<const JavaClassDecl>(r.decls[3]);
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->name, q("Inventory"));
    EXPECT_EQ(cls->annotations, QStringList{q("SuppressWarnings")});
    // These line numbers, like 28 further down and 86 in the front end test, are positions in
    // Inventory.java. Adding or removing a line there means changing them here.
    EXPECT_EQ(cls->startLine, 11);
    EXPECT_EQ(cls->endLine, 82);
    // Flattens the members into strings, so one comparison checks their kind, name and order. A
    // member without a name gets a placeholder, and one of a type not listed here would leave the
    // result an entry short.
    QStringList names;
    for (const auto &m : cls->members) {
        if (auto f = std::dynamic_pointer_cast<const JavaFunctionDecl>(m))
            names << QStringLiteral("f:") + f->name.value_or(q("<init>"));
        else if (auto v = std::dynamic_pointer_cast<const JavaVariableDecl>(m))
            names << QStringLiteral("v:") + v->name.value_or(q("?")) + QLatin1Char('=') + v->text;
        else if (auto c = std::dynamic_pointer_cast<const JavaClassDecl>(m))
            names << QStringLiteral("c:") + c->name.value_or(q("?"));
        else if (auto e = std::dynamic_pointer_cast<const JavaEnumDecl>(m))
            names << QStringLiteral("e:") + e->name.value_or(q("?")) + QLatin1Char(':') + e->constants.join(',');
    }
    // A variable's text starts at its own equals sign, so "LIMIT== 100" is the name, the separator
    // and the text "= 100". count has no initialiser and therefore ends at the separator. Tokens
    // are joined with single spaces, which makes the layout of the source irrelevant.
    EXPECT_EQ(names, (QStringList{"v:LIMIT== 100", "v:items== new ArrayList < > ( )", "v:count=", "f:<init>",
                                  "f:Inventory", "f:iterator", "f:fold", "f:label", "e:State:OPEN,CLOSED", "c:Marker",
                                  "c:Pair"}));
    // The indexes 5, 8 and 9 used from here on are positions in the list of names just compared,
    // so a member added to the fixture shifts them as well.
    auto iterator = std::dynamic_pointer_cast<const JavaFunctionDecl>(cls->members[5]);
    EXPECT_EQ(iterator->annotations, QStringList{q("Override")});
    EXPECT_EQ(iterator->startLine, 28); // the line after the annotation's
    auto state = std::dynamic_pointer_cast<const JavaEnumDecl>(cls->members[8]);
    EXPECT_EQ(state->members.size(), 3u); // the field, the constructor and code()
    auto marker = std::dynamic_pointer_cast<const JavaClassDecl>(cls->members[9]);
    ASSERT_EQ(marker->members.size(), 1u);
    auto size = std::dynamic_pointer_cast<const JavaFunctionDecl>(marker->members[0]);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->name, q("size"));
    // The default value of an annotation element has no field of its own. It is kept in detail,
    // where a change of the value can still be seen.
    EXPECT_TRUE(size->detail.contains(q("default 1")));
}

TEST(JavaParserTest, MemberFormsThatTheNameScanMustNotLose) {
    struct Case { const char *member; const char *shape; };
    // Two results may surprise. "int a, b = 2;" gives one variable named a that carries ", b = 2"
    // as text, not two variables. The compact constructor of a record becomes a function with the
    // record's name, and its throw without braces is put into a block.
    const Case cases[] = {
        // An annotation after a modifier still reads as a method.
        {"public @Deprecated void f() { }", "function[name(f) annotation(Deprecated)]"},
        {"@Override String f() { }", "function[name(f) annotation(Override)]"},
        {"@java.lang.Deprecated(since = \"9\") int x;", "variable[name(x) annotation(java.lang.Deprecated)]"},
        {"int a, b = 2;", "variable(, b = 2)[name(a)]"},
        {"int x;", "variable[name(x)]"},
        {"abstract int g();", "function[name(g)]"},
        // A member without a name stays in the class by its text.
        {"+ - ;", "variable(+ - ;)"},
        {"record R(int x) { R { if (x < 0) throw new E(); } }", "class[name(R) function[name(R) if[expr(x < 0) block[expr(throw new E ( ) ;)]]]]"},
    };
    for (const Case &c : cases) {
        auto cls = firstDecl(QStringLiteral("class C {\n") + q(c.member) + QStringLiteral("\n}"));
        QStringList kids;
        // The loop starts at 1 to skip the name of the class. All remaining children are joined,
        // so a member that split into two nodes would fail the comparison.
        for (size_t i = 1; i < cls->children.size(); ++i)
            kids << shape(*cls->children[i]);
        EXPECT_EQ(kids.join(' '), q(c.shape)) << c.member;
    }
}

TEST(JavaParserTest, StatementRecords) {
    // Both kinds of for become a while. The counting loop gets the condition true, and its whole
    // header moves to detail, so a changed start or limit is not lost. The single call is put into
    // a block, but this adds no second rule to the list.
    AstStmtList s = parseJavaBody(q("for (int i = 0; i < n; i++) x();\nfor (String s : list) x();"));
    ASSERT_EQ(s.size(), 2u);
    auto c = std::static_pointer_cast<const AstWhile>(s[0]);
    EXPECT_EQ(c->cond->text, q("true"));
    EXPECT_EQ(c->normRules, QStringList{rule::forCToWhile});
    EXPECT_EQ(c->detail, q("( int i = 0 ; i < n ; i ++ )"));
    ASSERT_EQ(c->body->kind, StmtKind::block);
    EXPECT_EQ(std::static_pointer_cast<const AstWhile>(s[1])->normRules, QStringList{rule::forEachToWhile});

    // An else if is stored as an else block that holds one if. Each of the two ifs records the
    // missing braces once, the outer one only once although both of its branches lacked them.
    s = parseJavaBody(q("if (a) b(); else if (c) d();"));
    auto outer = std::static_pointer_cast<const AstIf>(s.at(0));
    EXPECT_EQ(outer->normRules, QStringList{rule::ifNoBlock});
    auto inner = std::static_pointer_cast<const AstBlock>(outer->else_);
    ASSERT_EQ(inner->stmts.size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<const AstIf>(inner->stmts[0])->normRules, QStringList{rule::ifNoBlock});

    // The inner conditional stands between the outer ? and its colon, so the first colon belongs
    // to y and the second to x. Splitting at the first colon would give x the branch "y ? 1".
    s = parseJavaBody(q("return x ? y ? 1 : 2 : 3;"));
    auto ret = std::static_pointer_cast<const AstReturn>(s.at(0));
    ASSERT_TRUE(ret->value->isTernary());
    EXPECT_EQ(ret->value->ternaryCond->text, q("x"));
    EXPECT_EQ(ret->value->ternaryThen->text, q("y ? 1 : 2"));
    EXPECT_TRUE(ret->value->ternaryThen->isTernary());
    EXPECT_EQ(ret->value->ternaryElse->text, q("3"));

    // A negation covers the condition only when it covers all of it.
    s = parseJavaBody(q("if (!a && b) x();\nif (!(a && b)) x();"));
    // negatedInner is what allows the branches to be swapped. If it were set for "!a && b", the
    // swap would treat "a && b" as the opposite condition, which it is not.
    EXPECT_FALSE(std::static_pointer_cast<const AstIf>(s.at(0))->cond->negatedInner);
    ASSERT_TRUE(std::static_pointer_cast<const AstIf>(s.at(1))->cond->negatedInner);
}

TEST(JavaParserTest, KeywordStatementsEndWithTheirBlocks) {
    // switch ends with its block; try takes its catch and finally clauses and nothing after.
    AstStmtList s = parseJavaBody(q("switch (x) { case 1: a(); }\nb();\n"
                                    "try { c(); }\ncatch (E e) { d(); }\nfinally { f(); }\ng();\n"
                                    "catch (E e) { h(); } i();"));
    QStringList texts;
    QList<int> ends;
    for (const auto &st : s) {
        texts << std::static_pointer_cast<const AstSimpleStmt>(st)->text;
        ends << st->endLine;
    }
    EXPECT_EQ(texts, (QStringList{"switch ( x ) { case 1 : a ( ) ; }", "b ( ) ;",
                                  "try { c ( ) ; } catch ( E e ) { d ( ) ; } finally { f ( ) ; }", "g ( ) ;",
                                  "catch ( E e ) { h ( ) ; }", "i ( ) ;"}));
    EXPECT_EQ(ends, (QList<int>{1, 2, 5, 6, 7, 7}));
}

TEST(JavaConverterTest, Shapes) {
    struct Case { const char *body; const char *shape; QStringList rules; };
    // In the first case the bare return disappears and the calls after it move into the if, under
    // the condition without its negation. In the third the branch does not return, so y() stays
    // outside and the swap leaves an empty block in front. The loop keeps "! done", since a while
    // has no second branch to swap with.
    const Case cases[] = {
        {"if (!ok) { return; } a(); b();", "function[name(m) if[expr(ok) block[expr(a ( ) ;) expr(b ( ) ;)]]]",
         {rule::guardClause}},
        {"if (c) { return a; } else { return b; }", "function[name(m) return[if[expr(c) expr(a) expr(b)]]]",
         {rule::returnIfFold, rule::ternaryToIf}},
        {"if (!c) { x(); } y();", "function[name(m) if[expr(c) block block[expr(x ( ) ;)]] expr(y ( ) ;)]",
         {rule::ifNegSwap}},
        {"while (!done) step();", "function[name(m) while[expr(! done) block[expr(step ( ) ;)]]]",
         {rule::whileNoBlock}},
    };
    for (const Case &c : cases) {
        auto m = method(c.body);
        EXPECT_EQ(shape(*m), q(c.shape)) << c.body;
        // The rules are asked of the method node but were applied to statements inside it, so this
        // also checks that they are passed upwards.
        EXPECT_EQ(m->normRules(), c.rules) << c.body;
    }
    auto en = firstDecl(q("enum E { A, B }"));
    EXPECT_EQ(shape(*en), q("enum[name(E) name(A) name(B)]"));
    EXPECT_EQ(en->children[1]->startLine, 0);

    // Rules of methods reach the class, also through a nested class.
    auto cls = firstDecl(q("class A { class B { void m() { if (!ok) { return; } a(); } } }"));
    EXPECT_EQ(cls->normRules(), QStringList{rule::guardClause});
    auto ann = firstDecl(q("class A {\n@Override\nvoid m() {}\n}"))->children.at(1);
    EXPECT_EQ(shape(*ann), q("function[name(m) annotation(Override)]"));
    EXPECT_EQ(ann->children[1]->startLine, 2);
}

TEST(JavaConverterTest, EquivalentFormsHashEqualAndRealChangesDoNot) {
    struct Pair { const char *a; const char *b; bool equal; };
    // Two of the unequal pairs guard the limits of the rules. "if (!a) { return 1; } b();" must
    // not be folded like a bare return, because the value 1 would vanish. In the pair with "!a &&
    // b" the negation covers just a, so swapping the branches changes the meaning.
    const Pair pairs[] = {
        {"class C { void m() { if (c) x(); } }", "class C {\n  void m() {\n    if (c) { x(); } // why\n  }\n}", true},
        {"class C { void m() { if (!c) { a(); } else { b(); } } }", "class C { void m() { if (c) { b(); } else { a(); } } }",
         true},
        {"class C { int m() { if (c) return 1; else return 2; } }", "class C { int m() { return c ? 1 : 2; } }", true},
        {"class C { void m() { while (x) y(); } }", "class C { void m() { while (x) { y(); } } }", true},
        // What the nodes do not hold must still count.
        {"class C { void m(int a) {} }", "class C { void m(long a) {} }", false},
        {"class C { int m() { return 1; } }", "class C { long m() { return 1; } }", false},
        {"class C { void m() {} }", "class C { static void m() {} }", false},
        {"class C { void m() throws A {} }", "class C { void m() throws B {} }", false},
        {"class C { @A(1) void m() {} }", "class C { @A(2) void m() {} }", false},
        {"class C { int x = 1; }", "class C { long x = 1; }", false},
        {"class C extends A {}", "class C extends B {}", false},
        {"class C { void m() { for (int i = 0; i < n; i++) x(); } }",
         "class C { void m() { for (int i = 1; i < n; i++) x(); } }", false},
        {"class C { void m() { if (!a && b) x(); else y(); } }", "class C { void m() { if (a && b) y(); else x(); } }",
         false},
        {"class C { void m() { if (!a) { return 1; } b(); } }", "class C { void m() { if (a) { b(); } } }", false},
        {"import a.B;", "import static a.B;", false},
        {"enum E { A(1), B }", "enum E { A(2), B }", false},
        {"class C { static { a(); } }", "class C { static { b(); } }", false},
        {"class C { void m() { try { a(); } catch (E e) { b(); } } }",
         "class C { void m() { try { a(); } catch (E e) { c(); } } }", false},
        {"class C { int size() default 1; }", "class C { int size() default 2; }", false},
    };
    for (const Pair &p : pairs) {
        // The hash sees more than the shape does. A method with an int parameter and one with a
        // long parameter have the same shape, a function with a name, and differ only in the text
        // that goes into the hash.
        const qint64 a = firstDecl(q(p.a))->hash;
        const qint64 b = firstDecl(q(p.b))->hash;
        EXPECT_EQ(a == b, p.equal) << p.a << "  |  " << p.b;
    }
}

TEST(JavaRobustnessTest, GarbledTruncatedAndDeepInputsReturn) {
    // Stray closing braces end neither the top level nor a class body in a loop.
    auto r = parseJava(q("}}} class A { } } } class B { void m() { } } }"));
    ASSERT_TRUE(r);
    // A and B are both found at the top level, so the surplus braces before and between them are
    // skipped without ending the file early.
    EXPECT_EQ(r->children.size(), 2u);
    EXPECT_TRUE(parseJava(q("class A { void m() { }}}}} int x; }")));

    const QString src = fixture("Inventory.java");
    // There is nothing to assert about the result of a cut source; the check is that the call
    // comes back. Steps of 13 characters make cuts inside words, strings and comments as well as
    // between them.
    for (int cut = 0; cut < src.size(); cut += 13)
        parseJava(src.left(cut)); // returns, a root or null
    // As 17 leaves 1 when divided by 8, the characters are used in the order written: offset 0
    // gets the opening brace, 17 the closing one, 34 the parenthesis.
    QString garbled = src;
    for (int i = 0; i < garbled.size(); i += 17)
        garbled[i] = QLatin1Char("{}();@\"<"[i % 8]);
    parseJava(garbled);

    // Blocks, conditional expressions and classes are nested 5000 deep in turn, since each is a
    // different way for the parser to descend. The expected answer is a null root, so the parser
    // has to give up by itself before the depth exhausts the stack.
    const int n = 5000;
    EXPECT_FALSE(parseJava(q("class A { void m() { ") + QString(n, '{') + QString(n, '}') + q(" } }")));
    EXPECT_FALSE(parseJava(q("class A { int m() { return ") + QString("a ? ").repeated(n) + q("1") +
                           QString(" : 2").repeated(n) + q("; } }")));
    QString nested;
    // Every class has its own name and every brace is closed, so depth is the only reason left for
    // a null result.
    for (int i = 0; i < n; ++i)
        nested += q("class A") + QString::number(i) + q(" { ");
    EXPECT_FALSE(parseJava(nested + QString(n, '}')));
}

TEST(JavaFrontEndTest, RegisteredForTheSemanticDiff) {
    // Goes through the lookup by language name instead of calling parseJava, so it fails if the
    // Java front end is not registered under "java".
    auto root = parseToUsir(q("java"), fixture("Inventory.java"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->kind, usir::file);
    EXPECT_EQ(root->endLine, 86);
    EXPECT_EQ(lineSyntaxFor(q("java")).commentMarker, q("//"));
}

TEST(JavaFrontEndTest, HeadlessSemanticCompare) {
    const QString src = fixture("Inventory.java");
    // The negated if with returns on both sides is the conditional return written the other way.
    const QString left = q("class C {\n  int m(boolean c) {\n    if (!c) {\n      return 1;\n    } else {\n"
                           "      return 2;\n    }\n  }\n}\n");
    const QString right = q("class C {\n  int m(boolean c) {\n    return c ? 2 : 1;\n  }\n}\n");
    EXPECT_EQ(headlessCompare(left, right, "java"), 0);
    // One letter of the parameter type changes and the body stays the same, so the method must
    // differ even though its statements match. The replacement works on a copy, because replace
    // changes the string it is called on.
    EXPECT_EQ(headlessCompare(left, QString(left).replace(q("boolean c"), q("Boolean c")), "java"), 1);
    EXPECT_EQ(headlessCompare(src, src.left(src.size() / 2), "java"), 1);
    // With every opening brace turned into a parenthesis no class body is left to parse. The
    // command must still finish and report a difference, as it must for the half file above.
    EXPECT_EQ(headlessCompare(src, QString(src).replace(q("{"), q("(")), "java"), 1);
}
