// The Go front end: lexer, parser records, converter, and that no real change of Go code ever
// hashes equal while the rewrite-rule equivalents still do.
#include "semantic/lang/go/go_front_end.h"
#include "semantic/lang/go/go_lexer.h"
#include "semantic/lang/go/go_parser.h"

#include "tests/semantic/front_end_harness.h"

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::semantic;
using namespace pelidorn::semantic::go;
using namespace pelidorn::semantic::testing;

namespace {

// Checks the Go front end stage by stage: tokens from lexGo, then the records that parseGoTopLevel
// draws from a GoParser, then the tree and hashes from parseGo. Literal sources go through q,
// which keeps a text alive for the tokens that view it. The hash table looks at the first
// declaration of each text only. The fixture serves the shape checks, the cut and garbled inputs,
// and the check that a tree keeps its texts when the source is overwritten. Nesting beyond the
// limit must give a null tree.
QString fixture(const char *name) { return fixtureOf("go", name); }

QStringList tokenForms(const QString &src) { return tokenFormsOf(lexGo(src)); }

// Stops before the converter, so a test sees the parser's own records, with token texts joined by
// single blanks.
AstDeclList parseDecls(const QString &src) {
    GoParser p(lexGo(src));
    return parseGoTopLevel(p);
}

// EXPECT reports a failed parse but doesn't leave the function, so the result can still be null.
UsirNodePtr root(const char *src) {
    auto r = parseGo(q(src));
    EXPECT_TRUE(r) << src;
    return r;
}

// A second declaration in the text would have no effect on the result. ASSERT macros need a
// function that returns void, hence ADD_FAILURE and a 0; two failed sides would compare equal, but
// the test has failed by then.
qint64 firstDeclHash(const char *src) {
    auto r = root(src);
    if (!r || r->children.empty()) {
        ADD_FAILURE() << "no declaration in " << src;
        return 0;
    }
    return r->children[0]->hash;
}

} // namespace

TEST(GoLexerTest, InsertsSemicolonsByGosRule) {
    struct Case { const char *src; bool semi; };
    // A break gets a semicolon when the last token before it can end a statement: a name, a
    // literal, a closing bracket, ++ or --, or one of the four keywords. A comment in between
    // doesn't change that, while a comma, an operator, { or if leaves the statement open.
    const Case cases[] = {
        {"x\n", true},          {"42\n", true},         {"\"s\"\n", true},   {"f()\n", true},
        {"a[1]\n", true},       {"}\n", true},          {"i++\n", true},     {"i--\n", true},
        {"return\n", true},     {"break\n", true},      {"continue\n", true}, {"fallthrough\n", true},
        {"x // note\n", true},  {"{\n", false},         {"a,\n", false},     {"a +\n", false},
        {"if\n", false},
    };
    for (const Case &c : cases) {
        const TokList toks = lexGo(q(c.src));
        const bool hasSemi = toks.size() >= 2 && toks[toks.size() - 2].kind == TokKind::semi &&
                             toks[toks.size() - 2].line == 1;
        EXPECT_EQ(hasSemi, c.semi) << c.src;
    }
}

TEST(GoLexerTest, OperatorsNumbersAndRawStrings) {
    // The longest operator wins: &^= stays one token, and := isn't split into a colon and an
    // equals sign. A lone = or : or ! or . has a kind of its own instead of op.
    EXPECT_EQ(tokenForms(q("a &^= b <<= c >>= d ... <- := = : ! != .")),
              QStringList({"ident:a", "op:&^=", "ident:b", "op:<<=", "ident:c", "op:>>=", "ident:d", "op:...",
                           "op:<-", "op::=", "eq:=", "colon::", "bang:!", "op:!=", "dot:."}));
    EXPECT_EQ(tokenForms(q("1_000 0xFF_ff 3.14e-2i 0755 #")),
              QStringList({"number:1_000", "number:0xFF_ff", "number:3.14e-2i", "number:0755", "other:#"}));
    const TokList toks = lexGo(q("x := `a\nb\nc` + y"));
    ASSERT_GE(toks.size(), 5u);
    EXPECT_EQ(toks[2].kind, TokKind::string);
    EXPECT_EQ(toks[2].line, 1);
    EXPECT_EQ(toks[4].text, q("y"));
    EXPECT_EQ(toks[4].line, 3);
    // Unterminated literals and comments end the text, never the lexer.
    EXPECT_EQ(lexGo(q("\"open\nx")).back().kind, TokKind::eof);
    // The open comment swallows the rest, so eof is the one token left.
    EXPECT_EQ(lexGo(q("/* never closed")).size(), 1u);
    EXPECT_EQ(lexGo(q("`raw")).front().kind, TokKind::string);
}

