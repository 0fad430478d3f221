#include "semantic/lang/java/java_front_end.h"

#include <QSet>

namespace pelidorn::semantic::java {

namespace {

const QSet<QString> &keywords() {
    static const QSet<QString> set{
        "class",    "interface", "enum",       "record",    "package",   "import",       "extends",
        "implements", "permits", "sealed",     "non-sealed", "public",   "private",      "protected",
        "static",   "final",     "abstract",   "native",    "synchronized", "transient", "volatile",
        "strictfp", "default",   "void",       "var",       "if",        "else",         "for",
        "while",    "do",        "switch",     "case",      "return",    "break",        "continue",
        "try",      "catch",     "finally",    "throw",     "throws",    "new",          "this",
        "super",    "null",      "true",       "false",     "instanceof", "assert",      "yield"};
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
bool isIdentPart(QChar c) { return isIdentStart(c) || isDigit(c); }
bool isHexPart(QChar c) {
    const ushort u = c.unicode();
    return isDigit(c) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == '_';
}
bool isSuffix(QChar c) { return QStringLiteral("DFLdfl").contains(c); }

} // namespace

TokList lexJava(const QString &text) {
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
            int j = i + 2;
            while (j < n && !(text[j] == QLatin1Char('*') && at(j + 1) == QLatin1Char('/'))) {
                if (text[j] == QLatin1Char('\n'))
                    ++line;
                ++j;
            }
            i = j < n ? j + 2 : n;
            continue;
        }
        const int start = i;
        const int tokLine = line;
        if (isIdentStart(c)) {
            while (i < n && isIdentPart(text[i]))
                ++i;
            const QStringView word(text.constData() + start, i - start);
            push(keywordWords().contains(word) ? TokKind::keyword : TokKind::ident, start, i, tokLine);
            continue;
        }
        if (isDigit(c)) {
            const QChar next = at(i + 1);
            if (u == '0' && (next == QLatin1Char('x') || next == QLatin1Char('X') || next == QLatin1Char('b') ||
                             next == QLatin1Char('B'))) {
                i += 2;
                while (i < n && isHexPart(text[i]))
                    ++i;
            } else {
                while (i < n && (isDigit(text[i]) || text[i] == QLatin1Char('_')))
                    ++i;
                if (at(i) == QLatin1Char('.') && isDigit(at(i + 1))) {
                    ++i;
                    while (i < n && (isDigit(text[i]) || text[i] == QLatin1Char('_')))
                        ++i;
                }
                if (at(i) == QLatin1Char('e') || at(i) == QLatin1Char('E')) {
                    int j = i + 1;
                    if (at(j) == QLatin1Char('+') || at(j) == QLatin1Char('-'))
                        ++j;
                    if (isDigit(at(j))) {
                        i = j;
                        while (i < n && (isDigit(text[i]) || text[i] == QLatin1Char('_')))
                            ++i;
                    }
                }
            }
            if (i < n && isSuffix(text[i]))
                ++i;
            push(TokKind::number, start, i, tokLine);
            continue;
        }
        if (u == '"' && at(i + 1) == QLatin1Char('"') && at(i + 2) == QLatin1Char('"')) {
            // Text block. A backslash before a line feed joins two source lines into one line of
            // the value, but both lines are still there: the line feed counts, so the tokens after
            // the block keep their true lines.
            int j = i + 3;
            int lines = 0;
            bool closed = false;
            while (j + 2 < n) {
                if (text[j] == QLatin1Char('\\')) {
                    if (text[j + 1] == QLatin1Char('\n'))
                        ++lines;
                    j += 2;
                    continue;
                }
                if (text[j] == QLatin1Char('"') && text[j + 1] == QLatin1Char('"') && text[j + 2] == QLatin1Char('"')) {
                    j += 3;
                    closed = true;
                    break;
                }
                if (text[j] == QLatin1Char('\n'))
                    ++lines;
                ++j;
            }
            if (!closed)
                j = std::min(std::max(j, i + 3), n);
            i = j;
            push(TokKind::string, start, i, tokLine);
            line += lines;
            continue;
        }
        if (u == '"' || u == '\'') {
            // An ordinary literal never spans lines: a backslash before a line feed does not carry it
            // over, the literal ends there and the line feed is counted as every other.
            ++i;
            while (i < n) {
                const QChar d = text[i];
                if (d == QLatin1Char('\n'))
                    break;
                if (d == QLatin1Char('\\')) {
                    i += (at(i + 1) == QLatin1Char('\n') || i + 1 >= n) ? 1 : 2;
                    continue;
                }
                ++i;
                if (d == c)
                    break;
            }
            push(TokKind::string, start, i, tokLine);
            continue;
        }
        auto op = [&](int len, TokKind kind = TokKind::op) {
            i += len;
            push(kind, start, i, tokLine);
        };
        const QChar n1 = at(i + 1);
        const QChar n2 = at(i + 2);
        switch (u) {
        case '!':
            n1 == QLatin1Char('=') ? op(2) : op(1, TokKind::bang);
            break;
        case '%': case '&': case '*': case '+': case '^': case '|':
            (n1 == c || n1 == QLatin1Char('=')) ? op(2) : op(1);
            break;
        case '~':
            op(1);
            break;
        case '-':
            if (n1 == QLatin1Char('>'))
                op(2, TokKind::arrow);
            else
                (n1 == QLatin1Char('-') || n1 == QLatin1Char('=')) ? op(2) : op(1);
            break;
        case '/':
            n1 == QLatin1Char('=') ? op(2) : op(1);
            break;
        case '.':
            (n1 == QLatin1Char('.') && n2 == QLatin1Char('.')) ? op(3) : op(1, TokKind::dot);
            break;
        case ':':
            n1 == QLatin1Char(':') ? op(2) : op(1, TokKind::colon);
            break;
        case '=':
            n1 == QLatin1Char('=') ? op(2) : op(1, TokKind::eq);
            break;
        case '<':
            if (n1 == QLatin1Char('<'))
                n2 == QLatin1Char('=') ? op(3) : op(2);
            else
                n1 == QLatin1Char('=') ? op(2) : op(1);
            break;
        case '>':
            if (n1 == QLatin1Char('>') && n2 == QLatin1Char('>'))
                op(3);
            else if (n1 == QLatin1Char('>'))
                n2 == QLatin1Char('=') ? op(3) : op(2);
            else
                n1 == QLatin1Char('=') ? op(2) : op(1);
            break;
        case '(': op(1, TokKind::lparen); break;
        case ')': op(1, TokKind::rparen); break;
        case '[': op(1, TokKind::lbracket); break;
        case ']': op(1, TokKind::rbracket); break;
        case '{': op(1, TokKind::lbrace); break;
        case '}': op(1, TokKind::rbrace); break;
        case ',': op(1, TokKind::comma); break;
        case ';': op(1, TokKind::semi); break;
        case '?': op(1, TokKind::question); break;
        case '@': op(1, TokKind::at); break;
        default: op(1, TokKind::other); break;
        }
    }
    Tok eof;
    eof.kind = TokKind::eof;
    eof.line = line;
    out.push_back(eof);
    return out;
}

} // namespace pelidorn::semantic::java
