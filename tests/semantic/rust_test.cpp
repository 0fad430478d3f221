// The Rust front end: lexer, item and statement parsers, converter and parse entry.
#include "semantic/lang/rust/rust_front_end.h"
#include "semantic/lang/rust/rust_lexer.h"
#include "semantic/front_end.h"
#include "tests/semantic/semantic_dump.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace pelidorn;
using namespace pelidorn::semantic;
using namespace pelidorn::semantic::rust;
using pelidorn::semantic::testing::dump;
using pelidorn::semantic::testing::dumpDecls;
using pelidorn::semantic::testing::dumpTokens;

namespace {

// Returns a null string when the file can't be opened, so a missing fixture and an empty one look
// the same to callers. The tests that use it assert that the text is not empty before they parse
// it. PELIDORN_FIXTURES must be a string literal, because it is joined to the rest of the
// directory at compile time.
QString fixture(const char *name) {
    QFile f(QStringLiteral(PELIDORN_FIXTURES "/semantic/rust/") + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// A text with two items gives "class[name:P] | class[name:U]". A null root gives "null" while a
// root without children gives an empty string, so a refused parse can't pass for an empty one.
QString dumpText(const char *source) { return dumpDecls(parseRust(QString::fromUtf8(source))).join(QStringLiteral(" | ")); }

// The single declaration of a text.
UsirNodePtr only(const QString &text) {
    auto root = parseRust(text);
    // Null covers three cases: no root, no declaration, and more than one declaration. A parser
    // that splits one item in two therefore fails the caller's null check instead of having its
    // first half compared.
    return root && root->children.size() == 1 ? root->children[0] : nullptr;
}

// Zero stands for "no single declaration". Callers must rule it out before comparing, or two texts
// that both fail to parse would count as equal.
qint64 hashOf(const char *source) {
    auto node = only(QString::fromUtf8(source));
    return node ? node->hash : 0;
}

} // namespace


// The dump leaves out the eof token, so the empty source expects an empty string; the line test
// below checks eof itself.
TEST(RustLexerTest, TokensOfEachForm) {
    struct Case {
        const char *source;
        const char *tokens;
    };
    // Token text keeps its source spelling: quotes, prefixes, digit separators and suffixes stay,
    // while r#match becomes an identifier without its prefix. Operators take the longest known
    // form, so ">>" stays one token even where it closes two generic lists, and "&&=" splits into
    // "&&" and "=". A dot joins a number in 2.5e-3 but not in 1.max(2), 1..2 or x.0. An unclosed
    // string runs on past the line feed to the end of the text.
    const Case cases[] = {
        {"", ""},
        // Lifetimes and loop labels are kept: a label decides which loop a break leaves.
        {"&'a str", "op:& other:'a ident:str"},
        {"'outer: loop", "other:'outer colon:: keyword:loop"},
        {"'x' '\\'' b'a' b\"xy\"", "string:'x' string:'\\'' string:b'a' string:b\"xy\""},
        {"r#match r#\"a \"b\" c\"# br\"x\"", "ident:match string:r#\"a \"b\" c\"# string:br\"x\""},
        {"/* a /* b */ c */ d // e", "ident:d"},
        {"Vec<Vec<T>>", "ident:Vec op:< ident:Vec op:< ident:T op:>>"},
        {"a>>=b x..=y 1..2 x.0 a...b", "ident:a op:>>= ident:b ident:x op:..= ident:y number:1 op:.. number:2 "
                                       "ident:x dot:. number:0 ident:a op:... ident:b"},
        {"0xFF_u32 1_000 2.5e-3 7usize", "number:0xFF_u32 number:1_000 number:2.5e-3 number:7usize"},
        {"1.max(2)", "number:1 dot:. ident:max lparen:( number:2 rparen:)"},
        {"a != !b -> => == = :: : ? # @ ~ &&= || |= <<= <=", "ident:a op:!= bang:! ident:b arrow:-> fatarrow:=> op:== "
                                                            "eq:= coloncolon::: colon:: question:? hash:# op:@ op:~ "
                                                            "op:&& eq:= op:|| op:|= op:<<= op:<="},
        {"union macro_rules Self self", "keyword:union ident:macro_rules keyword:Self keyword:self"},
        {"$ \\ `", "other:$ other:\\ other:`"},
        {"\"abc\nfoo", "string:\"abc\nfoo"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dumpTokens(lexRust(QString::fromUtf8(c.source))), QString::fromUtf8(c.tokens)) << c.source;
}

TEST(RustLexerTest, LinesCountEveryLineFeedOnce) {
    // A line feed inside a string, a raw string or a block comment still moves later tokens.
    const TokList toks = lexRust(QStringLiteral("a\n\"x\ny\"\nr#\"p\nq\"#\n/* c\n */ b\n' z\nw\n"));
    // Guards the indexes 0 to 5 used below; the eof token comes after them.
    ASSERT_GE(toks.size(), 6u);
    EXPECT_EQ(toks[0].line, 1);
    EXPECT_EQ(toks[1].line, 2); // the string opens on line 2
    EXPECT_EQ(toks[2].line, 4); // the raw string
    EXPECT_EQ(toks[3].text, QStringLiteral("b"));
    EXPECT_EQ(toks[3].line, 7);
    // An unclosed character literal ends before the line feed; the next line lexes normally.
    EXPECT_EQ(toks[4].text, QStringLiteral("' z"));
    EXPECT_EQ(toks[5].text, QStringLiteral("w"));
    EXPECT_EQ(toks[5].line, 9);
    EXPECT_EQ(toks.back().kind, TokKind::eof);
    EXPECT_EQ(toks.back().line, 10);
    EXPECT_EQ(lexRust(QString()).back().line, 1);
    // An unclosed block comment swallows the rest and still counts its lines.
    EXPECT_EQ(lexRust(QStringLiteral("/* a\nb\n")).back().line, 3);
}

TEST(RustItemParserTest, DeclarationsOfEachForm) {
    struct Case {
        const char *source;
        const char *decls;
    };
    // The dump shows names and bodies but not parameters, return types, generics or variant
    // payloads; changes to those are checked through hashes further down. In "constant:: usize =
    // 4" the first colon comes from the dump and the second belongs to the value. "fn union() {}"
    // has no name because the lexer makes union a keyword. An impl is named after the last segment
    // of its trait path and its bare type, so "fmt::Display for Wrapper<T>" gives
    // impl:Display:Wrapper. Extern blocks and lazy_static! yield no declaration, and a stray
    // closing brace is skipped.
    const Case cases[] = {
        {"#[inline] pub(crate) async unsafe fn run<T: Clone>(x: T) -> Vec<T> where T: Send { x }",
         "function[name:run, expr:x]"},
        {"const fn f() {}", "function[name:f]"},
        {"fn union() {}", "function"},
        {"const N: usize = 4;", "constant:: usize = 4[name:N]"},
        {"static mut X: Item = Item::new();", "variable:: Item = Item :: new ( )[name:X]"},
        {"type A<T> = Vec<T>;", "type_alias[name:A]"},
        {"extern \"C\" { fn abs(x: i32) -> i32; } extern crate alloc;", "import[name:alloc]"},
        {"use std::io::{self, Read};", "import[name:std::io::{self,Read}]"},
        {"enum E { A, #[x] B(Item), C { x: Item }, D = 4 }", "enum[name:E, name:A, name:B, name:C, name:D]"},
        {"struct P(Item, Item); struct U;", "class[name:P] | class[name:U]"},
        {"struct S { a: A, pub(crate) b: Vec<B>, #[serde] c: (u8, u8) }",
         "class[name:S, variable:A[name:a], variable:Vec < B >[name:b], variable:( u8 , u8 )[name:c]]"},
        {"lazy_static! { static ref X: u8 = 1; } macro_rules! m { () => {} }", "rust.macro[name:m]"},
        {"trait Shape: Debug { fn area(&self) -> usize; const SIDES: u8 = 3; type Out; }",
         "class[name:Shape, function[name:area, rust.prototype], constant:: u8 = 3[name:SIDES], type_alias[name:Out]]"},
        {"impl<T> fmt::Display for Wrapper<T> { fn fmt(&self) {} }", "class[name:impl:Display:Wrapper, function[name:fmt]]"},
        {"impl Config {} impl<T> Trait for &[T] {} impl<T> X<T> where T: Y<u8> {}",
         "class[name:impl:Config] | class[name:impl:Trait:T] | class[name:impl:X]"},
        {"mod m; pub mod n { fn f() {} mod o { struct S; } }",
         "rust.module[name:m] | rust.module[name:n, function[name:f], rust.module[name:o, class[name:S]]]"},
        {"} fn after() {}", "function[name:after]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dumpText(c.source), QString::fromUtf8(c.decls)) << c.source;
}

TEST(RustItemParserTest, LinesStartAtTheKeywordAndSpanTheItem) {
    auto root = parseRust(QStringLiteral("// lead\n\n#[derive(Debug)]\npub enum Color {\n    Red,\n    Green,\n}\n"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->endLine, 7);
    ASSERT_EQ(root->children.size(), 1u);
    const UsirNode &e = *root->children[0];
    EXPECT_EQ(e.startLine, 3); // the attribute's line lies outside
    EXPECT_EQ(e.endLine, 6);
    // Child 0 is the enum's own name and the variants follow it, so child 2 is Green.
    EXPECT_EQ(e.children[0]->startLine, 3);
    EXPECT_EQ(e.children[2]->startLine, 3); // variants span the whole enum
    EXPECT_EQ(e.children[2]->endLine, 6);
    EXPECT_EQ(entityKindOf(e), EntityKind::enum_);

    auto proto = only(QStringLiteral("trait T {\n  fn area(&self) -> usize;\n}"));
    ASSERT_TRUE(proto);
    // The node held here is the trait: its child 0 is the name T and child 1 is the method. A
    // method without a body still needs a correct span, which here is the one line up to its
    // semicolon.
    EXPECT_EQ(proto->children[1]->startLine, 1);
    EXPECT_EQ(proto->children[1]->endLine, 1);
}

TEST(RustStatementTest, BodiesNormaliseIntoTheSharedShapes) {
    struct Case {
        const char *body;
        const char *tree;
        const char *rules;
    };
    // The third column lists the rewrites in the order they are recorded. A negated if without an
    // else gains an empty first block, so the swapped form still has both branches. A guard clause
    // pulls the statements after it into the if. Patterns of "while let", "if let" and "for" are
    // absent from the tree, so the hash has to tell them apart.
    const Case cases[] = {
        {"let x = a + 1; x", "expr:let x = a + 1 ;, expr:x", ""},
        {"while let Some(x) = stack.pop() { }", "while[expr:stack . pop ( ), block]", "while-let"},
        {"if let Some(v) = opt { use_it(v); }", "if[expr:opt, block[expr:use_it ( v ) ;]]", "if-let"},
        {"if !ok { a(); } else { b(); }", "if[expr:ok, block[expr:b ( ) ;], block[expr:a ( ) ;]]", "if-neg-swap"},
        {"if !ok { a(); }", "if[expr:ok, block, block[expr:a ( ) ;]]", "if-neg-swap"},
        // A negation of part of the condition is no negated if.
        {"if !a && b { x(); }", "if[expr:! a && b, block[expr:x ( ) ;]]", ""},
        {"if !x { return; } a(); b();", "if[expr:x, block[expr:a ( ) ;, expr:b ( ) ;]]", "guard-clause"},
        {"loop { if done { break; } step(); }", "while[expr:! ( done ), block[expr:step ( ) ;]]",
         "loop→while,loop-break→while"},
        // Only the break keyword leaves the loop: a call named like it, a raw identifier and a
        // labelled break do not fold.
        {"loop { if c { breakfast(); } step(); }",
         "while[expr:true, block[if[expr:c, block[expr:breakfast ( ) ;]], expr:step ( ) ;]]", "loop→while"},
        {"loop { if c { r#break; } }", "while[expr:true, block[if[expr:c, block[expr:r#break ;]]]]", "loop→while"},
        {"'outer: loop { if c { break 'outer; } }",
         "while[expr:true, block[if[expr:c, block[expr:break 'outer ;]]]]", "loop→while"},
        {"for x in items.iter() { use_it(x); }", "while[expr:items . iter ( ), block[expr:use_it ( x ) ;]]",
         "for-in→while"},
        {"match x { A => 1, _ => 2 } unsafe { f(); }",
         "expr:match x { A => 1 , _ => 2 }, expr:unsafe { f ( ) ; }", ""},
        {"return Foo { a: 1, b: 2 };", "return[expr:Foo { a : 1 , b : 2 }]", ""},
        {"if a { x(); } else if b { y(); } else { z(); }",
         "if[expr:a, block[expr:x ( ) ;], if[expr:b, block[expr:y ( ) ;], block[expr:z ( ) ;]]]", ""},
        {"#[allow(unused)] let v = 1; ;", "expr:# [ allow ( unused ) ] let v = 1 ;, expr:;", ""},
        // A stray closer is kept as text and the rest of the body is still read.
        {"a(); ) ] b();", "expr:a ( ) ;, expr:) ] b ( ) ;", ""},
    };
    for (const Case &c : cases) {
        // Statements are parsed only inside a function, so each body is wrapped in one; its
        // statements then follow the name as direct children.
        auto fn = only(QStringLiteral("fn f() { ") + QString::fromUtf8(c.body) + QStringLiteral(" }"));
        ASSERT_TRUE(fn) << c.body;
        QString tree = dump(*fn);
        // The prefix "function[name:f, " is 17 characters long, and the closing bracket makes 18
        // to remove. For "function[name:f, expr:x]", 24 characters, this keeps the 6 of "expr:x".
        // A dump without the prefix is compared whole, so the failure message shows what was
        // really parsed.
        tree = tree.startsWith(QLatin1String("function[name:f, ")) ? tree.mid(17, tree.size() - 18) : tree;
        EXPECT_EQ(tree, QString::fromUtf8(c.tree)) << c.body;
        EXPECT_EQ(fn->normRules().join(QLatin1Char(',')), QString::fromUtf8(c.rules)) << c.body;
    }
}

TEST(RustConverterTest, ClassLikeNodesGatherTheirMembersRules) {
    auto impl = only(QStringLiteral("impl A { fn a() { loop { if d { break; } } } fn b() { if !x { y(); } } }"));
    ASSERT_TRUE(impl);
    // The rules follow the order of the methods: the two from a come first, then the one from b.
    // Comparing lists rather than sets makes that order part of the contract.
    EXPECT_EQ(impl->normRules(), (QStringList{QStringLiteral("loop→while"), QStringLiteral("loop-break→while"),
                                              QStringLiteral("if-neg-swap")}));
    auto mod = only(QStringLiteral("mod m { impl A { fn b() { if !x { y(); } } } }"));
    ASSERT_TRUE(mod);
    // A module does not gather the rules of what it contains, although b inside it is rewritten by
    // if-neg-swap.
    EXPECT_TRUE(mod->attrs.isEmpty());
    auto plain = only(QStringLiteral("fn f() { a(); }"));
    ASSERT_TRUE(plain);
    // A function in which no rule fired carries no attributes at all, not even an empty rule list.
    EXPECT_TRUE(plain->attrs.isEmpty());
}

TEST(RustConverterTest, EqualLogicHashesEqualAndEveryRealChangeDiffers) {
    struct Pair {
        const char *left;
        const char *right;
        bool equal;
    };
    // The equal pairs cover rewrites that keep the meaning, plus layout and comments. In the
    // first, "if !c { a } else { b }" swaps its branches and meets "if c { b } else { a }". The
    // unequal pairs guard against folding too much: in "if let true = !x" the negation belongs to
    // the matched value, so swapping the branches would be wrong. Many others differ just in text
    // that the dump omits, such as i32 against i64.
    const Pair pairs[] = {
        {"fn f() { if !c { a(); } else { b(); } }", "fn f() {\n    if c { b(); } else { a(); }\n}", true},
        {"fn f() { loop { if d { break; } s(); } }", "fn f() { while !(d) { s(); } }", true},
        {"fn f(x: bool) { if !x { return; } a(); }", "fn f(x: bool) { if x { a(); } }", true},
        {"fn f() { a(); /* note */ }", "// lead\nfn f() {\n  a(); // note\n}", true},
        {"fn f() { if !a && b { x(); } else { y(); } }", "fn f() { if a && b { y(); } else { x(); } }", false},
        {"fn f() { loop { if c { breakfast(); } s(); } }", "fn f() { while !(c) { s(); } }", false},
        {"fn f() { loop { if c { break 'outer; } s(); } }", "fn f() { loop { if c { break; } s(); } }", false},
        {"fn f() { for (a, b) in m { g(a, b); } }", "fn f() { for (b, a) in m { g(a, b); } }", false},
        {"fn f() { while let Some(x) = it.next() { g(x); } }", "fn f() { while let Ok(x) = it.next() { g(x); } }",
         false},
        {"fn f() { if let Some(x) = o { g(x); } }", "fn f() { if let Ok(x) = o { g(x); } }", false},
        {"fn f() { if let true = !x { g(); } else { h(); } }", "fn f() { if let true = x { h(); } else { g(); } }",
         false},
        {"fn f() { #[cfg(a)] g(); }", "fn f() { #[cfg(b)] g(); }", false},
        {"fn f() { a(); ) b(); }", "fn f() { a(); b(); }", false},
        {"fn f(a: i32) {}", "fn f(a: i64) {}", false},
        {"pub fn f() {}", "fn f() {}", false},
        {"fn f() -> u8 {}", "fn f() -> u16 {}", false},
        {"trait T { fn f(); }", "trait T { fn f() {} }", false},
        {"enum E { A(u8) }", "enum E { A(u16) }", false},
        {"enum E { A = 1 }", "enum E { A = 2 }", false},
        {"struct P(u8);", "struct P(u16);", false},
        {"struct S<T> { a: T }", "struct S<U> { a: T }", false},
        {"impl Tr for A<u8> {}", "impl Tr for A<u16> {}", false},
        {"impl A { m!(1); }", "impl A { m!(2); }", false},
        {"type A = u8;", "type A = u16;", false},
        {"macro_rules! m { () => { 1 } }", "macro_rules! m { () => { 2 } }", false},
        {"mod m { foo!(1); }", "mod m { foo!(2); }", false},
        {"extern crate a as b;", "extern crate a as c;", false},
        {"static X: u8 = 1;", "static mut X: u8 = 1;", false},
    };
    for (const Pair &p : pairs) {
        const qint64 l = hashOf(p.left);
        const qint64 r = hashOf(p.right);
        // Stops at a failed parse, since two zeros would satisfy an equal pair and a single zero
        // would satisfy an unequal one.
        ASSERT_NE(l, 0) << p.left;
        ASSERT_NE(r, 0) << p.right;
        EXPECT_EQ(l == r, p.equal) << p.left << "  vs  " << p.right;
    }
}

TEST(RustParseEntryTest, DispatchAndARealFile) {
    const QString text = fixture("inventory.rs");
    ASSERT_FALSE(text.isEmpty());
    auto root = parseToUsir(QStringLiteral("rust"), text);
    ASSERT_TRUE(root);
    // lineCountOf gives a count while endLine is an index from 0, hence the subtraction.
    EXPECT_EQ(root->endLine, lineCountOf(text) - 1);
    const QStringList decls = dumpDecls(root);
    EXPECT_EQ(decls.size(), 14);
    // Checks just the start of the last declaration. Reaching restock intact shows that the parser
    // did not lose its place in the items before it.
    EXPECT_TRUE(decls.last().startsWith(QLatin1String("function[name:restock, if[expr:stock . is_empty ( )")))
        << qPrintable(decls.last());
    auto empty = parseRust(QString());
    // Empty text is a valid parse with an empty root, not the null result that marks a refusal.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->children.empty());
    EXPECT_EQ(empty->endLine, 0);
}

TEST(RustParseEntryTest, TruncatedAndGarbledSourcesAlwaysReturn) {
    const QString text = fixture("inventory.rs");
    ASSERT_FALSE(text.isEmpty());
    // Every cut of a real file, and the file with every line reversed: each parse ends with a
    // root or null, never a hang or a crash.
    for (int cut = 0; cut < text.size(); cut += 3)
        (void)parseRust(text.left(cut));
    QStringList lines = text.split(QLatin1Char('\n'));
    std::reverse(lines.begin(), lines.end());
    (void)parseRust(lines.join(QLatin1Char('\n')));
    QString shuffled = text;
    // Swaps characters seven apart at steps of eleven: 0 with 7, 11 with 18, and so on. As the
    // step is larger than the distance, no character moves twice. The damage is the same on each
    // run, so a failure can be repeated.
    for (int i = 0; i + 7 < shuffled.size(); i += 11) {
        const QChar c = shuffled[i];
        shuffled[i] = shuffled[i + 7];
        shuffled[i + 7] = c;
    }
    (void)parseRust(shuffled);
    // The parse results are discarded, so the test passes by getting this far.
    SUCCEED();
}

TEST(RustParseEntryTest, DeepNestingGivesNoResultInsteadOfACrash) {
    const int n = 20000;
    // The braces balance in these inputs, so a null result comes from the depth and not from
    // broken syntax. The cases nest in different ways: blocks, modules, negations and else
    // branches.
    EXPECT_FALSE(parseRust(QStringLiteral("fn f() { ") + QString(n, QLatin1Char('{')) + QString(n, QLatin1Char('}')) +
                           QStringLiteral(" }")));
    EXPECT_FALSE(parseRust(QStringLiteral("mod a { ").repeated(n) + QString(n, QLatin1Char('}'))));
    EXPECT_FALSE(parseRust(QStringLiteral("fn f() { if ") + QString(n, QLatin1Char('!')) + QStringLiteral("x {} }")));
    // This chain looks flat in the source, but an "else if" becomes an if node inside the previous
    // one, so the tree grows one level deeper with each link.
    EXPECT_FALSE(parseRust(QStringLiteral("fn f() { ") + QStringLiteral("if a { } else ").repeated(n) +
                           QStringLiteral("{ } }")));
    // Nesting within the limit still parses.
    EXPECT_TRUE(parseRust(QStringLiteral("fn f() { ") + QString(50, QLatin1Char('{')) + QString(50, QLatin1Char('}')) +
                          QStringLiteral(" }")));
}
