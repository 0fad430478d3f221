#pragma once
// A language as data: its words, comments, literals and operators, read by the one scanner
// (semantic/scanner.h) that turns source into tokens, and by the matcher's line reader
// (`lineSyntaxOf`). A language writes its comment and string syntax here once; what no table
// can say (Python's indentation, the C preprocessor, JavaScript's regular expressions, Go's
// semicolons) is a hook.

#include "semantic/rule_set.h"
#include "semantic/tokens.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pelidorn::semantic {

class Scanner;

// How the matcher reads one line of a language when it compares text line by line. Made from
// the language's description (`lineSyntaxOf`), never written by hand.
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

// One way a quote opens a string or character literal.
struct StringForm {
    enum class Style {
        line,            // ends at its quote, or before a line feed no backslash continues
        spanning,        // runs over line ends to its quote (Go raw strings, Rust strings)
        triple,          // three quotes open and close it; runs over line ends
        rawHashes,       // r"…", r#"…"# with any number of hashes (Rust); the prefix ends in r
        rawDelimited,    // R"delimiter(…)delimiter" (C++)
        templateLiteral, // `text ${code} text`, the code holding literals of its own (JavaScript)
    };
    Style style = Style::line;
    QChar quote = QLatin1Char('"');
    // Words written right before the quote that select this form ("r", "b", "u8R"); empty for a
    // literal that starts with its quote.
    QStringList prefixes;
    bool escapes = true; // a backslash takes the next character
    // A backslash before a line feed continues a `line` literal on the next line (else the
    // literal ends there).
    bool backslashContinues = true;
    bool interpolation = false; // "${…}" may hold braces and line ends (Dart)
    bool marksEndLine = false;  // the token records the line it ends on
    // A triple-quoted literal left open ends two characters before the end of the text, and
    // those two are read again as tokens (Java, Dart).
    bool openTailReadAgain = false;
};

// How a number literal runs on after its first digit.
struct NumberForm {
    enum class Body { hex, hexUnderscore, identChars };
    enum class Suffix { none, oneOf, manyOf, identChars };
    QString radixLetters = QStringLiteral("xX"); // after a leading 0: a radix literal
    Body radixBody = Body::hex;
    bool underscores = false;        // '_' separates the digits of the integer and fraction
    // A character that separates digits when a digit stands on both sides of it (C++'s 1'000).
    QChar digitSeparator;
    bool fractionNeedsDigit = true;  // a '.' belongs to the number only before a digit
    bool exponentNeedsDigit = false; // an 'e' belongs to it only before a (signed) digit
    bool exponentUnderscores = false;
    Suffix suffix = Suffix::none;
    QString suffixChars;
};

struct Operator {
    QString text;
    TokKind kind = TokKind::op;
};

// Where a language truly differs from the table. Each hook reads and writes through the
// scanner; one that returns true has consumed at least one character.
struct ScannerHooks {
    // At the start of a round whose character is one of `roundChars`, or at a line start when
    // `roundAtLineStart`: may read a token of its own.
    bool (*round)(Scanner &) = nullptr;
    QString roundChars;
    bool roundAtLineStart = false;
    // At a line feed outside any token, before it is counted.
    void (*lineEnd)(Scanner &) = nullptr;
    // After the last character, before the closing eof.
    void (*finish)(Scanner &) = nullptr;
};

struct LanguageDescription {
    QString id;                  // "go", "cpp", ...
    QStringList fileExtensions;  // "go", "h", ... (without the dot)
    QStringList keywords;
    // Identifiers: ASCII letters, '_' and digits after the first, plus these.
    bool dollarInIdentifiers = false;
    bool nonAsciiInIdentifiers = false;
    QChar privateNamePrefix;     // "#name" is one identifier (JavaScript)
    bool rawIdentifiers = false; // "r#name" is the identifier "name" (Rust)
    QString lineComment = QStringLiteral("//");
    QString blockCommentOpen = QStringLiteral("/*");
    QString blockCommentClose = QStringLiteral("*/");
    bool nestedBlockComments = false;
    // A backslash at the end of a line comment carries the comment on to the next line (C's line
    // splice, done before comments are removed).
    bool lineCommentSplices = false;
    // "\u000a" inside a line comment ends it and "\u002a/" closes a block comment: the escapes are
    // read before anything else (Java).
    bool unicodeEscapesInComments = false;
    // Comments that the language's own tools read as instructions. A line comment that starts
    // with one of `directiveComments` ("//go:", "/// <reference"), a comment on the first
    // `headLines` lines that starts with one of `headDirectiveComments` ("#!") or holds one of
    // `headDirectiveWords` ("coding:"), and the comments right before `codeBefore` (the cgo
    // preamble before `import "C"`) are code where every line must count (`ScanMode::proof`).
    QStringList directiveComments;
    int headLines = 0;
    QStringList headDirectiveComments;
    QStringList headDirectiveWords;
    QString codeBefore;
    std::vector<StringForm> strings;
    // A quote that is a character literal only when one follows ('x', '\n'); before a word it
    // marks a lifetime or a label, one token of kind `other` (Rust).
    QChar lifetimeQuote;
    NumberForm numbers;
    std::vector<Operator> operators; // the longest one that matches wins; else one `other`
    // Opening and closing brackets that the hooks count (`Scanner::depth`).
    QString depthOpeners;
    QString depthClosers;
    bool significantIndentation = false;
    // The shared rewrite rules its function bodies take (the converter reads them).
    RuleSet rules;
    ScannerHooks hooks;
};

// Words written as one space-separated list.
QStringList wordsOf(const char *words);
// Operators written as one space-separated list, all of kind op.
std::vector<Operator> operatorsOf(const char *texts);
// The list with these operators added or given another kind.
std::vector<Operator> withOperators(std::vector<Operator> list, std::initializer_list<Operator> more);

// How the matcher reads a line of the language, from the same description.
LineSyntax lineSyntaxOf(const LanguageDescription &description);

} // namespace pelidorn::semantic