TEST(GoParserTest, ImportValueAndTypeGroups) {
    const auto decls = parseDecls(q("package p\n"
                                    "import (\n  f \"fmt\"\n  _ \"embed\"\n  42\n  . \"strings\"\n)\n"
                                    "var (\n  a = 1\n  b, c int\n)\n"
                                    "type (\n  S struct {\n    x int\n  }\n  A = string\n  F func(int) (bool, error)\n)\n"));
    // Three imports, two values and three types make 8. The stray 42 gives no record and doesn't
    // end its group, and b, c int is one record, not two.
    ASSERT_EQ(decls.size(), 8u);
    QStringList paths;
    // A dynamic_cast to a reference throws when the record has another type, so a wrong order
    // fails the test instead of reading the wrong fields.
    for (int i = 0; i < 3; ++i)
        paths << dynamic_cast<const AstImportDecl &>(*decls[size_t(i)]).path;
    EXPECT_EQ(paths, QStringList({"fmt", "embed", "strings"}));
    const auto &b = dynamic_cast<const AstVariableDecl &>(*decls[4]);
    EXPECT_EQ(b.name, q("b"));
    EXPECT_EQ(b.text, q("b , c int"));
    const auto &s = dynamic_cast<const AstTypeDecl &>(*decls[5]);
    EXPECT_EQ(s.typeKind, q("struct"));
    ASSERT_EQ(s.members.size(), 1u);
    EXPECT_EQ(s.members[0]->text, q("x int"));
    EXPECT_EQ(dynamic_cast<const AstTypeDecl &>(*decls[6]).typeText, q("string"));
    EXPECT_EQ(dynamic_cast<const AstTypeDecl &>(*decls[7]).typeText, q("func ( int ) ( bool , error )"));
}

TEST(GoParserTest, FunctionsMethodsAndStatements) {
    const auto decls = parseDecls(q("func (l *List[T]) Push(v T) {\n"
                                    "  if err := check(); err != nil {\n    return nil, err\n  }\n"
                                    "  for i := 0; i < 3; i++ {\n  }\n"
                                    "}\n"
                                    "func external(x int) int\n"));
    ASSERT_EQ(decls.size(), 2u);
    const auto &push = dynamic_cast<const AstFunctionDecl &>(*decls[0]);
    // The receiver l *List[T] is reduced to List: variable, star and type parameter stay out of
    // the name. A changed receiver must still change the hash, which the hash table checks.
    EXPECT_EQ(push.name, q("List.Push"));
    EXPECT_EQ(push.startLine, 1);
    EXPECT_EQ(push.endLine, 7);
    ASSERT_EQ(push.body.size(), 2u);
    const auto &ifs = static_cast<const AstIf &>(*push.body[0]);
    EXPECT_EQ(ifs.cond->text, q("err != nil"));
    EXPECT_EQ(ifs.detail, q("err := check ( )"));
    const auto &then = static_cast<const AstBlock &>(*ifs.then);
    ASSERT_EQ(then.stmts.size(), 2u); // the second value is a statement of its own
    EXPECT_EQ(static_cast<const AstReturn &>(*then.stmts[0]).value->text, q("nil"));
    // The comma stays in the text, so the second value isn't lost; the semicolon is the one
    // inserted at the line break.
    EXPECT_EQ(static_cast<const AstSimpleStmt &>(*then.stmts[1]).text, q(", err ;"));
    const auto &loop = static_cast<const AstWhile &>(*push.body[1]);
    // cond reads true although the header says i < 3. The header still counts in a comparison: the
    // hash table changes i < n to i < m and expects different hashes.
    EXPECT_EQ(loop.cond->text, q("true"));
    EXPECT_EQ(loop.normRules, QStringList{q("for→while")});
    const auto &ext = dynamic_cast<const AstFunctionDecl &>(*decls[1]);
    EXPECT_TRUE(ext.body.empty());
    EXPECT_EQ(ext.endLine, 8);
}

