#include "semantic/lang/js/js_lexer.h"

#include "semantic/scanner.h"

#include <vector>

namespace pelidorn::semantic::js {

namespace {

bool isStatementEndKeyword(QStringView w) {
    static const WordSet words{"return", "break", "continue", "this", "super", "null", "true", "false", "undefined"};
    return words.contains(w);
}

// Whether a "/" after the tokens so far opens a regular expression (else it divides).
bool regexCanStart(const Tok *last) {
    if (!last)
        return true;
    const Tok &t = *last;
    switch (t.kind) {
    case TokKind::keyword: return !isStatementEndKeyword(t.text);
    case TokKind::ident:
    case TokKind::string:
    case TokKind::regex:
    case TokKind::number:
    case TokKind::rparen:
    case TokKind::rbracket: return false;
    default: return true;
    }
}

bool newlineEndsStatement(const Tok *last) {
    if (!last)
        return false;
    const Tok &t = *last;
    switch (t.kind) {
    case TokKind::keyword: return isStatementEndKeyword(t.text);
    case TokKind::ident:
    case TokKind::string:
    case TokKind::regex:
    case TokKind::number:
    case TokKind::rbrace:
    case TokKind::rparen:
    case TokKind::rbracket: return true;
    case TokKind::op: return t.text == QLatin1String("++") || t.text == QLatin1String("--");
    default: return false;
    }
}

// A regular expression literal at the "/" at `from`: its end, or -1 when there is none. Line
// feeds escaped inside are returned in `lines`.
int scanRegex(const Scanner &s, int from, int &lines) {
    int k = from + 1;
    bool inClass = false;
    lines = 0;
    while (k < s.size) {
        const QChar c = s.text[k];
        if (c == QLatin1Char('\\')) {
            if (k + 1 >= s.size)
                return -1;
            if (s.text[k + 1] == QLatin1Char('\n'))
                ++lines;
            k += 2;
            continue;
        }
        if (c == QLatin1Char('\n'))
            return -1;
        if (c == QLatin1Char('['))
            inClass = true;
        else if (c == QLatin1Char(']'))
            inClass = false;
        else if (c == QLatin1Char('/') && !inClass) {
            ++k;
            while (k < s.size && s.isIdentChar(s.text[k]))
                ++k;
            return k;
        }
        ++k;
    }
    return -1;
}

// At a "/" that starts no comment: a regular expression where the token before allows one.
bool regexLiteral(Scanner &s) {
    const QChar next = s.at(s.pos + 1);
    if (next == QLatin1Char('/') || next == QLatin1Char('*') || !regexCanStart(s.last()))
        return false;
    int lines = 0;
    const int end = scanRegex(s, s.pos, lines);
    if (end <= 0)
        return false;
    s.push(TokKind::regex, s.pos, end, s.line);
    s.line += lines;
    s.pos = end;
    return true;
}

// After a line break (at `from`), past blanks, line feeds and comments: the first character of
// the code that follows, and the one after it.
std::pair<QChar, QChar> codeAfter(const Scanner &s, int from) {
    int k = from;
    while (k < s.size) {
        const QChar c = s.text[k];
        if (c.isSpace()) {
            ++k;
        } else if (c == QLatin1Char('/') && s.at(k + 1) == QLatin1Char('/')) {
            while (k < s.size && s.text[k] != QLatin1Char('\n'))
                ++k;
        } else if (c == QLatin1Char('/') && s.at(k + 1) == QLatin1Char('*')) {
            const qsizetype close = s.text.indexOf(QLatin1String("*/"), k + 2);
            k = close < 0 ? s.size : int(close) + 2;
        } else {
            return {c, s.at(k + 1)};
        }
    }
    return {};
}

// Whether code that starts with `c` (then `next`) continues the statement before the line
// break: the language inserts no semicolon before an operator that can take the line before
// as its left operand, nor before "(", "[" or a template, which call or index it. "++" and "--"
// on the next line belong to it (the line before ends there).
bool continuesStatement(QChar c, QChar next) {
    if ((c == QLatin1Char('+') || c == QLatin1Char('-')) && next == c)
        return false;
    if (c == QLatin1Char('!'))
        return next == QLatin1Char('=');
    return QStringView(u"([`+-*/%,.?:=<>&|^").contains(c);
}

bool isRestrictedKeyword(QStringView w) {
    static const WordSet words{"return", "break", "continue", "throw", "yield"};
    return words.contains(w);
}

// A line break that ends a statement outside brackets inserts a semicolon; after "return" and
// the other words that take nothing over a line break it always does.
void semicolonAtLineEnd(Scanner &s) {
    if (s.depth != 0 || !newlineEndsStatement(s.last()))
        return;
    const Tok &last = *s.last();
    const bool restricted = (last.kind == TokKind::keyword && isRestrictedKeyword(last.text)) ||
                            (last.kind == TokKind::op && (last.text == QLatin1String("++") || last.text == QLatin1String("--")));
    if (!restricted && s.pos < s.size) {
        const auto [c, next] = codeAfter(s, s.pos);
        if (!c.isNull() && continuesStatement(c, next))
            return;
    }
    s.pushText(TokKind::semi, QStringView(u";"), s.line);
}

LanguageDescription describe(const QString &id, const QStringList &keywords, const QStringList &extensions) {
    LanguageDescription d;
    d.id = id;
    // The compiler's own instructions: references to other files and modules.
    d.directiveComments = QStringList{QStringLiteral("/// <reference"), QStringLiteral("/// <amd-module"),
                           QStringLiteral("/// <amd-dependency")};
    d.fileExtensions = extensions;
    d.rules.ifNegSwap = true;
    d.rules.guardClause = true;
    d.rules.guardNeedsBareReturn = true;
    d.rules.returnIfFold = true;
    d.rules.ternaryToIf = true;
    d.rules.whileTrueBreak = true;
    d.keywords = keywords;
    d.dollarInIdentifiers = true;
    d.nonAsciiInIdentifiers = true;
    d.privateNamePrefix = QLatin1Char('#');
    d.strings = {
        {StringForm::Style::line, QLatin1Char('"'), {}, true, true},
        {StringForm::Style::line, QLatin1Char('\''), {}, true, true},
        {StringForm::Style::templateLiteral, QLatin1Char('`'), {}, true},
    };
    d.numbers.radixLetters = QStringLiteral("xXoObB");
    d.numbers.radixBody = NumberForm::Body::identChars;
    d.numbers.underscores = true;
    d.numbers.fractionNeedsDigit = false;
    d.numbers.suffix = NumberForm::Suffix::oneOf;
    d.numbers.suffixChars = QStringLiteral("n");
    d.operators = withOperators(operatorsOf("... === == !== != ?\?= ?? ?. ++ += + -- -= - **= ** *= * &&= && &= & ||= "
                                            "|| |= | <<= << <= < >>>= >>> >>= >> >= > %= % ^= ^ /= / ~"),
                                {{"(", TokKind::lparen},   {"[", TokKind::lbracket}, {")", TokKind::rparen},
                                 {"]", TokKind::rbracket}, {"{", TokKind::lbrace},   {"}", TokKind::rbrace},
                                 {";", TokKind::semi},     {",", TokKind::comma},    {":", TokKind::colon},
                                 {"@", TokKind::at},       {".", TokKind::dot},      {"=>", TokKind::arrow},
                                 {"=", TokKind::eq},       {"!", TokKind::bang},     {"?", TokKind::question}});
    d.depthOpeners = QStringLiteral("([");
    d.depthClosers = QStringLiteral(")]");
    d.hooks.round = regexLiteral;
    d.hooks.roundChars = QStringLiteral("/");
    d.hooks.lineEnd = semicolonAtLineEnd;
    d.hooks.finish = semicolonAtLineEnd;
    return d;
}

const QStringList &jsWords() {
    static const QStringList words = wordsOf(
        "function class extends return var let const if else for while do switch case default break continue throw "
        "try catch finally new delete typeof instanceof in of void this super null true false undefined import export "
        "from as async await yield static get set");
    return words;
}

} // namespace

const LanguageDescription &javaScriptDescription() {
    static const LanguageDescription d = describe(QStringLiteral("javascript"), jsWords(), wordsOf("js mjs cjs jsx"));
    return d;
}

const LanguageDescription &typeScriptDescription() {
    static const LanguageDescription d = describe(
        QStringLiteral("typescript"),
        jsWords() + wordsOf("interface type enum namespace declare abstract implements readonly public private protected"),
        wordsOf("ts tsx"));
    return d;
}

const QSet<QString> &jsKeywords() {
    static const QSet<QString> words(javaScriptDescription().keywords.begin(), javaScriptDescription().keywords.end());
    return words;
}

const QSet<QString> &tsKeywords() {
    static const QSet<QString> words(typeScriptDescription().keywords.begin(), typeScriptDescription().keywords.end());
    return words;
}

TokList lexJs(const QString &text, const QSet<QString> &keywords) {
    if (&keywords == &jsKeywords())
        return scanTokens(text, javaScriptDescription());
    if (&keywords == &tsKeywords())
        return scanTokens(text, typeScriptDescription());
    const WordSet words(keywords);
    return scanTokens(text, javaScriptDescription(), &words);
}

} // namespace pelidorn::semantic::js
