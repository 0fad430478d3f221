/*
 * Turns C or C++ text into a node tree: both entries go through parseWith, whose flag picks the
 * language name, keywords and parser mode, and the FrontEnd records carry those entries.
 */
#include "semantic/lang/cpp/c_front_end.h"

#include "semantic/lang/cpp/c_lexer.h"
#include "semantic/lang/cpp/c_parser.h"

namespace pelidorn::semantic::cpp {

namespace {

UsirNodePtr parseWith(const QString &text, bool isCpp) {
    return parseEntry(
        isCpp ? QStringLiteral("cpp") : QStringLiteral("c"), text, conversionRow(),
        [isCpp](const QString &t) { return CParser(lexC(t, isCpp, isCpp ? &cppKeywords() : &cKeywords()), isCpp); },
        [](CParser &parser) { return parser.parseAll(); });
}

} // namespace

UsirNodePtr parseC(const QString &text) { return parseWith(text, false); }
UsirNodePtr parseCpp(const QString &text) { return parseWith(text, true); }

FrontEnd cFrontEnd() { return FrontEnd{QStringLiteral("c"), parseC, LineSyntax{}}; }
FrontEnd cppFrontEnd() {
    LineSyntax syntax;
    syntax.rawStrings = LineSyntax::RawStrings::cpp;
    return FrontEnd{QStringLiteral("cpp"), parseCpp, syntax};
}

} // namespace pelidorn::semantic::cpp
