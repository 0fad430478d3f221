#pragma once
// Part of a language's description: which of the shared rewrite rules its function bodies take.

#include <QString>

namespace pelidorn::semantic {

// Which converter rules a language applies (parser rules are recorded by the parsers).
struct RuleSet {
    bool ifNegSwap = true;
    bool guardClause = true;
    bool guardNeedsBareReturn = false; // TypeScript/JavaScript: only a return without value guards
    bool returnIfFold = false;
    bool ternaryToIf = false;
    bool loopBreakToWhile = false; // Rust "loop" whose body starts with "if c { break }"
    bool whileTrueBreak = false;   // TypeScript/JavaScript "while (true)" of the same shape
    // Negation of a condition a fold has to invert, in the language's spelling: "!" or "not".
    QString negationPrefix = QStringLiteral("!");
};

} // namespace pelidorn::semantic