TEST(GoParserTest, NegationIsRecordedOnlyWhenItCoversTheCondition) {
    struct Case { const char *cond; const char *inner; };
    // ! binds tighter than && and ==, so in !a && b it covers a alone and nothing may be recorded.
    // Selectors and calls bind tighter still, so !m.Has(k, v) negates the whole call. A null inner
    // marks rows where no negation is expected.
    const Case cases[] = {{"!ok", "ok"}, {"!(a && b)", "a && b"}, {"!m.Has(k, v)", "m . Has ( k , v )"},
                          {"!a && b", nullptr}, {"!a == b", nullptr}};
    for (const Case &c : cases) {
        const auto decls = parseDecls(q("func f() {\nif ") + q(c.cond) + q(" {\nx()\n}\n}\n"));
        ASSERT_EQ(decls.size(), 1u);
        const auto &f = dynamic_cast<const AstFunctionDecl &>(*decls[0]);
        const auto &ifs = static_cast<const AstIf &>(*f.body[0]);
        if (c.inner) {
            ASSERT_TRUE(ifs.cond->negatedInner) << c.cond;
            // Blanks go on both sides because the parser's text has them between tokens. remove
            // changes the copy q has just stored, which no other call shares.
            EXPECT_EQ(collapseWhitespace(ifs.cond->negatedInner->text).remove(QLatin1Char(' ')),
                      q(c.inner).remove(QLatin1Char(' ')));
        } else {
            EXPECT_FALSE(ifs.cond->negatedInner) << c.cond;
        }
    }
}

