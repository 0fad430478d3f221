#include "semantic/lang/dart/dart_front_end.h"

#include <QSet>

namespace pelidorn::semantic::dart {

namespace {

const QSet<QString> &keywords() {
    static const QSet<QString> set{
        "class",  "mixin",   "extension", "enum",     "typedef",   "import",   "export",   "library", "part",
        "if",     "else",    "for",       "while",    "do",        "return",   "var",      "const",   "final",
        "late",   "void",    "dynamic",   "static",   "abstract",  "factory",  "get",      "set",     "operator",
        "new",    "super",   "this",      "null",     "true",      "false",    "try",      "catch",   "finally",
        "throw",  "switch",  "case",      "default",  "break",     "continue", "assert",   "with",    "implements",
        "extends", "on",     "as",        "is",       "await",     "async",    "sync",     "yield",   "in",
        "of",     "show",    "hide",      "external", "covariant", "required", "deferred", "Function"};
    return set;
}

const WordSet &keywordWords() {
    static const WordSet words(keywords());
    return words;
}

bool isIdentStart(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '$';
}
bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isHex(QChar c) {
    const ushort u = c.unicode();
    return isDigit(c) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}
bool isQuote(QChar c) { return c == QLatin1Char('\'') || c == QLatin1Char('"'); }

} // namespace

TokList lexDart(const QString &text) {
    TokList out;
    const int n = int(text.size());
    int i = 0;
    int line = 1;
    auto at = [&](int k) { return k < n ? text[k] : QChar(); };
    auto push = [&](TokKind kind, int from, int to, int tokLine) {
        Tok t;
        t.kind = kind;
        t.text = QStringView(text.constData() + from, to - from);
        t.line = tokLine;
        out.push_back(std::move(t));
    };
    // A triple-quoted literal from its opening quotes at `j`; gives the end and counts lines.
    auto tripleEnd = [&](int j, bool raw, int &lines) {
        const QChar quote = text[j];
        j += 3;
        while (j + 2 < n) {
            if (!raw && text[j] == QLatin1Char('\\')) {
                if (text[j + 1] == QLatin1Char('\n'))
                    ++lines;
                j += 2;
                continue;
            }
            if (text[j] == quote && text[j + 1] == quote && text[j + 2] == quote)
                return j + 3;
            if (text[j] == QLatin1Char('\n'))
                ++lines;
            ++j;
        }
        return std::min(j, n);
    };
    while (i < n) {
        const QChar c = text[i];
        const ushort u = c.unicode();
        if (u == ' ' || u == '\t' || u == '\r') {
            ++i;
            continue;
        }
        if (u == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (u == '/' && at(i + 1) == QLatin1Char('/')) {
            while (i < n && text[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (u == '/' && at(i + 1) == QLatin1Char('*')) {
            int level = 1;
            i += 2;
            while (i < n && level > 0) {
                if (text[i] == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
                    ++level;
                    i += 2;
                } else if (text[i] == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) {
                    --level;
                    i += 2;
                } else {
                    if (text[i] == QLatin1Char('\n'))
                        ++line;
                    ++i;
                }
            }
            continue;
        }
        const int start = i;
        const int tokLine = line;
        if (u == 'r' && isQuote(at(i + 1))) {
            // Raw string: no escapes and no interpolation.
            const QChar quote = text[i + 1];
            int lines = 0;
            if (at(i + 2) == quote && at(i + 3) == quote) {
                i = tripleEnd(i + 1, true, lines);
            } else {
                i += 2;
                while (i < n && text[i] != QLatin1Char('\n')) {
                    if (text[i++] == quote)
                        break;
                }
            }
            push(TokKind::string, start, i, tokLine);
            line += lines;
            continue;
        }
        if (isQuote(c)) {
            int lines = 0;
            if (at(i + 1) == c && at(i + 2) == c) {
                i = tripleEnd(i, false, lines);
            } else {
                // A literal of one line: a backslash never carries it over a line feed, which is
                // then counted as every other; an interpolation may span lines and counts its own.
                ++i;
                while (i < n) {
                    const QChar d = text[i];
                    if (d == QLatin1Char('\n'))
                        break;
                    if (d == QLatin1Char('\\')) {
                        i += (at(i + 1) == QLatin1Char('\n') || i + 1 >= n) ? 1 : 2;
                        continue;
                    }
                    if (d == QLatin1Char('$') && at(i + 1) == QLatin1Char('{')) {
                        int level = 0;
                        ++i;
                        while (i < n) {
                            if (text[i] == QLatin1Char('{'))
                                ++level;
                            else if (text[i] == QLatin1Char('}'))
                                --level;
                            else if (text[i] == QLatin1Char('\n'))
                                ++lines;
                            ++i;
                            if (level == 0)
                                break;
                        }
                        continue;
                    }
                    ++i;
                    if (d == c)
                        break;
                }
            }
            push(TokKind::string, start, i, tokLine);
            line += lines;
            continue;
        }
        if (isIdentStart(c)) {
            while (i < n && (isIdentStart(text[i]) || isDigit(text[i])))
                ++i;
            const QStringView word(text.constData() + start, i - start);
            push(keywordWords().contains(word) ? TokKind::keyword : TokKind::ident, start, i, tokLine);
            continue;
        }
        if (isDigit(c)) {
            if (u == '0' && (at(i + 1) == QLatin1Char('x') || at(i + 1) == QLatin1Char('X'))) {
                i += 2;
                while (i < n && isHex(text[i]))
                    ++i;
            } else {
                while (i < n && isDigit(text[i]))
                    ++i;
                if (at(i) == QLatin1Char('.') && isDigit(at(i + 1))) {
                    ++i;
                    while (i < n && isDigit(text[i]))
                        ++i;
                }
                if (at(i) == QLatin1Char('e') || at(i) == QLatin1Char('E')) {
                    ++i;
                    if (at(i) == QLatin1Char('+') || at(i) == QLatin1Char('-'))
                        ++i;
                    while (i < n && isDigit(text[i]))
                        ++i;
                }
            }
            push(TokKind::number, start, i, tokLine);
            continue;
        }
        auto tok = [&](int len, TokKind kind = TokKind::op) {
            i += len;
            push(kind, start, i, tokLine);
        };
        const QChar n1 = at(i + 1);
        const QChar n2 = at(i + 2);
        switch (u) {
        case '!': n1 == QLatin1Char('=') ? tok(2) : tok(1, TokKind::bang); break;
        case '&': case '|': (n1 == c || n1 == QLatin1Char('=')) ? tok(2) : tok(1); break;
        case '(': tok(1, TokKind::lparen); break;
        case ')': tok(1, TokKind::rparen); break;
        case ',': tok(1, TokKind::comma); break;
        case ':': tok(1, TokKind::colon); break;
        case ';': tok(1, TokKind::semi); break;
        case '@': tok(1, TokKind::at); break;
        case '[': tok(1, TokKind::lbracket); break;
        case ']': tok(1, TokKind::rbracket); break;
        case '{': tok(1, TokKind::lbrace); break;
        case '}': tok(1, TokKind::rbrace); break;
        case '-': (n1 == QLatin1Char('-') || n1 == QLatin1Char('=') || n1 == QLatin1Char('>')) ? tok(2) : tok(1); break;
        case '.':
            if (n1 == QLatin1Char('.'))
                n2 == QLatin1Char('.') ? tok(3) : tok(2);
            else
                tok(1, TokKind::dot);
            break;
        case '/': n1 == QLatin1Char('=') ? tok(2) : tok(1); break;
        case '<':
            if (n1 == QLatin1Char('<'))
                n2 == QLatin1Char('=') ? tok(3) : tok(2);
            else
                n1 == QLatin1Char('=') ? tok(2) : tok(1);
            break;
        case '=':
            if (n1 == QLatin1Char('>'))
                tok(2, TokKind::arrow);
            else
                n1 == QLatin1Char('=') ? tok(2) : tok(1, TokKind::eq);
            break;
        case '>':
            if (n1 == QLatin1Char('>') && n2 == QLatin1Char('>'))
                tok(3);
            else if (n1 == QLatin1Char('>'))
                n2 == QLatin1Char('=') ? tok(3) : tok(2);
            else
                n1 == QLatin1Char('=') ? tok(2) : tok(1);
            break;
        case '?':
            if (n1 == QLatin1Char('?'))
                n2 == QLatin1Char('=') ? tok(3) : tok(2);
            else if (n1 == QLatin1Char('.'))
                tok(2);
            else
                tok(1, TokKind::question);
            break;
        case '~':
            if (n1 == QLatin1Char('/'))
                n2 == QLatin1Char('=') ? tok(3) : tok(2);
            else
                (n1 == c || n1 == QLatin1Char('=')) ? tok(2) : tok(1);
            break;
        case '%': case '*': case '+': case '^':
            (n1 == c || n1 == QLatin1Char('=')) ? tok(2) : tok(1);
            break;
        default: tok(1, TokKind::other); break;
        }
    }
    Tok eof;
    eof.kind = TokKind::eof;
    eof.line = line;
    out.push_back(eof);
    return out;
}

} // namespace pelidorn::semantic::dart
