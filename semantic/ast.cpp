/*
 * Builds the expression and do-while records; both are made through makeShared, so their memory
 * comes from the parse's arena while one is installed.
 */
#include "semantic/ast.h"

#include "semantic/rule_names.h"

namespace pelidorn::semantic {

AstExprPtr makeExpr(int startLine, int endLine, QString text, AstExprPtr negatedInner) {
    auto e = makeShared<AstExpr>();
    e->startLine = startLine;
    e->endLine = endLine;
    e->text = std::move(text);
    e->negatedInner = std::move(negatedInner);
    // Const from here on; the three ternary parts stay null.
    return e;
}

AstStmtPtr makeDoWhile(int startLine, int endLine, AstExprPtr cond, AstStmtPtr body) {
    return make<AstWhile>(startLine, endLine, std::move(cond), std::move(body),
                          QStringList{rule::doWhileToWhile}, QStringLiteral("do"));
}

} // namespace pelidorn::semantic
