#pragma once
// The Rust parser: items (functions, statics, consts, type aliases, enums, structs and unions,
// traits, impls, inline modules, use and extern crate items, macro_rules definitions) and the
// statements of function bodies. It skims: it checks no Rust syntax and passes over what it does
// not understand by fixed stop rules.
//
// Every declaration keeps, as its detail, the normalised text of what its record leaves out
// (signature, attributes and modifiers, generics, payloads, skipped tokens), so that a change
// anywhere in a declaration changes its hash.

#include "semantic/c_like_statements.h"

namespace pelidorn::semantic::rust {

// A function or method; a prototype (a trait method without body) has no body at all, which is
// another thing than an empty body.
struct RustFnDecl : AstFunctionDecl {
    bool isPrototype = false;
    RustFnDecl(int s, int e, std::optional<QString> n, AstStmtList b, bool proto, QString d)
        : AstFunctionDecl(s, e, std::move(n), std::move(b), std::move(d)), isPrototype(proto) {}
};

// A macro_rules definition.
struct RustMacroDecl : AstDecl {
    std::optional<QString> name;
    RustMacroDecl(int startLine, int endLine, std::optional<QString> name, QString detail) : AstDecl(startLine, endLine, std::move(detail)), name(std::move(name)) {}
};

// An inline or out-of-line module.
struct RustModDecl : AstDecl {
    std::optional<QString> name;
    AstDeclList items;
    RustModDecl(int startLine, int endLine, std::optional<QString> name, AstDeclList items, QString detail)
        : AstDecl(startLine, endLine, std::move(detail)), name(std::move(name)), items(std::move(items)) {}
};

// Statics, struct fields (AstVariableDecl, text = rest), consts (AstVariableDecl with isConst),
// type aliases, enums (AstEnumDecl), structs, unions, impls and traits (AstClassDecl), use and
// extern crate (AstImportDecl) use the common records.

// The statements of bodies are read by the shared C-like reader where Rust agrees with it
// (blocks, if, while, for, plain statements); the parser gives it the Rust row and hooks: "let"
// conditions, the for pattern, and the forms only Rust has (attributes, labels, loop, match,
// unsafe blocks, its return).
class RustParser : public CLikeParser {
public:
    RustParser(TokList tokens, int depth = 0) : CLikeParser(std::move(tokens), rustSyntax(), depth) {}
    RustParser(TokWindow tokens, int depth = 0) : CLikeParser(tokens, rustSyntax(), depth) {}

    static const CLikeSyntax &rustSyntax();
    void skipTypeArguments() override;

protected:
    AstExprPtr buildExpr(int from, int to, int startLine, int endLine) override;
    Condition readCondition(StmtKind kind) override;
    ForHeader readForHeader() override;
    QString statementText(int from, int to) const override;
    AstStmtPtr languageStatement() override;
};

// One top-level item at the current token; null when none starts here.
AstDeclPtr parseRustItem(RustParser &p);
// Recovery after a failed item: up to the next item keyword, or past the next "}".
void skipToNextItem(RustParser &p);
// The whole top-level loop of one file.
AstDeclList parseRustTopLevel(RustParser &p);

// The items of a collected module body (fresh parser, counts discarded); empty on a failure.
AstDeclList parseNestedItems(TokWindow bodyTokens, int depth);
// The members of an impl or trait body; the current token is its "{". The texts of tokens that
// became no member are appended to `skipped`.
AstDeclList parseMemberBlock(RustParser &p, QString &skipped);
// One impl or trait member; null when none starts here.
AstDeclPtr parseRustMember(RustParser &p);

// One statement at the current token; null only at eof.
AstStmtPtr parseRustStatement(RustParser &p);
// The statements of one collected function body, read by a fresh parser at the given depth.
AstStmtList parseStatementTokens(TokWindow bodyTokens, int depth);

} // namespace pelidorn::semantic::rust
