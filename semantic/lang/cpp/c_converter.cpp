// What the C/C++ front end tells the shared converter: its rewrite rules and the records only
// C and C++ have (macros, preprocessor regions, C++ classes, namespaces and templates).
#include "semantic/lang/cpp/c_ast.h"
#include "semantic/lang/cpp/c_front_end.h"
#include "semantic/lang/cpp/c_lexer.h"

namespace pelidorn::semantic::cpp {

namespace {

// The wrapped declaration's node with a "template" annotation after its name; the annotation
// carries the head's parameters.
UsirNodePtr convertTemplate(const AstTemplateDecl &tp, DeclConverter &conv) {
    UsirNodePtr inner = conv.convert(*tp.decl);
    auto annotation = makeNode(usir::annotation, QStringLiteral("template"), tp.prefixStartLine - 1,
                               tp.prefixEndLine - 1, {}, {}, detailOf(tp.detail));
    std::vector<UsirNodePtr> kids = inner->children;
    const size_t at = (!kids.empty() && kids.front()->kind == usir::name) ? 1 : 0;
    kids.insert(kids.begin() + long(at), std::move(annotation));
    return makeNode(inner->kind, inner->value, inner->startLine, inner->endLine, std::move(kids), inner->attrs,
                    inner->detail);
}

UsirNodePtr convertOwn(const AstDecl &decl, DeclConverter &conv) {
    const int s = decl.startLine - 1;
    const int e = decl.endLine - 1;
    const auto detail = detailOf(decl.detail);
    std::vector<UsirNodePtr> kids;
    if (auto *c = dynamic_cast<const AstConstantDecl *>(&decl)) {
        DeclConverter::addName(kids, c->name, decl.startLine);
        return makeNode(NodeKind::constant, detailOf(c->value), s, e, std::move(kids));
    }
    if (auto *pp = dynamic_cast<const AstPreprocessorBlock *>(&decl))
        return makeNode(NodeKind::cPreprocessorBlock, detailOf(pp->text), s, e);
    if (auto *cc = dynamic_cast<const AstCppClassDecl *>(&decl)) {
        DeclConverter::addName(kids, cc->name, decl.startLine);
        QStringList rules;
        conv.addMembers(kids, rules, cc->members);
        return makeNode(usir::class_, std::nullopt, s, e, std::move(kids), normRulesAttrs(rules), detail);
    }
    if (auto *ns = dynamic_cast<const AstNamespaceDecl *>(&decl)) {
        // Rules used inside stay on the functions that use them.
        DeclConverter::addName(kids, ns->name, decl.startLine);
        conv.addMembers(kids, ns->members);
        return makeNode(NodeKind::cppNamespace, std::nullopt, s, e, std::move(kids), {}, detail);
    }
    if (auto *tp = dynamic_cast<const AstTemplateDecl *>(&decl))
        return convertTemplate(*tp, conv);
    return nullptr;
}

// A function without a body carries a prototype mark after its name.
void prototypeMark(const AstDecl &decl, std::vector<UsirNodePtr> &kids) {
    if (auto *f = dynamic_cast<const AstCFunctionDecl *>(&decl); f && f->isPrototype)
        kids.push_back(makeNode(NodeKind::cPrototype, std::nullopt, decl.startLine - 1, decl.endLine - 1));
}

} // namespace

const ConversionRow &conversionRow() {
    static const ConversionRow row = [] {
        ConversionRow r;
        r.rules = cDescription().rules; // C and C++ take the same rules
        r.ownRecord = &convertOwn;
        r.marks = &prototypeMark;
        return r;
    }();
    return row;
}

} // namespace pelidorn::semantic::cpp
