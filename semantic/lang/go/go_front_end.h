#pragma once
// The Go front end: conversion row, parse entry and registration.

#include "semantic/converter.h"
#include "semantic/front_end.h"
#include "semantic/lang/go/go_parser.h"

namespace pelidorn::semantic::go {

// How Go records become nodes. Go applies the negated-if swap and the guard clause (for→while
// comes from the parser); its type declarations are its own record.
const ConversionRow &conversionRow();

// The parse entry: root or null.
UsirNodePtr parseGo(const QString &text);

FrontEnd frontEnd();

} // namespace pelidorn::semantic::go
