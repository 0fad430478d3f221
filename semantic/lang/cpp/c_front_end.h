#pragma once
// The C and C++ front end: one lexer, one parser and one conversion row, told apart by a flag.

#include "semantic/ast.h"
#include "semantic/converter.h"
#include "semantic/front_end.h"

namespace pelidorn::semantic::cpp {

// The parse entries: the "usir.file" root, or null when the text does not parse well enough
// (more than a tenth of the top-level items failed, nesting too deep, any exception).
UsirNodePtr parseC(const QString &text);
UsirNodePtr parseCpp(const QString &text);

// How C and C++ records become nodes (one row for both): the rules and the records of their own.
const ConversionRow &conversionRow();

FrontEnd cFrontEnd();   // "c"
FrontEnd cppFrontEnd(); // "cpp"

} // namespace pelidorn::semantic::cpp
