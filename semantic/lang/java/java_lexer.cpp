/*
 * Holds Java's lexical rules as one table and runs the shared scanner over it. The table is built
 * once, on the first call, and then handed out by reference, so the lexer and the parser's
 * conversion row read the same data. Lexing itself keeps no state here between calls.
 */
#include "semantic/lang/java/java_front_end.h"

#include "semantic/scanner.h"

namespace pelidorn::semantic::java {

const LanguageDescription &javaDescription() {
    static const LanguageDescription d = [] {
        LanguageDescription d;
        d.id = QStringLiteral("java");
        d.unicodeEscapesInComments = true;
        d.rules.ifNegSwap = true;
        d.rules.guardClause = true;
        d.rules.returnIfFold = true;
        d.rules.ternaryToIf = true;
        d.fileExtensions = wordsOf("java");
        // Primitive type names such as int and boolean are not listed, so they come out as
        // identifiers and parseTypeAndName can treat them like class names.
        d.keywords = wordsOf("class interface enum record package import extends implements permits sealed non-sealed "
                             "public private protected static final abstract native synchronized transient volatile "
                             "strictfp default void var if else for while do switch case return break continue try "
                             "catch finally throw throws new this super null true false instanceof assert yield");
        d.dollarInIdentifiers = true;
        // An ordinary literal never spans lines: a backslash before a line feed does not carry it
        // over. A text block's backslash before a line feed joins two lines of the value, but both
        // lines are still there, so the tokens after it keep their true lines.
        d.strings = {
            {StringForm::Style::line, QLatin1Char('"'), {}, true, false},
            {StringForm::Style::line, QLatin1Char('\''), {}, true, false},
            {StringForm::Style::triple, QLatin1Char('"'), {}, true},
        };
        // back() is the text block form, so this flag relies on that form staying last in the list
        // above.
        d.strings.back().openTailReadAgain = true;
        d.numbers.radixLetters = QStringLiteral("xXbB");
        // Hex and binary literals share one body: in 0xFF_FFL the digits and underscores run up to
        // the L, which suffixChars then takes.
        d.numbers.radixBody = NumberForm::Body::hexUnderscore;
        d.numbers.underscores = true;
        d.numbers.exponentNeedsDigit = true;
        d.numbers.exponentUnderscores = true;
        d.numbers.suffix = NumberForm::Suffix::oneOf;
        d.numbers.suffixChars = QStringLiteral("DFLdfl");
        // Punctuation with its own kind can be tested by kind alone; the rest is told apart by
        // text, as parseTypeAndName does with "..." and "<".
        d.operators = withOperators(operatorsOf("!= %% %= % && &= & ** *= * ++ += + ^^ ^= ^ || |= | ~ -- -= - /= / "
                                                "... :: == <<= << <= < >>> >>= >> >= >"),
                                    {{"!", TokKind::bang},     {"->", TokKind::arrow},    {".", TokKind::dot},
                                     {":", TokKind::colon},    {"=", TokKind::eq},        {"(", TokKind::lparen},
                                     {")", TokKind::rparen},   {"[", TokKind::lbracket},  {"]", TokKind::rbracket},
                                     {"{", TokKind::lbrace},   {"}", TokKind::rbrace},    {",", TokKind::comma},
                                     {";", TokKind::semi},     {"?", TokKind::question},  {"@", TokKind::at}});
        return d;
    }();
    return d;
}

TokList lexJava(const QString &text) { return scanTokens(text, javaDescription()); }

} // namespace pelidorn::semantic::java
