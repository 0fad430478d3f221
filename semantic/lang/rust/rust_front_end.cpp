#include "semantic/lang/rust/rust_front_end.h"

#include "semantic/lang/rust/rust_lexer.h"

namespace pelidorn::semantic::rust {

namespace {

// Macros (their text is the detail) and modules, whose rules stay on the items that use them.
UsirNodePtr convertOwn(const AstDecl &decl, DeclConverter &conv) {
    const int s = decl.startLine - 1;
    const int e = decl.endLine - 1;
    std::vector<UsirNodePtr> kids;
    if (auto *m = dynamic_cast<const RustMacroDecl *>(&decl)) {
        DeclConverter::addName(kids, m->name, decl.startLine);
        return makeNode(kRustMacro, std::nullopt, s, e, std::move(kids), {}, detailOf(decl.detail));
    }
    if (auto *mod = dynamic_cast<const RustModDecl *>(&decl)) {
        DeclConverter::addName(kids, mod->name, decl.startLine);
        conv.addMembers(kids, mod->items);
        return makeNode(kRustModule, std::nullopt, s, e, std::move(kids), {}, detailOf(decl.detail));
    }
    return nullptr;
}

// A function without a body (in a trait or an extern block) carries a prototype mark.
void prototypeMark(const AstDecl &decl, std::vector<UsirNodePtr> &kids) {
    if (auto *f = dynamic_cast<const RustFnDecl *>(&decl); f && f->isPrototype)
        kids.push_back(makeNode(kRustPrototype, std::nullopt, decl.startLine - 1, decl.endLine - 1));
}

} // namespace

const ConversionRow &conversionRow() {
    static const ConversionRow row{
        .rules = rustDescription().rules,
        .collapseVariableText = true,
        .ownRecord = &convertOwn,
        .marks = &prototypeMark};
    return row;
}

UsirNodePtr parseRust(const QString &text) {
    return parseEntry(
        QStringLiteral("rust"), text, conversionRow(), [](const QString &t) { return RustParser(lexRust(t)); },
        [](RustParser &parser) { return parseRustTopLevel(parser); });
}

} // namespace pelidorn::semantic::rust
