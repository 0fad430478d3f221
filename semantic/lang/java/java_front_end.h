#pragma once
// The Java front end: lexer, skimming parser and conversion row.
//
// The parser reads imports and type declarations with their members, and inside method bodies
// the statements the rewrite rules work on; everything else is kept as token text. Whatever a
// record does not hold as a node (a method's signature, a field's type, a type's header, a for
// loop's header) goes into its `detail`, so a change there is never shown as unchanged.

#include "semantic/ast.h"
#include "semantic/converter.h"
#include "semantic/front_end.h"
#include "semantic/tokens.h"

namespace pelidorn::semantic::java {

// Java as data: its words, literals and operators.
const LanguageDescription &javaDescription();
// Every list ends with exactly one eof token; never fails.
TokList lexJava(const QString &text);

struct JavaFunctionDecl : AstFunctionDecl {
    QStringList annotations;
    JavaFunctionDecl(int s, int e, std::optional<QString> n, AstStmtList b, QStringList a, QString d)
        : AstFunctionDecl(s, e, std::move(n), std::move(b), std::move(d)), annotations(std::move(a)) {}
};

// A field: `text` is the rest after the name up to the ";" ("= 5", ", b = 2", or empty). A member
// the parser could not name is kept as a variable without name whose text is all its tokens.
struct JavaVariableDecl : AstVariableDecl {
    QStringList annotations;
    JavaVariableDecl(int s, int e, std::optional<QString> n, QString rest, QStringList a, QString d)
        : AstVariableDecl(s, e, std::move(n), std::move(rest), false, std::move(d)), annotations(std::move(a)) {}
};

// Classes, interfaces, records and annotation types.
struct JavaClassDecl : AstClassDecl {
    QStringList annotations;
    JavaClassDecl(int s, int e, std::optional<QString> n, AstDeclList m, QStringList a, QString d)
        : AstClassDecl(s, e, std::move(n), std::move(m), std::move(d)), annotations(std::move(a)) {}
};

struct JavaEnumDecl : AstDecl {
    std::optional<QString> name;
    QStringList constants;
    AstDeclList members;
    QStringList annotations;
    JavaEnumDecl(int startLine, int endLine, std::optional<QString> name, QStringList constants, AstDeclList members, QStringList annotations, QString detail)
        : AstDecl(startLine, endLine, std::move(detail)), name(std::move(name)), constants(std::move(constants)), members(std::move(members)),
          annotations(std::move(annotations)) {}
};

using JavaParseResult = ParsedDecls;

// Lexes and parses a whole text into its top-level declarations (no failure rule applied).
JavaParseResult parseJavaDecls(const QString &text);
// Reads the statements of one method body given as source text (the tokens between its braces).
AstStmtList parseJavaBody(const QString &bodyText);

// How Java records become nodes: the rules (negated-if swap, guard clause, folded return,
// ternary to if), annotations after a name, and enums as the language's own record.
const ConversionRow &conversionRow();
// The parse entry: the "usir.file" root, or null when the text did not parse well enough.
UsirNodePtr parseJava(const QString &text);

} // namespace pelidorn::semantic::java
