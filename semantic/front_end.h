#pragma once
// The per-language dispatch. Each front end registers one FrontEnd entry in the table of
// semantic/lang/front_ends.cpp; nothing else in the core names a language.

#include "semantic/nesting.h"
#include "semantic/usir_node.h"

#include <QStringList>

#include <functional>

namespace pelidorn::semantic {

// How the matcher reads one line of a language when it compares text line by line.
struct LineSyntax {
    // Raw string forms, whose content takes no escapes and may span lines.
    enum class RawStrings {
        none,
        rust, // r"…", r#"…"#, br"…" (any number of hashes)
        cpp,  // R"delimiter(…)delimiter", with or without an encoding prefix
    };

    QString commentMarker = QStringLiteral("//");
    // Quote characters whose literals may not hold the comment marker as a comment. Quotes in
    // `spanningQuotes` continue across line ends without escapes (Go's raw strings); those in
    // `escapedSpanningQuotes` continue across line ends and take backslash escapes (template
    // literals, Rust strings); the others end at the line end unless a backslash continues the
    // line. Triple quotes open literals that span lines.
    QString quotes = QStringLiteral("\"'");
    QString spanningQuotes;
    QString escapedSpanningQuotes;
    bool tripleQuotes = false;
    bool backslashEscapes = true; // inside the quotes that are not spanning raw quotes
    RawStrings rawStrings = RawStrings::none;
    // A quote in `quotes` that opens a literal only when a character literal follows ('x',
    // '\n'); elsewhere it is a lifetime or label mark (Rust).
    QChar characterQuote;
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
