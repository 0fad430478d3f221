#include "semantic/lang/go/go_lexer.h"

#include <QSet>

namespace pelidorn::semantic::go {

bool isGoKeyword(QStringView word) {
    static const WordSet keywords{"break",    "case",   "chan",      "const",  "continue", "default", "defer",
                                  "else",     "fallthrough", "for",  "func",   "go",       "goto",    "if",
                                  "import",   "interface", "map",    "package", "range",   "return",  "select",
                                  "struct",   "switch", "type",      "var"};
    return keywords.contains(word);
}

bool insertGoSemicolons(const TokList &toks) {
    if (toks.empty())
        return false;
    const Tok &t = toks.back();
    switch (t.kind) {
    case TokKind::ident:
    case TokKind::number:
    case TokKind::string:
    case TokKind::rparen:
    case TokKind::rbracket:
    case TokKind::rbrace:
        return true;
    case TokKind::keyword:
        return t.text == QLatin1String("break") || t.text == QLatin1String("continue") ||
               t.text == QLatin1String("fallthrough") || t.text == QLatin1String("return");
    case TokKind::op:
        return t.text == QLatin1String("++") || t.text == QLatin1String("--");
    default:
        return false;
    }
}

namespace {

bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_') || c.unicode() > 0x7f; }
bool isIdentPart(QChar c) { return isIdentStart(c) || c.isDigit(); }
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

TokList lexGo(const QString &src) {
    TokList out;
    const int n = src.size();
    int i = 0;
    int line = 1;
    out.reserve(size_t(n / 3 + 16));
    auto push = [&](TokKind kind, int from, int to, int atLine) {
        out.push_back(Tok{kind, QStringView(src.constData() + from, to - from), atLine});
    };
    auto pushText = [&](TokKind kind, QStringView text) { out.push_back(Tok{kind, text, line}); };
    auto at = [&](int k) { return k < n ? src[k] : QChar(); };

    while (i < n) {
        const QChar c = src[i];
        if (c == QLatin1Char('\n')) {
            if (insertGoSemicolons(out))
                pushText(TokKind::semi, QStringView(u";"));
            ++line;
            ++i;
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('/')) {
            while (i < n && src[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            i += 2;
            while (i < n && !(src[i] == QLatin1Char('*') && at(i + 1) == QLatin1Char('/'))) {
                if (src[i] == QLatin1Char('\n'))
                    ++line;
                ++i;
            }
            i = std::min(n, i + 2);
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int from = i++;
            while (i < n && src[i] != c && src[i] != QLatin1Char('\n')) {
                if (src[i] == QLatin1Char('\\') && i + 1 < n && src[i + 1] != QLatin1Char('\n'))
                    ++i;
                ++i;
            }
            if (i < n && src[i] == c)
                ++i;
            push(TokKind::string, from, i, line);
            continue;
        }
        if (c == QLatin1Char('`')) {
            const int from = i++;
            const int startLine = line;
            while (i < n && src[i] != QLatin1Char('`')) {
                if (src[i] == QLatin1Char('\n'))
                    ++line;
                ++i;
            }
            if (i < n)
                ++i;
            push(TokKind::string, from, i, startLine);
            continue;
        }
        if (isAsciiDigit(c)) {
            const int from = i;
            const QChar x = at(i + 1).toLower();
            if (c == QLatin1Char('0') && (x == QLatin1Char('x') || x == QLatin1Char('o') || x == QLatin1Char('b'))) {
                i += 2;
                while (i < n && isIdentPart(src[i]))
                    ++i;
            } else {
                while (i < n && (isAsciiDigit(src[i]) || src[i] == QLatin1Char('_')))
                    ++i;
                if (i < n && src[i] == QLatin1Char('.')) {
                    ++i;
                    while (i < n && (isAsciiDigit(src[i]) || src[i] == QLatin1Char('_')))
                        ++i;
                }
                if (i < n && (src[i] == QLatin1Char('e') || src[i] == QLatin1Char('E'))) {
                    ++i;
                    if (i < n && (src[i] == QLatin1Char('+') || src[i] == QLatin1Char('-')))
                        ++i;
                    while (i < n && isAsciiDigit(src[i]))
                        ++i;
                }
            }
            if (i < n && src[i] == QLatin1Char('i'))
                ++i;
            push(TokKind::number, from, i, line);
            continue;
        }
        if (isIdentStart(c)) {
            const int from = i;
            while (i < n && isIdentPart(src[i]))
                ++i;
            const QStringView word(src.constData() + from, i - from);
            push(isGoKeyword(word) ? TokKind::keyword : TokKind::ident, from, i, line);
            continue;
        }
        // Operators and punctuation: the longest form wins.
        const QChar d = at(i + 1);
        const QChar e = at(i + 2);
        auto op = [&](int len, TokKind kind = TokKind::op) {
            push(kind, i, i + len, line);
            i += len;
        };
        switch (c.unicode()) {
        case '!': d == QLatin1Char('=') ? op(2) : op(1, TokKind::bang); break;
        case '%': case '*': case '/': case '^': d == QLatin1Char('=') ? op(2) : op(1); break;
        case '&':
            if (d == QLatin1Char('^') && e == QLatin1Char('=')) op(3);
            else if (d == QLatin1Char('&') || d == QLatin1Char('=') || d == QLatin1Char('^')) op(2);
            else op(1);
            break;
        case '|': (d == QLatin1Char('|') || d == QLatin1Char('=')) ? op(2) : op(1); break;
        case '+': case '-': (d == c || d == QLatin1Char('=')) ? op(2) : op(1); break;
        case '<':
            if (d == QLatin1Char('<') && e == QLatin1Char('=')) op(3);
            else if (d == QLatin1Char('<') || d == QLatin1Char('=') || d == QLatin1Char('-')) op(2);
            else op(1);
            break;
        case '>':
            if (d == QLatin1Char('>') && e == QLatin1Char('=')) op(3);
            else if (d == QLatin1Char('>') || d == QLatin1Char('=')) op(2);
            else op(1);
            break;
        case '=': d == QLatin1Char('=') ? op(2) : op(1, TokKind::eq); break;
        case ':': d == QLatin1Char('=') ? op(2) : op(1, TokKind::colon); break;
        case '.':
            if (d == QLatin1Char('.') && e == QLatin1Char('.')) op(3);
            else op(1, TokKind::dot);
            break;
        case '(': op(1, TokKind::lparen); break;
        case ')': op(1, TokKind::rparen); break;
        case '[': op(1, TokKind::lbracket); break;
        case ']': op(1, TokKind::rbracket); break;
        case '{': op(1, TokKind::lbrace); break;
        case '}': op(1, TokKind::rbrace); break;
        case ',': op(1, TokKind::comma); break;
        case ';': op(1, TokKind::semi); break;
        default: op(1, TokKind::other); break;
        }
    }
    if (insertGoSemicolons(out))
        pushText(TokKind::semi, QStringView(u";"));
    Tok eof;
    eof.kind = TokKind::eof;
    eof.line = line;
    out.push_back(eof);
    return out;
}

} // namespace pelidorn::semantic::go
