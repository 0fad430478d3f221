#include "semantic/lang/go/go_front_end.h"

#include "semantic/lang/go/go_lexer.h"
#include "semantic/rewrite_rules.h"

#include <stdexcept>

namespace pelidorn::semantic::go {

RuleSet goRuleSet() {
    RuleSet set;
    set.ifNegSwap = true;
    set.guardClause = true;
    return set;
}

namespace {

std::vector<UsirNodePtr> nameChild(const std::optional<QString> &name, int line) {
    std::vector<UsirNodePtr> kids;
    if (name)
        kids.push_back(usirNameNode(*name, line));
    return kids;
}

} // namespace

UsirNodePtr convertGoDecl(const AstDeclPtr &decl) {
    const int s = decl->startLine - 1;
    const int e = decl->endLine - 1;
    if (auto f = dynamic_cast<const AstFunctionDecl *>(decl.get())) {
        BodyConverter conv(goRuleSet());
        auto kids = nameChild(f->name, f->startLine);
        for (auto &node : conv.convertBody(f->body))
            kids.push_back(std::move(node));
        return makeNode(usir::function, std::nullopt, s, e, std::move(kids), normRulesAttrs(conv.rules),
                        detailOf(f->detail));
    }
    if (auto v = dynamic_cast<const AstVariableDecl *>(decl.get())) {
        return makeNode(v->isConst ? usir::constant : usir::variable, collapseWhitespace(v->text), s, e,
                        nameChild(v->name, v->startLine), {}, detailOf(v->detail));
    }
    if (auto t = dynamic_cast<const AstTypeDecl *>(decl.get())) {
        if (t->typeKind == QLatin1String("alias"))
            return makeNode(usir::typeAlias, collapseWhitespace(t->typeText), s, e, nameChild(t->name, t->startLine),
                            {}, detailOf(t->detail));
        const NodeKind memberKind = t->typeKind == QLatin1String("struct") ? usir::variable : usir::function;
        auto kids = nameChild(t->name, t->startLine);
        for (const auto &m : t->members)
            kids.push_back(makeNode(memberKind, collapseWhitespace(m->text), m->startLine - 1, m->endLine - 1));
        return makeNode(usir::class_, std::nullopt, s, e, std::move(kids), {}, detailOf(t->detail));
    }
    if (auto i = dynamic_cast<const AstImportDecl *>(decl.get())) {
        return makeNode(usir::import, std::nullopt, s, e, {usirNameNode(i->path, i->startLine)}, {},
                        detailOf(i->detail));
    }
    throw std::logic_error("not a Go declaration record");
}

UsirNodePtr buildGoUsirFile(const AstDeclList &decls, const std::optional<QString> &packageName, int lineCount) {
    std::vector<UsirNodePtr> kids;
    kids.reserve(decls.size());
    for (const auto &d : decls)
        kids.push_back(convertGoDecl(d));
    QVariantMap attrs;
    if (packageName)
        attrs.insert(kAttrPackage, *packageName);
    return makeNode(usir::file, std::nullopt, 0, std::max(0, lineCount - 1), std::move(kids), attrs);
}

UsirNodePtr parseGo(const QString &text) {
    return guardedParse(QStringLiteral("go"), [&]() -> UsirNodePtr {
        GoParser parser(lexGo(text));
        AstDeclList decls = parseGoTopLevel(parser);
        requireFewFailures(parser.parsedCount, parser.failedCount);
        return buildGoUsirFile(decls, parser.packageName, lineCountOf(text));
    });
}

} // namespace pelidorn::semantic::go
