// The C and C++ front end: lexer, declaration readers, statements and rules, the tree it
// builds, and that no real change of code ever hashes like an unchanged declaration.
#include "engine/line_diff.h"
#include "semantic/install.h"
#include "semantic/front_end.h"
#include "semantic/lang/cpp/c_front_end.h"
#include "semantic/lang/cpp/c_lexer.h"
#include "semantic/lang/cpp/c_parser.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <deque>

using namespace pelidorn;
using namespace pelidorn::semantic;
using namespace pelidorn::semantic::cpp;

namespace {

// Lexes a literal and returns tokens whose text stays readable after the call. The flag and the
// keyword table are picked together from isCpp, because both shape the result: "class" is an
// identifier with the C table and a keyword with the C++ one. The default here is C, while parse()
// and tree() default to C++.
TokList lex(const char *src, bool isCpp = false) {
    // The static deque owns each source for the rest of the run, and push_back on a deque leaves
    // the elements already in it where they are. A local QString would die on return and leave the
    // token texts dangling; tests also hold token lists from several calls at once.
    static std::deque<QString> sources; // tokens are views over their source
    sources.push_back(QString::fromUtf8(src));
    return lexC(sources.back(), isCpp, isCpp ? &cppKeywords() : &cKeywords());
}

// "kind:text" per token, eof left out, for compact expectations.
QString kinds(const TokList &toks) {
    QStringList out;
    // A token with empty text still prints its kind and colon, so a conditional region shows up as
    // "ppBlock:" and an include without a readable path as "ppInclude:". Only the eof token is
    // dropped, so size checks on the list itself must count it.
    for (const Tok &t : toks)
        if (t.kind != TokKind::eof)
            out << tokKindName(t.kind) + QLatin1Char(':') + t.text.toString();
    return out.join(QLatin1Char(' '));
}

// Lexes and parses in one go. The tokens view the local text, which lives just long enough for
// parseAll(); the records are read by the tests after it is gone, so they must hold their own
// strings.
AstDeclList parse(const char *src, bool isCpp = true) {
    const QString text = QString::fromUtf8(src);
    CParser p(lexC(text, isCpp, isCpp ? &cppKeywords() : &cKeywords()), isCpp);
    return p.parseAll();
}

// Checked downcast for records. A record of another type, or a null pointer, gives a null cast and
// throws, which GoogleTest reports as a failure of the running test instead of a crash. The
// reference is borrowed from the declaration, so the list that owns it has to stay alive while it
// is used.
template <class T> const T &as(const AstDeclPtr &d) {
    auto *p = dynamic_cast<const T *>(d.get());
    if (!p)
        throw std::runtime_error("unexpected record");
    return *p;
}

// Runs the whole front end, from text to finished tree, where parse() stops at the declaration
// records. The result can be null (nesting that is too deep gives that), so callers check it
// before they dereference.
UsirNodePtr tree(const char *src, bool isCpp = true) {
    return isCpp ? parseCpp(QString::fromUtf8(src)) : parseC(QString::fromUtf8(src));
}

// The kinds and values of a node and its descendants, one per line, indented by depth.
QString dump(const UsirNode &n, int indent = 0) {
    // Two blanks for each level, so a node at depth 2 starts after four. The value is written raw:
    // a preprocessor block's value with a line feed in it continues at column 0, which is why one
    // expected text below has "#endif" without indentation.
    QString out = QString(indent * 2, QLatin1Char(' ')) + nodeKindName(n.kind);
    if (n.value)
        out += QStringLiteral(" = ") + *n.value;
    out += QLatin1Char('\n');
    for (const auto &c : n.children)
        out += dump(*c, indent + 1);
    return out;
}

// Gives an empty string when the file can't be opened. An empty text parses without complaint, so
// tests that merely loop over a fixture must assert that it isn't empty or they would pass without
// testing. PELIDORN_FIXTURES has to be a string literal, as it is joined to the next literal by
// the compiler.
QString readFixture(const char *name) {
    QFile f(QStringLiteral(PELIDORN_FIXTURES "/semantic/cpp/") + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace

// --- Lexer ---------------------------------------------------------------------------------

TEST(CLexerTest, TokensOfEachForm) {
    struct Case {
        const char *src;
        bool isCpp;
        const char *expected;
    };
    // Operators take the longest match, so ">>=" is one token, and "!=" is an operator while a
    // lone "!" has its own kind. In C "::" is two colons. "1.e5" splits into number, dot and
    // identifier, but "1.5e-3f" stays whole. A prefix such as L is an identifier before the
    // string. An unclosed comment swallows the rest of the text, and a "#" alone on its line
    // yields no token.
    const Case cases[] = {
        {"#include <sys/types.h>\n#include \"a b.h\"\n#include HEADER\n", false,
         "ppInclude:sys/types.h ppInclude:a b.h ppInclude:"},
        {"a->b; x >>= 1; y <<= 2; p++ != q--", false,
         "ident:a op:-> ident:b semi:; ident:x op:>>= number:1 semi:; ident:y op:<<= number:2 semi:; ident:p op:++ "
         "op:!= ident:q op:--"},
        {"!a == b = c ... . ~d ## #", false,
         "bang:! ident:a op:== ident:b eq:= ident:c op:... dot:. op:~ ident:d op:## op:#"},
        {"a::b", false, "ident:a colon:: colon:: ident:b"},
        {"a::b", true, "ident:a coloncolon::: ident:b"},
        {"0x1Fu 1.5e-3f 10UL 0b101 1.e5", false,
         "number:0x1Fu number:1.5e-3f number:10UL number:0b101 number:1 dot:. ident:e5"},
        {"class x; @ $ \xc3\xa9", false, "ident:class ident:x semi:; other:@ other:$ other:\xc3\xa9"},
        {"class x; nullptr", true, "keyword:class ident:x semi:; keyword:nullptr"},
        {"'a' '\\'' \"s\\\"t\" L\"w\"", false, "string:'a' string:'\\'' string:\"s\\\"t\" ident:L string:\"w\""},
        {"a /* never closed\n b c", false, "ident:a"},
        // Every directive counts: one token each, saying all of it.
        {"#pragma once\n#undef X\n#error no\n#\nx", false, "ppBlock:#pragma once ppBlock:#undef X ppBlock:#error no ident:x"},
        {"x # y", false, "ident:x op:# ident:y"},
        // A block comment on a directive line is part of the directive, also over lines.
        {"#define A 1 /* one\n two */\nb", false, "ppDefine:A ident:b"},
    };
    // EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it; the source is
    // printed to tell which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(kinds(lex(c.src, c.isCpp)), QString::fromUtf8(c.expected)) << c.src;
}

// Checks the line numbers and the normalised bodies on which the parser and the comparison build.
// Token lines count from 1, and lastLine() is the line a token ends on, not the one after it.
TEST(CLexerTest, DirectivesCarryTheirLinesAndBodies) {
    TokList t = lex("  #  define  MAX(a, b)  ((a) > \\\n   (b) ? \\\n (a) : (b))\nnext");
    // Three tokens: the directive, "next" and eof. This must be an ASSERT, because the checks
    // below index into the list.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].kind, TokKind::ppDefine);
    EXPECT_EQ(t[0].text, QStringLiteral("MAX"));
    EXPECT_EQ(t[0].line, 1);
    EXPECT_EQ(t[0].lastLine(), 3);
    EXPECT_EQ(t[0].body, QStringLiteral("(a, b) ((a) > (b) ? (a) : (b))"));
    EXPECT_EQ(t[1].line, 4);

    t = lex("#define EMPTY\nx");
    // A macro defined as nothing has no body at all, which is distinct from a body that is an
    // empty string.
    EXPECT_FALSE(t[0].body.has_value());

    // A copy of the list reads the bodies after the scanned list is gone.
    TokList copy;
    {
        // Scanned in an inner scope so that the list is destroyed before the copy is read. The
        // source itself survives in lex(), so what this tests is the lifetime of the bodies, which
        // aren't views of the source: "1 +  2" has become "1 + 2".
        const TokList scanned = lex("#define A 1 +  2\n");
        copy = scanned;
    }
    EXPECT_EQ(copy[0].body, QStringLiteral("1 + 2"));

    // An ifdef region with an else branch is one token over its five lines.
    t = lex("#ifdef A\nint a;\n#else\nint b;\n#endif\nint c;");
    // Both branches are inside the one token, so neither "int a" nor "int b" reaches the parser as
    // a declaration.
    ASSERT_EQ(t[0].kind, TokKind::ppBlock);
    EXPECT_EQ(t[0].line, 1);
    EXPECT_EQ(t[0].lastLine(), 5);
    EXPECT_EQ(t[1].line, 6);

    // Only the outermost of nested regions is a token; an unclosed one runs to the end.
    t = lex("#if X\n# if Y\nint a;\n# endif\n#endif\nz\n#ifndef Q\nq");
    EXPECT_EQ(kinds(t), QStringLiteral("ppBlock: ident:z ppBlock:"));
    EXPECT_EQ(t[0].lastLine(), 5);
    EXPECT_EQ(t[2].line, 7);
    EXPECT_EQ(t[2].lastLine(), 8);

    // A region over more lines than two bytes count ends on its true line.
    t = lex(("#if X\n" + std::string(100000, '\n') + "#endif\ny").c_str());
    EXPECT_EQ(t[0].lastLine(), 100002);
    EXPECT_EQ(t[1].line, 100003);

    // A string continued with a backslash counts its line for later tokens.
    t = lex("\"ab\\\ncd\" x");
    EXPECT_EQ(t[0].line, 1);
    EXPECT_EQ(t[1].line, 2);
}

TEST(CLexerTest, ConditionalRegionKeepsItsCodeAsText) {
    // Inside a region the code is kept as text, but cleaned: comments go, also one that runs over
    // two lines, runs of blanks become one and empty lines vanish. Line feeds between the
    // remaining lines stay, as directives need lines of their own. The "//" inside the string
    // literal must survive, so the cleaning has to know about strings.
    const TokList t = lex("#ifndef G\n#define G   1\n/* note\n */ int  add(int a);   // why\nchar *s = \"//x\";\n\n#endif");
    ASSERT_EQ(t[0].kind, TokKind::ppBlock);
    EXPECT_EQ(t[0].body, QStringLiteral("#ifndef G\n#define G 1\nint add(int a);\nchar *s = \"//x\";\n#endif"));
}

// --- Declaration records ---------------------------------------------------------------------

TEST(CParserTest, CDeclarations) {
    // Each line of the source is one declaration, eleven in total; the extern "C" line yields no
    // record, which leaves ten. The indexes below follow the source order.
    const AstDeclList d = parse(R"(#include <stdio.h>
#define MAX(a, b) ((a) > (b) ? (a) : (b))
int area(int w);
static const int table[] = {1, 2, 3};
typedef struct { double w; void (*cb)(int); } size2;
typedef int (*handler_t)(int);
enum { RED = 1, GREEN };
struct node *next_of(struct node *n) { return n->next; }
struct tag;
extern "C" { int hidden(void); }
int area(int w) { return w; }
)", false);
    ASSERT_EQ(d.size(), 10u);
    EXPECT_EQ(as<AstImportDecl>(d[0]).path, QStringLiteral("stdio.h"));
    EXPECT_EQ(as<AstConstantDecl>(d[1]).value, QStringLiteral("(a, b) ((a) > (b) ? (a) : (b))"));
    // A prototype and the later definition of the same function remain two records, d[2] and d[9],
    // told apart by isPrototype.
    EXPECT_TRUE(as<AstCFunctionDecl>(d[2]).isPrototype);
    // The detail is the signature's tokens joined by single blanks, so layout has no influence on
    // it while a changed type or parameter does.
    EXPECT_EQ(as<AstCFunctionDecl>(d[2]).detail, QStringLiteral("int area ( int w )"));
    const auto &table = as<AstVariableDecl>(d[3]);
    EXPECT_EQ(table.name, QStringLiteral("table"));
    EXPECT_EQ(table.text, QStringLiteral("int table [ ] = { 1 , 2 , 3 }"));
    // The storage and const words are split off into the detail, and the text above starts at the
    // type. A comparison has to take in both, or "static int x" would equal "int x".
    EXPECT_EQ(table.detail, QStringLiteral("static const"));
    const auto &size2 = as<AstClassDecl>(d[4]);
    // The struct has no tag, so the typedef name after the closing brace becomes its name.
    EXPECT_EQ(size2.name, QStringLiteral("size2"));
    ASSERT_EQ(size2.members.size(), 1u); // the function pointer field has no plain name...
    EXPECT_TRUE(size2.detail.contains(QStringLiteral("void ( * cb ) ( int )"))); // ...and is kept here
    EXPECT_EQ(as<AstTypeAliasDecl>(d[5]).name, QStringLiteral("handler_t"));
    const auto &anon = as<AstEnumDecl>(d[6]);
    EXPECT_FALSE(anon.name.has_value());
    // Members hold the bare enumerator names; the "= 1" of RED is not among them. That a changed
    // value still counts is checked by the hash test further down.
    EXPECT_EQ(anon.members, QStringList({QStringLiteral("RED"), QStringLiteral("GREEN")}));
    EXPECT_EQ(as<AstCFunctionDecl>(d[7]).name, QStringLiteral("next_of"));
    EXPECT_EQ(as<AstVariableDecl>(d[8]).name, QStringLiteral("tag")); // a forward declaration
    // Index 9 is the second "area", with its single return statement. Had the extern "C" block
    // given a record, it would sit here instead and the size check above would fail.
    EXPECT_EQ(as<AstCFunctionDecl>(d[9]).body.size(), 1u);              // extern "C" block skipped whole
    EXPECT_FALSE(as<AstCFunctionDecl>(d[9]).isPrototype);
}

TEST(CParserTest, IncludeGuardIsOneBlock) {
    // The temporary byte array lives until the end of this full expression, and parse() converts
    // it to a QString of its own before that, so the pointer is good for long enough.
    const AstDeclList d = parse(readFixture("guarded.h").toUtf8().constData(), false);
    ASSERT_EQ(d.size(), 1u);
    const auto &block = as<AstPreprocessorBlock>(d[0]);
    EXPECT_EQ(block.startLine, 1);
    EXPECT_EQ(block.endLine, 8);
    EXPECT_TRUE(block.text.contains(QStringLiteral("int sub(int a, int b);")));
}

TEST(CParserTest, CppDeclarations) {
    // Mixes the forms that are easy to misread: brace initialisers before a body, operator names,
    // a macro and a namespace inside a class, declarators after a closing brace, and a macro in
    // front of a class name.
    const AstDeclList d = parse(R"(template <typename T,
          int N>
class Box : public Base<T> {
public:
    Box() : v_{0}, w_(1) { init(); more(); }
    ~Box();
    bool operator==(const Box &o) const;
    int operator()(int) const;
    int &operator[](int i);
    #define BOX_MAGIC  42
    namespace inner { int hidden; }
protected:
    int v_;
};
template <typename T, int N> Box<T, N>::~Box() {}
[[nodiscard]] static int pick(int a) noexcept;
using namespace std::chrono;
using Names = std::vector<std::string>;
namespace { int helper(); }
namespace fs = std::filesystem;
struct S { int a; } s1, *s2;
enum class Kind : unsigned { circle, square = 3 };
class EXPORT_API Widget final : Base {};
)");
    ASSERT_EQ(d.size(), 10u);
    const auto &tpl = as<AstTemplateDecl>(d[0]);
    // The template record keeps the lines of its head (1 to 2) apart from the start of the
    // declaration it wraps (3), so the two can be placed separately.
    EXPECT_EQ(tpl.prefixStartLine, 1);
    EXPECT_EQ(tpl.prefixEndLine, 2);
    EXPECT_EQ(tpl.startLine, 3);
    const auto &box = as<AstCppClassDecl>(tpl.decl);
    EXPECT_EQ(box.name, QStringLiteral("Box"));
    // Collects member names in source order through the common function record and the variable
    // and constant records. Other record types add nothing here. The call operator is expected as
    // plain "operator", since the parentheses after it aren't taken into the name, whereas "=="
    // and "[]" are.
    QStringList names;
    for (const auto &m : box.members) {
        if (auto *f = dynamic_cast<const AstFunctionDecl *>(m.get()))
            names << *f->name;
        else if (auto *v = dynamic_cast<const AstVariableDecl *>(m.get()))
            names << *v->name;
        else if (auto *c = dynamic_cast<const AstConstantDecl *>(m.get()))
            names << *c->name + QLatin1Char('=') + c->value;
    }
    // No member for the access labels or the namespace inside the class.
    EXPECT_EQ(names.join(QLatin1Char(' ')),
              QStringLiteral("Box ~Box operator== operator operator[] BOX_MAGIC=42 v_"));
    // The two statements are init() and more(). If the braces of "v_{0}" were taken for the body,
    // the real body would be lost and the count would differ.
    EXPECT_EQ(as<AstCFunctionDecl>(box.members[0]).body.size(), 2u); // brace initialisers are no body
    // Bases and access labels have no records of their own, so the detail is where a change from
    // public to private shows.
    EXPECT_TRUE(box.detail.contains(QStringLiteral("public Base < T >")));
    EXPECT_TRUE(box.detail.contains(QStringLiteral("protected :")));

    // The template arguments of the qualifier are dropped: "Box<T, N>::~Box" is named "Box::~Box",
    // so renaming a template parameter doesn't rename the function.
    EXPECT_EQ(as<AstCFunctionDecl>(as<AstTemplateDecl>(d[1]).decl).name, QStringLiteral("Box::~Box"));
    EXPECT_EQ(as<AstCFunctionDecl>(d[2]).name, QStringLiteral("pick"));
    // A using directive is recorded as an import, with the namespace as its path.
    EXPECT_EQ(as<AstImportDecl>(d[3]).path, QStringLiteral("std::chrono"));
    EXPECT_EQ(as<AstTypeAliasDecl>(d[4]).name, QStringLiteral("Names"));
    const auto &anon = as<AstNamespaceDecl>(d[5]);
    EXPECT_FALSE(anon.name.has_value());
    EXPECT_EQ(anon.members.size(), 1u);
    // A namespace alias has no members; its target is kept in the detail so that pointing it
    // elsewhere is a change.
    EXPECT_EQ(as<AstNamespaceDecl>(d[6]).detail, QStringLiteral("= std :: filesystem"));
    const auto &s = as<AstCppClassDecl>(d[7]);
    EXPECT_EQ(s.endLine, 21);
    // The variables declared after the closing brace get no records, as the total of ten shows.
    // They end the struct's detail instead.
    EXPECT_TRUE(s.detail.endsWith(QStringLiteral("s1 , * s2")));
    EXPECT_EQ(as<AstEnumDecl>(d[8]).members, QStringList({QStringLiteral("circle"), QStringLiteral("square")}));
    // The name is neither the macro before it nor the "final" after it.
    EXPECT_EQ(as<AstCppClassDecl>(d[9]).name, QStringLiteral("Widget"));
}

TEST(CParserTest, LastItemRunningUnclosedToTheEndIsLeftToTheText) {
    // The declarations of an item that the text ends inside are left out (its lines compare as
    // text); a body closed inside such an item does not make it closed.
    struct Case {
        const char *src;
        bool isCpp;
        const char *names; // the top-level declarations read, by name
    };
    // The rows come in pairs that differ in one closing brace. In "namespace n { void f() { } "
    // the only "}" closes f, so n is still open and the list is empty; with one more brace n is
    // read. Items before the open one are kept: "void f() { if (x) { } } int x =" gives f alone.
    const Case cases[] = {
        {"namespace n { void f() { } }", true, "n"},
        {"namespace n { void f() { } ", true, ""},
        {"namespace a { namespace b { } ", true, ""},
        {"int a; namespace n { int b; }", true, "a n"},
        {"struct S { void f() { } ", true, ""},
        {"struct S { void f() { } };", true, "S"},
        {"void f() { if (x) { } ", true, ""},
        {"void f() { if (x) { } } int x =", true, "f"},
        {"void f() { } void g() { { } ", false, "f"},
        {"void f() { } void g() { { } }", false, "f g"},
    };
    for (const Case &c : cases) {
        QStringList names;
        // The list returned by parse() lives as long as the loop, so the raw pointers from the
        // casts are valid inside it and the names are copied out. Record types outside this chain
        // add no name.
        for (const AstDeclPtr &d : parse(c.src, c.isCpp)) {
            if (auto *f = dynamic_cast<const AstFunctionDecl *>(d.get()))
                names << *f->name;
            else if (auto *v = dynamic_cast<const AstVariableDecl *>(d.get()))
                names << *v->name;
            else if (auto *n = dynamic_cast<const AstNamespaceDecl *>(d.get()))
                names << *n->name;
            else if (auto *k = dynamic_cast<const AstCppClassDecl *>(d.get()))
                names << *k->name;
        }
        EXPECT_EQ(names.join(QLatin1Char(' ')), QLatin1String(c.names)) << c.src;
    }
}

TEST(CParserTest, Statements) {
    // Seven statements are expected from six source lines, because the last line gives two.
    const AstDeclList d = parse(R"(int f(int x) {
    switch (x) { case 1: g(); break; default: h(); }
    after();
    for (int i = 0; i < x; i++) g(i);
    if (!ok) g();
    do x--; while (x);
    return x, y;
}
)", false);
    ASSERT_EQ(d.size(), 1u);
    const AstStmtList &body = as<AstCFunctionDecl>(d[0]).body;
    ASSERT_EQ(body.size(), 7u);
    // A switch is kept as one flat text with its cases; the calls inside it are not statements of
    // their own. The check on after() below shows that the reader finds the right closing brace.
    EXPECT_EQ(static_cast<const AstSimpleStmt &>(*body[0]).text,
              QStringLiteral("switch ( x ) { case 1 : g ( ) ; break ; default : h ( ) ; }"));
    EXPECT_EQ(static_cast<const AstSimpleStmt &>(*body[1]).text, QStringLiteral("after ( ) ;"));
    const auto &loop = static_cast<const AstWhile &>(*body[2]);
    // A C-style for becomes a while with the condition "true", and its whole header moves to the
    // detail. Dropping the detail would make loops with different bounds look alike. static_cast
    // does no check, so these indexes must fit the statement order above.
    EXPECT_EQ(loop.cond->text, QStringLiteral("true"));
    EXPECT_EQ(loop.normRules, QStringList{QStringLiteral("for-c→while")});
    EXPECT_EQ(loop.detail, QStringLiteral("int i = 0 ; i < x ; i ++"));
    const auto &ifs = static_cast<const AstIf &>(*body[3]);
    EXPECT_EQ(ifs.cond->text, QStringLiteral("! ok"));
    // The text keeps the "!", and negatedInner in addition holds the condition without it, which
    // makes it possible to turn "if (!p)" into an "if (p)" with swapped branches.
    ASSERT_TRUE(ifs.cond->negatedInner);
    EXPECT_EQ(ifs.normRules, QStringList{QStringLiteral("if-noblock")});
    EXPECT_EQ(static_cast<const AstWhile &>(*body[4]).normRules, QStringList{QStringLiteral("do-while→while")});
    EXPECT_EQ(body[5]->kind, StmtKind::return_);
    // The comma ends the returned expression, and the remainder ", y ;" is kept as a simple
    // statement, so no words of the source drop out of the comparison.
    EXPECT_EQ(static_cast<const AstSimpleStmt &>(*body[6]).text, QStringLiteral(", y ;"));
}

// A text said again is handed out shared; texts that only look alike (same length, same first
// and last characters) must each keep their own words, within a parse and from one to the next.
TEST(CParserTest, RepeatedAndLookAlikeTextsKeepTheirOwnWords) {
    // "x = a + b ;" and "x = a - b ;" agree in length, first and last characters, as do "run" and
    // "ron", so a lookup by those alone would hand out the wrong text. The order of the two cases
    // matters: the second has to run after the first has filled the slots.
    const struct {
        const char *source;
        QStringList statements; // of f's body, in order
        QStringList names;      // of the members of class C, in order
    } cases[] = {
        {"struct C { void run(); void ron(); void run(); int run_; };\n"
         "void f() { x = a + b; x = a - b; x = a + b; y = a + b; x = a * b; }",
         {"x = a + b ;", "x = a - b ;", "x = a + b ;", "y = a + b ;", "x = a * b ;"},
         {"run", "ron", "run", "run_"}},
        // The same shapes once more in a new parse, where the slots hold the texts above.
        {"struct C { void ron(); void run(); int run_; };\n"
         "void f() { x = a / b; x = a - b; y = a - b; }",
         {"x = a / b ;", "x = a - b ;", "y = a - b ;"},
         {"ron", "run", "run_"}},
    };
    for (const auto &c : cases) {
        // The ASSERT and EXPECT lines below print no source themselves; the trace adds it to
        // whichever fails.
        SCOPED_TRACE(c.source);
        const AstDeclList d = parse(c.source);
        ASSERT_EQ(d.size(), 2u);
        QStringList names;
        for (const AstDeclPtr &m : as<AstCppClassDecl>(d[0]).members) {
            // A member that is neither a function nor a variable makes as<> throw. An unnamed one
            // adds an empty string, so the lists differ in the output instead of silently being
            // one short.
            if (const auto *fn = dynamic_cast<const AstFunctionDecl *>(m.get()))
                names << fn->name.value_or(QString());
            else
                names << as<AstVariableDecl>(m).name.value_or(QString());
        }
        EXPECT_EQ(names, c.names);
        QStringList statements;
        for (const AstStmtPtr &st : as<AstCFunctionDecl>(d[1]).body)
            statements << static_cast<const AstSimpleStmt &>(*st).text;
        EXPECT_EQ(statements, c.statements);
    }
}

// --- Tree ------------------------------------------------------------------------------------

TEST(CConverterTest, TreeShapes) {
    struct Case {
        const char *src;
        bool isCpp;
        const char *expected;
    };
    // Each expected text is the exact dump(), so the order of children is tested too: name first,
    // then annotations, marks and members. A macro without a value shows no " = ". An if whose two
    // branches both return is turned inside out, into one return around an if with the expressions
    // 1 and 2.
    const Case cases[] = {
        {"#include <a/b.h>\n#define N\nint f(void);", false,
         "usir.file\n  usir.import\n    usir.name = a/b.h\n  usir.constant\n    usir.name = N\n"
         "  usir.function\n    usir.name = f\n    c.prototype\n"},
        // A guard clause folds the rest of the body into the un-negated if.
        {"void f(int p) { if (!p) return; a(); b(); }", false,
         "usir.file\n  usir.function\n    usir.name = f\n    usir.if\n      usir.expr = p\n      usir.block\n"
         "        usir.expr = a ( ) ;\n        usir.expr = b ( ) ;\n"},
        // The same guard alone is only swapped.
        {"void f(int p) { if (!p) return; }", false,
         "usir.file\n  usir.function\n    usir.name = f\n    usir.if\n      usir.expr = p\n      usir.block\n"
         "      usir.block\n        usir.return\n"},
        {"int f(int c) { if (c) { return 1; } else { return 2; } }", false,
         "usir.file\n  usir.function\n    usir.name = f\n    usir.return\n      usir.if\n        usir.expr = c\n"
         "        usir.expr = 1\n        usir.expr = 2\n"},
        {"template <class T> T id(T v) { return v; }", true,
         "usir.file\n  usir.function\n    usir.name = id\n    usir.annotation = template\n    usir.return\n"
         "      usir.expr = v\n"},
        // A template's annotation sits right after the name, before a prototype mark and the
        // members, whatever the declaration; nested heads outermost first; without a name first.
        {"template <class T> T id(T v);\ntemplate <class A> template <class B> int g(A a, B b);", true,
         "usir.file\n  usir.function\n    usir.name = id\n    usir.annotation = template\n    c.prototype\n"
         "  usir.function\n    usir.name = g\n    usir.annotation = template\n    usir.annotation = template\n"
         "    c.prototype\n"},
        {"template <class T> class Box { T v; };\ntemplate <class T> struct { int x; };", true,
         "usir.file\n  usir.class\n    usir.name = Box\n    usir.annotation = template\n    usir.variable = T v\n"
         "      usir.name = v\n  usir.class\n    usir.annotation = template\n    usir.variable = int x\n"
         "      usir.name = x\n"},
        {"template <class T> using Ptr = T *;\ntemplate <class T> using std::swap;\ntemplate <class T> int n = 1;", true,
         "usir.file\n  usir.type_alias\n    usir.name = Ptr\n    usir.annotation = template\n  usir.import\n"
         "    usir.name = std::swap\n    usir.annotation = template\n  usir.variable = int n = 1\n    usir.name = n\n"
         "    usir.annotation = template\n"},
        {"template <class T>\n#define M 1\ntemplate <class T>\n#if X\n#endif\nint z;", true,
         "usir.file\n  usir.constant = 1\n    usir.name = M\n    usir.annotation = template\n"
         "  c.preprocessor_block = #if X\n#endif\n    usir.annotation = template\n  usir.variable = int z\n    usir.name = z\n"},
        {"enum { A, B };", false, "usir.file\n  usir.enum\n    usir.name = A\n    usir.name = B\n"},
        {"namespace n { struct S { int x; }; }", true,
         "usir.file\n  cpp.namespace\n    usir.name = n\n    usir.class\n      usir.name = S\n      usir.variable = int x\n"
         "        usir.name = x\n"},
    };
    for (const Case &c : cases) {
        auto root = tree(c.src, c.isCpp);
        // dump() needs a real node, so a null tree must stop the test here.
        ASSERT_TRUE(root) << c.src;
        EXPECT_EQ(dump(*root), QString::fromUtf8(c.expected)) << c.src;
    }
}

TEST(CConverterTest, RulesAreRecordedOnFunctionsAndClassesButNotNamespaces) {
    // One declaration per line, each with a construct that the front end rewrites, to see at which
    // node the names of the applied rules end up.
    auto root = tree(R"(int f(int c) { if (c) { return 1; } else { return 2; } }
class K { void g() { for (;;) h(); } };
namespace n { void g() { for (;;) h(); } }
)");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->children.size(), 3u);
    // Folding the two returns records both rules, even though the source has no "?:"; the ternary
    // form passes through the same shape.
    EXPECT_EQ(root->children[0]->normRules(), QStringList({QStringLiteral("return-if-fold"), QStringLiteral("ternary→if")}));
    EXPECT_EQ(root->children[1]->normRules(), QStringList{QStringLiteral("for-c→while")});
    // A class reports the rules used in its methods, but a namespace leaves them to its functions.
    // The function is children[1], as children[0] is the namespace's name.
    EXPECT_TRUE(root->children[2]->normRules().isEmpty());
    EXPECT_EQ(root->children[2]->children[1]->normRules(), QStringList{QStringLiteral("for-c→while")});
    // The root's lines count from 0, unlike those of tokens and declaration records, which count
    // from 1.
    EXPECT_EQ(root->startLine, 0);
    EXPECT_EQ(root->endLine, 3); // four lines: the text ends with a line feed
}

// Two texts of one declaration: equal hashes exactly when the code means the same.
TEST(CConverterTest, HashesTellRealChangesFromEquivalentForms) {
    struct Case {
        const char *before;
        const char *after;
        bool isCpp;
        bool equal;
    };
    // Rows with equal set guard against reporting mere layout, the others against missing an edit.
    // One is subtle: "if (!a && b) x();" against "if (a && b) {} else x();". With a and b both
    // false the first doesn't call x and the second does, so a leading "!" may be lifted only when
    // it negates the whole condition. Text after a stray "}" must count as well.
    const Case cases[] = {
        // Layout, comments and equivalent forms.
        {"int f(int a){return a;}", "int f(int a)\n{\n  // the same\n  return a; /* yes */\n}", false, true},
        {"void f(int p) { if (!p) return; a(); b(); }", "void f(int p) { if (p) { a(); b(); } }", false, true},
        {"int f(int c) { if (c) return 1; else return 2; }", "int f(int c) { return c ? 1 : 2; }", false, true},
        {"void f() { for (;;) g(); }", "void f() { while (true) { g(); } }", true, true},
        {"#ifndef H\n#define H\nint a; /* x */\n#endif", "#ifndef H\n#define H\n\nint a;   // y\n#endif", false, true},
        // Signatures.
        {"int f(int a) { return a; }", "int f(long a) { return a; }", false, false},
        {"int f(int a) { return a; }", "long f(int a) { return a; }", false, false},
        {"int f(int a);", "int f(int a, int b);", false, false},
        {"class A { int f() const; };", "class A { int f(); };", true, false},
        {"class A { virtual void f(); };", "class A { void f(); };", true, false},
        {"class A { A() : x(1) {} };", "class A { A() : x(2) {} };", true, false},
        {"class A { A() : x{1} { go(1); } };", "class A { A() : x{1} { go(2); } };", true, false},
        // Variables, types and the words around them.
        {"const int x = 1;", "int x = 1;", false, false},
        {"static int x;", "int x;", false, false},
        {"struct a *p;", "struct b *p;", false, false},
        {"typedef int T;", "typedef long T;", false, false},
        {"using T = int;", "using T = long;", true, false},
        {"enum E { A = 1 };", "enum E { A = 2 };", false, false},
        {"enum class E : int { A };", "enum class E : long { A };", true, false},
        {"struct S { void (*cb)(int); };", "struct S { void (*cb)(long); };", false, false},
        {"struct S { int a; } x;", "struct S { int a; } y;", false, false},
        {"namespace fs = std::filesystem;", "namespace fs = boost::filesystem;", true, false},
        {"#define N 1", "#define N 2", true, false},
        // Classes: bases, access, templates, members nothing else reads.
        {"class A : public B {};", "class A : private B {};", true, false},
        {"class A { public: int x; };", "class A { private: int x; };", true, false},
        {"template <class T> class A {};", "template <class T, class U> class A {};", true, false},
        {"class A { static_assert(sizeof(int) == 4); };", "class A { static_assert(sizeof(int) == 8); };", true, false},
        {"namespace n { static_assert(1); }", "namespace n { static_assert(0); }", true, false},
        // Statements.
        {"void f() { for (int i = 0; i < n; i++) g(); }", "void f() { for (int i = 1; i < n; i++) g(); }", false, false},
        {"void f() { if (!a && b) x(); }", "void f() { if (a && b) {} else x(); }", false, false},
        {"void f() {\n#ifdef A\n x();\n#endif\n}", "void f() {\n#ifdef A\n y();\n#endif\n}", false, false},
        {"void f() { a(); } b(); }", "void f() { a(); } c(); }", false, false},
        {"#ifndef H\n#define H\nint add(int a);\n#endif", "#ifndef H\n#define H\nint add(long a);\n#endif", false, false},
    };
    for (const Case &c : cases) {
        auto a = tree(c.before, c.isCpp);
        auto b = tree(c.after, c.isCpp);
        ASSERT_TRUE(a && b) << c.before;
        // Compares the outcome with the expectation in both directions, so neither a hash that
        // ignores too much nor one that takes in layout can pass.
        EXPECT_EQ(a->hash == b->hash, c.equal) << c.before << "  vs  " << c.after;
    }
}

TEST(CConverterTest, IncludeGuardedHeaderEditIsSeen) {
    const QString before = readFixture("guarded.h");
    ASSERT_FALSE(before.isEmpty());
    QString after = before;
    // Only a parameter's name changes, deep inside the guarded region. The region is a single
    // block, so this edit can show up nowhere but in the block's own hash.
    after.replace(QStringLiteral("int sub(int a, int b)"), QStringLiteral("int sub(int a, int c)"));
    auto a = parseC(before);
    auto b = parseCpp(after);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->children.size(), 1u);
    EXPECT_EQ(a->children[0]->kind, QStringLiteral("c.preprocessor_block"));
    EXPECT_NE(a->children[0]->hash, b->children[0]->hash);
}

// --- Robustness ------------------------------------------------------------------------------

TEST(CParserRobustnessTest, StrayClosersAndGarbageAlwaysEnd) {
    // Broken snippets, run through both languages. What is tested is that the reader makes
    // progress on a token it can't use; if it didn't, the test would hang instead of failing.
    const char *inputs[] = {
        "}", "}}}} int x; }", "class A { } } };", "namespace { } } }", "int f() { } } } g();",
        "template <", "template < < < >", "operator", "class", "enum {", "typedef", "using", "#if",
        "[[", "a ? b : c ? d", "void f() { if ( } while ( ; for ( ) ; do", "struct { struct { struct {",
        "A::~", "::", "~", "int f(", "\"unterminated", "/* never", "x = { [ ( ) ] } ] ) }",
    };
    for (const char *src : inputs) {
        for (bool isCpp : {false, true}) {
            auto root = tree(src, isCpp); // must return; a root or null
            if (root) {
                EXPECT_EQ(root->kind, QStringLiteral("usir.file")) << src;
            }
        }
    }
    // A conditional region that holds an opening brace leaves the body's real end as a stray
    // "}"; what follows it is still read and compared.
    const char *body = "void f() {\n#if X\n if (a) {\n#else\n if (b) {\n#endif\n x(); }\n y(%1); }\n";
    // The region from "#if" to "#endif" is one token, so neither of its opening braces is seen.
    // The "}" after x() therefore closes f, and "y(1); }" is left outside it. The two texts differ
    // just in y(1) and y(2), so unequal hashes prove that the leftover part is still read.
    auto a = tree(QString::fromLatin1(body).arg(1).toUtf8().constData(), false);
    auto b = tree(QString::fromLatin1(body).arg(2).toUtf8().constData(), false);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->hash, b->hash);
}

