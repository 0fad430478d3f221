/*
 * Turns Python text into tokens by giving the shared scanner a description of the language and
 * three callbacks that make the layout visible. At a line start outside brackets, the first
 * callback measures the leading blanks and compares them with a stack of open widths, which yields
 * the indent and dedent tokens. The second adds a newline token at a line end, and the third
 * closes whatever is open when the text ends. The callbacks share the scanner's position, bracket
 * depth, line-start flag and width stack.
 */
#include "semantic/lang/python/python_front_end.h"

#include "semantic/scanner.h"

namespace pelidorn::semantic::python {

namespace {

void pushLayout(Scanner &s, TokKind kind) { s.pushText(kind, QStringView(), s.line); }

// The stack must not be empty, and its bottom entry is never popped. From [0, 4, 8], a line at
// width 0 gives two dedents. From [0, 4, 12], a line at width 8 gives one dedent and leaves [0,
// 8].
void applyIndentation(Scanner &s, int width) {
    std::vector<int> &indents = s.indents;
    if (width > indents.back()) {
        indents.push_back(width);
        pushLayout(s, TokKind::indent);
        return;
    }
    if (width < indents.back()) {
        while (indents.size() > 1 && width < indents.back()) {
            indents.pop_back();
            pushLayout(s, TokKind::dedent);
        }
        // A width between two open levels takes the place of the level it fell back to.
        if (width > indents.back())
            indents.back() = width;
    }
}

// At a line start outside brackets: the indentation (blank and comment lines have none), and a
// backslash that joins the next line to this one.
bool layout(Scanner &s) {
    if (s.lineStart && s.depth == 0) {
        int width = 0;
        while (s.pos < s.size) {
            // A tab moves to the next multiple of 8: width 3 becomes 8, and 8 becomes 16.
            if (s.text[s.pos] == QLatin1Char(' '))
                ++width;
            else if (s.text[s.pos] == QLatin1Char('\t'))
                width = (width / 8 + 1) * 8;
            else
                break;
            ++s.pos;
        }
        // Trailing blanks at the end of the text must not count as a dedent; closeLayout ends the
        // open levels.
        if (s.pos >= s.size)
            return true;
        const QChar c = s.text[s.pos];
        // The line feed is consumed with lineStart still set, so a blank line gives no token and
        // the next line is measured afresh.
        if (c == QLatin1Char('\n')) {
            ++s.line;
            ++s.pos;
            return true;
        }
        if (c == QLatin1Char('\r')) {
            ++s.pos;
            return true;
        }
        // The scan stops before the line feed, which the next call then takes as a blank line, so
        // a comment line adds no newline token either.
        if (c == QLatin1Char('#')) {
            const int from = s.pos;
            while (s.pos < s.size && s.text[s.pos] != QLatin1Char('\n'))
                ++s.pos;
            s.directiveComment(from, s.line);
            return true;
        }
        applyIndentation(s, width);
        s.lineStart = false;
    }
    if (s.text[s.pos] != QLatin1Char('\\'))
        return false;
    // Consuming the line feed here pushes no newline token and does not set lineStart, so the
    // blanks that open the joined line are not taken for indentation.
    int j = s.pos + 1;
    while (j < s.size && (s.text[j] == QLatin1Char(' ') || s.text[j] == QLatin1Char('\t')))
        ++j;
    if (s.at(j) == QLatin1Char('\r'))
        ++j;
    if (s.at(j) == QLatin1Char('\n')) {
        ++j;
        ++s.line;
    }
    s.pos = j;
    return true;
}

// Inside brackets a line end means nothing, so a call spread over several lines stays one
// statement.
void newlineAtLineEnd(Scanner &s) {
    if (s.depth == 0)
        pushLayout(s, TokKind::newline);
}

// Text ending in an indented line without a line feed still gets its newline first and then one
// dedent per open level. Empty text has no last token and gets no newline.
void closeLayout(Scanner &s) {
    if (s.last() && s.last()->kind != TokKind::newline)
        pushLayout(s, TokKind::newline);
    while (s.indents.size() > 1) {
        s.indents.pop_back();
        pushLayout(s, TokKind::dedent);
    }
}

} // namespace

const LanguageDescription &pythonDescription() {
    static const LanguageDescription d = [] {
        LanguageDescription d;
        d.id = QStringLiteral("python");
        d.rules.ifNegSwap = true;
        d.rules.guardClause = true;
        d.rules.returnIfFold = true;
        d.rules.ternaryToIf = true;
        d.rules.negationPrefix = QStringLiteral("not");
        d.fileExtensions = wordsOf("py pyw");
        d.keywords = wordsOf("def class import from return if elif else for while in not and or is None True False "
                             "break continue pass raise try except finally with as lambda yield async await global "
                             "nonlocal del assert");
        d.nonAsciiInIdentifiers = true;
        d.lineComment = QStringLiteral("#");
        d.blockCommentOpen.clear();
        d.blockCommentClose.clear();
        // The interpreter line and the source encoding are read by the system and the compiler.
        d.headLines = 2;
        d.headDirectiveComments = wordsOf("#!");
        d.headDirectiveWords = wordsOf("coding: coding=");
        // Up to two prefix letters (r, b, f, u in either case); a backslash before a line feed
        // continues the literal in every quoting, and the line feed is counted.
        QStringList prefixes;
        // Eight single letters and 64 ordered pairs make 72 prefixes.
        const QString letters = QStringLiteral("bfruBFRU");
        for (QChar a : letters) {
            prefixes.append(QString(a));
            for (QChar b : letters)
                prefixes.append(QString(a) + b);
        }
        for (QChar q : {QLatin1Char('"'), QLatin1Char('\'')}) {
            d.strings.push_back({StringForm::Style::line, q, {}, true, true});
            d.strings.push_back({StringForm::Style::triple, q, {}, true});
            d.strings.push_back({StringForm::Style::line, q, prefixes, true, true});
            d.strings.push_back({StringForm::Style::triple, q, prefixes, true});
        }
        d.numbers.radixLetters = QStringLiteral("xXob");
        d.numbers.radixBody = NumberForm::Body::identChars;
        d.numbers.underscores = true;
        d.numbers.fractionNeedsDigit = false;
        d.numbers.exponentNeedsDigit = true;
        d.numbers.exponentUnderscores = true;
        d.operators = withOperators(operatorsOf("!! != ! %% %= % && &= & ** *= * ++ += + // /= / ^^ ^= ^ ~~ ~= ~ || |= | "
                                                "-> -= - << <= < >> >= > == ..."),
                                    {{"=", TokKind::eq},        {".", TokKind::dot},     {":", TokKind::colon},
                                     {",", TokKind::comma},     {"@", TokKind::at},      {"(", TokKind::lparen},
                                     {"[", TokKind::lbracket},  {"{", TokKind::lbrace},  {")", TokKind::rparen},
                                     {"]", TokKind::rbracket},  {"}", TokKind::rbrace}});
        d.depthOpeners = QStringLiteral("([{");
        d.depthClosers = QStringLiteral(")]}");
        d.significantIndentation = true;
        // layout acts only at a line start or on a backslash, which is what the two settings after
        // it announce.
        d.hooks.round = layout;
        d.hooks.roundChars = QStringLiteral("\\");
        d.hooks.roundAtLineStart = true;
        d.hooks.lineEnd = newlineAtLineEnd;
        d.hooks.finish = closeLayout;
        return d;
    }();
    return d;
}

TokList lexPython(const QString &text) { return scanTokens(text, pythonDescription()); }

} // namespace pelidorn::semantic::python
