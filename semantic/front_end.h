#pragma once
// The per-language dispatch. Each front end registers one FrontEnd entry in the table of
// semantic/lang/front_ends.cpp; nothing else in the core names a language.

#include "semantic/language_description.h"
#include "semantic/nesting.h"
#include "semantic/usir_node.h"

#include <QStringList>

#include <functional>

namespace pelidorn::semantic {

struct FrontEnd {
    QString language;                                      // "go", "rust", ...
    std::function<UsirNodePtr(const QString &text)> parse; // the parse entry: root or null
    LineSyntax lineSyntax;                                 // made from the description
    const LanguageDescription *description = nullptr;      // what the scanner reads
};

// A row of the front-end table: the language's description and its parse entry.
FrontEnd makeFrontEnd(const LanguageDescription &description, std::function<UsirNodePtr(const QString &text)> parse);

// The registered front ends (semantic/lang/front_ends.cpp).
const std::vector<FrontEnd> &frontEnds();
const FrontEnd *frontEndFor(const QString &language);

// The language ids the semantic diff accepts, compared exactly: those of the front-end table,
// the one list of them (the window and the console ask here).
const QStringList &semanticLanguages();
bool isSemanticLanguage(const std::optional<QString> &language);

// The line syntax of a language (the default one for a language without a front end).
const LineSyntax &lineSyntaxFor(const QString &language);

// Dispatch by language id: the front end's root, or null for an unknown language or a failed
// parse.
UsirNodePtr parseToUsir(const QString &language, const QString &text);

// Logs why the semantic comparison of a text falls back to the line diff.
void logFallback(const QString &language, const char *reason);

// Runs a parse entry's body: a failure that input causes (the depth limit, too many failures,
// malformed source) gives null and is logged; any other exception passes.
template <class Body> UsirNodePtr guardedParse(const QString &language, Body body) {
    try {
        return body();
    } catch (const SemanticInputError &failure) {
        logFallback(language, failure.what());
        return nullptr;
    }
}

} // namespace pelidorn::semantic
