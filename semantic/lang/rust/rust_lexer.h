#pragma once
// Rust tokens. Whitespace and comments leave no token; lifetimes and loop labels do (kind
// `other`, text "'a"), because a loop label decides which loop a break leaves and so must take
// part in the comparison.

#include "semantic/language_description.h"
#include "semantic/tokens.h"

namespace pelidorn::semantic::rust {

// Rust as data: its words, literals (raw strings, lifetimes) and operators.
const LanguageDescription &rustDescription();

// The 39 Rust keywords ("union" included, "macro_rules" not).
bool isRustKeyword(QStringView word);

// Never fails: every text gives tokens ending with exactly one eof token.
TokList lexRust(const QString &text);

} // namespace pelidorn::semantic::rust
