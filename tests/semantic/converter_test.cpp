// The shared declaration converter: every way a language nests records is bounded by the depth
// guard, and a record no row knows is a programming error, not a quiet fallback.
#include "semantic/converter.h"
#include "semantic/lang/cpp/c_ast.h"
#include "semantic/lang/cpp/c_front_end.h"
#include "semantic/lang/dart/dart_front_end.h"
#include "semantic/lang/go/go_front_end.h"
#include "semantic/lang/java/java_front_end.h"
#include "semantic/lang/js/js_front_end.h"
#include "semantic/lang/python/python_front_end.h"
#include "semantic/lang/rust/rust_front_end.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelidorn::semantic;

namespace {

using Wrap = std::function<AstDeclPtr(AstDeclPtr inner)>;

// One way a language puts a declaration inside another. A new kind of record that nests needs an
// entry in nestings(), or the depth test does not cover it.
struct Nesting {
    const char *what;
    const ConversionRow &row;
    Wrap wrap;
};

// The class record that several languages' rows convert, here with inner as its one member.
AstDeclPtr sharedClass(AstDeclPtr inner) { return make<AstClassDecl>(1, 1, QStringLiteral("c"), AstDeclList{std::move(inner)}); }

std::vector<Nesting> nestings() {
    return {
        {"C++ namespace", cpp::conversionRow(),
         [](AstDeclPtr in) { return make<cpp::AstNamespaceDecl>(1, 1, QStringLiteral("n"), AstDeclList{std::move(in)}, QString()); }},
        {"C++ template", cpp::conversionRow(), [](AstDeclPtr in) { return make<cpp::AstTemplateDecl>(std::move(in), 1, 1, QString()); }},
        {"Rust module", rust::conversionRow(),
         [](AstDeclPtr in) { return make<rust::RustModDecl>(1, 1, QStringLiteral("m"), AstDeclList{std::move(in)}, QString()); }},
        {"TypeScript namespace", js::conversionRow(),
         [](AstDeclPtr in) { return make<js::JsNamespaceDecl>(1, 1, QStringLiteral("n"), AstDeclList{std::move(in)}, QString()); }},
        {"JavaScript class", js::conversionRow(), sharedClass},
        {"Rust impl", rust::conversionRow(), sharedClass},
        {"Go (shared class)", go::conversionRow(), sharedClass},
        {"Java class", java::conversionRow(), sharedClass},
        {"Python class", python::conversionRow(), sharedClass},
        {"Dart class", dart::conversionRow(), sharedClass},
    };
}

// Builds from the inside out: levels 2 with sharedClass gives a class holding a class holding f,
// and 0 gives f alone.
AstDeclPtr nest(const Wrap &wrap, int levels) {
    AstDeclPtr decl = make<AstFunctionDecl>(1, 1, QStringLiteral("f"), AstStmtList());
    for (int i = 0; i < levels; ++i)
        decl = wrap(std::move(decl));
    return decl;
}

// Searches depth first and stops at the first function. Since nest puts its function innermost, a
// hit shows that no layer dropped what it held.
bool holdsFunction(const UsirNode &node) {
    if (node.kind == NodeKind::function)
        return true;
    for (const auto &kid : node.children)
        if (holdsFunction(*kid))
            return true;
    return false;
}

// Declared only in this test, so no language's row can have an entry for it.
struct UnknownRecord : AstDecl {
    UnknownRecord() : AstDecl(1, 1) {}
};

// "kind(value)[children]", the children in order.
QString dump(const UsirNode &node) {
    // An empty value still prints as "kind()", unlike a missing one. Lines and details are left
    // out, so comparing dumps says nothing about them.
    QString out = nodeKindName(node.kind);
    if (node.value)
        out += QLatin1Char('(') + *node.value + QLatin1Char(')');
    if (!node.children.empty()) {
        QStringList kids;
        for (const auto &kid : node.children)
            kids.append(dump(*kid));
        out += QLatin1Char('[') + kids.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    return out;
}

AstStmtPtr simple(const char *text) { return make<AstSimpleStmt>(1, 1, QString::fromLatin1(text)); }

} // namespace

TEST(ConverterTest, EveryNestingTakesTheDepthGuard) {
    for (const Nesting &n : nestings()) {
        SCOPED_TRACE(n.what);
        DeclConverter conv(n.row);
        // Five past the limit, so it does not matter whether the innermost function counts as a
        // level. The same converter is used again below: a new one would start afresh and hide a
        // depth left high by the throw.
        EXPECT_THROW(conv.convert(*nest(n.wrap, kMaxNestingDepth + 5)), ParseDepthError);
        // The failed walk left the depth as it was: a shallow nesting still converts.
        UsirNodePtr node = conv.convert(*nest(n.wrap, 20));
        ASSERT_TRUE(node);
        EXPECT_TRUE(holdsFunction(*node));
    }
}

TEST(ConverterTest, ARecordNoRowKnowsIsAProgrammingError) {
    // Pointers, because an array cannot hold references. A new language's row has to be added here
    // to be checked.
    const ConversionRow *rows[] = {&cpp::conversionRow(), &go::conversionRow(), &rust::conversionRow(),
                                   &js::conversionRow(),  &java::conversionRow(), &python::conversionRow(),
                                   &dart::conversionRow()};
    for (const ConversionRow *row : rows) {
        DeclConverter conv(*row);
        // guardedParse lets std::logic_error through but turns unreadable input into a null tree,
        // so this exception type keeps a forgotten record from passing as bad input.
        EXPECT_THROW(conv.convert(UnknownRecord()), std::logic_error);
        // Inside a shared record as well: the class does not drop the member it cannot convert.
        EXPECT_THROW(conv.convert(*sharedClass(std::make_shared<UnknownRecord>())), std::logic_error);
    }
}

// Records inside records: each node gets exactly its own children, in order, whatever its
// members built before it (bodies with blocks, template heads, prototype marks, enum names).
TEST(ConverterTest, NestedRecordsKeepTheirOwnChildrenInOrder) {
    // The prototype flag is what becomes the c.prototype child; the "( )" text does not show in
    // the dump.
    auto fn = [](const char *name, AstStmtList body, bool prototype) {
        return make<cpp::AstCFunctionDecl>(2, 4, QString::fromLatin1(name), std::move(body), prototype, QStringLiteral("( )"));
    };
    AstStmtList body{simple("a ;"), make<AstBlock>(3, 3, AstStmtList{simple("b ;")}),
                     make<AstReturn>(4, 4, makeExpr(4, 4, QStringLiteral("c")))};
    AstDeclPtr inner = make<cpp::AstCppClassDecl>(5, 5, QStringLiteral("D"), AstDeclList{fn("g", {}, true)}, QString());
    AstDeclPtr members = make<AstEnumDecl>(6, 6, QStringLiteral("E"), QStringList{QStringLiteral("A"), QStringLiteral("B")});
    AstDeclPtr cls = make<cpp::AstCppClassDecl>(
        1, 7, QStringLiteral("C"),
        AstDeclList{make<AstVariableDecl>(2, 2, QStringLiteral("x"), QStringLiteral("int x")), fn("f", body, false), inner, members},
        QString());
    // The template record gets no node of its own: its head becomes an annotation on C, between
    // the name and the members. h follows as a sibling to show that the mark does not spread.
    AstDeclPtr ns = make<cpp::AstNamespaceDecl>(
        1, 9, QStringLiteral("n"), AstDeclList{make<cpp::AstTemplateDecl>(cls, 1, 1, QStringLiteral("< class T >")), fn("h", {}, true)},
        QString());
    // The statement b sits in the block and not beside a in f, and D lists g but none of f's
    // statements, although f was built just before it.
    const QString expected = QStringLiteral(
        "cpp.namespace[usir.name(n) "
        "usir.class[usir.name(C) usir.annotation(template) usir.variable(int x)[usir.name(x)] "
        "usir.function[usir.name(f) usir.expr(a ;) usir.block[usir.expr(b ;)] usir.return[usir.expr(c)]] "
        "usir.class[usir.name(D) usir.function[usir.name(g) c.prototype]] "
        "usir.enum[usir.name(E) usir.name(A) usir.name(B)]] "
        "usir.function[usir.name(h) c.prototype]]");
    DeclConverter conv(cpp::conversionRow());
    EXPECT_EQ(dump(*conv.convert(*ns)), expected);
    // A conversion that failed half-way leaves nothing behind for the next one.
    EXPECT_THROW(conv.convert(*make<AstClassDecl>(1, 1, QStringLiteral("u"), AstDeclList{fn("k", body, false),
                                                                                         std::make_shared<UnknownRecord>()})),
                 std::logic_error);
    // The function k and its body come before the unknown member, so nodes built for them may not
    // turn up here as extra children.
    EXPECT_EQ(dump(*conv.convert(*ns)), expected);
    // The same records in a file root, made in a parse's arena.
    ParseArenaScope arena;
    // The list holds ns twice, so the second result also shows that converting a record leaves it
    // fit to be converted again.
    UsirNodePtr file = conv.convertFile(AstDeclList{ns, ns}, 10);
    ASSERT_EQ(file->children.size(), 2u);
    EXPECT_EQ(dump(*file->children[0]), expected);
    EXPECT_EQ(dump(*file->children[1]), expected);
}
