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

// Python as data, with the layout hook (newline, indent and dedent tokens).
const LanguageDescription &pythonDescription();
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

// A module-level statement with a block of its own (if, try, with, for, while, match, or a clause
// of one: elif, else, except, finally): `detail` is its header line, `members` what its block
// declares, read as a class body's members are. Indentation decides what belongs to a block,
// so a definition moved into or out of one is a changed record.
struct PythonBlockDecl final : AstDecl {
    AstDeclList members;
    PythonBlockDecl(int s, int e, QString header, AstDeclList m) : AstDecl(s, e, std::move(header)), members(std::move(m)) {}
};

// Variables are AstVariableDecl: `text` is the rest from the "=" or ":" on; a statement in a
// class body that declares nothing (a docstring, "pass", a call) is a variable without name
// whose text is the whole statement. Imports are AstImportDecl with the whole statement as path.

using PythonParseResult = ParsedDecls;

PythonParseResult parsePythonDecls(const QString &text);
// How Python records become nodes: the rules ("not" is the negation), decorators after a name,
// and the texts of variables and imports with white space collapsed.
const ConversionRow &conversionRow();
UsirNodePtr parsePython(const QString &text);

} // namespace pelidorn::semantic::python
