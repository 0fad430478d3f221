#pragma once
// The TypeScript and JavaScript front end: conversion row, the two
// parse entries and their registrations.

#include "semantic/converter.h"
#include "semantic/front_end.h"
#include "semantic/lang/js/js_parser.h"

namespace pelidorn::semantic::js {

inline constexpr NodeKind kTsNamespace = NodeKind::tsNamespace;

// How TypeScript and JavaScript records become nodes (one row for both). Both swap negated
// ifs, fold guard clauses that return nothing, fold an if/else of two returns, turn
// conditionals into ifs and fold a "while (true)" that starts with a break; interfaces and
// namespaces are their own records.
const ConversionRow &conversionRow();

// The parse entries: root or null.
UsirNodePtr parseJavaScript(const QString &text);
UsirNodePtr parseTypeScript(const QString &text);

FrontEnd javaScriptFrontEnd();
FrontEnd typeScriptFrontEnd();

} // namespace pelidorn::semantic::js
