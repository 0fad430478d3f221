/*
 * Describes Dart to the shared scanner as one table: keywords, string forms, number and operator
 * spellings, plus the rewrite rules that conversion uses later. The table is built on the first
 * call and the same object is returned from then on, so lexDart and the parser's conversion row
 * read one source. Scanning itself is left to scanTokens.
 */
#include "semantic/lang/dart/dart_front_end.h"

#include "semantic/scanner.h"

namespace pelidorn::semantic::dart {

const LanguageDescription &dartDescription() {
    static const LanguageDescription d = [] {
        LanguageDescription d;
        d.id = QStringLiteral("dart");
        d.rules.ifNegSwap = false; // the parser swaps a negated if while reading it
        d.rules.guardClause = false;
        d.rules.returnIfFold = true;
        d.rules.ternaryToIf = true;
        d.fileExtensions = wordsOf("dart");
        // The literals are joined by the compiler, so each line but the last needs its trailing
        // space. Words left out, such as "sealed", "base" and "type", arrive as identifiers, and
        // the parser tests for them by text.
        d.keywords = wordsOf("class mixin extension enum typedef import export library part if else for while do "
                             "return var const final late void dynamic static abstract factory get set operator new "
                             "super this null true false try catch finally throw switch case default break continue "
                             "assert with implements extends on as is await async sync yield in of show hide external "
                             "covariant required deferred Function");
        d.dollarInIdentifiers = true;
        d.nestedBlockComments = true;
        // A one-line literal: a backslash never carries it over a line feed; an interpolation may
        // span lines. Raw strings (r'…') take no escapes and no interpolation.
        const QStringList raw{QStringLiteral("r")};
        // Two quotes with four forms each give eight entries: line and triple, plain and raw.
        for (QChar q : {QLatin1Char('"'), QLatin1Char('\'')}) {
            d.strings.push_back({StringForm::Style::line, q, {}, true, false, true});
            d.strings.push_back({StringForm::Style::triple, q, {}, true});
            d.strings.push_back({StringForm::Style::line, q, raw, false, false});
            d.strings.push_back({StringForm::Style::triple, q, raw, false});
        }
        for (StringForm &form : d.strings)
            form.openTailReadAgain = form.style == StringForm::Style::triple;
        d.numbers.radixLetters = QStringLiteral("xX");
        d.numbers.radixBody = NumberForm::Body::hex;
        d.operators = withOperators(operatorsOf("!= && &= & || |= | -- -= -> - ... .. /= / <<= << <= < == >>> >>= >> "
                                                ">= > ?\?= ?? ?. ~/= ~/ ~~ ~= ~ %% %= % ** *= * ++ += + ^^ ^= ^"),
                                    {{"!", TokKind::bang},     {"(", TokKind::lparen},    {")", TokKind::rparen},
                                     {",", TokKind::comma},    {":", TokKind::colon},     {";", TokKind::semi},
                                     {"@", TokKind::at},       {"[", TokKind::lbracket},  {"]", TokKind::rbracket},
                                     {"{", TokKind::lbrace},   {"}", TokKind::rbrace},    {".", TokKind::dot},
                                     {"=>", TokKind::arrow},   {"=", TokKind::eq},        {"?", TokKind::question}});
        return d;
    }();
    return d;
}

TokList lexDart(const QString &text) { return scanTokens(text, dartDescription()); }

} // namespace pelidorn::semantic::dart