TEST(CParserRobustnessTest, TruncatedAndGarbledRealSourcesEnd) {
    for (const char *name : {"sample.c", "sample.cpp", "guarded.h"}) {
        const QString text = readFixture(name);
        ASSERT_FALSE(text.isEmpty()) << name;
        // Tries a prefix at every seventh length, starting with the empty text, so the source
        // breaks off inside comments, strings, names and bodies. The results are ignored;
        // returning is the whole test.
        for (int cut = 0; cut <= text.size(); cut += 7) {
            parseC(text.left(cut));
            parseCpp(text.left(cut));
        }
        // Garbled: lines shuffled and characters dropped, with a fixed seed.
        QRandomGenerator rng(42);
        QStringList lines = text.split(QLatin1Char('\n'));
        for (int round = 0; round < 50; ++round) {
            // A Fisher-Yates shuffle: bounded(i + 1) gives 0 to i. The list stays shuffled from
            // round to round, so the rounds build on each other. The generator is seeded anew for
            // each fixture, which makes a failure repeatable.
            for (int i = lines.size() - 1; i > 0; --i)
                lines.swapItemsAt(i, int(rng.bounded(i + 1)));
            QString garbled = lines.join(QLatin1Char('\n'));
            // Drops up to five characters from this round's joined copy, not from the lines, so
            // they are back in the next round. The emptiness check matters because bounded() needs
            // a range above zero.
            for (int k = 0; k < 5 && !garbled.isEmpty(); ++k)
                garbled.remove(int(rng.bounded(garbled.size())), 1);
            parseC(garbled);
            parseCpp(garbled);
        }
    }
}

