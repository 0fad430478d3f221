#pragma once
// The declaration records of the C/C++ front end beside the common ones of semantic/ast.h:
// AstVariableDecl (text = the declaration from its type on), AstTypeAliasDecl, AstEnumDecl,
// AstImportDecl and AstClassDecl (a C struct or union, fields only) are used as they are.

#include "semantic/ast.h"

namespace pelidorn::semantic::cpp {

// A function definition, or a prototype when it has no body.
struct AstCFunctionDecl final : AstFunctionDecl {
    bool isPrototype = false;
    AstCFunctionDecl(int s, int e, std::optional<QString> n, AstStmtList b, bool prototype, QString signature)
        : AstFunctionDecl(s, e, std::move(n), std::move(b), std::move(signature)), isPrototype(prototype) {}
};

// A macro definition: its name and normalised body (empty when it has none).
struct AstConstantDecl final : AstDecl {
    std::optional<QString> name;
    QString value;
    AstConstantDecl(int startLine, int endLine, std::optional<QString> name, QString value)
        : AstDecl(startLine, endLine), name(std::move(name)), value(std::move(value)) {}
};

// A whole #if/#ifdef/#ifndef region. Nothing inside it is parsed, so its normalised text is
// what it is compared by.
struct AstPreprocessorBlock final : AstDecl {
    QString text;
    AstPreprocessorBlock(int startLine, int endLine, QString text) : AstDecl(startLine, endLine), text(std::move(text)) {}
};

// A C++ class, struct or union with any member declarations. detail holds the head (key, name,
// bases), declarators after the body and whatever inside the body no member took (access
// labels, skipped declarations).
struct AstCppClassDecl final : AstDecl {
    std::optional<QString> name;
    AstDeclList members;
    AstCppClassDecl(int startLine, int endLine, std::optional<QString> name, AstDeclList members, QString detail)
        : AstDecl(startLine, endLine, std::move(detail)), name(std::move(name)), members(std::move(members)) {}
};

struct AstNamespaceDecl final : AstDecl {
    std::optional<QString> name;
    AstDeclList members;
    AstNamespaceDecl(int startLine, int endLine, std::optional<QString> name, AstDeclList members, QString detail)
        : AstDecl(startLine, endLine, std::move(detail)), name(std::move(name)), members(std::move(members)) {}
};

// A declaration after a template head. detail holds the head's parameter list.
struct AstTemplateDecl final : AstDecl {
    AstDeclPtr decl;
    int prefixStartLine = 0; // line of "template"
    int prefixEndLine = 0;   // line of the head's last token
    AstTemplateDecl(AstDeclPtr inner, int prefixStart, int prefixEnd, QString head)
        : AstDecl(inner->startLine, inner->endLine, std::move(head)), decl(std::move(inner)),
          prefixStartLine(prefixStart), prefixEndLine(prefixEnd) {}
};

} // namespace pelidorn::semantic::cpp
