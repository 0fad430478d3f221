// Turns the C/C++ declaration records into the language-neutral tree.
#include "semantic/lang/cpp/c_ast.h"
#include "semantic/lang/cpp/c_front_end.h"
#include "semantic/parser_base.h"
#include "semantic/rewrite_rules.h"

#include <stdexcept>

namespace pelidorn::semantic::cpp {

namespace {

constexpr NodeKind kPrototype = NodeKind::cPrototype;
constexpr NodeKind kPreprocessorBlock = NodeKind::cPreprocessorBlock;
constexpr NodeKind kNamespace = NodeKind::cppNamespace;

RuleSet cRules() {
    RuleSet set;
    set.ifNegSwap = true;
    set.guardClause = true;
    set.returnIfFold = true;
    set.ternaryToIf = true;
    return set;
}

std::optional<QString> nonEmpty(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

class Converter {
public:
    UsirNodePtr convertDecl(const AstDecl &decl) {
        DepthGuard guard(depth_);
        const int s = decl.startLine - 1;
        const int e = decl.endLine - 1;
        const auto detail = detailOf(decl.detail);
        std::vector<UsirNodePtr> kids;
        auto nameNode = [&](const std::optional<QString> &name) {
            if (name)
                kids.push_back(usirNameNode(*name, decl.startLine));
        };

        if (auto *f = dynamic_cast<const AstCFunctionDecl *>(&decl)) {
            nameNode(f->name);
            if (f->isPrototype)
                kids.push_back(makeNode(kPrototype, std::nullopt, s, e));
            BodyConverter body(cRules());
            for (auto &n : body.convertBody(f->body))
                kids.push_back(std::move(n));
            return makeNode(usir::function, std::nullopt, s, e, std::move(kids), normRulesAttrs(body.rules), detail);
        }
        if (auto *v = dynamic_cast<const AstVariableDecl *>(&decl)) {
            nameNode(v->name);
            return makeNode(usir::variable, nonEmpty(v->text), s, e, std::move(kids), {}, detail);
        }
        if (auto *c = dynamic_cast<const AstConstantDecl *>(&decl)) {
            nameNode(c->name);
            return makeNode(usir::constant, nonEmpty(c->value), s, e, std::move(kids));
        }
        if (auto *t = dynamic_cast<const AstTypeAliasDecl *>(&decl)) {
            nameNode(t->name);
            return makeNode(usir::typeAlias, std::nullopt, s, e, std::move(kids), {},
                            detail ? detail : detailOf(t->typeText));
        }
        if (auto *en = dynamic_cast<const AstEnumDecl *>(&decl)) {
            nameNode(en->name);
            for (const QString &m : en->members)
                kids.push_back(makeNode(usir::name, m, s, e));
            return makeNode(usir::enum_, std::nullopt, s, e, std::move(kids), {}, detail);
        }
        if (auto *cl = dynamic_cast<const AstClassDecl *>(&decl)) {
            // A C struct or union: fields only, so no rules to gather.
            nameNode(cl->name);
            for (const auto &m : cl->members)
                kids.push_back(convertDecl(*m));
            return makeNode(usir::class_, std::nullopt, s, e, std::move(kids), {}, detail);
        }
        if (auto *im = dynamic_cast<const AstImportDecl *>(&decl)) {
            kids.push_back(makeNode(usir::name, im->path, s, s));
            return makeNode(usir::import, std::nullopt, s, e, std::move(kids), {}, detail);
        }
        if (auto *pp = dynamic_cast<const AstPreprocessorBlock *>(&decl))
            return makeNode(kPreprocessorBlock, nonEmpty(pp->text), s, e);
        if (auto *cc = dynamic_cast<const AstCppClassDecl *>(&decl)) {
            nameNode(cc->name);
            QStringList rules;
            for (const auto &m : cc->members) {
                UsirNodePtr node = convertDecl(*m);
                collectNormRules(rules, *node);
                kids.push_back(std::move(node));
            }
            return makeNode(usir::class_, std::nullopt, s, e, std::move(kids), normRulesAttrs(rules), detail);
        }
        if (auto *ns = dynamic_cast<const AstNamespaceDecl *>(&decl)) {
            // Rules used inside stay on the functions that use them.
            nameNode(ns->name);
            for (const auto &m : ns->members)
                kids.push_back(convertDecl(*m));
            return makeNode(kNamespace, std::nullopt, s, e, std::move(kids), {}, detail);
        }
        if (auto *tp = dynamic_cast<const AstTemplateDecl *>(&decl))
            return convertTemplate(*tp);
        throw std::logic_error("unknown C/C++ declaration record");
    }

private:
    // The wrapped declaration's node with a "template" annotation after its name; the
    // annotation carries the head's parameters.
    UsirNodePtr convertTemplate(const AstTemplateDecl &tp) {
        UsirNodePtr inner = convertDecl(*tp.decl);
        auto annotation = makeNode(usir::annotation, QStringLiteral("template"), tp.prefixStartLine - 1,
                                   tp.prefixEndLine - 1, {}, {}, detailOf(tp.detail));
        std::vector<UsirNodePtr> kids = inner->children;
        const size_t at = (!kids.empty() && kids.front()->kind == usir::name) ? 1 : 0;
        kids.insert(kids.begin() + long(at), std::move(annotation));
        return makeNode(inner->kind, inner->value, inner->startLine, inner->endLine, std::move(kids), inner->attrs,
                        inner->detail);
    }

    int depth_ = 0;
};

} // namespace

UsirNodePtr buildUsirFile(const AstDeclList &decls, int lineCount) {
    Converter conv;
    std::vector<UsirNodePtr> kids;
    for (const auto &d : decls)
        if (auto node = conv.convertDecl(*d))
            kids.push_back(std::move(node));
    return makeNode(usir::file, std::nullopt, 0, std::max(0, lineCount - 1), std::move(kids));
}

} // namespace pelidorn::semantic::cpp
