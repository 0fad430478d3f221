/*
 * Describes Rust to the token scanner as data: keywords, quoting forms, number syntax and
 * operators, along with the rewrite rules that conversionRow() takes. The description is built
 * once, on first use; lexRust hands it to scanTokens, and isRustKeyword answers from the same word
 * list, so scanner and parser agree on what a keyword is.
 */
#include "semantic/lang/rust/rust_lexer.h"

#include "semantic/scanner.h"

#include <QSet>

namespace pelidorn::semantic::rust {

bool isRustKeyword(QStringView word) {
    // Built from the description on the first call, so a word added there counts here without a
    // second list.
    static const WordSet keywords(QSet<QString>(rustDescription().keywords.begin(), rustDescription().keywords.end()));
    return keywords.contains(word);
}

const LanguageDescription &rustDescription() {
    // The lambda runs once, on the first call, and fills its own local object field by field;
    // later calls return the finished description.
    static const LanguageDescription d = [] {
        LanguageDescription d;
        d.id = QStringLiteral("rust");
        d.rules.ifNegSwap = true;
        d.rules.guardClause = true;
        d.rules.loopBreakToWhile = true;
        d.fileExtensions = wordsOf("rs");
        d.keywords = wordsOf("as async await break const continue crate dyn else enum extern false fn for if impl in "
                             "let loop match mod move mut pub ref return self Self static struct super trait true type "
                             "union unsafe use where while");
        d.nestedBlockComments = true;
        d.rawIdentifiers = true;
        d.lifetimeQuote = QLatin1Char('\'');
        const QStringList bytes{QStringLiteral("b")};
        d.strings = {
            {StringForm::Style::spanning, QLatin1Char('"'), {}, true},
            {StringForm::Style::line, QLatin1Char('\''), {}, true, true},
            {StringForm::Style::spanning, QLatin1Char('"'), bytes, true},
            {StringForm::Style::line, QLatin1Char('\''), bytes, true, true},
            {StringForm::Style::rawHashes, QLatin1Char('"'), {QStringLiteral("r"), QStringLiteral("br")}, false},
        };
        d.numbers.radixLetters = QStringLiteral("xXbBoO");
        d.numbers.radixBody = NumberForm::Body::hexUnderscore;
        d.numbers.underscores = true;
        d.numbers.suffix = NumberForm::Suffix::identChars;
        // The plain list holds operators without a kind of their own, which the parser tells apart
        // by text, as it does with "<" and ">>"; the pairs map the rest to kinds it can test
        // directly.
        d.operators = withOperators(operatorsOf("@ ~ != %= % *= * += + ^= ^ /= / && &= & || |= | -= - ... ..= .. "
                                                "<<= << <= < >>= >> >= > =="),
                                    {{"{", TokKind::lbrace},   {"}", TokKind::rbrace},    {"(", TokKind::lparen},
                                     {")", TokKind::rparen},   {"[", TokKind::lbracket},  {"]", TokKind::rbracket},
                                     {";", TokKind::semi},     {",", TokKind::comma},     {"?", TokKind::question},
                                     {"#", TokKind::hash},     {"!", TokKind::bang},      {"->", TokKind::arrow},
                                     {".", TokKind::dot},      {"::", TokKind::coloncolon}, {":", TokKind::colon},
                                     {"=>", TokKind::fatarrow}, {"=", TokKind::eq}});
        return d;
    }();
    return d;
}

TokList lexRust(const QString &text) { return scanTokens(text, rustDescription()); }

} // namespace pelidorn::semantic::rust
