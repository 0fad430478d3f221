#include "semantic/lang/cpp/c_front_end.h"

#include "semantic/lang/cpp/c_lexer.h"
#include "semantic/lang/cpp/c_parser.h"

namespace pelidorn::semantic::cpp {

namespace {

UsirNodePtr parseWith(const QString &text, bool isCpp) {
    return guardedParse([&]() -> UsirNodePtr {
        CParser parser(lexC(text, isCpp, isCpp ? &cppKeywords() : &cKeywords()), isCpp);
        AstDeclList decls = parser.parseAll();
        if (tooManyFailures(parser.parsedCount, parser.failedCount))
            return nullptr;
        return buildUsirFile(decls, lineCountOf(text));
    });
}

} // namespace

UsirNodePtr parseC(const QString &text) { return parseWith(text, false); }
UsirNodePtr parseCpp(const QString &text) { return parseWith(text, true); }

FrontEnd cFrontEnd() { return FrontEnd{QStringLiteral("c"), parseC, LineSyntax{}}; }
FrontEnd cppFrontEnd() { return FrontEnd{QStringLiteral("cpp"), parseCpp, LineSyntax{}}; }

} // namespace pelidorn::semantic::cpp
