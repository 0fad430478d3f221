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

struct Nesting {
    const char *what;
    const ConversionRow &row;
    Wrap wrap;
};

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

AstDeclPtr nest(const Wrap &wrap, int levels) {
    AstDeclPtr decl = make<AstFunctionDecl>(1, 1, QStringLiteral("f"), AstStmtList());
    for (int i = 0; i < levels; ++i)
        decl = wrap(std::move(decl));
    return decl;
}

bool holdsFunction(const UsirNode &node) {
    if (node.kind == NodeKind::function)
        return true;
    for (const auto &kid : node.children)
        if (holdsFunction(*kid))
            return true;
    return false;
}

struct UnknownRecord : AstDecl {
    UnknownRecord() : AstDecl(1, 1) {}
};

} // namespace

TEST(ConverterTest, EveryNestingTakesTheDepthGuard) {
    for (const Nesting &n : nestings()) {
        SCOPED_TRACE(n.what);
        DeclConverter conv(n.row);
        EXPECT_THROW(conv.convert(*nest(n.wrap, kMaxNestingDepth + 5)), ParseDepthError);
        // The failed walk left the depth as it was: a shallow nesting still converts.
        UsirNodePtr node = conv.convert(*nest(n.wrap, 20));
        ASSERT_TRUE(node);
        EXPECT_TRUE(holdsFunction(*node));
    }
}

TEST(ConverterTest, ARecordNoRowKnowsIsAProgrammingError) {
    const ConversionRow *rows[] = {&cpp::conversionRow(), &go::conversionRow(), &rust::conversionRow(),
                                   &js::conversionRow(),  &java::conversionRow(), &python::conversionRow(),
                                   &dart::conversionRow()};
    for (const ConversionRow *row : rows) {
        DeclConverter conv(*row);
        EXPECT_THROW(conv.convert(UnknownRecord()), std::logic_error);
        // Inside a shared record as well: the class does not drop the member it cannot convert.
        EXPECT_THROW(conv.convert(*sharedClass(std::make_shared<UnknownRecord>())), std::logic_error);
    }
}