// Each input nests 5000 levels through a different route, as each has its own recursion: blocks,
// namespaces, classes, conditional expressions and else branches. The front end has to give up
// with null before the stack runs out.
TEST(CParserRobustnessTest, DeepNestingGivesNullNotACrash) {
    const int n = 5000;
    // The braces are balanced, so the null comes from the depth and not from an unclosed body.
    const QString braces = QStringLiteral("void f() ") + QString(n, QLatin1Char('{')) + QString(n, QLatin1Char('}'));
    EXPECT_EQ(parseC(braces), nullptr);
    QString namespaces;
    for (int i = 0; i < n; ++i)
        namespaces += QStringLiteral("namespace a { ");
    EXPECT_EQ(parseCpp(namespaces), nullptr);
    QString classes;
    for (int i = 0; i < n; ++i)
        classes += QStringLiteral("struct a { ");
    EXPECT_EQ(parseCpp(classes), nullptr);
    // The chain nests to the right: in "a ? b : a ? b : c" the second conditional is the last
    // operand of the first, so n links are n levels deep without a single bracket.
    QString ternary = QStringLiteral("int f() { return ");
    for (int i = 0; i < n; ++i)
        ternary += QStringLiteral("a ? b : ");
    EXPECT_EQ(parseC(ternary + QStringLiteral("c; }")), nullptr);
    // No braces here either: each "if" is the else branch of the one before it.
    QString elses = QStringLiteral("void f() { ");
    for (int i = 0; i < n; ++i)
        elses += QStringLiteral("if (a) x(); else ");
    EXPECT_EQ(parseC(elses + QStringLiteral("y(); }")), nullptr);
}

