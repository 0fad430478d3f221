#pragma once
// The Go parser: package clause, imports, const/var/type declarations (with struct fields and
// interface methods), functions and methods, and inside bodies the statements the rewrite
// rules work on. It skims: it checks no Go syntax and skips what it does not understand.

#include "semantic/c_like_statements.h"

namespace pelidorn::semantic::go {

// One field line of a struct or one method line of an interface.
struct AstMember : AstDecl {
    QString text;
    AstMember(int startLine, int endLine, QString text) : AstDecl(startLine, endLine), text(std::move(text)) {}
};

// A type declaration: "struct", "interface", or "alias" for every other type (a defined type
// over another type as well as an alias with "="). detail holds the type parameters and the
// "=" of an alias, which change what the name means.
struct AstTypeDecl : AstDecl {
    std::optional<QString> name;
    QString typeKind; // "struct", "interface" or "alias"
    std::vector<std::shared_ptr<const AstMember>> members;
    QString typeText;
    AstTypeDecl(int startLine, int endLine, std::optional<QString> name, QString kind, std::vector<std::shared_ptr<const AstMember>> members,
                QString typeText, QString detail)
        : AstDecl(startLine, endLine, std::move(detail)), name(std::move(name)), typeKind(std::move(kind)), members(std::move(members)),
          typeText(std::move(typeText)) {}
};

// The statements of bodies are read by the shared C-like reader; the parser gives it the Go
// row and hooks (conditions without parentheses, an if's initialiser, the for header).
class GoParser : public CLikeParser {
public:
    GoParser(TokList tokens, int depth = 0) : CLikeParser(std::move(tokens), goSyntax(), depth) {}
    GoParser(TokWindow tokens, int depth = 0) : CLikeParser(tokens, goSyntax(), depth) {}
    std::optional<QString> packageName;

    static const CLikeSyntax &goSyntax();

protected:
    AstExprPtr buildExpr(int from, int to, int startLine, int endLine) override;
    Condition readCondition(StmtKind kind) override;
    ForHeader readForHeader() override;
};

// Top-level items (the package clause gives none; a group gives one per entry).
AstDeclList parseGoTopLevelDecl(GoParser &p);
// Recovery after a failed item: up to the next declaration keyword (not consumed).
void recoverGoTopLevel(GoParser &p);
// The whole top-level loop of one file.
AstDeclList parseGoTopLevel(GoParser &p);

// One statement at the current token; null only at eof.
AstStmtPtr parseGoStatement(GoParser &p);
// The statements of one collected body, with a fresh parser at the given nesting depth.
AstStmtList parseGoNestedBody(TokWindow bodyTokens, int depth);

} // namespace pelidorn::semantic::go
