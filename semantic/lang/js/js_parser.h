#pragma once
// The TypeScript and JavaScript parser: imports and exports, functions (also arrow functions and
// function expressions bound to a name), variables, classes with their members and, for
// TypeScript, interfaces, enums, namespaces, type aliases and "declare" statements; inside
// bodies the statements the rewrite rules work on. It skims and never reports a syntax error.
//
// Every declaration keeps, as its detail, the normalised text of what its record leaves out
// (parameters, types, decorators, modifiers, heritage, initialisers, skipped tokens), so that a
// change anywhere in a declaration changes its hash.

#include "semantic/c_like_statements.h"

namespace pelidorn::semantic::js {

struct JsNamespaceDecl : AstDecl {
    std::optional<QString> name; // dotted, as written
    AstDeclList decls;
    JsNamespaceDecl(int startLine, int endLine, std::optional<QString> name, AstDeclList decls, QString detail)
        : AstDecl(startLine, endLine, std::move(detail)), name(std::move(name)), decls(std::move(decls)) {}
};

struct JsInterfaceDecl : AstDecl {
    std::optional<QString> name;
    JsInterfaceDecl(int startLine, int endLine, std::optional<QString> name, QString detail)
        : AstDecl(startLine, endLine, std::move(detail)), name(std::move(name)) {}
};

// Functions and methods (AstFunctionDecl), variables, constants, fields and "declare" statements
// (AstVariableDecl, text = value), classes (AstClassDecl), enums (AstEnumDecl), type aliases
// (AstTypeAliasDecl, typeText = value) and imports and exports (AstImportDecl) use the common
// records.

// The statements of bodies are read by the shared C-like reader; the parser gives it the
// JavaScript row and hooks.
class JsParser : public CLikeParser {
public:
    JsParser(TokList tokens, bool typeScript, int depth = 0)
        : CLikeParser(std::move(tokens), jsSyntax(), depth), isTypeScript(typeScript) {}
    JsParser(TokWindow tokens, bool typeScript, int depth = 0)
        : CLikeParser(tokens, jsSyntax(), depth), isTypeScript(typeScript) {}
    bool isTypeScript = false;

    static const CLikeSyntax &jsSyntax();

protected:
    AstExprPtr buildExpr(int from, int to, int startLine, int endLine) override;
    ForHeader readForHeader() override;
};

// One top-level declaration at the current token; null when none starts here.
AstDeclPtr parseTopLevelDecl(JsParser &p);
// Recovery after a failed declaration: up to the next declaration keyword (not consumed).
void skipToNextItem(JsParser &p);
// The whole top-level loop of one file.
AstDeclList parseJsTopLevel(JsParser &p);

// A class at its keyword "class"; startLine is the line of the declaration's first token.
AstDeclPtr parseJsClass(JsParser &p, int startLine, int declStart);
// One class member; null when none starts here.
AstDeclPtr parseClassMember(JsParser &p);

// One statement at the current token; null only at eof.
AstStmtPtr parseStmt(JsParser &p);
// An expression up to ";", "," or a closer at depth 0.
AstExprPtr parseExpr(JsParser &p);
// The statements of one collected body, read by a fresh parser that takes the outer parser's
// language flag and nesting depth.
AstStmtList parseStatementTokens(const JsParser &outer, TokWindow bodyTokens);

} // namespace pelidorn::semantic::js
