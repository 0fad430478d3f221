#pragma once
// The C and C++ front end: one lexer, one parser and one converter, told apart by a flag.

#include "semantic/ast.h"
#include "semantic/front_end.h"

namespace pelidorn::semantic::cpp {

// The parse entries: the "usir.file" root, or null when the text does not parse well enough
// (more than a tenth of the top-level items failed, nesting too deep, any exception).
UsirNodePtr parseC(const QString &text);
UsirNodePtr parseCpp(const QString &text);

// The root over the converted declarations, spanning lines 0 .. max(0, lineCount - 1).
UsirNodePtr buildUsirFile(const AstDeclList &decls, int lineCount);

} // namespace pelidorn::semantic::cpp
