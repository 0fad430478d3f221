#include "semantic/lang/cpp/c_front_end.h"

#include "semantic/lang/cpp/c_lexer.h"
#include "semantic/lang/cpp/c_parser.h"

namespace pelidorn::semantic::cpp {

namespace {

UsirNodePtr parseWith(const QString &text, bool isCpp) {
    return guardedParse(isCpp ? QStringLiteral("cpp") : QStringLiteral("c"), [&]() -> UsirNodePtr {
        CParser parser(lexC(text, isCpp, isCpp ? &cppKeywords() : &cKeywords()), isCpp);
        AstDeclList decls = parser.parseAll();
        requireFewFailures(parser.parsedCount, parser.failedCount);
        return buildUsirFile(decls, lineCountOf(text));
    });
}

} // namespace

UsirNodePtr parseC(const QString &text) { return parseWith(text, false); }
UsirNodePtr parseCpp(const QString &text) { return parseWith(text, true); }


} // namespace pelidorn::semantic::cpp