TEST(CFrontEndTest, RegisteredForCAndCpp) {
    // Goes through the lookup by language name instead of calling parseC or parseCpp directly, so
    // a missing registration is noticed.
    EXPECT_TRUE(parseToUsir(QStringLiteral("c"), QStringLiteral("int x;")));
    auto cpp = parseToUsir(QStringLiteral("cpp"), QStringLiteral("namespace n { int x; }"));
    ASSERT_TRUE(cpp);
    EXPECT_EQ(cpp->children[0]->kind, QStringLiteral("cpp.namespace"));
    // The C reader has no namespaces: the same text is no namespace there.
    auto c = parseToUsir(QStringLiteral("c"), QStringLiteral("namespace n { int x; }"));
    ASSERT_TRUE(c);
    // The emptiness test has to come first, since the index after it needs a child.
    EXPECT_TRUE(c->children.empty() || c->children[0]->kind != QStringLiteral("cpp.namespace"));
    // The empty text: a root without children on line 0.
    auto empty = parseToUsir(QStringLiteral("c"), QString());
    // Empty input is valid and gives a root; null is left to mean that no tree could be built.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->children.empty());
    EXPECT_EQ(empty->endLine, 0);
}

// Through the line diff's semantic algorithm: declarations come out as entity blocks, and an
// edit inside an include-guarded header is a change.
TEST(CFrontEndTest, SemanticLineDiffShowsDeclarationsAndHeaderEdits) {
    // Has to run before computeLineDiff(), which is asked for the semantic algorithm below.
    installSemanticDiff(); // the line diff reaches the semantic one as in the application
    const QStringList left = readFixture("sample.cpp").split(QLatin1Char('\n'));
    QStringList right = left;
    // The edit stays within its lines, so both sides keep the same number of lines and one changed
    // function is the sole difference.
    right.replaceInStrings(QStringLiteral("return a;"), QStringLiteral("return b;"));
    const DiffOptions cppOptions =
        defaultDiffOptions().withAlgorithm(DiffAlgorithm::semantic).withLanguage(QStringLiteral("cpp"));
    QStringList changed;
    for (const DiffLine &row : computeLineDiff(left, right, cppOptions))
        if (row.isEntityHeader && row.status != DiffStatus::same)
            changed << row.entityName.value_or(QString());
    EXPECT_EQ(changed, QStringList{QStringLiteral("compute")});

    const QStringList header = readFixture("guarded.h").split(QLatin1Char('\n'));
    QStringList edited = header;
    edited.replaceInStrings(QStringLiteral("int b"), QStringLiteral("long b"));
    const DiffOptions cOptions =
        defaultDiffOptions().withAlgorithm(DiffAlgorithm::semantic).withLanguage(QStringLiteral("c"));
    int headers = 0;
    int changedRows = 0;
    for (const DiffLine &row : computeLineDiff(header, edited, cOptions)) {
        headers += row.isEntityHeader ? 1 : 0;
        changedRows += !row.isEntityHeader && row.status != DiffStatus::same ? 1 : 0;
    }
    // The guarded header is one preprocessor block, hence one entity header however many
    // declarations it holds. The number of changed rows is left open, because it depends on how
    // many lines of the fixture contain "int b".
    EXPECT_EQ(headers, 1);
    EXPECT_GT(changedRows, 0);
}
