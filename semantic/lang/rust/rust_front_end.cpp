#include "semantic/lang/rust/rust_front_end.h"

#include "semantic/lang/rust/rust_lexer.h"

#include <stdexcept>

namespace pelidorn::semantic::rust {

RuleSet rustRuleSet() {
    RuleSet set;
    set.ifNegSwap = true;
    set.guardClause = true;
    set.loopBreakToWhile = true;
    return set;
}

namespace {

std::vector<UsirNodePtr> nameChild(const std::optional<QString> &name, int line) {
    std::vector<UsirNodePtr> kids;
    if (name)
        kids.push_back(usirNameNode(*name, line));
    return kids;
}

// Members of a class-like node, with their rules gathered in member order.
void appendMembers(std::vector<UsirNodePtr> &kids, QStringList &rules, const AstDeclList &members) {
    for (const auto &m : members) {
        UsirNodePtr node = convertRustDecl(m);
        collectNormRules(rules, *node);
        kids.push_back(std::move(node));
    }
}

} // namespace

UsirNodePtr convertRustDecl(const AstDeclPtr &decl) {
    const int s = decl->startLine - 1;
    const int e = decl->endLine - 1;
    const auto detail = detailOf(decl->detail);
    if (auto f = dynamic_cast<const RustFnDecl *>(decl.get())) {
        BodyConverter conv(rustRuleSet());
        auto kids = nameChild(f->name, f->startLine);
        if (f->isPrototype)
            kids.push_back(makeNode(kRustPrototype, std::nullopt, s, e));
        for (auto &node : conv.convertBody(f->body))
            kids.push_back(std::move(node));
        return makeNode(usir::function, std::nullopt, s, e, std::move(kids), normRulesAttrs(conv.rules), detail);
    }
    if (auto v = dynamic_cast<const AstVariableDecl *>(decl.get())) {
        std::optional<QString> value;
        if (!v->text.isEmpty())
            value = collapseWhitespace(v->text);
        return makeNode(v->isConst ? usir::constant : usir::variable, value, s, e, nameChild(v->name, v->startLine),
                        {}, detail);
    }
    if (auto t = dynamic_cast<const AstTypeAliasDecl *>(decl.get()))
        return makeNode(usir::typeAlias, std::nullopt, s, e, nameChild(t->name, t->startLine), {}, detail);
    if (auto en = dynamic_cast<const AstEnumDecl *>(decl.get())) {
        auto kids = nameChild(en->name, en->startLine);
        for (const QString &variant : en->members)
            kids.push_back(makeNode(usir::name, variant, s, e));
        return makeNode(usir::enum_, std::nullopt, s, e, std::move(kids), {}, detail);
    }
    if (auto m = dynamic_cast<const RustMacroDecl *>(decl.get()))
        return makeNode(kRustMacro, std::nullopt, s, e, nameChild(m->name, m->startLine), {}, detail);
    if (auto mod = dynamic_cast<const RustModDecl *>(decl.get())) {
        auto kids = nameChild(mod->name, mod->startLine);
        for (const auto &item : mod->items)
            kids.push_back(convertRustDecl(item));
        return makeNode(kRustModule, std::nullopt, s, e, std::move(kids), {}, detail);
    }
    if (auto c = dynamic_cast<const AstClassDecl *>(decl.get())) {
        // Structs and unions (fields), impls and traits (members).
        auto kids = nameChild(c->name, c->startLine);
        QStringList rules;
        appendMembers(kids, rules, c->members);
        return makeNode(usir::class_, std::nullopt, s, e, std::move(kids), normRulesAttrs(rules), detail);
    }
    if (auto i = dynamic_cast<const AstImportDecl *>(decl.get()))
        return makeNode(usir::import, std::nullopt, s, e, {usirNameNode(i->path, i->startLine)}, {}, detail);
    throw std::logic_error("not a Rust declaration record");
}

UsirNodePtr buildUsirFile(const AstDeclList &decls, int lineCount) {
    std::vector<UsirNodePtr> kids;
    kids.reserve(decls.size());
    for (const auto &d : decls)
        kids.push_back(convertRustDecl(d));
    return makeNode(usir::file, std::nullopt, 0, std::max(0, lineCount - 1), std::move(kids));
}

UsirNodePtr parseRust(const QString &text) {
    return guardedParse(QStringLiteral("rust"), [&]() -> UsirNodePtr {
        RustParser parser(lexRust(text));
        AstDeclList decls = parseRustTopLevel(parser);
        requireFewFailures(parser.parsedCount, parser.failedCount);
        return buildUsirFile(decls, lineCountOf(text));
    });
}

} // namespace pelidorn::semantic::rust
