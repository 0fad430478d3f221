#pragma once
// Go tokens, with the semicolons that Go's line breaks imply.

#include "semantic/language_description.h"
#include "semantic/tokens.h"

namespace pelidorn::semantic::go {

// Go as data: its words, literals and operators, and the semicolon hook.
const LanguageDescription &goDescription();

// The 25 Go keywords.
bool isGoKeyword(QStringView word);

// Whether a line break after these tokens inserts a semicolon (Go's rule).
bool insertGoSemicolons(const TokList &tokensSoFar);

// Never fails; unterminated literals and comments end at the line end or the text end. The
// tokens are views over `text`, which must outlive them.
TokList lexGo(const QString &text);

} // namespace pelidorn::semantic::go
