#pragma once
// Go tokens, with the semicolons that Go's line breaks imply.

#include "semantic/tokens.h"

namespace pelidorn::semantic::go {

// The 25 Go keywords.
bool isGoKeyword(const QString &word);

// Whether a line break after these tokens inserts a semicolon (Go's rule).
bool insertGoSemicolons(const TokList &tokensSoFar);

// Never fails; unterminated literals and comments end at the line end or the text end.
// With borrowText, identifier, number and string tokens borrow their characters from `text`
// instead of copying them, so the tokens and every record made from them must not outlive it
// (parseGo keeps to that; the tree copies what it keeps).
TokList lexGo(const QString &text, bool borrowText = false);

} // namespace pelidorn::semantic::go
