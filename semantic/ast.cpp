#include "semantic/ast.h"

namespace pelidorn::semantic {

AstExprPtr makeExpr(int startLine, int endLine, QString text, AstExprPtr negatedInner) {
    auto e = std::make_shared<AstExpr>();
    e->startLine = startLine;
    e->endLine = endLine;
    e->text = std::move(text);
    e->negatedInner = std::move(negatedInner);
    return e;
}

} // namespace pelidorn::semantic
