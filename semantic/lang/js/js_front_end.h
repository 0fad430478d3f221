#pragma once
// The TypeScript and JavaScript front end: converter into the language-neutral tree, the two
// parse entries and their registrations.

#include "semantic/front_end.h"
#include "semantic/lang/js/js_parser.h"
#include "semantic/rewrite_rules.h"

namespace pelidorn::semantic::js {

inline constexpr NodeKind kTsNamespace = NodeKind::tsNamespace;

// Both languages swap negated ifs, fold guard clauses that return nothing, fold an if/else of
// two returns, turn conditionals into ifs and fold a "while (true)" that starts with a break.
RuleSet jsRuleSet();

UsirNodePtr convertDecl(const AstDeclPtr &decl);
UsirNodePtr buildUsirFile(const AstDeclList &decls, int lineCount);

// The parse entries: root or null.
UsirNodePtr parseJavaScript(const QString &text);
UsirNodePtr parseTypeScript(const QString &text);

} // namespace pelidorn::semantic::js
