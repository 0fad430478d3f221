#include "semantic/converter.h"

#include "semantic/nesting.h"

#include <stdexcept>

namespace pelidorn::semantic {

void DeclConverter::addName(std::vector<UsirNodePtr> &kids, const std::optional<QString> &name, int line) {
    if (name)
        kids.push_back(usirNameNode(*name, line));
}

void DeclConverter::addMembers(std::vector<UsirNodePtr> &kids, QStringList &rules, const AstDeclList &members) {
    for (const auto &m : members) {
        // Converted before the push: a nested record's children gather above this one's.
        UsirNodePtr node = convert(*m);
        collectNormRules(rules, *node);
        kids.push_back(std::move(node));
    }
}

void DeclConverter::addMembers(std::vector<UsirNodePtr> &kids, const AstDeclList &members) {
    for (const auto &m : members) {
        UsirNodePtr node = convert(*m);
        kids.push_back(std::move(node));
    }
}

UsirNodePtr DeclConverter::convert(const AstDecl &decl) {
    DepthGuard guard(depth_);
    if (UsirNodePtr node = convertShared(decl))
        return node;
    if (row_.ownRecord) {
        if (UsirNodePtr node = row_.ownRecord(decl, *this))
            return node;
    }
    throw std::logic_error("a declaration record the language's converter does not know");
}

void appendAnnotations(std::vector<UsirNodePtr> &kids, const QStringList &names, int line, bool collapse) {
    for (const QString &n : names)
        kids.push_back(makeNode(usir::annotation, collapse ? collapseWhitespace(n) : n, line - 1, line - 1));
}

UsirNodePtr DeclConverter::convertFile(const AstDeclList &decls, int lineCount, QVariantMap attrs,
                                       const std::vector<Tok> &directives) {
    KidStack stack;
    size_t next = 0; // the first directive not placed yet
    auto annotation = [](const Tok &t) {
        return makeNode(usir::annotation, t.text.trimmed().toString(), t.line - 1, t.lastLine() - 1);
    };
    for (const auto &d : decls) {
        // Directives before the record stand on their own.
        for (; next < directives.size() && directives[next].lastLine() < d->startLine; ++next)
            stack.push(annotation(directives[next]));
        UsirNodePtr kid = convert(*d);
        if (next < directives.size() && directives[next].line <= d->endLine) {
            // Directives inside the record's lines count in its hash.
            std::vector<UsirNodePtr> kids(kid->children.begin(), kid->children.end());
            for (; next < directives.size() && directives[next].line <= d->endLine; ++next)
                kids.push_back(annotation(directives[next]));
            kid = makeNode(kid->kind, kid->value, kid->startLine, kid->endLine, std::move(kids), kid->attrs, kid->detail);
        }
        stack.push(std::move(kid));
    }
    for (; next < directives.size(); ++next)
        stack.push(annotation(directives[next]));
    return makeNodeFrom(usir::file, std::nullopt, 0, std::max(0, lineCount - 1), stack.mine(), std::move(attrs));
}

UsirNodePtr DeclConverter::convertShared(const AstDecl &decl) {
    if (decl.declKind == DeclKind::own)
        return nullptr;
    const int s = decl.startLine - 1;
    const int e = decl.endLine - 1;
    // The children gather on this thread's reused stack (those of nested records above them).
    KidStack stack;
    std::vector<UsirNodePtr> &kids = stack.appendTarget();
    auto head = [&](const std::optional<QString> &name) {
        addName(kids, name, decl.startLine);
        if (row_.marks)
            row_.marks(decl, kids);
    };

    if (decl.declKind == DeclKind::function) {
        const auto *f = static_cast<const AstFunctionDecl *>(&decl);
        head(f->name);
        BodyConverter body(row_.rules);
        body.convertBodyInto(f->body, kids);
        return makeNodeFrom(usir::function, std::nullopt, s, e, stack.mine(), normRulesAttrs(body.rules, body.ruleLines),
                            detailOf(decl.detail));
    }
    if (decl.declKind == DeclKind::variable) {
        const auto *v = static_cast<const AstVariableDecl *>(&decl);
        head(v->name);
        std::optional<QString> value;
        if (!v->text.isEmpty() || row_.emptyVariableTextIsValue)
            value = row_.collapseVariableText ? collapseWhitespace(v->text) : v->text;
        return makeNodeFrom(v->isConst ? usir::constant : usir::variable, std::move(value), s, e, stack.mine(), {},
                            detailOf(decl.detail));
    }
    if (decl.declKind == DeclKind::typeAlias) {
        const auto *t = static_cast<const AstTypeAliasDecl *>(&decl);
        head(t->name);
        std::optional<QString> value;
        if (row_.typeAliasTextIsValue)
            value = detailOf(t->typeText);
        return makeNodeFrom(usir::typeAlias, std::move(value), s, e, stack.mine(), {}, detailOf(decl.detail));
    }
    if (decl.declKind == DeclKind::enum_) {
        const auto *en = static_cast<const AstEnumDecl *>(&decl);
        head(en->name);
        for (const QString &m : en->members)
            stack.push(makeNodeFrom(usir::name, m, s, e, {}));
        return makeNodeFrom(usir::enum_, std::nullopt, s, e, stack.mine(), {}, detailOf(decl.detail));
    }
    if (decl.declKind == DeclKind::class_) {
        const auto *c = static_cast<const AstClassDecl *>(&decl);
        head(c->name);
        QStringList rules;
        addMembers(kids, rules, c->members);
        return makeNodeFrom(usir::class_, std::nullopt, s, e, stack.mine(), normRulesAttrs(rules),
                            detailOf(decl.detail));
    }
    if (decl.declKind == DeclKind::import) {
        const auto *im = static_cast<const AstImportDecl *>(&decl);
        stack.push(usirNameNode(row_.collapseImportPath ? collapseWhitespace(im->path) : im->path, decl.startLine));
        return makeNodeFrom(usir::import, std::nullopt, s, e, stack.mine(), {}, detailOf(decl.detail));
    }
    return nullptr;
}

} // namespace pelidorn::semantic
