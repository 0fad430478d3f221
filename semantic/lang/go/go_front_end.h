#pragma once
// The Go front end: converter into the language-neutral tree, parse entry and registration.

#include "semantic/front_end.h"
#include "semantic/lang/go/go_parser.h"
#include "semantic/rewrite_rules.h"

namespace pelidorn::semantic::go {

// Go applies the negated-if swap and the guard clause; for→while comes from the parser.
RuleSet goRuleSet();

UsirNodePtr convertGoDecl(const AstDeclPtr &decl);
UsirNodePtr buildGoUsirFile(const AstDeclList &decls, const std::optional<QString> &packageName, int lineCount);

// The parse entry: root or null.
UsirNodePtr parseGo(const QString &text);

} // namespace pelidorn::semantic::go
