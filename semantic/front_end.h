#pragma once
// The per-language dispatch. Each front end registers one FrontEnd entry in the table of
// semantic/lang/front_ends.cpp; nothing else in the core names a language.

#include "semantic/usir_node.h"

#include <QStringList>

#include <functional>

namespace pelidorn::semantic {

// How the matcher reads one line of a language when it compares text line by line.
struct LineSyntax {
    QString commentMarker = QStringLiteral("//");
    // Quote characters whose literals may not hold the comment marker as a comment. Quotes in
    // `spanningQuotes` continue across line ends (raw and template strings); the others end
    // at the line end. Triple quotes open literals that span lines.
    QString quotes = QStringLiteral("\"'");
    QString spanningQuotes;
    bool tripleQuotes = false;
    bool backslashEscapes = true; // inside the quotes that are not spanning raw quotes
    // Leading white space carries meaning (Python): it is kept when lines are compared.
    bool significantIndentation = false;
};

struct FrontEnd {
    QString language;                                      // "go", "rust", ...
    std::function<UsirNodePtr(const QString &text)> parse; // the parse entry: root or null
    LineSyntax lineSyntax;
};

// The registered front ends (semantic/lang/front_ends.cpp).
const std::vector<FrontEnd> &frontEnds();
const FrontEnd *frontEndFor(const QString &language);

// The language ids the semantic diff accepts, compared exactly.
const QStringList &semanticLanguages();
bool isSemanticLanguage(const std::optional<QString> &language);

// The line syntax of a language (the default one for a language without a front end).
const LineSyntax &lineSyntaxFor(const QString &language);

// Dispatch by language id: the front end's root, or null for an unknown language or a failed
// parse.
UsirNodePtr parseToUsir(const QString &language, const QString &text);

// Runs a parse entry's body so that any exception (the depth limit included) gives null.
template <class Body> UsirNodePtr guardedParse(Body body) {
    try {
        return body();
    } catch (...) {
        return nullptr;
    }
}

} // namespace pelidorn::semantic
