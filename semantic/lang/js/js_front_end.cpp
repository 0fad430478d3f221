#include "semantic/lang/js/js_front_end.h"

#include "semantic/lang/js/js_lexer.h"

#include <stdexcept>

namespace pelidorn::semantic::js {

RuleSet jsRuleSet() {
    RuleSet set;
    set.ifNegSwap = true;
    set.guardClause = true;
    set.guardNeedsBareReturn = true;
    set.returnIfFold = true;
    set.ternaryToIf = true;
    set.whileTrueBreak = true;
    return set;
}

namespace {

std::vector<UsirNodePtr> nameChild(const std::optional<QString> &name, int line) {
    std::vector<UsirNodePtr> kids;
    if (name)
        kids.push_back(usirNameNode(*name, line));
    return kids;
}

UsirNodePtr parseWith(const QString &text, bool typeScript) {
    return guardedParse(typeScript ? QStringLiteral("typescript") : QStringLiteral("javascript"), [&]() -> UsirNodePtr {
        JsParser parser(lexJs(text, typeScript ? tsKeywords() : jsKeywords()), typeScript);
        AstDeclList decls = parseJsTopLevel(parser);
        requireFewFailures(parser.parsedCount, parser.failedCount);
        return buildUsirFile(decls, lineCountOf(text));
    });
}

} // namespace

UsirNodePtr convertDecl(const AstDeclPtr &decl) {
    const int s = decl->startLine - 1;
    const int e = decl->endLine - 1;
    const auto detail = detailOf(decl->detail);
    if (auto f = dynamic_cast<const AstFunctionDecl *>(decl.get())) {
        BodyConverter conv(jsRuleSet());
        auto kids = nameChild(f->name, f->startLine);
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
    if (auto c = dynamic_cast<const AstClassDecl *>(decl.get())) {
        auto kids = nameChild(c->name, c->startLine);
        QStringList rules;
        for (const auto &m : c->members) {
            UsirNodePtr node = convertDecl(m);
            collectNormRules(rules, *node);
            kids.push_back(std::move(node));
        }
        return makeNode(usir::class_, std::nullopt, s, e, std::move(kids), normRulesAttrs(rules), detail);
    }
    if (auto i = dynamic_cast<const JsInterfaceDecl *>(decl.get()))
        return makeNode(usir::class_, std::nullopt, s, e, nameChild(i->name, i->startLine), {}, detail);
    if (auto en = dynamic_cast<const AstEnumDecl *>(decl.get())) {
        auto kids = nameChild(en->name, en->startLine);
        for (const QString &member : en->members)
            kids.push_back(makeNode(usir::name, member, s, e));
        return makeNode(usir::enum_, std::nullopt, s, e, std::move(kids), {}, detail);
    }
    if (auto t = dynamic_cast<const AstTypeAliasDecl *>(decl.get())) {
        std::optional<QString> value;
        if (!t->typeText.isEmpty())
            value = t->typeText;
        return makeNode(usir::typeAlias, value, s, e, nameChild(t->name, t->startLine), {}, detail);
    }
    if (auto ns = dynamic_cast<const JsNamespaceDecl *>(decl.get())) {
        auto kids = nameChild(ns->name, ns->startLine);
        for (const auto &d : ns->decls)
            kids.push_back(convertDecl(d));
        return makeNode(kTsNamespace, std::nullopt, s, e, std::move(kids), {}, detail);
    }
    if (auto i = dynamic_cast<const AstImportDecl *>(decl.get()))
        return makeNode(usir::import, std::nullopt, s, e, {usirNameNode(i->path, i->startLine)}, {}, detail);
    throw std::logic_error("not a TypeScript or JavaScript declaration record");
}

UsirNodePtr buildUsirFile(const AstDeclList &decls, int lineCount) {
    std::vector<UsirNodePtr> kids;
    kids.reserve(decls.size());
    for (const auto &d : decls)
        kids.push_back(convertDecl(d));
    return makeNode(usir::file, std::nullopt, 0, std::max(0, lineCount - 1), std::move(kids));
}

UsirNodePtr parseJavaScript(const QString &text) { return parseWith(text, false); }
UsirNodePtr parseTypeScript(const QString &text) { return parseWith(text, true); }


} // namespace pelidorn::semantic::js
