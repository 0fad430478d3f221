#pragma once
// The Dart front end: lexer, skimming parser and conversion row.
//
// Declarations use the common records of semantic/ast.h: AstFunctionDecl, AstVariableDecl (its
// `text` is the rest from the "=" on), AstTypeAliasDecl, AstEnumDecl, AstClassDecl (classes,
// mixins, mixin classes, extensions) and AstImportDecl (import, export, library, part). What a
// record holds as no node (a signature, a field's type, a class header, an enum's arguments and
// body, an import's combinators, a for loop's header) goes into its `detail`, so a change there
// is never shown as unchanged.

#include "semantic/ast.h"
#include "semantic/converter.h"
#include "semantic/front_end.h"
#include "semantic/tokens.h"

namespace pelidorn::semantic::dart {

// Dart as data: its words, literals and operators.
const LanguageDescription &dartDescription();
// Every list ends with exactly one eof token; never fails.
TokList lexDart(const QString &text);

using DartParseResult = ParsedDecls;

DartParseResult parseDartDecls(const QString &text);
// Reads the statements of one function body given as source text (the tokens between its braces).
AstStmtList parseDartBody(const QString &bodyText);

// How Dart records become nodes: only the rules; Dart has no record of its own.
const ConversionRow &conversionRow();
UsirNodePtr parseDart(const QString &text);

} // namespace pelidorn::semantic::dart