TEST(GoConverterTest, TreeShapesOfTheFixture) {
    auto r = parseGo(fixture("inventory.go"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, usir::file);
    EXPECT_EQ(r->attrs.value(kAttrPackage).toString(), q("inventory"));
    EXPECT_EQ(r->endLine, 170); // 170 lines and the empty one after the last line feed
    QStringList names;
    for (const auto &c : r->children)
        if (!c->children.empty() && c->children[0]->kind == usir::name)
            names << c->children[0]->value.value_or(QString());
    EXPECT_TRUE(names.contains(q("Inventory.Get")));
    EXPECT_TRUE(names.contains(q("Keys")));

    // Looks a declaration up by the value of its first child, and gives null when none matches.
    auto get = [&](const QString &name) -> UsirNodePtr {
        for (const auto &c : r->children)
            if (!c->children.empty() && c->children[0]->value == name)
                return c;
        return nullptr;
    };
    auto item = get(q("Item"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, usir::class_);
    EXPECT_EQ(item->children.size(), 6u);
    EXPECT_EQ(item->children[2]->value, q("Name string `json:\"name\"`"));
    auto store = get(q("Store"));
    ASSERT_TRUE(store);
    EXPECT_EQ(store->children[1]->kind, usir::function);
    auto select = get(q("Inventory.Select"));
    ASSERT_TRUE(select);
    EXPECT_EQ(select->normRules(), QStringList({q("for→while"), q("if-neg-swap")}));
    // The guard returns two values, so its block holds two statements: swapped, not folded.
    auto getFn = get(q("Inventory.Get"));
    EXPECT_EQ(getFn->normRules(), QStringList{q("if-neg-swap")});
    auto cap = get(q("DefaultCapacity"));
    ASSERT_TRUE(cap);
    EXPECT_EQ(cap->kind, usir::constant);
    EXPECT_EQ(cap->value, q("DefaultCapacity = 128"));
}

TEST(GoConverterTest, GuardClauseEnclosesTheRest) {
    // The guard if !ok { return } turns into if ok around a() and b(). Both calls move from the
    // function's level into the block, which leaves the function with two children, the second
    // being the if. The bare return is dropped, so the if has a condition and one block but no
    // else.
    auto r = root("func f(ok bool) {\n  if !ok {\n    return\n  }\n  a()\n  b()\n}\n");
    const auto &fn = *r->children[0];
    EXPECT_EQ(fn.normRules(), QStringList{q("guard-clause")});
    ASSERT_EQ(fn.children.size(), 2u);
    const auto &ifs = *fn.children[1];
    EXPECT_EQ(ifs.kind, usir::if_);
    ASSERT_EQ(ifs.children.size(), 2u);
    EXPECT_EQ(ifs.children[0]->value, q("ok"));
    EXPECT_EQ(ifs.children[1]->children.size(), 2u);
}

// Pairs of Go files that must hash differently (a real change) or equally (the same logic).
TEST(GoConverterTest, RealChangesNeverHashEqualAndEquivalentsDo) {
    struct Case { const char *left; const char *right; bool equal; const char *what; };
    // With a and b both false, !a && b is false and runs y, while the swapped a && b is false too
    // and runs x, so that row must differ. With !(a && b) the swap holds for all values, so that
    // row is equal. In the string row the difference stands behind //, so it vanishes if the
    // quotes are ignored.
    const Case cases[] = {
        {"func f(a int) int {\nreturn a\n}", "func f(a int64) int {\nreturn a\n}", false, "parameter type"},
        {"func f(a int) int {\nreturn a\n}", "func f(a int) int64 {\nreturn a\n}", false, "result type"},
        {"func (s S) f() {\n}", "func (s *S) f() {\n}", false, "receiver"},
        {"func f() {\n}", "func f()\n", false, "body or none"},
        {"func f() {\nfor i := 0; i < n; i++ {\nx()\n}\n}", "func f() {\nfor i := 0; i < m; i++ {\nx()\n}\n}", false,
         "for header"},
        {"func f() {\nfor _, v := range a {\nx(v)\n}\n}", "func f() {\nfor _, v := range b {\nx(v)\n}\n}", false,
         "range header"},
        {"func f() {\nfor {\nx()\n}\n}", "func f() {\nfor ;; {\nx()\n}\n}", true, "bare loop forms"},
        {"func f() {\nfor ok {\nx()\n}\n}", "func f() {\nfor ; ok ; {\nx()\n}\n}", true, "condition-only forms"},
        {"func f() {\nif err := a(); err != nil {\nx()\n}\n}", "func f() {\nif err := b(); err != nil {\nx()\n}\n}",
         false, "if initialiser"},
        {"func f() int {\nif !ok {\nreturn 1\n}\nx()\nreturn 0\n}",
         "func f() int {\nif !ok {\nreturn 2\n}\nx()\nreturn 0\n}", false, "guard return value"},
        {"func f() {\nif !ok {\nreturn\n}\nx()\ny()\n}", "func f() {\nif ok {\nx()\ny()\n}\n}", true,
         "guard clause"},
        {"func f() {\nif !a && b {\nx()\n} else {\ny()\n}\n}", "func f() {\nif a && b {\ny()\n} else {\nx()\n}\n}",
         false, "negated operand"},
        {"func f() {\nif !(a && b) {\nx()\n} else {\ny()\n}\n}", "func f() {\nif a && b {\ny()\n} else {\nx()\n}\n}",
         true, "negated condition"},
        {"func f() {\nif !ok {\nx()\n} else {\ny()\n}\n}", "func f() {\nif ok {\ny()\n} else {\nx()\n}\n}", true,
         "negated if"},
        {"func f() {\nu := \"http://a.example\"\n}", "func f() {\nu := \"http://b.example\"\n}", false,
         "string after //"},
        {"func f() {\nx := 1 // one\n}", "func f() {\n\n  x := 1 // uno\n}", true, "comment and layout"},
        {"import f \"fmt\"", "import \"fmt\"", false, "import alias"},
        {"type A = string", "type A string", false, "alias or defined type"},
        {"type P[T any] struct {\nv T\n}", "type P[T comparable] struct {\nv T\n}", false, "type parameters"},
        {"type E struct{}", "type E interface{}", false, "struct or interface"},
    };
    for (const Case &c : cases) {
        const qint64 a = firstDeclHash(c.left);
        const qint64 b = firstDeclHash(c.right);
        EXPECT_EQ(a == b, c.equal) << c.what;
    }
}

TEST(GoRobustnessTest, TruncatedAndGarbledSourcesAlwaysReturn) {
    const QString src = fixture("inventory.go");
    // The garbling takes remainders by g.size(), so the text must never become empty. A round
    // removes at most 20 times 5, or 100, characters, and a file of 170 lines holds more than
    // that.
    ASSERT_FALSE(src.isEmpty());
    // Every cut of the file: a root or null, never a hang or a crash.
    for (int cut = 0; cut <= src.size(); cut += 7)
        (void)parseGo(src.left(cut));
    // Deterministic garbling: swapped, dropped and doubled characters, and braces and quotes
    // sprinkled in.
    quint32 seed = 12345;
    // Unsigned arithmetic wraps at 32 bits and the seed is fixed, so each run garbles alike; the
    // first value is 87628868. A call added or moved changes the texts that follow.
    auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
    // next() % 12 below picks from this list, so the 12 has to follow its length.
    const char *noise[] = {"{", "}", "(", ")", "\"", "`", "/*", "!", ";", "\n", "func ", "for "};
    for (int round = 0; round < 200; ++round) {
        // Starts from the intact file again, so damage doesn't build up over the 200 rounds.
        QString g = src;
        for (int k = 0; k < 20; ++k) {
            const int at = int(next() % quint32(g.size()));
            switch (next() % 3) {
            case 0: g.remove(at, 1 + int(next() % 5)); break;
            case 1: g.insert(at, QLatin1String(noise[next() % 12])); break;
            default: g.insert(at, g.mid(int(next() % quint32(g.size())), 10)); break;
            }
        }
        (void)parseGo(g);
    }
    // Nothing is asserted about the trees: getting here is the pass.
    SUCCEED();
}

TEST(GoRobustnessTest, NestingBeyondTheLimitFailsTheParse) {
    // Without a limit these overflow the stack; with it the parse gives null.
    const int n = 20000;
    EXPECT_FALSE(parseGo(q("func f() {\n") + QString(n, QLatin1Char('{')) + QString(n, QLatin1Char('}')) + q("\n}\n")));
    EXPECT_FALSE(parseGo(q("func f() {\nif ") + QString(n, QLatin1Char('!')) + q("x {\n}\n}\n")));
    // Each else if sits inside the else of the one before, so the chain is 5000 levels deep
    // although the source looks flat.
    QString chain = q("func f() {\nif a {\n}");
    for (int i = 0; i < 5000; ++i)
        chain += q(" else if a {\n}");
    EXPECT_FALSE(parseGo(chain + q("\n}\n")));
    // Flat in the source too, but each guard encloses the statements after it once converted, so
    // 5000 guards would become 5000 nested ifs.
    QString guards = q("func f() {\n");
    for (int i = 0; i < 5000; ++i)
        guards += q("if !ok {\nreturn\n}\n");
    EXPECT_FALSE(parseGo(guards + q("x()\n}\n")));
    // Ordinary depth still parses.
    EXPECT_TRUE(parseGo(q("func f() {\n") + QString(50, QLatin1Char('{')) + QString(50, QLatin1Char('}')) + q("\n}\n")));
}

TEST(GoRobustnessTest, EntryCountsAndEmptyText) {
    // An empty text is a file without declarations and gives a root, unlike a failed parse, which
    // gives null.
    auto empty = parseGo(QString());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->children.empty());
    EXPECT_EQ(empty->endLine, 0);
    auto onlyPackage = parseGo(q("package main\n"));
    ASSERT_TRUE(onlyPackage);
    EXPECT_TRUE(onlyPackage->children.empty());
    EXPECT_EQ(onlyPackage->attrs.value(kAttrPackage).toString(), q("main"));
    // The parser is a named object because parsedCount is read from it after the parse. The
    // leading semicolons add nothing, and the group counts by entry, giving 3.
    GoParser p(lexGo(q(";;;\nvar (\n a = 1\n b = 2\n c = 3\n)\n")));
    EXPECT_EQ(parseGoTopLevel(p).size(), 3u);
    EXPECT_EQ(p.parsedCount, 3);
    // An unmatched "{" inside a call's parentheses leaves a "}" over; it is skipped.
    EXPECT_TRUE(parseGo(q("func f() {\n  g(func() {)\n  }\n  x()\n}\nfunc h() {}\n")));
}

namespace {
// Writes three strings per node, parent before children, with - for a missing value or detail.
void collectValues(const UsirNode &node, QStringList &out) {
    out << nodeKindName(node.kind) << node.value.value_or(QStringLiteral("-")) << node.detail.value_or(QStringLiteral("-"));
    for (const auto &c : node.children)
        collectValues(*c, out);
}
} // namespace

TEST(GoConverterTest, TheTreeOwnsItsTextsAfterTheSourceIsGone) {
    QString text = fixture("inventory.go");
    auto tree = parseGo(text);
    ASSERT_TRUE(tree);
    QStringList before;
    collectValues(*tree, before);
    text.fill(QLatin1Char('#')); // the lexer lent token texts out of this buffer
    QStringList after;
    collectValues(*tree, after);
    EXPECT_EQ(before, after);
    // collectValues doesn't visit attrs, so the package name gets a check of its own.
    EXPECT_EQ(tree->attrs.value(kAttrPackage).toString(), q("inventory"));
    // Equal lists would also pass if both were empty or had turned to # together; a real name in
    // before rules that out.
    EXPECT_TRUE(before.contains(q("Inventory.Adjust")));
}
