#pragma once
// The Python front end: a lexer that makes the layout explicit (newline, indent and dedent
// tokens), a skimming parser and the conversion row.
//
// What a record does not hold as a node (a signature, the bases of a class, the arguments of a
// decorator, the header of a for loop, the block of a with or try statement) stays in its text
// or `detail`, so a change there is never shown as unchanged.

#include "semantic/ast.h"
#include "semantic/converter.h"
#include "semantic/front_end.h"
#include "semantic/tokens.h"

namespace pelidorn::semantic::python {

// Every list ends with exactly one eof token; never fails.
TokList lexPython(const QString &text);

struct PythonFunctionDecl : AstFunctionDecl {
    QStringList decorators;
    PythonFunctionDecl(int s, int e, std::optional<QString> n, AstStmtList b, QStringList dec, QString d)
        : AstFunctionDecl(s, e, std::move(n), std::move(b), std::move(d)), decorators(std::move(dec)) {}
};

struct PythonClassDecl : AstClassDecl {
    QStringList decorators;
    PythonClassDecl(int s, int e, std::optional<QString> n, AstDeclList m, QStringList dec, QString d)
        : AstClassDecl(s, e, std::move(n), std::move(m), std::move(d)), decorators(std::move(dec)) {}
};

// Variables are AstVariableDecl: `text` is the rest from the "=" or ":" on; a statement in a
// class body that declares nothing (a docstring, "pass", a call) is a variable without name
// whose text is the whole statement. Imports are AstImportDecl with the whole statement as path.

struct PythonParseResult {
    AstDeclList decls;
    int parsedCount = 0;
    int failedCount = 0;
};

PythonParseResult parsePythonDecls(const QString &text);
// How Python records become nodes: the rules ("not" is the negation), decorators after a name,
// and the texts of variables and imports with white space collapsed.
const ConversionRow &conversionRow();
UsirNodePtr parsePython(const QString &text);

FrontEnd frontEnd();

} // namespace pelidorn::semantic::python
