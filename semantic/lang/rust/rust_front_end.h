#pragma once
// The Rust front end: converter into the language-neutral tree, parse entry and registration.

#include "semantic/front_end.h"
#include "semantic/lang/rust/rust_parser.h"
#include "semantic/rewrite_rules.h"

namespace pelidorn::semantic::rust {

inline constexpr NodeKind kRustPrototype = NodeKind::rustPrototype;
inline constexpr NodeKind kRustMacro = NodeKind::rustMacro;
inline constexpr NodeKind kRustModule = NodeKind::rustModule;

// Rust folds a "loop" that starts with a break test, swaps negated ifs and folds guard clauses.
RuleSet rustRuleSet();

UsirNodePtr convertRustDecl(const AstDeclPtr &decl);
UsirNodePtr buildUsirFile(const AstDeclList &decls, int lineCount);

// The parse entry: root or null.
UsirNodePtr parseRust(const QString &text);

} // namespace pelidorn::semantic::rust
