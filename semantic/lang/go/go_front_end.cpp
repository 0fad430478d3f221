#include "semantic/lang/go/go_front_end.h"

#include "semantic/lang/go/go_lexer.h"

namespace pelidorn::semantic::go {

namespace {

// A type declaration: an alias (any type other than a struct or an interface) or a class whose
// members are the struct's fields or the interface's methods, one node per line.
UsirNodePtr convertType(const AstDecl &decl, DeclConverter &) {
    auto *t = dynamic_cast<const AstTypeDecl *>(&decl);
    if (!t)
        return nullptr;
    const int s = decl.startLine - 1;
    const int e = decl.endLine - 1;
    std::vector<UsirNodePtr> kids;
    DeclConverter::addName(kids, t->name, t->startLine);
    if (t->typeKind == QLatin1String("alias"))
        return makeNode(usir::typeAlias, collapseWhitespace(t->typeText), s, e, std::move(kids), {}, detailOf(t->detail));
    const NodeKind memberKind = t->typeKind == QLatin1String("struct") ? usir::variable : usir::function;
    for (const auto &m : t->members)
        kids.push_back(makeNode(memberKind, collapseWhitespace(m->text), m->startLine - 1, m->endLine - 1));
    return makeNode(usir::class_, std::nullopt, s, e, std::move(kids), {}, detailOf(t->detail));
}

} // namespace

const ConversionRow &conversionRow() {
    static const ConversionRow row{
        .rules = goDescription().rules,
        .collapseVariableText = true,
        .emptyVariableTextIsValue = true,
        .ownRecord = &convertType};
    return row;
}

UsirNodePtr parseGo(const QString &text) {
    return parseEntry(
        QStringLiteral("go"), text, conversionRow(), [](const QString &t) { return GoParser(lexGo(t)); },
        [](GoParser &parser) { return parseGoTopLevel(parser); },
        [](const GoParser &parser) {
            QVariantMap attrs;
            if (parser.packageName)
                attrs.insert(kAttrPackage, *parser.packageName);
            return attrs;
        });
}

} // namespace pelidorn::semantic::go
