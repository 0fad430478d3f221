/*
 * Describes Go to the shared scanner as data and supplies the one lexical rule that needs code,
 * the implied semicolon. The description is built on first use and then shared by the scan and the
 * keyword test. During a scan its hooks call back here, and the last token read decides whether a
 * semicolon is added.
 */
#include "semantic/lang/go/go_lexer.h"

#include "semantic/scanner.h"

#include <QSet>

namespace pelidorn::semantic::go {

bool isGoKeyword(QStringView word) {
    // Both iterators belong to the same list because goDescription() returns one static object;
    // returning a copy would break this.
    static const WordSet keywords(QSet<QString>(goDescription().keywords.begin(), goDescription().keywords.end()));
    return keywords.contains(word);
}

namespace {

// Whether a line break after this token ends a statement.
inline bool endsGoStatement(const Tok &t) {
    switch (t.kind) {
    case TokKind::ident:
    case TokKind::number:
    case TokKind::string:
    case TokKind::rparen:
    case TokKind::rbracket:
    case TokKind::rbrace:
        return true;
    // After "return" a line break ends the statement; after "else" or "func" it does not.
    case TokKind::keyword:
        return t.text == QLatin1String("break") || t.text == QLatin1String("continue") ||
               t.text == QLatin1String("fallthrough") || t.text == QLatin1String("return");
    // "x++" ends at the line break, while "x +" continues on the next line.
    case TokKind::op:
        return t.text == QLatin1String("++") || t.text == QLatin1String("--");
    // A semi lands here too, so blank lines after an inserted semicolon add no second one.
    default:
        return false;
    }
}

// Go's rule: a line break after a token that can end a statement inserts a semicolon.
void semicolonAtLineEnd(Scanner &s) {
    const Tok *last = s.last();
    // Before the first token last is null, so leading blank lines insert nothing.
    if (last && endsGoStatement(*last))
        s.pushText(TokKind::semi, QStringView(u";"), s.line);
}

} // namespace

bool insertGoSemicolons(const TokList &toks) { return !toks.empty() && endsGoStatement(toks.back()); }

const LanguageDescription &goDescription() {
    static const LanguageDescription d = [] {
        LanguageDescription d;
        d.id = QStringLiteral("go");
        // Compiler and build directives, and the C code before the import of "C".
        d.directiveComments = QStringList{QStringLiteral("//go:"), QStringLiteral("//line "), QStringLiteral("//export "),
                                QStringLiteral("//extern "), QStringLiteral("// +build"), QStringLiteral("/*line ")};
        d.codeBefore = QStringLiteral("import \"C\"");
        d.fileExtensions = wordsOf("go");
        d.rules.ifNegSwap = true;
        d.rules.guardClause = true;
        d.keywords = wordsOf("break case chan const continue default defer else fallthrough for func go goto if "
                             "import interface map package range return select struct switch type var");
        d.nonAsciiInIdentifiers = true;
        d.strings = {
            {StringForm::Style::line, QLatin1Char('"'), {}, true, false},
            {StringForm::Style::line, QLatin1Char('\''), {}, true, false},
            {StringForm::Style::spanning, QLatin1Char('`'), {}, false},
        };
        d.numbers.radixLetters = QStringLiteral("xXoObB");
        d.numbers.radixBody = NumberForm::Body::identChars;
        d.numbers.underscores = true;
        // Go accepts "1." as a complete number.
        d.numbers.fractionNeedsDigit = false;
        d.numbers.suffix = NumberForm::Suffix::oneOf;
        d.numbers.suffixChars = QStringLiteral("i");
        // Operators in the first list share the kind op and are told apart by text, as
        // endsGoStatement does for "++"; those in the second get kinds of their own.
        d.operators = withOperators(operatorsOf("!= % %= * *= / /= ^ ^= &^= && &= &^ & || |= | ++ += + -- -= - "
                                                "<<= << <= <- < >>= >> >= > == := ..."),
                                    {{"!", TokKind::bang},     {"=", TokKind::eq},        {":", TokKind::colon},
                                     {".", TokKind::dot},      {"(", TokKind::lparen},    {")", TokKind::rparen},
                                     {"[", TokKind::lbracket}, {"]", TokKind::rbracket},  {"{", TokKind::lbrace},
                                     {"}", TokKind::rbrace},   {",", TokKind::comma},     {";", TokKind::semi}});
        d.hooks.lineEnd = semicolonAtLineEnd;
        // Covers a last line without a line break, whose statement still needs its semicolon.
        d.hooks.finish = semicolonAtLineEnd;
        return d;
    }();
    return d;
}

TokList lexGo(const QString &src) { return scanTokens(src, goDescription()); }

} // namespace pelidorn::semantic::go
