// What the C/C++ front end tells the shared converter: its rewrite rules and the records only
// C and C++ have (macros, preprocessor regions, C++ classes, namespaces and templates).
#include "semantic/lang/cpp/c_ast.h"
#include "semantic/lang/cpp/c_front_end.h"
#include "semantic/lang/cpp/c_lexer.h"

#include <type_traits>
#include <typeinfo>

namespace pelidorn::semantic::cpp {

namespace {

// Template heads waiting for the node of the declaration they wrap. A template's node is the
// wrapped declaration's node with a "template" annotation after its name (one per head, the
// outermost first). Rather than converting the declaration and then making its node again with
// the annotations inserted, convertTemplate leaves them here and the declaration's conversion
// puts them in place right after its name: the marks hook for a shared record, convertOwn for a
// record of this language. A declaration that takes no marks (an import) gets them afterwards.
// The annotations wait on this thread's kid stack, below the scopes of the wrapped declaration,
// so that a template makes no list of its own.
struct PendingHeads {
    const AstDecl *target = nullptr;         // cleared once taken
    std::vector<UsirNodePtr> *stack = nullptr; // the kid stack they wait on
    size_t from = 0;                         // their place there
    size_t count = 0;
};
thread_local PendingHeads *pendingHeads = nullptr; // the innermost convertTemplate's, on this thread

// Appends the annotations waiting for `decl`, if any, and marks them taken (their places are
// left empty). `kids` may be the stack they wait on.
void takeHeads(const AstDecl &decl, std::vector<UsirNodePtr> &kids) {
    PendingHeads *p = pendingHeads;
    if (!p || p->target != &decl)
        return;
    p->target = nullptr;
    for (size_t i = 0; i < p->count; ++i) {
        UsirNodePtr a = std::move((*p->stack)[p->from + i]); // out before a push may move the stack
        kids.push_back(std::move(a));
    }
}

UsirNodePtr convertTemplate(const AstTemplateDecl &tp, DeclConverter &conv) {
    KidStack waiting;
    std::vector<UsirNodePtr> &stack = waiting.appendTarget();
    PendingHeads mine;
    mine.stack = &stack;
    mine.from = stack.size();
    takeHeads(tp, stack); // the heads of templates around this one come first
    stack.push_back(makeNode(usir::annotation, QStringLiteral("template"), tp.prefixStartLine - 1, tp.prefixEndLine - 1,
                             {}, {}, detailOf(tp.detail)));
    mine.count = stack.size() - mine.from;
    mine.target = tp.decl.get();
    struct Restore {
        PendingHeads *saved;
        ~Restore() { pendingHeads = saved; }
    } restore{pendingHeads};
    pendingHeads = &mine;
    UsirNodePtr inner = conv.convert(*tp.decl);
    if (!mine.target)
        return inner;
    // Not taken: the node again, the annotations after its name.
    const std::span<UsirNodePtr> annotations = waiting.mine();
    std::vector<UsirNodePtr> kids;
    kids.reserve(inner->children.size() + annotations.size());
    const size_t at = (!inner->children.empty() && inner->children.front()->kind == usir::name) ? 1 : 0;
    kids.insert(kids.end(), inner->children.begin(), inner->children.begin() + long(at));
    for (auto &a : annotations)
        kids.push_back(std::move(a));
    kids.insert(kids.end(), inner->children.begin() + long(at), inner->children.end());
    return makeNode(inner->kind, inner->value, inner->startLine, inner->endLine, std::move(kids), inner->attrs,
                    inner->detail);
}

// The records are final, so their exact type says which one a declaration is.
template <class T> const T *recordAs(const AstDecl &decl) {
    static_assert(std::is_final_v<T>);
    return typeid(decl) == typeid(T) ? static_cast<const T *>(&decl) : nullptr;
}

UsirNodePtr convertOwn(const AstDecl &decl, DeclConverter &conv) {
    const int s = decl.startLine - 1;
    const int e = decl.endLine - 1;
    // Most frequent first.
    if (auto *tp = recordAs<AstTemplateDecl>(decl))
        return convertTemplate(*tp, conv);
    // The children gather on this thread's reused stack (those of nested records above them).
    KidStack stack;
    std::vector<UsirNodePtr> &kids = stack.appendTarget();
    if (auto *cc = recordAs<AstCppClassDecl>(decl)) {
        DeclConverter::addName(kids, cc->name, decl.startLine);
        takeHeads(decl, kids);
        QStringList rules;
        conv.addMembers(kids, rules, cc->members);
        return makeNodeFrom(usir::class_, std::nullopt, s, e, stack.mine(), normRulesAttrs(rules),
                            detailOf(decl.detail));
    }
    if (auto *c = recordAs<AstConstantDecl>(decl)) {
        DeclConverter::addName(kids, c->name, decl.startLine);
        takeHeads(decl, kids);
        return makeNodeFrom(NodeKind::constant, detailOf(c->value), s, e, stack.mine());
    }
    if (auto *ns = recordAs<AstNamespaceDecl>(decl)) {
        // Rules used inside stay on the functions that use them.
        DeclConverter::addName(kids, ns->name, decl.startLine);
        takeHeads(decl, kids);
        conv.addMembers(kids, ns->members);
        return makeNodeFrom(NodeKind::cppNamespace, std::nullopt, s, e, stack.mine(), {}, detailOf(decl.detail));
    }
    if (auto *pp = recordAs<AstPreprocessorBlock>(decl)) {
        takeHeads(decl, kids);
        return makeNodeFrom(NodeKind::cPreprocessorBlock, detailOf(pp->text), s, e, stack.mine());
    }
    return nullptr;
}

// After a shared record's name: the template annotations waiting for it, then for a function
// without a body a prototype mark.
void prototypeMark(const AstDecl &decl, std::vector<UsirNodePtr> &kids) {
    takeHeads(decl, kids);
    if (auto *f = recordAs<AstCFunctionDecl>(decl); f && f->isPrototype)
        kids.push_back(makeNodeFrom(NodeKind::cPrototype, std::nullopt, decl.startLine - 1, decl.endLine - 1, {}));
}

} // namespace

const ConversionRow &conversionRow() {
    static const ConversionRow row{
        .rules = cDescription().rules, // C and C++ take the same rules
        .ownRecord = &convertOwn,
        .marks = &prototypeMark};
    return row;
}

} // namespace pelidorn::semantic::cpp
